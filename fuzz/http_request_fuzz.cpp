// The request writers fed arbitrary caller text: verb, path, header fields,
// parameters, a boundary, a content type and an upload go into the full
// road's request, a URL and header fields into the quick road's header.
// Every input must end without a fault, and whatever is written must hold
// its lines: CR only before LF, LF only after CR, no NUL, a
// multipart/form-data body whose delimiter lines are exactly its parts',
// and an XML form that reads back into no more fields than were set.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "http/ClsHttp.h"
#include "http/HttpRequest.h"
#include "http/HttpRequestBuilder.h"
#include "xml/ClsXml.h"

namespace {

void mustHoldItsLines(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == 0 || (c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) ||
            (c == '\n' && (i == 0 || text[i - 1] != '\r')))
            std::abort();
    }
}

size_t count(const std::string& hay, const std::string& needle)
{
    size_t n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1))
        ++n;
    return n;
}

// The boundary parameter the writer puts last on the Content-Type line.
std::string boundaryOf(const std::string& header)
{
    size_t line = header.find("\r\nContent-Type: multipart/");
    if (line == std::string::npos)
        return "";
    size_t end = header.find("\r\n", line + 2);
    size_t at = header.rfind("; boundary=", end);
    if (at == std::string::npos || at < line)
        return "";
    at += 11;
    std::string b = header.substr(at, end - at);
    if (b.size() >= 2 && b.front() == '"' && b.back() == '"')
        b = b.substr(1, b.size() - 2);
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Pieces are split at 0x1E (record separator), so that line breaks of
    // every kind reach the writers.
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> p;
    for (size_t start = 0; p.size() < 12;) {
        size_t end = text.find('\x1e', start);
        p.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    p.resize(12);
    // Text of the public faces is a C string.
    for (std::string& s : p)
        s = s.c_str();
    LogNull log;
    ClsHttp* http = ClsHttp::createNewCls();
    if (!http)
        return 0;

    HttpRequest req;
    req.setRequestVerb(p[0].c_str());
    req.setPathUtf8(p[1].c_str());
    req.setHeaderFieldUtf8(p[2].c_str(), p[3].c_str(), true);
    req.addRequestDataUtf8(p[4].c_str(), p[5].c_str());
    req.m_boundary.setString(p[6].c_str());
    req.m_contentType.setString(p[7].c_str());
    req.m_contentTypeSet = !p[7].empty();
    req.put_Charset("utf-8");
    if (!p[8].empty()) {
        XString name, file;
        name.setFromUtf8(p[8].c_str());
        file.setFromUtf8(p[9].c_str());
        DataBuffer bytes;
        bytes.append(p[10].data(), (unsigned)p[10].size());
        req.addUploadBytes(name, file, bytes, nullptr, log);
    }
    StringBuffer start, target, header;
    if (req.generateRequest(false, "h.example", 8080, false, nullptr, http->m_control, *http, start, target, header,
                            log, nullptr)) {
        std::string head = std::string(start.getString(), start.getSize()) +
                           std::string(header.getString(), header.getSize());
        mustHoldItsLines(head);
        DataBuffer body;
        if (req.m_data.genRequestBody(body, log) && req.m_data.m_bodyMode == HttpRequestData::kBodyMultipart) {
            std::string b = boundaryOf(head);
            std::string sent(reinterpret_cast<const char*>(body.getData2()), body.getSize());
            // One delimiter line opens each part, one closes the body.
            if (!b.empty() && count("\r\n" + sent, "\r\n--" + b) != (size_t)req.m_data.getNumParams() + 1)
                std::abort();
        }
    }

    // The XML form: read back, it never holds more fields than were set.
    ClsXml* xml = ClsXml::createNewCls();
    if (xml) {
        if (req.toXml(*xml, log, false)) {
            HttpRequest back;
            back.fromXml(*xml, log);
            if (back.m_headers.getNumFields() > req.m_headers.getNumFields())
                std::abort();
        }
        xml->deleteSelf();
    }

    // The quick road: a URL and header fields of the client.
    XString url;
    url.setFromUtf8(p[11].c_str());
    HttpRequestBuilder::setHeaderField(http->m_control.m_requestHeaders, p[2].c_str(), p[3].c_str(), false, log);
    StringBuffer quick;
    if (HttpRequestBuilder::buildRequestX(url, "GET", http->m_control, *http, quick, log, nullptr))
        mustHoldItsLines(std::string(quick.getString(), quick.getSize()));
    http->decRefCount();
    return 0;
}
