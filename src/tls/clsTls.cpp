#include "tls/clsTls.h"

#include "core/ExtPtrArraySb.h"
#include "frame/LogBase.h"
#include "tls/SChannelVorn.h"

_clsTls::_clsTls()
    : m_sslProtocol(0),
      m_minRsaKeySize(1024),
      m_requireSslCertVerify(true),
      m_quietHandshakeLogging(false),
      m_clientCertChain(nullptr)
{
}

_clsTls::~_clsTls() { m_clientCertChain = nullptr; }

void _clsTls::get_SslProtocol(XString& out)
{
    CritSecExitor lock(this);
    const char* t = "DEFAULT";
    switch (m_sslProtocol) {
    case 30: t = "SSL 3.0"; break;
    case 31: t = "TLS 1.0"; break;
    case 32: t = "TLS 1.1"; break;
    case 33: t = "TLS 1.2"; break;
    case 331: t = "TLS 1.0 or higher"; break;
    case 332: t = "TLS 1.1 or higher"; break;
    case 333: t = "TLS 1.2 or higher"; break;
    default: break;
    }
    out.setFromUtf8(t);
}

void _clsTls::put_SslProtocol(XString& text)
{
    CritSecExitor lock(this);
    StringBuffer s(text.getUtf8());
    s.trim2();
    s.toLowerCase();
    s.removeCharOccurances(' ');
    s.removeCharOccurances('.');
    bool atLeast = false;
    if (s.endsWith("orhigher")) {
        atLeast = true;
        s.replaceAllOccurances("orhigher", "");
    }
    int code = 0;
    if (s.equals("ssl30"))
        code = atLeast ? 0 : 30;
    else if (s.equals("tls10"))
        code = atLeast ? 331 : 31;
    else if (s.equals("tls11"))
        code = atLeast ? 332 : 32;
    else if (s.equals("tls12"))
        code = atLeast ? 333 : 33;
    m_sslProtocol = code;
}

void _clsTls::get_SslAllowedCiphers(XString& out) { out.copyFromX(m_sslAllowedCiphers); }

void _clsTls::put_SslAllowedCiphers(XString& text)
{
    m_sslAllowedCiphers.copyFromX(text);
    m_sslAllowedCiphers.toLowerCase();
    StringBuffer all(m_sslAllowedCiphers.getUtf8());
    ExtPtrArraySb items;
    items.m_ownsObjects = true;
    all.splitAndTrim(items, ',', false, false);
    bool seen512 = false, seen1024 = false;
    for (int i = 0; i < items.getSize(); ++i) {
        StringBuffer* it = items.sbAt(i);
        if (!it)
            continue;
        if (it->equals("rsa512")) {
            m_minRsaKeySize = 512;
            seen512 = true;
        }
        else if (it->equals("rsa1024")) {
            seen1024 = true;
            if (!seen512)
                m_minRsaKeySize = 1024;
        }
        else if (it->equals("rsa2048")) {
            if (!seen512 && !seen1024)
                m_minRsaKeySize = 2048;
        }
    }
}

void _clsTls::get_TlsVersion(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_tlsVersion.getString());
}

void _clsTls::get_TlsCipherSuite(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_tlsCipherSuite.getString());
}

bool _clsTls::noTlsEngine(const char* method)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, method);
    m_clientCertChain = nullptr;
    m_log.LogError(SChannelVorn::kNoTls);
    logSuccessFailure(false);
    return false;
}

bool _clsTls::SetSslClientCert(ClsCert&) { return noTlsEngine("SetSslClientCert"); }

bool _clsTls::SetSslClientCertPem(XString&, XString& password)
{
    password.secure = true;
    return noTlsEngine("SetSslClientCertPem");
}

bool _clsTls::SetSslClientCertPfx(XString&, XString& password)
{
    password.secure = true;
    return noTlsEngine("SetSslClientCertPfx");
}

void _clsTls::copyFromTlsOptions(const _clsTls& other)
{
    if (&other == this)
        return;
    m_sslProtocol = other.m_sslProtocol;
    m_sslAllowedCiphers.copyFromX(other.m_sslAllowedCiphers);
    m_minRsaKeySize = other.m_minRsaKeySize;
    m_requireSslCertVerify = other.m_requireSslCertVerify;
    m_quietHandshakeLogging = other.m_quietHandshakeLogging;
    m_clientCertChain = other.m_clientCertChain;
}

bool _clsTls::verifyRsaKeySize(int bits, LogBase& log)
{
    if (m_minRsaKeySize <= bits)
        return true;
    log.LogError("RSA key size is too small.");
    log.LogDataLong("minAcceptableRsaSize", m_minRsaKeySize);
    log.LogDataLong("tooSmallKeySize", bits);
    return false;
}
