/*
 * Splits a web archive (MHT) into a page and separate files for its images and other parts, and
 * points the page's references at those files. The text is parsed into a MIME tree, the HTML part
 * and the enclosure around its companions are picked, and the other parts are then named, matched
 * against the page and written one by one. Matched references hold tokens until that loop ends,
 * and only then become links. With rewriteHtml off, the page keeps its references and parts go
 * where their Content-Location says. Base location, parts directory and claimed names are members
 * reset per run, so an object serves one run at a time.
 */
#include "mht/MhtmlUnpack.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/DataBuffer.h"
#include "encoding/EncodingConvert.h"
#include "encoding/UrlEncode.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "http/VornUrl.h"
#include "io/DirAutoCreate.h"
#include "io/FileSys.h"
#include "io/SavedNames.h"
#include "io/vnFilePath.h"
#include "mime/MimeMessage2.h"
#include "xml/HtmlHelp.h"

// One counter for all instances, raised atomically in generatedName, so objects working in
// different threads never draw the same number at once.
std::atomic<uint32_t> MhtmlUnpack::nextContentFilenameIdx{1};

namespace {

bool isHttpUrl(const char* s)
{
    return strncasecmp(s, "http://", 7) == 0 || strncasecmp(s, "https://", 8) == 0;
}

// Whether a '/'-separated path has a ".." segment.
bool stepsUp(const char* path)
{
    // Only '/' separates segments here, so the caller turns backslashes into slashes first.
    // "a/../b" has the segment ".." and gives true; "a/..b" has a three-byte segment instead and
    // gives false.
    const char* p = path;
    while (*p) {
        const char* e = strchr(p, '/');
        unsigned n = e ? (unsigned)(e - p) : (unsigned)strlen(p);
        if (n == 2 && p[0] == '.' && p[1] == '.')
            return true;
        if (!e)
            break;
        p = e + 1;
    }
    return false;
}

// A file name as it goes into a link: the bytes that would end the path or
// the attribute ('%', '#', '?', '"', '&'), controls and every byte from
// 0x80 percent-encoded, so that the link opens that file whatever charset
// the page is written in.
void appendLinkName(const char* p, unsigned n, StringBuffer& out)
{
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned i = 0; i < n; ++i) {
        // The cast matters where char is signed: a byte from 0x80 would be negative and index kHex
        // before its start. 0xE9 becomes %E9, its high half 14 picking 'E' and its low half 9
        // picking '9'.
        unsigned char c = (unsigned char)p[i];
        // A space (0x20) passes unchanged, so a finished link can hold one; unpackMhtStrUtf8 looks
        // for that to decide whether a cid reference needs quotes.
        if (c < 0x20 || c >= 0x7F || c == '%' || c == '#' || c == '?' || c == '"' || c == '&') {
            out.appendChar('%');
            out.appendChar(kHex[c >> 4]);
            out.appendChar(kHex[c & 15]);
        } else {
            out.appendChar((char)c);
        }
    }
}

// A text for a part's link while the page is rewritten: no search text of
// another part can hold it (the random part is chosen so that the page does
// not), so a reference rewritten once is never caught again.
class LinkTokens {
public:
    explicit LinkTokens(const StringBuffer& html)
    {
        do {
            m_stem.setString("\x01");
            FileSys::AppendRandomStr(m_stem);
            FileSys::AppendRandomStr(m_stem);
        } while (html.containsSubstring(m_stem.getString()));
    }
    void token(int i, StringBuffer& out) const
    {
        out.setString(m_stem);
        // The closing byte keeps one token from being the start of another: without it, the token
        // of part 1 would also match inside the token of part 12.
        out.append(i);
        out.appendChar('\x02');
    }

private:
    StringBuffer m_stem;
};

void toFullPath(XString& dir, StringBuffer& path)
{
    XString rel, joined, full;
    rel.setFromSbUtf8(path);
    _vnFilePath::CombineDirAndFilepathSkipAbs(dir, rel, joined);
    _vnFilePath::GetFullPathname(joined, full);
    path.setString(full.getUtf8());
    if (path.charAt(1) == ':')
        path.prepend("file:///");
}

}  // namespace

MhtmlUnpack::MhtmlUnpack()
    : writeHtmlFile(true),
      keepHtmlHeader(true),
      relativePartPaths(true),
      relativeHtmlPaths(true),
      rewriteHtml(true)
{
}

MhtmlUnpack::~MhtmlUnpack() {}

bool MhtmlUnpack::unpackMhtUtf8(XString& mhtPath, LogBase& log)
{
    DataBuffer data;
    if (!data.loadFileUtf8(mhtPath.getUtf8(), &log))
        return false;
    // Zero bytes become spaces before the text reaches code that works on C strings, where strlen
    // or strchr would stop at the first one.
    data.replaceChar(0, ' ');
    StringBuffer text;
    text.append(data);
    data.clear();
    // No output buffer is passed, so through this entry the page is delivered only as a file, and
    // only if writeHtmlFile is on.
    return unpackMhtStrUtf8(text, nullptr, log);
}

bool MhtmlUnpack::unpackMhtStrUtf8(StringBuffer& text, DataBuffer* htmlOut, LogBase& log)
{
    // On return true, all parts and the page are in place. A part that can't be named or written
    // makes the result false, but the run goes on and the page is still produced; a missing
    // directory or an unwritable page ends it. The caller's text is used up: it is emptied once
    // parsed.
    LogContextExitor lc(log, "unpackMime");
    if (text.getSize() == 0) {
        log.LogError("MHT is empty.");
        return false;
    }
    bool statFailed = false;
    // An empty unpackDir skips the existence test, which is applied only to a directory that was
    // actually named.
    if (!DirAutoCreate::ensureDirUtf8(unpackDir.getUtf8(), log) ||
        (!unpackDir.isEmpty() && !FileSys::IsExistingDirectory(unpackDir, statFailed, nullptr))) {
        log.LogError("Unpack directory does not exist.");
        return false;
    }
    bool normal = rewriteHtml;
    m_partsDir.setString(unpackDir.getUtf8());
    if (normal && !partsSubdir.isEmpty() && !partsSubdir.getUtf8Sb().equals(".")) {
        StringBuffer dir(unpackDir.getUtf8());
        dir.replaceCharUtf8('\\', '/');
        if (dir.lastChar() != '/')
            dir.appendChar('/');
        const char* sub = partsSubdir.getUtf8();
        // Leading separators go, so the subdirectory stays below the unpack directory: "out" with
        // "/img" gives "out/img".
        while (*sub == '/' || *sub == '\\')
            ++sub;
        StringBuffer s(sub);
        s.replaceCharUtf8('\\', '/');
        dir.append(s);
        log.LogDataSb("creatingPartsDir", dir);
        if (!DirAutoCreate::ensureDirUtf8(dir.getString(), log))
            return false;
        m_partsDir.setString(dir);
    }
    // No part replaces another, nor the page written beside them.
    m_names.reset(new SavedNames());
    if (writeHtmlFile) {
        XString page;
        _vnFilePath::CombineDirAndFilepathSkipAbs(unpackDir, htmlFilename, page);
        // The page's path is claimed before any part is named. Otherwise a part with the same file
        // name could take it and be overwritten when the page is written last.
        m_names->reserve(page.getUtf8());
    }

    MimeMessage2* root = MimeMessage2::createNewObject();
    if (!root)
        return false;
    root->loadMimeComplete(text, log, false);
    // The tree now holds the content, so the source text is released before the part bodies are
    // copied and rewritten.
    text.clear();
    text.releaseBuffer();

    MimeMessage2* enclosure = nullptr;
    MimeMessage2* htmlPart = nullptr;
    // Neither pointer comes back null, so both are used unchecked below. They point into the tree
    // under root, which may therefore be deleted only after the last part has been written.
    findMpRelatedPart(*root, enclosure, htmlPart, log);
    log.LogDataLong("numRelatedParts", enclosure->getNumParts());
    // Cleared for every run, because a page without a usable Content-Location leaves this member
    // untouched and would otherwise inherit the base of the previous archive.
    m_baseLocation.clear();
    if (normal)
        getHtmlContentLocation(*htmlPart, log);
    StringBuffer html;
    html.append(htmlPart->getMimeBodyDb());
    log.LogDataLong("htmlSize", html.getSize());
    if (normal) {
        checkFixHtmlContentLocations(html, log);
        convertHtmlToUtf8(*htmlPart, html, log);
        // The later searches look for the attribute name, '=' and the quote with nothing between
        // them. These passes close up a single space on one side of the sign, so that such
        // references are found too.
        html.replaceAllOccurancesNoCase("src =\"", "src=\"");
        html.replaceAllOccurancesNoCase("href =\"", "href=\"");
        html.replaceAllOccurancesNoCase("background =\"", "background=\"");
        html.replaceAllOccurancesNoCase("src= \"", "src=\"");
        html.replaceAllOccurancesNoCase("href= \"", "href=\"");
        html.replaceAllOccurancesNoCase("background= \"", "background=\"");
    }

    bool success = true;
    // Must come after the edits above: the random stem is tested against the page as it stands
    // now, and text added later would not be covered by that test.
    LinkTokens tokens(html);
    std::vector<std::pair<std::string, std::string>> links;
    int n = enclosure->getNumParts();
    for (int i = 0; i < n; ++i) {
        MimeMessage2* part = enclosure->getPart(i);
        // The page itself is written at the end, and an alternative container holds versions of
        // the message body, not a companion file.
        if (!part || part == htmlPart || part->isMultipartAlternative())
            continue;
        StringBuffer ctxName("part_");
        ctxName.append(i);
        LogContextExitor pc(log, ctxName.getString());
        StringBuffer partPath, htmlPartPath;
        buildPartPath(*part, partPath, htmlPartPath, log);
        // An empty path is how buildPartPath reports a part it can't place. That part is skipped
        // and the others are still unpacked.
        if (partPath.getSize() == 0) {
            log.LogError("content location is empty.");
            success = false;
            continue;
        }
        if (normal) {
            // Each reference is rewritten once, to a token that becomes the
            // link when every part has been placed.
            StringBuffer token;
            tokens.token(i, token);
            // The question of quotes is settled by the real link, not by the token standing in for
            // it: the token's own text says nothing about a space that will appear when the link
            // is filled in.
            if (doHtmlReplacements(*part, token.getString(), htmlPartPath.containsChar(' '), html, log) == 0)
                VornUrl::logUrl(log, "nothingReplacedFor", htmlPartPath.getString());
            links.emplace_back(std::string(token.getString(), token.getSize()),
                               std::string(htmlPartPath.getString(), htmlPartPath.getSize()));
        }
        StringBuffer filePath;
        if (relativePartPaths || !normal) {
            XString rel, joined;
            rel.setFromSbUtf8(partPath);
            _vnFilePath::CombineDirAndFilepathSkipAbs(unpackDir, rel, joined);
            filePath.setString(joined.getUtf8());
        } else {
            filePath.setString(partPath);
            filePath.replaceFirstOccurance("file:///", "");
        }
        log.LogDataSb("writingPartFile", filePath);
        StringBuffer createdDir;
        // Failing to create the directory ends the run before the page is written, whereas a
        // failed write of one file below only marks the result as false.
        if (!DirAutoCreate::ensureFileUtf8(filePath.getString(), createdDir, log)) {
            delete root;
            return false;
        }
        if (!FileSys::writeFileUtf8(filePath.getString(), part->getMimeBodyDb(), &log)) {
            log.LogError("Failed to write part file.");
            success = false;
        }
    }
    // Suppose part 3 is saved as "logo.png" and part 5 has the location "logo.png". Had part 3's
    // link been inserted at once, the search for part 5 would have caught it and sent both
    // references to one file.
    for (const auto& l : links)
        html.replaceAllOccurances(l.first.c_str(), l.second.c_str());
    delete root;

    if (normal) {
        html.toCRLF();
        if (!keepHtmlHeader)
            removeHtmlHeader(html);
    }
    if (writeHtmlFile) {
        XString path;
        _vnFilePath::CombineDirAndFilepathSkipAbs(unpackDir, htmlFilename, path);
        log.LogDataX("writingHtmlFile", path);
        if (!FileSys::writeFileUtf8(path.getUtf8(), html.getString(), html.getSize(), &log)) {
            log.LogError("Failed to write HTML output file.");
            return false;
        }
    }
    // The page is added after whatever the caller's buffer already holds. This point isn't reached
    // if writing the page file failed, so the buffer is then left alone.
    if (htmlOut)
        htmlOut->append(html);
    log.LogDataLong("success", success ? 1 : 0);
    return success;
}

// ---- the related enclosure and its HTML ----

void MhtmlUnpack::findMpRelatedPart(MimeMessage2& root, MimeMessage2*& enclosure, MimeMessage2*& htmlPart,
                                    LogBase& log)
{
    LogContextExitor lc(log, "findMpRelatedPart");
    // The search starts at the root, unless that is a mixed or alternative container. Then a
    // related first child is preferred, and failing that any related part found below.
    MimeMessage2* start = &root;
    if (root.isMultipartMixed() || root.isMultipartAlternative()) {
        MimeMessage2* first = root.getPart(0);
        if (first && first->isMultipartRelated())
            start = first;
        else if (MimeMessage2* r = root.findMultipartRelated())
            start = r;
    }
    // The companions are taken from the inner related part, but the HTML is still looked for from
    // start, since the page may sit in the outer one beside it.
    if (MimeMessage2* nested = start->findMultipartRelated()) {
        log.LogInfo("Found multipart/related under higher-level multipart/related.");
        enclosure = nested;
    } else
        enclosure = start;
    // Two fallbacks, the root's first child and then the root itself, ensure a non-null result. A
    // message with no parts thus serves as its own page.
    htmlPart = start->getHtmlBodyObject(log);
    if (!htmlPart)
        htmlPart = root.getPart(0);
    if (!htmlPart)
        htmlPart = &root;
}

// Sets m_baseLocation to the page's location up to and including the last slash, the prefix that
// locations of sibling parts tend to share. Without a header or a slash in it, the base stays
// empty and the steps that depend on it do nothing.
void MhtmlUnpack::getHtmlContentLocation(MimeMessage2& htmlPart, LogBase& log)
{
    LogContextExitor lc(log, "getHtmlContentLocation");
    StringBuffer loc;
    htmlPart.getHeaderFieldUtf8("Content-Location", loc, log);
    if (loc.getSize() == 0)
        return;
    VornUrl::logUrl(log, "htmlContentLocation", loc.getString());
    const char* s = loc.getString();
    const char* slash = strrchr(s, '/');
    if (slash) {
        StringBuffer cand;
        cand.appendN(s, (unsigned)(slash - s + 1));
        if (cand.equalsIgnoreCase("file://")) {
            const char* bs = strrchr(slash, '\\');
            if (bs) {
                cand.clear();
                cand.appendN(s, (unsigned)(bs - s + 1));
            }
        }
        // Ending in "//" means the only slashes were those of the scheme, as in a location with a
        // host and no path. The whole location plus a slash is then the base.
        if (cand.endsWith("//")) {
            m_baseLocation.setString(loc);
            m_baseLocation.appendChar('/');
            VornUrl::logUrl(log, "htmlOriginalDir2", m_baseLocation.getString());
        } else {
            m_baseLocation.setString(cand);
            VornUrl::logUrl(log, "htmlOriginalDir1", m_baseLocation.getString());
        }
    }
    if (m_baseLocation.beginsWith("file://") && !m_baseLocation.beginsWith("file:///"))
        m_baseLocation.replaceFirstOccurance("file://", "file:///");
}

void MhtmlUnpack::checkFixHtmlContentLocations(StringBuffer& html, LogBase& log)
{
    if (m_baseLocation.getSize() == 0)
        return;
    LogContextExitor lc(log, "checkFixHtmlContentLocations");
    StringBuffer recoded(m_baseLocation);
    UrlEncode::urlDecodeSb(recoded);
    recoded.replaceAllOccurances(" ", "%20");
    recoded.replaceCharUtf8('\\', '/');
    auto pass = [&](const char* ctxName, StringBuffer& spelling) {
        if (spelling.equals(recoded) || !html.containsSubstring(spelling.getString()))
            return;
        LogContextExitor pc(log, ctxName);
        int n = html.replaceAllOccurances(spelling.getString(), recoded.getString());
        VornUrl::logUrl(log, "htmlContentLocation", spelling.getString());
        VornUrl::logUrl(log, "htmlContentLocRecoded", recoded.getString());
        log.LogDataLong("numReplaced", n);
    };
    StringBuffer spelling(m_baseLocation);
    pass("htmlContentLocationReplace", spelling);
    spelling.replaceCharUtf8('\\', '/');
    VornUrl::logUrl(log, "sbHtmlContentLocationA", spelling.getString());
    pass("htmlContentLocationReplace2A", spelling);
    spelling.replaceAllOccurances(" ", "%20");
    VornUrl::logUrl(log, "sbHtmlContentLocationB", spelling.getString());
    pass("htmlContentLocationReplace2B", spelling);
    m_baseLocation.setString(spelling);
}

// Brings the page's bytes in line with the charset it declares. A page that declares none is
// labelled utf-8 and left in that encoding; one that names another known charset is encoded from
// UTF-8 into it.
void MhtmlUnpack::convertHtmlToUtf8(MimeMessage2& htmlPart, StringBuffer& html, LogBase& log)
{
    LogContextExitor lc(log, "convertHtmlToUtf8");
    int partCp = htmlPart.getCharsetCodePage();
    log.LogDataLong("htmlCodePage", partCp);
    StringBuffer charset;
    HtmlHelp::getCharset(html, charset, nullptr);
    log.LogDataSb("htmlCharset", charset);
    if (charset.getSize() == 0) {
        HtmlHelp::addCharsetMetaTag(html, "utf-8", log);
        charset.setString("utf-8");
    }
    // Markup in UTF-16 has a zero byte in each ASCII character, so a page without any in its first
    // 1000 bytes can't be what its label says. The charset is then taken from the part's header,
    // with utf-8 if that claims UTF-16 as well (1200) and windows-1252 if it names nothing.
    if (charset.equalsIgnoreCase("unicode") || charset.equalsIgnoreCase("utf-16")) {
        unsigned n = html.getSize() < 1000 ? html.getSize() : 1000;
        if (!memchr(html.getString(), 0, n)) {
            log.LogInfo("Must not really be unicode HTML, no zero bytes found...");
            log.LogDataLong("codePage", partCp);
            if (partCp == 1200)
                charset.setString("utf-8");
            else if (partCp != 0)
                htmlPart.getCharset(charset);
            else
                charset.setString("windows-1252");
        }
    }
    // This test is case-sensitive; "UTF-8" gets past it and is caught below by its code page,
    // 65001. An unknown charset yields 0 there, and the page stays as it is.
    if (charset.equals("utf-8"))
        return;
    _vnCharset cs;
    cs.setByName(charset.getString());
    int cp = cs.getCodePage();
    log.LogDataLong("toCodePage", cp);
    if (cp == 0 || cp == 65001)
        return;
    if (cp == 65000) {
        // For UTF-7 only the label in the page changes; no bytes are converted.
        html.replaceAllOccurances("utf-7", "utf-8");
        return;
    }
    log.LogInfo("Converting from utf-8 to toCodePage...");
    DataBuffer& body = htmlPart.getMimeBodyDb();
    EncodingConvert conv;
    DataBuffer out;
    // If the conversion fails, html keeps its present content and the run continues.
    if (conv.EncConvert(65001, cp, body.getData2(), body.getSize(), out, log)) {
        html.clear();
        html.append(out);
    }
}

// ---- naming part files ----

void MhtmlUnpack::buildPartPath(MimeMessage2& part, StringBuffer& partPath, StringBuffer& htmlPartPath,
                                LogBase& log)
{
    // Yields two paths for a part: partPath, where the file is written, and htmlPartPath, what the
    // page's links say. Both are cleared first, and an early return leaves them empty, which the
    // caller treats as a part without a place.
    LogContextExitor lc(log, "buildPartPath");
    partPath.clear();
    htmlPartPath.clear();
    if (!rewriteHtml) {
        StringBuffer loc;
        part.getHeaderFieldUtf8("Content-Location", loc, log);
        // In this mode the page isn't edited, so a file must lie exactly where the existing
        // reference points. That works for relative locations only.
        if (isHttpUrl(loc.getString()) || loc.beginsWithIgnoreCase("file:/")) {
            log.LogError("Cannot unpack in this mode when Content-Location contains URLs.");
            return;
        }
        if (loc.getSize() == 0)
            return;
        VornUrl::logUrl(log, "content-location", loc.getString());
        loc.chopAtFirstChar('#');
        loc.chopAtFirstChar('?');
        // The slashes are unified before leading ones are stripped and before stepsUp, which knows
        // only '/'. "\img\a.png?v=1" ends up as "img/a.png".
        loc.replaceCharUtf8('\\', '/');
        unsigned lead = 0;
        while (loc.charAt(lead) == '/')
            ++lead;
        loc.removeChunk(0, lead);
        // A part never lands outside the unpack directory.
        if (loc.getSize() == 0 || stepsUp(loc.getString()))
            return;
        StringBuffer path;
        if (!SavedNames::cleanRelativePath(loc, path)) {
            // A location that names a directory: a generated name inside it.
            StringBuffer generated, clean;
            generatedName(part, generated, log);
            SavedNames::cleanFileName(generated, clean);
            path.append(clean);
        }
        if (m_names->claim(unpackDir.getUtf8(), "", path) && log.m_verbose)
            log.LogInfo("Making filename unique...");
        partPath.setString(path);
        htmlPartPath.setString(path);
        return;
    }

    StringBuffer raw, name;
    getContentFilename(part, raw, log);
    if (!SavedNames::cleanFileName(raw, name)) {
        generatedName(part, raw, log);
        SavedNames::cleanFileName(raw, name);
    }
    // The prefix and the name share one path component.
    const unsigned prefixLen = partNamePrefix.getUtf8Sb().getSize();
    // Trims the name so that prefix and name together fit one path component, keeping the
    // extension. The test also keeps the unsigned subtraction from wrapping when the prefix is
    // longer than the limit; with 16 bytes or fewer left over, the name isn't shortened.
    if (prefixLen + 16 < _vnFilePath::MaxNameBytes())
        _vnFilePath::ShortenKeepingExtension(name, _vnFilePath::MaxNameBytes() - prefixLen);
    log.LogDataSb("filenameNoPath", name);
    // Claimed only after shortening, because two long names that differ near the end could become
    // equal once cut. The result just controls the log line.
    if (m_names->claim(m_partsDir.getString(), partNamePrefix.getUtf8(), name) && log.m_verbose)
        log.LogInfo("Making filename unique...");

    auto start = [&](StringBuffer& out, XString& dir) {
        const StringBuffer& d = dir.getUtf8Sb();
        if (d.getSize() > 0 && !d.equals(".")) {
            out.append(d);
            if (d.lastChar() != '/')
                out.appendChar('/');
        }
        // A directory given as "img\" has just become "img\/". Folding that pair first gives
        // "img/", while converting the backslash alone would give "img//".
        out.replaceAllOccurances("\\/", "/");
        out.replaceCharUtf8('\\', '/');
    };
    StringBuffer fileName(partNamePrefix.getUtf8());
    fileName.append(name);
    // The link and the file take their directories from separate settings, so the page can refer
    // to a place other than the one written to, even a web URL.
    start(htmlPartPath, htmlPartsSubdir);
    start(partPath, partsSubdir);
    partPath.append(fileName);
    if (!relativePartPaths) {
        LogContextExitor rc(log, "relPartPaths");
        toFullPath(unpackDir, partPath);
    }
    // A link that already starts with a web URL is absolute and must not be joined to a local
    // directory.
    if (!relativeHtmlPaths && !isHttpUrl(htmlPartPath.getString())) {
        LogContextExitor rc(log, "relPartUrlPaths");
        // An empty link directory means the unpack directory itself; "." gives the path functions
        // something to resolve.
        if (htmlPartPath.getSize() == 0)
            htmlPartPath.setString(".");
        toFullPath(unpackDir, htmlPartPath);
        if (htmlPartPath.lastChar() != '/')
            htmlPartPath.appendChar('/');
    }
    // The name is encoded only in the link and only after the directory has been resolved, so the
    // path functions work on plain text. A file called "50%.png" keeps that name on disk and is
    // linked as "50%25.png".
    appendLinkName(fileName.getString(), fileName.getSize(), htmlPartPath);
    VornUrl::logUrl(log, "partPath", partPath.getString());
    VornUrl::logUrl(log, "htmlPartPath", htmlPartPath.getString());
}

// Tries the sources in turn until one is non-empty: the part's name, the last segment of its
// Content-Location, its MIME filename, and finally a generated name. The result is still raw, and
// buildPartPath cleans it before use.
void MhtmlUnpack::getContentFilename(MimeMessage2& part, StringBuffer& out, LogBase& log)
{
    LogContextExitor lc(log, "getContentFilename");
    out.clear();
    part.getName(out);
    if (out.getSize() > 0)
        log.LogDataSb("content-name", out);
    if (out.getSize() == 0) {
        StringBuffer loc;
        part.getHeaderFieldUtf8("Content-Location", loc, log);
        if (loc.getSize() > 0) {
            VornUrl::logUrl(log, "content-location", loc.getString());
            loc.chopAtFirstChar('#');
            loc.chopAtFirstChar('?');
            const char* slash = strrchr(loc.getString(), '/');
            // A location that ends in a slash leaves nothing here, so the next source gets its
            // turn.
            out.setString(slash ? slash + 1 : loc.getString());
            log.LogDataSb("content-location2", out);
        }
    }
    if (out.getSize() == 0) {
        part.getMimeFilename(out);
        if (out.getSize() > 0)
            log.LogDataSb("disp-filename", out);
    }
    // A name made only of blanks is empty after the trim, hence the second check.
    out.trim2();
    if (out.getSize() == 0)
        generatedName(part, out, log);
}

// Builds a name from the shared counter and the content type: number 7 with "image/png" gives
// "vnContent_7.png". Without a subtype the extension is ".dat".
void MhtmlUnpack::generatedName(MimeMessage2& part, StringBuffer& out, LogBase& log)
{
    out.setString("vnContent_");
    out.append((unsigned)nextContentFilenameIdx.fetch_add(1));
    StringBuffer ct;
    part.getContentType(ct);
    const char* slash = strchr(ct.getString(), '/');
    if (slash && slash[1]) {
        // The subtype as one extension, never a path of its own.
        StringBuffer sub(slash + 1);
        sub.replaceCharUtf8('/', '_');
        sub.replaceCharUtf8('\\', '_');
        out.appendChar('.');
        out.append(sub);
    } else
        out.append(".dat");
    log.LogDataSb("generated-name", out);
}

// ---- rewriting the references to one part ----

int MhtmlUnpack::doHtmlReplacements(MimeMessage2& part, const char* replacement, bool quote, StringBuffer& html,
                                    LogBase& log)
{
    // Returns a count whose only firm meaning is zero or not zero. Content-ID and all forms of the
    // location are tried together, as a page may mix them; the part's name and the escaped
    // spellings are tried only if those found nothing.
    LogContextExitor lc(log, "doHtmlReplacements");
    VornUrl::logUrl(log, "replacementPath", replacement);
    StringBuffer cid, loc, loc2;
    part.getHeaderFieldUtf8("Content-ID", cid, log);
    // The header writes the ID in angle brackets, but a cid reference has none: "<img1>" becomes "
    // img1 " and then "img1".
    cid.replaceCharUtf8('<', ' ');
    cid.replaceCharUtf8('>', ' ');
    cid.trim2();
    log.LogDataSb("CID", cid);
    part.getHeaderFieldUtf8("Content-Location", loc, log);
    // Decoded, so the searches start from plain text; replaceContentLocation2 adds the %20
    // spelling itself.
    UrlEncode::urlDecodeSb(loc);
    VornUrl::logUrl(log, "contentLocation", loc.getString());
    generateContentLocation2(loc.getString(), loc2);
    if (loc2.getSize() > 0)
        VornUrl::logUrl(log, "contentLocation2", loc2.getString());

    int count = 0;
    if (cid.getSize() > 0)
        count += replaceCidInHtml(cid.getString(), replacement, quote, html, log);
    StringBuffer remainder;
    if (loc.getSize() > 0) {
        if (loc.beginsWith(m_baseLocation.getString())) {
            LogContextExitor rc(log, "relativeContentLocation");
            remainder.setString(loc);
            if (m_baseLocation.getSize() > 0)
                remainder.replaceFirstOccurance(m_baseLocation.getString(), "");
            if (remainder.getSize() > 0)
                count += replaceContentLocationInHtml(remainder.getString(), replacement, html, log);
        }
        count += replaceContentLocationInHtml(loc.getString(), replacement, html, log);
    }
    if (loc2.getSize() > 0 && !loc2.equals(loc))
        count += replaceContentLocationInHtml(loc2.getString(), replacement, html, log);
    if (count > 0)
        return count;
    count = replaceWithName(part, replacement, html, log);
    if (count > 0)
        return count;
    StringBuffer* fallbacks[] = {&remainder, &loc, &loc2};
    for (StringBuffer* f : fallbacks) {
        // The last attempt suits only text with '&' or a space in it, and skips text that is
        // already escaped. "a b&c.png" is then searched for as "a+b&amp;c.png".
        if (f->getSize() == 0 || (!f->containsChar('&') && !f->containsChar(' ')) ||
            f->containsSubstringNoCase("&amp;"))
            continue;
        StringBuffer alt(*f);
        alt.replaceAllOccurances("&", "&amp;");
        alt.replaceAllOccurances(" ", "+");
        count = replaceContentLocationInHtml(alt.getString(), replacement, html, log);
        if (count > 0)
            return count;
    }
    return 0;
}

// Derives a shorter form of the location: the path of a web URL, otherwise what follows the last
// slash. Empty means there is no form worth a further search. location must not point into out,
// which is cleared first.
void MhtmlUnpack::generateContentLocation2(const char* location, StringBuffer& out)
{
    out.clear();
    if (strncasecmp(location, "http:", 5) == 0 || strncasecmp(location, "https:", 6) == 0) {
        VornUrl::getHttpUrlPath(location, out);
    } else {
        const char* slash = strrchr(location, '/');
        if (!slash)
            return;
        out.setString(slash + 1);
        out.stripDirectory();
    }
    if (out.equals(location))
        out.clear();
}

// The quotes at both ends belong to the search text, so "a.png" doesn't match inside "data.png" or
// "a.png.bak". Matching ignores case, and the attribute name is written back in lower case.
int MhtmlUnpack::replaceContentLocationInHtml(const char* location, const char* replacement, StringBuffer& html,
                                              LogBase& log)
{
    LogContextExitor lc(log, "replaceContentLocationInHtml");
    static const char* attrs[] = {"src=\"", "href=\"", "background=\""};
    int count = 0;
    for (const char* a : attrs) {
        StringBuffer search(a), repl(a);
        search.append(location);
        search.appendChar('"');
        repl.append(replacement);
        repl.appendChar('"');
        count += replaceContentLocation2(search.getString(), repl.getString(), html, log);
    }
    // HTML also allows attribute values without quotes; that form is tried for background only,
    // after the quoted ones.
    StringBuffer search("background="), repl("background=");
    search.append(location);
    repl.append(replacement);
    count += replaceContentLocation2(search.getString(), repl.getString(), html, log);
    return count;
}

int MhtmlUnpack::replaceContentLocation2(const char* search, const char* replacement, StringBuffer& html,
                                         LogBase& log)
{
    LogContextExitor lc(log, "replaceContentLocation2");
    int n = html.replaceAllOccurancesNoCase(search, replacement);
    if (n && log.m_verbose) {
        LogContextExitor rc(log, "replace1");
        VornUrl::logUrl(log, "searchStr", search);
        VornUrl::logUrl(log, "replaceStr", replacement);
        log.LogDataLong("numReplaced", n);
    }
    // A page may write the same location with its spaces escaped, so "my pic.png" is also searched
    // for as "my%20pic.png". Both counts go into the result.
    if (strchr(search, ' ')) {
        StringBuffer s2(search);
        s2.replaceAllOccurances(" ", "%20");
        int m = html.replaceAllOccurancesNoCase(s2.getString(), replacement);
        if (m && log.m_verbose) {
            LogContextExitor rc(log, "replace2");
            VornUrl::logUrl(log, "searchStr", s2.getString());
            VornUrl::logUrl(log, "replaceStr", replacement);
            log.LogDataLong("numReplaced", m);
        }
        n += m;
    }
    return n;
}

// Replaces references by Content-ID wherever they occur, not just in certain attributes. With
// quote set, the replacement brings its own quotes, because a link with a space in it would break
// off at that space in an unquoted attribute.
int MhtmlUnpack::replaceCidInHtml(const char* cid, const char* replacement, bool quote, StringBuffer& html,
                                  LogBase& log)
{
    LogContextExitor lc(log, "replaceCids");
    StringBuffer repl(replacement);
    bool quoted = quote;
    if (quoted) {
        repl.prepend("\"");
        repl.appendChar('"');
    }
    StringBuffer w1("cid:"), w2("CID:");
    w1.append(cid);
    w2.append(cid);
    int n1 = html.replaceAllWordOccurances(w1.getString(), repl.getString(), true);
    int n2 = html.replaceAllWordOccurances(w2.getString(), repl.getString(), true);
    if (log.m_verbose) {
        LogContextExitor r1(log, "replace1");
        log.LogDataLong("numReplaced", n1);
        LogContextExitor r2(log, "replace2");
        log.LogDataLong("numReplaced", n2);
    }
    int n3 = 0;
    // A reference that was quoted already now has two quotes on each side, and this step reduces
    // them to one. These hits are added to the sum, which can therefore exceed the number of
    // references.
    if (quoted) {
        StringBuffer doubled("\"");
        doubled.append(repl);
        doubled.appendChar('"');
        n3 = html.replaceAllOccurances(doubled.getString(), repl.getString());
    }
    return n1 + n2 + n3;
}

// Fallback for pages that refer to a part by its bare name; only src attributes are searched. A
// part without a name gives 0.
int MhtmlUnpack::replaceWithName(MimeMessage2& part, const char* replacement, StringBuffer& html, LogBase& log)
{
    LogContextExitor lc(log, "replaceWithName");
    StringBuffer name;
    part.getName(name);
    if (name.getSize() == 0)
        return 0;
    StringBuffer search("src=\""), repl("src=\"");
    search.append(name);
    search.appendChar('"');
    repl.append(replacement);
    repl.appendChar('"');
    int n = html.replaceAllOccurancesNoCase(search.getString(), repl.getString());
    if (log.m_verbose) {
        LogContextExitor rc(log, "replaceWithName");
        VornUrl::logUrl(log, "searchStr", search.getString());
        VornUrl::logUrl(log, "replaceStr", repl.getString());
        log.LogDataLong("numReplaced", n);
    }
    return n;
}

// Reduces the page to what lies between the opening and closing body tags. Each position is looked
// up afresh after a removal, since the text before it has shifted.
void MhtmlUnpack::removeHtmlHeader(StringBuffer& html)
{
    int head = html.indexOfNoCase("<head");
    int headEnd = html.indexOfNoCase("</head>");
    // 7 is the length of the closing head tag. With head at 6 and its end tag at 40, 41 bytes go,
    // from 6 up to 47. The last test keeps the length positive if the tags come in the wrong
    // order, as it is cast to unsigned.
    if (head > 0 && headEnd >= 0 && headEnd + 7 > head)
        html.removeChunk((unsigned)head, (unsigned)(headEnd + 7 - head));
    int body = html.indexOfNoCase("<body");
    if (body >= 0) {
        const char* gt = strchr(html.getString() + body, '>');
        // The cut runs from the very start of the page through the '>' of the body tag, attributes
        // included. If that tag is never closed, the whole text is removed.
        unsigned end = gt ? (unsigned)(gt - html.getString()) + 1 : html.getSize();
        html.removeChunk(0, end);
    }
    int bodyEnd = html.indexOfNoCase("</body");
    if (bodyEnd >= 0)
        html.chopAt((unsigned)bodyEnd);
}
