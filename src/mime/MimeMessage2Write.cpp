// Writing a MIME tree as MIME text, and the whole-tree operations that sit
// on the writer: copying through the text, moving one entity's content into
// another, 7-bit conversion, relative file names, the structure listing and
// saving the leaves as files.
#include <cstring>

#include "core/XString.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"
#include "io/SavedNames.h"
#include "io/vnFilePath.h"
#include "mime/BoundaryGen.h"
#include "mime/MimeMessage2.h"

namespace {

const char kPreamble[] = "This is a multi-part message in MIME format.";

void logTooDeep(LogBase& log)
{
    log.LogError("MIME parts are nested too deeply: the parts below this depth are not written.");
    log.LogDataLong("maxNesting", MimeMessage2::kMaxNesting);
}

}  // namespace

bool MimeMessage2::partsHoldDelimiter(const StringBuffer& boundary, int depth) const
{
    const char* b = boundary.getString();
    unsigned bn = boundary.getSize();
    LogNull quiet;
    for (int i = 0; i < m_parts.getSize(); ++i) {
        const MimeMessage2* p = getPart(i);
        if (!p || !p->isValidMime())
            continue;
        // The signed part of a multipart/signed goes out as these bytes.
        if (BoundaryGen::delimiterOccursIn(p->m_signedData.getData2(), p->m_signedData.getSize(), b, bn))
            return true;
        if (p->m_parts.getSize() == 0 || depth + 1 >= kMaxNesting) {
            // Base64 text has no '-'; other bodies are looked at as they
            // are written, or as stored when writing leaves their ASCII as
            // it is (quoted-printable only hides "--" boundaries holding '=').
            if (p->m_encoding.equalsIgnoreCase("base64"))
                continue;
            int cp = p->m_charset.getCodePage();
            if (p->m_contentType.beginsWithIgnoreCase("text/") && cp != 0 && cp != 65001) {
                DataBuffer written;
                p->getMimeBodyEncodedDb(written, quiet);
                if (BoundaryGen::delimiterOccursIn(written.getData2(), written.getSize(), b, bn))
                    return true;
            } else if (BoundaryGen::delimiterOccursIn(p->m_body.getData2(), p->m_body.getSize(), b, bn)) {
                return true;
            }
            continue;
        }
        if (BoundaryGen::innerDelimitersHold(p->m_boundary, boundary) || p->partsHoldDelimiter(boundary, depth + 1))
            return true;
    }
    return false;
}

void MimeMessage2::keepBoundaryOutOfParts(LogBase& log, int depth)
{
    if (m_parts.getSize() == 0 || depth >= kMaxNesting)
        return;
    StringBuffer b(m_boundary.get());
    if (!BoundaryGen::keepOutOfParts(b, m_header, [&](const StringBuffer& c) { return partsHoldDelimiter(c, depth); },
                                     log))
        return;
    m_boundary.setString(b);
    m_modified = true;
}

void MimeMessage2::writeEntity(DataBuffer& out, bool topLevel, bool withHeader, LogBase& log, int depth) const
{
    if (!isValidMime())
        return;
    // The boundary is settled before the header that names it is written;
    // the tree is written as it is apart from that repair.
    if (withHeader)
        const_cast<MimeMessage2*>(this)->keepBoundaryOutOfParts(log, depth);
    if (withHeader) {
        StringBuffer header;
        m_header.getMimeHeader(header, nullptr, m_charset, false, log);
        out.append(header);
        out.append("\r\n\r\n", 4);
    }
    if (topLevel && m_useMmMessage && m_parts.getSize() > 0) {
        out.append(kPreamble, sizeof(kPreamble) - 1);
        out.append("\r\n\r\n", 4);
    }
    writeContent(out, log, depth, withHeader);
}

void MimeMessage2::writeContent(DataBuffer& out, LogBase& log, int depth, bool boundaryChecked) const
{
    int n = m_parts.getSize();
    if (n == 0) {
        getMimeBodyEncodedDb(out, log);
        return;
    }
    if (depth >= kMaxNesting) {
        logTooDeep(log);
        getMimeBodyEncodedDb(out, log);
        return;
    }
    if (!boundaryChecked)
        const_cast<MimeMessage2*>(this)->keepBoundaryOutOfParts(log, depth);
    StringBuffer open("--");
    open.append(m_boundary);
    open.append("\r\n");
    StringBuffer close("--");
    close.append(m_boundary);
    close.append("--\r\n");

    int first = 0;
    if (isMultipartSigned(log)) {
        // The signed part goes out exactly as it was signed.
        MimeMessage2* content = static_cast<MimeMessage2*>(m_parts.elementAt(0));
        if (content && content->isValidMime() && content->m_signedData.getSize() != 0) {
            out.append(open);
            out.append(content->m_signedData);
            out.append("\r\n", 2);
            first = 1;
        }
        if (n > 2)
            n = 2;
    }
    for (int i = first; i < n; ++i) {
        out.append(open);
        MimeMessage2* p = static_cast<MimeMessage2*>(m_parts.elementAt(i));
        if (p && p->isValidMime()) {
            p->writeEntity(out, false, true, log, depth + 1);
        } else {
            out.append("\r\n\r\n", 4);
        }
        out.append("\r\n", 2);
    }
    out.append(close);
}

unsigned long long MimeMessage2::textSizeEstimate(int depth) const
{
    unsigned long long n = m_header.getMimeHeaderSize() + 8;
    if (m_encoding.equalsIgnoreCase("base64"))
        n += ContentCoding::computeBase64Size(m_body.getSize(), 76);
    else if (m_encoding.equalsIgnoreCase("quoted-printable"))
        n += m_body.getSize() + m_body.getSize() / 8;
    else
        n += m_body.getSize();
    if (depth >= kMaxNesting)
        return n;
    for (int i = 0; i < m_parts.getSize(); ++i) {
        MimeMessage2* p = getPart(i);
        if (p && p->isValidMime())
            n += p->textSizeEstimate(depth + 1) + m_boundary.getSize() + 8;
    }
    return n;
}

// Room for the whole text at once: growing a buffer of many megabytes step
// by step costs more than writing it.
void MimeMessage2::reserveForText(DataBuffer& out) const
{
    unsigned long long n = (unsigned long long)out.getSize() + textSizeEstimate(0) + 64;
    if (n > 0xFFFFFFFFull)
        n = 0xFFFFFFFFull;
    out.ensureBuffer((unsigned)n);
}

void MimeMessage2::getMimeTextDb(DataBuffer& out, LogBase& log) const
{
    if (!isValidMime())
        return;
    LogContextExitor ctx(log, "getMimeTextDb", log.m_verboseMime != 0);
    reserveForText(out);
    writeEntity(out, true, true, log, 0);
}

void MimeMessage2::getMimeTextSb(StringBuffer& out, LogBase& log) const
{
    if (!isValidMime())
        return;
    DataBuffer db;
    reserveForText(db);
    writeEntity(db, true, true, log, 0);
    if (out.getSize() == 0)
        out.takeFromDb(db);
    else
        out.append(db);
}

void MimeMessage2::assemble2(DataBuffer& out, LogBase& log) const
{
    if (isValidMime())
        writeContent(out, log, 0, false);
}

void MimeMessage2::assembleToSb(StringBuffer& out, LogBase& log) const
{
    if (!isValidMime())
        return;
    DataBuffer db;
    writeContent(db, log, 0, false);
    out.append(db);
}

void MimeMessage2::getMimeBodyAll(DataBuffer& out, LogBase& log) const
{
    if (isValidMime())
        writeEntity(out, true, false, log, 0);
}

bool MimeMessage2::assembledMime8bitCharset(StringBuffer& out, int depth)
{
    if (m_contentType.beginsWithIgnoreCase("text/") && m_encoding.equalsIgnoreCase("8bit") &&
        m_charset.getCodePage() != 0 && !m_body.is7bit(5000)) {
        out.setString(m_charset.getName());
        return true;
    }
    if (depth >= kMaxNesting)
        return false;
    for (int i = 0; i < m_parts.getSize(); ++i) {
        MimeMessage2* p = getPart(i);
        if (p && p->isValidMime() && p->assembledMime8bitCharset(out, depth + 1))
            return true;
    }
    return false;
}

bool MimeMessage2::getAssembledMime8bitCharset(StringBuffer& out)
{
    return isValidMime() && assembledMime8bitCharset(out, 0);
}

MimeMessage2* MimeMessage2::cloneMimeMessage(LogBase* log)
{
    if (!isValidMime())
        return nullptr;
    LogNull quiet;
    LogBase& lg = log ? *log : quiet;
    StringBuffer text;
    getMimeTextSb(text, lg);
    MimeMessage2* copy = createNewObject();
    if (!copy)
        return nullptr;
    copy->loadMimeComplete(text, lg, false);
    return copy;
}

void MimeMessage2::takeMimeMessage(MimeMessage2& other, LogBase& log)
{
    if (!isValidMime() || !other.isValidMime() || &other == this)
        return;
    clear();
    m_boundary.setString(other.m_boundary);
    m_charset.copy(other.m_charset);
    m_contentId.setString(other.m_contentId);
    m_contentType.setString(other.m_contentType);
    m_disposition.setString(other.m_disposition);
    m_encoding.setString(other.m_encoding);
    m_filename.setString(other.m_filename);
    m_header.copyMimeHeaderFrom(other.m_header, log);
    m_micalg.setString(other.m_micalg);
    m_subType.setString(other.m_subType);
    m_body.append(other.m_body);
    m_modified = other.m_modified;
    m_name.setString(other.m_name);
    m_protocol.setString(other.m_protocol);
    m_smimeType.setString(other.m_smimeType);
    for (int i = 0; i < other.m_parts.getSize(); ++i) {
        VornObject* p = other.m_parts.elementAt(i);
        if (p)
            m_parts.appendObject(p);
        other.m_parts.setAt(i, nullptr);
    }
}

void MimeMessage2::convert8BitR(LogBase& log, int depth)
{
    if (m_parts.getSize() > 0) {
        if (depth >= kMaxNesting)
            return;
        for (int i = 0; i < m_parts.getSize(); ++i) {
            MimeMessage2* p = getPart(i);
            if (p && p->isValidMime())
                p->convert8BitR(log, depth + 1);
        }
        return;
    }
    bool eightBit = m_encoding.equalsIgnoreCase("8bit") || m_encoding.equalsIgnoreCase("binary");
    bool formData = m_disposition.equalsIgnoreCase("form-data") && !m_header.hasField("Content-Transfer-Encoding");
    if (!eightBit && !formData)
        return;
    StringBuffer fn(m_filename);
    fn.toLowerCase();
    const char* enc;
    if (m_contentType.beginsWith("text/") || fn.endsWith(".txt") || fn.endsWith(".xml") ||
        fn.containsSubstring(".htm"))
        enc = "quoted-printable";
    else
        enc = m_body.is7bit(4096) ? "quoted-printable" : "base64";
    setContentEncoding(enc, log);
}

void MimeMessage2::convert8Bit(LogBase& log)
{
    if (isValidMime())
        convert8BitR(log, 0);
}

void MimeMessage2::makeFilenamesRelativeR(LogBase& log, int depth)
{
    if (m_filename.getSize() != 0) {
        StringBuffer f(m_filename);
        f.stripDirectory();
        setFilenameUtf8(f.getString(), log);
    }
    if (m_name.getSize() != 0) {
        StringBuffer nm(m_name);
        nm.stripDirectory();
        setNameUtf8(nm.getString(), log);
    }
    if (depth >= kMaxNesting)
        return;
    for (int i = 0; i < m_parts.getSize(); ++i) {
        MimeMessage2* p = getPart(i);
        if (p && p->isValidMime())
            p->makeFilenamesRelativeR(log, depth + 1);
    }
}

void MimeMessage2::makeAttachmentFilenamesRelative(LogBase& log)
{
    if (isValidMime())
        makeFilenamesRelativeR(log, 0);
}

void MimeMessage2::mimeStructure(int indent, StringBuffer& out, LogBase& log, int depth)
{
    out.appendCharN(' ', indent > 0 ? (unsigned)indent : 0);
    out.append(m_contentType);
    out.append("\r\n");
    if (depth >= kMaxNesting)
        return;
    for (int i = 0; i < m_parts.getSize(); ++i) {
        MimeMessage2* p = getPart(i);
        if (p && p->isValidMime())
            p->mimeStructure(indent + 4, out, log, depth + 1);
    }
}

void MimeMessage2::getMimeStructure(int indent, StringBuffer& out, LogBase& log)
{
    if (isValidMime())
        mimeStructure(indent, out, log, 0);
}

void MimeMessage2::extractPartsToFilesR(ExtPtrArray& paths, XString& dir, SavedNames& names, LogBase& log,
                                        int depth)
{
    log.LogDataSb("contentType", m_contentType);
    if (m_disposition.getSize() != 0)
        log.LogDataSb("disposition", m_disposition);
    if (m_filename.getSize() != 0)
        log.LogDataSb("filename", m_filename);
    if (m_parts.getSize() > 0) {
        if (depth >= kMaxNesting) {
            logTooDeep(log);
            return;
        }
        for (int i = 0; i < m_parts.getSize(); ++i) {
            MimeMessage2* p = getPart(i);
            if (!p || !p->isValidMime())
                continue;
            LogContextExitor ctx(log, "subPart");
            p->extractPartsToFilesR(paths, dir, names, log, depth + 1);
        }
        return;
    }
    if (m_filename.getSize() == 0)
        return;
    StringBuffer name;
    // A name that leaves nothing usable gets a generated one; one that this
    // call already wrote, or a directory holds, is numbered.
    if (!SavedNames::cleanFileName(m_filename, name)) {
        name.setString("part_");
        name.append(paths.getSize() + 1);
        bool text = m_contentType.beginsWith("text/") && m_charset.getCodePage() != 0;
        name.append(text ? ".txt" : ".dat");
    }
    StringBuffer inDir(dir.getUtf8());
    inDir.trim2();
    names.claim(inDir.getString(), "", name);
    XString xdir, xname, path;
    xdir.copyFromX(dir);
    xname.setFromSbUtf8(name);
    _vnFilePath::CombineDirAndFilename(xdir, xname, path);
    log.LogDataX("savingFile", path);

    bool written;
    int cp = m_charset.getCodePage();
    if (m_contentType.beginsWith("text/") && cp != 0 && cp != 65001) {
        EncodingConvert ec;
        DataBuffer converted;
        ec.EncConvert(65001, cp, m_body.getData2(), m_body.getSize(), converted, log);
        written = converted.saveToFileUtf8(path.getUtf8(), &log);
    } else {
        written = m_body.saveToFileUtf8(path.getUtf8(), &log);
    }
    // Only what was written is listed.
    if (!written)
        return;
    StringBuffer* entry = StringBuffer::createNewSB(path.getUtf8());
    if (entry)
        paths.appendObject(entry);
}

void MimeMessage2::extractPartsToFiles(ExtPtrArray& paths, XString& dir, LogBase& log)
{
    if (!isValidMime())
        return;
    SavedNames names;
    extractPartsToFilesR(paths, dir, names, log, 0);
}
