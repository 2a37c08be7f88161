#include "http/HttpRequestData.h"

#include <new>

#include "core/Psdk.h"
#include "encoding/CharsetNaming.h"
#include "encoding/EncodingConvert.h"
#include "encoding/UrlEncode.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "http/HttpRequestBuilder.h"
#include "http/VornUrl.h"
#include "io/FileDataSource.h"
#include "io/FileSys.h"
#include "io/Output.h"
#include "mime/MimeParser.h"
#include "net/SocketParams.h"
#include "web/FormData.h"
#include "xml/ClsXml.h"

namespace {

// Code page to convert UTF-8 text into: 0 for none (null, utf-8, unknown).
int conversionCodePage(const char* charset)
{
    if (!charset)
        return 0;
    StringBuffer cs(charset);
    cs.trim2();
    if (cs.equalsIgnoreCase("utf-8"))
        return 0;
    return CharsetNaming::GetCodePage(cs);
}

void convertUtf8(const DataBuffer& in, int cp, DataBuffer& out)
{
    out.clear();
    if (cp == 0 || cp == 65001 || in.getSize() == 0) {
        out.append(in);
        return;
    }
    EncodingConvert ec;
    LogNull quiet;
    ec.EncConvert(65001, cp, in.getData2(), in.getSize(), out, quiet);
}

void fileNameOnly(const XString& path, StringBuffer& out)
{
    out.setString(const_cast<XString&>(path).getUtf8());
    out.stripDirectory();
}

bool holdsAny(const DataBuffer& bytes, const char* set)
{
    for (const char* c = set; *c; ++c) {
        if (bytes.containsChar((unsigned char)*c))
            return true;
    }
    return false;
}

bool serializeBoolChild(ClsXml& xml, const char* tag, bool v)
{
    return xml.appendNewChild2(tag, v ? "true" : "false");
}

}  // namespace

// ---- HttpRequestItem ----

HttpRequestItem::HttpRequestItem() : m_stream(false), m_textParam(false) {}

HttpRequestItem::~HttpRequestItem() {}

HttpRequestItem* HttpRequestItem::createNewObject()
{
    return new (std::nothrow) HttpRequestItem();
}

int64_t HttpRequestItem::getDataSize64(LogBase& log, bool& ok) const
{
    ok = true;
    if (m_stream && !m_fileName.isEmpty()) {
        bool found = false;
        XString& fn = const_cast<XString&>(m_fileName);
        long long size = FileSys::fileSizeUtf8_64(fn.getUtf8(), &log, found);
        ok = found;
        return found ? size : 0;
    }
    return m_data.getSize();
}

bool HttpRequestItem::loadDataFromFileIfNecessary(LogBase& log)
{
    bool ok = true;
    if (m_stream && !m_fileName.isEmpty())
        ok = m_data.loadFileUtf8(m_fileName.getUtf8(), &log);
    m_stream = false;
    return ok;
}

bool HttpRequestItem::sendDataToOutput(Output& out, LogBase& log, ProgressMonitor* pm, int64_t& count)
{
    if (m_stream && !m_fileName.isEmpty()) {
        FileDataSource src;
        if (!src.openDataSourceFileUtf8(m_fileName.getUtf8(), log)) {
            log.LogError("Failed to open source file");
            log.LogDataX("filename", m_fileName);
            return false;
        }
        long long size = src.getFileSize64(&log);
        if (size > 0)
            count += size;
        long long copied = 0;
        if (!src.copyToOutput(out, copied, pm, log)) {
            log.LogError("Failed to copy file data to output.");
            return false;
        }
        return true;
    }
    if (m_data.getSize() == 0)
        return true;
    if (!out.writeDb(m_data, pm, log)) {
        log.LogError("Failed to write in-memory data to output.");
        return false;
    }
    count += m_data.getSize();
    return true;
}

void HttpRequestItem::toXml(ClsXml& xml) const
{
    ClsXml* item = xml.newChild("item", "");
    if (!item)
        return;
    HttpRequestData::qpChild(*item, "name", const_cast<XString&>(m_name).getUtf8());
    HttpRequestData::qpChild(*item, "filename", const_cast<XString&>(m_fileName).getUtf8());
    HttpRequestData::qpChild(*item, "contentType", m_contentType.getString());
    StringBuffer b64;
    m_data.encodeDB("base64", b64);
    item->appendNewChild2("data", b64.getString());
    serializeBoolChild(*item, "strUtf8", m_textParam);
    serializeBoolChild(*item, "stream", m_stream);
    item->deleteSelf();
}

void HttpRequestItem::fromXml(ClsXml& xml)
{
    StringBuffer s;
    HttpRequestData::qpFromChild(xml, "name", s);
    m_name.setFromUtf8(s.getString());
    HttpRequestData::qpFromChild(xml, "filename", s);
    m_fileName.setFromUtf8(s.getString());
    HttpRequestData::qpFromChild(xml, "contentType", m_contentType);
    StringBuffer b64;
    m_data.clear();
    if (xml.getChildContentUtf8("data", b64))
        m_data.appendEncoded(b64.getString(), "base64");
    m_textParam = xml.childContentEquals("strUtf8", "true");
    m_stream = xml.childContentEquals("stream", "true");
}

void HttpRequestItem::logRequestItem(LogBase& log) const
{
    LogContextExitor ctx(log, "requestItem");
    XString& name = const_cast<XString&>(m_name);
    log.LogDataX("name", name);
    if (m_contentType.getSize() > 0)
        log.LogDataSb("contentType", m_contentType);
    if (!m_fileName.isEmpty())
        log.LogDataX("fileOnDisk", const_cast<XString&>(m_fileName));
    if (!m_textParam && !m_contentType.beginsWith("text")) {
        log.LogDataLong("numValueBytes", (long)m_data.getSize());
    } else if (m_data.getSize() > 1023) {
        log.LogDataLong("numValueBytes", (long)m_data.getSize());
    } else if (VornUrl::isCredentialParam(name.getUtf8(), name.getSizeUtf8())) {
        log.LogData("value", "***");
    } else {
        StringBuffer v;
        v.append(m_data);
        log.LogDataSb("value", v);
    }
}

// ---- HttpRequestData ----

void HttpRequestData::qpChild(ClsXml& xml, const char* tag, const char* text)
{
    DataBuffer db;
    db.appendStr(text);
    StringBuffer qp;
    db.encodeDB("qp", qp);
    xml.appendNewChild2(tag, qp.getString());
}

bool HttpRequestData::qpFromChild(ClsXml& xml, const char* tag, StringBuffer& out)
{
    out.clear();
    StringBuffer qp;
    if (!xml.getChildContentUtf8(tag, qp))
        return false;
    DataBuffer db;
    db.appendEncoded(qp.getString(), "qp");
    out.append(db);
    return true;
}

HttpRequestData::HttpRequestData() : m_bodyMode(kBodyNone), m_multipartSize(0)
{
    m_items.m_ownsObjects = true;
}

HttpRequestData::~HttpRequestData() {}

void HttpRequestData::clear()
{
    m_items.removeAllObjects();
}

HttpRequestItem* HttpRequestData::itemAt(int i) const
{
    return static_cast<HttpRequestItem*>(m_items.elementAt(i));
}

void HttpRequestData::addRequestItem(HttpRequestItem* item)
{
    if (!item)
        return;
    m_items.appendObject(item);
    m_bodyMode = kBodyMultipart;
}

void HttpRequestData::addRequestParamUtf8(const char* name, const char* value)
{
    HttpRequestItem* item = HttpRequestItem::createNewObject();
    if (!item)
        return;
    item->m_name.setFromUtf8(name ? name : "");
    if (value && *value)
        item->m_data.appendStr(value);
    item->m_textParam = true;
    m_items.appendObject(item);
}

void HttpRequestData::removeRequestParamUtf8(const char* name)
{
    if (!name)
        return;
    for (int i = 0; i < m_items.getSize(); ++i) {
        HttpRequestItem* it = itemAt(i);
        if (it && it->m_name.equalsUtf8(name)) {
            VornObject::deleteObject(m_items.removeAt(i));
            return;
        }
    }
}

bool HttpRequestData::getParamNameUtf8(int index, StringBuffer& out) const
{
    HttpRequestItem* it = itemAt(index);
    if (!it || it->m_name.isEmpty())
        return false;
    out.append(it->m_name.getUtf8());
    return true;
}

bool HttpRequestData::getParamValueUtf8(int index, StringBuffer& out, LogBase& log) const
{
    HttpRequestItem* it = itemAt(index);
    if (!it)
        return false;
    if (it->m_stream && !it->m_fileName.isEmpty()) {
        DataBuffer content;
        if (!content.loadFileUtf8(it->m_fileName.getUtf8(), &log))
            return false;
        out.append(content);
        return true;
    }
    out.append(it->m_data);
    return true;
}

bool HttpRequestData::getParamByNameUtf8(const char* name, StringBuffer& out, LogBase& log) const
{
    if (!name)
        return false;
    for (int i = 0; i < m_items.getSize(); ++i) {
        HttpRequestItem* it = itemAt(i);
        if (it && it->m_name.equalsIgnoreCaseUtf8(name))
            return getParamValueUtf8(i, out, log);
    }
    return false;
}

bool HttpRequestData::encodedText(StringBuffer& out, const char* charset, bool encode, bool forQuery, LogBase& log)
{
    m_encodedBody.clear();
    int cp = conversionCodePage(charset);
    StringBuffer text;
    for (int i = 0; i < m_items.getSize(); ++i) {
        HttpRequestItem* it = itemAt(i);
        if (!it)
            continue;
        if (text.getSize() > 0)
            text.appendChar('&');
        DataBuffer nameUtf8, name, value;
        nameUtf8.appendStr(it->m_name.getUtf8());
        convertUtf8(nameUtf8, cp, name);
        // A stream item's file is not read: its value here is empty.
        convertUtf8(it->m_data, cp, value);
        if (encode) {
            // Names as values: a '&', '=' or '+' of a name is the name's own.
            UrlEncode::urlEncodeRfc3986(name.getData2(), name.getSize(), text);
            text.appendChar('=');
            UrlEncode::urlEncodeRfc3986(value.getData2(), value.getSize(), text);
            continue;
        }
        // Unencoded pairs: text that would make another pair (or, in a
        // query, end it at a '#') cannot be sent as this one.
        const char* nameStops = forQuery ? "&=#" : "&=";
        const char* valueStops = forQuery ? "&#" : "&";
        if (holdsAny(name, nameStops) || holdsAny(value, valueStops)) {
            log.LogError("A parameter to be sent unencoded holds a character that would split the name=value "
                         "pairs: the request is not sent.");
            log.LogDataQP("paramName", it->m_name.getUtf8());
            return false;
        }
        text.append(name);
        text.appendChar('=');
        text.append(value);
    }
    m_encodedBody.setString(text);
    out.append(text);
    return true;
}

void HttpRequestData::getEncodedData2(StringBuffer& out, const char* charset)
{
    LogNull none;
    encodedText(out, charset, true, false, none);
}

bool HttpRequestData::getNameValueData(StringBuffer& out, const char* charset, bool forQuery, LogBase& log)
{
    return encodedText(out, charset, false, forQuery, log);
}

void HttpRequestData::addContentTypeHeader(const HttpRequestItem& item, StringBuffer& out, LogBase&) const
{
    StringBuffer type;
    if (item.m_contentType.getSize() > 0) {
        type.setString(item.m_contentType);
    } else {
        if (item.m_fileName.isEmpty())
            return;
        StringBuffer fn(const_cast<XString&>(item.m_fileName).getUtf8());
        const char* dot = fn.findLastChar('.');
        type.setString(dot ? vnExtensionToContentType(dot + 1) : "application/octet-stream");
    }
    out.append("Content-Type: ");
    out.append(type);
    out.append("\r\n");
}

void HttpRequestData::partHeader(const HttpRequestItem& item, const StringBuffer& boundary, StringBuffer& out,
                                 LogBase& log, ProgressMonitor* pm) const
{
    out.clear();
    out.append("--");
    out.append(boundary);
    out.append("\r\nContent-Disposition: form-data; ");
    FormData::appendQuotedParam("name", const_cast<XString&>(item.m_name).getUtf8(), out);
    if (!item.m_fileName.isEmpty()) {
        XString& fn = const_cast<XString&>(item.m_fileName);
        if (pm)
            pm->progressInfo("UploadFilename", fn.getUtf8());
        log.LogDataX("filename", fn);
        StringBuffer base;
        fileNameOnly(item.m_fileName, base);
        out.append("; ");
        FormData::appendQuotedParam("filename", base.getString(), out);
    }
    out.append("\r\n");
    addContentTypeHeader(item, out, log);
    out.append("\r\n");
}

bool HttpRequestData::checkPartHeaders(LogBase& log) const
{
    for (int i = 0; i < m_items.getSize(); ++i) {
        HttpRequestItem* it = itemAt(i);
        if (!it)
            continue;
        StringBuffer base;
        fileNameOnly(it->m_fileName, base);
        if (!HttpRequestBuilder::checkHeaderText("multipart item name", it->m_name.getUtf8(),
                                                 it->m_name.getSizeUtf8(), log) ||
            !HttpRequestBuilder::checkHeaderText("multipart file name", base, log) ||
            !HttpRequestBuilder::checkHeaderText("multipart content type", it->m_contentType, log))
            return false;
    }
    return true;
}

int HttpRequestData::textParamCodePage(const char* charset)
{
    StringBuffer cs(charset ? charset : "");
    cs.trim2();
    cs.toLowerCase();
    if (cs.getSize() == 0 || cs.equals("ansi"))
        return Psdk::getAnsiCodePage();
    return CharsetNaming::GetCodePage(cs);
}

namespace {

// Whether the pattern occurs in the file, read in chunks with the last
// pattern length less one bytes of a chunk kept before the next, so that
// an occurrence across two chunks is found too. An unreadable file holds
// nothing here: sending it fails on its own.
bool fileHolds(const char* path, const StringBuffer& pattern, LogBase& log)
{
    FileDataSource src;
    LogNull quiet;
    if (!src.openDataSourceFileUtf8(path, quiet))
        return false;
    unsigned keep = pattern.getSize() - 1;
    DataBuffer window;
    char buf[DataSource::kCopyChunk];
    for (;;) {
        unsigned got = 0;
        bool eof = false;
        if (!src.readSource2(buf, sizeof buf, got, eof, nullptr, log))
            return false;
        window.append(buf, got);
        if (window.findBytes(pattern.getString(), pattern.getSize()))
            return true;
        if (eof || got == 0)
            return false;
        if (window.getSize() > keep)
            window.removeChunk(0, window.getSize() - keep);
    }
}

}  // namespace

bool HttpRequestData::partsHold(const StringBuffer& pattern, const char* charset, LogBase& log)
{
    if (pattern.getSize() == 0)
        return false;
    int textCp = textParamCodePage(charset);
    for (int i = 0; i < m_items.getSize(); ++i) {
        HttpRequestItem* it = itemAt(i);
        if (!it)
            continue;
        if (it->m_textParam) {
            if (it->m_stream && !it->loadDataFromFileIfNecessary(log))
                continue;
            DataBuffer converted;
            convertUtf8(it->m_data, textCp == 65001 ? 0 : textCp, converted);
            if (converted.findBytes(pattern.getString(), pattern.getSize()))
                return true;
        } else if (it->m_stream && !it->m_fileName.isEmpty()) {
            if (fileHolds(it->m_fileName.getUtf8(), pattern, log))
                return true;
        } else if (it->m_data.findBytes(pattern.getString(), pattern.getSize())) {
            return true;
        }
    }
    return false;
}

bool HttpRequestData::genMultipartFormData(const char* charset, const char* boundary, Output* output,
                                           SocketParams* sp, LogBase& log)
{
    LogContextExitor ctx(log, "genMultipartFormData");
    if (!checkPartHeaders(log))
        return false;
    m_multipartSize = 0;
    if (charset)
        m_multipartCharset.setString(charset);
    if (boundary)
        m_multipartBoundary.setString(boundary);
    ProgressMonitor* pm = (output && sp) ? sp->m_progressMonitor : nullptr;
    int textCp = textParamCodePage(m_multipartCharset.getString());

    StringBuffer header;
    for (int i = 0; i < m_items.getSize(); ++i) {
        HttpRequestItem* it = itemAt(i);
        if (!it)
            continue;
        LogContextExitor pctx(log, "requestParam");
        log.LogDataX("name", it->m_name);
        partHeader(*it, m_multipartBoundary, header, log, pm);
        m_multipartSize += header.getSize();
        if (pm)
            pm->progressInfo("SubPartHeader", header.getString());
        if (output && !output->writeSb(header, pm, log)) {
            log.LogError("Failed to send HTTP sub-header to output.");
            return false;
        }
        if (!it->m_textParam) {
            if (!output) {
                bool ok = false;
                int64_t n = it->getDataSize64(log, ok);
                if (!ok)
                    return false;
                m_multipartSize += n;
            } else {
                int64_t n = 0;
                if (!it->sendDataToOutput(*output, log, pm, n))
                    return false;
                m_multipartSize += n;
            }
        } else {
            if (it->m_stream && !it->loadDataFromFileIfNecessary(log)) {
                log.LogError("Failed to load param data from file.");
                return false;
            }
            DataBuffer converted;
            convertUtf8(it->m_data, textCp == 65001 ? 0 : textCp, converted);
            m_multipartSize += converted.getSize();
            if (output && !output->writeDb(converted, pm, log)) {
                log.LogError("Failed to send text param to output.");
                return false;
            }
        }
        m_multipartSize += 2;
        if (output && !output->writeString("\r\n", pm, log)) {
            log.LogError("Failed to send text param to output.");
            return false;
        }
    }
    StringBuffer closing("--");
    closing.append(m_multipartBoundary);
    closing.append("--\r\n");
    m_multipartSize += closing.getSize();
    if (output && !output->writeSb(closing, pm, log)) {
        log.LogError("Failed to send final boundary string to output.");
        return false;
    }
    return true;
}

int64_t HttpRequestData::computeMultipartFormDataSize(LogBase& log)
{
    int64_t total = 0;
    StringBuffer header;
    LogNull quiet;
    for (int i = 0; i < m_items.getSize(); ++i) {
        HttpRequestItem* it = itemAt(i);
        if (!it)
            continue;
        partHeader(*it, m_multipartBoundary, header, quiet, nullptr);
        bool ok = false;
        int64_t n = it->getDataSize64(quiet, ok);
        if (log.m_verbose) {
            log.LogDataX("itemName", it->m_name);
            log.LogDataX("itemFileName", it->m_fileName);
            log.LogDataInt64("itemSize", n);
        }
        total += header.getSize() + (ok ? n : 0) + 2;
    }
    total += m_multipartBoundary.getSize() + 6;
    return total;
}

int64_t HttpRequestData::computeRequestDataSize(LogBase& log)
{
    LogContextExitor ctx(log, "computeRequestDataSize");
    bool v = log.m_verbose;
    auto fileSize = [&]() -> int64_t {
        bool ok = false;
        long long s = FileSys::fileSizeUtf8_64(m_bodyFile.getUtf8(), &log, ok);
        return ok ? s : 0;
    };
    switch (m_bodyMode) {
    case kBodyMultipart:
        if (v)
            log.LogInfo("Request is multipart/form..");
        return computeMultipartFormDataSize(log);
    case kBodyEncoded:
        if (v)
            log.LogInfo("Request data contains encoded items..");
        return m_encodedBody.getSize();
    case kBodyFile:
        if (v)
            log.LogInfo("Request body streamed from a file..");
        return fileSize();
    case kBodyMemory:
        if (v)
            log.LogInfo("Request body is in a memory buffer..");
        return m_altBody.getSize();
    default:
        break;
    }
    if (m_items.getSize() > 0) {
        if (v)
            log.LogInfo("Request is multipart/form...");
        return computeMultipartFormDataSize(log);
    }
    if (m_encodedBody.getSize() > 0) {
        if (v)
            log.LogInfo("Request data contains encoded items...");
        return m_encodedBody.getSize();
    }
    if (m_altBody.getSize() > 0) {
        if (v)
            log.LogInfo("Request body is in a memory buffer...");
        return m_altBody.getSize();
    }
    if (!m_bodyFile.isEmpty()) {
        if (v)
            log.LogInfo("Request body streamed from a file...");
        return fileSize();
    }
    if (v)
        log.LogError("Undefined request type.");
    return 0;
}

namespace {

// An Output over a byte buffer it does not own.
class DbSink : public Output {
public:
    explicit DbSink(DataBuffer& db) : m_db(db) {}
    bool _writeBytes(const char* data, unsigned int n, ProgressMonitor*, LogBase&) override
    {
        return m_db.append(data, n);
    }

private:
    DataBuffer& m_db;
};

}  // namespace

bool HttpRequestData::genRequestBody(DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "genRequestBody");
    switch (m_bodyMode) {
    case kBodyMultipart: {
        DbSink sink(out);
        return genMultipartFormData(nullptr, nullptr, &sink, nullptr, log);
    }
    case kBodyEncoded:
        return out.append(m_encodedBody);
    case kBodyFile:
        return out.loadFileUtf8(m_bodyFile.getUtf8(), &log);
    case kBodyMemory:
        return out.append(m_altBody);
    default:
        return true;
    }
}

void HttpRequestData::toXml(ClsXml& xml) const
{
    for (int i = 0; i < m_items.getSize(); ++i) {
        HttpRequestItem* it = itemAt(i);
        if (it)
            it->toXml(xml);
    }
}

void HttpRequestData::fromXml(ClsXml& xml)
{
    int n = xml.get_NumChildren();
    for (int i = 0; i < n; ++i) {
        ClsXml* child = xml.GetChild(i);
        if (!child)
            continue;
        HttpRequestItem* it = HttpRequestItem::createNewObject();
        if (it) {
            it->fromXml(*child);
            addRequestItem(it);
        }
        child->deleteSelf();
    }
}

void HttpRequestData::logRequestData(LogBase& log) const
{
    LogContextExitor ctx(log, "requestParams");
    for (int i = 0; i < m_items.getSize(); ++i) {
        HttpRequestItem* it = itemAt(i);
        if (it)
            it->logRequestItem(log);
    }
}
