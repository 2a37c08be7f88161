// The public Mht class: a web page (URL, HTML file or HTML string) with its
// images, style sheets, scripts and frames saved as one MHT archive or EML
// message (a string, a file or a ZIP entry), and MHT files unpacked into an
// HTML file and part files. The object is its own connection
// configuration: every fetch of its engine uses its TCP, proxy and TLS
// settings.
#pragma once

#include "core/ExtPtrArraySb.h"
#include "core/XString.h"
#include "mht/Mhtml.h"
#include "tls/clsTls.h"

class ProgressEvent;
class ProgressMonitor;

// Most properties are a view of a field in m_engine rather than a copy, so a change takes effect
// at the next use by the engine. Because the class derives from _clsTls, the conversions can hand
// the object itself to the engine as the source of connection settings.
class ClsMht : public _clsTls {
public:
    ClsMht();
    ~ClsMht() override;

    // The caller owns the new object; the result is null when memory is out.
    static ClsMht* createNewCls();
    void dotNetDispose() override;

    // ---- properties ----
    void get_BaseUrl(XString& out);
    void put_BaseUrl(XString& url);
    void get_DebugHtmlAfter(XString& out);
    void put_DebugHtmlAfter(XString& path);
    void get_DebugHtmlBefore(XString& out);
    void put_DebugHtmlBefore(XString& path);
    bool get_DebugTagCleaning() const { return m_engine.DebugTagCleaning; }
    void put_DebugTagCleaning(bool b) { m_engine.DebugTagCleaning = b; }
    bool get_EmbedImages() const { return m_engine.EmbedImages; }
    void put_EmbedImages(bool b) { m_engine.EmbedImages = b; }
    bool get_EmbedLocalOnly() const { return m_engine.EmbedLocalOnly; }
    void put_EmbedLocalOnly(bool b) { m_engine.EmbedLocalOnly = b; }
    // Concerns the parts of a page, not the page itself: convertHttpGetUtf8 switches reading from
    // and writing to the cache off while it fetches the main page.
    bool get_FetchFromCache() const { return m_engine.httpControl.m_cacheControl.FetchFromCache; }
    void put_FetchFromCache(bool b) { m_engine.httpControl.m_cacheControl.FetchFromCache = b; }
    bool get_IgnoreMustRevalidate() const { return m_engine.httpControl.m_cacheControl.IgnoreMustRevalidate; }
    void put_IgnoreMustRevalidate(bool b) { m_engine.httpControl.m_cacheControl.IgnoreMustRevalidate = b; }
    bool get_IgnoreNoCache() const { return m_engine.httpControl.m_cacheControl.IgnoreNoCache; }
    void put_IgnoreNoCache(bool b) { m_engine.httpControl.m_cacheControl.IgnoreNoCache = b; }
    bool get_NoScripts() const { return m_engine.NoScripts; }
    void put_NoScripts(bool b) { m_engine.NoScripts = b; }
    // True only while AuthMethod is exactly "ntlm".
    bool get_NtlmAuth() const { return m_engine.httpControl.AuthMethod.equals("ntlm"); }
    void put_NtlmAuth(bool b);
    int get_NumCacheLevels();
    void put_NumCacheLevels(int n);
    int get_NumCacheRoots();
    // Matters for MHT output only, since the EML conversions set the option to false in the
    // engine.
    bool get_PreferMHTScripts() const { return m_engine.PreferMHTScripts; }
    void put_PreferMHTScripts(bool b) { m_engine.PreferMHTScripts = b; }
    void get_Proxy(XString& out);
    void put_Proxy(XString& hostAndPort);
    // The proxy login has no storage in this class; these four pass straight to the HTTP proxy
    // settings of the base.
    void get_ProxyLogin(XString& out) { get_HttpProxyUsername(out); }
    void put_ProxyLogin(XString& s) { put_HttpProxyUsername(s); }
    void get_ProxyPassword(XString& out) { get_HttpProxyPassword(out); }
    void put_ProxyPassword(XString& s) { put_HttpProxyPassword(s); }
    // The property counts seconds, the engine milliseconds. The engine's initial 60000 reads as
    // 60, and the division drops fractions, so 1500 would read as 1.
    int get_ReadTimeout() const { return m_engine.httpControl.ReadTimeoutMs / 1000; }
    void put_ReadTimeout(int seconds) { m_engine.httpControl.ReadTimeoutMs = seconds * 1000; }
    bool get_UnpackDirect() const { return m_unpackDirect; }
    void put_UnpackDirect(bool b) { m_unpackDirect = b; }
    // One switch for two things in the unpacker: relative paths of the part files and relative
    // paths in the HTML.
    bool get_UnpackUseRelPaths() const { return m_unpackUseRelPaths; }
    void put_UnpackUseRelPaths(bool b) { m_unpackUseRelPaths = b; }
    bool get_UpdateCache() const { return m_engine.httpControl.m_cacheControl.UpdateCache; }
    void put_UpdateCache(bool b) { m_engine.httpControl.m_cacheControl.UpdateCache = b; }
    bool get_UseCids() const { return m_engine.UseCids; }
    void put_UseCids(bool b) { m_engine.UseCids = b; }
    bool get_UseFilename() const { return m_engine.UseFilename; }
    void put_UseFilename(bool b) { m_engine.UseFilename = b; }
    bool get_UseInline() const { return m_engine.UseInline; }
    void put_UseInline(bool b) { m_engine.UseInline = b; }
    void get_WebSiteLogin(XString& out) { out.copyFromX(m_engine.httpControl.Login); }
    void put_WebSiteLogin(XString& s) { m_engine.httpControl.Login.copyFromX(s); }
    void get_WebSiteLoginDomain(XString& out) { out.copyFromX(m_engine.httpControl.LoginDomain); }
    void put_WebSiteLoginDomain(XString& s) { m_engine.httpControl.LoginDomain.copyFromX(s); }
    void get_WebSitePassword(XString& out);
    void put_WebSitePassword(XString& s);

    // ---- conversions ----
    bool GetMHT(XString& urlOrPath, XString& out, ProgressEvent* pev);
    bool GetEML(XString& urlOrPath, XString& out, ProgressEvent* pev);
    // The output file is written only if the conversion succeeded.
    bool GetAndSaveMHT(XString& urlOrPath, XString& mhtPath, ProgressEvent* pev);
    bool GetAndSaveEML(XString& urlOrPath, XString& emlPath, ProgressEvent* pev);
    // Adds the entry to an existing archive at zipPath, or creates the archive if none can be
    // opened.
    bool GetAndZipMHT(XString& urlOrPath, XString& entryName, XString& zipPath, ProgressEvent* pev);
    bool GetAndZipEML(XString& urlOrPath, XString& entryName, XString& zipPath, ProgressEvent* pev);
    // The HTML is converted in memory without fetching a main page; relative references depend on
    // BaseUrl, so set that first.
    bool HtmlToMHT(XString& html, XString& out, ProgressEvent* pev);
    bool HtmlToEML(XString& html, XString& out, ProgressEvent* pev);
    bool HtmlToMHTFile(XString& html, XString& mhtPath, ProgressEvent* pev);
    bool HtmlToEMLFile(XString& html, XString& emlPath, ProgressEvent* pev);

    // ---- unpacking ----
    bool UnpackMHT(XString& mhtPath, XString& unpackDir, XString& htmlFilename, XString& partsSubDir);
    // mhtText is the archive itself, not a path; a leading byte-order mark is skipped.
    bool UnpackMHTString(XString& mhtText, XString& unpackDir, XString& htmlFilename, XString& partsSubDir);

    // ---- headers, lists, cache ----
    void AddCustomHeader(XString& name, XString& value);
    void RemoveCustomHeader(XString& name);
    void ClearCustomHeaders();
    void AddExternalStyleSheet(XString& url);
    void ExcludeImagesMatching(XString& pattern);
    void AddCacheRoot(XString& dir);
    bool GetCacheRoot(int index, XString& out);
    void RestoreDefaults();

    // Sets the HTTP proxy user name and password together.
    void setProxyLogin(XString& login, XString& password);

    // Holds the options, the request headers and the connection pool used by the conversions. It
    // is public, so code that reaches it directly has to take the object's lock itself.
    Mhtml m_engine;

private:
    // Selects which output pointers fetchAndConvert uses; the pointers not needed are passed as
    // null.
    enum Output { kToString, kToFile, kToZip };
    bool fetchAndConvert(const char* method, bool mht, Output output, XString& urlOrPath, XString* outText,
                         XString* outPath, XString* entryName, ProgressEvent* pev);
    // The destination follows from the pointers: a string when outText is set, otherwise the file
    // at outPath.
    bool htmlToArchive(const char* method, bool mht, XString& html, XString* outText, XString* outPath,
                       ProgressEvent* pev);
    // isText tells whether the first argument is archive text or the path of an archive file.
    bool unpack(XString& mhtPathOrText, bool isText, XString& unpackDir, XString& htmlFilename,
                XString& partsSubDir, LogBase& log);
    void setCustomization();
    void logPropSettings(LogBase& log);
    // Changes html in place, so pass a copy where the original is still needed.
    static void prepareHtmlCharset(StringBuffer& html, bool logDetails, LogBase& log);

    // URLs and patterns gathered by the Add and Exclude calls; both lists keep their entries from
    // one conversion to the next until they are cleared.
    ExtPtrArraySb m_styleSheets;
    ExtPtrArraySb m_imageExclusions;
    // True initially, unlike m_unpackDirect, which starts as false.
    bool m_unpackUseRelPaths;
    bool m_unpackDirect;
    // Base for local files and HTML strings, stored without query and fragment; a page fetched by
    // URL does not use it.
    XString m_baseUrl;
    // The proxy text as the caller wrote it, kept only so that get_Proxy can return it.
    XString m_proxy;
};
