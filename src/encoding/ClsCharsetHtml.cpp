// The HTML members of ClsCharset: character references, declared charsets
// and whole-document conversion.
#include "encoding/ClsCharset.h"

#include "core/XString.h"
#include "encoding/EncodingConvert.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "io/FileSys.h"
#include "xml/HtmlHelp.h"

namespace {

// Decodes character references and finds or converts the charset of HTML, for buffers, strings and
// files. The decoders bring text to UTF-8 first, resolve references there and emit the target code
// page, while whole-document conversion hands the bytes and charset names to HtmlHelp and gets the
// result back in the same buffer. Charset searches run on a copy with its NUL bytes blanked, so
// the original bytes remain for the conversion. Methods that produce converted output also record
// input and output in the object's last-data buffers, clearing the old ones first.
constexpr int kCpUtf8 = 65001;

// The charset an HTML text declares (META tag or XML declaration); empty
// when none.
void declaredCharset(const StringBuffer& html, StringBuffer& out, LogBase& log)
{
    HtmlHelp::getCharset(html, out, &log);
}

// Converts the document in place to toCharset, reading it in its declared
// charset, else defaultFrom; fromCharset receives the charset it was read as.
void convertHtmlDoc(DataBuffer& html, const char* toCharset, const char* defaultFrom, StringBuffer& fromCharset,
                    LogBase& log)
{
    HtmlHelp::convertHtml(html, toCharset, defaultFrom, fromCharset, log);
}

// The bytes as text for a charset search: NUL bytes would end the text.
void searchableCopy(const DataBuffer& data, StringBuffer& out)
{
    out.clear();
    DataBuffer copy;
    copy.append(data);
    // Replacing keeps the length: 3C 00 6D 00 becomes 3C 20 6D 20. The copy serves only the
    // search, since the replaced bytes no longer spell the original text in a charset such as
    // UTF-16.
    copy.replaceChar(0, ' ');
    out.appendN(reinterpret_cast<const char*>(copy.getData2()), copy.getSize());
}

}  // namespace

bool ClsCharset::HtmlEntityDecode(const DataBuffer& in, DataBuffer& out)
{
    return runMethodFrame("HtmlEntityDecode", true, [&](LogBase& log) {
        DataBuffer src;
        if (!narrowedCopy(DataBufferView(in), false, src))
            return false;
        clearLast();
        // The saved input is the narrowed copy, so 41 00 42 00 that was stripped to 41 42 is kept
        // as 41 42, not as the caller passed it.
        saveInput(src);
        // The input is text in FromCharset: read it as UTF-8 before the
        // references are decoded, so that characters outside Latin-1 and
        // targets other than UTF-8 come out whole.
        StringBuffer sb;
        sb.appendN(reinterpret_cast<const char*>(src.getData2()), src.getSize());
        // Code page 0 gives no charset to read from, and 65001 is already the working form; in
        // both cases the bytes go on unchanged.
        if (m_fromCodePage != 0 && m_fromCodePage != kCpUtf8)
            sb.convertEncoding(m_fromCodePage, kCpUtf8, log);
        sb.decodeAllXmlSpecialUtf8();
        HtmlHelp::DecodeEntities(sb, out, m_toCodePage, log);
        saveOutput(out);
        return true;
    });
}

bool ClsCharset::HtmlDecodeToStr(XString& in, XString& out)
{
    return runMethodFrame("HtmlDecodeToStr", true, [&](LogBase& log) {
        StringBuffer sb;
        sb.append(in.getUtf8Sb());
        // The input was copied into sb above, so clearing here does no harm when the caller passes
        // one object as both in and out.
        out.clear();
        sb.decodeAllXmlSpecialUtf8();
        DataBuffer utf8;
        // The target is fixed to UTF-8 because the result is handed to an XString as UTF-8; the
        // object's ToCharset plays no part.
        HtmlHelp::DecodeEntities(sb, utf8, kCpUtf8, log);
        out.takeFromUtf8Db(utf8);
        return true;
    });
}

bool ClsCharset::HtmlEntityDecodeFile(XString& inPath, XString& outPath)
{
    return runMethodFrame("HtmlEntityDecodeFile", true, [&](LogBase& log) {
        bool sizeOk = false;
        // Only the success flag matters here; the size itself is dropped.
        FileSys::fileSizeX_64(inPath, &log, sizeOk);
        if (!sizeOk) {
            log.LogError("Failed to get file size.");
            log.LogDataX("filename", inPath);
            return false;
        }
        log.LogDataLong("toCodePage", m_toCodePage);
        DataBuffer in;
        if (!in.loadFileX(inPath, &log)) {
            log.LogError("Failed to load input file");
            return false;
        }
        // A file that cannot be loaded returns before this point, leaving the bytes kept from an
        // earlier call in place.
        clearLast();
        saveInput(in);

        StringBuffer text;
        searchableCopy(in, text);
        StringBuffer charset;
        declaredCharset(text, charset, log);
        int fromCp;
        if (charset.getSize() != 0) {
            log.LogDataSb("HtmlCharset", charset);
            _vnCharset cs;
            // A declared name that setByName refuses yields 0, which skips the conversion below;
            // FromCharset is the fallback only when nothing is declared.
            fromCp = cs.setByName(charset.getString()) ? cs.getCodePage() : 0;
        } else {
            log.LogInfo("No charset META tag found in HTML. Using FromCharset");
            log.LogDataLong("fromCodePage", m_fromCodePage);
            fromCp = m_fromCodePage;
        }
        // Reload from the raw bytes, because the search copy has spaces for NULs: UTF-16LE "A" is
        // 41 00, but 41 20 would read as U+2041.
        text.clear();
        text.appendN(reinterpret_cast<const char*>(in.getData2()), in.getSize());
        if (fromCp != 0)
            text.convertEncoding(fromCp, kCpUtf8, log);
        text.decodeAllXmlSpecialUtf8();
        DataBuffer out;
        HtmlHelp::DecodeEntities(text, out, m_toCodePage, log);
        // Saved ahead of the preamble and the write, so the kept output has no byte-order mark and
        // remains available if writing fails.
        saveOutput(out);

        DataBuffer bom;
        getPreamble(m_toCodePage, bom);
        bool written;
        if (bom.getSize() != 0)
            written = FileSys::writeFileWithHeaderX(outPath, reinterpret_cast<const char*>(bom.getData2()),
                                                    bom.getSize(), reinterpret_cast<const char*>(out.getData2()),
                                                    out.getSize(), &log);
        else
            written = FileSys::writeFileUtf8(outPath.getUtf8(), out, &log);
        if (!written) {
            log.LogDataX("filename", outPath);
            log.LogError("Failed to write output file");
            return false;
        }
        return true;
    });
}

bool ClsCharset::GetHtmlCharset(const DataBuffer& data, XString& out)
{
    return runMethodFrame("GetHtmlCharset", false, [&](LogBase& log) {
        out.clear();
        StringBuffer text;
        searchableCopy(data, text);
        StringBuffer charset;
        declaredCharset(text, charset, log);
        // A document without a declaration returns false with out left empty, and no error is
        // logged for it.
        if (charset.getSize() == 0)
            return false;
        return out.setFromSbUtf8(charset);
    });
}

bool ClsCharset::GetHtmlFileCharset(XString& path, XString& out)
{
    return runMethodFrame("GetHtmlFileCharset", false, [&](LogBase& log) {
        out.clear();
        DataBuffer data;
        if (!data.loadFileX(path, &log)) {
            log.LogError("Failed to read HTML file");
            log.LogDataX("path", path);
            return false;
        }
        StringBuffer text;
        searchableCopy(data, text);
        StringBuffer charset;
        declaredCharset(text, charset, log);
        log.LogDataSb("charset", charset);
        if (charset.getSize() == 0)
            return false;
        return out.setFromSbUtf8(charset);
    });
}

bool ClsCharset::ConvertHtml(const DataBuffer& in, DataBuffer& out)
{
    return runMethodFrame("ConvertHtml", true, [&](LogBase& log) {
        // The input must be a different buffer from out, which is emptied before the input is
        // read.
        out.clear();
        log.LogDataSb("toCharset", m_toCharset);
        DataBuffer doc;
        if (!narrowedCopy(DataBufferView(in), true, doc))
            return false;
        clearLast();
        // Must come before the conversion, which overwrites doc with its result.
        saveInput(doc);
        StringBuffer readAs;
        convertHtmlDoc(doc, m_toCharset.getString(), m_fromCharset.getString(), readAs, log);
        if (!out.append(doc))
            return false;
        m_lastOutput.clear();
        saveOutput(out);
        return true;
    });
}

bool ClsCharset::ConvertHtmlFile(XString& inPath, XString& outPath)
{
    return runMethodFrame("ConvertHtmlFile", true, [&](LogBase& log) {
        log.LogDataX("inFilename", inPath);
        log.LogDataX("outFilename", outPath);
        DataBuffer in;
        if (!in.loadFileX(inPath, &log)) {
            log.LogError("Failed to load input file");
            return false;
        }
        // An empty file is refused before the last-data buffers are touched and before any output
        // is written.
        if (in.getSize() == 0) {
            log.LogError("HTML file is empty.");
            log.LogDataX("html_file", inPath);
            return false;
        }
        DataBuffer doc;
        if (!narrowedCopy(in, true, doc))
            return false;
        clearLast();
        saveInput(doc);
        log.LogDataSb("toCharset", m_toCharset);
        StringBuffer readAs;
        convertHtmlDoc(doc, m_toCharset.getString(), m_fromCharset.getString(), readAs, log);
        // Shows which charset the document was really read as, either its own declaration or
        // FromCharset.
        log.LogDataSb("fromCharset", readAs);
        saveOutput(doc);
        // No preamble is requested here, unlike in HtmlEntityDecodeFile. The path is what is
        // passed as UTF-8; the content is in ToCharset.
        if (!FileSys::writeFileUtf8(outPath.getUtf8(), doc, &log)) {
            log.LogDataX("filename", outPath);
            log.LogError("Failed to write output file");
            return false;
        }
        return true;
    });
}
