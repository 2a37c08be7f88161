// The EncodingMode mixin: mode names, and encoding and decoding of bytes in
// the current mode.
#include "encoding/clsEncode.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "encoding/UrlEncode.h"
#include "encoding/Uu.h"
#include "frame/LogBase.h"

namespace {

enum Mode {
    kBase64 = 1,
    kQp = 2,
    kHex = 3,
    kUrl = 4,
    kAnsi = 6,
    kBase32 = 7,
    kUu = 8,
    kModBase64 = 10,
    kUrlRfc1738 = 11,
    kUrlRfc2396 = 12,
    kUrlRfc3986 = 13,
    kUrlOauth = 14,
    kQ = 15,
    kB = 16,
    kBase58 = 17,
};

bool hasMode(int mode)
{
    return mode >= 1 && mode <= 17 && mode != 5 && mode != 9;
}

// Leading and trailing white space of the caller's text removed in place.
void trimInPlace(XString& text)
{
    StringBuffer& sb = text.getUtf8Sb_rw();
    sb.trim2();
}

}  // namespace

_clsEncode::_clsEncode() : m_encodingMode(kBase64), m_uuMode("644"), m_uuFilename("file.dat"), m_qbCharset("utf-8")
{
}

_clsEncode::~_clsEncode() {}

const char* _clsEncode::modeName(int mode)
{
    switch (mode) {
    case kQp: return "qp";
    case kHex: return "hex";
    case kUrl: return "url";
    case kAnsi: return "ansi";
    case kBase32: return "base32";
    case kUu: return "uu";
    case kModBase64: return "modBase64";
    case kUrlRfc1738: return "url_rfc1738";
    case kUrlRfc2396: return "url_rfc2396";
    case kUrlRfc3986: return "url_rfc3986";
    case kUrlOauth: return "url_oauth";
    case kQ: return "q";
    case kB: return "b";
    case kBase58: return "base58";
    default: return "base64";
    }
}

void _clsEncode::get_EncodingMode(XString& out) const
{
    out.setFromUtf8(modeName(m_encodingMode));
}

void _clsEncode::put_EncodingMode(XString& name)
{
    m_encodingMode = parseEncodingName(name.getUtf8());
}

void _clsEncode::logEncodingMode(LogBase& log) const
{
    log.LogData("EncodingMode", modeName(m_encodingMode));
}

void _clsEncode::get_UuMode(StringBuffer& out) const
{
    out.setString(m_uuMode);
}

void _clsEncode::get_UuMode(XString& out) const
{
    out.setFromSbUtf8(m_uuMode);
}

void _clsEncode::put_UuMode(XString& mode)
{
    m_uuMode.setString(mode.getUtf8());
}

void _clsEncode::put_UuMode(const StringBuffer& mode)
{
    m_uuMode.setString(mode);
}

void _clsEncode::get_UuFilename(XString& out) const
{
    out.copyFromX(m_uuFilename);
}

void _clsEncode::put_UuFilename(XString& name)
{
    m_uuFilename.copyFromX(name);
}

void _clsEncode::get_QbCharset(XString& out) const
{
    out.copyFromX(m_qbCharset);
}

void _clsEncode::put_QbCharset(XString& charset)
{
    m_qbCharset.copyFromX(charset);
}

int _clsEncode::parseEncodingName(const char* name)
{
    if (!name)
        return kBase64;
    StringBuffer s(name);
    s.removeCharOccurances('-');
    s.removeCharOccurances(' ');
    s.trim2();
    s.toLowerCase();

    if (s.beginsWith("base")) {
        if (s.containsSubstring("32"))
            return kBase32;
        if (s.containsSubstring("58"))
            return kBase58;
        return kBase64;
    }
    if (s.equals("q"))
        return kQ;
    if (s.equals("b"))
        return kB;
    if (s.beginsWith("q"))
        return kQp;
    if (s.beginsWith("hex"))
        return kHex;
    if (s.beginsWith("ur")) {
        if (s.equalsIgnoreCase("url_rfc1738"))
            return kUrlRfc1738;
        if (s.equalsIgnoreCase("url_rfc2396"))
            return kUrlRfc2396;
        if (s.equalsIgnoreCase("url_rfc3986"))
            return kUrlRfc3986;
        if (s.equalsIgnoreCase("url_oauth"))
            return kUrlOauth;
        return kUrl;
    }
    if (s.beginsWith("an") || s.beginsWith("asc") || s.beginsWith("usasc"))
        return kAnsi;
    if (s.beginsWith("modbase"))
        return kModBase64;
    if (s.containsSubstring("uu"))
        return kUu;
    return kBase64;
}

bool _clsEncode::encodeBinary(const DataBuffer& data, XString& out, bool append, LogBase& log)
{
    if (!append)
        out.clear();
    if (!hasMode(m_encodingMode))
        return false;

    const unsigned char* p = data.getData2();
    unsigned n = data.getSize();
    StringBuffer& sb = out.getUtf8Sb_rw();
    switch (m_encodingMode) {
    case kBase64:
        return ContentCoding::encodeBase64_noCrLf(p, n, sb);
    case kQp: {
        ContentCoding cc;
        return cc.encodeQuotedPrintable(p, n, sb);
    }
    case kHex:
        DataBuffer::toHexString2(p, n, sb);
        return true;
    case kUrl:
    case kUrlRfc3986:
    case kUrlOauth:
        UrlEncode::urlEncodeRfc3986(p, n, sb);
        return true;
    case kUrlRfc1738:
        UrlEncode::urlEncodeRfc1738(p, n, sb);
        return true;
    case kUrlRfc2396:
        UrlEncode::urlEncodeRfc2396(p, n, sb);
        return true;
    case kAnsi:
        return n == 0 || sb.appendN(reinterpret_cast<const char*>(p), n);
    case kBase32:
        return ContentCoding::encodeBase32_noCrLf(p, n, sb);
    case kUu: {
        Uu uu;
        return uu.uu_encode(data, m_uuMode.getString(), m_uuFilename.getAnsi(), sb);
    }
    case kModBase64:
        return ContentCoding::encodeModBase64_noCrLf(p, n, sb);
    case kQ:
    case kB: {
        ContentCoding cc;
        cc.m_qEncodeCommas = true;
        const char* charset = m_qbCharset.getUtf8();
        if (m_encodingMode == kQ)
            cc.qEncodeData2(p, n, charset, sb);
        else
            cc.bEncodeData2(p, n, charset, sb);
        return true;
    }
    case kBase58:
        return ContentCoding::encodeBase58(p, n, sb);
    }
    (void)log;
    return false;
}

bool _clsEncode::decodeBinary(XString& text, DataBuffer& out, bool append, LogBase& log)
{
    if (!hasMode(m_encodingMode))
        return false;

    DataBuffer bytes;
    bool ok = true;
    switch (m_encodingMode) {
    case kBase64: {
        trimInPlace(text);
        const StringBuffer& sb = text.getUtf8Sb();
        ok = ContentCoding::decodeBase64ToDb(sb.getString(), sb.getSize(), bytes);
        break;
    }
    case kQp: {
        ContentCoding cc;
        const StringBuffer& sb = text.getUtf8Sb();
        ok = cc.decodeQuotedPrintable(sb.getString(), sb.getSize(), bytes);
        break;
    }
    case kHex: {
        trimInPlace(text);
        const StringBuffer& sb = text.getUtf8Sb();
        StringBuffer::hexStringToBinary2(sb.getString(), sb.getSize(), bytes);
        break;
    }
    case kUrl:
    case kUrlRfc2396:
    case kUrlRfc3986:
    case kUrlOauth:
        UrlEncode::urlDecode(text.getUtf8Sb(), bytes);
        break;
    case kUrlRfc1738: {
        // The RFC 1738 style writes '+' as itself: it is no space there, so
        // what this mode encodes decodes back.
        StringBuffer sb;
        ok = sb.append(text.getUtf8Sb());
        sb.replaceAllOccurances("+", "%2B");
        ok = ok && UrlEncode::urlDecode(sb, bytes);
        break;
    }
    case kAnsi: {
        const char* a = text.getAnsi();
        ok = bytes.append(a, (unsigned)std::strlen(a));
        break;
    }
    case kBase32: {
        trimInPlace(text);
        const StringBuffer& sb = text.getUtf8Sb();
        ok = ContentCoding::decodeBase32(sb.getString(), sb.getSize(), bytes);
        break;
    }
    case kUu: {
        Uu uu;
        StringBuffer mode;
        StringBuffer name;
        ok = uu.uu_decode2aa(text.getUtf8(), bytes, mode, name);
        if (ok) {
            m_uuMode.setString(mode);
            m_uuFilename.setFromAnsi(name.getString());
        } else {
            m_uuMode.clear();
            m_uuFilename.clear();
        }
        break;
    }
    case kModBase64: {
        trimInPlace(text);
        StringBuffer& sb = text.getUtf8Sb_rw();
        sb.replaceCharAnsi('-', '+');
        sb.replaceCharAnsi('_', '/');
        ok = ContentCoding::decodeBase64ToDb(sb.getString(), sb.getSize(), bytes);
        break;
    }
    case kQ:
    case kB: {
        StringBuffer value;
        value.append(text.getUtf8Sb());
        // Bytes, not text: nothing is replaced.
        ContentCoding::QB_DecodeToUtf8(value, log, false);
        ok = bytes.append(value);
        break;
    }
    case kBase58: {
        trimInPlace(text);
        ok = ContentCoding::decodeBase58(text.getUtf8(), bytes, log);
        break;
    }
    }

    if (!append)
        out.clear();
    if (!out.append(bytes))
        return false;
    return ok;
}

bool _clsEncode::encodeString(XString& text, XString& charset, bool append, XString& out, LogBase& log)
{
    DataBuffer bytes;
    text.getConverted2(charset.getUtf8(), bytes);
    return encodeBinary(bytes, out, append, log);
}

bool _clsEncode::decodeString(XString& text, XString& charset, bool append, XString& out, LogBase& log)
{
    DataBuffer bytes;
    if (!decodeBinary(text, bytes, false, log))
        return false;
    if (!append)
        out.clear();
    return out.appendFromEncodingDb(bytes, charset.getUtf8());
}
