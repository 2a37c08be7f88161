#include "web/FormData.h"

#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "core/StringBuffer.h"
#include "crypto/VornRand.h"
#include "frame/LogBase.h"
#include "mime/MimeHeader.h"
#include "mime/MimeParser.h"

const char* _determineContentType(const char* extension)
{
    return vnExtensionToContentType(extension ? extension : "");
}

const unsigned char* findBoundary(const unsigned char* data, unsigned int dataLen, const unsigned char* pattern,
                                  unsigned int patternLen)
{
    if (!data || !pattern || dataLen == 0 || patternLen == 0 || patternLen > dataLen)
        return nullptr;
    const unsigned char* last = data + (dataLen - patternLen);
    for (const unsigned char* p = data; p <= last; ++p) {
        p = static_cast<const unsigned char*>(std::memchr(p, pattern[0], (size_t)(last - p) + 1));
        if (!p)
            return nullptr;
        if (std::memcmp(p, pattern, patternLen) == 0)
            return p;
    }
    return nullptr;
}

namespace FormData {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

void newBoundary(StringBuffer& out)
{
    out.clear();
    out.appendCharN('-', 27);
    unsigned char bytes[8];
    for (int i = 0; i < 2; ++i) {
        uint32_t v = VornRand::randomUnsignedLong();
        for (int j = 0; j < 4; ++j)
            bytes[i * 4 + j] = (unsigned char)(v >> (8 * j));
    }
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned char b : bytes) {
        out.appendChar(kHex[b >> 4]);
        out.appendChar(kHex[b & 15]);
    }
}

void fileNameOfPath(const char* path, StringBuffer& out)
{
    out.clear();
    if (!path)
        return;
    const char* b = path;
    const char* e = path + std::strlen(path);
    while (b < e && isBlank(*b))
        ++b;
    while (e > b && isBlank(e[-1]))
        --e;
    const char* start = b;
    for (const char* p = b; p < e; ++p) {
        if (*p == '/' || *p == '\\')
            start = p + 1;
    }
    out.appendN(start, (unsigned)(e - start));
}

void appendQuotedParam(const char* name, const char* value, StringBuffer& out)
{
    out.append(name);
    out.append("=\"");
    StringBuffer v(value ? value : "");
    v.replaceAllOccurances("\"", "%22");
    out.append(v);
    out.appendChar('"');
}

void appendParamPart(const StringBuffer& boundary, const char* name, const char* value, StringBuffer& out)
{
    out.append("--");
    out.append(boundary);
    out.append("\r\nContent-Disposition: form-data; ");
    appendQuotedParam("name", name, out);
    out.append("\r\n\r\n");
    out.append(value ? value : "");
    out.append("\r\n");
}

void appendFilePartHeader(const StringBuffer& boundary, const char* name, const char* path, StringBuffer& out)
{
    StringBuffer fileName;
    fileNameOfPath(path, fileName);
    out.append("--");
    out.append(boundary);
    out.append("\r\nContent-Disposition: form-data; ");
    appendQuotedParam("name", name, out);
    out.append("; ");
    appendQuotedParam("filename", fileName.getString(), out);
    out.append("\r\n");
    const char* dot = fileName.findLastChar('.');
    if (dot) {
        out.append("Content-Type: ");
        out.append(_determineContentType(dot + 1));
        out.append("\r\n");
    }
    out.append("\r\n");
}

bool delimiterFromContentType(const char* contentType, StringBuffer& delimiter)
{
    delimiter.clear();
    if (!contentType)
        return false;
    StringBuffer ct(contentType);
    int at = ct.indexOfNoCase("boundary=");
    if (at < 0)
        at = ct.indexOfNoCase("boundary =");
    if (at < 0)
        at = ct.indexOfNoCase("boundary");
    if (at < 0)
        return false;
    const char* p = std::strchr(contentType + at, '=');
    if (!p)
        return false;
    ++p;
    while (*p == ' ' || *p == '\t')
        ++p;
    while (*p == '"' || *p == '\'')
        ++p;
    const char* end = nullptr;
    for (char stop : {' ', '\t', '\r', '\n'}) {
        end = std::strchr(p, stop);
        if (end)
            break;
    }
    StringBuffer value;
    if (end) {
        while (end > p && (end[-1] == '"' || end[-1] == '\''))
            --end;
        value.appendN(p, (unsigned)(end - p));
    } else {
        value.append(p);
        while (value.lastChar() == '"')
            value.shorten(1);
        while (value.lastChar() == '\'')
            value.shorten(1);
    }
    delimiter.append("--");
    delimiter.append(value);
    return true;
}

bool headlessBoundary(const char* data, unsigned int len, StringBuffer& boundary)
{
    boundary.clear();
    if (!data)
        return false;
    unsigned i = 0;
    while (i < len && isBlank(data[i]))
        ++i;
    if (len - i < 2 || data[i] != '-' || data[i + 1] != '-')
        return false;
    i += 2;
    unsigned start = i;
    while (i < len && data[i] != '\r' && data[i] != '\n')
        ++i;
    if (i >= len)
        return false;
    boundary.appendN(data + start, i - start);
    return true;
}

namespace {

// One parameter of a Content-Disposition value: name compared without case,
// the value unquoted. Quotes group ';' but a backslash is plain (browsers
// send Windows paths unescaped).
bool dispositionParam(const StringBuffer& value, const char* attr, StringBuffer& out)
{
    const char* p = value.getString();
    const size_t attrLen = std::strlen(attr);
    while (*p) {
        while (*p == ';' || *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
            ++p;
        const char* nameStart = p;
        while (*p && *p != '=' && *p != ';')
            ++p;
        const char* nameEnd = p;
        while (nameEnd > nameStart && (nameEnd[-1] == ' ' || nameEnd[-1] == '\t'))
            --nameEnd;
        if (*p != '=') {
            continue;
        }
        ++p;
        while (*p == ' ' || *p == '\t')
            ++p;
        StringBuffer v;
        if (*p == '"') {
            const char* q = std::strchr(p + 1, '"');
            if (!q)
                q = p + std::strlen(p);
            v.appendN(p + 1, (unsigned)(q - p - 1));
            p = *q ? q + 1 : q;
            while (*p && *p != ';')
                ++p;
        } else {
            const char* s = p;
            while (*p && *p != ';')
                ++p;
            v.appendN(s, (unsigned)(p - s));
            v.trim2();
        }
        if ((size_t)(nameEnd - nameStart) == attrLen && strncasecmp(nameStart, attr, attrLen) == 0) {
            out.append(v);
            return true;
        }
    }
    return false;
}

}  // namespace

void parsePartHeader(const char* header, StringBuffer& formName, StringBuffer& fileName, StringBuffer& contentType,
                     LogBase& log)
{
    formName.clear();
    fileName.clear();
    contentType.clear();
    MimeHeader h;
    StringBuffer clue;
    StringBuffer text(header ? header : "");
    text.append("\r\n\r\n");
    h.loadMimeHeaderText(text.getString(), nullptr, 65001, clue, log);
    StringBuffer disposition;
    if (h.getMimeFieldUtf8("Content-Disposition", disposition, log)) {
        dispositionParam(disposition, "name", formName);
        StringBuffer raw;
        if (dispositionParam(disposition, "filename", raw))
            fileNameOfPath(raw.getString(), fileName);
    }
    h.getMimeFieldUtf8("Content-Type", contentType, log);
}

}  // namespace FormData
