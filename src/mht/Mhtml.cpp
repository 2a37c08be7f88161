// The archiver object, its entry operations with their page-loading halves,
// the page contexts and the request headers.
#include "mht/Mhtml.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/ParseEngine.h"
#include "core/Psdk.h"
#include "core/StringPair.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "http/HttpRequestBuilder.h"
#include "http/HttpResult.h"
#include "http/VornUrl.h"
#include "io/FileSys.h"
#include "io/vnFilePath.h"
#include "xml/HtmlHelp.h"

namespace {

// Initial User-Agent of the page requests; a caller replaces it through addCustomHeader.
const char* kUserAgent = "Mozilla/5.0 (Windows NT 6.3; WOW64; Trident/7.0; MALNJS; rv:11.0) like Gecko";
// Compared byte for byte by convertHttpGetUtf8, so a refresh tag with other spacing, letter case
// or delay does not trigger the second fetch.
const char* kMetaRefresh = "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"0.1\">";
// Include files that include each other stop here.
const int kMaxIncludeDepth = 16;

// Removes the first of "file:///", "file://", "file:/", "file:" that starts s.
void stripFileSchemeOnce(StringBuffer& s)
{
    static const char* prefixes[] = {"file:///", "file://", "file:/", "file:"};
    for (const char* p : prefixes) {
        if (s.beginsWithIgnoreCase(p)) {
            s.removeChunk(0, (unsigned)strlen(p));
            return;
        }
    }
}

}  // namespace

MhtmlContext::MhtmlContext() : savedIsHtmlString(false), savedIsLocalFile(false)
{
    // The context frees its parts when it goes, so a part must not be used after its page's
    // context was popped.
    contentParts.m_ownsObjects = true;
}

MhtmlContext::~MhtmlContext() {}

// Sets the defaults a new archiver starts with. RestoreDefaults in ClsMht repeats four of them by
// hand, so a changed default has to be changed there too.
Mhtml::Mhtml()
    : PreferMHTScripts(true),
      mhtMode(true),
      dropScripts(false),
      NoScripts(false),
      EmbedLocalOnly(false),
      EmbedImages(true),
      UseCids(false),
      debugBeforeSet(false),
      debugAfterSet(false),
      DebugTagCleaning(false),
      addUnsent(false),
      frameCounter(0),
      isLocalFile(false),
      isHtmlString(false),
      UseInline(true),
      UseFilename(true),
      m_credentialPort(0),
      m_credentialSsl(false),
      m_nestDepth(0)
{
    extraStyleSheets.m_ownsObjects = true;
    imageExclusions.m_ownsObjects = true;
    addedUrls.m_ownsObjects = true;
    // The stack owns its contexts: emptying it deletes them.
    contextStack.m_ownsObjects = true;
    httpControl.ReadTimeoutMs = 60000;
    httpControl.MaxUrlLen = 1024;
    // The disk cache is neither read nor written until the application asks for it.
    httpControl.m_cacheControl.UpdateCache = false;
    httpControl.m_cacheControl.FetchFromCache = false;
    httpControl.CookieDir.setString("memory");
    httpControl.SendCookies = true;
    httpControl.SaveCookies = true;
    httpControl.AllowGzip = true;
    httpControl.AllowCookieResponseCaching = true;
    LogNull log;
    httpControl.m_requestHeaders.replaceMimeFieldUtf8("User-Agent", kUserAgent, log);
}

Mhtml::~Mhtml()
{
    LogNull log;
    // Connections are closed without a progress monitor, so no callback runs while the object is
    // being destroyed.
    connPool.removeAllHttpConnections(nullptr, log);
    contextStack.removeAllObjects();
}

// ---- page contexts ----

MhtmlContext* Mhtml::getContext()
{
    // The last element is the page being worked on; earlier ones are the pages around it. The
    // caller has to expect null.
    return (MhtmlContext*)contextStack.lastElement();
}

// Unlike getContext this does not return null: an empty stack gets a first context, and if that
// allocation failed, a throwing new is the last attempt.
MhtmlContext* Mhtml::currentContext()
{
    if (contextStack.getSize() == 0)
        initializeContext();
    MhtmlContext* c = getContext();
    if (!c) {
        // Only when memory is out: a context that lives with the stack.
        c = new MhtmlContext();
        contextStack.appendObject(c);
    }
    return c;
}

// Starts a new top-level page. All contexts of the previous one are deleted, so a pointer from
// currentContext is invalid afterwards; fetch it again.
void Mhtml::initializeContext()
{
    contextStack.removeAllObjects();
    MhtmlContext* c = new (std::nothrow) MhtmlContext();
    if (c)
        contextStack.appendObject(c);
}

// Enters a nested page. The two source flags are saved in the new context because the nested page
// may be of another kind, for instance a fetched page inside a local file.
void Mhtml::pushContext()
{
    MhtmlContext* c = new (std::nothrow) MhtmlContext();
    if (!c)
        return;
    c->savedIsHtmlString = isHtmlString;
    c->savedIsLocalFile = isLocalFile;
    contextStack.appendObject(c);
}

// Leaves a nested page and gives the enclosing one its flags back. Use it only for a context made
// by pushContext: the one from initializeContext holds false in both, which would overwrite the
// real values.
void Mhtml::popContext()
{
    MhtmlContext* c = (MhtmlContext*)contextStack.pop();
    if (!c)
        return;
    isHtmlString = c->savedIsHtmlString;
    isLocalFile = c->savedIsLocalFile;
    // pop hands the object over without freeing it, so it is deleted here, after its flags were
    // read.
    delete c;
}

// ---- request headers ----

void Mhtml::addCustomHeader(XString& name, XString& value, LogBase& log)
{
    StringBuffer n(name.getUtf8());
    n.trim2();
    if (n.getSize() == 0)
        return;
    // Through the HTTP builder's own setters: a field that could not be sent
    // as given is kept as given, and the page fetch is then refused naming
    // it, never sent with its line breaks dropped.
    if (n.equalsIgnoreCase("Accept-Language") || n.equalsIgnoreCase("User-Agent")) {
        // These two are set rather than added, since the constructor has already stored a
        // User-Agent and a second value should take its place.
        HttpRequestBuilder::setHeaderField(httpControl.m_requestHeaders, n.getString(), value.getUtf8(), false, log);
        return;
    }
    HttpRequestBuilder::addHeaderField(httpControl.m_requestHeaders, n.getString(), value.getUtf8(), log);
}

void Mhtml::removeCustomHeader(const char* name)
{
    httpControl.m_requestHeaders.removeMimeField(name, true);
}

void Mhtml::clearCustomHeaders()
{
    // Empties the whole set, including the User-Agent the constructor put there.
    httpControl.m_requestHeaders.clear();
}

void Mhtml::closeHttpConnections(ProgressMonitor* pm, LogBase& log)
{
    connPool.removeAllHttpConnections(pm, log);
}

// ---- converting a URL ----

bool Mhtml::getWebPageUtf8(const char* url, _clsTls& tls, DataBuffer& out, StringBuffer& charset, LogBase& log,
                           ProgressMonitor* pm)
{
    // Fetches one page into out and its charset into charset. The result is true only for a 2xx
    // answer; a page that was redirected also moves the root and base that relative links are
    // resolved against.
    LogContextExitor ctx(log, "getWebPageUtf8");
    if (pm)
        pm->progressInfo("DownloadingUrl", url);
    charset.clear();
    XString xurl;
    xurl.setFromUtf8(url);
    HttpResult result;
    bool ok = quickRequest(xurl, httpControl, tls, out, result, log, pm);
    int status = result.statusCode();
    // One more attempt, and only if the application has configured NTLM or a login; otherwise a
    // 401 is simply a failure.
    if (status == 401 && (httpControl.AuthMethod.equals("ntlm") || !httpControl.Login.isEmpty())) {
        log.LogInfo("Retrying after 401 response because application indicates authentication may be needed.");
        log.LogDataSb("authMethod", httpControl.AuthMethod);
        log.LogDataX("loginName", httpControl.Login);
        log.LogInfo("Must retry because some HTTP servers won't authenticate on 1st try when the Authorization "
                    "header is pre-set.");
        // Without this the body of the 401 answer could stand in front of the real page.
        out.clear();
        HttpResult second;
        ok = quickRequest(xurl, httpControl, tls, out, second, log, pm);
        // The tests below must judge the second answer, not the first.
        result.copyFrom(second);
        status = result.statusCode();
    }
    result.m_responseHeader.getCharset(charset);
    // Status 0 means no response arrived, so there is no code to log.
    if (status == 0)
        return false;
    log.LogDataLong("HttpResponseCode", status);
    if (!ok || status < 200 || status > 299)
        return false;
    if (result.m_wasRedirected && result.m_finalRedirectUrl.getSize() > 0) {
        log.LogInfo("Resetting root and base URLs because of redirection.");
        // If a/index.html leads to b/index.html, an image "x.png" has to be looked for under b,
        // not under a.
        getRootAndBase(result.m_finalRedirectUrl.getString(), &log);
    }
    // Only for a body that starts with a zero byte: everything before the first '<' is dropped.
    // The bytes 00 00 3C lose two; a body without '<' ends up empty.
    if (out.getSize() > 0 && out.getData2()[0] == 0) {
        const unsigned char* p = out.getData2();
        unsigned n = out.getSize(), i = 0;
        while (i < n && p[i] != '<')
            ++i;
        out.removeChunk(0, (int)i);
    }
    return true;
}

// Resets the page state, fetches the page, settles which charset its bytes are in and passes the
// text to convertHtml1. The context must be initialized and root and base set before the fetch,
// because a redirect changes them.
bool Mhtml::convertHttpGetUtf8(const char* url, _clsTls& tls, StringBuffer& out, bool mht, LogBase& log,
                               ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "convertHttpGetUtf8");
    pageUrl.clear();
    initializeContext();
    isHtmlString = false;
    VornUrl::logUrl(log, "mht_get_url", url);

    StringBuffer u;
    // At most 999 characters of the URL are used; strnlen keeps the scan within that limit.
    u.appendN(url, (unsigned)strnlen(url, 999));
    // The fragment is for the reader's side only and is not part of an HTTP request.
    u.chopAtFirstChar('#');
    isLocalFile = false;
    pageUrl.setString(u);
    pageCharset.clear();
    getRootAndBase(u.getString(), &log);
    setCredentialOrigin(u.getString());

    // The page itself never comes from the disk cache.
    bool savedUpdate = httpControl.m_cacheControl.UpdateCache;
    bool savedFetch = httpControl.m_cacheControl.FetchFromCache;
    httpControl.m_cacheControl.UpdateCache = false;
    httpControl.m_cacheControl.FetchFromCache = false;
    DataBuffer bytes;
    StringBuffer charset;
    bool ok = getWebPageUtf8(u.getString(), tls, bytes, charset, log, pm);
    if (ok && bytes.findBytes((const unsigned char*)kMetaRefresh, (unsigned)strlen(kMetaRefresh))) {
        // Waits the 0.1 second the tag asks for, then fetches once more. A second answer with the
        // same tag is taken as the page, so this cannot loop.
        Psdk::sleepMs(100);
        log.LogInfo("Getting web page from META refresh...");
        bytes.clear();
        ok = getWebPageUtf8(u.getString(), tls, bytes, charset, log, pm);
    }
    // Put back before the failure return, so a failed fetch does not change the caller's cache
    // settings, and before convertHtml1, so the page's parts follow them.
    httpControl.m_cacheControl.UpdateCache = savedUpdate;
    httpControl.m_cacheControl.FetchFromCache = savedFetch;
    if (!ok)
        return false;

    if (charset.getSize() > 0)
        pageCharset.setByName(charset.getString());
    dropUtf8Bom(bytes, 4);
    StringBuffer html;
    html.append(bytes);

    if (charset.getSize() > 0) {
        StringBuffer declared;
        HtmlHelp::getCharset(html, declared, nullptr);
        // In UTF-16 with the low byte first, each '<' is followed by a zero byte. If no such pair
        // occurs, the page's claim is not believed and the response's charset stands.
        if (declared.equalsIgnoreCase("utf-16") && !bytes.findBytes((const unsigned char*)"<\0", 2))
            declared.clear();
        _vnCharset decl;
        // Header and markup disagree and both charsets are known. The bytes are converted to the
        // declared one, so that the tag in the page becomes true: with iso-8859-1 in the header
        // and utf-8 in the page, byte E9 becomes C3 A9.
        if (declared.getSize() > 0 && pageCharset.getCodePage() != 0 && !declared.equals(pageCharset.getName()) &&
            decl.setByName(declared.getString()) && decl.getCodePage() != 0) {
            log.LogInfo("Charset in HTML does not match charset in HTTP response.");
            log.LogDataLong("ConvertFromCodePage", pageCharset.getCodePage());
            log.LogDataLong("ConvertToCodePage", decl.getCodePage());
            EncodingConvert conv;
            DataBuffer converted;
            if (conv.EncConvert(pageCharset.getCodePage(), decl.getCodePage(), bytes.getData2(), bytes.getSize(),
                                converted, log)) {
                // Text and pageCharset change together; if the conversion fails, both stay as the
                // response gave them.
                html.clear();
                html.append(converted);
                pageCharset.setByCodePage(decl.getCodePage());
            }
        }
    }
    XString noDir;
    return convertHtml1(html, tls, mht, out, noDir, log, pm);
}

// ---- converting a file ----

bool Mhtml::convertFileUtf8(const char* path, _clsTls& tls, const char* baseUrl, bool mht, StringBuffer& out,
                            LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "convertFileUtf8");
    LogContextExitor ctx2(log, "convertFileUtf8_2");
    pageUrl.clear();
    isHtmlString = false;
    initializeContext();
    log.LogData("filename", path);
    isLocalFile = true;
    // Every page starts without a charset: one left from an earlier page
    // would decode this one's bytes wrongly.
    pageCharset.clear();
    setCredentialOrigin(baseUrl);

    StringBuffer p(path);
    p.trim2();
    // One kind of separator lets the search below find the directory: "C:\pages\a.html" gives
    // "C:/pages", and a bare "a.html" gives "./".
    p.replaceCharUtf8('\\', '/');
    StringBuffer baseDir;
    const char* slash = strrchr(p.getString(), '/');
    if (slash)
        baseDir.appendN(p.getString(), (unsigned)(slash - p.getString()));
    else
        baseDir.setString("./");
    currentContext()->baseUrl.setString(baseUrl ? baseUrl : "");
    log.LogDataSb("baseDir", baseDir);
    VornUrl::logUrl(log, "baseUrl", baseUrl ? baseUrl : "");

    DataBuffer bytes;
    if (!bytes.loadFileUtf8(p.getString(), &log))
        return false;
    StringBuffer html;
    const unsigned char* b = bytes.getData2();
    unsigned n = bytes.getSize();
    // A UTF-8 byte-order mark is cut off, as it is not part of the markup.
    if (n >= 4 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        bytes.removeChunk(0, 3);
    } else if (n >= 3 && ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE))) {
        // The mark FE FF stands for UTF-16 with the high byte first, code page 1201; FF FE for the
        // reverse, 1200. The conversion skips the two mark bytes.
        int from = b[0] == 0xFE ? 1201 : 1200;
        EncodingConvert conv;
        DataBuffer utf8;
        conv.EncConvert(from, 65001, b + 2, n - 2, utf8, log);
        StringBuffer text;
        text.append(utf8);
        // The old tag, if present, described the file's former encoding; now that the text is
        // UTF-8, it is replaced by one that says so.
        HtmlHelp::removeCharsetMetaTag(text, log);
        HtmlHelp::addCharsetMetaTag(text, "utf-8", log);
        bytes.clear();
        bytes.append(text);
    }
    // Remaining zero bytes become blanks. This has to follow the UTF-16 step, where every ASCII
    // character contains a zero byte.
    bytes.replaceChar(0, ' ');
    html.append(bytes);
    stripFileSchemeOnce(baseDir);
    // Includes are expanded before the conversion, so that images and links inside the included
    // text are handled like those of the page.
    processIncludes(html, baseDir.getString(), log, 0);
    XString localDir;
    localDir.setFromSbUtf8(baseDir);
    return convertHtml1(html, tls, mht, out, localDir, log, pm);
}

// ---- converting an HTML text ----

bool Mhtml::convertHtml(const char* baseUrlOrDir, _clsTls& tls, StringBuffer& html, bool mht, StringBuffer& out,
                        LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "convertHtml");
    pageUrl.clear();
    initializeContext();
    const char* base = baseUrlOrDir ? baseUrlOrDir : "";
    currentContext()->baseUrl.setString(base);
    isHtmlString = true;
    pageCharset.clear();
    setCredentialOrigin(base);
    // The lower-case copy serves the scheme test only; the directory is taken from base itself, as
    // paths can be case-sensitive.
    StringBuffer lower(base);
    lower.toLowerCase();
    XString localDir;
    // A base without an HTTP scheme is taken as a directory on disk. With a web base localDir
    // stays empty.
    if (!lower.beginsWith("http:") && !lower.beginsWith("https:"))
        localDir.setFromUtf8(base);
    return convertHtml1(html, tls, mht, out, localDir, log, pm);
}

// ---- server-side includes ----

void Mhtml::processIncludes(StringBuffer& html, const char* baseDir, LogBase& log, int depth)
{
    // Replaces each include directive by the text of its file, recursively. A directive without a
    // file name, or whose file cannot be loaded, disappears and the page goes on without it.
    if (!html.containsSubstringNoCase("<!--#include"))
        return;
    LogContextExitor ctx(log, "processIncludes");
    // Brings the upper-case spelling into the form the search below looks for.
    html.replaceAllOccurances("<!--#INCLUDE", "<!--#include");
    ParseEngine pe;
    pe.setStringSb(html);
    StringBuffer result;
    while (pe.seekAndCopy("<!--#include", result)) {
        // seekAndCopy has copied the marker as well; 12 is the length of "<!--#include".
        result.shorten(12);
        StringBuffer directive("<!--#include");
        if (!pe.seekAndCopy("-->", directive)) {
            // No end: what follows up to the next '>' goes on without the opening.
            pe.captureToNextChar('>', result);
            continue;
        }
        log.LogDataSb("ssinclude", directive);
        StringBuffer clean, file;
        cleanHtmlTag(directive.getString(), clean, log);
        HtmlHelp::getAttributeValue2(clean.getString(), "file", file);
        log.LogDataSb("filename", file);
        // At depth 16 the directive is dropped unexpanded, which ends files that include each
        // other.
        if (depth >= kMaxIncludeDepth || file.getSize() == 0)
            continue;
        XString dir, rel, full;
        dir.setFromUtf8(baseDir);
        rel.setFromSbUtf8(file);
        _vnFilePath::CombineDirAndFilepathSkipAbs(dir, rel, full);
        log.LogDataX("loadingIncludeFile", full);
        DataBuffer inc;
        LogNull quiet;
        if (!inc.loadFileUtf8(full.getUtf8(), &quiet))
            continue;
        StringBuffer text;
        text.append(inc);
        // The included text is expanded before it is appended. Its own includes are looked up from
        // the same baseDir.
        processIncludes(text, baseDir, log, depth + 1);
        result.append(text);
    }
    // What follows the last directive was not copied by the loop.
    result.append(pe.m_text.getString() + pe.m_cursor);
    html.takeSb(result);
}

// ---- working directory of local frames ----

void Mhtml::checkSwitchDir(const char* location, LogBase& log)
{
    // Makes the directory of a local page the working directory; web locations and names without a
    // slash leave it alone. The working directory belongs to the whole process, so relative paths
    // opened later, on other threads too, start from there.
    StringBuffer s(location);
    if (s.beginsWithIgnoreCase("http:") || s.beginsWithIgnoreCase("https:"))
        return;
    static const char* prefixes[] = {"file:///", "file://", "file:/", "file:"};
    for (const char* p : prefixes)
        if (s.beginsWithIgnoreCase(p))
            s.removeChunk(0, (unsigned)strlen(p));
    s.replaceCharUtf8('\\', '/');
    // shorten takes the number of characters to remove, so at most the first 511 remain.
    if (s.getSize() > 511)
        s.shorten(s.getSize() - 511);
    const char* slash = strrchr(s.getString(), '/');
    if (!slash)
        return;
    XString dir;
    dir.setFromUtf8N(s.getString(), (unsigned)(slash - s.getString()));
    // For "/a.html" the slash is at position 0 and the part before it is empty; the directory
    // meant is the root.
    if (dir.isEmpty())
        dir.setFromUtf8("/");
    log.LogDataX("SetDir6", dir);
    FileSys::setCurrentDirLinux(dir);
}
