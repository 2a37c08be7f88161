#include "cert/DistinguishedName.h"

#include <cctype>
#include <cstring>
#include <new>

#include "cert/Asn1.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"

namespace {

struct AttrName {
    const char* oid;
    const char* name;
};

// The first name of an OID is the one written; later rows are accepted
// spellings on input.
const AttrName kAttrNames[] = {
    { "2.5.4.3", "CN" },
    { "2.5.4.6", "C" },
    { "2.5.4.7", "L" },
    { "2.5.4.8", "ST" },
    { "2.5.4.8", "S" },
    { "2.5.4.10", "O" },
    { "2.5.4.11", "OU" },
    { "2.5.4.9", "STREET" },
    { "2.5.4.5", "SERIALNUMBER" },
    { "2.5.4.12", "T" },
    { "2.5.4.12", "TITLE" },
    { "2.5.4.4", "SN" },
    { "2.5.4.42", "G" },
    { "2.5.4.42", "GN" },
    { "2.5.4.43", "I" },
    { "2.5.4.46", "DNQUALIFIER" },
    { "2.5.4.17", "POSTALCODE" },
    { "2.5.4.15", "BUSINESSCATEGORY" },
    { "2.5.4.97", "ORGANIZATIONIDENTIFIER" },
    { "1.2.840.113549.1.9.1", "E" },
    { "1.2.840.113549.1.9.1", "EMAILADDRESS" },
    { "0.9.2342.19200300.100.1.25", "DC" },
    { "0.9.2342.19200300.100.1.1", "UID" },
};

void appendUtf8(unsigned cp, std::string& out)
{
    if (cp < 0x80) {
        out += (char)cp;
    }
    else if (cp < 0x800) {
        out += (char)(0xC0 | (cp >> 6));
        out += (char)(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000) {
        out += (char)(0xE0 | (cp >> 12));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    }
    else if (cp <= 0x10FFFF) {
        out += (char)(0xF0 | (cp >> 18));
        out += (char)(0x80 | ((cp >> 12) & 0x3F));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    }
    else {
        out += '?';
    }
}

bool isValidUtf8(const unsigned char* p, unsigned n)
{
    unsigned i = 0;
    while (i < n) {
        unsigned char c = p[i];
        unsigned len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (!len || i + len > n)
            return false;
        for (unsigned k = 1; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        i += len;
    }
    return true;
}

// The value of a directory string as UTF-8, by its string type.
std::string valueText(unsigned tag, const unsigned char* p, unsigned n)
{
    std::string out;
    if (tag == Asn1::kTagBmpString) {
        for (unsigned i = 0; i + 1 < n; i += 2) {
            unsigned cp = ((unsigned)p[i] << 8) | p[i + 1];
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < n) {
                unsigned lo = ((unsigned)p[i + 2] << 8) | p[i + 3];
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    i += 2;
                }
            }
            appendUtf8(cp, out);
        }
    }
    else if (tag == Asn1::kTagUniversalString) {
        for (unsigned i = 0; i + 3 < n; i += 4)
            appendUtf8(((unsigned)p[i] << 24) | ((unsigned)p[i + 1] << 16) | ((unsigned)p[i + 2] << 8) | p[i + 3],
                       out);
    }
    else if (isValidUtf8(p, n)) {
        out.assign((const char*)p, n);
    }
    else {
        // T61 and other 8-bit strings that are not UTF-8 are read as Latin-1.
        for (unsigned i = 0; i < n; ++i)
            appendUtf8(p[i], out);
    }
    return out;
}

// The directory string types (RFC 5280 4.1.2.4 and the older ones), whose
// values the DN text shows as characters.
bool isStringType(Asn1* value)
{
    if (value->tagClass() != Asn1::kUniversal || value->isConstructed())
        return false;
    switch (value->tagNumber()) {
    case Asn1::kTagUtf8String:
    case Asn1::kTagNumericString:
    case Asn1::kTagPrintableString:
    case Asn1::kTagT61String:
    case 21:  // VideotexString
    case Asn1::kTagIa5String:
    case 25:  // GraphicString
    case Asn1::kTagVisibleString:
    case Asn1::kTagGeneralString:
    case Asn1::kTagUniversalString:
    case Asn1::kTagBmpString:
        return true;
    default:
        return false;
    }
}

// RFC 4514 2.4: '#' and the hex of the value's whole DER element, for a
// value with no string form (a BIT STRING x500UniqueIdentifier, an INTEGER,
// a SEQUENCE) and for a string holding a NUL, which text would cut short.
bool hexForm(Asn1* value, std::string& out, LogBase& log)
{
    DataBuffer der;
    StringBuffer hex;
    if (!value->EncodeToDer(der, false, log) || !der.toHexString(hex))
        return false;
    out = "#";
    out += hex.getString();
    return true;
}

void appendEscaped(const std::string& v, StringBuffer& out)
{
    for (size_t i = 0; i < v.size(); ++i) {
        char c = v[i];
        // A leading '#' would read as the hex form of a value; spaces at
        // either end would be trimmed away (RFC 4514 2.4).
        if ((std::strchr(",+\"\\<>;", c) && c) || (c == '#' && i == 0) ||
            (c == ' ' && (i == 0 || i + 1 == v.size())))
            out.appendChar('\\');
        out.appendChar(c);
    }
}

// The DER element of a "#hex" DN value (RFC 4514 2.4): one whole element,
// or null when the text is not that.
Asn1* hexValue(const std::string& text)
{
    if (text.size() < 5 || text[0] != '#' || (text.size() - 1) % 2)
        return nullptr;
    for (size_t i = 1; i < text.size(); ++i)
        if (!std::isxdigit((unsigned char)text[i]))
            return nullptr;
    DataBuffer der;
    if (!der.appendEncoded(text.c_str() + 1, "hex"))
        return nullptr;
    unsigned used = 0;
    LogNull quiet;
    Asn1* a = Asn1::DecodeToAsn(der.getData2(), der.getSize(), used, quiet);
    if (a && used != der.getSize()) {
        a->decRefCount();
        a = nullptr;
    }
    return a;
}

bool isPrintableStringChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr(" '()+,-./:=?", c) != nullptr;
}

// Splits DN text at unescaped sep characters, undoing backslash escapes.
std::vector<std::string> splitUnescaped(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    std::string cur;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            cur += '\\';
            cur += text[++i];
        }
        else if (c == sep) {
            parts.push_back(cur);
            cur.clear();
        }
        else {
            cur += c;
        }
    }
    parts.push_back(cur);
    return parts;
}

std::string unescapeTrim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t') && !(e >= 2 && s[e - 2] == '\\'))
        --e;
    std::string out;
    for (size_t i = b; i < e; ++i) {
        if (s[i] == '\\' && i + 1 < e)
            ++i;
        out += s[i];
    }
    return out;
}

}  // namespace

DistinguishedName::DistinguishedName() {}

DistinguishedName::~DistinguishedName() {}

void DistinguishedName::clear() { m_rdns.clear(); }

const char* DistinguishedName::shortName(const char* oid)
{
    for (const AttrName& a : kAttrNames)
        if (std::strcmp(a.oid, oid) == 0)
            return a.name;
    return nullptr;
}

const char* DistinguishedName::oidOfName(const char* name)
{
    StringBuffer n(name);
    n.trim2();
    n.toUpperCase();
    for (const AttrName& a : kAttrNames)
        if (n.equals(a.name))
            return a.oid;
    return nullptr;
}

bool DistinguishedName::loadDnDer(const DataBuffer& der, LogBase& log)
{
    clear();
    unsigned used = 0;
    Asn1Owner root(Asn1::DecodeToAsn(der.getData2(), der.getSize(), used, log));
    if (!root) {
        log.LogError("Invalid DistinguishedName DER");
        return false;
    }
    return loadDnAsn(root.get(), log);
}

bool DistinguishedName::loadDnAsn(Asn1* name, LogBase& log)
{
    clear();
    if (!name || !name->isSequence()) {
        log.LogError("Invalid DistinguishedName DER");
        return false;
    }
    for (int i = 0; i < name->numAsnParts(); ++i) {
        Asn1* set = name->getAsnPart(i);
        if (!set->isSet()) {
            log.LogError("Invalid DistinguishedName DER");
            clear();
            return false;
        }
        std::vector<Attr> rdn;
        for (int j = 0; j < set->numAsnParts(); ++j) {
            Asn1* atv = set->getAsnPart(j);
            Asn1* type = atv->getAsnPart(0);
            Asn1* value = atv->getAsnPart(1);
            StringBuffer oid;
            if (!atv->isSequence() || !type || !value || !type->isOid() || !type->GetOid(oid)) {
                log.LogError("Invalid DistinguishedName DER");
                clear();
                return false;
            }
            Attr a;
            a.oid = oid.getString();
            a.stringTag = value->tagNumber();
            if (isStringType(value)) {
                DataBuffer content;
                value->getAsnContent(content);
                a.value = valueText(value->tagNumber(), content.getData2(), content.getSize());
            }
            a.hexForm = !isStringType(value) || a.value.find('\0') != std::string::npos;
            if (a.hexForm && !hexForm(value, a.value, log)) {
                log.LogError("Invalid DistinguishedName DER");
                clear();
                return false;
            }
            rdn.push_back(a);
        }
        m_rdns.push_back(rdn);
    }
    return true;
}

void DistinguishedName::toDnText(bool reversed, StringBuffer& out) const
{
    out.clear();
    size_t n = m_rdns.size();
    for (size_t k = 0; k < n; ++k) {
        const std::vector<Attr>& rdn = m_rdns[reversed ? n - 1 - k : k];
        if (k)
            out.append(", ");
        for (size_t j = 0; j < rdn.size(); ++j) {
            if (j)
                out.appendChar('+');
            const char* sn = shortName(rdn[j].oid.c_str());
            out.append(sn ? sn : rdn[j].oid.c_str());
            out.appendChar('=');
            if (rdn[j].hexForm)
                out.append(rdn[j].value.c_str());
            else
                appendEscaped(rdn[j].value, out);
        }
    }
}

bool DistinguishedName::toDnString(StringBuffer& out, LogBase&) const
{
    toDnText(false, out);
    return true;
}

void DistinguishedName::toValuesOnly(StringBuffer& out) const
{
    out.clear();
    bool first = true;
    for (const std::vector<Attr>& rdn : m_rdns)
        for (const Attr& a : rdn) {
            if (!first)
                out.append(", ");
            first = false;
            out.append(a.value.c_str());
        }
}

bool DistinguishedName::getPart(const char* part, StringBuffer& out) const
{
    out.clear();
    const char* oid = oidOfName(part);
    if (!oid)
        oid = part;
    for (const std::vector<Attr>& rdn : m_rdns)
        for (const Attr& a : rdn)
            if (a.oid == oid) {
                out.append(a.value.c_str());
                return true;
            }
    return false;
}

bool DistinguishedName::stringToDer(const char* text, DataBuffer& out, LogBase& log)
{
    out.clear();
    if (!text || !*text)
        return false;
    Asn1Owner name(Asn1::newSequence());
    if (!name)
        return false;
    for (const std::string& rdnText : splitUnescaped(text, ',')) {
        if (unescapeTrim(rdnText).empty())
            continue;
        Asn1* set = Asn1::newSet();
        if (!set || !name->AppendPart(set))
            return false;
        for (const std::string& atvText : splitUnescaped(rdnText, '+')) {
            size_t eq = atvText.find('=');
            if (eq == std::string::npos) {
                log.LogError("Missing '=' in distinguished name.");
                log.LogData("rdn", atvText.c_str());
                return false;
            }
            std::string attr = unescapeTrim(atvText.substr(0, eq));
            std::string rawValue = atvText.substr(eq + 1);
            std::string value = unescapeTrim(rawValue);
            const char* oid = oidOfName(attr.c_str());
            std::string dotted;
            if (!oid) {
                bool numeric = !attr.empty();
                for (char c : attr)
                    if (!(c == '.' || (c >= '0' && c <= '9')))
                        numeric = false;
                if (!numeric) {
                    log.LogError("Unknown distinguished name attribute.");
                    log.LogData("attribute", attr.c_str());
                    return false;
                }
                dotted = attr;
                oid = dotted.c_str();
            }
            unsigned tag = Asn1::kTagUtf8String;
            if (std::strcmp(oid, "1.2.840.113549.1.9.1") == 0 || std::strcmp(oid, "0.9.2342.19200300.100.1.25") == 0)
                tag = Asn1::kTagIa5String;
            else {
                bool printable = true;
                for (char c : value)
                    if (!isPrintableStringChar(c))
                        printable = false;
                if (printable)
                    tag = Asn1::kTagPrintableString;
            }
            Asn1* atv = Asn1::newSequence();
            if (!atv || !set->AppendPart(atv))
                return false;
            Asn1* o = Asn1::newOid(oid);
            if (!o) {
                log.LogError("Invalid attribute OID in distinguished name.");
                return false;
            }
            atv->AppendPart(o);
            // An unescaped leading '#' with the hex of one DER element is
            // that element, as the text form writes values without a string form.
            Asn1* der = (rawValue.find_first_not_of(" \t") != std::string::npos &&
                         rawValue[rawValue.find_first_not_of(" \t")] == '#')
                            ? hexValue(value)
                            : nullptr;
            atv->AppendPart(der ? der
                                : Asn1::newPrimitive(Asn1::kUniversal, tag, (const unsigned char*)value.data(),
                                                     (unsigned)value.size()));
        }
    }
    if (name->numAsnParts() == 0)
        return false;
    return name->EncodeToDer(out, false, log);
}
