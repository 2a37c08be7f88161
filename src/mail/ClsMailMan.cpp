// The mail manager object: construction, its properties and the two
// routines that correct contradictory port and TLS choices before a connect.
#include "mail/ClsMailMan.h"

#include <new>

#include "core/DataBuffer.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"

namespace {

// The host part of a URL-like text: lower-cased, the first "http://" and
// "https://" removed, surrounding blanks trimmed.
void stripScheme(StringBuffer& host)
{
    host.toLowerCase();
    host.replaceFirstOccurance("http://", "");
    host.replaceFirstOccurance("https://", "");
}

}  // namespace

ClsMailMan::ClsMailMan()
    : m_p7mEncryptName("smime.p7m"),
      m_p7mSigName("smime.p7m"),
      m_p7sSigName("smime.p7s"),
      m_autoFix(true),
      m_resetDateOnLoad(false),
      m_autoGenMessageId(true),
      m_opaqueSigning(false),
      m_smtpPipelining(true),
      m_autoUnwrapSecurity(true),
      m_embedCertChain(true),
      m_includeRootCert(true),
      m_sendIndividual(true),
      m_immediateDelete(true),
      m_maxCount(0),
      m_sizeLimit(0)
{
    m_badAddrs.m_ownsObjects = true;
    m_sentTo.m_ownsObjects = true;
}

ClsMailMan::~ClsMailMan()
{
    if (isValidCls()) {
        CritSecExitor lock(this);
        m_badAddrs.removeAllSbs();
        m_sentTo.removeAllSbs();
    }
}

ClsMailMan* ClsMailMan::createNewCls() { return new (std::nothrow) ClsMailMan(); }

void ClsMailMan::dotNetDispose()
{
    if (!isValidCls())
        return;
    CritSecExitor lock(this);
    m_badAddrs.removeAllSbs();
    m_sentTo.removeAllSbs();
    m_smtp.closeSmtpSocket();
    LogNull nolog;
    m_pop.closePopSocket(nullptr, nolog);
}

// ---- SMTP settings ----

void ClsMailMan::get_SmtpHost(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_smtp.m_host.getString());
}

void ClsMailMan::put_SmtpHost(XString& host)
{
    CritSecExitor lock(this);
    StringBuffer h(host.getUtf8());
    stripScheme(h);
    h.removeCharOccurances('/');
    h.trim2();
    m_smtp.m_host.setString(h);
}

#define VN_MAILMAN_XSTRING_PROP(Name, field)   \
    void ClsMailMan::get_##Name(XString& out)  \
    {                                          \
        CritSecExitor lock(this);              \
        out.copyFromX(field);                  \
    }                                          \
    void ClsMailMan::put_##Name(XString& s)    \
    {                                          \
        CritSecExitor lock(this);              \
        field.copyFromX(s);                    \
    }

VN_MAILMAN_XSTRING_PROP(SmtpUsername, m_smtp.m_login)
VN_MAILMAN_XSTRING_PROP(SmtpLoginDomain, m_smtp.m_loginDomain)
VN_MAILMAN_XSTRING_PROP(DsnNotify, m_dsnNotify)
VN_MAILMAN_XSTRING_PROP(DsnEnvid, m_dsnEnvid)
VN_MAILMAN_XSTRING_PROP(DsnRet, m_dsnRet)
VN_MAILMAN_XSTRING_PROP(P7sSigAttachFilename, m_p7sSigName)
VN_MAILMAN_XSTRING_PROP(P7mSigAttachFilename, m_p7mSigName)
VN_MAILMAN_XSTRING_PROP(P7mEncryptAttachFilename, m_p7mEncryptName)
#undef VN_MAILMAN_XSTRING_PROP

void ClsMailMan::get_SmtpPassword(XString& out)
{
    CritSecExitor lock(this);
    out.secure = true;
    out.copyFromX(m_smtp.m_password);
}

void ClsMailMan::put_SmtpPassword(XString& s)
{
    CritSecExitor lock(this);
    s.secure = true;
    m_smtp.m_password.copyFromX(s);
}

void ClsMailMan::get_OAuth2AccessToken(XString& out)
{
    CritSecExitor lock(this);
    out.secure = true;
    out.copyFromX(m_smtp.m_accessToken);
}

void ClsMailMan::put_OAuth2AccessToken(XString& s)
{
    CritSecExitor lock(this);
    s.secure = true;
    m_smtp.m_accessToken.copyFromX(s);
}

void ClsMailMan::get_SmtpAuthMethod(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_smtp.m_authMethod);
}

void ClsMailMan::put_SmtpAuthMethod(XString& s)
{
    CritSecExitor lock(this);
    StringBuffer m(s.getUtf8());
    m.trim2();
    m.toUpperCase();
    if (m.containsChar(' ')) {
        if (m.containsSubstring("LOGIN"))
            m.setString("LOGIN");
        else if (m.containsSubstring("PLAIN"))
            m.setString("PLAIN");
        else if (m.containsSubstring("NTLM"))
            m.setString("NTLM");
        else
            m.clear();
    }
    m_smtp.m_authMethod.setFromUtf8(m.getString());
}

void ClsMailMan::get_HeloHostname(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_smtp.m_heloHostname.getString());
}

void ClsMailMan::put_HeloHostname(XString& s)
{
    CritSecExitor lock(this);
    m_smtp.m_heloHostname.setString(s.getUtf8());
}

void ClsMailMan::put_ReadTimeout(int seconds)
{
    uint32_t ms = (uint32_t)seconds * 1000u;
    m_smtp.m_readTimeoutMs = ms;
    m_pop.m_readTimeoutMs = ms;
}

void ClsMailMan::put_SendBufferSize(int n)
{
    if (n <= 0)
        n = 65535;
    else if (n > 3000000)
        n = 3000000;
    else if (n < 300)
        n = 300;
    m_smtp.m_sendChunkSize = (uint32_t)n;
}

void ClsMailMan::get_SmtpFailReason(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_smtp.m_failReason.getString());
}

void ClsMailMan::get_SmtpSessionLog(XString& out)
{
    CritSecExitor lock(this);
    out.setFromAnsi(m_smtp.getSessionLog().getString());
}

void ClsMailMan::get_LogMailSentFilename(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_smtp.m_sentLogPath.getString());
}

void ClsMailMan::put_LogMailSentFilename(XString& s)
{
    CritSecExitor lock(this);
    m_smtp.m_sentLogPath.setString(s.getUtf8());
}

void ClsMailMan::get_LogMailReceivedFilename(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_pop.m_receivedLogPath.getString());
}

void ClsMailMan::put_LogMailReceivedFilename(XString& s)
{
    CritSecExitor lock(this);
    m_pop.m_receivedLogPath.setString(s.getUtf8());
}

bool ClsMailMan::get_IsSmtpConnected()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "IsSmtpConnected");
    return m_smtp.isConnected2(m_log);
}

bool ClsMailMan::get_SmtpSslServerCertVerified()
{
    CritSecExitor lock(this);
    return m_smtp.getRemoteServerCertVerified();
}

void ClsMailMan::put_SoSndBuf(int n)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "put_SoSndBuf");
    m_soSndBuf = n;
    m_smtp.setSoSndBuf(n, m_log);
    m_pop.setSoSndBuf(n, m_log);
}

void ClsMailMan::put_SoRcvBuf(int n)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "put_SoRcvBuf");
    m_soRcvBuf = n;
    m_smtp.setSoRcvBuf(n, m_log);
    m_pop.setSoRcvBuf(n, m_log);
}

// ---- POP3 settings ----

void ClsMailMan::get_MailHost(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_pop.getHostname().getString());
}

void ClsMailMan::put_MailHost(XString& host)
{
    CritSecExitor lock(this);
    StringBuffer h(host.getUtf8());
    h.trim2();
    stripScheme(h);
    m_pop.setHostname(h.getString());
}

void ClsMailMan::get_PopUsername(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_pop.getUsername().getString());
}

void ClsMailMan::put_PopUsername(XString& s)
{
    CritSecExitor lock(this);
    m_pop.setUsername(s.getUtf8());
}

void ClsMailMan::get_PopPassword(XString& out)
{
    CritSecExitor lock(this);
    m_pop.getPop3Password(out);
}

void ClsMailMan::put_PopPassword(XString& s)
{
    CritSecExitor lock(this);
    XString p;
    p.secure = true;
    p.copyFromX(s);
    p.trim2();
    m_pop.setPop3Password(p);
}

void ClsMailMan::get_PopPasswordBase64(XString& out)
{
    CritSecExitor lock(this);
    out.secure = true;
    XString p;
    m_pop.getPop3Password(p);
    StringBuffer b64;
    DataBuffer db;
    db.setSecure(true);
    db.append(p.getUtf8Sb());
    db.encodeDB("base64", b64);
    out.setFromUtf8(b64.getString());
    b64.secureClear();
}

void ClsMailMan::put_PopPasswordBase64(XString& s)
{
    CritSecExitor lock(this);
    DataBuffer db;
    db.setSecure(true);
    ContentCoding::decodeBase64ToDb(s.getUtf8(), s.getSizeUtf8(), db);
    XString p;
    p.secure = true;
    p.setFromUtf8N((const char*)db.getData2(), db.getSize());
    m_pop.setPop3Password(p);
}

bool ClsMailMan::get_IsPop3Connected()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "IsPop3Connected");
    return m_pop.isConnected2(m_log);
}

void ClsMailMan::get_Pop3SessionLog(XString& out)
{
    CritSecExitor lock(this);
    m_pop.get_SessionLog(out);
}

bool ClsMailMan::get_Pop3SslServerCertVerified()
{
    CritSecExitor lock(this);
    return m_pop.getRemoteServerCertVerified();
}

void ClsMailMan::get_Filter(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_filter.getString());
}

void ClsMailMan::put_Filter(XString& s)
{
    CritSecExitor lock(this);
    m_filter.setString(s.getUtf8());
}

// ---- corrections ----

namespace {

const char kPreventAutoFix[] = "To prevent auto-fix, set the AutoFix property = False/0";

// Hosts whose port 587 requires STARTTLS.
bool needsStartTlsOn587(const StringBuffer& host)
{
    static const char* const kHosts[] = {"gmail.com", "outlook.com", "comcast.net"};
    for (const char* h : kHosts) {
        if (host.containsSubstringNoCase(h))
            return true;
    }
    return false;
}

}  // namespace

void ClsMailMan::autoFixSmtpSettings(LogBase& log)
{
    if (!m_autoFix)
        return;
    int& port = m_smtp.m_port;
    if (port == 110 || port == 143) {
        log.LogInfo(port == 110 ? "AutoFix: Port 110 is for POP3.  Using port 25 for SMTP."
                                : "AutoFix: Port 143 is for IMAP.  Using port 25 for SMTP.");
        log.LogInfo(kPreventAutoFix);
        port = 25;
    }
    if (port == 25) {
        if (m_smtp.m_implicitTls) {
            log.LogInfo("AutoFix: SMTP port 25 is typically for unencrypted or explicit SSL/TLS.");
            log.LogInfo(kPreventAutoFix);
        }
        m_smtp.m_implicitTls = false;
    }
    else if (port == 465) {
        if (!(m_smtp.m_implicitTls && !m_smtp.m_startTls)) {
            log.LogInfo("AutoFix: SMTP port 465 is typically for implicit SSL/TLS.");
            log.LogInfo(kPreventAutoFix);
        }
        m_smtp.m_implicitTls = true;
        m_smtp.m_startTls = false;
    }
    else if (port == 587 && needsStartTlsOn587(m_smtp.m_host)) {
        if (!(!m_smtp.m_implicitTls && m_smtp.m_startTls)) {
            log.LogInfo("AutoFix: SMTP port 587 requires explicit SSL/TLS for this mail server.");
            log.LogInfo(kPreventAutoFix);
        }
        m_smtp.m_implicitTls = false;
        m_smtp.m_startTls = true;
    }
}

void ClsMailMan::autoFixPopSettings(LogBase& log)
{
    if (!m_autoFix)
        return;
    int& port = m_pop.m_port;
    bool changed = false;
    if (port == 25 || port == 143) {
        log.LogInfo(port == 25 ? "AutoFix: Port 25 is the standard SMTP port.  Using standard POP3 port 110."
                               : "AutoFix: Port 143 is the standard IMAP port.  Using standard POP3 port 110.");
        port = 110;
        changed = true;
    }
    if (port == 993) {
        log.LogInfo("AutoFix: Port 993 is for IMAP using implicit SSL/TLS.  Using POP3 port 995.");
        port = 995;
        changed = true;
    }
    if (port == 110) {
        if (m_pop.m_popSsl) {
            log.LogInfo("AutoFix: Port 110 is for unencrypted POP3 or explicit SSL/TLS.");
            changed = true;
        }
        m_pop.m_popSsl = false;
    }
    else if (port == 995) {
        if (!m_pop.m_popSsl) {
            log.LogInfo("AutoFix: Port 995 is the standard implicit SSL/TLS POP3 port.");
            changed = true;
        }
        m_pop.m_popSsl = true;
    }
    if (m_pop.m_popStls && m_pop.m_popSsl) {
        log.LogInfo("AutoFix: Application is requesting both implicit and explicit SSL/TLS.  Must choose one...");
        log.LogInfo("(The Pop3Stls property is for explicit SSL/TLS.  The PopSsl property is for implicit SSL/TLS.)");
        if (port != 995) {
            log.LogInfo("AutoFix: Choosing Pop3Stls for this non-standard POP3 port.");
            m_pop.m_popSsl = false;
        }
        else {
            log.LogInfo("AutoFix: Port 995 is for POP3 implicit SSL/TLS.  Turning off Pop3Stls.");
            m_pop.m_popStls = false;
        }
        changed = true;
    }
    if (changed)
        log.LogInfo(kPreventAutoFix);
}
