#include "cert/Der.h"

#include <cstdio>
#include <new>

#include "cert/Asn1.h"
#include "cert/AsnItem.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"

bool Der::parseTlv(const unsigned char* p, unsigned n, DerTlv& out, const char*& err)
{
    err = nullptr;
    out = DerTlv{ 0, false, 0, false, 0, 0 };
    if (!p || n < 2) {
        err = "ASN.1 element header is truncated";
        return false;
    }
    unsigned i = 0;
    unsigned char id = p[i++];
    out.tagClass = id >> 6;
    out.constructed = (id & 0x20) != 0;
    unsigned tag = id & 0x1F;
    if (tag == 0x1F) {
        // High tag number form: base-128 digits, no leading 0x80.
        tag = 0;
        int digits = 0;
        for (;;) {
            if (i >= n) {
                err = "ASN.1 element header is truncated";
                return false;
            }
            unsigned char b = p[i++];
            if (digits == 0 && b == 0x80) {
                err = "Invalid ASN.1 tag number";
                return false;
            }
            if (++digits > 4 || (tag >> 25) != 0) {
                err = "ASN.1 tag number too large";
                return false;
            }
            tag = (tag << 7) | (b & 0x7F);
            if (!(b & 0x80))
                break;
        }
    }
    out.tag = tag;
    if (i >= n) {
        err = "ASN.1 element header is truncated";
        return false;
    }
    unsigned char lb = p[i++];
    if (lb < 0x80) {
        out.contentLen = lb;
    }
    else if (lb == 0x80) {
        if (!out.constructed) {
            err = "Indefinite length on a primitive ASN.1 element";
            return false;
        }
        out.indefinite = true;
    }
    else {
        unsigned k = lb & 0x7F;
        if (k > 4 || lb == 0xFF) {
            err = "ASN.1 length field too long";
            return false;
        }
        if (n - i < k) {
            err = "ASN.1 element header is truncated";
            return false;
        }
        unsigned len = 0;
        for (unsigned j = 0; j < k; ++j)
            len = (len << 8) | p[i++];
        out.contentLen = len;
    }
    out.headerLen = i;
    if (!out.indefinite && out.contentLen > n - i) {
        err = "ASN.1 length runs past the end of the data";
        return false;
    }
    return true;
}

bool Der::appendHeader(int tagClass, bool constructed, unsigned tag, unsigned len, DataBuffer& out)
{
    unsigned char hdr[16];
    unsigned i = 0;
    unsigned char id = (unsigned char)(((tagClass & 3) << 6) | (constructed ? 0x20 : 0));
    if (tag < 0x1F) {
        hdr[i++] = (unsigned char)(id | tag);
    }
    else {
        hdr[i++] = (unsigned char)(id | 0x1F);
        unsigned char digits[5];
        int nd = 0;
        unsigned t = tag;
        do {
            digits[nd++] = (unsigned char)(t & 0x7F);
            t >>= 7;
        } while (t);
        while (nd-- > 0)
            hdr[i++] = (unsigned char)(digits[nd] | (nd ? 0x80 : 0));
    }
    if (len < 0x80) {
        hdr[i++] = (unsigned char)len;
    }
    else {
        int nb = len > 0xFFFFFF ? 4 : len > 0xFFFF ? 3 : len > 0xFF ? 2 : 1;
        hdr[i++] = (unsigned char)(0x80 | nb);
        for (int b = nb - 1; b >= 0; --b)
            hdr[i++] = (unsigned char)(len >> (8 * b));
    }
    return out.append(hdr, i);
}

bool Der::EncodeAsn(AsnItem& item, DataBuffer& out)
{
    return item.encode(out);
}

AsnItem* Der::DecodeAsn(const unsigned char* data, unsigned n, unsigned& consumed, LogBase& log)
{
    consumed = 0;
    try {
        return AsnItem::decode(data, n, consumed, log);
    }
    catch (const std::bad_alloc&) {
        log.LogError("Memory allocation failed.");
    }
    return nullptr;
}

bool Der::der_to_xml(const DataBuffer& der, bool withDecl, bool compact, StringBuffer& out,
                     ExtPtrArray* /*bigOctets*/, LogBase& log)
{
    out.clear();
    unsigned consumed = 0;
    Asn1Owner root(Asn1::DecodeToAsn(der.getData2(), der.getSize(), consumed, log));
    if (!root)
        return false;
    if (withDecl) {
        out.append("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
        if (!compact)
            out.append("\r\n");
    }
    if (!root->toXml(out))
        return false;
    if (!compact) {
        // One element per line keeps long structures readable.
        out.replaceAllOccurances("><", ">\r\n<");
    }
    return true;
}

namespace {

// The shape of a tree without the values that may be key material: OIDs,
// NULLs and booleans as they are, every other primitive by its length.
// The shape logged after a failed load is cut after this many bytes: enough
// to see what the data was, not a copy of a hostile structure.
const unsigned kMaxShapeLog = 4096;

void appendShape(const Asn1& a, StringBuffer& out, int depth)
{
    if (depth > Asn1::kMaxDepth || out.getSize() > kMaxShapeLog)
        return;
    char name[48];
    if (a.tagClass() != Asn1::kUniversal) {
        static const char* kCls[4] = { "universal", "application", "contextSpecific", "private" };
        std::snprintf(name, sizeof name, "%s tag=\"%u\"", kCls[a.tagClass() & 3], a.tagNumber());
    }
    else {
        switch (a.tagNumber()) {
        case Asn1::kTagSequence: std::snprintf(name, sizeof name, "sequence"); break;
        case Asn1::kTagSet: std::snprintf(name, sizeof name, "set"); break;
        case Asn1::kTagInteger: std::snprintf(name, sizeof name, "int"); break;
        case Asn1::kTagBitString: std::snprintf(name, sizeof name, "bits"); break;
        case Asn1::kTagOctetString: std::snprintf(name, sizeof name, "octets"); break;
        case Asn1::kTagNull: std::snprintf(name, sizeof name, "null"); break;
        case Asn1::kTagOid: std::snprintf(name, sizeof name, "oid"); break;
        default: std::snprintf(name, sizeof name, "universal tag=\"%u\"", a.tagNumber()); break;
        }
    }
    StringBuffer tag(name);
    tag.chopAtFirstChar(' ');
    out.appendChar('<');
    out.append(name);
    if (a.isConstructed()) {
        out.appendChar('>');
        for (int i = 0; i < a.numAsnParts(); ++i)
            appendShape(*a.getAsnPart(i), out, depth + 1);
    }
    else if (a.isOid()) {
        out.appendChar('>');
        a.GetOid(out);
    }
    else if (a.isNull()) {
        out.appendChar('>');
    }
    else {
        out.append(" len=\"");
        out.append(a.contentPtr() ? a.contentPtr()->getSize() : 0u);
        out.append("\">");
    }
    out.append("</");
    out.append(tag);
    out.appendChar('>');
}

}  // namespace

void Der::logDerAsXml(const DataBuffer& der, LogBase& log)
{
    LogNull quiet;
    unsigned consumed = 0;
    Asn1Owner root(Asn1::DecodeToAsn(der.getData2(), der.getSize(), consumed, quiet));
    if (!root) {
        log.LogDataLong("nonAsnSize", (long)der.getSize());
        return;
    }
    StringBuffer xml;
    appendShape(*root.get(), xml, 0);
    if (xml.getSize() > kMaxShapeLog) {
        xml.shorten(xml.getSize() - kMaxShapeLog);
        xml.append("...");
    }
    log.LogData("asnXml", xml.getString());
}
