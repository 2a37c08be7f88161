// The mail manager's local work and shared plumbing: e-mails and bundles
// loaded from mbox, .eml, MIME and XML with its loading options, MX
// lookups, the SSH tunnel both engines share, its certificate sources and
// the POP3 server certificate.
#include <cstring>

#include "cert/ClsCert.h"
#include "cert/ClsXmlCertVault.h"
#include "core/DataBuffer.h"
#include "core/IntStr.h"
#include "core/ScoredStrings.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "email/Email2.h"
#include "email/Expression.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"
#include "mail/ClsMailMan.h"
#include "net/ClsSocket.h"
#include "net/SocketParams.h"
#include "net/VornResolve.h"
#include "ssh/ClsSshKey.h"
#include "ssh/SshTransport.h"
#include "util/ClsStringArray.h"

// ---- loading ----

ClsEmail* ClsMailMan::loadMime2(const StringBuffer& text, bool isUtf8, LogBase& log)
{
    LogContextExitor ctx(log, "loadMime2");
    SystemCerts* certs = getSystemCertsPtr();
    if (!certs)
        return nullptr;
    StringBuffer copy(text.getString());
    Email2* tree = Email2::createFromMimeText2(copy, true, true, m_cryptoSettings, *certs, log, isUtf8);
    if (!tree) {
        log.LogError("Failed to create email object from MIME string");
        return nullptr;
    }
    if (m_resetDateOnLoad)
        tree->resetDate(log);
    ClsEmail* e = ClsEmail::createNewClsEm(tree);
    if (!e)
        VornObject::deleteObject(tree);
    return e;
}

ClsEmail* ClsMailMan::LoadMime(XString& mime)
{
    // The text is a document: a leading byte-order mark is not text.
    return runMethodFrame("LoadMime", false, [&](LogBase& log) {
        StringBuffer scratch;
        return loadMime2(mime.getUtf8DocumentSb(scratch), true, log);
    });
}

ClsEmail* ClsMailMan::loadEmlFile(XString& path, LogBase& log)
{
    SystemCerts* certs = getSystemCertsPtr();
    ClsEmail* e = ClsEmail::createNewCls();
    if (!e || !certs) {
        if (e)
            e->decRefCount();
        return nullptr;
    }
    if (!e->loadEml2(path, m_autoUnwrapSecurity, m_cryptoSettings, *certs, log)) {
        log.LogError("Failed to load EML file to create email object.");
        log.LogDataX("filename", path);
        e->decRefCount();
        return nullptr;
    }
    return e;
}

ClsEmail* ClsMailMan::LoadEml(XString& path)
{
    return runMethodFrame("LoadEml", false, [&](LogBase& log) { return loadEmlFile(path, log); });
}

ClsEmailBundle* ClsMailMan::LoadMbx(XString& path)
{
    return runMethod("LoadMbx", [&](LogBase& log) -> ClsEmailBundle* {
        log.LogDataX("mbxFilename", path);
        if (m_filter.getSize())
            log.LogDataSb("filter", m_filter);
        SystemCerts* certs = getSystemCertsPtr();
        ClsEmailBundle* bundle = ClsEmailBundle::createNewCls();
        if (!bundle || !certs)
            return bundle;
        DataBuffer raw;
        if (!raw.loadFileX(path, &log))
            raw.clear();
        // NUL bytes become line feeds; then every line ends in CRLF.
        StringBuffer text;
        const unsigned char* b = raw.getData2();
        unsigned size = raw.getSize();
        text.expectNumBytes(size + size / 16);
        for (unsigned i = 0; i < size; i++) {
            unsigned char c = b[i] == 0 ? '\n' : b[i];
            if (c == '\r') {
                if (i + 1 < size && b[i + 1] == '\n') {
                    text.append("\r\n");
                    i++;
                }
                continue;
            }
            if (c == '\n')
                text.append("\r\n");
            else
                text.appendChar((char)c);
        }
        raw.clear();
        const char* p = text.getString();
        unsigned n = text.getSize();
        unsigned start = 0;
        while (start < n) {
            // The message runs to just after the next CRLF that "From " follows.
            const char* hit = strstr(p + start, "\r\nFrom ");
            unsigned end = hit ? (unsigned)(hit - p) + 2 : n;
            const char* firstEol = strstr(p + start, "\r\n");
            if (firstEol && (unsigned)(firstEol - p) + 2 <= end) {
                unsigned bodyStart = (unsigned)(firstEol - p) + 2;
                StringBuffer mime;
                mime.appendN(p + bodyStart, end - bodyStart);
                Email2* tree = Email2::createFromMimeText2(mime, true, true, m_cryptoSettings, *certs, log, false);
                if (tree) {
                    bool keep = true;
                    if (m_filter.getSize()) {
                        Expression expr(m_filter.getString());
                        keep = expr.evaluate(*tree, log);
                    }
                    if (!keep)
                        VornObject::deleteObject(tree);
                    else {
                        if (m_resetDateOnLoad)
                            tree->resetDate(log);
                        tree->safeguardBodies(log);
                        ClsEmail* e = ClsEmail::createNewClsEm(tree);
                        if (!e)
                            VornObject::deleteObject(tree);
                        else if (!bundle->injectEmail(e, log))
                            e->decRefCount();
                    }
                }
            }
            start = end;
        }
        return bundle;
    });
}

ClsEmail* ClsMailMan::LoadXmlEmail(XString& path)
{
    return runMethod("LoadXmlEmail", [&](LogBase& log) -> ClsEmail* {
        ClsEmail* e = ClsEmail::createNewCls();
        if (!e)
            return nullptr;
        if (!e->loadXml(path, log)) {
            e->decRefCount();
            log.LogError("Failed to load XML email");
            log.LogDataX("path", path);
            return nullptr;
        }
        return e;
    });
}

ClsEmail* ClsMailMan::LoadXmlEmailString(XString& xml)
{
    return runMethod("LoadXmlEmailString", [&](LogBase& log) -> ClsEmail* {
        ClsEmail* e = ClsEmail::createNewCls();
        if (!e)
            return nullptr;
        if (!e->setFromXmlText(xml, log)) {
            e->decRefCount();
            log.LogError("Failed to load XML email");
            return nullptr;
        }
        return e;
    });
}

ClsEmailBundle* ClsMailMan::LoadXmlFile(XString& path)
{
    return runMethodFrame("LoadXmlFile", false, [&](LogBase& log) -> ClsEmailBundle* {
        ClsEmailBundle* b = ClsEmailBundle::createNewCls();
        if (b && !b->loadXmlFileUtf8(path.getUtf8(), m_filter, m_resetDateOnLoad, log)) {
            b->decRefCount();
            return nullptr;
        }
        return b;
    });
}

ClsEmailBundle* ClsMailMan::LoadXmlString(XString& xml)
{
    return runMethodFrame("LoadXmlString", false, [&](LogBase& log) -> ClsEmailBundle* {
        ClsEmailBundle* b = ClsEmailBundle::createNewCls();
        if (b && !b->loadXmlEmail(xml.getUtf8Sb(), m_filter, m_resetDateOnLoad, log)) {
            b->decRefCount();
            return nullptr;
        }
        return b;
    });
}

// ---- MX lookups ----

bool ClsMailMan::MxLookup(XString& emailAddr, XString& host)
{
    return runMethod("MxLookup", [&](LogBase& log) {
        log.LogDataX("emailAddr", emailAddr);
        host.clear();
        StringBuffer best;
        if (!VornResolve::bestMxLookup(emailAddr.getUtf8(), best, log, false))
            return false;
        log.LogDataSb("hostname", best);
        host.setFromUtf8(best.getString());
        return true;
    });
}

ClsStringArray* ClsMailMan::MxLookupAll(XString& emailAddr)
{
    return runMethod("MxLookupAll", [&](LogBase& log) -> ClsStringArray* {
        log.LogDataX("emailAddr", emailAddr);
        ScoredStrings hosts;
        if (!VornResolve::mxLookup(emailAddr.getUtf8(), hosts, log, false))
            return nullptr;
        ClsStringArray* a = ClsStringArray::createNewCls();
        if (!a)
            return nullptr;
        hosts.sortScoredStrings(true);
        for (int i = 0; i < hosts.m_entries.getSize(); i++) {
            IntStr* e = (IntStr*)hosts.m_entries.elementAt(i);
            if (e)
                a->appendUtf8(e->m_str.getString());
        }
        return a;
    });
}

// ---- the SSH tunnel of both engines ----

bool ClsMailMan::SshOpenTunnel(XString& host, int port, ProgressEvent* progress)
{
    return runMethod("SshOpenTunnel", [&](LogBase& log) {
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        if (!m_smtp.sshTunnel(host, port, m_sshSettings, *this, log, pm.getPm()))
            return false;
        SshTransport* t = m_smtp.getSshTransport(log);
        return t && m_pop.useSshTunnel(t, log);
    });
}

bool ClsMailMan::SshAuthenticatePw(XString& login, XString& password, ProgressEvent* progress)
{
    return runMethod("SshAuthenticatePw", [&](LogBase& log) {
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        if (m_smtp.isSshTunnel(log))
            return m_smtp.sshAuthenticatePw(login, password, log, pm.getPm());
        if (m_pop.isSshTunnel(log))
            return m_pop.sshAuthenticatePw(login, password, log, pm.getPm());
        log.LogError("No SSH tunnel is open.");
        return false;
    });
}

bool ClsMailMan::SshAuthenticatePk(XString& login, ClsSshKey& key, ProgressEvent* progress)
{
    return runMethod("SshAuthenticatePk", [&](LogBase& log) {
        _vnPublicKey holder;
        if (!key.toPrivateKey(holder, log))
            return false;
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        if (m_smtp.isSshTunnel(log))
            return m_smtp.sshAuthenticatePk(login, holder, log, pm.getPm());
        if (m_pop.isSshTunnel(log))
            return m_pop.sshAuthenticatePk(login, holder, log, pm.getPm());
        log.LogError("No SSH tunnel is open.");
        return false;
    });
}

void ClsMailMan::get_SshKnownHostKey(XString& out)
{
    CritSecExitor lock(this);
    m_sshSettings.getKnownHostKey(out);
}

void ClsMailMan::put_SshKnownHostKey(XString& s)
{
    CritSecExitor lock(this);
    m_sshSettings.setKnownHostKey(s);
}

bool ClsMailMan::SshCloseTunnel(ProgressEvent* progress)
{
    return runMethod("SshCloseTunnel", [&](LogBase& log) {
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        SocketParams sp(pm.getPm());
        m_smtp.sshCloseTunnel(sp, log);
        m_pop.sshCloseTunnel(sp, log);
        return true;
    });
}

bool ClsMailMan::UseSshTunnel(ClsSocket& socket)
{
    return runMethod("UseSshChannel", [&](LogBase& log) {
        if (!socket.isValidCls())
            return false;
        SshTransport* t = socket.getSshTransport(log);
        if (!t) {
            log.LogError("No SSH tunnel established in the passed-in socket.");
            return false;
        }
        if (!m_smtp.useSshTunnel(t, log))
            return false;
        t->incRefCount();
        return m_pop.useSshTunnel(t, log);
    });
}

// ---- certificates ----

bool ClsMailMan::AddPfxSourceData(const DataBuffer& pfx, XString& password)
{
    password.secure = true;
    return runMethod("AddPfxSourceData", [&](LogBase& log) { return addPfxSourceBytes(pfx, password.getUtf8(), log); });
}

bool ClsMailMan::AddPfxSourceFile(XString& path, XString& password)
{
    password.secure = true;
    return runMethod("AddPfxSourceFile",
                     [&](LogBase& log) { return addPfxSourceFile(path.getUtf8(), password.getUtf8(), log); });
}

bool ClsMailMan::UseCertVault(ClsXmlCertVault& vault)
{
    return runMethod("UseCertVault", [&](LogBase& log) { return addVaultCerts(vault.getCertMgr(), log); });
}

ClsCert* ClsMailMan::GetPop3SslServerCert()
{
    return runMethod("GetPop3SslServerCert", [&](LogBase& log) -> ClsCert* {
        Certificate* c = m_pop.getRemoteServerCert(getSystemCertsPtr(), log);
        if (!c)
            return nullptr;
        ClsCert* cert = ClsCert::createFromCert(c, log);
        if (cert)
            cert->setSystemCerts(getSystemCertsPtr());
        return cert;
    });
}

void ClsMailMan::ClearPop3SessionLog()
{
    CritSecExitor lock(this);
    m_pop.clearSessionLog();
}
