#include "cert/Asn1.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "cert/Der.h"
#include "cert/Oid.h"
#include "core/StringBuffer.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"
#include "xml/ClsXml.h"

Asn1::Asn1(int tagClass, unsigned tag, bool constructed)
    : m_refCount(1), m_class((unsigned char)tagClass), m_constructed(constructed), m_indefinite(false),
      m_tag(tag)
{
}

Asn1::~Asn1()
{
    // Key material passes through these nodes.
    m_content.secureClear();
    for (Asn1* c : m_children)
        c->decRefCount();
}

int Asn1::decRefCount()
{
    int left = --m_refCount;
    if (left <= 0)
        delete this;
    return left;
}

Asn1* Asn1::getAsnPart(int i) const
{
    if (i < 0 || i >= (int)m_children.size())
        return nullptr;
    return m_children[i];
}

// ---- decoding ----

Asn1* Asn1::DecodeToAsn(const unsigned char* data, unsigned n, unsigned& consumed, LogBase& log)
{
    consumed = 0;
    if (!data || n == 0) {
        log.LogError("ASN.1 is empty.");
        return nullptr;
    }
    try {
        return decodeAt(data, n, consumed, 0, log);
    }
    catch (const std::bad_alloc&) {
        log.LogError("Memory allocation failed.");
    }
    return nullptr;
}

Asn1* Asn1::decodeAt(const unsigned char* p, unsigned n, unsigned& used, int depth, LogBase& log)
{
    used = 0;
    if (depth > kMaxDepth) {
        log.LogError("ASN.1 nesting is too deep");
        return nullptr;
    }
    DerTlv t;
    const char* err = nullptr;
    if (!Der::parseTlv(p, n, t, err)) {
        log.LogError(err);
        return nullptr;
    }
    // Universal tag 0 is the end-of-contents marker, read above where one may
    // stand; as an element it has no meaning and no DER form.
    if (t.tagClass == kUniversal && t.tag == 0) {
        log.LogError("ASN.1 element with the reserved tag 0");
        return nullptr;
    }
    Asn1Owner node(new Asn1(t.tagClass, t.tag, t.constructed));
    unsigned pos = t.headerLen;
    if (!t.constructed) {
        if (t.contentLen && !node->m_content.append(p + pos, t.contentLen)) {
            log.LogError("Memory allocation failed.");
            return nullptr;
        }
        used = pos + t.contentLen;
        return node.release();
    }
    if (t.indefinite) {
        node->m_indefinite = true;
        for (;;) {
            if (n - pos >= 2 && p[pos] == 0 && p[pos + 1] == 0) {
                pos += 2;
                break;
            }
            if (pos >= n) {
                log.LogError("ASN.1 end-of-contents is missing");
                return nullptr;
            }
            unsigned u = 0;
            Asn1* child = decodeAt(p + pos, n - pos, u, depth + 1, log);
            if (!child)
                return nullptr;
            node->m_children.push_back(child);
            pos += u;
        }
        used = pos;
        return node.release();
    }
    unsigned end = pos + t.contentLen;
    while (pos < end) {
        if (end - pos >= 2 && p[pos] == 0 && p[pos + 1] == 0) {
            log.LogError("Unexpected ASN.1 end-of-contents");
            return nullptr;
        }
        unsigned u = 0;
        Asn1* child = decodeAt(p + pos, end - pos, u, depth + 1, log);
        if (!child)
            return nullptr;
        node->m_children.push_back(child);
        pos += u;
    }
    used = end;
    return node.release();
}

// ---- encoding ----

bool Asn1::EncodeToDer(DataBuffer& out, bool reemitIndefinite, LogBase& log)
{
    try {
        if (encodeInto(out, reemitIndefinite, 0))
            return true;
        log.LogError("Failed to encode ASN.1");
    }
    catch (const std::bad_alloc&) {
        log.LogError("Memory allocation failed.");
    }
    return false;
}

namespace {

// X.690 11.6: SET OF components in ascending order of their encodings, the
// shorter one padded with trailing zero octets.
bool derLess(const DataBuffer* a, const DataBuffer* b)
{
    unsigned na = a->getSize(), nb = b->getSize();
    unsigned n = std::min(na, nb);
    int c = n ? std::memcmp(a->getData2(), b->getData2(), n) : 0;
    if (c)
        return c < 0;
    const DataBuffer* longer = na > nb ? a : b;
    for (unsigned i = n; i < longer->getSize(); ++i)
        if (longer->getData2()[i])
            return longer == b;
    return false;
}

}  // namespace

bool Asn1::encodeInto(DataBuffer& out, bool reemitIndefinite, int depth) const
{
    if (depth > kMaxDepth)
        return false;
    if (!m_constructed) {
        return Der::appendHeader(m_class, false, m_tag, m_content.getSize(), out) && out.append(m_content);
    }
    DataBuffer body;
    body.setSecure();
    if (isSet() && m_children.size() > 1) {
        std::vector<DataBuffer*> parts;
        bool ok = true;
        for (Asn1* c : m_children) {
            DataBuffer* d = new DataBuffer();
            d->setSecure();
            parts.push_back(d);
            if (!c->encodeInto(*d, reemitIndefinite, depth + 1))
                ok = false;
        }
        if (ok) {
            std::stable_sort(parts.begin(), parts.end(), derLess);
            for (DataBuffer* d : parts)
                body.append(*d);
        }
        for (DataBuffer* d : parts)
            delete d;
        if (!ok)
            return false;
    }
    else {
        for (Asn1* c : m_children)
            if (!c->encodeInto(body, reemitIndefinite, depth + 1))
                return false;
    }
    if (reemitIndefinite && m_indefinite) {
        DataBuffer hdr;
        if (!Der::appendHeader(m_class, true, m_tag, 0, hdr))
            return false;
        hdr.shorten(1);
        hdr.appendChar(0x80);
        return out.append(hdr) && out.append(body) && out.appendCharN(0, 2);
    }
    return Der::appendHeader(m_class, true, m_tag, body.getSize(), out) && out.append(body);
}

// ---- factories ----

Asn1* Asn1::newConstructed(int tagClass, unsigned tag)
{
    return new (std::nothrow) Asn1(tagClass, tag, true);
}

Asn1* Asn1::newPrimitive(int tagClass, unsigned tag, const unsigned char* data, unsigned n)
{
    Asn1* a = new (std::nothrow) Asn1(tagClass, tag, false);
    if (a && n && data && !a->m_content.append(data, n)) {
        a->decRefCount();
        return nullptr;
    }
    return a;
}

Asn1* Asn1::newSequence() { return newConstructed(kUniversal, kTagSequence); }
Asn1* Asn1::newSet() { return newConstructed(kUniversal, kTagSet); }
Asn1* Asn1::newNull() { return newPrimitive(kUniversal, kTagNull, nullptr, 0); }
Asn1* Asn1::newContextSpecificContructed(unsigned tag) { return newConstructed(kContextSpecific, tag); }

Asn1* Asn1::newContextSpecificPrimitive(unsigned tag, const unsigned char* data, unsigned n)
{
    return newPrimitive(kContextSpecific, tag, data, n);
}

Asn1* Asn1::newBoolean(bool value)
{
    unsigned char b = value ? 0xFF : 0x00;
    return newPrimitive(kUniversal, kTagBoolean, &b, 1);
}

Asn1* Asn1::newInteger(int value)
{
    // Minimal two's-complement octets.
    unsigned char buf[4];
    for (int i = 0; i < 4; ++i)
        buf[i] = (unsigned char)((unsigned)value >> (24 - 8 * i));
    int start = 0;
    while (start < 3 && ((buf[start] == 0x00 && !(buf[start + 1] & 0x80)) ||
                         (buf[start] == 0xFF && (buf[start + 1] & 0x80))))
        ++start;
    return newPrimitive(kUniversal, kTagInteger, buf + start, 4 - start);
}

Asn1* Asn1::newOid(const char* dotted)
{
    DataBuffer der;
    if (!Oid::dottedToDer(dotted, der))
        return nullptr;
    return newPrimitive(kUniversal, kTagOid, der.getData2(), der.getSize());
}

Asn1* Asn1::newOidFrom(const Oid& oid)
{
    DataBuffer der;
    if (!oid.getDer(der))
        return nullptr;
    return newPrimitive(kUniversal, kTagOid, der.getData2(), der.getSize());
}

Asn1* Asn1::newOctetString(const unsigned char* data, unsigned n)
{
    return newPrimitive(kUniversal, kTagOctetString, data, n);
}

Asn1* Asn1::newBitString(const unsigned char* data, unsigned n)
{
    Asn1* a = new (std::nothrow) Asn1(kUniversal, kTagBitString, false);
    if (!a)
        return nullptr;
    if (!a->m_content.appendChar(0) || (n && data && !a->m_content.append(data, n))) {
        a->decRefCount();
        return nullptr;
    }
    return a;
}

Asn1* Asn1::newAsnString(unsigned tag, const char* text)
{
    return newPrimitive(kUniversal, tag, (const unsigned char*)text, text ? (unsigned)std::strlen(text) : 0);
}

Asn1* Asn1::newUnsignedInteger2(const unsigned char* data, unsigned n)
{
    if (!data)
        return nullptr;
    while (n && *data == 0) {
        ++data;
        --n;
    }
    if (n == 0)
        return nullptr;
    Asn1* a = new (std::nothrow) Asn1(kUniversal, kTagInteger, false);
    if (!a)
        return nullptr;
    a->m_content.setSecure();
    if ((data[0] & 0x80) && !a->m_content.appendChar(0)) {
        a->decRefCount();
        return nullptr;
    }
    if (!a->m_content.append(data, n)) {
        a->decRefCount();
        return nullptr;
    }
    return a;
}

Asn1* Asn1::newMpInt(mp_int& value, LogBase& log)
{
    if (mp_isneg(&value) || mp_iszero(&value))
        return nullptr;
    size_t size = mp_ubin_size(&value);
    DataBuffer bytes;
    bytes.setSecure();
    if (!bytes.ensureBuffer((unsigned)size)) {
        log.LogError("Memory allocation failed.");
        return nullptr;
    }
    size_t written = 0;
    if (mp_to_ubin(&value, bytes.getData2(), size, &written) != MP_OKAY)
        return nullptr;
    bytes.setDataSize_CAUTION((unsigned)written);
    return newUnsignedInteger2(bytes.getData2(), bytes.getSize());
}

bool Asn1::AppendPart(Asn1* child)
{
    if (!child)
        return false;
    if (!m_constructed) {
        child->decRefCount();
        return false;
    }
    try {
        m_children.push_back(child);
    }
    catch (const std::bad_alloc&) {
        child->decRefCount();
        return false;
    }
    return true;
}

Asn1* Asn1::removePart(int i)
{
    if (i < 0 || i >= (int)m_children.size())
        return nullptr;
    Asn1* c = m_children[i];
    m_children.erase(m_children.begin() + i);
    return c;
}

// ---- reading ----

bool Asn1::GetMpInt(mp_int& out) const
{
    if (m_constructed || m_content.getSize() == 0)
        return false;
    return mp_from_ubin(&out, m_content.getData2(), m_content.getSize()) == MP_OKAY;
}

bool Asn1::GetMpIntFromBitstr(mp_int& out, LogBase& log) const
{
    DataBuffer bits;
    bits.setSecure();
    if (!isBitString() || !getBitString(bits)) {
        log.LogError("Failed to get bit string from ASN.1");
        return false;
    }
    if (bits.getSize() == 0) {
        log.LogError("ASN.1 is empty.");
        return false;
    }
    unsigned used = 0;
    Asn1Owner inner(DecodeToAsn(bits.getData2(), bits.getSize(), used, log));
    if (!inner)
        return false;
    return inner->GetMpInt(out);
}

bool Asn1::GetMpIntFromOctetStr(mp_int& out, LogBase& log) const
{
    DataBuffer octets;
    octets.setSecure();
    if (!getAsnContent(octets)) {
        log.LogError("Failed to get octet string from ASN.1");
        return false;
    }
    if (octets.getSize() == 0) {
        log.LogError("ASN.1 is empty.");
        return false;
    }
    return mp_from_ubin(&out, octets.getData2(), octets.getSize()) == MP_OKAY;
}

bool Asn1::GetOid(StringBuffer& out) const
{
    if (!isOid() || m_constructed)
        return false;
    return Oid::derToDotted(m_content.getData2(), m_content.getSize(), out);
}

bool Asn1::getOid(Oid& out) const
{
    if (!isOid() || m_constructed)
        return false;
    return out.setByDer(m_content.getData2(), m_content.getSize());
}

unsigned Asn1::asnIntValue() const
{
    if (m_constructed)
        return 0;
    const unsigned char* p = m_content.getData2();
    unsigned n = m_content.getSize();
    while (n && *p == 0) {
        ++p;
        --n;
    }
    if (n > 4)
        return 0;
    unsigned v = 0;
    for (unsigned i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

bool Asn1::appendBitsContent(DataBuffer& out) const
{
    // A constructed BER BIT STRING: each segment's bits, joined.
    if (!m_constructed) {
        if (m_content.getSize() == 0)
            return true;
        return out.append(m_content.getData2() + 1, m_content.getSize() - 1);
    }
    for (Asn1* c : m_children)
        if (!c->appendBitsContent(out))
            return false;
    return true;
}

bool Asn1::getAsnContent(DataBuffer& out) const
{
    if (!m_constructed)
        return out.append(m_content);
    if (isBitString()) {
        // The unused-bits count of the last segment leads the joined bits.
        unsigned char unused = 0;
        const Asn1* last = this;
        while (last->m_constructed && !last->m_children.empty())
            last = last->m_children.back();
        if (!last->m_constructed && last->m_content.getSize())
            unused = last->m_content.getData2()[0];
        return out.appendChar(unused) && appendBitsContent(out);
    }
    for (Asn1* c : m_children)
        if (!c->getAsnContent(out))
            return false;
    return true;
}

bool Asn1::getBitString(DataBuffer& out) const
{
    if (!m_constructed && m_content.getSize() == 0)
        return false;
    return appendBitsContent(out);
}

bool Asn1::getAsnContentBase64(StringBuffer& out, bool dropSignOctet, LogBase& /*log*/) const
{
    DataBuffer c;
    c.setSecure();
    if (!getAsnContent(c))
        return false;
    const unsigned char* p = c.getData2();
    unsigned n = c.getSize();
    if (dropSignOctet && n >= 3 && (n & 1) && p[0] == 0) {
        ++p;
        --n;
    }
    return ContentCoding::encodeBase64_noCrLf(p, n, out);
}

bool Asn1::GetPositiveIntegerContentBase64_2(StringBuffer& out, LogBase& /*log*/) const
{
    DataBuffer c;
    c.setSecure();
    if (!getAsnContent(c) || c.getSize() == 0)
        return false;
    const unsigned char* p = c.getData2();
    unsigned n = c.getSize();
    if (n >= 3 && p[0] == 0x00 && p[1] == 0xFF && (p[2] & 0x80)) {
        ++p;
        --n;
    }
    return ContentCoding::encodeBase64_noCrLf(p, n, out);
}

bool Asn1::getAsnString(StringBuffer& out) const
{
    DataBuffer c;
    if (!getAsnContent(c))
        return false;
    return out.appendN((const char*)c.getData2(), c.getSize());
}

// ---- XML form ----

namespace {

struct XmlName {
    unsigned tag;
    const char* name;
    bool text;
};
const XmlName kXmlNames[] = {
    { Asn1::kTagBoolean, "bool", false },       { Asn1::kTagInteger, "int", false },
    { Asn1::kTagBitString, "bits", false },     { Asn1::kTagOctetString, "octets", false },
    { Asn1::kTagNull, "null", false },          { Asn1::kTagOid, "oid", false },
    { Asn1::kTagEnumerated, "enum", false },    { Asn1::kTagUtf8String, "utf8", true },
    { Asn1::kTagSequence, "sequence", false },  { Asn1::kTagSet, "set", false },
    { Asn1::kTagNumericString, "numeric", true }, { Asn1::kTagPrintableString, "printable", true },
    { Asn1::kTagT61String, "t61", true },       { Asn1::kTagIa5String, "ia5", true },
    { Asn1::kTagUtcTime, "utctime", true },     { Asn1::kTagGeneralizedTime, "gentime", true },
    { Asn1::kTagVisibleString, "visible", true }, { Asn1::kTagGeneralString, "general", true },
    { Asn1::kTagUniversalString, "ucs4", false }, { Asn1::kTagBmpString, "bmp", false },
};

const XmlName* nameOfTag(unsigned tag)
{
    for (const XmlName& x : kXmlNames)
        if (x.tag == tag)
            return &x;
    return nullptr;
}

const XmlName* tagOfName(const char* name)
{
    for (const XmlName& x : kXmlNames)
        if (std::strcmp(x.name, name) == 0)
            return &x;
    return nullptr;
}

// Text that can stand in XML as it is: valid UTF-8 without control
// characters other than tab and LF, and without white space at either end.
bool isPlainText(const DataBuffer& d)
{
    const unsigned char* p = d.getData2();
    unsigned n = d.getSize();
    // The reader trims the element's text: white space at either end would
    // be lost.
    auto space = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n'; };
    if (n && (space(p[0]) || space(p[n - 1])))
        return false;
    for (unsigned i = 0; i < n;) {
        unsigned char c = p[i];
        if (c < 0x80) {
            // XML readers turn CR into LF: a CR goes out as hex.
            if (c < 0x20 && c != '\t' && c != '\n')
                return false;
            ++i;
            continue;
        }
        int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || c == 0xC0 || c == 0xC1 || n - i <= (unsigned)extra)
            return false;
        for (int k = 1; k <= extra; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

void appendHexUpper(const unsigned char* p, unsigned n, StringBuffer& out)
{
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned i = 0; i < n; ++i) {
        out.appendChar(kHex[p[i] >> 4]);
        out.appendChar(kHex[p[i] & 15]);
    }
}

}  // namespace

bool Asn1::toXml(StringBuffer& out) const
{
    try {
        appendXml(out, 0);
        return true;
    }
    catch (const std::bad_alloc&) {
    }
    return false;
}

void Asn1::appendXml(StringBuffer& out, int depth) const
{
    if (depth > kMaxDepth)
        return;
    StringBuffer name;
    const XmlName* xn = m_class == kUniversal ? nameOfTag(m_tag) : nullptr;
    bool attrs = false;
    // A BIT STRING the "bits" form cannot carry (no unused-bits octet, a
    // count above 7, unused bits without any bits) goes out in the generic
    // form with its octets as they are.
    if (xn && m_class == kUniversal && m_tag == kTagBitString && !m_constructed) {
        unsigned n = m_content.getSize();
        unsigned char unused = n ? m_content.getData2()[0] : 0;
        if (n == 0 || unused > 7 || (n == 1 && unused != 0))
            xn = nullptr;
    }
    StringBuffer dotted;
    if (xn && m_class == kUniversal && m_tag == kTagOid && !m_constructed &&
        !Oid::derToDotted(m_content.getData2(), m_content.getSize(), dotted))
        xn = nullptr;
    if (m_class == kContextSpecific)
        name.append("contextSpecific");
    else if (m_class == kApplication)
        name.append("application");
    else if (m_class == kPrivate)
        name.append("private");
    else if (xn && (m_constructed == (m_tag == kTagSequence || m_tag == kTagSet)))
        name.append(xn->name);
    else
        name.append("universal");
    if (!xn || m_class != kUniversal || m_constructed != (m_tag == kTagSequence || m_tag == kTagSet))
        attrs = true;

    out.appendChar('<');
    out.append(name);
    if (attrs) {
        char buf[64];
        std::snprintf(buf, sizeof buf, " tag=\"%u\" constructed=\"%d\"", m_tag, m_constructed ? 1 : 0);
        out.append(buf);
    }
    if (m_constructed) {
        out.appendChar('>');
        for (Asn1* c : m_children)
            c->appendXml(out, depth + 1);
    }
    else if (!attrs && m_tag == kTagOid) {
        out.appendChar('>');
        out.append(dotted);
    }
    else if (!attrs && m_tag == kTagBitString && m_content.getSize() > 0) {
        unsigned nbits = (m_content.getSize() - 1) * 8;
        unsigned unused = m_content.getData2()[0] & 7;
        nbits = nbits >= unused ? nbits - unused : 0;
        out.append(" n=\"");
        out.append(nbits);
        out.append("\">");
        appendHexUpper(m_content.getData2() + 1, m_content.getSize() - 1, out);
    }
    else if (!attrs && xn && xn->text) {
        if (isPlainText(m_content)) {
            out.appendChar('>');
            StringBuffer text;
            text.appendN((const char*)m_content.getData2(), m_content.getSize());
            text.replaceHTMLSpecial();  // every &, also one that looks like a reference
            out.append(text);
        }
        else {
            out.append(" hex=\"1\">");
            appendHexUpper(m_content.getData2(), m_content.getSize(), out);
        }
    }
    else {
        out.appendChar('>');
        appendHexUpper(m_content.getData2(), m_content.getSize(), out);
    }
    out.append("</");
    out.append(name);
    out.appendChar('>');
}

Asn1* Asn1::xml_to_asn(ClsXml& xml, LogBase& log)
{
    try {
        return fromXml(xml, 0, log);
    }
    catch (const std::bad_alloc&) {
        log.LogError("Memory allocation failed.");
    }
    return nullptr;
}

Asn1* Asn1::fromXml(ClsXml& xml, int depth, LogBase& log)
{
    if (depth > kMaxDepth) {
        log.LogError("ASN.1 XML nesting is too deep");
        return nullptr;
    }
    StringBuffer tagName;
    xml.get_Tag(tagName);
    int cls = kUniversal;
    unsigned tag = 0;
    bool constructed = false;
    bool text = false;
    StringBuffer attr;
    if (tagName.equals("contextSpecific") || tagName.equals("application") || tagName.equals("private") ||
        tagName.equals("universal")) {
        cls = tagName.equals("contextSpecific") ? kContextSpecific
              : tagName.equals("application")   ? kApplication
              : tagName.equals("private")       ? kPrivate
                                                : kUniversal;
        if (!xml.getAttrValue("tag", attr)) {
            log.LogError("ASN.1 XML element has no tag attribute");
            return nullptr;
        }
        tag = attr.uintValue();
        attr.clear();
        constructed = xml.getAttrValue("constructed", attr) && attr.equals("1");
    }
    else {
        const XmlName* xn = tagOfName(tagName.getString());
        if (!xn) {
            log.LogError("Unrecognized ASN.1 XML element");
            log.LogDataSb("tag", tagName);
            return nullptr;
        }
        tag = xn->tag;
        text = xn->text;
        constructed = tag == kTagSequence || tag == kTagSet;
    }

    if (constructed) {
        Asn1Owner node(newConstructed(cls, tag));
        if (!node)
            return nullptr;
        int n = xml.get_NumChildren();
        for (int i = 0; i < n; ++i) {
            if (!xml.GetChild2(i))
                return nullptr;
            Asn1* child = fromXml(xml, depth + 1, log);
            xml.GetParent2();
            if (!child || !node->AppendPart(child))
                return nullptr;
        }
        return node.release();
    }

    StringBuffer content;
    xml.get_Content(content);
    DataBuffer bytes;
    bytes.setSecure();
    attr.clear();
    bool hex = !text || (xml.getAttrValue("hex", attr) && attr.equals("1"));
    // The generic element carries the content octets as they are.
    const bool generic = tagName.equals("universal");
    if (cls == kUniversal && tag == kTagOid && !generic) {
        content.trim2();
        if (!Oid::dottedToDer(content.getString(), bytes)) {
            log.LogError("Invalid OID in ASN.1 XML");
            return nullptr;
        }
    }
    else if (hex) {
        content.trim2();
        content.removeCharOccurances(' ');
        if (content.getSize() && !content.hexStringToBinary(bytes)) {
            log.LogError("Invalid hex in ASN.1 XML");
            return nullptr;
        }
        if (cls == kUniversal && tag == kTagBitString && !generic) {
            // n: the number of bits; the unused-bits octet comes from it.
            attr.clear();
            unsigned nbits = bytes.getSize() * 8;
            if (xml.getAttrValue("n", attr))
                nbits = attr.uintValue();
            unsigned unused = 0;
            if (nbits <= bytes.getSize() * 8 && bytes.getSize() * 8 - nbits < 8)
                unused = bytes.getSize() * 8 - nbits;
            unsigned char u = (unsigned char)unused;
            bytes.prepend(&u, 1);
        }
    }
    else {
        bytes.append(content);
    }
    return newPrimitive(cls, tag, bytes.getData2(), bytes.getSize());
}
