// Copies of the e-mail tree (rendered and parsed again), the mail-merge
// replacements, and the conversion of a copy into a reply or a forward.
#include "cert/Certificate.h"
#include "cert/SystemCerts.h"
#include "core/StringPair.h"
#include "crypto/CryptoSettings2.h"
#include "email/Email2.h"
#include "frame/LogBase.h"
#include "io/DateParser.h"

namespace {

// What the MIME text does not carry goes from src to the copy.
void copySendState(const Email2& src, Email2& dst)
{
    dst.m_sendSigned = src.m_sendSigned;
    dst.m_sendEncrypted = src.m_sendEncrypted;
    if (src.m_signingCert) {
        src.m_signingCert->incRefCount();
        if (dst.m_signingCert)
            dst.m_signingCert->decRefCount();
        dst.m_signingCert = src.m_signingCert;
    }
    CertificateHolder::copyCertHolders(const_cast<ExtPtrArray&>(src.m_encryptCerts), dst.m_encryptCerts);
}

Email2* renderAndParse(Email2& src, LogBase& log)
{
    StringBuffer mime;
    if (!src.assembleMimeBody2(src, mime, nullptr, nullptr, nullptr, log, 0, false, false, false))
        return nullptr;
    CryptoSettings2 cs;
    SystemCerts certs;
    return Email2::createFromMimeText2(mime, true, false, cs, certs, log, false);
}

}  // namespace

Email2* Email2::clone2(LogBase& log)
{
    if (!tagOk())
        return nullptr;
    LogContextExitor ctx(log, "clone2");
    Email2* c = renderAndParse(*this, log);
    if (!c)
        return nullptr;
    copySendState(*this, *c);
    if (m_sbMicalg.getSize())
        c->m_sbMicalg.setString(m_sbMicalg);
    c->m_wasUnwrapped = m_wasUnwrapped;
    c->m_allSignaturesValid = m_allSignaturesValid;
    c->m_allDataDecrypted = m_allDataDecrypted;
    c->m_numSigned = m_numSigned;
    c->m_numEncrypted = m_numEncrypted;
    c->m_signedWhole = m_signedWhole;
    CertificateHolder::copyCertHolders(m_signedBy, c->m_signedBy);
    CertificateHolder::copyCertHolders(m_encryptedBy, c->m_encryptedBy);
    c->m_bccAddrs.removeAllObjects();
    for (int i = 0; i < m_bccAddrs.getSize(); ++i) {
        _vnEmailAddress* a = static_cast<_vnEmailAddress*>(m_bccAddrs.elementAt(i));
        _vnEmailAddress* copy = a ? _vnEmailAddress::createNewObject() : nullptr;
        if (copy) {
            copy->copyEmailAddress(*a);
            c->m_bccAddrs.appendObject(copy);
        }
    }
    return c;
}

Email2* Email2::cloneAndReplace2(const ExtPtrArray& patterns, LogBase& log)
{
    if (!tagOk())
        return nullptr;
    LogContextExitor ctx(log, "cloneAndReplace");
    Email2* c = renderAndParse(*this, log);
    if (!c)
        return nullptr;
    StringBuffer bcc;
    _vnEmailAddress::emitAsMimeField(m_bccAddrs, 65001, true, true, bcc, log);
    if (bcc.getSize())
        _vnEmailAddress::parseAndLoadList(bcc.getString(), c->m_bccAddrs, log);
    c->replaceStrings(patterns, log);
    copySendState(*this, *c);
    return c;
}

void Email2::replaceStrings(const ExtPtrArray& patterns, LogBase& log, int depth)
{
    if (!tagOk() || patterns.getSize() == 0 || depth > kMaxDepth)
        return;
    LogContextExitor ctx(log, "replaceStrings", depth == 0);
    for (int i = 0; i < patterns.getSize(); ++i) {
        StringPair* p = static_cast<StringPair*>(patterns.elementAt(i));
        if (!p || !p->getKey()[0])
            continue;
        const char* key = p->getKey();
        const char* val = p->getValue();
        if (m_sbContentType.beginsWithIgnoreCaseN("text", 4)) {
            StringBuffer body;
            body.append(m_bodyData);
            if (body.replaceAllOccurances(key, val) > 0) {
                m_bodyData.clear();
                m_bodyData.append(body);
            }
        }
        m_header.replacePattern(key, val, log);
        m_fromAddr.replaceString(key, val);
        ExtPtrArray* lists[] = {&m_toAddrs, &m_ccAddrs, &m_bccAddrs};
        for (ExtPtrArray* l : lists) {
            for (int k = 0; k < l->getSize(); ++k) {
                _vnEmailAddress* a = static_cast<_vnEmailAddress*>(l->elementAt(k));
                if (a)
                    a->replaceString(key, val);
            }
        }
    }
    for (int i = 0; i < getNumParts(); ++i) {
        Email2* c = getPart(i);
        if (c && c->tagOk())
            c->replaceStrings(patterns, log, depth + 1);
    }
}

namespace {

// An address list laid out as its header value, folds shown as "<br>".
// The names are held decoded and are written as their text: decoding the
// rendered value would decode again a name that spells an encoded word.
void listText(Email2& e, ExtPtrArray& list, StringBuffer& out, LogBase& log)
{
    (void)e;
    _vnEmailAddress::emitForReading(list, "<br> ", out, log);
}

void prependBytes(DataBuffer& body, const StringBuffer& text)
{
    body.prepend(text.getString(), text.getSize());
}

void convertCommon(Email2& e, bool forward, LogBase& log)
{
    StringBuffer subject;
    e.m_header.getMimeFieldUtf8("Subject", subject, log);
    StringBuffer newSubject(forward ? "FW: " : "RE: ");
    newSubject.append(subject);
    e.setHeaderField("Subject", newSubject.getString(), log);

    StringBuffer from, to, cc, date;
    e.getFromFullUtf8(from, log);
    listText(e, e.m_toAddrs, to, log);
    listText(e, e.m_ccAddrs, cc, log);
    e.m_header.getMimeFieldUtf8("Date", date, log);

    Email2* P = &e;
    if (e.isMultipartAlternative()) {
        Email2* pt = e.getPlainTextAlternative();
        if (pt)
            P = pt;
    }
    Email2* H = nullptr;
    Email2* alt = e.findMultipartEnclosure(2, 0);
    H = alt ? alt->getHtmlAlternative() : e.getHtmlAlternative();
    DataBuffer* B = P->getEffectiveBodyObject3(e);

    bool bodyIsHtml = false;
    if (B) {
        unsigned n = B->getSize() < 2000 ? B->getSize() : 2000;
        const unsigned char* d = B->getData2();
        static const char* const kMarks[] = {"<html", "<HTML", "<BODY", "<body"};
        for (const char* m : kMarks)
            bodyIsHtml = bodyIsHtml || DataBuffer::findBytes2(d, n, (const unsigned char*)m, 5) != nullptr;
    }
    bool plainBlock = false;
    if (bodyIsHtml)
        H = H ? H : P;
    else
        plainBlock = H != P;

    if (plainBlock && B) {
        log.LogInfo("Prepending to plain-text body");
        StringBuffer q("-----Original Message-----\r\nFrom: ");
        q.append(from);
        q.append("\r\nSent: ");
        q.append(date);
        q.append("\r\n");
        if (to.getSize()) {
            q.append("To: ");
            q.append(to);
            q.append("\r\n");
        }
        if (cc.getSize()) {
            q.append("CC: ");
            q.append(cc);
            q.append("\r\n");
        }
        q.append("Subject: ");
        q.append(subject);
        q.append("\r\n\r\n");
        prependBytes(*B, q);
    }
    if (H) {
        DataBuffer* hb = H->getEffectiveBodyObject3(e);
        if (hb) {
            log.LogInfo("Prepending to HTML body");
            StringBuffer q("<p>-----Original Message-----<br>From: ");
            q.append(from);
            q.append("<br>Sent: ");
            q.append(date);
            q.append("<br>");
            if (to.getSize()) {
                q.append("To: ");
                q.append(to);
                q.append("<br>");
            }
            if (cc.getSize()) {
                q.append("CC: ");
                q.append(cc);
                q.append("<br>");
            }
            q.append("Subject: ");
            q.append(subject);
            q.append("<p>");
            prependBytes(*hb, q);
        }
    }

    // A loaded name may hold a line break (an encoded word's); the reply's
    // recipient is still its mailbox, the break shown as a blank.
    StringBuffer fromName(e.m_fromAddr.m_name), fromAddr(e.m_fromAddr.m_address);
    fromName.replaceChar5("\r\n", ' ');
    e.clearRecipients(1);
    if (!forward && fromAddr.getSize())
        e.addRecipient(1, fromName.getString(), fromAddr.getString(), log);
    e.clearRecipients(3);
    e.clearRecipients(2);

    static const char* const kDrop[] = {"x-sender", "x-rcpt-to", "x-uidl", "status", "received",
                                             "return-path", "From", "Reply-To"};
    for (const char* f : kDrop)
        e.m_header.removeMimeField(f, true);
    // The source's bounce address would become the reply's reverse path: the
    // reply goes from whoever sends it, so it goes for replies as well.
    e.m_header.removeMimeField("VNX-Bounce-Address", true);
    e.m_fromAddr.clearEmailAddress();

    e.setHeaderField("MIME-Version", "1.0", log);
    e.resetDate(log);
    e.generateMessageID(log);
    e.setHeaderField("X-Priority", "3 (Normal)", log);
}

}  // namespace

void Email2::convertToReply(LogBase& log)
{
    if (!tagOk())
        return;
    LogContextExitor ctx(log, "convertToReply");
    convertCommon(*this, false, log);
}

void Email2::convertToForward(LogBase& log)
{
    if (!tagOk())
        return;
    LogContextExitor ctx(log, "convertToForward");
    log.LogData("charset", m_charset.getName());
    convertCommon(*this, true, log);
}
