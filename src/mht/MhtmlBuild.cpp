// Building the multipart/related message: the page as the first part, each
// fetched resource as a further part, frame pages converted into parts of
// the same message, and the header fields that tell MHT from EML.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/StringPair.h"
#include "email/Email2.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"
#include "http/VornUrl.h"
#include "io/DateParser.h"
#include "io/VornSysTime.h"
#include "mht/Mhtml.h"
#include "mime/MimeMessage2.h"
#include "xml/HtmlHelp.h"

namespace {

const char* kLocationField = "Html--Url--Location";
// Frames that contain themselves stop here.
const int kMaxFrameDepth = 8;

}  // namespace

void Mhtml::locationToUtf8(const char* location, XString& out)
{
    // Locations are the page's bytes; files and URLs are named in UTF-8.
    int cp = pageCharset.getCodePage();
    if (cp == 0 || cp == 65001) {
        out.setFromUtf8(location);
        return;
    }
    EncodingConvert conv;
    DataBuffer utf8;
    LogNull log;
    if (conv.EncConvert(cp, 65001, (const unsigned char*)location, (unsigned)strlen(location), utf8, log)) {
        StringBuffer sb;
        sb.append(utf8);
        out.setFromSbUtf8(sb);
    } else
        out.setFromUtf8(location);
}

void Mhtml::dropUtf8Bom(DataBuffer& bytes, unsigned minSize)
{
    const unsigned char* b = bytes.getData2();
    if (bytes.getSize() >= minSize && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        bytes.removeChunk(0, 3);
}

void Mhtml::writeDebugFile(const char* path, const StringBuffer& text)
{
    LogNull log;
    text.saveToFileUtf8(path, &log);
}

bool Mhtml::isXml(const StringBuffer& html)
{
    const char* p = html.getString();
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
    return strncmp(p, "<?xml ", 6) == 0 && !html.containsSubstring("<!DOCTYPE html");
}

// ---- finishing a conversion ----

bool Mhtml::convertHtml1(StringBuffer& html, _clsTls& tls, bool mht, StringBuffer& out, XString& localDir,
                         LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor lc(log, "convertHtml1");
    StringBuffer base;
    if (HtmlHelp::getBase(html.getString(), base) && base.getSize() > 0) {
        currentContext()->baseUrl.setString(base);
        if (base.beginsWith("http") || base.beginsWith("HTTP"))
            isLocalFile = false;
    }
    addedUrls.removeAllSbs();
    frameCounter = 0;
    m_nestDepth = 0;
    if (debugBeforeSet && !DebugHtmlBefore.isEmpty())
        writeDebugFile(DebugHtmlBefore.getUtf8(), html);

    MimeMessage2* top = MimeMessage2::createNewObject();
    if (!top)
        return false;
    top->newMultipartRelated(log);
    StringBuffer scratch;
    bool ok = convertHtml2(html, tls, scratch, false, *top, localDir, log, pm);
    addedUrls.removeAllSbs();

    {
        // The type parameter of multipart/related (RFC 2387 section 3.1),
        // written into the field the MIME layer built.
        StringBuffer ct;
        top->getHeaderFieldUtf8("Content-Type", ct, log);
        StringBuffer typed("multipart/related; type=\"");
        typed.append(isXml(html) ? "text/xml" : "text/html");
        typed.append("\";");
        ct.replaceFirstOccurance("multipart/related;", typed.getString());
        top->setContentTypeExplicit_careful(ct.getString(), log);
    }
    // A page without resources is a single-part message: the page's own
    // entity without its location, under the message's header fields.
    MimeMessage2* msg = top;
    if (top->getNumParts() == 1) {
        msg = top->extractPart(0);
        msg->removeHeaderField(kLocationField, true, log);
        delete top;
        top = msg;
    }
    top->addReplaceHeaderFieldUtf8("MIME-Version", "1.0", log);
    if (to.getSize() > 0)
        top->addReplaceHeaderFieldUtf8("To", to.getString(), log);
    if (from.getSize() > 0)
        top->addReplaceHeaderFieldUtf8("From", from.getString(), log);
    if (addUnsent)
        top->addReplaceHeaderFieldUtf8("X-Unsent", "1", log);
    if (!mht) {
        VornSysTime now;
        now.getCurrentLocal();
        StringBuffer date;
        DateParser().generateMailDate(now, date);
        top->addReplaceHeaderFieldUtf8("Date", date.getString(), log);
    }
    DataBuffer text;
    top->getMimeTextDb(text, log);
    delete top;
    StringBuffer sbText;
    sbText.append(text);
    sbText.replaceAllOccurances(kLocationField, "Content-Location");
    out.append(sbText);
    initializeContext();
    return ok;
}

// ---- one page: the passes, then its parts ----

bool Mhtml::convertHtml2(StringBuffer& html, _clsTls& tls, StringBuffer& out, bool subPage, MimeMessage2& root,
                         XString& localDir, LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor lc(log, "convertHtml2");
    if (!mhtMode)
        html.replaceAllOccurances("\r", " ");
    html.trim2();
    static const char* caseFixes[][2] = {
        {"<BODY", "<body"}, {"<FRAME", "<frame"}, {"<TABLE", "<table"}, {"<TD", "<td"},
        {"<IFRAME", "<iframe"}, {"<NOSCRIPT", "<noscript"}, {"<SCRIPT", "<script"}, {"</IFRAME", "</iframe"},
        {"</NOSCRIPT", "</noscript"}, {"</SCRIPT", "</script"}, {"</TITLE", "</title"}, {"<TITLE", "<title"},
        {"<INPUT", "<input"}, {"<IMG", "<img"}, {"<IMAGE", "<img"}, {"<image", "<img"}, {"<LINK", "<link"},
        {"BACKGROUND-IMAGE", "background-image"}, {"<V:", "<v:"}};
    for (auto& f : caseFixes)
        html.replaceAllOccurances(f[0], f[1]);
    dropScripts = NoScripts || (!PreferMHTScripts && html.containsSubstring("<noscript>"));
    if (!mhtMode && !html.beginsWith("<!DOCTYPE"))
        html.prepend("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">");

    addExtraStyleSheets(html, tls, localDir, log, pm);
    ExtPtrArraySb styles, scripts;
    styles.m_ownsObjects = true;
    scripts.m_ownsObjects = true;
    extractStyles(html, tls, true, localDir, styles, log, pm);
    if (mhtMode && !dropScripts)
        updateSrcRefs(html, "<script", true, log);
    extractScripts(html, scripts, log);
    if (!mhtMode) {
        log.LogInfo("Removing IFRAME tags..");
        removeIframes(html, log);
        log.LogInfo("Removing HTML comments..");
        removeComments(html);
        log.LogInfo("Removing NOSCRIPT tags..");
        removeNoScriptTags(html);
    } else if (dropScripts) {
        log.LogInfo("Removing NOSCRIPT tags..");
        removeNoScriptTags(html);
    }

    StringBuffer declared;
    HtmlHelp::getCharset(html, declared, nullptr);
    log.LogDataSb("htmlCharset", declared);
    MimeMessage2* pagePart = nullptr;
    if (!subPage) {
        pagePart = MimeMessage2::createNewObject();
        if (!pagePart)
            return false;
        pagePart->setContentType(isXml(html) ? "text/xml" : "text/html", log);
        if (pageCharset.getCodePage() != 0) {
            log.LogDataLong("CodePage1", pageCharset.getCodePage());
        } else if (declared.getSize() > 0 && pageCharset.setByName(declared.getString())) {
            log.LogDataLong("codePage2", pageCharset.getCodePage());
        } else {
            int cp = determineCharset(html, log);
            pageCharset.setByCodePage(cp);
            log.LogDataLong("codePage3", cp);
        }
        pagePart->setCharset(pageCharset, log);
    }
    if (declared.getSize() == 0) {
        StringBuffer meta("</title><META http-equiv=\"Content-Type\" content=\"text/html;charset=");
        meta.append(pageCharset.getName());
        meta.append("\">");
        html.replaceFirstOccurance("</title>", meta.getString());
    }

    getFrameUrlsAndUpdate(html, "<frame ", log);
    if (mhtMode)
        getFrameUrlsAndUpdate(html, "<iframe ", log);
    getImageUrlsAndUpdate2(html, "<img", log);
    getImageUrlsAndUpdate2(html, "<v:", log);
    updateSrcRefs(html, "<input", false, log);
    {
        LogContextExitor mc(log, "makeAbsoluteUrls");
        makeAbsoluteUrls(html, "<area", "href", log);
        makeAbsoluteUrls(html, "<a ", "href", log);
        makeAbsoluteUrls(html, "<a\r", "href", log);
        makeAbsoluteUrls(html, "<a\n", "href", log);
        makeAbsoluteUrls(html, "<a\t", "href", log);
        makeAbsoluteUrls(html, "<embed", "src", log);
        makeAbsoluteUrls(html, "<form", "action", log);
    }
    if (mhtMode && !dropScripts)
        updateMouseOvers(html, log);
    updateLinkHrefs(html, tls, localDir, log, pm);
    if (!mhtMode || dropScripts)
        removeTagEvents(html);
    {
        LogContextExitor bc(log, "updateTagBackgroundImages");
        updateTagBackgroundImage2(html, "<body", log);
        updateTagBackgroundImage2(html, "<table", log);
        updateTagBackgroundImage2(html, "<td", log);
    }
    restoreScripts(html, scripts);
    restoreStyles(html, styles);
    // An archive is kept and passed on: the URLs written into it (resolved
    // against a page URL that carried a login) hold no user information.
    VornUrl::withoutUserInfo(html.getString(), html);

    if (pagePart) {
        if (debugAfterSet && !DebugHtmlAfter.isEmpty())
            writeDebugFile(DebugHtmlAfter.getUtf8(), html);
        pagePart->setMimeBodyString_Unencoded(html, pageCharset, log);
        pagePart->setContentEncoding("quoted-printable", log);
        if (pageUrl.getSize() > 0) {
            StringBuffer loc;
            VornUrl::withoutUserInfo(pageUrl.getString(), loc);
            pagePart->addReplaceHeaderFieldUtf8(kLocationField, loc.getString(), log);
        }
        root.addPartInFront(pagePart);
    }

    if (!addResources(html, tls, root, localDir, log, pm))
        return false;

    if (subPage) {
        out.setString(html);
        return true;
    }
    // "cid:" references whose resource never became a part point at the
    // resource's location again.
    int replaced = 0;
    ExtPtrArraySb keys, urls;
    keys.m_ownsObjects = true;
    urls.m_ownsObjects = true;
    cidToUrl.toParallelArrays(keys, urls);
    for (int i = 0; i < keys.getSize() && i < urls.getSize(); ++i) {
        const char* k = keys.strAt(i);
        if (!k || strlen(k) < 5 || strcasecmp(k, "cid:") == 0)
            continue;
        html.replaceAllOccurances(k, urls.strAt(i));
        ++replaced;
    }
    if (replaced && pagePart) {
        VornUrl::withoutUserInfo(html.getString(), html);
        pagePart->setMimeBodyString_Unencoded(html, pageCharset, log);
    }
    return true;
}

bool Mhtml::addResources(StringBuffer& html, _clsTls& tls, MimeMessage2& root, XString& localDir, LogBase& log,
                         ProgressMonitor* pm)
{
    MhtmlContext* ctx = currentContext();
    // The list as it stood when the walk began: a frame page adds to its own.
    ExtPtrArray entries;
    entries.m_ownsObjects = true;
    for (int i = 0; i < ctx->contentParts.getSize(); ++i) {
        StringPair* p = (StringPair*)ctx->contentParts.elementAt(i);
        if (p)
            entries.appendObject(StringPair::createNewObject2(p->getKey(), p->getValue()));
    }
    for (int i = 0; i < entries.getSize(); ++i) {
        StringPair* p = (StringPair*)entries.elementAt(i);
        if (!p)
            continue;
        uint32_t startTick = Psdk::getTickCount();
        const char* location = p->getKey();
        const char* cid = p->getValue();
        if (!location || !*location || addedUrls.containsString(location))
            continue;
        LogContextExitor ec(log, "externalContent");
        VornUrl::logUrl(log, "contentLocation", location);
        log.LogData("contentCID", cid);
        if (UseCids && !html.containsSubstring(cid) && !html.containsSubstringNoCase("<frameset") &&
            !isHtmlUrl(location)) {
            log.LogInfo("Skipping content because it is not referenced in the HTML.");
            continue;
        }
        if (isImageExcluded(location)) {
            log.LogInfo("Skipping because explicitly excluded.");
            continue;
        }
        XString loc, fetchDir;
        locationToUtf8(location, loc);
        DataBuffer bytes;
        if (!getImage(loc, tls, bytes, localDir, fetchDir, log, pm)) {
            log.LogError("Failed to download or include external content.");
            continue;
        }
        StringBuffer key("cid:");
        key.append(cid);
        cidToUrl.hashDeleteSb(key);
        addedUrls.appendString(location);

        MimeMessage2* part = MimeMessage2::createNewObject();
        if (!part)
            return false;
        StringBuffer contentType;
        bool isImage = false, isPdf = false, isScript = false;
        examineContentData(bytes, location, *part, contentType, isImage, isPdf, isScript, log);
        if (isScript) {
            delete part;
            continue;
        }
        StringBuffer name;
        generateMimeNameAttr(contentType.getString(), location, name, log);
        part->setNameUtf8(name.getString(), log);
        if (UseInline || UseFilename)
            part->setContentDisposition("inline", UseFilename ? name.getString() : nullptr, log);

        // Transfer encoding, from the extension of the whole location.
        const char* encoding = "base64";
        bool subPage = false;
        const char* dot = strrchr(location, '.');
        _vnCharset partCharset;
        if (dot) {
            if (strncasecmp(dot, ".js", 3) == 0)
                encoding = "quoted-printable";
            else if (strcasecmp(dot, ".css") == 0) {
                encoding = "quoted-printable";
                partCharset.setByName("iso-8859-1");
            } else if (!isImage && !isPdf &&
                       (strncasecmp(dot, ".ht", 3) == 0 || strncasecmp(dot, ".as", 3) == 0 ||
                        strncasecmp(dot, ".cf", 3) == 0 || contentType.equalsIgnoreCase("text/html"))) {
                encoding = "quoted-printable";
                subPage = true;
                StringBuffer sub, cs;
                sub.append(bytes);
                HtmlHelp::getCharset(sub, cs, nullptr);
                if (cs.getSize() > 0)
                    partCharset.setByName(cs.getString());
            }
        }
        part->setContentEncoding(encoding, log);
        if (UseCids) {
            StringBuffer id;
            if (cid[0] == '<')
                id.setString(cid);
            else {
                id.setString("<");
                id.append(cid);
                id.appendChar('>');
            }
            part->addReplaceHeaderFieldUtf8("Content-ID", id.getString(), log);
        } else {
            StringBuffer l;
            VornUrl::withoutUserInfo(location, l);
            l.cvAnsiToUtf8(log);
            part->addReplaceHeaderFieldUtf8(kLocationField, l.getString(), log);
        }
        if (!subPage) {
            _vnCharset none;
            part->setMimeBody8Bit_2(bytes.getData2(), bytes.getSize(), none, 0, false, log);
            if (partCharset.getCodePage() != 0)
                part->setCharset(partCharset, log);
        } else {
            convertSubPage(bytes, location, tls, root, *part, fetchDir, log, pm);
        }
        part->setContentEncoding(encoding, log);
        log.LogInfo("Successfully added content (2)");
        log.LogDataSb("content_type", contentType);
        root.addPart(part);
        log.LogElapsedMs("contentPartTime", startTick);
    }
    return true;
}

bool Mhtml::convertSubPage(DataBuffer& bytes, const char* location, _clsTls& tls, MimeMessage2& root,
                           MimeMessage2& part, XString& fetchDir, LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor lc(log, "htmlSubPart");
    StringBuffer sub;
    sub.append(bytes);
    if (m_nestDepth >= kMaxFrameDepth) {
        part.setMimeBodyString_Unencoded(sub, pageCharset, log);
        return false;
    }
    uint32_t n = ++frameCounter;
    if (debugAfterSet && !DebugHtmlAfter.isEmpty()) {
        StringBuffer name("beforeFrame_");
        name.append(n);
        name.append(".html");
        writeDebugFile(name.getString(), sub);
    }
    pushContext();
    checkSwitchDir(location, log);
    getRootAndBase(location, &log);
    isHtmlString = false;
    isLocalFile = strncasecmp(location, "http", 4) != 0;
    ++m_nestDepth;
    StringBuffer rewritten;
    convertHtml2(sub, tls, rewritten, true, root, fetchDir, log, pm);
    --m_nestDepth;
    part.setMimeBodyString_Unencoded(rewritten, pageCharset, log);
    uint32_t nested = frameCounter;
    frameCounter = n > nested ? n : nested;
    popContext();
    if (debugAfterSet && !DebugHtmlAfter.isEmpty()) {
        StringBuffer name("afterFrame_");
        name.append(n);
        name.append(".html");
        writeDebugFile(name.getString(), rewritten);
    }
    return true;
}

// ---- charset of an undeclared page ----

int Mhtml::determineCharset(StringBuffer& html, LogBase& log)
{
    EncodingConvert conv;
    DataBuffer out;
    const unsigned char* p = (const unsigned char*)html.getString();
    unsigned n = html.getSize();
    if (conv.EncConvert(28591, 65001, p, n, out, log)) {
        bool latin1InUtf8 = false;
        for (unsigned i = 0; i + 1 < n; ++i)
            if ((p[i] == 0xC2 || p[i] == 0xC3) && p[i + 1] >= 0x80) {
                latin1InUtf8 = true;
                break;
            }
        if (!latin1InUtf8)
            return 28591;
        DataBuffer back;
        if (conv.EncConvert(65001, 28591, p, n, back, log)) {
            html.clear();
            html.append(back);
            return 28591;
        }
        back.clear();
        if (conv.EncConvert(65001, 1252, p, n, back, log)) {
            html.clear();
            html.append(back);
            return 1252;
        }
        return 65001;
    }
    out.clear();
    if (conv.EncConvert(65001, 1200, p, n, out, log))
        return 65001;
    static const int tries[] = {28592, 932, 936, 949, 950, 28598, 28599, 28595, 28594};
    for (int cp : tries) {
        out.clear();
        if (conv.EncConvert(cp, 65001, p, n, out, log))
            return cp;
    }
    out.clear();
    if (conv.EncConvert(1200, 65001, p, n, out, log))
        return 1200;
    return 65001;
}

// ---- recognising and naming a resource ----

void Mhtml::examineContentData(DataBuffer& bytes, const char* location, MimeMessage2& part,
                               StringBuffer& contentType, bool& isImage, bool& isPdf, bool& isScript, LogBase& log)
{
    LogContextExitor lc(log, "examineContentData");
    isImage = isPdf = isScript = false;
    contentType.clear();
    const unsigned char* b = bytes.getData2();
    unsigned n = bytes.getSize();
    if (n >= 5) {
        if (b[0] == 'G' && b[1] == 'I' && b[2] == 'F' && b[3] == '8')
            contentType.setString("image/gif");
        else if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
            contentType.setString("image/jpeg");
        else if (b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G')
            contentType.setString("image/png");
        else if (b[0] == 'B' && b[1] == 'M' && memchr(b, 0, n))
            contentType.setString("image/bmp");
        if (contentType.getSize() > 0)
            isImage = true;
        else if (n >= 6 && memcmp(b, "%PDF-", 5) == 0) {
            contentType.setString("application/pdf");
            isPdf = true;
        }
    }
    if (contentType.getSize() == 0) {
        const char* dot = location ? strrchr(location, '.') : nullptr;
        if (!dot) {
            contentType.setString("application/octet-stream");
        } else {
            StringBuffer ext(dot + 1);
            ext.toLowerCase();
            if (ext.lastChar() == '/') {
                contentType.setString("text/html");
            } else {
                Email2::getTypeFromExtension(ext.getString(), contentType);
                if (contentType.equals("application/x-javascript") || contentType.equals("text/javascript") ||
                    contentType.equals("application/javascript")) {
                    contentType.setString("application/octet-stream");
                    if (!(mhtMode && !dropScripts)) {
                        log.LogInfo("Not including because this is a script.");
                        isScript = true;
                    }
                } else if (contentType.getSize() == 0) {
                    contentType.setString(strncasecmp(location, "http", 4) == 0 ? "text/html"
                                                                                : "application/octet-stream");
                }
            }
        }
    }
    part.setContentType(contentType.getString(), log);
}

void Mhtml::generateMimeNameAttr(const char* contentType, const char* location, StringBuffer& name, LogBase& log)
{
    LogContextExitor lc(log, "generateMimeNameAttr");
    const char* slash = strrchr(location, '/');
    name.setString(slash ? slash + 1 : location);
    name.chopAtFirstChar('?');
    name.removeCharOccurances(';');
    name.removeCharOccurances('=');
    if (strncmp(contentType, "image", 5) == 0) {
        const char* ext = nullptr;
        const char* bare = nullptr;
        if (strcmp(contentType, "image/gif") == 0)
            ext = bare = ".gif";
        else if (strcmp(contentType, "image/jpeg") == 0) {
            ext = ".jpg";
            bare = ".jpeg";
        } else if (strcmp(contentType, "image/png") == 0)
            ext = bare = ".png";
        else if (strcmp(contentType, "image/bmp") == 0)
            ext = bare = ".bmp";
        if (ext) {
            if (name.containsChar('.')) {
                name.chopAtFirstChar('.');
                name.append(ext);
            } else
                name.append(bare);
        }
    }
    name.cvAnsiToUtf8(log);
}
