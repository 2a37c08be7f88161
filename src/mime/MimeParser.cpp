#include "mime/MimeParser.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/vnHelpers.h"
#include "encoding/ContentCoding.h"

namespace {

// Rows of extension and media type, searched in order (a repeated
// extension is never reached).
const char* const kExtensionTable[] = {
    "jpg", "image/jpeg", "gif", "image/gif", "txt", "text/plain", "zip", "application/zip",
    "xml", "text/xml", "htm", "text/html", "html", "text/html", "jpeg", "image/jpeg",
    "js", "text/javascript", "pdf", "application/pdf", "exe", "application/octet-stream", "abs", "audio/mpeg",
    "ai", "application/postscript", "aif", "audio/aiff", "aifc", "audio/aiff", "aiff", "audio/aiff",
    "aim", "application/x-aim", "art", "image/x-jg", "wmv", "video/x-ms-wmv", "asf", "video/x-ms-asf",
    "asx", "video/x-ms-asf", "au", "audio/basic", "avi", "video/x-msvideo", "avx", "video/x-rad-screenplay",
    "bcpio", "application/x-bcpio", "bin", "application/octet-stream", "bmp", "image/bmp", "body", "text/html",
    "cdf", "application/x-cdf", "cer", "application/x-x509-ca-cert", "class", "application/java",
    "cpio", "application/x-cpio", "csh", "application/x-csh", "css", "text/css", "dib", "image/bmp",
    "doc", "application/msword", "dtd", "text/plain", "csv", "text/csv", "dv", "video/x-dv",
    "dvi", "application/x-dvi", "eps", "application/postscript", "etx", "text/x-setext",
    "gtar", "application/x-gtar", "gz", "application/x-gzip", "hdf", "application/x-hdf",
    "hqx", "application/mac-binhex40", "htc", "text/x-component", "hqx", "application/mac-binhex40",
    "ief", "image/ief", "jad", "text/vnd.sun.j2me.app-descriptor", "jar", "application/java-archive",
    "java", "text/plain", "jnlp", "application/x-java-jnlp-file", "jpe", "image/jpeg", "kar", "audio/x-midi",
    "latex", "application/x-latex", "m3u", "audio/x-mpegurl", "mac", "image/x-macpaint",
    "man", "application/x-troff-man", "me", "application/x-troff-me", "mid", "audio/x-midi",
    "midi", "audio/x-midi", "mif", "application/x-mif", "mov", "video/quicktime", "movie", "video/x-sgi-movie",
    "mp1", "audio/mpeg", "mp2", "audio/mpeg", "mp3", "audio/mpeg", "mpa", "audio/mpeg",
    "mpe", "video/mpeg", "mpeg", "video/mpeg", "mpega", "audio/mpeg", "mpg", "video/mpeg",
    "mpv2", "video/mpeg2", "ms", "application/x-wais-source", "nc", "application/x-netcdf",
    "oda", "application/oda", "p7m", "application/x-pkcs7-mime", "p7s", "application/x-pkcs7-signature",
    "pbm", "image/x-portable-bitmap", "pct", "image/pict", "pgm", "image/x-portable-graymap", "pic", "image/pict",
    "pict", "image/pict", "pls", "audio/x-scpls", "png", "image/png", "pnm", "image/x-portable-anymap",
    "pnt", "image/x-macpaint", "ppm", "image/x-portable-pixmap", "ps", "application/postscript",
    "psd", "image/x-photoshop", "qt", "video/quicktime", "qti", "image/x-quicktime", "qtif", "image/x-quicktime",
    "ras", "image/x-cmu-raster", "rgb", "image/x-rgb", "rm", "application/vnd.rn-realmedia",
    "roff", "application/x-troff", "rtf", "application/rtf", "rtx", "text/richtext", "sh", "application/x-sh",
    "shar", "application/x-shar", "smf", "audio/x-midi", "snd", "audio/basic", "src", "application/x-wais-source",
    "sv4cpio", "application/x-sv4cpio", "sv4crc", "application/x-sv4crc", "swf", "application/x-shockwave-flash",
    "t", "application/x-troff", "tar", "application/x-tar", "tcl", "application/x-tcl", "tex", "application/x-tex",
    "texi", "application/x-texinfo", "texinfo", "application/x-texinfo", "tif", "image/tiff", "tiff", "image/tiff",
    "tr", "application/x-troff", "tsv", "text/tab-separated-values", "ulw", "audio/basic",
    "ustar", "application/x-ustar", "xbm", "image/x-xbitmap", "xpm", "image/x-xpixmap",
    "xwd", "image/x-xwindowdump", "wav", "audio/x-wav", "wbmp", "image/vnd.wap.wbmp", "wml", "text/vnd.wap.wml",
    "wmlc", "application/vnd.wap.wmlc", "wmls", "text/vnd.wap.wmls", "wmlscriptc", "application/vnd.wap.wmlscriptc",
    "wrl", "x-world/x-vrml", "Z", "application/x-compress", "z", "application/x-compress",
    nullptr};

bool startsWithNameColon(const char* p, const char* name)
{
    size_t n = std::strlen(name);
    return vnStrNCompareNoCase(p, name, (int)n) == 0 && p[n] == ':';
}

}  // namespace

const char* vnMimeMapping(int i)
{
    return kExtensionTable[i];
}

const char* vnExtensionToContentType(const char* ext)
{
    for (int i = 0; kExtensionTable[i]; i += 2) {
        if (vnStrEqualsIgnoreCase(kExtensionTable[i], ext))
            return kExtensionTable[i + 1];
    }
    return "application/octet-stream";
}

bool vnIsTextContentType(const StringBuffer& type)
{
    return type.beginsWithIgnoreCase("text/") || type.equalsIgnoreCase("application/xml") ||
           type.equalsIgnoreCase("application/json") || type.equalsIgnoreCase("application/x-javascript");
}

void vnTypeFromExtension(const char* ext, StringBuffer& out)
{
    out.clear();
    if (!ext)
        return;
    for (int i = 0;; i += 2) {
        const char* type = vnMimeContentType(i);
        const char* e = vnMimeContentType(i + 1);
        if (!e || !*e)
            break;
        if (vnStrEqualsIgnoreCase(e, ext)) {
            out.append(type);
            return;
        }
    }
    const char* t = vnExtensionToContentType(ext);
    if (std::strcmp(t, "application/octet-stream") != 0)
        out.append(t);
}

void vnTypeFromFilename(const char* name, StringBuffer& out)
{
    out.clear();
    if (!name)
        return;
    const char* dot = std::strrchr(name, '.');
    if (dot)
        vnTypeFromExtension(dot + 1, out);
}

void MimeParser::unfoldMimeHeader(StringBuffer& text)
{
    StringBuffer out;
    const char* s = text.getString();
    unsigned n = text.getSize();
    for (unsigned i = 0; i < n; ++i) {
        char c = s[i];
        if ((c == '\r' || c == '\n') && i + 1 < n) {
            // A line break directly before a blank or TAB is folding.
            char d = s[i + 1];
            if (d == ' ' || d == '\t')
                continue;
            if ((d == '\r' || d == '\n') && d != c && i + 2 < n && (s[i + 2] == ' ' || s[i + 2] == '\t')) {
                ++i;
                continue;
            }
        }
        out.appendChar(c);
    }
    text.setString(out);
}

void MimeParser::getFieldValue(const char* p, StringBuffer& out)
{
    if (!p)
        return;
    const char* colon = std::strchr(p, ':');
    if (!colon)
        return;
    const char* v = colon + 1;
    if (*v == ' ')
        ++v;
    const char* e = v;
    while (*e) {
        if (*e == '\n') {
            if (e[1] == ' ' || e[1] == '\t') {
                ++e;
                continue;
            }
            ++e;
            break;
        }
        ++e;
    }
    out.appendN(v, (unsigned)(e - v));
}

bool MimeParser::getHeaderField(const char* text, const char* name, StringBuffer& out)
{
    if (!text || !name)
        return false;
    if (startsWithNameColon(text, name)) {
        getFieldValue(text, out);
        return true;
    }
    StringBuffer pat("\n");
    pat.append(name);
    pat.appendChar(':');
    const char* p = stristr(text, pat.getString());
    if (!p)
        return false;
    getFieldValue(p + 1, out);
    return true;
}

const char* MimeParser::headerEnd(const char* text)
{
    const char* e = std::strstr(text, "\r\n\r\n");
    if (!e)
        e = std::strstr(text, "\n\n");
    return e ? e : text + std::strlen(text);
}

const char* MimeParser::nextOccurrence(const char* start, const char* end, const char* name, const char* from)
{
    if (from == start && startsWithNameColon(start, name))
        return start;
    for (const char* p = from; p < end; ++p) {
        if (*p == '\n' && p + 1 < end && startsWithNameColon(p + 1, name))
            return p + 1;
    }
    return nullptr;
}

bool MimeParser::getNthHeaderField(int n, const char* text, const char* name, StringBuffer& out)
{
    if (!text || !name || n < 0)
        return false;
    const char* end = headerEnd(text);
    const char* from = text;
    for (int k = 0;; ++k) {
        const char* occ = nextOccurrence(text, end, name, from);
        if (!occ)
            return false;
        if (k == n) {
            getFieldValue(occ, out);
            return true;
        }
        from = occ + 1;
    }
}

int MimeParser::getHeaderFieldCount(const char* text, const char* name)
{
    if (!text || !name)
        return 0;
    const char* end = headerEnd(text);
    int count = 0;
    for (const char* from = text;;) {
        const char* occ = nextOccurrence(text, end, name, from);
        if (!occ)
            return count;
        ++count;
        from = occ + 1;
    }
}

bool MimeParser::getHeaderFieldNames(const char* text, StringBuffer& out)
{
    out.clear();
    if (!text)
        return false;
    const char* hend = std::strstr(text, "\r\n\r\n");
    if (!hend)
        return false;
    const char* p = text;
    while (p < hend) {
        const char* colon = std::strchr(p, ':');
        if (!colon)
            break;
        bool lineBreak = false;
        for (const char* q = p; q < colon; ++q)
            lineBreak = lineBreak || *q == '\r' || *q == '\n';
        if (lineBreak)
            break;
        out.appendN(p, (unsigned)(colon - p + 1));
        const char* q = colon;
        for (;;) {
            const char* cr = std::strchr(q, '\r');
            if (!cr || cr[1] != '\n') {
                q = nullptr;
                break;
            }
            q = cr + 2;
            if (*q != ' ' && *q != '\t')
                break;
        }
        if (!q)
            break;
        p = q;
    }
    if (out.getSize() > 0)
        out.shorten(1);
    return true;
}

bool MimeParser::getFullExactHeaderField(bool first, const char* text, const char* name, StringBuffer& out)
{
    if (!text || !name)
        return false;
    const char* hend = std::strstr(text, "\r\n\r\n");
    const char* end = hend ? hend : text + (startsWithNameColon(text, name) ? 1 : 0);
    bool found = false;
    for (const char* from = text;;) {
        const char* occ = nextOccurrence(text, end, name, from);
        if (!occ)
            break;
        found = true;
        out.clear();
        const char* colon = std::strchr(occ, ':');
        out.appendN(occ, (unsigned)(colon - occ + 1));
        if (colon[1] == ' ')
            out.appendChar(' ');
        getFieldValue(occ, out);
        if (first)
            return true;
        from = occ + 1;
    }
    return found;
}

bool MimeParser::getSubField(const char* value, const char* attr, StringBuffer& out)
{
    if (!value || !attr)
        return false;
    StringBuffer token;
    const char* p = value;
    while (*p) {
        char c = *p;
        if (c == '=') {
            bool match = token.equalsIgnoreCase(attr);
            ++p;
            while (*p == '\t' || *p == '\n' || *p == '\r' || *p == ' ')
                ++p;
            if (match) {
                if (*p == '"') {
                    const char* e = std::strchr(p + 1, '"');
                    out.appendN(p + 1, e ? (unsigned)(e - p - 1) : (unsigned)std::strlen(p + 1));
                } else {
                    const char* e = std::strchr(p, ';');
                    out.appendN(p, e ? (unsigned)(e - p) : (unsigned)std::strlen(p));
                }
                return true;
            }
            if (*p == '"') {
                const char* e = std::strchr(p + 1, '"');
                if (!e)
                    return false;
                p = e + 1;
            }
            const char* e = std::strchr(p, ';');
            if (!e)
                return false;
            p = e + 1;
            token.clear();
            continue;
        }
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';')
            token.clear();
        else
            token.appendChar(c);
        ++p;
    }
    return false;
}

void MimeParser::splitHeaderFields(const char* text, ExtPtrArray& out)
{
    if (!text)
        return;
    const char* p = text;
    while (*p && *p != '\r' && *p != '\n') {
        StringBuffer* field = StringBuffer::createNewSB();
        if (!field)
            return;
        for (;;) {
            const char* lf = std::strchr(p, '\n');
            if (!lf) {
                // A last field without its line break is dropped.
                StringBuffer::deleteSb(field);
                return;
            }
            field->appendN(p, (unsigned)(lf - p + 1));
            p = lf + 1;
            if (*p != ' ' && *p != '\t')
                break;
        }
        out.appendObject(field);
    }
}

bool MimeParser::getEntireAfterHeader(const char* data, unsigned n, DataBuffer& out)
{
    if (!data || n < 5)
        return false;
    for (unsigned i = 0; n - i >= 5; ++i) {
        if (data[i] == 0)
            return false;
        if (data[i] == '\r' && data[i + 1] == '\n' && data[i + 2] == '\r' && data[i + 3] == '\n') {
            out.append(data + i + 4, n - (i + 4));
            return true;
        }
    }
    return false;
}
