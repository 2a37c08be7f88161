/*
 * Turns a web page, a local HTML file or an HTML string into MHT or EML text, delivered as a
 * string, a file or a ZIP entry, and unpacks MHT archives into files. The public conversions are
 * thin calls into fetchAndConvert or htmlToArchive, which prepare m_engine, pass this object along
 * as the connection settings and deliver the result. The unpack calls check their arguments, fill
 * in defaults and meet in unpack. The style sheet and image lists live here and reach the engine
 * through setCustomization just before a conversion. The object's lock is held throughout, so
 * conversions on one object run one after another.
 */
#include "mht/ClsMht.h"

#include <cstring>
#include <memory>

#include "archive/BasicZip.h"
#include "core/DataBuffer.h"
#include "core/VornCritSec.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"
#include "http/VornUrl.h"
#include "io/FileSys.h"
#include "mht/MhtmlUnpack.h"
#include "web/ClsCache.h"
#include "xml/HtmlHelp.h"

ClsMht::ClsMht() : m_unpackUseRelPaths(true), m_unpackDirect(false)
{
    // The lists own their strings, so removeAllSbs in the destructor, in dotNetDispose and in
    // RestoreDefaults also frees them.
    m_styleSheets.m_ownsObjects = true;
    m_imageExclusions.m_ownsObjects = true;
}

ClsMht::~ClsMht()
{
    if (isValidCls()) {
        m_styleSheets.removeAllSbs();
        m_imageExclusions.removeAllSbs();
    }
}

// Returns null when memory is out, because the nothrow form of new is used; the caller has to test
// the result.
ClsMht* ClsMht::createNewCls()
{
    return new (std::nothrow) ClsMht();
}

// Gives up the lists and the open connections early but leaves the object itself alive. No
// progress monitor is passed, and what closing logs goes to a null log.
void ClsMht::dotNetDispose()
{
    CritSecExitor lock(this);
    m_styleSheets.removeAllSbs();
    m_imageExclusions.removeAllSbs();
    LogNull quiet;
    m_engine.closeHttpConnections(nullptr, quiet);
}

// ---- properties ----

void ClsMht::get_BaseUrl(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_baseUrl);
}

// Keeps only the part that relative links can be resolved against: blanks at the ends, the
// fragment and the query go. For example " pages/a.html?x=1#top " is stored as "pages/a.html". The
// caller's string is not changed, as the work is done on a copy.
void ClsMht::put_BaseUrl(XString& url)
{
    CritSecExitor lock(this);
    StringBuffer s(url.getUtf8());
    s.trim();
    s.chopAtFirstChar('#');
    s.chopAtFirstChar('?');
    m_baseUrl.setFromSbUtf8(s);
}

void ClsMht::get_DebugHtmlAfter(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_engine.DebugHtmlAfter);
}

void ClsMht::put_DebugHtmlAfter(XString& path)
{
    CritSecExitor lock(this);
    m_engine.DebugHtmlAfter.copyFromX(path);
    // The flag mirrors whether a path is present, so path and flag have to change together; an
    // empty path switches the debug output off.
    m_engine.debugAfterSet = !path.isEmpty();
}

void ClsMht::get_DebugHtmlBefore(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_engine.DebugHtmlBefore);
}

void ClsMht::put_DebugHtmlBefore(XString& path)
{
    CritSecExitor lock(this);
    m_engine.DebugHtmlBefore.copyFromX(path);
    m_engine.debugBeforeSet = !path.isEmpty();
}

// The property has no field of its own: it is the text "ntlm" in AuthMethod, which get_NtlmAuth
// compares with. Passing false clears AuthMethod whatever it held.
void ClsMht::put_NtlmAuth(bool b)
{
    CritSecExitor lock(this);
    if (b)
        m_engine.httpControl.AuthMethod.setString("ntlm");
    else
        m_engine.httpControl.AuthMethod.clear();
}

// The cache object is optional; without one the level count reads as 0, and put_NumCacheLevels has
// no effect.
int ClsMht::get_NumCacheLevels()
{
    CritSecExitor lock(this);
    return m_engine.httpControl.m_cache ? m_engine.httpControl.m_cache->get_Level() : 0;
}

void ClsMht::put_NumCacheLevels(int n)
{
    CritSecExitor lock(this);
    if (m_engine.httpControl.m_cache)
        m_engine.httpControl.m_cache->put_Level(n);
}

int ClsMht::get_NumCacheRoots()
{
    CritSecExitor lock(this);
    return m_engine.httpControl.m_cache ? m_engine.httpControl.m_cache->get_NumRoots() : 0;
}

void ClsMht::get_Proxy(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_proxy);
}

// The text is kept twice: as given, for get_Proxy, and split into host and port by
// setProxyHostnameAndPort for the connections. Changing m_proxy alone would not change the proxy
// in use.
void ClsMht::put_Proxy(XString& hostAndPort)
{
    CritSecExitor lock(this);
    m_proxy.copyFromX(hostAndPort);
    setProxyHostnameAndPort(hostAndPort.getUtf8());
}

void ClsMht::get_WebSitePassword(XString& out)
{
    CritSecExitor lock(this);
    // Marked before the copy, so the string already counts as secure when the password arrives in
    // it.
    out.secure = true;
    out.copyFromX(m_engine.httpControl.Password);
}

void ClsMht::put_WebSitePassword(XString& s)
{
    CritSecExitor lock(this);
    // The caller's own string is marked as well, not only the engine's copy.
    s.secure = true;
    m_engine.httpControl.Password.copyFromX(s);
    m_engine.httpControl.Password.secure = true;
}

// One lock spans both setters, so a conversion on another thread cannot start with the new user
// name and the old password.
void ClsMht::setProxyLogin(XString& login, XString& password)
{
    CritSecExitor lock(this);
    put_HttpProxyUsername(login);
    put_HttpProxyPassword(password);
}

// ---- helpers of the conversions ----

void ClsMht::setCustomization()
{
    // Runs inside the conversions, under the lock they already hold. The lists stay in this
    // object, so they are there for the next conversion too.
    for (int i = 0; i < m_styleSheets.getSize(); ++i)
        m_engine.addStyleSheet(m_styleSheets.strAt(i));
    for (int i = 0; i < m_imageExclusions.getSize(); ++i)
        m_engine.addImageExclusion(m_imageExclusions.strAt(i));
}

// Writes the options that shape the archive into the log, flags as 0 or 1. The web site login is
// logged only when one is set, and the password is left out.
void ClsMht::logPropSettings(LogBase& log)
{
    LogContextExitor lc(log, "propSettings");
    log.LogDataLong("EmbedLocalOnly", m_engine.EmbedLocalOnly ? 1 : 0);
    log.LogDataLong("EmbedImages", m_engine.EmbedImages ? 1 : 0);
    log.LogDataLong("UseCids", m_engine.UseCids ? 1 : 0);
    log.LogDataLong("UseFilename", m_engine.UseFilename ? 1 : 0);
    log.LogDataLong("UseInline", m_engine.UseInline ? 1 : 0);
    log.LogDataLong("NoScripts", m_engine.NoScripts ? 1 : 0);
    VornUrl::logUrl(log, "BaseUrl", m_baseUrl.getUtf8());
    if (!m_engine.httpControl.Login.isEmpty())
        log.LogDataX("WebSiteLogin", m_engine.httpControl.Login);
}

namespace {

// Called before anything is fetched or written, so a bad output name costs no download. A name
// taken over from a URL, such as "page.asp?id=3", is the typical case. The test applies on every
// platform and logs the reason itself; the caller only has to report the failure.
bool hasQuestionMark(XString& path, LogBase& log)
{
    if (!strchr(path.getUtf8(), '?'))
        return false;
    log.LogError("Windows does not allow filenames containing a question mark.");
    return true;
}

// "file:///" (or "FILE:///") in front of a local path. The path keeps its
// leading '/' unless a drive letter follows ('file:///C:/pages/a.html').
void stripFileUrl(StringBuffer& s)
{
    if (!s.beginsWith("file:///") && !s.beginsWith("FILE:///"))
        return;
    const char* rest = s.getString() + 8;
    // rest[1] is read only when rest[0] is a letter, so an input that ends right after the prefix
    // is not read past its terminator.
    bool drive = ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')) && rest[1] == ':';
    s.removeChunk(0, drive ? 8 : 7);
}

}  // namespace

// Common body of the six Get calls. It checks the output name, opens the ZIP if one is wanted,
// sets the engine up, converts into memory and delivers the text. The pointers depend on output:
// kToString needs outText, kToFile needs outPath, kToZip needs outPath and entryName; they are
// dereferenced without a test.
bool ClsMht::fetchAndConvert(const char* method, bool mht, Output output, XString& urlOrPath, XString* outText,
                             XString* outPath, XString* entryName, ProgressEvent* pev)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, method);
    LogBase& log = m_log;
    logPropSettings(log);
    // The method name is more than a log label: this comparison changes how the input is treated
    // below, so the text passed by GetAndSaveEML must stay as it is.
    bool isSaveEml = strcmp(method, "GetAndSaveEML") == 0;
    if (output == kToString && !mht)
        VornUrl::logUrl(log, "UrlOrFilename", urlOrPath.getUtf8());
    if (output == kToFile) {
        VornUrl::logUrl(log, "url", urlOrPath.getUtf8());
        log.LogDataX("filename", *outPath);
        if (hasQuestionMark(*outPath, log)) {
            logSuccessFailure(false);
            return false;
        }
    }
    if (output == kToZip) {
        if (hasQuestionMark(*outPath, log)) {
            logSuccessFailure(false);
            return false;
        }
        VornUrl::logUrl(log, "url", urlOrPath.getUtf8());
        log.LogDataX("zipEntryFilename", *entryName);
        log.LogDataX("zipFilename", *outPath);
    }
    StringBuffer input(urlOrPath.getUtf8());
    stripFileUrl(input);

    BasicZip* zipObj = output == kToZip ? BasicZip::createNewObject() : nullptr;
    // Frees the ZIP object on each way out of the method. For the other outputs it holds null, and
    // zipObj must not be touched then.
    std::unique_ptr<BasicZip> zipOwner(zipObj);
    if (output == kToZip) {
        if (!zipObj) {
            logSuccessFailure(false);
            return false;
        }
        BasicZip& zip = *zipObj;
        LogNull quiet;
        // An existing archive is opened first so that the entry is added to it; only when that
        // fails is a new one started. The failed open is the normal case for a new file, so it
        // goes to the null log. Doing this ahead of the fetch avoids downloading a page that has
        // nowhere to go.
        if (!zip.openZip(outPath->getUtf8(), nullptr, quiet) && !zip.newZip(outPath->getUtf8(), log)) {
            log.LogError("Failed to open or create Zip file");
            log.LogDataX("zip_filename", *outPath);
            logSuccessFailure(false);
            return false;
        }
    }

    m_engine.mhtMode = mht;
    // EML output needs this option off, yet it is the caller's property, so it is saved here and
    // put back after the conversion. There is no return between the two places; a new one would
    // have to restore the value as well.
    bool savedPrefer = m_engine.PreferMHTScripts;
    if (!mht) {
        m_engine.PreferMHTScripts = false;
        if (output != kToZip)
            m_engine.setAddUnsent(true);
    }
    setCustomization();
    // pmp has to live as long as pm is in use, that is until the conversion has returned.
    ProgressMonitorPtr pmp(pev, (uint32_t)get_HeartbeatMs(), (uint32_t)get_PercentDoneScale(), 0);
    ProgressMonitor* pm = pmp.getPm();
    if (!isSaveEml)
        input.trim();

    StringBuffer text;
    bool ok;
    // The scheme alone decides: whatever does not start with http: or https:, in either case, is
    // opened as a local file. Only the file branch receives m_baseUrl; a fetched page takes its
    // base from its own URL.
    if (input.beginsWithIgnoreCase("http:") || input.beginsWithIgnoreCase("https:"))
        ok = m_engine.convertHttpGetUtf8(input.getString(), *this, text, mht, log, pm);
    else
        ok = m_engine.convertFileUtf8(input.getString(), *this, m_baseUrl.getUtf8(), mht, text, log, pm);

    if (output == kToString) {
        // The caller's string is replaced even when the conversion failed, so the return value,
        // not the text, tells success.
        outText->setFromSbUtf8(text);
    } else if (output == kToFile) {
        // File and ZIP are written only after a successful conversion, so a failed fetch does not
        // overwrite an earlier output file. The size is passed along, so the text is not cut at a
        // zero byte.
        if (ok)
            ok = FileSys::writeFileUtf8(outPath->getUtf8(), text.getString(), text.getSize(), &log);
    } else if (ok) {
        // appendData only adds the entry to the ZIP object; writeZip then produces the archive,
        // and its result becomes the result of the call.
        if (zipObj->appendData(entryName->getUtf8(), (const unsigned char*)text.getString(), text.getSize(), log)) {
            ok = zipObj->writeZip(nullptr, log);
        } else {
            log.LogError("Failed to append data to Zip");
            ok = false;
        }
    }
    if (!mht)
        m_engine.PreferMHTScripts = savedPrefer;
    logSuccessFailure(ok);
    return ok;
}

bool ClsMht::GetMHT(XString& urlOrPath, XString& out, ProgressEvent* pev)
{
    return fetchAndConvert("GetMHT", true, kToString, urlOrPath, &out, nullptr, nullptr, pev);
}

bool ClsMht::GetEML(XString& urlOrPath, XString& out, ProgressEvent* pev)
{
    return fetchAndConvert("GetEML", false, kToString, urlOrPath, &out, nullptr, nullptr, pev);
}

bool ClsMht::GetAndSaveMHT(XString& urlOrPath, XString& mhtPath, ProgressEvent* pev)
{
    return fetchAndConvert("GetAndSaveMHT", true, kToFile, urlOrPath, nullptr, &mhtPath, nullptr, pev);
}

bool ClsMht::GetAndSaveEML(XString& urlOrPath, XString& emlPath, ProgressEvent* pev)
{
    return fetchAndConvert("GetAndSaveEML", false, kToFile, urlOrPath, nullptr, &emlPath, nullptr, pev);
}

// Callers give the entry name before the archive path, whereas fetchAndConvert takes the path
// first; both are XString pointers, so the compiler would not notice a swap.
bool ClsMht::GetAndZipMHT(XString& urlOrPath, XString& entryName, XString& zipPath, ProgressEvent* pev)
{
    return fetchAndConvert("GetAndZipMHT", true, kToZip, urlOrPath, nullptr, &zipPath, &entryName, pev);
}

bool ClsMht::GetAndZipEML(XString& urlOrPath, XString& entryName, XString& zipPath, ProgressEvent* pev)
{
    return fetchAndConvert("GetAndZipEML", false, kToZip, urlOrPath, nullptr, &zipPath, &entryName, pev);
}

// ---- HTML strings ----

void ClsMht::prepareHtmlCharset(StringBuffer& html, bool logDetails, LogBase& log)
{
    // The text arrives as UTF-8, whatever charset its markup names, so bytes and declaration are
    // brought into agreement here. The word is searched in the whole text; if it occurs but no
    // charset can be read, the text stays as it is.
    if (html.containsSubstringNoCase("charset")) {
        StringBuffer cs;
        HtmlHelp::getCharset(html, cs, nullptr);
        if (logDetails)
            log.LogDataSb("HtmlCharset", cs);
        // With these names the UTF-8 bytes are left alone.
        if (cs.getSize() == 0 || cs.equalsIgnoreCase("utf-8") || cs.equalsIgnoreCase("us-ascii") ||
            cs.equalsIgnoreCase("ascii") || cs.equalsIgnoreCase("unicode"))
            return;
        EncodingConvert conv;
        DataBuffer out;
        LogNull quiet;
        // 65001 is the UTF-8 code page. Converting to the declared charset keeps the page's own
        // meta tag true: in a page declaring iso-8859-1, the two bytes C3 A9 of an accented e
        // become the single byte E9.
        conv.ChConvert3(65001, cs, (const unsigned char*)html.getString(), html.getSize(), out, quiet);
        // An empty result means nothing could be converted; the UTF-8 text is then kept rather
        // than lost.
        if (out.getSize() > 0) {
            html.clear();
            html.append(out);
        }
        return;
    }
    if (logDetails)
        log.LogInfo("No charset specified in HTML.");
    HtmlHelp::removeCharsetMetaTag(html, log);
    HtmlHelp::addCharsetMetaTag(html, "utf-8", log);
}

// Common body of the four HtmlTo calls; no page is fetched for the main text. One of outText and
// outPath must be set, and outText wins if both are.
bool ClsMht::htmlToArchive(const char* method, bool mht, XString& html, XString* outText, XString* outPath,
                           ProgressEvent* pev)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, method);
    LogBase& log = m_log;
    // The name picks the logging: HtmlToMHT reports the charset details, the other three log the
    // property settings instead.
    bool isHtmlToMht = strcmp(method, "HtmlToMHT") == 0;
    if (isHtmlToMht)
        log.LogInfo("HTML string received in Unicode.");
    else
        logPropSettings(log);
    // A copy, because prepareHtmlCharset rewrites the text in place and the caller's HTML must
    // stay unchanged.
    StringBuffer text(html.getUtf8());
    prepareHtmlCharset(text, isHtmlToMht, log);

    m_engine.mhtMode = mht;
    if (!mht) {
        m_engine.PreferMHTScripts = false;
        m_engine.setAddUnsent(true);
    }
    setCustomization();
    ProgressMonitorPtr pmp(pev, (uint32_t)get_HeartbeatMs(), (uint32_t)get_PercentDoneScale(), 0);
    StringBuffer result;
    // m_baseUrl may be a URL or a local directory here; convertHtml tells them apart by the
    // scheme.
    bool ok = m_engine.convertHtml(m_baseUrl.getUtf8(), *this, text, mht, result, log, pmp.getPm());
    if (outText)
        outText->setFromSbUtf8(result);
    else if (ok)
        ok = FileSys::writeFileUtf8(outPath->getUtf8(), result.getString(), result.getSize(), &log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMht::HtmlToMHT(XString& html, XString& out, ProgressEvent* pev)
{
    return htmlToArchive("HtmlToMHT", true, html, &out, nullptr, pev);
}

bool ClsMht::HtmlToEML(XString& html, XString& out, ProgressEvent* pev)
{
    return htmlToArchive("HtmlToEML", false, html, &out, nullptr, pev);
}

bool ClsMht::HtmlToMHTFile(XString& html, XString& mhtPath, ProgressEvent* pev)
{
    return htmlToArchive("HtmlToMHTFile", true, html, nullptr, &mhtPath, pev);
}

bool ClsMht::HtmlToEMLFile(XString& html, XString& emlPath, ProgressEvent* pev)
{
    return htmlToArchive("HtmlToEMLFile", false, html, nullptr, &emlPath, pev);
}

// ---- unpacking ----

bool ClsMht::unpack(XString& mhtPathOrText, bool isText, XString& unpackDir, XString& htmlFilename,
                    XString& partsSubDir, LogBase& log)
{
    // The unpacker is built anew for each call, so nothing carries over from one archive to the
    // next. The caller has already checked the HTML filename and replaced empty directories.
    MhtmlUnpack u;
    u.writeHtmlFile = true;
    u.keepHtmlHeader = true;
    u.relativePartPaths = m_unpackUseRelPaths;
    u.relativeHtmlPaths = m_unpackUseRelPaths;
    // UnpackDirect is passed on inverted: switching it on means the HTML is not rewritten.
    u.rewriteHtml = !m_unpackDirect;
    // The same subdirectory goes into both fields, one for the part files and one for the
    // references in the HTML, so that the links match the place of the files.
    u.partsSubdir.copyFromX(partsSubDir);
    u.htmlPartsSubdir.copyFromX(partsSubDir);
    u.htmlFilename.copyFromX(htmlFilename);
    u.unpackDir.copyFromX(unpackDir);
    if (!isText)
        return u.unpackMhtUtf8(mhtPathOrText, log);
    // The text is a document: a leading byte-order mark is not text.
    StringBuffer text(mhtPathOrText.getUtf8Document());
    return u.unpackMhtStrUtf8(text, nullptr, log);
}

// An empty archive path or HTML filename is an error, while empty directories have defaults. With
// both left empty, the parts subdirectory is "html_parts" and the unpack directory is ".".
bool ClsMht::UnpackMHT(XString& mhtPath, XString& unpackDir, XString& htmlFilename, XString& partsSubDir)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "UnpackMHT");
    LogBase& log = m_log;
    log.LogDataLong("UnpackUseRelPaths", m_unpackUseRelPaths ? 1 : 0);
    log.LogDataX("MhtFilename", mhtPath);
    log.LogDataX("UnpackDir", unpackDir);
    log.LogDataX("HtmlFilename", htmlFilename);
    log.LogDataX("PartsDir", partsSubDir);
    if (mhtPath.isEmpty()) {
        log.LogError("MHT path parameter is empty.");
        logSuccessFailure(false);
        return false;
    }
    if (htmlFilename.isEmpty()) {
        log.LogError("HTML filename parameter is empty.");
        logSuccessFailure(false);
        return false;
    }
    // Defaults are filled into copies, so the caller's empty strings stay empty.
    XString parts, dir;
    parts.copyFromX(partsSubDir);
    dir.copyFromX(unpackDir);
    if (parts.isEmpty())
        parts.setFromUtf8("html_parts");
    if (dir.isEmpty())
        dir.setFromUtf8(".");
    bool ok = unpack(mhtPath, false, dir, htmlFilename, parts, log);
    logSuccessFailure(ok);
    return ok;
}

// As UnpackMHT, but the archive is passed as text; the checks and defaults are the same.
bool ClsMht::UnpackMHTString(XString& mhtText, XString& unpackDir, XString& htmlFilename, XString& partsSubDir)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "UnpackMHTString");
    LogBase& log = m_log;
    log.LogDataLong("UnpackUseRelPaths", m_unpackUseRelPaths ? 1 : 0);
    if (mhtText.isEmpty()) {
        log.LogError("MHT String is empty");
        logSuccessFailure(false);
        return false;
    }
    // Only the length of the archive goes into the log, not its text.
    log.LogDataLong("MhtStringLen", (long)mhtText.getSizeUtf8());
    log.LogDataX("UnpackDir", unpackDir);
    log.LogDataX("HtmlFilename", htmlFilename);
    log.LogDataX("PartsSubdir", partsSubDir);
    if (htmlFilename.isEmpty()) {
        log.LogError("HTML filename parameter is empty.");
        logSuccessFailure(false);
        return false;
    }
    XString parts, dir;
    parts.copyFromX(partsSubDir);
    dir.copyFromX(unpackDir);
    if (parts.isEmpty()) {
        log.LogInfo("Using default html_parts subdir");
        parts.setFromUtf8("html_parts");
    }
    if (dir.isEmpty()) {
        // Looked up only to show in the log where "." leads; the unpacking itself uses the
        // relative path.
        XString cwd;
        FileSys::getCurrentDirLinux(cwd);
        log.LogDataX("CurrentDir", cwd);
        log.LogInfo("Unpacking to current working directory");
        dir.setFromUtf8(".");
    }
    bool ok = unpack(mhtText, true, dir, htmlFilename, parts, log);
    logSuccessFailure(ok);
    return ok;
}

// ---- headers, lists, cache ----

void ClsMht::AddCustomHeader(XString& name, XString& value)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "AddCustomHeader");
    StringBuffer n(name.getUtf8());
    n.trim2();
    // Both names are dropped silently, as the method returns nothing. The test uses a trimmed copy
    // and ignores case, so " content-length " is caught too. The engine gets the name untrimmed
    // and trims it itself.
    if (n.equalsIgnoreCase("Content-Length") || n.equalsIgnoreCase("Authorization"))
        return;
    m_engine.addCustomHeader(name, value, m_log);
}

void ClsMht::RemoveCustomHeader(XString& name)
{
    CritSecExitor lock(this);
    m_engine.removeCustomHeader(name.getUtf8());
}

void ClsMht::ClearCustomHeaders()
{
    CritSecExitor lock(this);
    m_engine.clearCustomHeaders();
}

// Only stored here; the engine learns of it when the next conversion calls setCustomization. The
// same holds for ExcludeImagesMatching.
void ClsMht::AddExternalStyleSheet(XString& url)
{
    CritSecExitor lock(this);
    m_styleSheets.appendString(url.getUtf8());
}

void ClsMht::ExcludeImagesMatching(XString& pattern)
{
    CritSecExitor lock(this);
    m_imageExclusions.appendString(pattern.getUtf8());
}

void ClsMht::AddCacheRoot(XString& dir)
{
    CritSecExitor lock(this);
    if (m_engine.httpControl.m_cache)
        m_engine.httpControl.m_cache->AddRoot(dir);
}

bool ClsMht::GetCacheRoot(int index, XString& out)
{
    CritSecExitor lock(this);
    // Emptied first, so without a cache the caller gets false and an empty string instead of an
    // old value.
    out.clear();
    return m_engine.httpControl.m_cache && m_engine.httpControl.m_cache->GetRoot(index, out);
}

// Resets four flags to the values the Mhtml constructor gives them and empties both lists. Other
// settings, among them BaseUrl, UseCids, the logins, the proxy and the custom headers, keep their
// values.
void ClsMht::RestoreDefaults()
{
    CritSecExitor lock(this);
    m_engine.PreferMHTScripts = true;
    m_engine.EmbedImages = true;
    m_engine.NoScripts = false;
    m_engine.EmbedLocalOnly = false;
    m_styleSheets.removeAllSbs();
    m_imageExclusions.removeAllSbs();
}
