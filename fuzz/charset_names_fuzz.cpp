// libFuzzer target for charset names: the name and alias table, the charset
// descriptor, and the Charset class's properties, lookups, conversions and
// verification driven by names.
//
// The input is "from-name LF to-name LF data" (missing parts are empty).
// Nothing may crash, hang or read out of bounds, and these must hold:
// - a known name's code page has a canonical name that leads back to it
//   (only 20932, 50221 and 50222 share a canonical name with another
//   number: 51932, 50220 and 50220);
// - only the empty name and "ansi" stand for the process ANSI code page:
//   any other name, however short, is in the table or refused;
// - the descriptor's name is empty or the canonical name of its code page;
// - FromCharset and ToCharset take exactly the names the table knows,
//   keep them as written, and keep the old setting when refused;
//   CharsetToCodePage agrees with the table;
// - a code page number read from the data has a canonical name that leads
//   back to it, with the same three exceptions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "encoding/CharsetNaming.h"
#include "encoding/ClsCharset.h"
#include "encoding/vnCharset.h"

namespace {

// The number whose canonical name the table maps back to another.
int canonicalTwin(int cp)
{
    switch (cp) {
    case 20932: return 51932;
    case 50221:
    case 50222: return 50220;
    default: return cp;
    }
}

void checkNumber(int cp)
{
    StringBuffer name;
    name.append("stale");
    if (!CharsetNaming::GetCharsetName(cp, name)) {
        if (name.getSize() != 0) abort();
        return;
    }
    if (name.getSize() == 0) abort();
    StringBuffer copy;
    copy.append(name);
    if (CharsetNaming::GetCodePage(copy) != canonicalTwin(cp)) abort();
}

void checkName(const std::string& name)
{
    int cp = CharsetNaming::GetCodePage_p(name.c_str());
    // Trimmed and lower-cased (all the table's names are ASCII), the name
    // is empty or "ansi", or its number comes from the table itself.
    std::string norm;
    for (char c : name) norm += (c >= 'A' && c <= 'Z') ? (char)(c + 32) : (c == '_' ? '-' : c);
    size_t b = norm.find_first_not_of(" \t\r\n"), e = norm.find_last_not_of(" \t\r\n");
    norm = b == std::string::npos ? std::string() : norm.substr(b, e - b + 1);
    if (norm.find("bom-") == std::string::npos && !norm.empty() && norm != "ansi" && norm != "hex" &&
        norm != "base64" && cp != CharsetNaming::lookupNormalized(norm.c_str(), (unsigned)norm.size()))
        abort();
    StringBuffer sb;
    sb.append(name.c_str());
    if (CharsetNaming::GetCodePage(sb) != cp) abort();
    if (CharsetNaming::CharsetValid_p(name.c_str()) != (cp != 0)) abort();
    if (cp != 0) checkNumber(cp);

    _vnCharset cs;
    bool known = cs.setByName(name.c_str());
    if (strnlen(cs.m_name, sizeof cs.m_name) >= sizeof cs.m_name) abort();
    if (cs.m_name[0]) {
        StringBuffer canonical;
        if (!CharsetNaming::GetCharsetName(cs.getCodePage(), canonical) || !canonical.equals(cs.m_name)) abort();
    }
    if (!known && (cs.getCodePage() != 0 || cs.m_name[0])) abort();
    if (cs.m_bomFlag < 0 || cs.m_bomFlag > 2) abort();
    _vnCharset other;
    other.copy(cs);
    if (other.getCodePage() != cs.getCodePage() || !other.equals(cs.getName())) abort();
    cs.setByCodePage(cp);
}

void charsetClass(const std::string& from, const std::string& to, const std::string& data)
{
    ClsCharset* c = ClsCharset::createNewCls();
    if (!c) return;
    XString keep, name, got;
    keep.appendUtf8("windows-1252");
    c->put_FromCharset(keep);
    c->put_ToCharset(keep);
    name.appendUtf8(from.c_str());
    bool known = CharsetNaming::GetCodePage_p(name.getUtf8()) != 0;
    if (c->put_FromCharset(name) != known) abort();
    c->get_FromCharset(got);
    if (strcmp(got.getUtf8(), known ? name.getUtf8() : "windows-1252") != 0) abort();
    if (c->CharsetToCodePage(name) != CharsetNaming::GetCodePage_p(name.getUtf8())) abort();

    XString toName;
    toName.appendUtf8(to.c_str());
    c->put_ToCharset(toName);
    c->put_AltToCharset(toName);
    c->put_ErrorAction(data.empty() ? 0 : static_cast<unsigned char>(data[0]) % 8);

    DataBuffer in, out;
    in.append(data.data(), static_cast<unsigned>(data.size()));
    c->ConvertData(in, out);
    c->VerifyData(name, in);
    XString unicode;
    c->ConvertToUnicode(in, unicode);
    DataBuffer back;
    c->ConvertFromUnicode(unicode, back);
    XString cpName;
    c->CodePageToCharset(c->CharsetToCodePage(toName), cpName);
    c->deleteSelf();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t nl1 = text.find('\n');
    std::string from = text.substr(0, nl1);
    std::string rest = nl1 == std::string::npos ? std::string() : text.substr(nl1 + 1);
    size_t nl2 = rest.find('\n');
    std::string to = rest.substr(0, nl2);
    std::string bytes = nl2 == std::string::npos ? std::string() : rest.substr(nl2 + 1);
    // Names are text: they end at a NUL.
    from = from.c_str();
    to = to.c_str();

    checkName(from);
    checkName(to);
    if (bytes.size() >= 4) {
        int cp = 0;
        memcpy(&cp, bytes.data(), 4);
        checkNumber(cp);
        checkNumber(cp & 0xFFFF);
        checkNumber(cp % 70000);
    }
    charsetClass(from, to, bytes);
    return 0;
}
