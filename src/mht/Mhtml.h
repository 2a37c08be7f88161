// The web page archiver: turns one page (a URL, an HTML file or an HTML
// text) with its images, style sheets, scripts and frames into one
// multipart/related MIME document, written as an MHT archive or an EML
// message. The owner (ClsMht) copies its properties into the option fields
// before each conversion and holds its lock around every call.
#pragma once

#include <cstdint>

#include "core/ExtPtrArray.h"
#include "core/ExtPtrArraySb.h"
#include "core/HashMap.h"
#include "core/StringBuffer.h"
#include "core/VornObject.h"
#include "core/XString.h"
#include "encoding/vnCharset.h"
#include "http/HttpConnPool.h"
#include "http/HttpControl.h"

class DataBuffer;
class HttpConnection;
class HttpResult;
class LogBase;
class MimeMessage2;
class ProgressMonitor;
class UrlObject;
class _clsTls;

// What belongs to one page being converted: the main page or a frame page.
class MhtmlContext : public VornObject {
public:
    MhtmlContext();
    ~MhtmlContext() override;

    // key: absolute URL or file path; value: its Content-ID.
    ExtPtrArray contentParts;
    StringBuffer baseUrl;
    StringBuffer rootUrl;
    bool savedIsHtmlString;
    bool savedIsLocalFile;
};

class Mhtml {
public:
    Mhtml();
    virtual ~Mhtml();

    Mhtml(const Mhtml&) = delete;
    Mhtml& operator=(const Mhtml&) = delete;

    // ---- entry operations; each appends the finished message text ----
    bool convertHttpGetUtf8(const char* url, _clsTls& tls, StringBuffer& out, bool mht, LogBase& log,
                            ProgressMonitor* pm);
    bool convertFileUtf8(const char* path, _clsTls& tls, const char* baseUrl, bool mht, StringBuffer& out,
                         LogBase& log, ProgressMonitor* pm);
    bool convertHtml(const char* baseUrlOrDir, _clsTls& tls, StringBuffer& html, bool mht, StringBuffer& out,
                     LogBase& log, ProgressMonitor* pm);

    bool addStyleSheet(const char* urlOrPath) { return extraStyleSheets.appendString(urlOrPath); }
    bool addImageExclusion(const char* pattern) { return imageExclusions.appendString(pattern); }
    void setAddUnsent(bool b) { addUnsent = b; }
    void setSubject(const char* s) { subject.setString(s); }
    void setFrom(const char* s) { from.setString(s); }
    void setTo(const char* s) { to.setString(s); }
    const char* getSubject() const { return subject.getString(); }
    const char* getFrom() const { return from.getString(); }
    const char* getTo() const { return to.getString(); }
    void closeHttpConnections(ProgressMonitor* pm, LogBase& log);
    void addCustomHeader(XString& name, XString& value, LogBase& log);
    void removeCustomHeader(const char* name);
    void clearCustomHeaders();

    // ---- URL resolution (MhtmlFetch.cpp) ----
    void getRootAndBase(const char* url, LogBase* log);
    void buildFullUrl(const char* ref, StringBuffer& out, LogBase& log);
    void buildFullImageUrl(const char* ref, StringBuffer& out, LogBase& log);
    bool toBeEmbedded(const char* url) const;
    static bool isHtmlUrl(const char* url);
    bool isImageExcluded(const char* url) const;
    void addUrlToUniqueList(const char* url, StringBuffer& cid);
    static void generateContentId(StringBuffer& out);
    bool getImage(XString& location, _clsTls& tls, DataBuffer& out, XString& localDir, XString& outDir,
                  LogBase& log, ProgressMonitor* pm);

    // ---- page contexts ----
    MhtmlContext* getContext();
    MhtmlContext* currentContext();
    void initializeContext();
    void pushContext();
    void popContext();

    // ---- options (plain fields the owner writes) ----
    HttpControl httpControl;
    bool PreferMHTScripts;
    bool mhtMode;
    bool dropScripts;
    bool NoScripts;
    bool EmbedLocalOnly;
    bool EmbedImages;
    bool UseCids;
    XString DebugHtmlBefore;
    XString DebugHtmlAfter;
    bool debugBeforeSet;
    bool debugAfterSet;
    bool DebugTagCleaning;
    HttpConnPool connPool;
    bool addUnsent;
    StringBuffer subject;
    StringBuffer to;
    StringBuffer from;
    ExtPtrArraySb extraStyleSheets;
    ExtPtrArraySb imageExclusions;
    uint32_t frameCounter;
    StringBuffer pageUrl;
    bool isLocalFile;
    bool isHtmlString;
    _vnCharset pageCharset;
    ExtPtrArraySb addedUrls;
    ExtPtrArray contextStack;
    StringBuffer styleBaseUrl;
    HashMap cidToUrl;
    bool UseInline;
    bool UseFilename;

private:
    bool getWebPageUtf8(const char* url, _clsTls& tls, DataBuffer& out, StringBuffer& charset, LogBase& log,
                        ProgressMonitor* pm);
    bool getWebImage1(XString& url, _clsTls& tls, DataBuffer& out, LogBase& log, ProgressMonitor* pm);
    bool quickRequest(XString& url, HttpControl& control, _clsTls& tls, DataBuffer& out, HttpResult& result,
                      LogBase& log, ProgressMonitor* pm);
    HttpConnection* getHttpConnectionByUrl(_clsTls& tls, const char* url, UrlObject& urlObj, LogBase& log);
    void processIncludes(StringBuffer& html, const char* baseDir, LogBase& log, int depth);
    void checkSwitchDir(const char* location, LogBase& log);

    // ---- the rewriting passes (MhtmlRewrite.cpp) ----
    void cleanHtmlTag(const char* tag, StringBuffer& out, LogBase& log);
    static void updateAttributeValue(StringBuffer& tag, const char* attr, const char* value);
    // The cleaned tag and the value of one of its attributes.
    void cleanTagAndRead(const StringBuffer& tag, const char* attr, StringBuffer& clean, StringBuffer& value,
                         LogBase& log);
    // Enters full in the page's resource list and points attr at it: "cid:"
    // + its Content-ID (also returned in cidRef) with UseCids, else full.
    void embedReference(StringBuffer& clean, const char* attr, const char* full, StringBuffer& cidRef);
    void getFrameUrlsAndUpdate(StringBuffer& html, const char* prefix, LogBase& log);
    void getImageUrlsAndUpdate2(StringBuffer& html, const char* prefix, LogBase& log);
    void updateSrcRefs(StringBuffer& html, const char* prefix, bool scriptPass, LogBase& log);
    void makeAbsoluteUrls(StringBuffer& html, const char* prefix, const char* attr, LogBase& log);
    void updateMouseOvers(StringBuffer& html, LogBase& log);
    void updateTagBackgroundImage2(StringBuffer& html, const char* prefix, LogBase& log);
    void extractScripts(StringBuffer& html, ExtPtrArraySb& scripts, LogBase& log);
    void restoreScripts(StringBuffer& html, ExtPtrArraySb& scripts);
    void extractStyles(StringBuffer& html, _clsTls& tls, bool topLevel, XString& localDir, ExtPtrArraySb& styles,
                       LogBase& log, ProgressMonitor* pm);
    static void restoreStyles(StringBuffer& html, ExtPtrArraySb& styles);
    void handleStyleImports(StringBuffer& css, _clsTls& tls, XString& localDir, LogBase& log, ProgressMonitor* pm,
                            int depth);
    void updateStyleBgImages_2(StringBuffer& css, _clsTls& tls, const char* base, LogBase& log);
    bool updateStyleBgImages2_2(StringBuffer& css, const char* base, LogBase& log);
    void addExtraStyleSheets(StringBuffer& html, _clsTls& tls, XString& localDir, LogBase& log,
                             ProgressMonitor* pm);
    bool downloadStyle(const char* location, _clsTls& tls, StringBuffer& out, XString& localDir, LogBase& log,
                       ProgressMonitor* pm);
    void updateLinkHrefs(StringBuffer& html, _clsTls& tls, XString& localDir, LogBase& log, ProgressMonitor* pm);
    static void removeIframes(StringBuffer& html, LogBase& log);
    static void removeComments(StringBuffer& html);
    static void removeNoScriptTags(StringBuffer& html);
    void removeTagEvents(StringBuffer& html);
    static void removeAttr(StringBuffer& html, const char* name);

    // ---- building the message (MhtmlBuild.cpp) ----
    bool convertHtml1(StringBuffer& html, _clsTls& tls, bool mht, StringBuffer& out, XString& localDir,
                      LogBase& log, ProgressMonitor* pm);
    bool convertHtml2(StringBuffer& html, _clsTls& tls, StringBuffer& out, bool subPage, MimeMessage2& root,
                      XString& localDir, LogBase& log, ProgressMonitor* pm);
    bool addResources(StringBuffer& html, _clsTls& tls, MimeMessage2& root, XString& localDir, LogBase& log,
                      ProgressMonitor* pm);
    bool convertSubPage(DataBuffer& bytes, const char* location, _clsTls& tls, MimeMessage2& root,
                        MimeMessage2& part, XString& fetchDir, LogBase& log, ProgressMonitor* pm);
    int determineCharset(StringBuffer& html, LogBase& log);
    void examineContentData(DataBuffer& bytes, const char* location, MimeMessage2& part, StringBuffer& contentType,
                            bool& isImage, bool& isPdf, bool& isScript, LogBase& log);
    static void generateMimeNameAttr(const char* contentType, const char* location, StringBuffer& name,
                                     LogBase& log);
    static bool isXml(const StringBuffer& html);
    static void writeDebugFile(const char* path, const StringBuffer& text);
    // A location read from the page, from pageCharset to UTF-8.
    void locationToUtf8(const char* location, XString& out);
    // Removes a leading EF BB BF from data of at least minSize bytes.
    static void dropUtf8Bom(DataBuffer& bytes, unsigned minSize);

    // The page's server (empty for local pages): the only one that gets
    // the web-site login.
    void setCredentialOrigin(const char* pageUrl);
    StringBuffer m_credentialHost;
    int m_credentialPort;
    bool m_credentialSsl;

    // Nesting of style-sheet imports and frame pages: a page or sheet that
    // includes itself would otherwise recurse without end.
    int m_nestDepth;
};
