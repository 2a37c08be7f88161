// XString content encodings, entities, numbers and files.
#include "core/XString.h"

#include <cstdint>
#include <cstring>

#include "core/Psdk.h"
#include "core/vnHelpers.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "encoding/EncodingUtf8.h"
#include "encoding/UrlEncode.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "io/DateParser.h"
#include "io/FileSys.h"
#include "io/VornSysTime.h"
#include "xml/HtmlHelp.h"

namespace {

constexpr int kCpUtf8 = 65001;

// Appends "&#N;" for a character the ANSI code page cannot hold.
void appendNumericRef(StringBuffer& out, unsigned cp)
{
    out.append("&#");
    out.append(cp);
    out.appendChar(';');
}

}  // namespace

// ---------------------------------------------------------------------------
// content encodings

bool XString::setEncodedUtf8(StringBuffer& sb)
{
    // The encoders copy their source bytes out of this object before coming here, so dropping all
    // three stores loses nothing they still need. Afterwards UTF-8 is the one valid form, and the
    // other two must be rebuilt from it.
    dropSb(m_ansi);
    dropWide();
    dropSb(m_utf8);
    m_utf8.takeSb(sb);
    m_utf8Valid = true;
    m_ansiValid = false;
    m_wideValid = false;
    return true;
}

bool XString::urlEncode(const char* charset)
{
    // The text is first turned into bytes of charset and those bytes are escaped, so the charset
    // changes the result: é becomes two escapes in utf-8 but one in windows-1252.
    DataBuffer bytes;
    // The intermediate buffer holds a second copy of the text, so it takes over this object's
    // secure setting.
    if (secure)
        bytes.setSecure(true);
    extractToDb(charset, bytes);
    StringBuffer sb;
    UrlEncode::urlEncode(bytes, sb);
    return setEncodedUtf8(sb);
}

bool XString::base64Encode(const char* charset)
{
    DataBuffer bytes;
    if (secure)
        bytes.setSecure(true);
    extractToDb(charset, bytes);
    StringBuffer sb;
    // Base64 works on the converted bytes, not on characters: the three bytes of "abc" become
    // "YWJj".
    ContentCoding::encodeBase64_noCrLf(bytes.getData2(), bytes.getSize(), sb);
    return setEncodedUtf8(sb);
}

bool XString::qpEncode(const char* charset)
{
    DataBuffer bytes;
    if (secure)
        bytes.setSecure(true);
    extractToDb(charset, bytes);
    StringBuffer sb;
    ContentCoding cc;
    cc.encodeQuotedPrintable(bytes.getData2(), bytes.getSize(), sb);
    return setEncodedUtf8(sb);
}

bool XString::hexEncode(const char* charset)
{
    DataBuffer bytes;
    if (secure)
        bytes.setSecure(true);
    extractToDb(charset, bytes);
    StringBuffer sb;
    bytes.toHexString(sb);
    return setEncodedUtf8(sb);
}

const StringBuffer& XString::decodeSource()
{
    // A valid ANSI form is used as it stands, which saves a conversion. The returned reference
    // points at a member, so each decoder finishes reading it into its own byte buffer before
    // setFromDb replaces the content.
    if (m_ansiValid)
        return m_ansi;
    makeUtf8Current();
    return m_utf8;
}

bool XString::urlDecode(const char* charset)
{
    DataBuffer bytes;
    if (secure)
        bytes.setSecure(true);
    UrlEncode::urlDecode(decodeSource(), bytes);
    setFromDb(charset, bytes);
    return true;
}

bool XString::base64Decode(const char* charset)
{
    DataBuffer bytes;
    if (secure)
        bytes.setSecure(true);
    const StringBuffer& src = decodeSource();
    ContentCoding::decodeBase64ToDb(src.getString(), src.getSize(), bytes);
    return setFromDb(charset, bytes);
}

bool XString::qpDecode(const char* charset)
{
    DataBuffer bytes;
    if (secure)
        bytes.setSecure(true);
    const StringBuffer& src = decodeSource();
    ContentCoding cc;
    cc.decodeQuotedPrintable(src.getString(), src.getSize(), bytes);
    return setFromDb(charset, bytes);
}

bool XString::hexDecode(const char* charset)
{
    DataBuffer bytes;
    if (secure)
        bytes.setSecure(true);
    decodeSource().hexStringToBinary(bytes);
    return setFromDb(charset, bytes);
}

bool XString::entityDecode()
{
    makeUtf8Current();
    m_utf8.decodeAllXmlSpecialUtf8();
    // The UTF-8 text was just edited in place, so the other two forms no longer match it.
    m_ansiValid = false;
    m_wideValid = false;
    DataBuffer out;
    if (secure)
        out.setSecure(true);
    LogNull quiet;
    HtmlHelp::DecodeEntities(m_utf8, out, kCpUtf8, quiet);
    // The length is passed along because no terminator was added to the decoded bytes.
    return setFromUtf8N(reinterpret_cast<const char*>(out.getData2()), out.getSize());
}

bool XString::entityEncode_A()
{
    makeAnsiCurrent();
    // When every character fits the code page, the text is escaped in place and ANSI becomes the
    // only valid form.
    if (m_ansiValid) {
        m_ansi.encodeAllXmlSpecial();
        m_utf8Valid = false;
        m_wideValid = false;
        return true;
    }

    // The ANSI code page lacks some character: rebuild the ANSI text a
    // character at a time, writing those as numeric references so that
    // nothing is lost.
    makeUtf8Current();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(m_utf8.getString());
    const unsigned char* end = p + m_utf8.getSize();
    const int ansiCp = (int)Psdk::getAnsiCodePage();
    // run gathers characters still to be escaped, and result holds finished text. Keeping them
    // apart stops the ampersand of a numeric reference from being escaped again. With a Western
    // code page, "a<" followed by U+4E2D goes to result as "a&lt;" and then "&#20013;".
    StringBuffer result, run;
    DataBuffer one;
    EncodingConvert conv;
    LogNull quiet;
    bool ok = true;
    auto flush = [&]() {
        run.encodeAllXmlSpecial();
        // The append stands before ok so that it still runs after an earlier failure, while ok
        // stays false once it has been cleared.
        ok = result.append(run) && ok;
        run.weakClear();
    };
    while (p < end) {
        // ASCII bytes go straight to run, without a converter call for each one.
        if (*p < 0x80) {
            ok = run.appendChar((char)*p) && ok;
            ++p;
            continue;
        }
        unsigned cp = 0;
        int n = EncodingUtf8::utf8_to_codepoint(p, (int)(end - p), cp);
        if (n <= 0) {
            ++p;  // an invalid byte converts to nothing
            continue;
        }
        // Emptied for each character, so that the size test below speaks of this character alone.
        one.clear();
        if (conv.EncConvert(kCpUtf8, ansiCp, p, (unsigned)n, one, quiet) && one.getSize()) {
            ok = run.append(one) && ok;
        } else {
            // The pending run has to go out first, or the reference would land ahead of the text
            // that precedes it.
            flush();
            appendNumericRef(result, cp);
        }
        p += n;
    }
    // Text after the last numeric reference is still waiting in run.
    flush();
    // A failed append leaves before m_ansi is touched, so the unescaped UTF-8 text is still there
    // and valid.
    if (!ok)
        return false;
    dropSb(m_ansi);
    m_ansi.takeSb(result);
    m_ansiValid = true;
    // The UTF-8 store still has the unescaped text, so it must not be read as current any more.
    m_utf8Valid = false;
    m_wideValid = false;
    return true;
}

// ---------------------------------------------------------------------------
// numbers and hexadecimal

int XString::intValue()
{
    makeUtf8Current();
    return m_utf8.intValue();
}

double XString::doubleValue()
{
    makeUtf8Current();
    return m_utf8.doubleValue();
}

bool XString::appendInt(int v)
{
    // The conversion comes before the flags are cleared, because it may need one of those other
    // forms as its source.
    makeUtf8Current();
    m_wideValid = false;
    m_ansiValid = false;
    return m_utf8.append(v);
}

bool XString::appendInt64(long long v)
{
    makeUtf8Current();
    m_wideValid = false;
    m_ansiValid = false;
    return m_utf8.appendInt64(v);
}

bool XString::appendHexData(const unsigned char* bytes, unsigned n)
{
    if (!bytes || n == 0)
        return true;
    bool u;
    // editStoreA chooses the store to edit and sets u. The same u must go to editedStore after the
    // append, so that the right store is marked as changed.
    StringBuffer& sb = editStoreA(u);
    bool ok = sb.appendHexData(bytes, n);
    editedStore(u, true);
    return ok;
}

bool XString::appendHexDataNoWS(const unsigned char* bytes, unsigned n)
{
    if (!bytes || n == 0)
        return true;
    bool u;
    StringBuffer& sb = editStoreA(u);
    bool ok = sb.appendHexDataNoWS(bytes, n, false);
    editedStore(u, true);
    return ok;
}

bool XString::appendMemoryAddress(const void* p)
{
    // Starting from zeros gives a 4-byte pointer defined upper bytes, so 8 bytes are written on
    // either width. They follow memory order: on a little-endian machine 0x1234 becomes
    // "3412000000000000".
    unsigned char bytes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    uintptr_t v = reinterpret_cast<uintptr_t>(p);
    static_assert(sizeof v <= sizeof bytes, "pointer wider than 64 bits");
    std::memcpy(bytes, &v, sizeof v);
    return appendHexDataNoWS(bytes, 8);
}

void* XString::toMemoryAddress()
{
    if (getNumChars() != 16)
        return nullptr;
    makeUtf8Current();
    // Sixteen characters in sixteen UTF-8 bytes means that each is a single byte, so the fixed
    // length given to the hex decoder is right.
    if (m_utf8.getSize() != 16)
        return nullptr;
    DataBuffer bytes;
    StringBuffer::hexStringToBinary2(m_utf8.getString(), 16, bytes);
    if (bytes.getSize() != 8)
        return nullptr;
    uintptr_t v = 0;
    // Copying the bytes back in memory order reverses appendMemoryAddress on the same machine.
    std::memcpy(&v, bytes.getData2(), sizeof v);
    return reinterpret_cast<void*>(v);
}

void XString::canonicalizeHexString()
{
    // Two digits make a byte, so an odd count gets a leading zero, which keeps the value: "abc"
    // becomes "0abc", the bytes 0A BC.
    if (getNumChars() & 1)
        prependUtf8("0");
}

// ---------------------------------------------------------------------------
// files

bool XString::readFile(XString& path, XString& charset, LogBase* log)
{
    // Either argument may be this object, which is cleared below.
    StringBuffer pathUtf8;
    pathUtf8.append(path.getUtf8());
    int cp = charsetToCodePage(charset);
    // Clearing comes before the load, so a file that cannot be read leaves this object empty, not
    // with its former text.
    weakClear();

    DataBuffer bytes;
    if (secure)
        bytes.setSecure(true);
    if (!bytes.loadFileUtf8(pathUtf8.getString(), log))
        return false;
    if (cp == kCpUtf8) {
        // Both paths end the buffer with a zero byte before takeUtf8Document receives it.
        if (!bytes.appendChar(0))
            return false;
        return takeUtf8Document(bytes);
    }
    DataBuffer utf8;
    if (secure)
        utf8.setSecure(true);
    EncodingConvert conv;
    LogNull quiet;
    // The return value is not tested: whatever text the conversion yields becomes the content.
    conv.EncConvert(cp, kCpUtf8, bytes.getData2(), bytes.getSize(), utf8, log ? *log : quiet);
    if (!utf8.appendChar(0))
        return false;
    return takeUtf8Document(utf8);
}

bool XString::loadFileUtf8(const char* path, const char* charset, LogBase* log)
{
    XString p, c;
    p.appendUtf8(path);
    c.appendUtf8(charset);
    return readFile(p, c, log);
}

bool XString::writeToFile(XString& path, XString& charset, LogBase* log)
{
    int cp = charsetToCodePage(charset);
    StringBuffer pathUtf8;
    pathUtf8.append(path.getUtf8());
    makeUtf8Current();
    if (cp == kCpUtf8)
        return m_utf8.saveToFileUtf8(pathUtf8.getString(), log);
    _vnCharset cs;
    cs.setByCodePage(cp);
    DataBuffer out;
    LogNull quiet;
    // The conversion finishes before the file is touched, so text that cannot be converted leaves
    // an existing file as it was. The false argument asks for no preamble.
    if (!getConvertedExact(cs, false, out, log ? *log : quiet))
        return false;
    return out.saveToFileUtf8(pathUtf8.getString(), log);
}

bool XString::saveToFile(const char* path, const char* charset)
{
    return saveToFile2(path, charset, true);
}

bool XString::saveToFile2(const char* path, const char* charset, bool withPreamble)
{
    if (!path)
        return false;
    StringBuffer pathCopy;
    pathCopy.append(path);
    _vnCharset cs;
    // "ansi" (also a null charset) is the ANSI code page, without a mark.
    bool ansi = !charset || vnStrEqualsIgnoreCase(charset, "ansi");
    if (ansi)
        cs.setByCodePage((int)Psdk::getAnsiCodePage());
    else
        cs.setByName(charset);
    DataBuffer out;
    LogNull quiet;
    if (!getConvertedExact(cs, withPreamble && !ansi, out, quiet))
        return false;
    return FileSys::writeFileUtf8(pathCopy.getString(), out, nullptr);
}

// ---------------------------------------------------------------------------
// dates

bool XString::getSystemTime(VornSysTime& t)
{
    DateParser dp;
    // Whichever 8-bit form is already valid will do, since an Atom date is plain ASCII and reads
    // the same in both.
    if (m_utf8Valid)
        return dp.AtomDateToSysTime(m_utf8, t);
    if (m_ansiValid)
        return dp.AtomDateToSysTime(m_ansi, t);
    makeUtf8Current();
    return dp.AtomDateToSysTime(m_utf8, t);
}

bool XString::loadSystemTime(VornSysTime& t)
{
    DateParser dp;
    StringBuffer sb;
    dp.SysTimeToAtomDate(t, sb);
    return setFromSbUtf8(sb);
}
