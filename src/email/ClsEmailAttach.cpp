// Attachments and related items on the public e-mail object: adding,
// reading as bytes and text, header fields, renaming, dropping, and saving
// into a directory under a cleaned name that stays inside it.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "email/emailHelpers.h"
#include "encoding/CharsetNaming.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "encoding/Uu.h"
#include "frame/LogBase.h"
#include "io/DirAutoCreate.h"
#include "io/FileSys.h"
#include "io/SavedNames.h"
#include "io/vnFilePath.h"

namespace {

// An exact, case-sensitive comparison, used to decide whether a name was changed on its way to
// disk. Sizes are compared first, so memcmp never reads beyond the shorter buffer, and a change of
// case alone counts as a change.
bool sameBytes(const StringBuffer& a, const StringBuffer& b)
{
    return a.getSize() == b.getSize() && std::memcmp(a.getString(), b.getString(), a.getSize()) == 0;
}

// Fallback for an attachment with no usable name: a generated one built from the stem "attachment"
// and the extension ".dat".
void genericName(StringBuffer& out)
{
    SavedNames::generatedName("attachment", ".dat", out);
}

// Returns true only when a directory was really put in front, which placeInDir uses to decide
// whether the combined path is worth logging. "out" and "out/" with "a.txt" both give "out/a.txt".
bool joinDir(const StringBuffer& dir, const StringBuffer& name, StringBuffer& path)
{
    // These three forms all mean the current directory, so the name is used alone. Without the
    // test for an empty dir, the separator added below would turn "a.txt" into "/a.txt" in the
    // root directory.
    if (dir.getSize() == 0 || dir.equals(".") || dir.equals("./")) {
        path.setString(name);
        return false;
    }
    path.setString(dir);
    if (path.lastChar() != '/')
        path.appendChar('/');
    path.append(name);
    return true;
}

// Where a clean name (a file name or a relative path) lands in dir once
// this call holds it: a file that was there before the call is deleted
// (overwrite) or left alone for a free stem_XXXX name beside it.
bool placeInDir(SavedNames& names, const StringBuffer& dir, StringBuffer& name, bool overwrite,
                StringBuffer& path, const char* noUniqueName, LogBase& log)
{
    // The path is set in either case; only the logging depends on the result.
    if (joinDir(dir, name, path))
        log.LogDataSb("combinedFilenameUtf8", path);
    // Nothing is in the way, so the name the caller claimed is used unchanged.
    if (!FileSys::fileExistsUtf8(path.getString(), nullptr))
        return true;
    // Names saved earlier in the same call were already avoided by the caller's claim, so the file
    // found here is treated as one from before the call. The result of the delete is not used; the
    // write that follows decides whether the save succeeds.
    if (overwrite) {
        FileSys::deleteFileUtf8(path.getString(), nullptr);
        return true;
    }
    // Splits the joined path instead of name, because name can have directories of its own. With
    // dir "out" and name "img/a.png" the path is "out/img/a.png", so the search for a free name
    // runs in "out/img" for "a.png".
    const char* slash = path.findLastChar('/');
    StringBuffer inDir, unique;
    if (slash)
        inDir.appendN(path.getString(), (unsigned)(slash - path.getString()));
    // A path without a slash lies in the current directory, which has to be passed as "." because
    // inDir is empty then.
    if (!FileSys::GetTempFilename3Utf8(slash ? slash + 1 : path.getString(), inDir.getSize() ? inDir.getString() : ".",
                                       unique, log)) {
        log.LogError(noUniqueName);
        return false;
    }
    // Only the last component of the generated path is wanted, since the directory part is put
    // back from name and dir below.
    StringBuffer fin(unique);
    fin.stripDirectory();
    const char* nameSlash = name.findLastChar('/');
    StringBuffer renamed;
    // Keeps the directories that belong to name, including the final slash (hence the + 1).
    // "img/a.png" with the free name "a_XXXX.png" becomes "img/a_XXXX.png", still relative to dir.
    if (nameSlash)
        renamed.appendN(name.getString(), (unsigned)(nameSlash - name.getString()) + 1);
    renamed.append(fin);
    // Written back to the caller's variable, which is how the caller learns that the part has to
    // be renamed.
    name.setString(renamed);
    // Records the new name too, so that a later save sharing the same SavedNames does not choose
    // it again.
    names.claim(dir.getString(), "", name);
    // path still points at the file that is being left alone, so it has to be rebuilt from the
    // final name before the caller writes to it.
    joinDir(dir, name, path);
    log.LogDataSb("uniqueFilenameUtf8", path);
    return true;
}

// Fills dir with the trimmed directory and creates it when needed. An empty directory succeeds
// without creating anything, and joinDir later reads it as the current directory.
bool prepareDir(XString& directory, StringBuffer& dir, LogBase& log)
{
    dir.setString(directory.getUtf8());
    dir.trim2();
    if (dir.getSize() && !DirAutoCreate::ensureDirUtf8(dir.getString(), log)) {
        log.LogError("Directory does not exist and cannot be created.");
        log.LogDataSb("directory", dir);
        return false;
    }
    return true;
}

// Line ends made CR LF: a bare LF gets a CR before it, a bare CR an LF after.
void crlfBoth(StringBuffer& s)
{
    // Built in a second buffer because the text can grow: "a\nb\rc\r\n" becomes "a\r\nb\r\nc\r\n".
    StringBuffer out;
    const char* p = s.getString();
    unsigned n = s.getSize();
    for (unsigned i = 0; i < n; ++i) {
        if (p[i] == '\r') {
            out.append("\r\n");
            // Steps over the LF of an existing CR LF pair, which would otherwise be turned into a
            // second line end. The bound keeps a CR in the last position from looking past the
            // text.
            if (i + 1 < n && p[i + 1] == '\n')
                ++i;
        } else if (p[i] == '\n') {
            out.append("\r\n");
        } else {
            out.appendChar(p[i]);
        }
    }
    s.setString(out);
}

// Appends the text to out as UTF-8. The code page chooses the path, while the converter is given
// the charset by name.
bool decodeToText(const DataBuffer& bytes, const char* charset, int codePage, StringBuffer& out, LogBase& log)
{
    // UTF-8 input is copied as it is, without conversion. This is also the path for an
    // unrecognized charset, because getAttachmentString sets the code page to 65001 then, so the
    // unknown name does not reach the converter.
    if (codePage == 65001)
        return out.append(bytes);
    DataBuffer utf8;
    EncodingConvert conv;
    conv.ChConvert2p(charset, 65001, bytes.getData2(), bytes.getSize(), utf8, log);
    return out.append(utf8);
}

}  // namespace

// ---- internal forms ----

void ClsEmail::logAttachIndexOutOfRange(int index, LogBase& log)
{
    log.LogError("Attachment index out of range.");
    log.LogDataLong("attachmentIndex", index);
    // Counting attachments takes a log, and its messages would only blur the index error being
    // written here.
    LogNull quiet;
    log.LogDataLong("numAttachments", (m_email && m_email->tagOk()) ? m_email->getNumAttachments(quiet) : 0);
}

// A missing tree and a bad index both end in null with the same index report. Callers that want to
// tell them apart check the tree first.
Email2* ClsEmail::attachmentAt(int index, LogBase& log)
{
    Email2* a = (m_email && m_email->tagOk()) ? m_email->getAttachment(index) : nullptr;
    if (!a)
        logAttachIndexOutOfRange(index, log);
    return a;
}

namespace {

// A uuencoded body is handed out decoded; false only when decoding failed.
bool checkUuDecode(Email2& part, const DataBuffer& body, DataBuffer& out, LogBase& log, bool& decoded)
{
    // Set before any return, so a caller that gets true with decoded still false knows to use the
    // original body.
    decoded = false;
    // The encoding has to say uuencode and the body has to start with the "begin " line. The
    // minimum of 7 bytes is those 6 characters plus at least one more. A body that fails any of
    // these tests is not an error and is handed out as stored.
    if (!part.m_sbEncoding.equalsIgnoreCase("uuencode") || body.getSize() < 7 || !body.beginsWith("begin ", 6))
        return true;
    StringBuffer text;
    text.append(body);
    // A text shorter than the body means that the copy was not completed, and decoding it would
    // give a truncated file without any sign of it.
    if (text.getSize() < body.getSize()) {
        log.LogError("UU decode memory allocation failed.");
        return false;
    }
    Uu uu;
    if (!uu.uu_decode(text, out)) {
        log.LogError("UU decoding of email body failed.");
        return false;
    }
    log.LogInfo("Successfully UU decoded email body.");
    // Set only after the decoder has succeeded, since callers choose between out and the stored
    // body by this flag alone.
    decoded = true;
    return true;
}

}  // namespace

bool ClsEmail::getAttachmentFilename(int index, StringBuffer& out, LogBase& log)
{
    if (!verifyEmailObject(true, log))
        return false;
    log.LogDataLong("index", index);
    Email2* a = attachmentAt(index, log);
    if (!a)
        return false;
    // The part's header fields are listed as "name: value" lines only under verbose logging. The
    // listing has no influence on the result.
    if (get_VerboseLogging()) {
        LogContextExitor ctx(log, "headers");
        for (int i = 0; i < a->getNumHeaderFields(); ++i) {
            StringBuffer n, v;
            a->getHeaderFieldName(i, n, log);
            a->getHeaderFieldValue(i, v, log);
            n.append(": ");
            n.append(v);
            log.LogDataSb("header", n);
        }
    }
    a->getFilenameUtf8(out, log);
    log.LogDataSb("filename", out);
    // The index was good at this point, so false here means that the attachment has no name.
    return out.getSize() > 0;
}

bool ClsEmail::getAttachmentData(int index, DataBuffer& out, StringBuffer& contentType, LogBase& log)
{
    // Cleared before the checks, so a failed call cannot leave data from an earlier attachment in
    // the outputs.
    out.clear();
    contentType.clear();
    // Checks the tree itself because it can be entered without verifyEmailObject, as
    // getAttachmentString does.
    if (!m_email || !m_email->tagOk()) {
        log.LogError("This is an empty email object.");
        return false;
    }
    log.LogDataLong("index", index);
    Email2* a = attachmentAt(index, log);
    if (!a)
        return false;
    contentType.setString(a->m_sbContentType);
    DataBuffer decoded;
    bool wasUu = false;
    // A body that claims to be uuencoded but cannot be decoded fails the call; the encoded text is
    // not returned in its place.
    if (!checkUuDecode(*a, a->m_bodyData, decoded, log, wasUu))
        return false;
    // A reference avoids copying a possibly large body. Both candidates outlive it: decoded until
    // the function returns, the stored body as long as the part.
    const DataBuffer& src = wasUu ? decoded : a->m_bodyData;
    log.LogDataLong("numBytes", (long)src.getSize());
    return out.append(src);
}

bool ClsEmail::getAttachmentString(int index, XString& charset, bool crlf, XString& out, LogBase& log)
{
    out.clear();
    // A code page of 0 stands for a name that was not recognized.
    int cp = CharsetNaming::GetCodePage_p(charset.getUtf8());
    if (cp == 0) {
        log.LogError("Unrecognized charset, assuming utf-8.");
        cp = 65001;
    }
    DataBuffer bytes;
    StringBuffer type;
    if (!getAttachmentData(index, bytes, type, log))
        return false;
    log.LogDataLong("codePage", cp);
    StringBuffer text;
    decodeToText(bytes, charset.getUtf8(), cp, text, log);
    // This branch passes only the pointer, so the text ends at its first NUL. The other branch
    // passes the size along with it.
    if (crlf) {
        crlfBoth(text);
        out.setFromUtf8(text.getString());
    } else {
        out.setFromUtf8N(text.getString(), text.getSize());
    }
    return true;
}

int ClsEmail::getAttachmentSize(int index, LogBase& log)
{
    if (!m_email || !m_email->tagOk()) {
        log.LogError("This is an empty email object.");
        return -1;
    }
    Email2* a = attachmentAt(index, log);
    // Reads the stored size without decoding, so a large body costs nothing to measure here.
    return a ? (int)a->m_bodyData.getSize() : -1;
}

void ClsEmail::attachmentFileName(const StringBuffer& given, const StringBuffer& typeName, StringBuffer& out,
                                  LogBase& log)
{
    out.setString(given);
    if (out.beginsWithIgnoreCase("http://") || out.beginsWithIgnoreCase("https://")) {
        log.LogInfo("Filename is a URL, trying name attribute of content-type instead..");
        if (typeName.getSize()) {
            log.LogInfo("Using name attribute of content-type.");
            out.setString(typeName);
        } else {
            log.LogInfo("No name attribute exists, generating generic filename with some random letters.");
            genericName(out);
        }
    }
    log.LogDataSb("filenameUtf8", out);
    // A separate copy, because the cleaning reads one buffer while it writes the other. The second
    // fallback below covers names of which nothing usable is left, including a typeName taken just
    // above.
    const StringBuffer chosen(out);
    if (!SavedNames::cleanFileName(chosen, out))
        genericName(out);
}

bool ClsEmail::saveAttachedFile(int index, XString& directory, LogBase& log, SavedNames* names)
{
    if (!m_email || !m_email->tagOk()) {
        log.LogError("This is an empty email object.");
        return false;
    }
    log.LogDataLong("index", index);
    Email2* a = attachmentAt(index, log);
    if (!a)
        return false;
    StringBuffer dir;
    // Done before decoding, so an unusable directory ends the call before any work on the body.
    if (!prepareDir(directory, dir, log))
        return false;
    log.LogDataSb("dir", dir);
    DataBuffer decoded;
    bool wasUu = false;
    if (!checkUuDecode(*a, a->m_bodyData, decoded, log, wasUu))
        return false;
    if (wasUu)
        log.LogInfo("Was UU encoded...");
    // The file on disk gets the decoded bytes, while the part in the tree keeps its encoded body.
    const DataBuffer& bytes = wasUu ? decoded : a->m_bodyData;

    StringBuffer name;
    a->getFilenameUtf8(name, log);
    // What GetAttachmentFilename reports until this save renames it.
    const StringBuffer reported(name);
    // The name parameter of the content type is passed along as the substitute in case the
    // reported name is a URL.
    attachmentFileName(reported, a->m_sbName, name, log);
    // Without a set from the caller a local one takes its place, so a single save runs the same
    // steps as a save of all attachments.
    SavedNames own;
    SavedNames& taken = names ? *names : own;
    // Has to come after cleaning, since two different names can become equal once cleaned. It may
    // change name to keep it apart from files this call has already saved.
    taken.claim(dir.getString(), "", name);
    if (!sameBytes(name, reported))
        log.LogDataSb("modifiedFilenameUtf8", name);
    // Read from the tree on each save, as the setting is kept there.
    bool overwrite = m_email->getOverwriteExisting();
    log.LogDataLong("OverwriteExisting", overwrite ? 1 : 0);
    StringBuffer path;
    // On return name may differ from the one claimed above, and path matches it. That is why the
    // comparison with the reported name is made again below.
    if (!placeInDir(taken, dir, name, overwrite, path, "Failed to get temporary filename for saving attached file.",
                    log))
        return false;
    // The e-mail names the file this call writes.
    if (!sameBytes(name, reported))
        a->setFilenameUtf8(name.getString(), log);
    // By now the part carries the final name, whether or not the write succeeds.
    if (!FileSys::writeFileUtf8(path.getString(), bytes, &log)) {
        log.LogError("Failed to write file");
        return false;
    }
    log.LogDataSb("savedUtf8", path);
    return true;
}

// ---- public attachment methods ----

int ClsEmail::get_NumAttachments()
{
    // The lock, the log reset and the context are set up by hand because this method returns a
    // number and not success or failure.
    CritSecExitor lock(this);
    m_log.ClearLog();
    LogContextExitor ctx(m_log, "NumAttachments");
    if (!m_email || !m_email->tagOk())
        return 0;
    return m_email->getNumAttachments(m_log);
}

bool ClsEmail::AddFileAttachment(XString& path, XString& outContentType)
{
    return runMethod("AddFileAttachment", [&](LogBase& log) {
        outContentType.clear();
        if (!verifyEmailObject(true, log))
            return false;
        log.LogDataX("path", path);
        StringBuffer type;
        // The null leaves the content type to the tree, which reports its choice in type.
        if (!m_email->addFileAttachmentX(path, nullptr, type, log)) {
            log.LogError("Failed to add file attachment");
            return false;
        }
        log.LogDataSb("contentType", type);
        outContentType.setFromUtf8(type.getString());
        return true;
    });
}

bool ClsEmail::AddFileAttachment2(XString& path, XString& contentType)
{
    return runMethod("AddFileAttachment2", [&](LogBase& log) {
        if (!verifyEmailObject(true, log))
            return false;
        log.LogDataX("path", path);
        log.LogDataX("contentType", contentType);
        // Works on a copy, so the caller's string keeps its form: " Text " is used as "text/plain"
        // and "Image/PNG" as "image/png". Lower-casing covers the whole value, including any
        // parameters after the type.
        StringBuffer t(contentType.getUtf8());
        t.trim2();
        t.toLowerCase();
        if (t.equals("text"))
            t.setString("text/plain");
        StringBuffer type;
        if (!m_email->addFileAttachmentX(path, t.getString(), type, log)) {
            log.LogError("Failed to add file attachment");
            return false;
        }
        return true;
    });
}

bool ClsEmail::AddDataAttachment(XString& filename, const DataBuffer& data)
{
    return runMethod("AddDataAttachment", [&](LogBase& log) {
        if (!verifyEmailObject(true, log))
            return false;
        StringBuffer n(filename.getUtf8());
        n.trim2();
        log.LogDataSb("filename", n);
        log.LogDataLong("numBytes", (long)data.getSize());
        StringBuffer type;
        if (!m_email->addDataAttachmentUtf8(n.getString(), nullptr, data.getData2(), data.getSize(), type, log)) {
            log.LogError("Failed to add data attachment");
            return false;
        }
        return true;
    });
}

bool ClsEmail::AddDataAttachment2(XString& filename, const DataBuffer& data, XString& contentType)
{
    return runMethod("AddDataAttachment2", [&](LogBase& log) {
        if (!verifyEmailObject(true, log))
            return false;
        // The name is logged quoted-printable here and as base64 after success, so its exact bytes
        // can be read from the log even when they are not plain ASCII.
        log.LogDataQP("filenameQP", filename.getUtf8());
        log.LogDataLong("numBytes", (long)data.getSize());
        log.LogDataX("contentType", contentType);
        StringBuffer type;
        if (!m_email->addDataAttachmentUtf8(filename.getUtf8(), contentType.getUtf8(), data.getData2(),
                                            data.getSize(), type, log)) {
            log.LogError("Failed to add data attachment");
            return false;
        }
        const StringBuffer& u = filename.getUtf8Sb();
        log.LogDataBase64("filenameBase64", (const unsigned char*)u.getString(), u.getSize());
        return true;
    });
}

bool ClsEmail::AddStringAttachment(XString& filename, XString& text)
{
    return runMethod("AddStringAttachment", [&](LogBase& log) {
        if (!verifyEmailObject(true, log))
            return false;
        StringBuffer n(filename.getUtf8());
        n.trim2();
        // The text's UTF-8 form is attached directly, with no conversion and no charset passed on.
        const StringBuffer& u = text.getUtf8Sb();
        StringBuffer type;
        if (!m_email->addDataAttachmentUtf8(n.getString(), nullptr, (const unsigned char*)u.getString(), u.getSize(),
                                            type, log)) {
            log.LogError("Failed to add data attachment");
            return false;
        }
        return true;
    });
}

bool ClsEmail::AddStringAttachment2(XString& filename, XString& text, XString& charset)
{
    return runMethod("AddStringAttachment2", [&](LogBase& log) {
        if (!verifyEmailObject(true, log))
            return false;
        // The charset is passed with a "bom:" prefix, so "utf-8" goes to the conversion as
        // "bom:utf-8". It is trimmed on its own before being appended, otherwise leading blanks
        // would end up between prefix and name.
        StringBuffer n(filename.getUtf8()), cs("bom:");
        n.trim2();
        StringBuffer c(charset.getUtf8());
        c.trim2();
        cs.append(c);
        DataBuffer bytes;
        // Ends the call before the tree is touched, so a failed conversion adds no empty or
        // partial attachment.
        if (!prepInputString2(cs.getString(), text, bytes, false, false, log))
            return false;
        StringBuffer type;
        if (!m_email->addDataAttachmentUtf8(n.getString(), nullptr, bytes.getData2(), bytes.getSize(), type, log)) {
            log.LogError("Failed to add data attachment");
            return false;
        }
        return true;
    });
}

void ClsEmail::DropAttachments()
{
    CritSecExitor lock(this);
    if (m_email && m_email->tagOk())
        m_email->dropAttachments();
}

bool ClsEmail::DropSingleAttachment(int index)
{
    return runMethod("DropSingleAttachment", [&](LogBase& log) {
        if (!verifyEmailObject(true, log))
            return false;
        if (!m_email->dropSingleAttachment(index, log)) {
            log.LogError("No attachment at the given index.");
            log.LogDataLong("index", index);
            // The count is only wanted for the error report, so its own messages are discarded.
            LogNull quiet;
            log.LogDataLong("num_attachments", m_email->getNumAttachments(quiet));
            return false;
        }
        return true;
    });
}

bool ClsEmail::GetAttachmentFilename(int index, XString& out)
{
    return runMethod("GetAttachmentFilename", [&](LogBase& log) {
        out.clear();
        StringBuffer n;
        bool ok = getAttachmentFilename(index, n, log);
        // Runs on failure too; n is empty after a bad index, which leaves out empty as well.
        out.setFromSbUtf8(n);
        return ok;
    });
}

bool ClsEmail::SetAttachmentFilename(int index, XString& name)
{
    return onAttachment("SetAttachmentFilename", index, [&](Email2& a, LogBase& log) {
        log.LogDataX("filename", name);
        // The name is not cleaned here, since it is message data at this stage. attachmentFileName
        // does that when a file is written.
        a.setFilenameUtf8(name.getUtf8(), log);
        return true;
    });
}

bool ClsEmail::SetAttachmentCharset(int index, XString& charset)
{
    return onAttachment("SetAttachmentCharset", index, [&](Email2& a, LogBase& log) {
        a.setCharset99(charset.getUtf8(), log);
        return true;
    });
}

bool ClsEmail::SetAttachmentDisposition(int index, XString& disposition)
{
    return onAttachment("SetAttachmentDisposition", index, [&](Email2& a, LogBase& log) {
        log.LogDataLong("index", index);
        log.LogDataX("disposition", disposition);
        a.setContentDisposition1(disposition.getUtf8(), log);
        return true;
    });
}

bool ClsEmail::GetAttachmentData(int index, DataBuffer& out)
{
    return runMethod("GetAttachmentData", [&](LogBase& log) {
        if (!verifyEmailObject(true, log))
            return false;
        // Needed only to satisfy the internal form; the public caller gets the bytes alone.
        StringBuffer type;
        return getAttachmentData(index, out, type, log);
    });
}

bool ClsEmail::GetAttachmentString(int index, XString& charset, XString& out)
{
    return runMethod("GetAttachmentString", [&](LogBase& log) {
        if (!verifyEmailObject(true, log))
            return false;
        log.LogDataX("charset", charset);
        return getAttachmentString(index, charset, false, out, log);
    });
}

bool ClsEmail::GetAttachmentStringCrLf(int index, XString& charset, XString& out)
{
    return runMethod("GetAttachmentStringCrLf", [&](LogBase& log) {
        if (!verifyEmailObject(true, log))
            return false;
        log.LogDataX("charset", charset);
        // The true asks for CR LF line ends; everything else matches GetAttachmentString.
        return getAttachmentString(index, charset, true, out, log);
    });
}

// Passes on the -1 of the internal form for an empty object or a bad index.
int ClsEmail::GetAttachmentSize(int index)
{
    CritSecExitor lock(this);
    m_log.ClearLog();
    LogContextExitor ctx(m_log, "GetAttachmentSize");
    return getAttachmentSize(index, m_log);
}

bool ClsEmail::GetAttachmentHeader(int index, XString& fieldName, XString& out)
{
    // Cleared ahead of the tree and index checks, so out is empty whichever of them fails.
    out.clear();
    return onAttachment("GetAttachmentHeader", index, [&](Email2& a, LogBase& log) {
        StringBuffer v;
        a.getHeaderFieldUtf8(fieldName.getUtf8(), v, log);
        out.setFromUtf8(v.getString());
        // The length is the only test, so a field that is present but empty is reported like one
        // that is absent.
        return v.getSize() > 0;
    });
}

void ClsEmail::AddAttachmentHeader(int index, XString& fieldName, XString& value)
{
    CritSecExitor lock(this);
    if (m_email && m_email->tagOk())
        m_email->setAttachmentHeader(index, fieldName.getUtf8(), value.getUtf8(), m_log);
}

bool ClsEmail::GetAttachmentContentType(int index, XString& out)
{
    out.clear();
    return onAttachment("GetAttachmentContentType", index, [&](Email2& a, LogBase&) {
        out.setFromUtf8(a.m_sbContentType.getString());
        return true;
    });
}

namespace {

// Shared by attachments and related items. "<img1>" gives "img1", and a part without the header
// gives an empty string. At most one bracket is taken from each end, after trimming so that blanks
// do not hide them.
void bareContentId(Email2& e, LogBase& log, XString& out)
{
    StringBuffer v;
    e.getHeaderFieldUtf8("Content-ID", v, log);
    v.trim2();
    if (v.charAt(0) == '<')
        v.removeChunk(0, 1);
    if (v.lastChar() == '>')
        v.shorten(1);
    out.setFromUtf8(v.getString());
}

// Shared by the attachment and related-item getters. The field and attribute names are logged only
// when the lookup fails.
bool attrOf(Email2& e, XString& fieldName, XString& attrName, XString& out, LogBase& log)
{
    if (!e.getHeaderFieldAttr(fieldName.getUtf8(), attrName.getUtf8(), out, log)) {
        log.LogDataX("fieldName", fieldName);
        log.LogDataX("attrName", attrName);
        return false;
    }
    return true;
}

}  // namespace

bool ClsEmail::GetAttachmentContentID(int index, XString& out)
{
    out.clear();
    return onAttachment("GetAttachmentContentID", index, [&](Email2& a, LogBase& log) {
        bareContentId(a, log, out);
        return true;
    });
}

bool ClsEmail::GetAttachmentAttr(int index, XString& fieldName, XString& attrName, XString& out)
{
    out.clear();
    return onAttachment("GetAttachmentAttr", index,
                        [&](Email2& a, LogBase& log) { return attrOf(a, fieldName, attrName, out, log); });
}

bool ClsEmail::SaveAttachedFile(int index, XString& directory)
{
    return runMethod("SaveAttachedFile", [&](LogBase& log) {
        // No SavedNames is passed, so two separate calls do not know of each other's files.
        // Whether the second replaces the first then depends on OverwriteExisting.
        return verifyEmailObject(true, log) && saveAttachedFile(index, directory, log);
    });
}

bool ClsEmail::SaveAllAttachments(XString& directory)
{
    return runMethod("SaveAllAttachments", [&](LogBase& log) {
        if (!verifyEmailObject(true, log))
            return false;
        int n = m_email->getNumAttachments(log);
        if (n == 0) {
            log.LogInfo("No attachments to save.");
            return true;
        }
        // Keeps an implausible count from starting a very long loop that writes files. Nothing has
        // been saved when this returns false.
        if (n < 0 || n > 50000) {
            log.LogInfo("Invalid number of attachments");
            log.LogDataLong("NumAttach", n);
            return false;
        }
        int saved = 0;
        // No attachment replaces another saved by this call.
        SavedNames names;
        for (int i = 0; i < n; ++i) {
            LogContextExitor ctx(log, "saveAttachedFile");
            // A failure is not counted but does not stop the loop. With three attachments of which
            // the second fails, the first and third are still written, numSaved is 2 and the
            // method returns false.
            if (saveAttachedFile(i, directory, log, &names))
                ++saved;
        }
        log.LogDataLong("numAttachments", n);
        log.LogDataLong("numSaved", saved);
        return saved == n;
    });
}

bool ClsEmail::get_OverwriteExisting()
{
    CritSecExitor lock(this);
    // The conditions are joined so that a missing tree reads as false.
    return m_email && m_email->tagOk() && m_email->getOverwriteExisting();
}

void ClsEmail::put_OverwriteExisting(bool on)
{
    CritSecExitor lock(this);
    if (m_email && m_email->tagOk())
        m_email->setOverwriteExisting(on);
}

// The name comes from the tree, so without a valid one the call fails with an empty out.
bool ClsEmail::GenerateFilename(XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    if (!m_email || !m_email->tagOk())
        return false;
    StringBuffer n;
    m_email->generateFilename(n);
    out.setFromUtf8(n.getString());
    return true;
}

void ClsEmail::RemoveAttachmentPaths()
{
    CritSecExitor lock(this);
    LogNull quiet;
    if (m_email && m_email->tagOk())
        m_email->removeAttachmentPaths(quiet);
}

int ClsEmail::GetImapAttachSize(int index)
{
    StringBuffer v;
    char name[48];
    // Header names count from 1 while the index counts from 0, so index 0 asks for
    // "vnx-imap-attach-sz-1". The buffer has room for the 19-character prefix and any int.
    std::snprintf(name, sizeof(name), "vnx-imap-attach-sz-%d", index + 1);
    // The recorded value wins over the stored body, even when the two sizes differ.
    if (_getHeaderFieldUtf8(name, v))
        return v.intValue();
    return GetAttachmentSize(index);
}

bool ClsEmail::GetImapAttachFilename(int index, XString& out)
{
    return runMethodFrame("GetImapAttachFilename", false, [&](LogBase& log) {
        out.clear();
        StringBuffer v;
        char name[48];
        std::snprintf(name, sizeof(name), "vnx-imap-attach-nm-%d", index + 1);
        // Absence of the header is an ordinary case, so looking for it leaves nothing in the
        // method's log. The fallback below does log there.
        LogNull quiet;
        // The tree is tested inside the condition, so an empty object also goes on to
        // getAttachmentFilename, which reports the error.
        if (!(m_email && m_email->tagOk() && m_email->getHeaderFieldUtf8(name, v, quiet)))
            getAttachmentFilename(index, v, log);
        out.setFromSbUtf8(v);
        return v.getSize() > 0;
    });
}

// ---- related items ----

Email2* ClsEmail::relatedAt(int index, LogBase& log)
{
    // The tree is tested here because GetRelatedData arrives without having called
    // verifyEmailObject.
    Email2* r = (m_email && m_email->tagOk()) ? m_email->getRelatedItem(index, log) : nullptr;
    if (!r)
        log.LogDataLong("indexOutOfRange", index);
    return r;
}

int ClsEmail::get_NumRelatedItems()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "NumRelatedItems");
    if (!m_email || !m_email->tagOk())
        return 0;
    int n = m_email->getNumRelatedItems(m_log);
    m_log.LogDataLong("numRelatedItems", n);
    return n;
}

namespace {

// Removes every angle bracket, wherever it stands. It is applied to the copy meant for the caller,
// so the item's own Content-ID keeps its form.
void stripAngles(StringBuffer& s)
{
    s.removeCharOccurances('<');
    s.removeCharOccurances('>');
}

}  // namespace

bool ClsEmail::addRelatedCommon(Email2* item, XString* outCid, const char* failText, bool repairCid,
                                LogBase& log)
{
    // The adders pass the result of item creation straight in, so this is the one place where a
    // null from any of them is caught.
    if (!item) {
        log.LogError(failText);
        return false;
    }
    StringBuffer cid;
    item->getContentId(cid);
    // "CID-@" means that nothing was generated between the prefix and the "@". Such identifiers
    // could repeat from item to item, and HTML could not tell the items apart.
    if (repairCid && cid.containsSubstring("CID-@")) {
        log.LogError("Invalid Content-ID generated!");
        log.LogDataSb("InvalidContentID", cid);
        // Shared by every e-mail object in the process. The object lock covers one object only, so
        // the counter has to be atomic to give different numbers to threads working on different
        // messages.
        static std::atomic<unsigned> counter{1};
        uint32_t tick = Psdk::getTickCount();
        char rep[64];
        // The tick bytes are written lowest first, followed by the counter, which separates items
        // made within the same tick. A tick of 0x12345678 with counter 1 gives "CID-78563412-1".
        std::snprintf(rep, sizeof(rep), "CID-%02X%02X%02X%02X-%u", tick & 0xFF, (tick >> 8) & 0xFF,
                      (tick >> 16) & 0xFF, (tick >> 24) & 0xFF, counter.fetch_add(1));
        // Only the prefix is replaced, so whatever follows the "@" is kept: "CID-@x" becomes
        // "CID-78563412-1@x".
        cid.replaceFirstOccurance("CID-", rep);
        log.LogDataSb("RecoveryContentID", cid);
        // Stored in the item before it joins the tree, so that the identifier returned to the
        // caller is the one the message has.
        item->setContentId(cid.getString(), log);
    }
    // From here on the item belongs to the message; nothing in this function releases it.
    m_email->addRelatedContent(item, log);
    if (outCid) {
        stripAngles(cid);
        outCid->setFromUtf8(cid.getString());
    }
    return true;
}

bool ClsEmail::AddRelatedFile(XString& path, XString& outCid)
{
    return runMethod("AddRelatedFile", [&](LogBase& log) {
        outCid.clear();
        if (!verifyEmailObject(true, log))
            return false;
        Email2* item = Email2::createRelatedFromFileUtf8(path.getUtf8(), nullptr, log);
        // The false leaves the generated Content-ID as it is.
        if (!addRelatedCommon(item, &outCid, "Failed to add related file", false, log))
            return false;
        log.LogDataX("ContentID", outCid);
        return true;
    });
}

bool ClsEmail::AddRelatedFile2(XString& path, XString& nameInHtml)
{
    return runMethod("AddRelatedFile2", [&](LogBase& log) {
        if (!verifyEmailObject(true, log))
            return false;
        // Created without a Content-ID, so the HTML has to refer to the item by nameInHtml. The
        // null outCid below goes with that.
        Email2* item = Email2::createRelatedFromFileNoCid(path.getUtf8(), nameInHtml.getUtf8(), log);
        return addRelatedCommon(item, nullptr, "Failed to add related file", false, log);
    });
}

bool ClsEmail::AddRelatedData(XString& filename, const DataBuffer& data, XString& outCid)
{
    return runMethod("AddRelatedData", [&](LogBase& log) {
        outCid.clear();
        if (!verifyEmailObject(true, log))
            return false;
        log.LogDataX("filename", filename);
        log.LogDataLong("numBytes", (long)data.getSize());
        Email2* item = Email2::createRelatedFromDataUtf8(filename.getUtf8(), nullptr, DataBufferView(data), log);
        // The true turns on the Content-ID repair, so outCid can be the repaired identifier.
        if (!addRelatedCommon(item, &outCid, "Failed to add related content", true, log))
            return false;
        log.LogDataX("contentId", outCid);
        return true;
    });
}

bool ClsEmail::AddRelatedDataP(XString& filename, const unsigned char* data, unsigned long n, XString& outCid)
{
    DataBuffer b;
    // The buffer refers to the caller's memory for the length of this call only.
    b.borrowData(data, (unsigned)n);
    return AddRelatedData(filename, b, outCid);
}

void ClsEmail::AddRelatedData2(const DataBuffer& data, XString& nameInHtml)
{
    // The result of the callback is dropped because the method returns nothing, so a failure shows
    // only in the log.
    runMethod("AddRelatedData2", [&](LogBase& log) {
        if (!verifyEmailObject(true, log))
            return false;
        Email2* item = Email2::createRelatedFromDataNoCid(nameInHtml.getUtf8(), DataBufferView(data), log);
        return addRelatedCommon(item, nullptr, "Failed to add related content", false, log);
    });
}

void ClsEmail::AddRelatedData2P(const unsigned char* data, unsigned long n, XString& nameInHtml)
{
    DataBuffer b;
    b.borrowData(data, (unsigned)n);
    AddRelatedData2(b, nameInHtml);
}

bool ClsEmail::AddRelatedString(XString& filename, XString& text, XString& charset, XString& outCid)
{
    return runMethod("AddRelatedString", [&](LogBase& log) {
        outCid.clear();
        if (!verifyEmailObject(true, log))
            return false;
        // The name and the charset are trimmed as copies, and the charset gets the same "bom:"
        // prefix as in AddStringAttachment2.
        StringBuffer n(filename.getUtf8()), c(charset.getUtf8()), cs("bom:");
        n.trim2();
        c.trim2();
        cs.append(c);
        DataBuffer bytes;
        prepInputString2(cs.getString(), text, bytes, false, false, log);
        Email2* item = Email2::createRelatedFromDataUtf8(n.getString(), nullptr, bytes, log);
        return addRelatedCommon(item, &outCid, "Failed to add related content", false, log);
    });
}

void ClsEmail::AddRelatedString2(XString& text, XString& charset, XString& nameInHtml)
{
    runMethod("AddRelatedString2", [&](LogBase& log) {
        if (!verifyEmailObject(true, log))
            return false;
        StringBuffer n(nameInHtml.getUtf8()), c(charset.getUtf8()), cs("bom:");
        n.trim2();
        c.trim2();
        cs.append(c);
        DataBuffer bytes;
        prepInputString2(cs.getString(), text, bytes, false, false, log);
        // The item has no Content-ID, so the trimmed nameInHtml is what the HTML must use to refer
        // to it.
        Email2* item = Email2::createRelatedFromDataNoCid(n.getString(), bytes, log);
        return addRelatedCommon(item, nullptr, "Failed to add related content", false, log);
    });
}

bool ClsEmail::GetRelatedFilename(int index, XString& out)
{
    out.clear();
    return onRelated("GetRelatedFilename", index, [&](Email2& r, LogBase& log) {
        StringBuffer n;
        r.getFilenameUtf8(n, log);
        out.setFromUtf8(n.getString());
        return true;
    });
}

bool ClsEmail::SetRelatedFilename(int index, XString& name)
{
    return onRelated("SetRelatedFilename", index, [&](Email2& r, LogBase& log) {
        LogContextExitor ctx(log, "setRelatedFilename");
        log.LogDataLong("index", index);
        log.LogDataX("filename", name);
        // Stored as given; SaveRelatedItem cleans the name when it writes the file.
        r.setFilenameUtf8(name.getUtf8(), log);
        return true;
    });
}

bool ClsEmail::GetRelatedData(int index, DataBuffer& out)
{
    return runMethod("GetRelatedData", [&](LogBase& log) {
        // Does its own tree test in place of verifyEmailObject, with the message that
        // getAttachmentData uses.
        if (!m_email || !m_email->tagOk()) {
            log.LogError("This is an empty email object.");
            return false;
        }
        Email2* r = relatedAt(index, log);
        // An item that is found but cannot be copied into out also gives false.
        return r && out.append(r->m_bodyData);
    });
}

namespace {

// Converts the stored bytes from charset to UTF-8 and optionally repairs the line ends. It does
// not decode uuencoded bodies, and an unrecognized charset is passed to the converter by name
// instead of being replaced with utf-8.
bool relatedText(Email2& r, XString& charset, bool crlf, XString& out, LogBase& log)
{
    DataBuffer utf8;
    EncodingConvert conv;
    int cp = CharsetNaming::GetCodePage_p(charset.getUtf8());
    if (cp == 65001)
        utf8.append(r.m_bodyData);
    else
        conv.ChConvert2p(charset.getUtf8(), 65001, r.m_bodyData.getData2(), r.m_bodyData.getSize(), utf8, log);
    StringBuffer s;
    s.append(utf8);
    // Taken up to its first NUL.
    StringBuffer t(s.getString());
    if (crlf) {
        StringBuffer o;
        for (unsigned i = 0; i < t.getSize(); ++i) {
            char c = t.charAt(i);
            // An LF gets a CR only when there is none before it, and a lone CR stays:
            // "a\nb\r\nc\rd" becomes "a\r\nb\r\nc\rd". The test for i == 0 must come first, as
            // there is no character before the first one.
            if (c == '\n' && (i == 0 || t.charAt(i - 1) != '\r'))
                o.appendChar('\r');
            o.appendChar(c);
        }
        t.setString(o);
    }
    out.setFromUtf8(t.getString());
    return true;
}

}  // namespace

bool ClsEmail::GetRelatedString(int index, XString& charset, XString& out)
{
    out.clear();
    return onRelated("GetRelatedString", index,
                     [&](Email2& r, LogBase& log) { return relatedText(r, charset, false, out, log); });
}

bool ClsEmail::GetRelatedStringCrLf(int index, XString& charset, XString& out)
{
    out.clear();
    return onRelated("GetRelatedStringCrLf", index,
                     [&](Email2& r, LogBase& log) { return relatedText(r, charset, true, out, log); });
}

bool ClsEmail::GetRelatedContentType(int index, XString& out)
{
    out.clear();
    return onRelated("GetRelatedContentType", index, [&](Email2& r, LogBase&) {
        out.setFromUtf8(r.m_sbContentType.getString());
        return true;
    });
}

bool ClsEmail::GetRelatedContentID(int index, XString& out)
{
    out.clear();
    return onRelated("GetRelatedContentID", index, [&](Email2& r, LogBase& log) {
        // The result is true even when the item has no Content-ID; out is empty then.
        bareContentId(r, log, out);
        return true;
    });
}

bool ClsEmail::GetRelatedContentLocation(int index, XString& out)
{
    out.clear();
    return onRelated("GetRelatedContentLocation", index, [&](Email2& r, LogBase& log) {
        StringBuffer v;
        r.getHeaderFieldUtf8("Content-Location", v, log);
        // Only white space is removed. Unlike a Content-ID, the value is not wrapped in angle
        // brackets that would need stripping.
        v.trim2();
        out.setFromUtf8(v.getString());
        return true;
    });
}

bool ClsEmail::GetRelatedAttr(int index, XString& fieldName, XString& attrName, XString& out)
{
    out.clear();
    return onRelated("GetRelatedAttr", index,
                     [&](Email2& r, LogBase& log) { return attrOf(r, fieldName, attrName, out, log); });
}

void ClsEmail::AddRelatedHeader(int index, XString& fieldName, XString& value)
{
    CritSecExitor lock(this);
    // The index goes to the tree unchecked by relatedAt, and no result comes back to the caller.
    if (m_email && m_email->tagOk())
        m_email->setRelatedHeader(index, fieldName.getUtf8(), value.getUtf8(), m_log);
}

void ClsEmail::DropRelatedItem(int index)
{
    CritSecExitor lock(this);
    // Logged before the tree is tested, so the requested index is on record even when there is
    // nothing to drop.
    m_log.LogDataLong("index", index);
    if (m_email && m_email->tagOk())
        m_email->dropRelatedItem(index, m_log);
}

void ClsEmail::DropRelatedItems()
{
    CritSecExitor lock(this);
    if (m_email && m_email->tagOk())
        m_email->dropRelatedItems();
}

bool ClsEmail::SaveRelatedItem(int index, XString& directory)
{
    return runMethod("SaveRelatedItem", [&](LogBase& log) {
        if (!verifyEmailObject(true, log))
            return false;
        Email2* r = relatedAt(index, log);
        if (!r)
            return false;
        StringBuffer dir;
        if (!prepareDir(directory, dir, log))
            return false;
        // Checked after the directory is prepared, so the directory may have been created although
        // no file is written.
        if (r->m_bodyData.getSize() == 0)
            return false;
        StringBuffer name;
        r->getFilenameUtf8(name, log);
        log.LogDataSb("filenameUtf8", name);
        // Kept so that the final name can be compared with what the item reported, both for the
        // log and for renaming the item.
        StringBuffer original(name);
        // Directories of the name stay, inside the target directory.
        if (!SavedNames::cleanRelativePath(original, name)) {
            // Substitutes are tried in a fixed order: the item's m_sbName, then its
            // Content-Location header, then a name made from the index. Each one is tried only
            // while name is empty, which is why name is cleared after every failed cleaning.
            name.clear();
            StringBuffer loc;
            if (r->m_sbName.getSize()) {
                log.LogDataSb("filename2_utf8", r->m_sbName);
                if (!SavedNames::cleanRelativePath(r->m_sbName, name))
                    name.clear();
            }
            // The header is a path or URL chosen by the message, so it goes through the same
            // cleaning as the other candidates before it is used as a file name.
            if (!name.getSize() && r->getHeaderFieldUtf8("content-location", loc, log) && loc.getSize()) {
                log.LogDataSb("filename3_utf8", loc);
                if (!SavedNames::cleanRelativePath(loc, name))
                    name.clear();
            }
            if (!name.getSize()) {
                // The last resort needs no cleaning, being made of fixed text and a number: index
                // 2 gives "relatedItem2".
                name.setString("relatedItem");
                name.append(index);
                log.LogDataSb("filename4_utf8", name);
            }
        }
        // One item is saved per call, so the set starts empty and serves mainly to give placeInDir
        // the record it requires.
        SavedNames taken;
        taken.claim(dir.getString(), "", name);
        if (!sameBytes(name, original))
            log.LogDataSb("modifiedFilename", name);
        bool overwrite = m_email->getOverwriteExisting();
        log.LogDataLong("OverwriteExisting", overwrite ? 1 : 0);
        StringBuffer path;
        // Returns with name still relative to the directory, including any directories it
        // contains, so the item keeps them when it is renamed below.
        if (!placeInDir(taken, dir, name, overwrite, path, "Failed to get temp filename for saving related item.", log))
            return false;
        // The item names the file this call writes.
        if (!sameBytes(name, original))
            r->setFilenameUtf8(name.getString(), log);
        // The body is written as stored. The item has its final name before the write, as in
        // saveAttachedFile.
        if (!FileSys::writeFileUtf8(path.getString(), r->m_bodyData, &log))
            return false;
        log.LogDataSb("savedUtf8", path);
        return true;
    });
}
