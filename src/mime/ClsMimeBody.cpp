// The MIME object's bodies (set from text, HTML, XML, bytes, encoded text
// and files; read decoded, encoded, as bytes and into files) and its
// content properties.
#include <cstring>

#include "cert/Der.h"
#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/vnHelpers.h"
#include "encoding/CharsetNaming.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "encoding/Utf.h"
#include "mime/BoundaryGen.h"
#include "mime/ClsMime.h"
#include "mime/MimeMessage2.h"
#include "mime/MimeParser.h"

// ---- bodies ----

void ClsMime::SetBody(XString& text)
{
    runMethodFrame("SetBody", false, [&](LogBase& log) {
        withPart(log, [&](MimeMessage2& m) { m.setMimeBodyString(text, log); });
        return true;
    });
}

bool ClsMime::SetBodyFromPlainText(XString& text)
{
    return runMethodFrame("SetBodyFromPlainText", false, [&](LogBase& log) {
        withPart(log, [&](MimeMessage2& m) { m.setBodyFromPlainText(text, log); });
        return true;
    });
}

bool ClsMime::setTextBody(XString& text, const char* mediaType, bool logIs7bit, LogBase& log)
{
    return withPart(log, [&](MimeMessage2& m) {
        m.setMimeBodyString_UnencodedX(text, log);
        StringBuffer charset(m.getCharset());
        bool sevenBit = text.getUtf8Sb().is7bit(0);
        if (logIs7bit)
            log.LogDataLong("is7bit", sevenBit ? 1 : 0);
        if (charset.getSize() != 0) {
            log.LogDataSb("existingCharset", charset);
            StringBuffer v(mediaType);
            v.append("; charset=\"");
            v.append(charset);
            v.append("\"");
            m.setContentTypeExplicit_careful(v.getString(), log);
            m.set_m_charset(charset.getString());
            m.set_m_contentType(mediaType);
        } else if (sevenBit) {
            m.setContentTypeExplicit_careful(mediaType, log);
            m.set_m_contentType(mediaType);
        } else {
            m.setCharset("utf-8", log);
            m.setContentType(mediaType, log);
        }
        if (StringBuffer(m.getContentEncoding()).getSize() == 0)
            m.setContentEncoding(sevenBit ? "7bit" : "8bit", log);
        return true;
    });
}

bool ClsMime::SetBodyFromHtml(XString& html)
{
    return runMethodFrame("SetBodyFromHtml", false,
                          [&](LogBase& log) { return setTextBody(html, "text/html", true, log); });
}

bool ClsMime::SetBodyFromXml(XString& xml)
{
    return runMethodFrame("SetBodyFromXml", false, [&](LogBase& log) {
        setTextBody(xml, "text/xml", false, log);
        return true;
    });
}

bool ClsMime::SetBodyFromBinary(const DataBuffer& data)
{
    return runMethodFrame("SetBodyFromBinary", false, [&](LogBase& log) {
        withPart(log, [&](MimeMessage2& m) {
            m.setMimeBodyBinary2(data.getData2(), data.getSize(), log);
            m.setContentEncoding("base64", log);
        });
        return true;
    });
}

bool ClsMime::SetBodyFromEncoded(XString& encoding, XString& encodedBody)
{
    return runMethodFrame("SetBodyFromEncoded", false, [&](LogBase& log) {
        withPart(log, [&](MimeMessage2& m) {
            m.setContentEncoding(encoding.getUtf8(), log);
            _vnCharset cs;
            cs.copy(m.m_charset);
            m.setMimeBodyByEncoding_Careful(encoding.getUtf8(), encodedBody.getUtf8Sb(), cs, log);
            if (StringBuffer(m.getContentType()).getSize() == 0)
                m.setContentType(encoding.equalsIgnoreCaseUsAscii("base64") ? "application/octet-stream"
                                                                          : "text/plain",
                                 log);
        });
        return true;
    });
}

bool ClsMime::loadFromFileUtf8(XString& path, MimeMessage2& e, bool removeSubparts, bool asAttachment,
                               LogBase& log)
{
    DataBuffer content;
    if (!content.loadFileUtf8(path.getUtf8(), &log))
        return false;

    StringBuffer p(path.getUtf8());
    const char* dot = std::strrchr(p.getString(), '.');
    const char* slash = std::strrchr(p.getString(), '/');
    const char* type = "application/octet-stream";
    if (dot && dot[1] && (!slash || dot > slash))
        type = vnExtensionToContentType(dot + 1);
    StringBuffer m(type);

    if ((m.equals("application/x-pkcs7-mime") || m.equals("application/pkcs7-mime")) && content.is7bit(0)) {
        log.LogInfo("Input file contains only 7bit bytes, perhaps this is Base64 encoded data?");
        StringBuffer text;
        text.append(content);
        text.replaceFirstOccurance("-----BEGIN PKCS7-----", "");
        text.replaceFirstOccurance("-----END PKCS7-----", "");
        ContentCoding::decodeBase64ToDb(text.getString(), text.getSize(), content);
        log.LogDataUint32("NumBytesAfterBase64Decoding", content.getSize());
    }

    StringBuffer charset(e.getCharset());
    StringBuffer disposition(e.getDisposition());
    disposition.trim2();
    const char* bs = std::strrchr(p.getString(), '\\');
    StringBuffer fileName(bs ? bs + 1 : (slash ? slash + 1 : p.getString()));

    _vnCharset cs;
    const char* encoding;
    bool text = m.beginsWith("text/");
    if (text) {
        if (charset.getSize() == 0)
            charset.setString("us-ascii");
        bool high = false;
        for (unsigned i = 0; i < content.getSize() && !high; ++i)
            high = content.byteAt(i) >= 127;
        encoding = high ? "quoted-printable" : "7bit";
        if (m.equals("text/xml")) {
            // The encoding of the XML declaration names the charset.
            StringBuffer head;
            head.appendN(reinterpret_cast<const char*>(content.getData2()),
                         content.getSize() < 4096 ? content.getSize() : 4096);
            const char* decl = stristr(head.getString(), "<?xml");
            const char* enc = decl ? stristr(decl, "encoding=") : nullptr;
            if (enc) {
                enc += 9;
                while (*enc == ' ' || *enc == '\t' || *enc == '\r' || *enc == '\n' || *enc == '"')
                    ++enc;
                StringBuffer name;
                while (*enc && !std::strchr(" \t\r\n\"", *enc))
                    name.appendChar(*enc++);
                name.toLowerCase();
                if (name.getSize() != 0)
                    charset.setString(name);
            }
        }
        cs.setByName(charset.getString());
        if (asAttachment)
            e.setContentDisposition(disposition.getSize() ? disposition.getString() : "attachment",
                                    fileName.getString(), log);
    } else {
        e.setContentDisposition(disposition.getSize() ? disposition.getString() : "attachment", fileName.getString(),
                                log);
        encoding = "base64";
    }
    e.setContentType(m.getString(), log);
    e.setContentEncoding(encoding, log);
    e.setCharset(cs, log);
    e.setBoundary("", log);
    e.setProtocol("", log);
    e.setMicalg("", log);
    e.setNameUtf8("", log);
    if (m.beginsWith("image/") || m.beginsWith("video/") || m.beginsWith("audio/") || asAttachment)
        e.setNameUtf8(fileName.getString(), log);
    if (removeSubparts)
        e.removeSubparts();
    e.setMimeBody8Bit_2(content.getData2(), content.getSize(), cs, 0, text, log);
    return true;
}

bool ClsMime::SetBodyFromFile(XString& path)
{
    return runMethod("SetBodyFromFile", [&](LogBase& log) {
        log.LogDataX("path", path);
        return withPart(log, [&](MimeMessage2& m) { return loadFromFileUtf8(path, m, false, false, log); });
    });
}

bool ClsMime::AppendPartFromFile(XString& path)
{
    return runMethod("AppendPartFromFile", [&](LogBase& log) {
        log.LogDataX("path", path);
        bool multipart = withPart(log, [&](MimeMessage2& m) { return m.isMultipart(); });
        if (!multipart)
            prepareToAddPart(log);
        MimeMessage2* p = MimeMessage2::createNewObject();
        if (!p)
            return false;
        if (!loadFromFileUtf8(path, *p, false, true, log)) {
            delete p;
            return false;
        }
        withPart(log, [&](MimeMessage2& m) { m.addPart(p); });
        return true;
    });
}

bool ClsMime::GetBodyDecoded(XString& out)
{
    return runMethodFrame("GetBodyDecoded", false, [&](LogBase& log) {
        out.clear();
        StringBuffer sb;
        withPart(log, [&](MimeMessage2& m) {
            log.LogData("contentType", m.getContentType());
            // Bytes that are not UTF-8 (a body kept as it came) show as U+FFFD.
            const DataBuffer& body = m.getMimeBodyDb();
            Utf::appendUtf8Replacing(body.getData2(), body.getSize(), sb);
            if (StringBuffer(m.getContentType()).beginsWith("text/"))
                sb.replaceNullsWithSpaces();
        });
        out.takeFromUtf8Sb(sb);
        return true;
    });
}

bool ClsMime::GetBodyBinary(DataBuffer& out)
{
    return runMethodFrame("GetBodyBinary", false, [&](LogBase&) {
        getBodyBinary(out);
        return true;
    });
}

void ClsMime::getBodyBinary(DataBuffer& out)
{
    CritSecExitor lock(this);
    out.clear();
    withPart(m_log, [&](MimeMessage2& m) { out.append(m.getMimeBodyDb()); });
}

bool ClsMime::GetBodyEncoded(XString& out)
{
    return runMethodFrame("GetBodyEncoded", false, [&](LogBase& log) {
        out.clear();
        StringBuffer sb, charset;
        bool named = withPart(log, [&](MimeMessage2& m) {
            m.getMimeBodyEncoded2(sb, log);
            return m.getAssembledMime8bitCharset(charset);
        });
        if (named && !charset.equals("utf-8")) {
            log.LogDataSb("charset", charset);
            DataBuffer bytes;
            bytes.takeString(sb);
            out.appendFromEncodingDb(bytes, charset.getString());
        } else {
            out.takeFromUtf8Sb(sb);
        }
        return true;
    });
}

bool ClsMime::SaveBody(XString& path)
{
    return runMethod("SaveBody", [&](LogBase& log) { return saveBody(path, log); });
}

bool ClsMime::saveBody(XString& path, LogBase& log)
{
    CritSecExitor lock(this);
    log.LogDataQP("destPathUtf8_QP", path.getUtf8());
    DataBuffer bytes;
    withPart(log, [&](MimeMessage2& m) {
        bytes.append(m.getMimeBodyDb());
        if (!StringBuffer(m.getContentType()).beginsWithIgnoreCase("text/"))
            return;
        StringBuffer name(m.getCharset());
        name.toLowerCase();
        int cp = name.getSize() ? CharsetNaming::GetCodePage(name) : (int)Psdk::getAnsiCodePage();
        if (cp == 0 || cp == 65001)
            return;
        EncodingConvert ec;
        DataBuffer converted;
        ec.EncConvert(65001, cp, bytes.getData2(), bytes.getSize(), converted, log);
        bytes.clear();
        bytes.takeData(converted);
    });
    return bytes.saveToFileUtf8(path.getUtf8(), &log);
}

bool ClsMime::AsnBodyToXml(XString& out)
{
    return runMethodFrame("AsnBodyToXml", false, [&](LogBase& log) {
        out.clear();
        DataBuffer der;
        withPart(log, [&](MimeMessage2& m) { der.append(m.getMimeBodyDb()); });
        StringBuffer xml;
        if (!Der::der_to_xml(der, false, false, xml, nullptr, log)) {
            log.LogError("Failed to convert MIME body from ASN.1 to XML");
            log.LogInfo("Make sure body is actually ASN.1 data.");
            return false;
        }
        out.takeFromUtf8Sb(xml);
        return true;
    });
}

void ClsMime::UrlEncodeBody(XString& charset)
{
    runMethodFrame("UrlEncodeBody", false, [&](LogBase& log) {
        log.LogDataX("charset", charset);
        withPart(log, [&](MimeMessage2& m) { m.urlEncodeBody(charset.getUtf8(), log); });
        return true;
    });
}

void ClsMime::AddContentLength()
{
    runMethodFrame("AddContentLength", false, [&](LogBase& log) {
        withPart(log, [&](MimeMessage2& m) {
            DataBuffer body;
            m.getMimeBodyAll(body, log);
            StringBuffer n;
            n.append(body.getSize());
            m.removeHeaderField("Content-Length", true, log);
            m.addHeaderFieldUtf8("Content-Length", n.getString(), false, log);
        });
        return true;
    });
}

void ClsMime::Convert8Bit()
{
    runMethodFrame("Convert8Bit", false, [&](LogBase& log) {
        withPart(log, [&](MimeMessage2& m) { m.convert8Bit(log); });
        return true;
    });
}

// ---- content properties ----

namespace {

void setOut(XString& out, const StringBuffer& v, bool lower)
{
    StringBuffer s(v);
    if (lower)
        s.toLowerCase();
    out.clear();
    out.appendSbUtf8(s);
}

}  // namespace

void ClsMime::get_ContentType(XString& out)
{
    CritSecExitor lock(this);
    withPart(m_log, [&](MimeMessage2& m) { setOut(out, StringBuffer(m.getContentType()), true); });
}

void ClsMime::put_ContentType(XString& value)
{
    CritSecExitor lock(this);
    withPart(m_log, [&](MimeMessage2& m) { m.setContentType2(value.getUtf8(), m_log); });
}

void ClsMime::get_Encoding(XString& out)
{
    CritSecExitor lock(this);
    withPart(m_log, [&](MimeMessage2& m) { setOut(out, StringBuffer(m.getContentEncoding()), true); });
}

void ClsMime::put_Encoding(XString& value)
{
    CritSecExitor lock(this);
    withPart(m_log, [&](MimeMessage2& m) { m.setContentEncoding(value.getUtf8(), m_log); });
}

void ClsMime::get_Disposition(XString& out)
{
    CritSecExitor lock(this);
    withPart(m_log, [&](MimeMessage2& m) { setOut(out, StringBuffer(m.getDisposition()), true); });
}

void ClsMime::put_Disposition(XString& value)
{
    CritSecExitor lock(this);
    withPart(m_log, [&](MimeMessage2& m) { m.setDisposition(value.getUtf8(), m_log); });
}

void ClsMime::get_Charset(XString& out)
{
    CritSecExitor lock(this);
    withPart(m_log, [&](MimeMessage2& m) {
        StringBuffer cs;
        m.getCharset2(cs);
        setOut(out, cs, true);
    });
}

void ClsMime::put_Charset(XString& value)
{
    CritSecExitor lock(this);
    withPart(m_log, [&](MimeMessage2& m) { m.setCharset(value.getUtf8(), m_log); });
}

void ClsMime::get_Filename(XString& out)
{
    CritSecExitor lock(this);
    withPart(m_log, [&](MimeMessage2& m) {
        StringBuffer v;
        m.getMimeFilename(v);
        setOut(out, v, false);
    });
}

void ClsMime::put_Filename(XString& value)
{
    CritSecExitor lock(this);
    withPart(m_log, [&](MimeMessage2& m) { m.setFilenameUtf8(value.getUtf8(), m_log); });
}

void ClsMime::get_Name(XString& out)
{
    CritSecExitor lock(this);
    withPart(m_log, [&](MimeMessage2& m) {
        StringBuffer v;
        m.getName(v);
        setOut(out, v, false);
    });
}

void ClsMime::put_Name(XString& value)
{
    CritSecExitor lock(this);
    withPart(m_log, [&](MimeMessage2& m) { m.setNameUtf8(value.getUtf8(), m_log); });
}

void ClsMime::get_Boundary(XString& out)
{
    CritSecExitor lock(this);
    withPart(m_log, [&](MimeMessage2& m) {
        StringBuffer v;
        m.getBoundary(v);
        setOut(out, v, false);
    });
}

void ClsMime::put_Boundary(XString& value)
{
    CritSecExitor lock(this);
    StringBuffer b(value.getUtf8());
    b.trim2();
    // The writer puts the boundary on lines of its own; a character outside
    // RFC 2046's set could end such a line or the parameter that names it.
    if (b.getSize() != 0 && !BoundaryGen::isValidBoundary(b.getString())) {
        m_log.LogError("Boundary refused: a boundary is 1 to 70 letters, digits and '()+_,-./:=? or blanks (not "
                       "last).");
        m_log.LogDataQP_sb("boundary", b);
        return;
    }
    withPart(m_log, [&](MimeMessage2& m) { m.setBoundary(b.getString(), m_log); });
}

void ClsMime::get_Protocol(XString& out)
{
    CritSecExitor lock(this);
    withPart(m_log, [&](MimeMessage2& m) {
        StringBuffer v;
        m.getProtocol(v);
        setOut(out, v, true);
    });
}

void ClsMime::put_Protocol(XString& value)
{
    CritSecExitor lock(this);
    withPart(m_log, [&](MimeMessage2& m) { m.setProtocol(value.getUtf8(), m_log); });
}
