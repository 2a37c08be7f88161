// Sending through the mail manager: an e-mail turned into a private copy for
// the wire and rendered, MIME text and bytes sent as they are, distribution
// lists, bundles, recipient verification, and the lists of accepted and
// rejected addresses the last send left.
#include "cert/ClsCert.h"
#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "crypto/CryptDefs.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "email/Email2.h"
#include "email/vnEmailAddress.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "frame/ProgressMonitorPtr.h"
#include "mail/ClsMailMan.h"
#include "mail/SmtpSend.h"
#include "net/SocketParams.h"
#include "pubkey/ClsPrivateKey.h"
#include "util/ClsStringArray.h"

namespace {

// The bare addresses of an RFC 5322 address list.
bool parseRecipients(const char* text, ExtPtrArraySb& out, LogBase& log)
{
    ExtPtrArray list;
    list.m_ownsObjects = true;
    _vnEmailAddress::parseAndLoadList(text, list, log);
    _vnEmailAddress::toExtPtrArraySb(list, out);
    list.removeAllObjects();
    return out.getSize() > 0;
}

void moveList(ExtPtrArraySb& from, ExtPtrArraySb& to)
{
    to.removeAllSbs();
    for (int i = 0; i < from.getSize(); i++) {
        if (const char* s = from.strAt(i))
            to.appendString(s);
    }
    from.removeAllSbs();
}

}  // namespace

void ClsMailMan::updateGoodBadAddrs(SmtpSend& send)
{
    moveList(send.m_rejected, m_badAddrs);
    moveList(send.m_accepted, m_sentTo);
}

Email2* ClsMailMan::createEmailForSending(ClsEmail& email, LogBase& log)
{
    if (!email.isValidCls())
        return nullptr;
    LogContextExitor ctx(log, "createEmailForSending");
    bool created = false;
    Email2* tree = email.getInternalEmail4(created);
    if (!tree) {
        log.LogError("Internal email is null");
        return nullptr;
    }
    if (created) {
        log.LogError("Email object was invalid.");
        return nullptr;
    }
    if (m_autoGenMessageId) {
        log.LogInfo("Auto-generating Message-ID");
        tree->generateMessageID(log);
    }
    else
        log.LogInfo("Not auto-generating Message-ID");
    Email2* copy = nullptr;
    if (email.hasReplaceStrings()) {
        copy = email.cloneWithReplacements(log);
        if (!copy) {
            log.LogError("Failed to clone with replacements.");
            return nullptr;
        }
    }
    else {
        copy = tree->clone2(log);
        if (!copy)
            return nullptr;
    }
    StringBuffer v;
    if (copy->getHeaderFieldUtf8("VNX-ReturnReceipt", v, log) && v.equalsIgnoreCase("YES")) {
        StringBuffer dnt;
        copy->getHeaderFieldUtf8("Disposition-Notification-To", dnt, log);
        dnt.trim2();
        if (dnt.getSize() == 0) {
            StringBuffer from;
            copy->getFromAddrUtf8(from);
            StringBuffer field("<");
            field.append(from);
            field.append(">");
            copy->setHeaderField("Disposition-Notification-To", field.getString(), log);
        }
    }
    copy->removeHeaderField("VNX-ReturnReceipt");
    v.clear();
    if (copy->getHeaderFieldUtf8("VNX-FileDistList", v, log)) {
        log.LogError("Error: Found VNX-FileDistList header that should not be present at this point in the email "
                     "sending process.");
        log.LogDataSb("distListFilePath", v);
        copy->removeHeaderField("VNX-FileDistList");
    }
    copy->removeHeaderField("VNX-Bounce-Address");
    copy->removeHeaderField("Return-Path");
    // Bcc recipients get the message through the envelope only (RFC 5322
    // section 3.6.3): a Bcc field a loaded message carries is not sent, unless
    // the application asks for one through VNX-Bcc.
    copy->clearBccFromHeader();
    v.clear();
    if (copy->getHeaderFieldUtf8("VNX-Bcc", v, log) && v.getSize()) {
        copy->setHeaderField("Bcc", v.getString(), log);
        copy->removeHeaderField("VNX-Bcc");
    }
    if (tree->getSendSigned() || tree->getSendEncrypted()) {
        log.LogDataLong("sendSigned", tree->getSendSigned() ? 1 : 0);
        log.LogDataLong("sendEncrypted", tree->getSendEncrypted() ? 1 : 0);
        mergeSysCerts(email, log);
        copy->setSendSigned(tree->getSendSigned());
        copy->setSendEncrypted(tree->getSendEncrypted());
        Email2* secured = createSecureEmail(email.getPkcs7CryptAlgId(), email.get_Pkcs7KeyLength(),
                                            email.getSigningHashAlgId(), *copy, log);
        delete copy;
        return secured;
    }
    return copy;
}

Email2* ClsMailMan::createSecureEmail(int cryptAlg, int keyLength, int hashAlg, Email2& prepared, LogBase& log)
{
    LogContextExitor ctx(log, "createSecureEmail");
    SystemCerts* store = getSystemCertsPtr();
    if (!store)
        return nullptr;
    bool sign = prepared.getSendSigned(), encrypt = prepared.getSendEncrypted();
    if (!sign && !encrypt) {
        log.LogError("Internal error: called createSecureEmail without needing security");
        return nullptr;
    }
    auto signIt = [&]() -> Email2* {
        StringBuffer alg;
        CryptDefs::hashAlg_intToStr(hashAlg, alg);
        log.LogDataSb("digestAlgorithm", alg);
        prepared.setMicalg(alg.getString());
        if (m_opaqueSigning) {
            log.LogInfo("Creating opaque signed email");
            return prepared.createSignedData(m_embedCertChain, m_includeRootCert, *this, m_p7mSigName.getUtf8(),
                                             *store, log);
        }
        log.LogInfo("Creating multipart signed email");
        return prepared.createMultipartSigned(m_embedCertChain, m_includeRootCert, *this, m_p7sSigName.getUtf8(),
                                              *store, log);
    };
    if (sign && !encrypt)
        return signIt();
    if (!sign) {
        log.LogInfo("Creating encrypted email");
        return prepared.createPkcs7Mime(cryptAlg, keyLength, m_p7mEncryptName.getUtf8(), *store, log);
    }
    log.LogInfo("Creating signed and encrypted email");
    Email2* signedTree = signIt();
    if (!signedTree)
        return nullptr;
    log.LogInfo("Email successfully signed.");
    Email2* encrypted = signedTree->createPkcs7Mime(cryptAlg, keyLength, m_p7mEncryptName.getUtf8(), *store, log);
    VornObject::deleteObject(signedTree);
    return encrypted;
}

bool ClsMailMan::renderToMime(ClsEmail& email, StringBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "renderToMime");
    if (!email.isValidCls())
        return false;
    out.clear();
    uint32_t start = Psdk::getTickCount();
    Email2* copy = createEmailForSending(email, log);
    if (!copy) {
        log.LogError("Failed to prepare email");
        return false;
    }
    if (copy->hasHeaderField("DKIM-Signature", log) || copy->hasHeaderField("DomainKey-Signature", log)) {
        log.LogError("Warning: DKIM/DomainKey signatures will become invalid when email is sent by calling "
                     "SendEmail.");
        log.LogError("DKIM signed email MUST be sent using the SendMimeBytes or SendMime methods.");
    }
    copy->removeHeaderField("return-path");
    bool ok = copy->assembleMimeBody2(*copy, out, nullptr, "VNX-", nullptr, log, 0, false, false,
                                      get_VerboseLogging() || log.m_verbose);
    delete copy;
    log.LogElapsedMs("renderToMime", start);
    return ok;
}

bool ClsMailMan::sendMimeInner(SmtpSend& send, bool resetProgress, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "sendMimeInner");
    sp.initFlags();
    ProgressMonitor* pm = sp.m_progressMonitor;
    if (pm && resetProgress) {
        int64_t total = (int64_t)send.m_message.getSize() + 80 * (int64_t)send.m_recipients.getSize() + 180;
        log.LogDataInt64("progressTotal", total);
        pm->progressReset(total, log);
    }
    if (m_smtp.m_startTls && m_smtp.m_implicitTls) {
        if (m_smtp.m_port == 465)
            m_smtp.m_startTls = false;
        else
            m_smtp.m_implicitTls = false;
    }
    if (!ensureSmtpSession(sp, log))
        return false;
    auto aborted = [&]() {
        if (sp.m_aborted || (pm && pm->abortCheck())) {
            m_smtp.setSmtpError("Aborted");
            sp.m_aborted = true;
            log.LogError("SMTP send aborted by application callback");
            return true;
        }
        return false;
    };
    if (aborted())
        return false;
    send.m_pipelining = m_smtpPipelining;
    bool ok = m_smtp.sendSmtpEmail(send, sp, log);
    if (!ok && send.m_retry) {
        log.LogInfo("Reconnecting to the SMTP server and retrying...");
        send.m_retry = false;
        Psdk::sleepMsPm(500, pm);
        if (pm && pm->get_Aborted()) {
            aborted();
            updateGoodBadAddrs(send);
            return false;
        }
        if (!ensureSmtpSession(sp, log)) {
            updateGoodBadAddrs(send);
            return false;
        }
        if (aborted()) {
            updateGoodBadAddrs(send);
            return false;
        }
        ok = m_smtp.sendSmtpEmail(send, sp, log);
    }
    updateGoodBadAddrs(send);
    return ok;
}

bool ClsMailMan::sendEmailInner(ClsEmail& email, bool resetProgress, ProgressMonitor* pm, LogBase& log)
{
    if (!email.isValidCls()) {
        m_smtp.setSmtpError("InternalFailure");
        return false;
    }
    LogContextExitor ctx(log, "sendEmailInner");
    SmtpSend send;
    send.m_pipelining = m_smtpPipelining;
    email.getSmtpReversePath(send.m_reversePath, log);
    email.getAllRecipientAddressesA(send.m_recipients, log);
    StringBuffer mime;
    if (!renderToMime(email, mime, log)) {
        log.LogError("Failed to render email object to MIME");
        m_smtp.setSmtpError("RenderFailed");
        return false;
    }
    send.m_message.borrowData(mime.getString(), mime.getSize());
    SocketParams sp(pm);
    return sendMimeInner(send, resetProgress, sp, log);
}

bool ClsMailMan::SendEmail(ClsEmail& email, ProgressEvent* progress)
{
    return runMethod("SendEmail", [&](LogBase& log) {
        m_smtp.initSuccess();
        if (!email.isValidCls()) {
            m_smtp.setSmtpError("InternalFailure");
            return false;
        }
        CritSecExitor elock(&email);
        m_badAddrs.removeAllSbs();
        m_sentTo.removeAllSbs();
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        bool ok;
        StringBuffer distList;
        if (email._getHeaderFieldUtf8("VNX-FileDistList", distList)) {
            ClsStringArray* list = ClsStringArray::createNewCls();
            ok = list && list->loadFromFileUtf8(distList.getString(), log);
            if (ok) {
                bool created = false;
                Email2* tree = email.getInternalEmail4(created);
                if (tree)
                    tree->removeHeaderField("VNX-FileDistList");
                ok = sendToDL(*list, email, pm.getPm(), log);
                if (tree)
                    tree->addHeaderField2("VNX-FileDistList", distList.getString(), log);
            }
            if (list)
                list->decRefCount();
        }
        else
            ok = sendEmailInner(email, true, pm.getPm(), log);
        if (ok)
            pm.consumeRemaining(log);
        m_smtp.updateFinalError(ok);
        return ok;
    });
}

bool ClsMailMan::SendBundle(ClsEmailBundle& bundle, ProgressEvent* progress)
{
    return runMethod("SendBundle", [&](LogBase& log) {
        m_smtp.initSuccess();
        m_badAddrs.removeAllSbs();
        m_sentTo.removeAllSbs();
        int n = bundle.get_MessageCount();
        log.LogDataLong("MessageCount", n);
        int64_t total = 200;
        for (int i = 0; i < n; i++) {
            if (ClsEmail* e = bundle.getEmailReference(i, log)) {
                total += e->getSendCost();
                e->decRefCount();
            }
        }
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, total);
        bool ok = true;
        for (int i = 0; i < n && ok; i++) {
            ClsEmail* e = bundle.getEmailReference(i, log);
            if (!e)
                continue;
            LogContextExitor ectx(log, "sendEmail");
            log.LogDataLong("emailIndexInBundle", i);
            {
                CritSecExitor elock(e);
                ok = sendEmailInner(*e, false, pm.getPm(), log);
            }
            e->decRefCount();
        }
        if (ok)
            pm.consumeRemaining(log);
        m_smtp.updateFinalError(ok);
        return ok;
    });
}

bool ClsMailMan::SendMime(XString& from, XString& recipients, XString& mime, ProgressEvent* progress)
{
    return runMethod("SendMime", [&](LogBase& log) {
        m_smtp.initSuccess();
        m_badAddrs.removeAllSbs();
        m_sentTo.removeAllSbs();
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        SocketParams sp(pm.getPm());
        bool ok = false;
        SmtpSend send;
        if (recipients.isEmpty()) {
            m_smtp.setSmtpError("NoRecipients");
            log.LogError("No email recipients");
        }
        else if (!parseRecipients(recipients.getUtf8(), send.m_recipients, log)) {
            m_smtp.setSmtpError("NoRecipients");
            log.LogError("No valid email recipients");
        }
        else {
            send.m_pipelining = m_smtpPipelining;
            send.m_reversePath.setString(from.getUtf8());
            send.m_message.borrowData(mime.getUtf8(), mime.getSizeUtf8());
            ok = sendMimeInner(send, true, sp, log);
            if (ok)
                pm.consumeRemaining(log);
        }
        m_smtp.updateFinalError(ok);
        return ok;
    });
}

bool ClsMailMan::SendMimeBytes(XString& from, XString& recipients, const DataBuffer& mime, ProgressEvent* progress)
{
    return runMethod("SendMimeBytes", [&](LogBase& log) {
        m_smtp.initSuccess();
        bool ok = false;
        do {
            if (recipients.isEmpty()) {
                m_smtp.setSmtpError("NoRecipients");
                log.LogError("No SMTP recipients");
                break;
            }
            if (m_smtp.m_startTls && m_smtp.m_implicitTls) {
                if (m_smtp.m_port == 465)
                    m_smtp.m_startTls = false;
                else
                    m_smtp.m_implicitTls = false;
            }
            m_badAddrs.removeAllSbs();
            m_sentTo.removeAllSbs();
            SmtpSend send;
            send.m_pipelining = m_smtpPipelining;
            if (!parseRecipients(recipients.getUtf8(), send.m_recipients, log)) {
                m_smtp.setSmtpError("NoRecipients");
                log.LogError("No valid SMTP recipients");
                break;
            }
            int64_t total = (int64_t)mime.getSize() + 50 * (int64_t)send.m_recipients.getSize() + 100;
            ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, total);
            SocketParams sp(pm.getPm());
            auto abortStep = [&]() {
                ProgressMonitor* p = pm.getPm();
                if (p && p->consumeProgress(200, log)) {
                    m_smtp.setSmtpError("Aborted");
                    log.LogError("Mail sending aborted by application");
                    return true;
                }
                return false;
            };
            if (abortStep())
                break;
            if (!ensureSmtpSession(sp, log))
                break;
            if (abortStep())
                break;
            send.m_reversePath.setString(from.getUtf8());
            send.m_message.borrowData(mime.getData2(), mime.getSize());
            ok = m_smtp.sendSmtpEmail(send, sp, log);
            if (!ok && send.m_retry) {
                log.LogInfo("Reconnecting to the SMTP server and retrying...");
                Psdk::sleepMsPm(500, pm.getPm());
                if (pm.get_Aborted()) {
                    m_smtp.setSmtpError("Aborted");
                    sp.m_aborted = true;
                    log.LogError("Mail sending aborted by application");
                }
                else if (ensureSmtpSession(sp, log)) {
                    bool abort = false;
                    if (ProgressMonitor* p = pm.getPm())
                        p->setAmountConsumed(0, abort, log);
                    if (abort)
                        log.LogError("Aborted by application callback.");
                    else
                        ok = m_smtp.sendSmtpEmail(send, sp, log);
                }
            }
            if (ok)
                pm.consumeRemaining(log);
            updateGoodBadAddrs(send);
        } while (false);
        m_smtp.updateFinalError(ok);
        return ok;
    });
}

bool ClsMailMan::SendMimeToList(XString& from, XString& listPath, XString& mime, ProgressEvent* progress)
{
    return runMethod("SendMimeToList", [&](LogBase& log) {
        m_smtp.initSuccess();
        m_badAddrs.removeAllSbs();
        m_sentTo.removeAllSbs();
        if (m_smtp.m_startTls && m_smtp.m_implicitTls) {
            if (m_smtp.m_port == 465)
                m_smtp.m_startTls = false;
            else
                m_smtp.m_implicitTls = false;
        }
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        SocketParams sp(pm.getPm());
        bool ok = false;
        ClsStringArray* list = ClsStringArray::createNewCls();
        do {
            if (!list) {
                m_smtp.setSmtpError("Failed");
                break;
            }
            list->put_Unique(true);
            list->put_Trim(true);
            if (!list->loadFromFileUtf8(listPath.getUtf8(), log)) {
                m_smtp.setSmtpError("Failed");
                break;
            }
            if (list->get_Count() == 0) {
                log.LogError("The distribution list is empty.");
                ok = true;
                break;
            }
            if (!ensureSmtpSession(sp, log))
                break;
            StringBuffer ansiMime(mime.getAnsi());
            int n = list->get_Count();
            int batches = (n + 99) / 100;
            if (ProgressMonitor* p = pm.getPm()) {
                int64_t total = ((int64_t)ansiMime.getSize() + 180) * batches + 80 * (int64_t)n;
                log.LogDataInt64("progressTotal", total);
                p->progressReset(total, log);
            }
            SmtpSend send;
            send.m_pipelining = m_smtpPipelining;
            send.m_reversePath.setString(from.getUtf8());
            send.m_message.borrowData(ansiMime.getString(), ansiMime.getSize());
            bool stopped = false;
            for (int i = 0; i < n && !stopped; i++) {
                if (const char* a = list->getStringUtf8(i))
                    send.m_recipients.appendString(a);
                bool last = i == n - 1;
                if (send.m_recipients.getSize() == 100 || (last && send.m_recipients.getSize() > 0)) {
                    ok = m_smtp.sendSmtpEmail(send, sp, log);
                    send.m_recipients.removeAllSbs();
                    if (!ok && (sp.m_aborted || sp.m_timedOut || sp.m_fatalError)) {
                        sp.logSocketResults("sendMimeToDistList", log);
                        stopped = true;
                    }
                }
            }
            if (!stopped)
                updateGoodBadAddrs(send);
        } while (false);
        if (list)
            list->decRefCount();
        m_smtp.updateFinalError(ok);
        return ok;
    });
}

bool ClsMailMan::sendToDL(ClsStringArray& list, ClsEmail& email, ProgressMonitor* pm, LogBase& log)
{
    if (!email.isValidCls())
        return false;
    LogContextExitor ctx(log, "sendToDL");
    int n = list.get_Count();
    if (n == 0) {
        log.LogError("The distribution list is empty");
        return true;
    }
    SocketParams sp(pm);
    bool created = false;
    Email2* tree = email.getInternalEmail4(created);
    if (!tree)
        return false;
    tree->clearRecipients(1);
    tree->clearRecipients(2);
    tree->clearRecipients(3);
    SmtpSend send;
    send.m_pipelining = m_smtpPipelining;
    email.getSmtpReversePath(send.m_reversePath, log);
    bool savedAllOrNone = m_smtp.m_allOrNone;
    m_smtp.m_allOrNone = false;
    struct Restore {
        bool& field;
        bool value;
        ~Restore() { field = value; }
    } restore{m_smtp.m_allOrNone, savedAllOrNone};

    if (pm) {
        tree->addMultipleRecip(1, list.getStringUtf8(0), log);
        StringBuffer probe;
        if (!renderToMime(email, probe, log)) {
            log.LogError("Failed to render email object to MIME (0)");
            return false;
        }
        tree->clearRecipients(1);
        int64_t size = probe.getSize();
        int64_t total;
        if (m_sendIndividual)
            total = (size + 260) * n;
        else {
            int64_t batches = (n + 99) / 100;
            total = (size + 100) * batches + (n + batches) * 80;
        }
        log.LogDataInt64("progressTotal", total);
        pm->progressReset(total, log);
    }
    bool ok = false;
    auto sendOne = [&](const char* tag, const char* failText, bool& stop) {
        StringBuffer mime;
        if (!renderToMime(email, mime, log)) {
            log.LogError("Failed to render email object to MIME");
            stop = true;
            return false;
        }
        send.m_recipients.removeAllSbs();
        email.getAllRecipientAddressesA(send.m_recipients, log);
        send.m_message.borrowData(mime.getString(), mime.getSize());
        bool r = sendMimeInner(send, false, sp, log);
        send.m_message.clear();
        if (!r) {
            if (sp.m_aborted || sp.m_timedOut || sp.m_fatalError) {
                sp.logSocketResults(tag, log);
                log.LogError(failText);
                stop = true;
            }
            else if (!m_smtp.m_failReason.equals("NoValidRecipients"))
                stop = true;
        }
        return r;
    };
    bool stop = false;
    if (m_sendIndividual) {
        for (int i = 0; i < n && !stop; i++) {
            tree->clearRecipients(1);
            tree->clearRecipients(2);
            tree->clearRecipients(3);
            tree->addMultipleRecip(1, list.getStringUtf8(i), log);
            ok = sendOne("sendToDistList", "Failed to send to email address in distribution list.", stop);
        }
    }
    else {
        int inBatch = 0;
        for (int i = 0; i < n && !stop; i++) {
            tree->addMultipleRecip(3, list.getStringUtf8(i), log);
            inBatch++;
            if (inBatch == 100 || i == n - 1) {
                ok = sendOne("sendToDistListBcc", "Failed to send to email address in distribution list (BCC)", stop);
                tree->clearRecipients(3);
                inBatch = 0;
            }
        }
    }
    return ok;
}

bool ClsMailMan::SendToDistributionList(ClsEmail& email, ClsStringArray& addresses, ProgressEvent* progress)
{
    return runMethod("SendToDistributionList", [&](LogBase& log) {
        m_smtp.initSuccess();
        if (!email.isValidCls()) {
            m_smtp.setSmtpError("InternalFailure");
            return false;
        }
        CritSecExitor elock(&email);
        autoFixSmtpSettings(log);
        m_badAddrs.removeAllSbs();
        m_sentTo.removeAllSbs();
        if (addresses.get_Count() == 0) {
            m_smtp.setSmtpError("Failed");
            log.LogError("Distribution list is empty.");
            m_smtp.updateFinalError(false);
            return false;
        }
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        bool ok = sendToDL(addresses, email, pm.getPm(), log);
        if (ok)
            pm.consumeRemaining(log);
        m_smtp.updateFinalError(ok);
        return ok;
    });
}

bool ClsMailMan::QuickSend(XString& from, XString& to, XString& subject, XString& body, XString& server,
                           ProgressEvent* progress)
{
    return runMethod("QuickSend", [&](LogBase& log) {
        m_smtp.initSuccess();
        // The sender becomes the reverse path and the subject one header
        // line: neither can carry a line break as the caller wrote it.
        for (XString* text : {&from, &subject}) {
            const StringBuffer& t = text->getUtf8Sb();
            if (t.containsChar('\r') || t.containsChar('\n')) {
                log.LogError(text == &from ? "The sender holds a line break; refusing to send it."
                                           : "The subject holds a line break; refusing to send it.");
                log.LogDataX(text == &from ? "from" : "subject", *text);
                m_smtp.updateFinalError(false);
                return false;
            }
        }
        Email2* tree = Email2::createNewObject();
        if (!tree)
            return false;
        tree->setHeaderField("Subject", subject.getUtf8(), log);
        DataBuffer text;
        text.append(body.getUtf8Sb());
        tree->setBody(text, true, "text/plain", nullptr, nullptr, log);
        tree->addMultipleRecip(1, to.getUtf8(), log);
        tree->setFromFullUtf8(from.getUtf8(), log);
        ClsEmail* email = ClsEmail::createNewClsEm(tree);
        if (!email)
            return false;
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        StringBuffer savedHost(m_smtp.m_host.getString());
        m_smtp.m_host.setString(server.getUtf8());
        bool ok = sendEmailInner(*email, true, pm.getPm(), log);
        if (ok)
            pm.consumeRemaining(log);
        m_smtp.m_host.setString(savedHost);
        email->decRefCount();
        m_smtp.updateFinalError(ok);
        return ok;
    });
}

bool ClsMailMan::RenderToMimeSb(ClsEmail& email, StringBuffer& out)
{
    return runMethod("RenderToMime", [&](LogBase& log) {
        if (!email.isValidCls())
            return false;
        CritSecExitor elock(&email);
        return renderToMime(email, out, log);
    });
}

bool ClsMailMan::RenderToMime(ClsEmail& email, XString& out)
{
    out.clear();
    StringBuffer mime;
    if (!RenderToMimeSb(email, mime))
        return false;
    if (mime.is7bit(50000)) {
        out.setFromUtf8(mime.getString());
        return true;
    }
    XString cs;
    email.get_Charset(cs);
    cs.trim2();
    if (cs.isEmpty())
        out.setFromAnsi(mime.getString());
    else {
        DataBuffer db;
        db.append(mime);
        out.appendFromEncodingDb(db, cs.getUtf8());
    }
    return true;
}

bool ClsMailMan::RenderToMimeBytes(ClsEmail& email, DataBuffer& out)
{
    return runMethod("RenderToMimeBytes", [&](LogBase& log) {
        out.clear();
        if (!email.isValidCls())
            return false;
        CritSecExitor elock(&email);
        StringBuffer mime;
        if (!renderToMime(email, mime, log))
            return false;
        if (get_VerboseLogging() && mime.getSize() < 5000)
            log.LogDataQP_sb("mimeQP", mime);
        return out.append(mime);
    });
}

bool ClsMailMan::VerifyRecips(ClsEmail& email, ClsStringArray& badAddrs, ProgressEvent* progress)
{
    return runMethod("VerifyRecipients", [&](LogBase& log) {
        badAddrs.Clear();
        m_smtp.initSuccess();
        if (!email.isValidCls()) {
            m_smtp.setSmtpError("InternalFailure");
            return false;
        }
        CritSecExitor elock(&email);
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        SocketParams sp(pm.getPm());
        if (!ensureSmtpSession(sp, log)) {
            log.LogError("Failed to connect to SMTP server.");
            return false;
        }
        SmtpSend send;
        send.m_recipientsOnly = true;
        send.m_pipelining = m_smtpPipelining;
        email.getSmtpReversePath(send.m_reversePath, log);
        email.getAllRecipientAddressesA(send.m_recipients, log);
        bool ok = m_smtp.sendSmtpEmail(send, sp, log);
        updateGoodBadAddrs(send);
        badAddrs.appendPtrArray(m_badAddrs);
        return ok;
    });
}

ClsStringArray* ClsMailMan::newArray(ExtPtrArraySb& items)
{
    ClsStringArray* a = ClsStringArray::createNewCls();
    if (!a)
        return nullptr;
    a->put_Unique(true);
    a->appendPtrArray(items);
    return a;
}

ClsStringArray* ClsMailMan::GetBadEmailAddrs()
{
    return runMethod("GetBadEmailAddrs", [&](LogBase&) { return newArray(m_badAddrs); });
}

ClsStringArray* ClsMailMan::GetSentToEmailAddrs()
{
    return runMethod("GetSentToEmailAddrs", [&](LogBase&) { return newArray(m_sentTo); });
}

void ClsMailMan::ClearBadEmailAddresses()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "ClearBadEmailAddresses");
    m_badAddrs.removeAllSbs();
}

void ClsMailMan::ClearSmtpSessionLog()
{
    CritSecExitor lock(this);
    m_smtp.clearSessionLog();
}

ClsCert* ClsMailMan::GetSmtpSslServerCert()
{
    return runMethod("GetSmtpSslServerCert", [&](LogBase& log) -> ClsCert* {
        Certificate* c = m_smtp.getRemoteServerCert(getSystemCertsPtr(), log);
        if (!c)
            return nullptr;
        ClsCert* cert = ClsCert::createFromCert(c, log);
        if (cert)
            cert->setSystemCerts(getSystemCertsPtr());
        return cert;
    });
}

bool ClsMailMan::SetDecryptCert(ClsCert& cert)
{
    return runMethod("SetDecryptCert", [&](LogBase& log) { return mergeSysCerts(cert, log); });
}

bool ClsMailMan::SetDecryptCert2(ClsCert& cert, ClsPrivateKey& key)
{
    return runMethod("SetDecryptCert2", [&](LogBase& log) {
        bool ok = cert.setPrivateKey(key, log);
        if (ok) {
            SystemCerts* store = getSystemCertsPtr();
            ok = store && store->addCertificate(cert.getCertificateDoNotDelete(), log);
        }
        mergeSysCerts(cert, log);
        return ok;
    });
}
