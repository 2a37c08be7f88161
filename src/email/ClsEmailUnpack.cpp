// An HTML message written as files for a browser or a web server (the HTML
// body with its related items, links rewritten to the written files), and
// the message written as one temporary MHT file.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/VornCritSec.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "frame/LogBase.h"
#include "io/FileSys.h"
#include "mht/MhtmlUnpack.h"

namespace {

// The ampersand has to be replaced first, or the ones brought in by the other two replacements
// would be escaped again. "a<b&c" becomes "a<b&amp;c" and then "a&lt;b&amp;c".
void escapeHtmlText(StringBuffer& text)
{
    text.replaceAllOccurances("&", "&amp;");
    text.replaceAllOccurances("<", "&lt;");
    text.replaceAllOccurances(">", "&gt;");
}

}  // namespace

void ClsEmail::put_UnpackUseRelPaths(bool on)
{
    CritSecExitor lock(this);
    m_unpackUseRelPaths = on;
}

// Turns the e-mail into MIME text and lets MhtmlUnpack write the HTML file and its related items.
// An empty unpackDir means the current directory and an empty partsDir means "html_parts", but the
// HTML filename has no default. The three path arguments are trimmed in place, so the caller's
// strings may change.
bool ClsEmail::UnpackHtml(XString& unpackDir, XString& htmlFilename, XString& partsDir)
{
    return runMethod("UnpackHtml", [&](LogBase& log) {
        unpackDir.trim2();
        htmlFilename.trim2();
        partsDir.trim2();
        log.LogDataX("unpackDir", unpackDir);
        log.LogDataX("htmlFilename", htmlFilename);
        log.LogDataX("partsDir", partsDir);
        log.LogDataLong("useRelativePaths", m_unpackUseRelPaths ? 1 : 0);
        if (!m_email || !m_email->tagOk() || !m_email->hasHtmlBody()) {
            log.LogError("This email does not have an HTML body!");
            return false;
        }
        if (htmlFilename.isEmpty()) {
            log.LogError("HTML filename argument is empty.");
            return false;
        }
        MhtmlUnpack u;
        u.unpackDir.setFromUtf8(unpackDir.isEmpty() ? "." : unpackDir.getUtf8());
        u.htmlFilename.copyFromX(htmlFilename);
        u.partsSubdir.setFromUtf8(partsDir.isEmpty() ? "html_parts" : partsDir.getUtf8());
        // The directory the items are written to and the one named in the links are the same here,
        // unlike in aspUnpack, where a web server stands between them.
        u.htmlPartsSubdir.copyFromX(u.partsSubdir);
        u.relativePartPaths = m_unpackUseRelPaths;
        u.relativeHtmlPaths = m_unpackUseRelPaths;
        StringBuffer mime;
        getMimeSb3(mime, nullptr, log);
        return u.unpackMhtStrUtf8(mime, nullptr, log);
    });
}

// Common body of AspUnpack and AspUnpack2. A null out means the page is written to a file named
// prefix plus "Email.html"; otherwise the HTML is returned in out. An e-mail without an HTML body
// is shown as preformatted text instead of failing.
bool ClsEmail::aspUnpack(XString& prefix, XString& saveDir, XString& urlPath, bool cleanFiles, DataBuffer* out,
                         LogBase& log)
{
    log.LogDataX("prefix", prefix);
    log.LogDataX("saveDir", saveDir);
    log.LogDataX("urlPath", urlPath);
    log.LogDataLong("cleanFiles", cleanFiles ? 1 : 0);
    prefix.trim2();
    saveDir.trim2();
    urlPath.trim2();
    if (out)
        out->clear();
    if (saveDir.isEmpty()) {
        log.LogError("No save directory");
        return false;
    }
    StringBuffer dir(saveDir.getUtf8());
    if (dir.lastChar() != '/')
        dir.appendChar('/');
    if (cleanFiles) {
        StringBuffer pattern(dir);
        pattern.append(prefix.getUtf8());
        pattern.append("*.*");
        log.LogDataSb("deletePattern", pattern);
        FileSys::deleteMatchingUtf8(pattern.getString(), false, log);
    }
    StringBuffer htmlName(prefix.getUtf8());
    htmlName.append("Email.html");

    if (m_email && m_email->tagOk() && m_email->hasHtmlBody()) {
        MhtmlUnpack u;
        u.unpackDir.copyFromX(saveDir);
        u.htmlFilename.setFromSbUtf8(htmlName);
        // Items are written straight into saveDir, while the links in the HTML use urlPath, the
        // address under which a browser reaches that directory. The prefix goes into the item
        // names too, so the cleanup pattern above finds them next time.
        u.partsSubdir.setFromUtf8(".");
        u.htmlPartsSubdir.copyFromX(urlPath);
        u.partNamePrefix.copyFromX(prefix);
        u.writeHtmlFile = out == nullptr;
        u.keepHtmlHeader = out == nullptr;
        u.relativePartPaths = m_unpackUseRelPaths;
        u.relativeHtmlPaths = false;
        StringBuffer mime;
        getMimeSb3(mime, nullptr, log);
        if (!u.unpackMhtStrUtf8(mime, out, log)) {
            log.LogError("Unpack failed.");
            return false;
        }
        return true;
    }

    XString body;
    getTextBodyUtf8("text/plain", body, log);
    StringBuffer text(body.getUtf8());
    // Must come before the text is placed between the pre tags, so that characters such as "<" in
    // a plain message are displayed and not read as markup.
    escapeHtmlText(text);
    // The caller's page already has its own head, so just the pre fragment is returned; the file
    // version below needs a full page that declares utf-8, the encoding of the text.
    if (out) {
        out->append("<pre>", 5);
        out->append(text);
        out->append("</pre>", 6);
        return true;
    }
    StringBuffer page("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />"
                      "</head><body><pre>");
    page.append(text);
    page.append("</pre></body></html>");
    StringBuffer path(dir);
    path.append(htmlName);
    return FileSys::writeFileUtf8(path.getString(), page.getString(), page.getSize(), &log);
}

bool ClsEmail::AspUnpack(XString& prefix, XString& saveDir, XString& urlPath, bool cleanFiles)
{
    return runMethod("AspUnpack",
                     [&](LogBase& log) { return aspUnpack(prefix, saveDir, urlPath, cleanFiles, nullptr, log); });
}

bool ClsEmail::AspUnpack2(XString& prefix, XString& saveDir, XString& urlPath, bool cleanFiles, DataBuffer& out)
{
    return runMethod("AspUnpack2",
                     [&](LogBase& log) { return aspUnpack(prefix, saveDir, urlPath, cleanFiles, &out, log); });
}

// Writes the message as MHT to inPath, or to a new temporary file if inPath is empty. outPath is
// cleared at the start and set after the write succeeds, so a path in it always refers to a file
// that was written.
bool ClsEmail::CreateTempMht(XString& inPath, XString& outPath)
{
    return runMethodFrame("CreateTempMht", false, [&](LogBase& log) {
        outPath.clear();
        log.LogDataX("inPath", inPath);
        StringBuffer path(inPath.getUtf8());
        if (path.getSize() == 0) {
            XString tmpDir;
            FileSys::GetTemporaryPath(tmpDir);
            if (!FileSys::GetTempFilename3Utf8("tmpMht.mht", tmpDir.getUtf8(), path, log)) {
                log.LogError("Failed to get temp path for MHT");
                return false;
            }
        }
        if (!m_email || !m_email->tagOk()) {
            log.LogError("Failed.");
            return false;
        }
        XString html;
        getHtmlBodyUtf8(html, log);
        // The conversion produces a separate tree, which is deleted once its MIME text has been
        // assembled; the e-mail itself keeps its structure.
        Email2* copy = m_email->cloneToMht2(html.getUtf8Sb(), log);
        if (!copy) {
            log.LogError("Failed.");
            return false;
        }
        StringBuffer mime;
        copy->assembleMimeBody2(*copy, mime, nullptr, nullptr, nullptr, log, 0, false, false,
                                get_VerboseLogging() || log.m_verbose);
        delete copy;
        log.LogDataSb("outPath", path);
        if (!FileSys::writeFileUtf8(path.getString(), mime.getString(), mime.getSize(), &log)) {
            log.LogError("Failed.");
            return false;
        }
        outPath.setFromSbUtf8(path);
        log.LogInfo("Success.");
        return true;
    });
}
