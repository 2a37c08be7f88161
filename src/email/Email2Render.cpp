// Writing the e-mail tree as MIME text, into a string or streamed to an
// Output (a file or a socket); the body in transfer-encoded form, the 7-bit
// repair of text bodies, and the RFC 2047 encoded-word builders.
#include <cstring>

#include "core/Psdk.h"
#include "email/Email2.h"
#include "email/emailHelpers.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"
#include "io/Output.h"
#include "mime/BoundaryGen.h"
#include "xml/HtmlHelp.h"

namespace {

// Appends to out, or writes to output when there is one.
bool emit(StringBuffer& out, Output* output, const char* data, unsigned n, ProgressMonitor* pm, LogBase& log)
{
    if (!output)
        return out.appendN(data, n);
    return output->writeBytes(data, n, pm, log);
}

bool emitSb(StringBuffer& out, Output* output, const StringBuffer& sb, ProgressMonitor* pm, LogBase& log)
{
    return emit(out, output, sb.getString(), sb.getSize(), pm, log);
}

bool looksUtf8Latin(const DataBuffer& b)
{
    const unsigned char* p = b.getData2();
    unsigned n = b.getSize();
    for (unsigned i = 0; i + 1 < n; ++i) {
        if ((p[i] == 0xC2 || p[i] == 0xC3) && p[i + 1] >= 0x80)
            return true;
    }
    return false;
}

bool hasBareCrOrLf(const DataBuffer& b)
{
    const unsigned char* p = b.getData2();
    unsigned n = b.getSize();
    for (unsigned i = 0; i < n; ++i) {
        if (p[i] == '\r' && (i + 1 >= n || p[i + 1] != '\n'))
            return true;
        if (p[i] == '\n' && (i == 0 || p[i - 1] != '\r'))
            return true;
    }
    return false;
}

void toCrLf(const DataBuffer& in, DataBuffer& out)
{
    const unsigned char* p = in.getData2();
    unsigned n = in.getSize();
    for (unsigned i = 0; i < n; ++i) {
        if (p[i] == '\r') {
            out.append("\r\n", 2);
            if (i + 1 < n && p[i + 1] == '\n')
                ++i;
        } else if (p[i] == '\n') {
            out.append("\r\n", 2);
        } else {
            out.appendChar(p[i]);
        }
    }
}

}  // namespace

bool Email2::partsHoldDelimiter(const StringBuffer& boundary, int depth) const
{
    const char* b = boundary.getString();
    unsigned bn = boundary.getSize();
    for (int i = 0; i < m_subParts.getSize(); ++i) {
        const Email2* p = getPartConst(i);
        if (!p || !p->tagOk())
            continue;
        if (p->getNumParts() == 0 || depth + 1 >= kMaxDepth) {
            // Base64 text has no '-'; other bodies are looked at as they
            // are written, or as held when writing leaves their ASCII as it
            // is (quoted-printable only hides "--" boundaries holding '=').
            if (p->m_sbEncoding.equalsIgnoreCase("base64"))
                continue;
            int cp = p->m_charset.getCodePage();
            if (p->m_sbContentType.beginsWithIgnoreCase("text/") && cp != 0 && cp != 65001) {
                StringBuffer written;
                LogNull quiet;
                p->getEncodedBody(written, nullptr, quiet, false, nullptr);
                if (BoundaryGen::delimiterOccursIn(written, boundary))
                    return true;
            } else if (BoundaryGen::delimiterOccursIn(p->m_bodyData.getData2(), p->m_bodyData.getSize(), b, bn)) {
                return true;
            }
            continue;
        }
        if (BoundaryGen::innerDelimitersHold(p->m_sbBoundary, boundary) || p->partsHoldDelimiter(boundary, depth + 1))
            return true;
    }
    return false;
}

void Email2::keepBoundaryOutOfParts(LogBase& log, int depth)
{
    if (getNumParts() == 0 || depth >= kMaxDepth)
        return;
    StringBuffer b(m_sbBoundary.get());
    if (BoundaryGen::keepOutOfParts(b, m_header, [&](const StringBuffer& c) { return partsHoldDelimiter(c, depth); },
                                    log))
        m_sbBoundary.setString(b);
}

bool Email2::assembleMimeBody2(const Email2& root, StringBuffer& out, Output* output, const char* omitPrefix,
                               ProgressMonitor* pm, LogBase& log, int depth, bool eightBitToQp,
                               bool contentFieldsOnly, bool verbose)
{
    if (!tagOk() || !root.tagOk())
        return false;
    LogContextExitor ctx(log, "assembleMimeBody");
    if (log.m_verbose)
        log.LogDataSb("contentType", m_sbContentType);

    _vnCharset hcs;
    hcs.copy(root.m_charset);
    if (hcs.getCodePage() == 0) {
        if (depth != 0) {
            hcs.copy(m_charset);
        } else {
            Email2* html = getHtmlAlternative();
            if (html && html->m_charset.getCodePage())
                hcs.copy(html->m_charset);
            else {
                Email2* plain = getPlainTextAlternative();
                if (plain && plain->m_charset.getCodePage())
                    hcs.copy(plain->m_charset);
            }
        }
    }
    if (hcs.getCodePage() == 0 && m_sbHeaderCharset.getSize())
        hcs.setByName(m_sbHeaderCharset.getString());

    bool raw = false;
    {
        LogNull quiet;
        if (isEmailAttachment(false, quiet)) {
            raw = true;
            if (m_charset.getCodePage())
                hcs.copy(m_charset);
        }
    }

    if (eightBitToQp && !m_sbContentType.equals("message/rfc822")) {
        StringBuffer cte;
        m_header.getMimeFieldUtf8("content-transfer-encoding", cte, log);
        if (cte.equalsIgnoreCase("8bit"))
            setContentEncodingNonRecursive("quoted-printable", log);
    }

    if (!m_sbDisposition.equalsIgnoreCase("attachment") &&
        !(m_sbContentType.getSize() && hcs.getCodePage() != 0) && getNumParts() == 0 &&
        (m_sbContentType.getSize() == 0 || m_sbContentType.containsSubstringNoCase("text/")) &&
        !m_bodyData.is7bit(0) && !m_bodyData.containsChar(0)) {
        if (!looksUtf8Latin(m_bodyData)) {
            DataBuffer utf8;
            EncodingConvert conv;
            LogNull quiet;
            conv.EncConvert(28591, 65001, m_bodyData.getData2(), m_bodyData.getSize(), utf8, quiet);
            if (utf8.getSize()) {
                m_bodyData.clear();
                m_bodyData.takeData(utf8);
                if (verbose)
                    log.LogInfo("Converted email body from iso-8859-1 to utf-8");
            }
        }
        _vnCharset latin1;
        latin1.setByCodePage(28591);
        StringBuffer type(m_sbContentType.getSize() ? m_sbContentType.getString() : "text/plain");
        setContentTypeUtf8(type.getString(), nullptr, nullptr, nullptr, latin1, nullptr, nullptr, nullptr, log);
        if (m_sbEncoding.getSize() == 0)
            setContentEncodingNonRecursive("quoted-printable", log);
    }

    if (m_sbContentType.equals("multipart/alternative"))
        m_header.removeMimeField("Content-Transfer-Encoding", true);
    // Settled before the header that names it is written.
    keepBoundaryOutOfParts(log, depth);

    StringBuffer hdr;
    m_header.getMimeHeader(hdr, omitPrefix, hcs, contentFieldsOnly, log);
    // An entity without fields starts with the blank line alone.
    if (hdr.getSize())
        hdr.append("\r\n\r\n");
    else
        hdr.append("\r\n");
    if (!emitSb(out, output, hdr, pm, log)) {
        if (verbose)
            log.LogError("Failed to write MIME header to output.");
        return false;
    }

    if (getNumParts() > 0 && depth >= kMaxDepth) {
        log.LogError("MIME nesting too deep; the parts below are not written.");
        log.LogDataLong("depth", depth);
    }
    if (getNumParts() == 0 || depth >= kMaxDepth)
        return getEncodedBody(out, pm, log, raw, output);

    bool passQp = eightBitToQp && !m_sbContentType.equalsIgnoreCase("message/rfc822");
    for (int i = 0; i < getNumParts(); ++i) {
        Email2* c = getPart(i);
        if (!c || !c->tagOk())
            continue;
        StringBuffer line("--");
        line.append(m_sbBoundary);
        line.append("\r\n");
        if (!emitSb(out, output, line, pm, log)) {
            if (verbose)
                log.LogError("Failed to write boundary to output.");
            return false;
        }
        c->assembleMimeBody2(root, out, output, omitPrefix, pm, log, depth + 1, passQp, false, verbose);
        if (output && output->getFailed())
            return false;
        if (!emit(out, output, "\r\n", 2, pm, log)) {
            if (verbose)
                log.LogError("Failed to write CRLF to output.");
            return false;
        }
    }
    StringBuffer closing("--");
    closing.append(m_sbBoundary);
    closing.append("--\r\n");
    if (!emitSb(out, output, closing, pm, log)) {
        if (verbose)
            log.LogError("Failed to write final boundary to output.");
        return false;
    }
    if (verbose)
        log.LogInfo("Email assembled.");
    return true;
}

bool Email2::getEncodedBody(StringBuffer& out, ProgressMonitor* pm, LogBase& log, bool raw, Output* output) const
{
    if (!tagOk())
        return false;
    LogContextExitor ctx(log, "getEncodedBody");
    if (log.m_verbose)
        log.LogDataSb("contentType", m_sbContentType);
    DataBuffer converted;
    const DataBuffer* bytes = &m_bodyData;
    bool isText = false;
    if (!raw && m_sbContentType.beginsWithIgnoreCase("text/")) {
        isText = true;
        int cp = m_charset.getCodePage();
        if (log.m_verbose)
            log.LogDataLong("cp", cp);
        if (cp == 20127) {
            EncodingConvert conv;
            LogNull quiet;
            conv.EncConvert(65001, (int)Psdk::getAnsiCodePage(), m_bodyData.getData2(), m_bodyData.getSize(),
                            converted, quiet);
            bytes = &converted;
        } else if (cp != 0 && cp != 65001) {
            if (!m_bodyData.isValidObject()) {
                log.LogError("Email body not a valid object.");
                return false;
            }
            EncodingConvert conv;
            conv.EncConvert(65001, cp, m_bodyData.getData2(), m_bodyData.getSize(), converted, log);
            if (m_sbContentType.beginsWithIgnoreCase("text/html") && cp != 1200 && cp != 1201) {
                LogContextExitor hctx(log, "processHtmlMeta");
                StringBuffer html;
                html.append(converted);
                HtmlHelp::ensureStructure(html);
                StringBuffer declared;
                HtmlHelp::getCharset(html, declared, &log);
                if (!declared.equalsIgnoreCase(m_charset.getName())) {
                    HtmlHelp::removeCharsetMetaTag(html, log);
                    HtmlHelp::addCharsetMetaTag(html, m_charset.getName(), log);
                }
                converted.clear();
                converted.append(html);
            }
            bytes = &converted;
        }
    }
    // Text in canonical form: every line break CR LF (RFC 2046 section
    // 4.1.1), also under base64 and quoted-printable, where a bare LF would
    // otherwise be sent as an encoded byte inside one long line.
    DataBuffer crlf;
    if (isText && hasBareCrOrLf(*bytes)) {
        toCrLf(*bytes, crlf);
        bytes = &crlf;
    }
    ContentCoding cc;
    if (m_sbEncoding.equalsIgnoreCase("base64")) {
        if (output)
            return cc.encodeBase64ToOutput(bytes->getData2(), bytes->getSize(), *output, pm, log);
        cc.encodeBase64(bytes->getData2(), bytes->getSize(), out);
        return true;
    }
    if (m_sbEncoding.equalsIgnoreCase("quoted-printable")) {
        if (output)
            return cc.encodeQpToOutput(bytes->getData2(), bytes->getSize(), *output, pm, log);
        cc.encodeQuotedPrintable(bytes->getData2(), bytes->getSize(), out);
        return true;
    }
    return emit(out, output, (const char*)bytes->getData2(), bytes->getSize(), pm, log);
}

void Email2::getMimeBodyEncodedUtf8(StringBuffer& out, LogBase&) const
{
    out.clear();
    if (!tagOk())
        return;
    ContentCoding cc;
    if (m_sbEncoding.equalsIgnoreCase("base64"))
        cc.encodeBase64(m_bodyData.getData2(), m_bodyData.getSize(), out);
    else if (m_sbEncoding.equalsIgnoreCase("quoted-printable"))
        cc.encodeQuotedPrintable(m_bodyData.getData2(), m_bodyData.getSize(), out);
    else if (m_bodyData.containsChar(0))
        cc.encodeBase64(m_bodyData.getData2(), m_bodyData.getSize(), out);
    else
        out.append(m_bodyData);
}

void Email2::safeguardBodies(LogBase& log, int depth)
{
    if (!tagOk() || depth > kMaxDepth)
        return;
    int cp = m_charset.getCodePage();
    if (m_sbContentType.equalsIgnoreCase("text/html")) {
        if (cp != 20127)
            setContentEncodingNonRecursive("quoted-printable", log);
    } else if (m_sbContentType.beginsWithIgnoreCase("text/") || m_sbContentType.getSize() == 0) {
        if (m_sbEncoding.equalsIgnoreCase("8bit") || !m_bodyData.is7bit(0))
            setContentEncodingNonRecursive(cp == 20127 ? "7bit" : "quoted-printable", log);
    }
    for (int i = 0; i < getNumParts(); ++i) {
        Email2* c = getPart(i);
        if (c && c->tagOk())
            c->safeguardBodies(log, depth + 1);
    }
}

namespace {

bool skipUtf8Bom(const unsigned char*& data, long& n, const char* charset)
{
    if (emailutil::eqNoCase(charset, "utf-8") && n >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
        data += 3;
        n -= 3;
    }
    return n > 0;
}

}  // namespace

void Email2::bEncodeData(const unsigned char* data, long n, const char* charset, StringBuffer& out)
{
    if (!data || n <= 0 || !charset)
        return;
    if (!skipUtf8Bom(data, n, charset))
        return;
    out.append("=?");
    out.append(charset);
    out.append("?B?");
    ContentCoding::encodeBase64_noCrLf(data, (unsigned)n, out);
    out.append("?=");
}

void Email2::qEncodeData(const unsigned char* data, long n, const char* charset, StringBuffer& out)
{
    if (!data || n <= 0 || !charset)
        return;
    if (!*charset)
        charset = "utf-8";
    if (!skipUtf8Bom(data, n, charset))
        return;
    ContentCoding cc;
    unsigned len = 0;
    char* q = cc.Q_EncodeCommaToo(data, (unsigned)n, &len);
    out.append("=?");
    out.append(charset);
    out.append("?Q?");
    if (q)
        out.appendN(q, len);
    delete[] q;
    out.append("?=");
}

void Email2::qbEncodeData(const unsigned char* data, long n, const char* charset, StringBuffer& out)
{
    static const char* const kB[] = {"shift_jis",   "shift-jis",    "Windows-31J", "iso-2022-jp", "euc-jp",
                                     "euc-kr",      "iso-2022-kr",  "gb2312",      "hz-gb-2312",  "euc-cn",
                                     "cp-936",      "euc-tw",       "big5",        "cp-950",      "cp-932",
                                     "tis-620",     "windows-874",  "iso-8859-9",  "windows-1254", "iso-8859-6",
                                     "windows-1256", "cp-1256"};
    if (!data)
        return;
    bool useB = false;
    for (const char* c : kB)
        useB = useB || emailutil::eqNoCase(charset, c);
    if (useB)
        bEncodeData(data, n, charset, out);
    else
        qEncodeData(data, n, charset, out);
}
