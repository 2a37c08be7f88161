#include "tls/clsTls.h"

#include "core/ExtPtrArraySb.h"
#include "core/vnHelpers.h"
#include "frame/LogBase.h"
#include "cert/Certificate.h"
#include "cert/ClsCert.h"
#include "cert/SharedCertChain.h"
#include "tls/SslCerts.h"

_clsTls::_clsTls()
    : m_sslProtocol(0),
      m_minRsaKeySize(1024),
      m_requireSslCertVerify(true),
      m_quietHandshakeLogging(false),
      m_serverHandshakeTimeoutMs(kDefaultServerHandshakeMs),
      m_clientCertChain(nullptr)
{
}

_clsTls::~_clsTls() { setClientCertChain(nullptr); }

void _clsTls::setClientCertChain(SharedCertChain* chain)
{
    if (chain == m_clientCertChain)
        return;
    if (chain)
        chain->incRefCount();
    if (m_clientCertChain)
        m_clientCertChain->decRefCount();
    m_clientCertChain = chain;
}

void _clsTls::get_SslProtocol(XString& out)
{
    CritSecExitor lock(this);
    StringBuffer t;
    protocolIntToStr(m_sslProtocol, t);
    out.setFromUtf8(t.getString());
}

void _clsTls::put_SslProtocol(XString& text)
{
    CritSecExitor lock(this);
    m_sslProtocol = protocolStrToInt(text.getUtf8());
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

void _clsTls::get_TlsKeyExchangeGroup(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_tlsKeyExchangeGroup.getString());
}

bool _clsTls::setClientCertFrom(const char* method, SharedCertChain* (*build)(void*, SystemCerts&, LogBase&),
                                void* arg)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, method);
    // A chain set before goes even when the new one cannot be built.
    setClientCertChain(nullptr);
    SharedCertChain* chain = nullptr;
    if (getSystemCertsPtr())
        chain = build(arg, *getSystemCertsPtr(), m_log);
    else
        m_log.LogError("No certificate store.");
    if (chain) {
        setClientCertChain(chain);
        chain->decRefCount();
    }
    logSuccessFailure(chain != nullptr);
    return chain != nullptr;
}

bool _clsTls::SetSslClientCert(ClsCert& cert)
{
    struct Arg {
        _clsTls* self;
        ClsCert* cert;
    } a{ this, &cert };
    return setClientCertFrom(
        "SetSslClientCert",
        [](void* p, SystemCerts& store, LogBase& log) -> SharedCertChain* {
            Arg* arg = static_cast<Arg*>(p);
            // Checked before anything reaches the store: a client
            // certificate is of no use without its key.
            Certificate* c = arg->cert->getCertificateDoNotDelete();
            if (c && !c->hasPrivateKey(false, log)) {
                log.LogError("The client certificate has no private key.");
                return nullptr;
            }
            arg->self->mergeSysCerts(*arg->cert, log, SystemCerts::kOriginChainOnly);
            return SslCerts::buildSslClientCertChain(*arg->cert, store, log, SystemCerts::kOriginChainOnly);
        },
        &a);
}

bool _clsTls::SetSslClientCertPem(XString& pemOrPath, XString& password)
{
    password.secure = true;
    struct Arg {
        XString* pem;
        XString* pw;
    } a{ &pemOrPath, &password };
    return setClientCertFrom(
        "SetSslClientCertPem",
        [](void* p, SystemCerts& store, LogBase& log) -> SharedCertChain* {
            Arg* arg = static_cast<Arg*>(p);
            return SslCerts::buildSslClientCertChainPem(*arg->pem, *arg->pw, store, log, SystemCerts::kOriginChainOnly);
        },
        &a);
}

bool _clsTls::SetSslClientCertPfx(XString& path, XString& password)
{
    password.secure = true;
    struct Arg {
        XString* path;
        XString* pw;
    } a{ &path, &password };
    return setClientCertFrom(
        "SetSslClientCertPfx",
        [](void* p, SystemCerts& store, LogBase& log) -> SharedCertChain* {
            Arg* arg = static_cast<Arg*>(p);
            return SslCerts::buildSslClientCertChainPfx(*arg->path, *arg->pw, store, log,
                                                        SystemCerts::kOriginChainOnly);
        },
        &a);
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
    m_serverHandshakeTimeoutMs = other.m_serverHandshakeTimeoutMs;
    setClientCertChain(other.m_clientCertChain);
}

uint32_t _clsTls::serverHandshakeBudgetMs() const
{
    if (m_serverHandshakeTimeoutMs <= 0)
        return kDefaultServerHandshakeMs;
    // Six hours, the longest wait of any socket operation.
    return m_serverHandshakeTimeoutMs > 21600000 ? 21600000u : (uint32_t)m_serverHandshakeTimeoutMs;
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
