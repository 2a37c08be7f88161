// ClsImap: messages without their attachments (the top header, one part
// header and that part's body joined into a small multipart message), the
// attachment fetches by part number, and the attachment and size fields of
// fetched e-mails.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/ExtPtrArraySb.h"
#include "core/VornCritSec.h"
#include "email/ClsEmail.h"
#include "encoding/ContentCoding.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "frame/ProgressMonitorPtr.h"
#include "imap/ClsImap.h"
#include "imap/ImapFetchResponse.h"
#include "imap/ImapMsgSummary.h"
#include "imap/ImapResultSet.h"
#include "io/FileSys.h"
#include "io/SavedNames.h"
#include "mime/MimeMessage2.h"

namespace {

bool emailField(ClsEmail& email, const char* name, StringBuffer& out)
{
    // Cleared first, so a caller that ignores the result of a missing field sees an empty text and
    // not the previous value.
    out.clear();
    return email._getHeaderFieldUtf8(name, out);
}

// The field of kind ("nm", "sz", ...) of the attachment at index (from 0).
void attachFieldName(const char* kind, int index, char (&out)[48])
{
    // Indexes count from 0 but the fields count from 1: kind "nm" at index 0 gives
    // vnx-imap-attach-nm-1. The parameter is a reference to an array of 48, so sizeof is the real
    // buffer size and not that of a pointer.
    std::snprintf(out, sizeof(out), "vnx-imap-attach-%s-%d", kind, index + 1);
}

bool attachField(ClsEmail& email, const char* kind, int index, StringBuffer& out)
{
    char name[48];
    attachFieldName(kind, index, name);
    return emailField(email, name, out);
}

}  // namespace

// Builds a multipart message with a single part: the top header, an opening delimiter, the part's
// header and body, and the closing delimiter. topHeader must still end with its blank line, since
// none is added here. On success mime is replaced; without a boundary it is left untouched.
bool ClsImap::combineFetchParts(StringBuffer& topHeader, StringBuffer& partHeader, StringBuffer& partBody,
                                StringBuffer& mime, LogBase& log)
{
    MimeMessage2 top;
    LogNull quiet;
    StringBuffer boundary;
    if (top.loadMimeComplete(topHeader, quiet, false))
        top.getBoundary(boundary);
    // The delimiters have to repeat the boundary that the top header declares, so without one no
    // readable message can be put together.
    if (!boundary.getSize()) {
        log.LogError("Failed to get boundary subfield.");
        log.LogDataSb("topLevelHeader", topHeader);
        return false;
    }
    mime.clear();
    mime.append(topHeader);
    mime.append("--");
    mime.append(boundary);
    mime.append("\r\n");
    // A blank line straight after the delimiter would end the part's header at once and turn its
    // fields into body text, so leading line breaks are skipped. An empty header stops the loop at
    // its terminator.
    const char* h = partHeader.getString();
    while (h[0] == '\r' && h[1] == '\n')
        h += 2;
    mime.append(h);
    mime.append(partBody);
    // The closing delimiter has to start on a line of its own; the line break is added only where
    // the body lacks one.
    if (!mime.endsWith("\r\n"))
        mime.append("\r\n");
    mime.append("--");
    mime.append(boundary);
    mime.append("--\r\n");
    return true;
}

// Returns 1 when mime holds the reduced message, 0 when there is nothing to leave out or the
// structure doesn't suit, so that the whole message is wanted, and -1 on failure. msgId is a UID
// or a sequence number, depending on bUid.
int ClsImap::fetchWithoutAttachments(int msgId, bool bUid, ImapMsgSummary& summary, ImapFlags& flags,
                                     StringBuffer& internalDate, StringBuffer& mime, ProgressMonitor* pm,
                                     LogBase& log)
{
    LogContextExitor ctx(log, "fetchCompleteWithoutAttachments");
    // A UID of 0 marks a summary that is not filled yet, as IMAP UIDs start at 1. A filled one
    // saves this extra round trip.
    if (summary.uid == 0) {
        char set[16];
        std::snprintf(set, sizeof(set), "%d", msgId);
        ImapResultSet rs;
        ImapFetchResponse f;
        // The chain stops at the first failing step. A reply that lacks either the UID or the
        // structure counts as a failure, even if the server said OK.
        bool ok = m_imap.fetchMultipleSummaries(set, bUid, "(UID BODYSTRUCTURE)", rs, log, pm) &&
                  rs.isOK(false, log) && rs.fetchDataFor((uint32_t)msgId, bUid, true, false, f, log) &&
                  f.hasUid && f.structure;
        if (!ok) {
            log.LogError("Failed to fetch message summary (UID BODYSTRUCTURE)");
            return -1;
        }
        f.fillSummary(summary);
    }
    ImapMsgPart* p0 = summary.numParts() > 0 ? summary.partAt(0) : nullptr;
    ImapMsgPart* p1 = summary.numParts() > 1 ? summary.partAt(1) : nullptr;
    if (summary.numAttachments() == 0 || !p0)
        return 0;
    // Two shapes are handled: multipart/mixed, and multipart/alternative whose next listed part is
    // text. In other shapes, part 1 can't be assumed to be the text to keep.
    bool mixed = p0->contentType.equalsIgnoreCase("multipart") && p0->subType.equalsIgnoreCase("mixed");
    bool alternative = p1 && p0->contentType.equalsIgnoreCase("multipart") &&
                       p0->subType.equalsIgnoreCase("alternative") && p1->contentType.equalsIgnoreCase("text");
    if (!mixed && !alternative) {
        log.LogError("This message contains attachments but is structured in an unusual way.  The full email will be "
                     "downloaded...");
        summary.logMsgParts(log);
        return 0;
    }
    // Part 1 is normally the one to keep. If it is itself an attached message, findBestMsgPart
    // gets the chance to put another part number here.
    StringBuffer part("1");
    ImapMsgPart* first = summary.findMsgPart("1");
    if (first && first->contentType.equalsIgnoreCase("message") && first->subType.equalsIgnoreCase("rfc822"))
        summary.findBestMsgPart(part);
    // Fetching BODY[...] sets the \Seen flag on the server, while BODY.PEEK[...] returns the same
    // data and leaves the flag alone.
    const char* peek = m_imap.peeking() ? "BODY.PEEK" : "BODY";
    char items[160];
    // For part 1.2 while peeking, this asks for BODY.PEEK[HEADER], BODY.PEEK[1.2.MIME] and
    // BODY.PEEK[1.2]. The .MIME section is the part's own header, which holds the content type and
    // transfer encoding needed to read its body.
    std::snprintf(items, sizeof(items), "(FLAGS INTERNALDATE %s[HEADER] %s[%s.MIME] %s[%s])", peek, peek,
                  part.getString(), peek, part.getString());
    char set[16];
    std::snprintf(set, sizeof(set), "%d", msgId);
    ImapResultSet rs;
    bool completed = m_imap.fetchMultipleSummaries(set, bUid, items, rs, log, pm);
    setLastResponse(rs.getArray2());
    if (!completed || !rs.isOK(true, log))
        return -1;
    ImapFetchResponse f;
    if (!rs.fetchDataFor((uint32_t)msgId, bUid, false, true, f, log)) {
        log.LogError("The server sent no message for this id.");
        return -1;
    }
    // The server answers with BODY[...] even when BODY.PEEK[...] was asked for, so the sections
    // are looked up without PEEK.
    StringBuffer mimeItem("BODY["), bodyItem("BODY[");
    mimeItem.append(part);
    mimeItem.append(".MIME]");
    bodyItem.append(part);
    bodyItem.appendChar(']');
    ImapFetchResponse::Section* top = f.section("BODY[HEADER]");
    ImapFetchResponse::Section* partHeader = f.section(mimeItem.getString());
    ImapFetchResponse::Section* body = f.section(bodyItem.getString());
    if (!top || !partHeader || !body) {
        log.LogError("Error parsing BODY[part] response line");
        return -1;
    }
    // Without FLAGS in the reply, the caller's flags stay as they were and are not reset.
    if (f.hasFlags)
        flags.setFlags(f.flags);
    internalDate.setString(f.internalDate);
    return combineFetchParts(top->value, partHeader->value, body->value, mime, log) ? 1 : -1;
}

// ---- attachments of fetched e-mails ----

bool ClsImap::getAttachmentInfo(ClsEmail& email, int attachIndex, StringBuffer& partNumber, StringBuffer& filename,
                                StringBuffer& encoding, unsigned& size, LogBase& log)
{
    // All four fields are read even after one is missing, so the log names each absent one. A
    // missing field leaves its output empty, or the size 0, and makes the result false.
    bool ok = true;
    StringBuffer sz;
    struct Field {
        const char* kind;
        StringBuffer* out;
    };
    for (const Field& f : {Field{"pt", &partNumber}, Field{"nm", &filename}, Field{"enc", &encoding},
                           Field{"sz", &sz}}) {
        char name[48];
        attachFieldName(f.kind, attachIndex, name);
        if (!emailField(email, name, *f.out)) {
            log.LogError("Header field not found.");
            log.LogData("headerFieldName", name);
            ok = false;
        }
    }
    size = (unsigned)std::strtoul(sz.getString(), nullptr, 10);
    return ok;
}

// Decodes data in place. An encoding other than base64 or quoted-printable, such as 7bit or an
// empty one, leaves the bytes as they are and counts as success.
bool ClsImap::decodeMessageBody(StringBuffer& encoding, DataBuffer& data, LogBase& log)
{
    if (encoding.equalsIgnoreCase("base64")) {
        const unsigned char* d = data.getData2();
        unsigned n = data.getSize();
        unsigned start = 0;
        // The base64 alphabet has no colon, so one in the data suggests header lines in front of
        // it. Decoding then starts after the first blank line: in "A: b", CRLF, CRLF, "SGk=" the
        // match is at 4 and start becomes 8. If no blank line is found, start stays 0.
        if (std::memchr(d, ':', n)) {
            // Written as i + 3 < n because n is unsigned: n - 3 would wrap to a huge value for
            // fewer than three bytes.
            for (unsigned i = 0; i + 3 < n; ++i) {
                if (d[i] == '\r' && d[i + 1] == '\n' && d[i + 2] == '\r' && d[i + 3] == '\n') {
                    start = i + 4;
                    break;
                }
            }
        }
        DataBuffer out;
        // Decoded into a separate buffer that is taken over only on success, so a failure leaves
        // data with its undecoded bytes.
        if (!ContentCoding::decodeBase64ToDb((const char*)d + start, n - start, out)) {
            log.LogError("Failed to decode from base64.");
            return false;
        }
        data.takeData(out);
        return true;
    }
    if (encoding.equalsIgnoreCase("quoted-printable")) {
        DataBuffer out;
        ContentCoding cc;
        // An empty body bypasses the decoder and comes out as empty data, not as an error.
        if (data.getSize() && !cc.decodeQuotedPrintable((const char*)data.getData2(), data.getSize(), out)) {
            log.LogError("Failed to decode from quoted-printable.");
            return false;
        }
        data.takeData(out);
        return true;
    }
    return true;
}

// The download behind the three public fetch methods. The e-mail's own fields supply the message
// id, part number, encoding and size. Callers hold the e-mail's lock. out is replaced only once
// the section has arrived, so it must be cleared beforehand if old bytes matter.
bool ClsImap::fetchAttachmentData(ClsEmail& email, int attachIndex, DataBuffer& out, StringBuffer& filename,
                                  ProgressEvent* progress, LogBase& log)
{
    int uid = 0;
    bool isUid = true;
    if (!getImapUid(email, uid, isUid)) {
        log.LogError("vnx-imap-uid header field not found.");
        return false;
    }
    log.LogDataLong("uid", uid);
    log.LogDataLong("bIsUid", isUid ? 1 : 0);
    StringBuffer partNumber, encoding;
    unsigned size = 0;
    if (!getAttachmentInfo(email, attachIndex, partNumber, filename, encoding, size, log))
        return false;
    log.LogDataSb("attachmentFilename", filename);
    log.LogDataSb("attachmentMsgPart", partNumber);
    log.LogDataSb("attachmentEncoding", encoding);
    log.LogDataUint32("attachmentSize", size);
    // The part number comes from a field of the e-mail and is written into the command, so only
    // digits and dots may pass: 1.2 is accepted, while a space or a bracket would alter the
    // command itself.
    for (const char* p = partNumber.getString(); *p; ++p) {
        if (!((*p >= '0' && *p <= '9') || *p == '.')) {
            log.LogError("The part number is not a part number.");
            return false;
        }
    }
    ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, size);
    // This is the name under which the section comes back. The command built below may say
    // BODY.PEEK instead, so the two texts are kept apart.
    StringBuffer item("BODY[");
    item.append(partNumber);
    item.appendChar(']');
    char items[64];
    std::snprintf(items, sizeof(items), "(%s[%s])", m_imap.peeking() ? "BODY.PEEK" : "BODY", partNumber.getString());
    char set[16];
    std::snprintf(set, sizeof(set), "%d", uid);
    ImapResultSet rs;
    bool completed = m_imap.fetchMultipleSummaries(set, isUid, items, rs, log, pmp.getPm());
    setLastResponse(rs.getArray2());
    ImapFetchResponse f;
    ImapFetchResponse::Section* got = nullptr;
    // got stays null if any step fails. A section sent as NIL is treated the same way below,
    // because it carries no data.
    if (completed && rs.isOK(true, log) && rs.fetchDataFor((uint32_t)uid, isUid, false, true, f, log))
        got = f.section(item.getString());
    if (!got || got->isNil) {
        log.LogDataSb("fetchCommand", item);
        return false;
    }
    StringBuffer& body = got->value;
    if (pmp.getPm())
        pmp.getPm()->consumeRemaining(log);
    out.clear();
    // Copied by size and not up to a terminator, so zero bytes in binary attachments survive.
    out.append(body.getString(), body.getSize());
    bool ok = decodeMessageBody(encoding, out, log);
    log.LogDataUint32("decodedSize", out.getSize());
    return ok;
}

bool ClsImap::FetchAttachment(ClsEmail& email, int attachIndex, XString& saveToPath, ProgressEvent* progress)
{
    return runMethod("FetchAttachment", [&](LogBase& log) {
        CritSecExitor emailLock(&email);
        log.LogDataLong("attachIndex", attachIndex);
        log.LogDataX("saveToPath", saveToPath);
        bool statFailed = false;
        // An existing directory means the attachment's own name is used inside it; any other path
        // is taken as the full name of the file to write.
        bool isDir = FileSys::IsExistingDirectory(saveToPath, statFailed, nullptr);
        log.LogDataLong("isExistingDirectory", isDir ? 1 : 0);
        char nameField[48];
        attachFieldName("nm", attachIndex, nameField);
        // Attachments already held by the e-mail are saved without contacting the server. If that
        // save fails, the code goes on to the download below.
        if (isDir && email.GetAttachmentSize(attachIndex) > 0) {
            LogNull quiet;
            if (email.saveAttachedFile(attachIndex, saveToPath, quiet)) {
                log.LogInfo("Attachment is already downloaded and available.");
                // The e-mail now names the file written; a recorded name
                // beside it says the same.
                StringBuffer recorded, saved;
                if (emailField(email, nameField, recorded) &&
                    email.getAttachmentFilename(attachIndex, saved, quiet) && !saved.equals(recorded))
                    setEmailTextField(email, nameField, saved.getString(), log);
                return true;
            }
        }
        DataBuffer data;
        StringBuffer filename;
        if (!fetchAttachmentData(email, attachIndex, data, filename, progress, log))
            return false;
        if (!isDir) {
            // The caller named the file: nothing of the server's name is used.
            log.LogDataX("savingToFile", saveToPath);
            return FileSys::writeFileUtf8(saveToPath.getUtf8(), data, &log);
        }
        // The name the server's BODYSTRUCTURE gave goes through the rule of
        // every road that saves a part under a name from outside: one file
        // inside the directory, never a path of the sender's choosing.
        StringBuffer dir(saveToPath.getUtf8()), name;
        ClsEmail::attachmentFileName(filename, StringBuffer(), name, log);
        // A directory standing at that name is not replaced: a numbered form.
        SavedNames names;
        // The name is settled here, before the target path is joined, since the numbered form has
        // to reach both the file and the e-mail's field.
        names.claim(dir.getString(), "", name);
        StringBuffer target(dir);
        // A separator is added only if missing: "out" and "out/" both lead to out/name. An empty
        // directory text gets none, as a slash would point to the root.
        if (target.getSize() && !target.endsWith("/"))
            target.appendChar('/');
        target.append(name);
        log.LogDataSb("savingToFile", target);
        // A failed write returns before the e-mail's name field is touched, so the field changes
        // only once the file exists.
        if (!FileSys::writeFileUtf8(target.getString(), data, &log))
            return false;
        // GetMailAttachFilename names the file written.
        if (!name.equals(filename)) {
            log.LogDataSb("modifiedFilenameUtf8", name);
            setEmailTextField(email, nameField, name.getString(), log);
        }
        return true;
    });
}

bool ClsImap::FetchAttachmentBytes(ClsEmail& email, int attachIndex, DataBuffer& out, ProgressEvent* progress)
{
    return runMethod("FetchAttachmentBytes", [&](LogBase& log) {
        CritSecExitor emailLock(&email);
        log.LogDataLong("attachIndex", attachIndex);
        out.clear();
        StringBuffer contentType;
        LogNull quiet;
        // An empty result counts as not downloaded, so an attachment of zero bytes is asked for
        // again from the server.
        if (email.getAttachmentData(attachIndex, out, contentType, quiet) && out.getSize()) {
            log.LogInfo("Attachment is already downloaded and available.");
            log.LogDataUint32("numBytes", out.getSize());
            return true;
        }
        // The attempt above may have left something in out, and fetchAttachmentData doesn't clear
        // it when the download itself fails.
        out.clear();
        StringBuffer filename;
        return fetchAttachmentData(email, attachIndex, out, filename, progress, log);
    });
}

bool ClsImap::FetchAttachmentString(ClsEmail& email, int attachIndex, XString& charset, XString& out,
                                    ProgressEvent* progress)
{
    return runMethod("FetchAttachmentString", [&](LogBase& log) {
        CritSecExitor emailLock(&email);
        log.LogDataLong("attachIndex", attachIndex);
        log.LogDataX("charset", charset);
        out.clear();
        LogNull quiet;
        // As with the bytes, an empty text counts as not downloaded and leads to a fetch.
        if (email.getAttachmentString(attachIndex, charset, false, out, quiet) && !out.isEmpty()) {
            log.LogInfo("Attachment is already downloaded and available.");
            return true;
        }
        out.clear();
        _vnCharset cs;
        // Checked before the download, so an unknown charset name costs no round trip to the
        // server.
        if (!cs.setByName(charset.getUtf8())) {
            log.LogError("Unrecognized charset.");
            return false;
        }
        DataBuffer data;
        StringBuffer filename;
        if (!fetchAttachmentData(email, attachIndex, data, filename, progress, log))
            return false;
        XString text;
        ClsBase::dbToXString(charset.getUtf8(), data, text, log);
        out.copyFromX(text);
        // strlen counts UTF-8 bytes, so a text with accented letters logs a number above its
        // character count.
        log.LogDataUint32("utf8_size", (uint32_t)std::strlen(out.getUtf8()));
        return true;
    });
}

int ClsImap::GetMailNumAttach(ClsEmail& email)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetMailNumAttach");
    CritSecExitor emailLock(&email);
    StringBuffer v;
    // The recorded count goes before the e-mail's own, which serves only when the field is missing
    // or empty. Text that doesn't start with a number reads as 0.
    if (emailField(email, "vnx-imap-numattach", v) && v.getSize()) {
        m_log.LogDataSb("vnx_imap_numAttach", v);
        return std::atoi(v.getString());
    }
    if (!v.getSize())
        m_log.LogInfo("vnx-imap-numattach not found");
    return email.get_NumAttachments();
}

int ClsImap::GetMailAttachSize(ClsEmail& email, int attachIndex)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetMailAttachSize");
    CritSecExitor emailLock(&email);
    StringBuffer v;
    // Index 0 reads the field that ends in 1. As with the count, a missing or empty field falls
    // back to what the e-mail itself holds.
    if (attachField(email, "sz", attachIndex, v) && v.getSize())
        return (int)std::strtoul(v.getString(), nullptr, 10);
    char name[48];
    // The buffer fits exactly at worst: 36 characters of fixed text, up to 11 for an int and the
    // terminator make 48. A longer wording needs a larger array.
    std::snprintf(name, sizeof(name), "vnx-imap-attach-sz-%d header not found", attachIndex + 1);
    m_log.LogInfo(name);
    return email.GetAttachmentSize(attachIndex);
}

bool ClsImap::GetMailAttachFilename(ClsEmail& email, int attachIndex, XString& out)
{
    return runMethod("GetMailAttachFilename", [&](LogBase& log) {
        CritSecExitor emailLock(&email);
        out.clear();
        StringBuffer v;
        // The result is ignored on purpose, because the size after trimming decides: a missing
        // field and one of blanks alone both lead to the e-mail's own file name.
        attachField(email, "nm", attachIndex, v);
        v.trim2();
        if (!v.getSize()) {
            char name[64];
            std::snprintf(name, sizeof(name), "vnx-imap-attach-nm-%d header is not present or empty",
                          attachIndex + 1);
            log.LogInfo(name);
            email.getAttachmentFilename(attachIndex, v, log);
        }
        out.setFromSbUtf8(v);
        // False means that neither source had a name, and out is then empty.
        return v.getSize() != 0;
    });
}

int ClsImap::GetMailSize(ClsEmail& email)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetMailSize");
    CritSecExitor emailLock(&email);
    StringBuffer v;
    // The recorded total goes before the e-mail's own size, which is used only when the field is
    // missing or empty.
    if (emailField(email, "vnx-imap-totalSize", v) && v.getSize())
        return (int)std::strtoul(v.getString(), nullptr, 10);
    return email.get_Size();
}
