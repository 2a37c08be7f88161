// Attachments of the e-mail tree: which entities are attachments and in
// which order (that order defines every attachment index), making them from
// bytes and files, turning a message into multipart/mixed to hold them,
// their file names and their removal.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/XString.h"
#include "crypto/VornRand.h"
#include "email/Email2.h"
#include "email/emailHelpers.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"
#include "io/FileSys.h"
#include "mime/BoundaryGen.h"

namespace {

// One counter for the whole process. Trees on different threads hold different owner locks, or
// none while they are built, so a lock on the tree would not protect it and it has to be atomic.
std::atomic<unsigned> g_filenameCounter{0};

bool typeBeginsMedia(const StringBuffer& t)
{
    return t.beginsWith("image/") || t.beginsWith("application/") || t.beginsWith("audio/") ||
           t.beginsWith("video/");
}

}  // namespace

// Wider than isMultipartMixed: multipart/encrypted and multipart/voice-message, for instance, also
// get the mixed rules when attachments are walked or dropped. addAttachment uses the narrower
// test, so a message of one of these types is still wrapped in a real multipart/mixed before a
// part is added.
bool Email2::isMultipartMixedForAttachmentPurposes() const
{
    if (!tagOk())
        return false;
    const StringBuffer& t = m_sbContentType;
    return t.equalsIgnoreCase("multipart/mixed") || t.equalsIgnoreCase("multipart/x-mixed-replace") ||
           t.equalsIgnoreCase("multipart/encrypted") || t.equalsIgnoreCase("multipart/*") ||
           t.equalsIgnoreCase("multipart/voice-message");
}

void Email2::logAttachmentReason(LogBase& log, const char* reason)
{
    LogContextExitor ctx(log, "attachmentReason");
    log.LogDataSb("contentType", m_sbContentType);
    // One scratch buffer serves Subject and From, so it is cleared between the two. Empty values
    // are left out of the log.
    StringBuffer v;
    if (m_header.getMimeFieldUtf8("Subject", v, log) && v.getSize())
        log.LogDataSb("subject", v);
    v.clear();
    getFromFullUtf8(v, log);
    if (v.getSize())
        log.LogDataSb("from", v);
    if (m_sbDisposition.getSize())
        log.LogDataSb("disposition", m_sbDisposition);
    if (m_sbFilename.getSize())
        log.LogDataSb("filename", m_sbFilename);
    if (m_sbName.getSize())
        log.LogDataSb("name", m_sbName);
    log.LogInfo(reason);
}

// The tests form a chain in which the first match decides, so their order is part of the rule. An
// application/pdf part marked inline is an attachment, because the application test comes before
// the inline ones. underMixed says whether the enclosing entity counts as multipart/mixed, and it
// widens two of the later tests. Verbose logging reports the branch taken and does not affect the
// result.
bool Email2::isEmailAttachment(bool underMixed, LogBase& log)
{
    if (!tagOk())
        return false;
    bool verbose = log.m_verbose;
    LogContextExitor ctx(log, "isEmailAttachment", verbose);
    const StringBuffer& t = m_sbContentType;
    const StringBuffer& d = m_sbDisposition;
    bool result = false;
    const char* reason = "No, attachment is not indicated.";
    StringBuffer lowerName(m_sbFilename);
    lowerName.toLowerCase();
    bool isAttach = d.equalsIgnoreCase("attachment");
    bool isInline = d.equalsIgnoreCase("inline");
    if (t.beginsWithIgnoreCase("multipart/")) {
        reason = "No (multipart enclosure)";
    } else if (t.equalsIgnoreCase("message/rfc822") && isAttach && lowerName.endsWith(".mht")) {
        result = true;
        reason = "Yes (MHT)";
    } else if (t.equalsIgnoreCase("message/rfc822")) {
        // Any other attached message is refused here, even with disposition "attachment". It has
        // to stand before the plain disposition test, which would accept it; attached messages are
        // counted by getNumAttachedMessages instead.
        reason = "No (message/rfc822)";
    } else if (t.containsSubstringNoCase("pkcs7-signature") && isAttach) {
        result = true;
        reason = "Yes (pkcs7-signature AND disposition=attachment)";
    } else if (t.containsSubstringNoCase("pkcs7-signature")) {
        reason = "No (pkcs7-signature)";
    } else if (isAttach) {
        result = true;
        reason = "Yes (disposition=attachment)";
    } else if (t.beginsWith("application/")) {
        result = true;
        reason = "Yes (content-type=application)";
    } else if (isInline && isMultipart()) {
        reason = "No (multipart enclosure)";
    } else if (isInline && m_sbFilename.getSize() > 0) {
        result = true;
        reason = "Yes, inline AND has filename";
    } else if (isInline && underMixed && typeBeginsMedia(t)) {
        result = true;
        reason = "Yes, under multipart-mixed AND image/application/audio/video";
    } else if (isInline && t.beginsWith("image/") && t.containsSubstring("-tiff")) {
        // Reached only outside a mixed parent, since the branch above already takes every inline
        // image/ part under one. An inline image/x-tiff without a filename is accepted here, while
        // an inline image/png without one falls through to "No".
        result = true;
        reason = "Yes, image/*-tiff";
    } else if (isInline) {
        // Ends the inline cases. The tests below see only parts with no disposition, or with one
        // that is neither "attachment" nor "inline".
        reason = "No, inline AND no filename";
    } else if (underMixed && t.equals("text/plain") &&
               m_header.hasHeaderMatchingUtf8("Content-Class", "*content-classes:message*", false, log)) {
        result = true;
        reason = "Yes, because of Content-Class header.";
    } else if (m_sbName.getSize() > 0 && m_sbEncoding.equalsIgnoreCase("base64")) {
        result = true;
        reason = "Yes, has name attribute and base64 encoding.";
    } else if (m_sbName.endsWithIgnoreCase(".pem") || m_sbName.endsWithIgnoreCase(".pmi") ||
               m_sbName.endsWithIgnoreCase(".gtr")) {
        result = true;
        reason = "Yes, special name file suffixes: pem, pmi, gtr";
    }
    if (verbose)
        logAttachmentReason(log, reason);
    return result;
}

// The narrower test for children of multipart/related and fax entities, where inline images
// usually belong to the HTML. A filename or a base64 name attribute is not enough here: the part
// needs an application/ type or the disposition "attachment". log may be null, and the reasons are
// then dropped.
bool Email2::isStrictAttachment(LogBase* log)
{
    if (!tagOk())
        return false;
    const StringBuffer& t = m_sbContentType;
    if (t.beginsWithIgnoreCase("multipart/") || t.equalsIgnoreCase("message/rfc822"))
        return false;
    if (t.beginsWith("application/")) {
        // A name holding both characters looks like a URL with a query, such as
        // "show.cgi?id=1&n=2", which points to a resource of the page. This decides even when the
        // disposition says "attachment".
        if (m_sbName.containsChar('?') && m_sbName.containsChar('&')) {
            if (log)
                log->LogInfo("Not strict attachment because of special chars in name attribute.");
            return false;
        }
        return true;
    }
    if (m_sbDisposition.equalsIgnoreCase("attachment"))
        return true;
    if (log)
        log->LogInfo("Not strict attachment because 'attachment' keyword not found in disposition.");
    return false;
}

// Adds one found attachment to list and, when it is the wanted one, detaches it from its parent.
// With wanted = 2 the first two finds are appended as borrowed pointers; at the third the list
// size is 2, so that child is detached, appended and done is set. The list then has three entries,
// and only the last belongs to the caller. A negative wanted collects everything and changes
// nothing in the tree.
bool Email2::takeAsAttachment(Email2* parent, int childIndex, ExtPtrArray& list, int wanted, bool& done)
{
    Email2* child = parent->getPart(childIndex);
    if (wanted >= 0 && list.getSize() == wanted) {
        parent->detachPart(childIndex);
        list.appendPtr(child);
        done = true;
        return true;
    }
    list.appendPtr(child);
    return false;
}

// Walks the tree in document order and passes each find to takeAsAttachment. The order of finds
// defines the attachment indexes, so a change to these rules renumbers attachments for counting,
// reading, extracting and dropping alike. done is shared by all levels and stops the whole walk
// once the wanted part is detached.
void Email2::attachmentWalk(bool underMixed, ExtPtrArray& list, int wanted, bool topLevel, bool& done,
                            LogBase& log, int depth)
{
    if (done || depth > kMaxDepth)
        return;
    // A message that is itself one attachment, such as a bare application/pdf body, has no parent
    // to be detached from. When collecting, it is listed, so getAttachment(0) returns this very
    // node; when a certain index is wanted nothing is taken, and the extraction reports failure.
    if (topLevel && isEmailAttachment(underMixed, log) && !isMultipart()) {
        if (wanted < 0)
            list.appendPtr(this);
        return;
    }
    enum Class { Mixed, Related, Alternative, Fax, SignedOrEncrypted, Other } cls = Other;
    // The mixed test comes first and also matches multipart/encrypted, so such an entity is walked
    // by the mixed rules.
    if (isMultipartMixedForAttachmentPurposes())
        cls = Mixed;
    else if (isMultipartRelated())
        cls = Related;
    else if (isMultipartAlternative())
        cls = Alternative;
    else if (isMultipartFax())
        cls = Fax;
    else if (m_sbContentType.equals("multipart/signed") || m_sbContentType.equals("multipart/encrypted"))
        cls = SignedOrEncrypted;
    bool altSeen = false, relSeen = false;
    for (int i = 0; i < getNumParts() && !done; ++i) {
        Email2* c = getPart(i);
        if (!c || !c->tagOk())
            continue;
        bool take = false;
        // In a mixed entity the body is over once an alternative or related child has passed, so
        // each later non-multipart child is taken whatever its type or disposition. In
        // mixed[alternative, text/plain] the text part is attachment 0, though isEmailAttachment
        // might refuse it when judged alone.
        if (cls == Mixed && (altSeen || relSeen) && !c->isMultipart()) {
            take = true;
            if (log.m_verbose)
                c->logAttachmentReason(log, "Yes (follows multipart/mixed)");
        }
        if (c->isMultipartAlternative())
            altSeen = true;
        if (c->isMultipartRelated())
            relSeen = true;
        if (!take && cls == Mixed && c->isEmailAttachment(true, log))
            take = true;
        if (!take && (cls == Related || cls == Fax) && c->isStrictAttachment(nullptr)) {
            take = true;
            if (log.m_verbose)
                c->logAttachmentReason(log, "Yes (multipart related/fax AND strict attachment)");
        }
        if (!take) {
            bool visit = false, childUnderMixed = false;
            // Decides which untaken children are looked into. A mixed entity opens its related,
            // fax, mixed and alternative children, but not a multipart/signed one. Children of a
            // related or fax entity are judged once above and not entered, and entities of class
            // Other yield nothing.
            if (cls == Mixed && (c->isMultipartRelated() || c->isMultipartFax() ||
                                 c->isMultipartMixedForAttachmentPurposes() || c->isMultipartAlternative())) {
                visit = true;
                childUnderMixed = true;
            } else if (cls == Alternative || cls == SignedOrEncrypted) {
                visit = true;
            }
            if (!visit)
                continue;
            // The child's own first step: a non-multipart attachment is taken here.
            if (!c->isMultipart() && c->isEmailAttachment(childUnderMixed, log)) {
                take = true;
            } else {
                c->attachmentWalk(childUnderMixed, list, wanted, false, done, log, depth + 1);
                continue;
            }
        }
        // The loop must end right after a detach, because the children behind index i have moved
        // down by one.
        if (take && takeAsAttachment(this, i, list, wanted, done))
            return;
    }
}

// With wanted below zero this lists all attachments and returns true, even for an empty list.
// Otherwise it returns true only if the wanted one was detached: for wanted = 2 the list must then
// hold exactly three entries, the last now owned by the caller.
bool Email2::attachmentIterate2(bool underMixed, ExtPtrArray& list, int wanted, LogBase& log)
{
    if (!tagOk())
        return false;
    bool done = false;
    attachmentWalk(underMixed, list, wanted, true, done, log, 0);
    if (wanted >= 0)
        return done && list.getSize() == wanted + 1;
    return true;
}

// Nothing is cached: each call walks the tree again, so a count or an index is good only until the
// tree changes.
int Email2::getNumAttachments(LogBase& log)
{
    if (!tagOk())
        return 0;
    ExtPtrArray list;
    attachmentIterate2(isMultipartMixedForAttachmentPurposes(), list, -1, log);
    return list.getSize();
}

// The node returned is borrowed and stays in the tree. The local list holds plain pointers, so its
// end does not touch the parts.
Email2* Email2::getAttachment(int index)
{
    if (!tagOk() || index < 0)
        return nullptr;
    LogNull quiet;
    ExtPtrArray list;
    attachmentIterate2(isMultipartMixedForAttachmentPurposes(), list, -1, quiet);
    return static_cast<Email2*>(list.elementAt(index));
}

// The part leaves the tree and the caller must delete it. Indexes of later attachments drop by
// one, so a loop that extracts all of them should keep asking for index 0 or run from the last
// index down.
Email2* Email2::extractAttachment(int index)
{
    if (!tagOk() || index < 0)
        return nullptr;
    LogNull quiet;
    ExtPtrArray list;
    if (!attachmentIterate2(isMultipartMixedForAttachmentPurposes(), list, index, quiet))
        return nullptr;
    return static_cast<Email2*>(list.elementAt(index));
}

bool Email2::dropSingleAttachment(int index, LogBase& log)
{
    if (!tagOk())
        return false;
    LogContextExitor ctx(log, "dropSingleAttachment");
    ExtPtrArray list;
    // The sign has to be checked before the call, since a negative index would mean "collect all"
    // to the walk and come back as success with nothing detached.
    if (index < 0 || !attachmentIterate2(isMultipartMixedForAttachmentPurposes(), list, index, log)) {
        log.LogError("Internal error in iterating attachments.");
        return false;
    }
    Email2* e = static_cast<Email2*>(list.elementAt(index));
    if (!e)
        return false;
    // The walk has already detached the part, so the tree holds no pointer to it when it is
    // deleted.
    delete e;
    return true;
}

// Works in two passes: first the attachments among the direct children are deleted, then the
// remaining related and mixed children are entered. In a related entity the strict test applies,
// so inline images used by the HTML stay.
void Email2::dropAttachmentsR(int depth)
{
    if (depth > kMaxDepth)
        return;
    LogNull quiet;
    bool mixed = isMultipartMixedForAttachmentPurposes();
    bool related = isMultipartRelated();
    // Runs from the last child to the first, so that a detach does not shift the children still to
    // be looked at.
    for (int i = getNumParts() - 1; i >= 0; --i) {
        Email2* c = getPart(i);
        if (!c)
            continue;
        if (!c->tagOk())
            return;
        if ((mixed && c->isEmailAttachment(true, quiet)) || (related && c->isStrictAttachment(nullptr)))
            delete detachPart(i);
    }
    for (int i = 0; i < getNumParts(); ++i) {
        Email2* c = getPart(i);
        if (!c)
            continue;
        if (!c->tagOk())
            return;
        if (c->isMultipartRelated() || c->isMultipartMixed())
            c->dropAttachmentsR(depth + 1);
    }
}

void Email2::dropAttachments()
{
    if (tagOk())
        dropAttachmentsR(0);
}

// An index without an attachment is ignored silently. If the whole message is the attachment,
// index 0 changes the header of the message itself.
void Email2::setAttachmentHeader(int index, const char* name, const char* value, LogBase& log)
{
    Email2* a = getAttachment(index);
    if (a)
        a->setHeaderField(name, value, log);
}

// ---- content types and file names ----

void Email2::getTypeFromExtension(const char* ext, StringBuffer& out)
{
    // The table is a flat list of pairs, the type at even and the extension at odd positions, 198
    // pairs at most, ended early by a pair of empty strings. The type is appended to out; for an
    // unknown extension out stays as it was, which typeFromName's caller relies on.
    if (!ext || !*ext)
        return;
    for (int i = 0; i + 1 < 396; i += 2) {
        const char* e = vnMimeContentType(i + 1);
        if (!*e && !*vnMimeContentType(i))
            break;
        // The first character is compared exactly and only the whole string without regard to
        // case, so callers should pass the extension in lower case, without its dot.
        if (e[0] == ext[0] && emailutil::eqNoCase(e, ext)) {
            out.append(vnMimeContentType(i));
            return;
        }
    }
}

// The reverse lookup in the same table. Where several extensions share a type, the first pair
// listed wins. The extension is appended, which lets getFilenameUtf8 pass in a name that already
// ends in a dot.
bool Email2::getExtensionFromType(const char* contentType, StringBuffer& out)
{
    if (!contentType || !*contentType)
        return false;
    for (int i = 0; i + 1 < 396; i += 2) {
        const char* t = vnMimeContentType(i);
        if (!*t && !*vnMimeContentType(i + 1))
            break;
        if (emailutil::eqNoCase(t, contentType)) {
            out.append(vnMimeContentType(i + 1));
            return true;
        }
    }
    return false;
}

void Email2::getFilenameUtf8(StringBuffer& out, LogBase& log)
{
    if (!tagOk())
        return;
    StringBuffer name;
    StringBuffer loc;
    if (m_sbFilename.getSize()) {
        name.setString(m_sbFilename);
    } else if (m_sbName.getSize()) {
        name.setString(m_sbName);
    } else if (m_header.getMimeFieldUtf8("content-location", loc, log) && loc.containsChar('.')) {
        name.setString(loc);
    } else {
        name.setString("attachedFile.");
        // The lookup completes the name in place; for a type not in the table the result is
        // "attachedFile.dat".
        if (!getExtensionFromType(m_sbContentType.getString(), name))
            name.append("dat");
    }
    // These are the ISO-2022-JP escape sequences for JIS X 0208 and ASCII, so their presence means
    // the name was stored undecoded. It is converted from code page 50222 to UTF-8, and kept as it
    // is if the conversion yields nothing.
    if (name.containsSubstring("\x1b$B") || name.containsSubstring("\x1b(B")) {
        DataBuffer utf8;
        EncodingConvert conv;
        conv.EncConvert(50222, 65001, (const unsigned char*)name.getString(), name.getSize(), utf8, log);
        if (utf8.getSize()) {
            name.clear();
            name.append(utf8);
        }
    }
    // Appended, so the caller passes an empty buffer. Directory parts in the stored name are still
    // there.
    out.append(name);
}

// Gives just the name attribute of the Content-Type, with no fallback; the result may be empty
// where getFilenameUtf8 would make up a name.
void Email2::getAttachmentName(StringBuffer& out) const
{
    if (tagOk())
        out.append(m_sbName);
}

void Email2::setFilenameUtf8(const char* name, LogBase& log)
{
    if (!tagOk())
        return;
    // A null argument to rebuildContentType means "keep this part", so a null name is turned into
    // an empty string to replace the old one.
    rebuildContentType(nullptr, name ? name : "", nullptr, nullptr, nullptr, log);
    // The setter keeps m_sbDisposition in step with the header, so it is given a copy and not the
    // buffer it may rewrite.
    StringBuffer disp(m_sbDisposition);
    setContentDispositionUtf8(disp.getString(), name, log);
}

// Joins the date, 24 bits of the tick count, the counter and four random bytes, so that names made
// within the same second still differ. With tick 0x1A2B3C, counter 10 and random bytes 9F 00 C1
// D2, a message of 5 March 2024, 14:07:09 gives "e_20240305_140709_1a2b3c00a9F00C1D2.eml".
void Email2::generateFilename(StringBuffer& out)
{
    if (!tagOk())
        return;
    uint32_t tick = Psdk::getTickCount();
    Psdk::sleepMs(1);
    DataBuffer r;
    VornRand::randomBytes(4, r);
    StringBuffer hex;
    DataBuffer::toHexString2(r.getData2(), r.getSize(), hex);
    hex.toUpperCase();
    // Values 0 to 999, taken and advanced in one atomic step.
    unsigned counter = g_filenameCounter.load();
    // When another thread got in first, the failed exchange reloads counter, and the next value is
    // worked out from that. After success counter still holds the value taken; 999 is followed by
    // 0.
    while (!g_filenameCounter.compare_exchange_weak(counter, counter + 1 >= 1000 ? 0 : counter + 1)) {
    }
    // Named after the message date, or the time of naming for a message
    // without one.
    VornSysTime d;
    if (m_hasDate)
        d.copyFrom(m_date);
    else
        d.getCurrentLocal();
    char buf[128];
    std::snprintf(buf, sizeof(buf), "e_%04d%02d%02d_%02d%02d%02d_%06x%03x%s.eml", d.m_year, d.m_month, d.m_day,
                  d.m_hour, d.m_minute, d.m_second, tick & 0xFFFFFF, counter, hex.getString());
    out.append(buf);
}

// ---- creating and adding ----

Email2* Email2::newContentOnlyPart(LogBase& log)
{
    (void)log;
    // The node keeps the text/plain type and 7bit encoding of a new message until the caller sets
    // its own.
    Email2* e = createNewObject();
    if (!e)
        return nullptr;
    static const char* const kDrop[] = {"Date", "X-Mailer", "X-Priority", "MIME-Version", "Message-ID"};
    for (const char* f : kDrop)
        e->m_header.removeMimeField(f, true);
    return e;
}

namespace {

// The name without any directory part: what follows the last '/' or '\',
// whichever comes later ("dir\sub/x\y.txt" gives "y.txt").
void shortName(const char* name, StringBuffer& out)
{
    const char* cut = std::strrchr(name, '/');
    const char* back = std::strrchr(name, '\\');
    if (back && (!cut || back > cut))
        cut = back;
    out.setString(cut ? cut + 1 : name);
}

// Uses what follows the last dot of the whole path: "a.tar.gz" is looked up as "gz". For
// "dir.d/file" it looks up "d/file", finds nothing and leaves out empty, which makeAttachment
// turns into application/octet-stream.
void typeFromName(const char* name, StringBuffer& out)
{
    const char* dot = std::strrchr(name, '.');
    if (!dot) {
        out.setString("application/octet-stream");
        return;
    }
    StringBuffer ext(dot + 1);
    ext.toLowerCase();
    Email2::getTypeFromExtension(ext.getString(), out);
}

// Sets the content fields of a part whose body the caller fills in. A null contentType is derived
// from the name, while an empty or blank one becomes application/octet-stream without a look at
// the name.
Email2* makeAttachment(const char* name, const char* contentType, LogBase& log, Email2* e)
{
    StringBuffer type;
    if (contentType)
        type.setString(contentType);
    else
        typeFromName(name, type);
    type.trim2();
    if (type.getSize() == 0)
        type.setString("application/octet-stream");
    StringBuffer shortN;
    shortName(name, shortN);
    _vnCharset none;
    e->setContentTypeUtf8(type.getString(), shortN.getString(), nullptr, nullptr, none, nullptr, nullptr, nullptr,
                          log);
    // Only the label for sending is set here. m_bodyData holds the decoded bytes, so the body may
    // be loaded afterwards without being encoded first.
    e->setContentEncodingNonRecursive(type.beginsWithIgnoreCaseN("text", 4) ? "quoted-printable" : "base64", log);
    e->setContentDispositionUtf8("attachment", shortN.getString(), log);
    return e;
}

}  // namespace

// The caller owns the result. Null bytes or a zero length give a valid attachment with an empty
// body; null is returned only when memory runs out.
Email2* Email2::createAttachmentFromDataUtf8(const char* name, const char* contentType, const unsigned char* bytes,
                                             unsigned n, LogBase& log)
{
    if (!name || !*name)
        name = "attach.dat";
    Email2* e = newContentOnlyPart(log);
    if (!e)
        return nullptr;
    makeAttachment(name, contentType, log, e);
    if (bytes && n && !e->m_bodyData.append(bytes, n)) {
        delete e;
        return nullptr;
    }
    return e;
}

// The file is read completely into memory now, so later changes to it do not reach the message.
// The full path is used for loading, but the part is named after its last component.
Email2* Email2::createAttachmentFromFileX(XString& path, const char* contentType, LogBase& log)
{
    if (!FileSys::fileExistsUtf8(path.getUtf8(), nullptr))
        return nullptr;
    Email2* e = newContentOnlyPart(log);
    if (!e)
        return nullptr;
    makeAttachment(path.getUtf8(), contentType, log, e);
    LogContextExitor ctx(log, "loadIntoAttachmentBody");
    if (!e->m_bodyData.loadFileUtf8(path.getUtf8(), &log)) {
        delete e;
        return nullptr;
    }
    return e;
}

// Takes ownership of part in every case: it is deleted when this node is invalid, and by addPart
// when it cannot be added. The message is first brought into multipart/mixed form, with a related
// body kept whole as one child so that the HTML stays beside its images.
bool Email2::addAttachment(Email2* part, StringBuffer& outContentType, LogBase& log)
{
    outContentType.clear();
    if (!part)
        return false;
    if (!tagOk()) {
        delete part;
        return false;
    }
    if (!isMultipartMixed()) {
        if (isMultipartRelated())
            convertMultipartRelatedToMultipartMixed(log);
        else
            convertToMultipartMixed(log);
    }
    // Must be read before addPart, which deletes the part on failure.
    outContentType.setString(part->m_sbContentType);
    return addPart(part);
}

bool Email2::addDataAttachmentUtf8(const char* name, const char* contentType, const unsigned char* bytes,
                                   unsigned n, StringBuffer& outContentType, LogBase& log)
{
    LogNull quiet;
    // Problems while the part is made go to a null log; the caller sees only the false result.
    Email2* e = createAttachmentFromDataUtf8(name, contentType, bytes, n, quiet);
    if (!e)
        return false;
    return addAttachment(e, outContentType, log);
}

bool Email2::addFileAttachmentX(XString& path, const char* contentType, StringBuffer& outContentType, LogBase& log)
{
    Email2* e = createAttachmentFromFileX(path, contentType, log);
    if (!e)
        return false;
    return addAttachment(e, outContentType, log);
}

// Copies what describes the body's format: type, charset, boundary and transfer encoding.
// Disposition, filename and Content-ID are not passed on and stay with the source.
void Email2::copyContentFieldsTo(Email2& to, LogBase& log) const
{
    to.m_formatFlowed = m_formatFlowed;
    to.setContentTypeUtf8(m_sbContentType.getString(), m_sbName.getString(), m_sbProtocol.getString(),
                          m_sbMicalg.getString(), m_charset, m_sbBoundary.getString(), m_sbSmimeType.getString(),
                          m_sbSubType.getString(), log);
    to.setContentEncodingNonRecursive(m_sbEncoding.getString(), log);
}

// The content type of the target must already be set, since it decides whether the body moves too;
// copyContentFieldsTo therefore runs first.
void Email2::moveContentTo(Email2& to, LogBase&)
{
    // Children move in either case: a non-multipart entity with children (a
    // parsed attached message) keeps them.
    to.m_subParts.transferPtrs(m_subParts);
    if (!to.isMultipart())
        to.m_bodyData.takeData(m_bodyData);
}

// The entity keeps its place and its message fields, such as Subject and From, while its content
// moves into a new first child. A text/plain message becomes mixed[text/plain]. For a related
// entity it is the first part that gets wrapped, not the entity itself. If the new node cannot be
// made, nothing has changed yet.
void Email2::convertToMultipartMixed(LogBase& log)
{
    if (!tagOk())
        return;
    LogContextExitor ctx(log, "convertToMultipartMixed");
    if (log.m_verbose)
        log.LogInfo("Converting to multipart/mixed...");
    Email2* target = this;
    if (isMultipartRelated() && getPart(0))
        target = getPart(0);
    Email2* ne = newContentOnlyPart(log);
    if (!ne)
        return;
    target->copyContentFieldsTo(*ne, log);
    target->moveContentTo(*ne, log);
    target->m_bodyData.clear();
    // Must follow moveContentTo: added earlier, the new node would be among the children moved and
    // would end up inside itself.
    target->m_subParts.appendObject(ne);
    StringBuffer boundary;
    // The old boundary, if there was one, went to the new child. The outer entity needs its own,
    // or the child's delimiter lines would be read as delimiters of the outer level.
    BoundaryGen::generateBoundary(boundary);
    _vnCharset none;
    target->setContentTypeUtf8("multipart/mixed", nullptr, nullptr, nullptr, none, boundary.getString(), nullptr,
                               nullptr, log);
    // The encoding now belongs to the child. MIME allows a multipart only 7bit, 8bit or binary, so
    // a base64 label left here would make the message unreadable. The cached view is cleared with
    // the field to keep the two in step.
    target->m_header.removeMimeField("Content-Transfer-Encoding", true);
    target->m_sbEncoding.clear();
}

Email2* Email2::createEmptyMultipartRelated(LogBase& log)
{
    Email2* e = createNewObject();
    if (!e)
        return nullptr;
    static const char* const kDrop[] = {"X-Mailer", "Mime-Version", "Date", "Message-ID",
                                        "Content-Transfer-Encoding", "X-Priority"};
    for (const char* f : kDrop)
        e->m_header.removeMimeField(f, true);
    e->m_sbEncoding.clear();
    StringBuffer boundary;
    BoundaryGen::generateBoundary(boundary);
    _vnCharset none;
    e->setContentTypeUtf8("multipart/related", nullptr, nullptr, nullptr, none, boundary.getString(), nullptr,
                          nullptr, log);
    return e;
}

Email2* Email2::createEmptyMultipartDigest(LogBase& log)
{
    // Reuses the stripped container and replaces its type and boundary. It has no children yet, so
    // nothing depends on the first boundary.
    Email2* e = createEmptyMultipartRelated(log);
    if (!e)
        return nullptr;
    StringBuffer boundary;
    BoundaryGen::generateBoundary(boundary);
    _vnCharset none;
    e->setContentTypeUtf8("multipart/digest", nullptr, nullptr, nullptr, none, boundary.getString(), nullptr,
                          nullptr, log);
    return e;
}

// Puts one level above the related content: related[html, png] becomes mixed[related[html, png]].
// The message fields stay on this node. The children are moved out before the new node is
// inserted, so it cannot be moved into itself.
void Email2::convertMultipartRelatedToMultipartMixed(LogBase& log)
{
    if (!tagOk())
        return;
    Email2* rel = createEmptyMultipartRelated(log);
    if (!rel)
        return;
    rel->m_subParts.transferPtrs(m_subParts);
    StringBuffer boundary;
    BoundaryGen::generateBoundary(boundary);
    _vnCharset none;
    setContentTypeUtf8("multipart/mixed", nullptr, nullptr, nullptr, none, boundary.getString(), nullptr, nullptr,
                       log);
    // As the first child it remains the body, and attachmentWalk then counts every non-multipart
    // child added behind it as an attachment.
    insertPart(0, rel);
}

// Covers every named entity of the tree, not only the attachments, down to kMaxDepth. A filename
// "C:\docs\a.txt" becomes "a.txt" in both the disposition and the name attribute, even if the two
// differed before.
void Email2::removeAttachmentPathsR(LogBase& log, int depth)
{
    if (depth > kMaxDepth)
        return;
    // Parts without any name are skipped, because getFilenameUtf8 would invent one and it would
    // then be written into the header.
    if (m_sbFilename.getSize() || m_sbName.getSize()) {
        StringBuffer name;
        getFilenameUtf8(name, log);
        StringBuffer shortN;
        shortName(name.getString(), shortN);
        setFilenameUtf8(shortN.getString(), log);
    }
    for (int i = 0; i < getNumParts(); ++i) {
        Email2* c = getPart(i);
        if (c && c->tagOk())
            c->removeAttachmentPathsR(log, depth + 1);
    }
}

void Email2::removeAttachmentPaths(LogBase& log)
{
    if (tagOk())
        removeAttachmentPathsR(log, 0);
}
