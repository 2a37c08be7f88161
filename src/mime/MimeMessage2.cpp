/*
 * Holds one node of a MIME tree: its life cycle, its list of owned sub-parts, its body buffers,
 * and the questions asked about its type and header. Kind tests and getters answer from values
 * cached out of the Content-* fields, so a header change made through the add and replace methods
 * goes to the header store first and then has the matching cached value derived again. Entry
 * points check the magic number before touching state and give an empty, zero, null or false
 * result when it is wrong. Tree walks go depth first, skip null or invalid parts and stop at
 * kMaxNesting. Teardown uses a work list instead of recursion.
 */
#include "mime/MimeMessage2.h"

#include <new>

#include "core/Psdk.h"
#include "core/vnHelpers.h"
#include "email/vnEmailAddress.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"
#include "mime/MimeParser.h"

MimeMessage2::MimeMessage2()
    : m_magic(kMimeMagic), m_modified(false), m_useMmMessage(false), m_formatFlowed(false)
{
    // The array owns its parts, so a part that leaves the tree has to be unlinked with removeAt or
    // pop, and whoever unlinks it then has to delete it or pass it on.
    m_parts.m_ownsObjects = true;
}

// The magic number is zeroed only after clear(), because clear() returns at once on an entity
// whose magic is wrong and the parts would not be taken down.
MimeMessage2::~MimeMessage2()
{
    if (m_magic == kMimeMagic) {
        clear();
        m_magic = 0;
    }
}

MimeMessage2* MimeMessage2::createNewObject()
{
    return new (std::nothrow) MimeMessage2();
}

void MimeMessage2::clear()
{
    if (!isValidMime())
        return;
    m_header.clear();
    m_body.clear();
    m_signedData.clear();
    m_contentType.clear();
    m_disposition.clear();
    m_encoding.clear();
    m_name.clear();
    m_filename.clear();
    m_protocol.clear();
    m_micalg.clear();
    m_charset.clear();
    m_boundary.clear();
    m_contentId.clear();
    m_smimeType.clear();
    m_subType.clear();
    // A deep tree is taken down one level at a time from the top: each
    // part is unlinked here and cleared before it is deleted, so the
    // destructor chain never recurses.
    ExtPtrArray pending;
    // The work list must not own its entries: each one is popped and deleted by hand below.
    pending.m_ownsObjects = false;
    // Parts are pushed last to first so that pop() yields them in document order. With parts A, B,
    // C the list holds C, B, A; A comes off first, and its own parts are pushed on top and handled
    // before B.
    for (int i = m_parts.getSize() - 1; i >= 0; --i)
        pending.appendPtr(m_parts.removeAt(i));
    while (pending.getSize() > 0) {
        MimeMessage2* p = static_cast<MimeMessage2*>(pending.pop());
        // An entry that fails the magic check is not searched for children, since its part list
        // cannot be relied on.
        if (!p || !p->isValidMime()) {
            VornObject::deleteObject(p);
            continue;
        }
        // Moving the children to the work list leaves p without parts, so the clear() run by its
        // destructor has nothing further to descend into.
        for (int i = p->m_parts.getSize() - 1; i >= 0; --i)
            pending.appendPtr(p->m_parts.removeAt(i));
        delete p;
    }
    // A cleared entity counts as unmodified, so a caller that wants the clearing itself recorded
    // must set the flag afterwards.
    m_modified = false;
}

// ---- sub-parts ----

int MimeMessage2::getNumParts() const
{
    return isValidMime() ? m_parts.getSize() : 0;
}

// The part stays owned by this entity; the pointer is good only until the part is removed or the
// entity is cleared.
MimeMessage2* MimeMessage2::getPart(int i) const
{
    if (!isValidMime())
        return nullptr;
    return static_cast<MimeMessage2*>(m_parts.elementAt(i));
}

// Ownership passes only when the part is really stored. If this entity is invalid the call does
// nothing and p still belongs to the caller.
void MimeMessage2::addPart(MimeMessage2* p)
{
    if (!isValidMime() || !p)
        return;
    m_parts.appendObject(p);
    m_modified = true;
}

void MimeMessage2::addPartInFront(MimeMessage2* p)
{
    if (!isValidMime() || !p)
        return;
    m_parts.insertAt(0, p);
    m_modified = true;
}

// Fetch the old part with getPart() first if it is still needed or has to be deleted, because the
// tree no longer refers to it afterwards. p is stored unchecked, so a slot can become null; this
// is one reason the walks test every part they fetch.
void MimeMessage2::replacePart(int i, MimeMessage2* p, LogBase&)
{
    if (!isValidMime() || i < 0 || i >= m_parts.getSize())
        return;
    m_parts.setAt(i, p);
}

MimeMessage2* MimeMessage2::extractPart(int i)
{
    if (!isValidMime())
        return nullptr;
    m_modified = true;
    if (i < 0 || i >= m_parts.getSize())
        return nullptr;
    // removeAt only unlinks the part, so from here on the caller must delete it or add it to
    // another tree.
    return static_cast<MimeMessage2*>(m_parts.removeAt(i));
}

void MimeMessage2::removePart(int i, LogBase&)
{
    if (!isValidMime() || i < 0 || i >= m_parts.getSize())
        return;
    MimeMessage2* p = static_cast<MimeMessage2*>(m_parts.removeAt(i));
    if (p && p->isValidMime())
        p->clear();
    VornObject::deleteObject(p);
    m_modified = true;
}

void MimeMessage2::removeSubparts()
{
    if (!isValidMime())
        return;
    while (m_parts.getSize() > 0) {
        MimeMessage2* p = static_cast<MimeMessage2*>(m_parts.pop());
        if (p && p->isValidMime())
            p->clear();
        VornObject::deleteObject(p);
    }
}

// ---- body buffers ----

DataBuffer& MimeMessage2::getMimeBodyDb() const
{
    if (!isValidMime())
        Psdk::corruptObjectFound(nullptr);
    // This is the live buffer, not a copy, and the const is cast away: writing through the
    // reference changes the entity without setting m_modified.
    return const_cast<DataBuffer&>(m_body);
}

void MimeMessage2::copyMimeBody(DataBuffer& out, LogBase&)
{
    if (!isValidMime())
        return;
    out.clear();
    out.append(m_body);
}

void MimeMessage2::extractMimeBody(DataBuffer& out, LogBase&)
{
    if (!isValidMime())
        return;
    out.clear();
    out.takeData(m_body);
}

void MimeMessage2::clearMimeBody()
{
    if (isValidMime())
        m_body.clear();
}

// The old data goes first, so a null pointer or a zero length simply leaves the signed data empty.
void MimeMessage2::setSignedData(const unsigned char* data, unsigned n)
{
    if (!isValidMime())
        return;
    m_signedData.clear();
    if (data && n)
        m_signedData.append(data, n);
}

// ---- cached values ----

void MimeMessage2::getContentType(StringBuffer& out) const
{
    if (isValidMime())
        out.append(m_contentType);
}

// The pointer leads into the cached string itself. Copy the text before doing anything that sets
// or derives the content type again.
const char* MimeMessage2::getContentType() const
{
    return isValidMime() ? m_contentType.getString() : "";
}

void MimeMessage2::getDisposition(StringBuffer& out) const
{
    if (isValidMime())
        out.append(m_disposition);
}

const char* MimeMessage2::getDisposition() const
{
    return isValidMime() ? m_disposition.getString() : "";
}

void MimeMessage2::getContentEncoding(StringBuffer& out) const
{
    if (isValidMime())
        out.append(m_encoding);
}

const char* MimeMessage2::getContentEncoding() const
{
    return isValidMime() ? m_encoding.getString() : "";
}

void MimeMessage2::getContentId(StringBuffer& out) const
{
    if (isValidMime())
        out.append(m_contentId);
}

void MimeMessage2::getName(StringBuffer& out) const
{
    if (isValidMime())
        out.append(m_name);
}

void MimeMessage2::getMimeFilename(StringBuffer& out) const
{
    if (isValidMime())
        out.append(m_filename);
}

void MimeMessage2::getProtocol(StringBuffer& out) const
{
    if (isValidMime())
        out.append(m_protocol);
}

void MimeMessage2::getMicalg(StringBuffer& out) const
{
    if (isValidMime())
        out.append(m_micalg);
}

void MimeMessage2::getBoundary(StringBuffer& out) const
{
    if (isValidMime())
        out.append(m_boundary);
}

void MimeMessage2::getSmimeType(StringBuffer& out) const
{
    if (isValidMime())
        out.append(m_smimeType);
}

void MimeMessage2::getSubType(StringBuffer& out) const
{
    if (isValidMime())
        out.append(m_subType);
}

void MimeMessage2::getCharset(StringBuffer& out) const
{
    if (!isValidMime())
        return;
    // Only the start of the type is compared, so text/html and message/rfc822 both qualify, while
    // application/json appends nothing even when a charset is cached.
    if (m_contentType.beginsWithIgnoreCase("text") || m_contentType.beginsWithIgnoreCase("message"))
        out.append(m_charset.getName());
}

void MimeMessage2::getCharset2(StringBuffer& out) const
{
    if (!isValidMime())
        return;
    out.setString(m_charset.getName());
}

const char* MimeMessage2::getCharset() const
{
    return isValidMime() ? m_charset.getName() : "";
}

int MimeMessage2::getCharsetCodePage() const
{
    return isValidMime() ? m_charset.getCodePage() : 0;
}

// ---- kind tests ----

bool MimeMessage2::isMultipart() const
{
    // A prefix test, so it also holds for subtypes that have no test of their own, such as
    // multipart/signed or multipart/report.
    return isValidMime() && m_contentType.beginsWithIgnoreCase("multipart");
}

bool MimeMessage2::isMultipartMixed() const
{
    return isValidMime() && m_contentType.equalsIgnoreCase("multipart/mixed");
}

bool MimeMessage2::isMultipartRelated() const
{
    return isValidMime() && m_contentType.equalsIgnoreCase("multipart/related");
}

bool MimeMessage2::isMultipartAlternative() const
{
    return isValidMime() && m_contentType.equalsIgnoreCase("multipart/alternative");
}

bool MimeMessage2::isMultipartVoiceMessage() const
{
    return isValidMime() && m_contentType.equalsIgnoreCase("multipart/voice-message");
}

bool MimeMessage2::isAttachment(LogBase&) const
{
    return isValidMime() && m_disposition.equalsIgnoreCase("attachment");
}

bool MimeMessage2::isSignaturePart(LogBase&) const
{
    return isValidMime() && (m_contentType.equalsIgnoreCase("application/x-pkcs7-signature") ||
                             m_contentType.equalsIgnoreCase("application/pkcs7-signature"));
}

bool MimeMessage2::isMultipartSigned(LogBase& log) const
{
    if (!isValidMime() || !m_contentType.equalsIgnoreCase("multipart/signed"))
        return false;
    // The protocol is read from the header field, not from m_protocol. When the parameter is
    // absent the string stays empty, differs from the PGP type, and the entity counts as signed.
    StringBuffer protocol;
    m_header.getSubFieldUtf8("Content-Type", "protocol", protocol, log);
    return !protocol.equalsIgnoreCase("application/pgp-signature");
}

// Makes no magic check of its own; isSignedData() and isEnvelopedData() do that before calling it.
bool MimeMessage2::isPkcs7Mime() const
{
    return m_contentType.equalsIgnoreCase("application/pkcs7-mime") ||
           m_contentType.equalsIgnoreCase("application/x-pkcs7-mime");
}

// GroupWise writes opaque signatures with smime-type enveloped-data; their
// DER gives them away (a SEQUENCE whose third byte is 0x32, a long length).
bool MimeMessage2::isGroupWise(LogBase& log) const
{
    // The size test comes first so that byte 2 exists. A body starting 30 82 32 10 has the length
    // 0x3210, or 12816, and matches. Truly encrypted data with a two-byte length from 12800 to
    // 13055 has the same third byte, which is why the X-Mailer field must agree as well.
    if (m_body.getSize() < 4 || m_body.byteAt(2) != 0x32)
        return false;
    StringBuffer mailer;
    if (!m_header.getMimeFieldUtf8("X-Mailer", mailer, log))
        return false;
    return mailer.containsSubstringNoCase("GroupWise");
}

bool MimeMessage2::isSignedData(LogBase& log) const
{
    if (!isValidMime() || !isPkcs7Mime())
        return false;
    return m_smimeType.equalsIgnoreCase("signed-data") || isGroupWise(log);
}

// The exact complement of isSignedData() for a valid pkcs7-mime entity: one of the two is true,
// never both. A missing smime-type therefore counts as enveloped unless the GroupWise test
// matches. Change the two conditions together.
bool MimeMessage2::isEnvelopedData(LogBase& log) const
{
    if (!isValidMime() || !isPkcs7Mime())
        return false;
    return !m_smimeType.equalsIgnoreCase("signed-data") && !isGroupWise(log);
}

// The entity itself is tested before the depth limit, so a part at depth 100 is still examined but
// its children are not. The walk ends at the first match.
bool MimeMessage2::containsPartsR(bool encrypted, LogBase& log, int depth)
{
    if (encrypted ? isEnvelopedData(log) : (isMultipartSigned(log) || isSignedData(log)))
        return true;
    if (depth >= kMaxNesting)
        return false;
    for (int i = 0; i < m_parts.getSize(); ++i) {
        MimeMessage2* p = getPart(i);
        if (p && p->isValidMime() && p->containsPartsR(encrypted, log, depth + 1))
            return true;
    }
    return false;
}

// The walk reads this entity's fields without checking it, so the root is validated here; parts
// are validated in the loop before each descent.
bool MimeMessage2::containsEncryptedParts(LogBase& log)
{
    return isValidMime() && containsPartsR(true, log, 0);
}

bool MimeMessage2::containsSignedParts(LogBase& log)
{
    return isValidMime() && containsPartsR(false, log, 0);
}

// ---- header fields ----

bool MimeMessage2::getHeaderFieldUtf8(const char* name, StringBuffer& out, LogBase& log) const
{
    // The header lookup appends, so out is emptied first; that also leaves it empty when the call
    // fails.
    out.clear();
    if (!isValidMime() || !name)
        return false;
    // Values are stored with their encoded words decoded, except address
    // lists, which keep them as they arrived: their names are decoded
    // there, once the list is taken apart.
    return m_header.getMimeFieldForReading(name, out, log);
}

bool MimeMessage2::getSubFieldUtf8(const char* field, const char* param, StringBuffer& out, LogBase& log)
{
    if (!isValidMime())
        return false;
    return m_header.getSubFieldUtf8(field, param, out, log);
}

int MimeMessage2::getNumHeaderFields() const
{
    return isValidMime() ? m_header.getNumFields() : 0;
}

bool MimeMessage2::getHeaderFieldName(int i, StringBuffer& out, LogBase& log) const
{
    return isValidMime() && m_header.getFieldNameUtf8(i, out, log);
}

bool MimeMessage2::getHeaderFieldValue(int i, StringBuffer& out, LogBase& log) const
{
    return isValidMime() && m_header.getFieldValueUtf8(i, out, log);
}

// Call this after the header has changed, with a name already trimmed, since the comparison is
// against the whole name. Other names have no cached value and fall through.
void MimeMessage2::cacheByName(const StringBuffer& name, LogBase& log)
{
    if (name.equalsIgnoreCase("content-type"))
        cacheContentType(log);
    else if (name.equalsIgnoreCase("content-disposition"))
        cacheDisposition(log);
    else if (name.equalsIgnoreCase("content-id"))
        cacheContentId(log);
    else if (name.equalsIgnoreCase("content-transfer-encoding"))
        cacheEncoding(log);
}

bool MimeMessage2::addReplaceHeaderFieldUtf8(const char* name, const char* value, LogBase& log)
{
    if (!isValidMime() || !name)
        return false;
    m_modified = true;
    StringBuffer n(name);
    n.trim2();
    StringBuffer v(value ? value : "");
    v.trim2();
    bool ok = true;
    // A value that is null, empty or only blanks takes the other branch and removes every field of
    // the name, which counts as success even if there was none.
    if (v.getSize() != 0)
        ok = m_header.replaceMimeFieldUtf8(n.getString(), v.getString(), log);
    else
        m_header.removeMimeField(n.getString(), true);
    // Runs after a removal too, so that the cached value does not outlive the field it came from.
    cacheByName(n, log);
    return ok;
}

bool MimeMessage2::addHeaderFieldUtf8(const char* name, const char* value, bool allowEmpty, LogBase& log)
{
    if (!isValidMime() || !name)
        return false;
    m_modified = true;
    StringBuffer n(name);
    n.trim2();
    StringBuffer v(value ? value : "");
    v.trim2();
    bool ok = true;
    // With allowEmpty a null value is stored as an empty field. Without it a null value adds
    // nothing and the call still returns true, while an empty but non-null value is left to
    // addMimeField() to accept or refuse.
    if (allowEmpty)
        ok = m_header.addMimeFieldAllowEmpty(n.getString(), v.getString(), log);
    else if (value)
        ok = m_header.addMimeField(n.getString(), v.getString(), false, log);
    cacheByName(n, log);
    return ok;
}

void MimeMessage2::removeHeaderField(const char* name, bool all, LogBase&)
{
    if (!isValidMime() || !name)
        return;
    m_header.removeMimeField(name, all);
    m_modified = true;
}

void MimeMessage2::collapseMultiple(const char* name, LogBase& log)
{
    if (!isValidMime() || !name)
        return;
    m_header.collapseMultiple(name, log);
    m_modified = true;
}

void MimeMessage2::moveHeaderToBottom(const char* name, LogBase& log)
{
    if (!isValidMime() || !name)
        return;
    m_header.moveToBottom(name, log);
    m_modified = true;
}

void MimeMessage2::removeHeaderFieldsAfterSig(LogBase& log)
{
    if (!isValidMime())
        return;
    m_header.removeHeaderFieldsAfterSig(log);
    m_modified = true;
}

void MimeMessage2::getMimeHeader(StringBuffer& out, LogBase& log)
{
    getQBEncodedHeader(out, log);
}

void MimeMessage2::getQBEncodedHeader(StringBuffer& out, LogBase& log) const
{
    if (!isValidMime())
        return;
    // The null prefix excludes no field and false asks for more than the Content-* fields; the
    // entity's own cached charset is the one handed to the writer.
    m_header.getMimeHeader(out, nullptr, m_charset, false, log);
}

int MimeMessage2::getHeaderDetectedCP()
{
    return isValidMime() ? m_header.getDetectedCP() : 0;
}

// The field's text as it arrived, its encoded words undecoded: the parser
// takes it apart and decodes only display names.
void MimeMessage2::getEmailAddresses(const char* name, ExtPtrArray& out, LogBase& log) const
{
    if (!isValidMime() || !name)
        return;
    for (int i = 0; i < m_header.getNumFields(); ++i) {
        const MimeField* f = m_header.getMimeField(i);
        if (!f || !f->nameEquals(name))
            continue;
        // Only the first field of the name is used: the return below ends the search even when
        // that field is empty, so a second To field adds no addresses.
        if (f->m_value.getSize())
            _vnEmailAddress::parseAndLoadList(f->m_value.getString(), out, log);
        return;
    }
}

bool MimeMessage2::getFirstEmailAddress(const char* name, _vnEmailAddress& out, LogBase& log) const
{
    out.clearEmailAddress();
    ExtPtrArray list;
    // The temporary list owns the parsed addresses and deletes them on return, so the first one is
    // copied into out rather than handed over.
    list.m_ownsObjects = true;
    getEmailAddresses(name, list, log);
    _vnEmailAddress* a = static_cast<_vnEmailAddress*>(list.elementAt(0));
    if (!a)
        return false;
    out.copyEmailAddress(*a);
    return true;
}

void MimeMessage2::getAndRemoveBccAddresses(ExtPtrArray& out, LogBase& log)
{
    if (!isValidMime())
        return;
    // The addresses must be collected before the next call, because its null value removes every
    // Bcc field from the header.
    getEmailAddresses("Bcc", out, log);
    addReplaceHeaderFieldUtf8("Bcc", nullptr, log);
}

// ---- tree searches ----

MimeMessage2* MimeMessage2::findByIdR(long long id, int depth)
{
    // The entity is compared before the depth limit applies, so one at depth 100 can still be
    // found while anything below it cannot.
    if ((long long)m_id == id)
        return this;
    if (depth >= kMaxNesting)
        return nullptr;
    for (int i = 0; i < m_parts.getSize(); ++i) {
        MimeMessage2* p = getPart(i);
        if (!p || !p->isValidMime())
            continue;
        MimeMessage2* hit = p->findByIdR(id, depth + 1);
        if (hit)
            return hit;
    }
    return nullptr;
}

MimeMessage2* MimeMessage2::findByVornObjectId(long long id)
{
    return isValidMime() ? findByIdR(id, 0) : nullptr;
}

// Looks only at the parts below this entity, never at the entity itself, and descends only into
// multiparts. A nested hit beats a later sibling: for mixed[alternative[text, related1], related2]
// the result is related1.
MimeMessage2* MimeMessage2::findMultipartRelatedR(int depth)
{
    if (depth >= kMaxNesting)
        return nullptr;
    for (int i = 0; i < m_parts.getSize(); ++i) {
        MimeMessage2* p = getPart(i);
        if (!p || !p->isValidMime())
            continue;
        if (p->isMultipartRelated())
            return p;
        if (p->isMultipart()) {
            MimeMessage2* hit = p->findMultipartRelatedR(depth + 1);
            if (hit)
                return hit;
        }
    }
    return nullptr;
}

// The result still belongs to the tree. It is null when no part below this entity is
// multipart/related, even if this entity is one.
MimeMessage2* MimeMessage2::findMultipartRelated()
{
    return isValidMime() ? findMultipartRelatedR(0) : nullptr;
}

// ---- content types of file names ----

void MimeMessage2::getTypeFromExtension(const char* ext, StringBuffer& out, LogBase&)
{
    vnTypeFromExtension(ext, out);
}

void MimeMessage2::getTypeFromFilename(const char* name, StringBuffer& out, LogBase&)
{
    vnTypeFromFilename(name, out);
}
