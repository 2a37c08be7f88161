/*
 * Serialises the ClientHello and ClientKeyExchange handshake messages and sets up the objects that
 * stand for the other message types. The factories return null when memory runs out, so callers
 * must test the result. Both build methods need the body's length before calling appendHeader,
 * because the header goes in front of the body. The ClientHello can also tell which extensions it
 * offered and which a server may answer; those tests repeat the conditions used in buildMessage,
 * so the three must be changed together.
 */
#include "tls/TlsHandshakeMessages.h"

#include <cstring>
#include <new>

#include "cert/VornX509.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"

TlsHandshakeMessage* TlsHandshakeMessage::createNewObject(uint32_t type)
{
    return new (std::nothrow) TlsHandshakeMessage(type);
}

void TlsHandshakeMessage::appendHeader(uint32_t type, unsigned bodyLen, DataBuffer& out)
{
    // The length takes three bytes, high byte first: a body of 300 bytes gives 00 01 2C after the
    // type. Bits above the 24th would be lost.
    unsigned char h[4] = { (unsigned char)type, (unsigned char)(bodyLen >> 16), (unsigned char)(bodyLen >> 8),
                           (unsigned char)bodyLen };
    out.append(h, 4);
}

// ---- ClientHello ----

TlsClientHello::TlsClientHello()
    : TlsHandshakeMessage(kClientHello),
      m_majorVersion(3),
      m_minorVersion(3),
      m_statusRequest(false),
      m_renegotiationInfo(false),
      m_signatureAlgorithms(false),
      m_extendedMasterSecret(false)
{
}

TlsClientHello::~TlsClientHello() {}

TlsClientHello* TlsClientHello::createNewObject() { return new (std::nothrow) TlsClientHello(); }

bool TlsClientHello::buildMessage(bool renegotiating, const DataBuffer& clientVerifyData,
                                  const StringBuffer& sniHostName, DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "TlsClientHello_buildMessage", log.m_verboseTls != 0);
    if (log.m_verboseTls) {
        log.LogDataLong("majorVersion", (long)m_majorVersion);
        log.LogDataLong("minorVersion", (long)m_minorVersion);
        log.LogDataLong("numRandomBytes", (long)m_random.getSize());
        log.LogDataLong("sessionIdSize", (long)m_sessionId.getSize());
        log.LogDataLong("numCipherSuites", (long)(m_cipherSuites.getSize() / 2));
        log.LogDataLong("numCompressionMethods", (long)m_compressionMethods.getSize());
    }
    DataBuffer body;
    // The constructor's defaults of 3 and 3 go out as 03 03, which is TLS 1.2.
    body.appendChar((unsigned char)m_majorVersion);
    body.appendChar((unsigned char)m_minorVersion);
    // The random has no length prefix because the protocol fixes it at 32 bytes. It must be filled
    // in before this call, or the peer would misread every field after it.
    body.append(m_random);
    body.appendChar((unsigned char)m_sessionId.getSize());
    body.append(m_sessionId);
    // This is a length in bytes, not a number of suites: five suites give 10, which is why the log
    // above divides by 2.
    body.appendUint16_be((uint16_t)m_cipherSuites.getSize());
    body.append(m_cipherSuites);
    body.appendChar((unsigned char)m_compressionMethods.getSize());
    body.append(m_compressionMethods);

    // Extensions are gathered apart because their total length has to stand in front of them.
    DataBuffer ext;
    unsigned n = sniHostName.getSize();
    if (n) {
        if (log.m_verboseTls)
            log.LogDataSb("SNI_hostname", sniHostName);
        // Three nested lengths: for an 11-byte host name the extension is 16 bytes, the name list
        // 14 and the name itself 11. The differences are the list length (2), the name type (1)
        // and the name length (2). Without a host name the extension is left out.
        ext.appendUint16_be(0);
        ext.appendUint16_be((uint16_t)(n + 5));
        ext.appendUint16_be((uint16_t)(n + 3));
        ext.appendChar(0);
        ext.appendUint16_be((uint16_t)n);
        ext.append(sniHostName.getString(), n);
    }
    static const unsigned char kStatusRequest[] = { 0x00, 0x05, 0x00, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00 };
    // Sent whatever m_statusRequest says, so sentExtension and serverMayAnswer accept type 5
    // without a condition.
    ext.append(kStatusRequest, sizeof(kStatusRequest));
    ext.appendChar(0xFF);
    ext.appendChar(0x01);
    // A renegotiation proves its link to the earlier handshake by repeating the client's verify
    // data: 12 bytes give an extension length of 13, then the length byte 12. A first handshake
    // sends a single zero byte, meaning empty data.
    if (renegotiating) {
        unsigned v = clientVerifyData.getSize();
        ext.appendUint16_be((uint16_t)(v + 1));
        ext.appendChar((unsigned char)v);
        ext.append(clientVerifyData);
    }
    else {
        ext.appendUint16_be(1);
        ext.appendChar(0);
    }
    // An empty list leaves the extension out. Three groups are 6 bytes, giving an extension length
    // of 8 and a list length of 6.
    if (m_supportedGroups.getSize()) {
        ext.appendUint16_be(10);
        ext.appendUint16_be((uint16_t)(m_supportedGroups.getSize() + 2));
        ext.appendUint16_be((uint16_t)m_supportedGroups.getSize());
        ext.append(m_supportedGroups);
    }
    if (m_pointFormats.getSize()) {
        ext.appendUint16_be(11);
        // One byte is added rather than two, as this list has a one-byte length.
        ext.appendUint16_be((uint16_t)(m_pointFormats.getSize() + 1));
        ext.appendChar((unsigned char)m_pointFormats.getSize());
        ext.append(m_pointFormats);
    }
    // No MD5 or SHA-1 scheme: RFC 9155 forbids a TLS 1.2 client to offer
    // them, whose signatures chosen-prefix collisions forge.
    if (m_sigSchemes.getSize()) {
        ext.appendUint16_be(13);
        ext.appendUint16_be((uint16_t)(m_sigSchemes.getSize() + 2));
        ext.appendUint16_be((uint16_t)m_sigSchemes.getSize());
        ext.append(m_sigSchemes);
    }
    // The extension has no content; its presence alone makes the offer.
    if (m_extendedMasterSecret) {
        ext.appendUint16_be(23);
        ext.appendUint16_be(0);
    }
    // Appended as it stands, so it must already hold whole entries of type, length and data, the
    // layout that sentExtension walks.
    ext.append(m_tls13Extensions);
    body.appendUint16_be((uint16_t)ext.getSize());
    body.append(ext);
    appendHeader(kClientHello, body.getSize(), out);
    return out.append(body);
}

// Narrower than sentExtension: groups (10), signature algorithms (13) and the entries of
// m_tls13Extensions are not accepted here even when sent. The caller passes sniSent because the
// host name is not kept in the object.
bool TlsClientHello::serverMayAnswer(uint32_t type, bool sniSent) const
{
    return type == 5 || type == 0xFF01 || (type == 0 && sniSent) || (type == 11 && m_pointFormats.getSize()) ||
           (type == 23 && m_extendedMasterSecret);
}

// Tests the extensions with conditions of their own first, then searches the ready-made block. The
// host name is not stored, so type 0 is found only if that block contains it.
bool TlsClientHello::sentExtension(uint32_t type) const
{
    if (type == 5 || type == 0xFF01 || (type == 10 && m_supportedGroups.getSize()) ||
        (type == 11 && m_pointFormats.getSize()) || (type == 13 && m_sigSchemes.getSize()) ||
        (type == 23 && m_extendedMasterSecret))
        return true;
    const unsigned char* p = m_tls13Extensions.getData2();
    // Each step skips the 4-byte entry header and its data: a length field of 3 moves i by 7. The
    // bound keeps the header reads inside the buffer, and a length that runs past the end simply
    // stops the search.
    for (unsigned i = 0, n = m_tls13Extensions.getSize(); i + 4 <= n;) {
        if ((((unsigned)p[i] << 8) | p[i + 1]) == type)
            return true;
        i += 4 + (((unsigned)p[i + 2] << 8) | p[i + 3]);
    }
    return false;
}

// ---- ServerHello ----

TlsServerHello::TlsServerHello()
    : TlsHandshakeMessage(kServerHello), m_majorVersion(0), m_minorVersion(0), m_compressionMethod(0),
      m_renegotiationInfo(false), m_statusRequest(false), m_resumes(false), m_extendedMasterSecret(false)
{
    m_cipherSuite[0] = m_cipherSuite[1] = 0;
}

TlsServerHello::~TlsServerHello() {}

TlsServerHello* TlsServerHello::createNewObject() { return new (std::nothrow) TlsServerHello(); }

// ---- Certificate ----

TlsCertificates::TlsCertificates() : TlsHandshakeMessage(kCertificate) { m_certs.m_ownsObjects = true; }

TlsCertificates::~TlsCertificates() {}

TlsCertificates* TlsCertificates::createNewObject() { return new (std::nothrow) TlsCertificates(); }

// The array is marked as owning its objects, so the pointer is borrowed and must not outlive this
// message. With no certificate at the index, the result is null and an error is logged.
VornX509* TlsCertificates::getCertificate(int index, LogBase& log) const
{
    VornX509* x = VornX509Holder::getX509FromArray(const_cast<ExtPtrArray&>(m_certs), index);
    if (!x)
        log.LogError("Certificate not available in TlsCertificates object.");
    return x;
}

void TlsCertificates::logCerts(LogBase& log) const
{
    LogContextExitor ctx(log, "certificates");
    for (int i = 0; i < m_certs.getSize(); ++i) {
        // Fetched directly rather than through getCertificate, so that an empty entry is skipped
        // without logging an error.
        VornX509* x = VornX509Holder::getX509FromArray(const_cast<ExtPtrArray&>(m_certs), i);
        if (!x)
            continue;
        LogContextExitor c(log, "certificate");
        StringBuffer s;
        x->get_SubjectCN(s);
        log.LogDataSb("CN", s);
        x->get_SerialNumber(s);
        log.LogDataSb("SerialNumber", s);
        x->get_IssuerCN(s);
        log.LogDataSb("IssuerCN", s);
    }
}

// ---- ServerKeyExchange ----

TlsServerKeyExchange::TlsServerKeyExchange()
    : TlsHandshakeMessage(kServerKeyExchange), m_hashAlg(0), m_sigAlg(0), m_namedGroup(0)
{
}

TlsServerKeyExchange::~TlsServerKeyExchange() {}

TlsServerKeyExchange* TlsServerKeyExchange::createNewObject() { return new (std::nothrow) TlsServerKeyExchange(); }

// ---- CertificateRequest ----

TlsCertificateRequest::TlsCertificateRequest()
    : TlsHandshakeMessage(kCertificateRequest), m_numCertTypes(0), m_numSigAndHash(0)
{
    // Both counts start at 0, so no entry is claimed until the arrays are filled.
    std::memset(m_certTypes, 0, sizeof(m_certTypes));
    std::memset(m_sigAlgs, 0, sizeof(m_sigAlgs));
    std::memset(m_hashAlgs, 0, sizeof(m_hashAlgs));
}

TlsCertificateRequest::~TlsCertificateRequest() {}

TlsCertificateRequest* TlsCertificateRequest::createNewObject() { return new (std::nothrow) TlsCertificateRequest(); }


// ---- CertificateVerify ----

TlsCertificateVerify::TlsCertificateVerify() : TlsHandshakeMessage(kCertificateVerify), m_hashAlg(0), m_sigAlg(0) {}

TlsCertificateVerify::~TlsCertificateVerify() {}

TlsCertificateVerify* TlsCertificateVerify::createNewObject() { return new (std::nothrow) TlsCertificateVerify(); }

// ---- ClientKeyExchange ----

TlsClientKeyExchange::TlsClientKeyExchange() : TlsHandshakeMessage(kClientKeyExchange), m_isDh(false) {}

// The key exchange bytes are cleared explicitly before the buffer itself is destroyed.
TlsClientKeyExchange::~TlsClientKeyExchange() { m_exchangeKeys.secureClear(); }

TlsClientKeyExchange* TlsClientKeyExchange::createNewObject() { return new (std::nothrow) TlsClientKeyExchange(); }

bool TlsClientKeyExchange::buildMessage(uint32_t minorVersion, DataBuffer& out, LogBase&)
{
    unsigned n = m_exchangeKeys.getSize();
    // An elliptic curve point takes a one-byte length: 65 bytes give a body of 66 starting with
    // 0x41. More than 255 bytes would not fit that byte. This test comes first, so neither m_isDh
    // nor the version matters here.
    if (m_isEcdh) {
        appendHeader(kClientKeyExchange, n + 1, out);
        out.appendChar((unsigned char)n);
        return out.append(m_exchangeKeys);
    }
    // SSL 3.0 (minor version 0) sends the RSA-encrypted secret without a length, while TLS puts
    // two bytes in front: 256 bytes give a body of 258 starting with 01 00. Diffie-Hellman values
    // keep the prefix in every version. The header has to count the same prefix that is written
    // below.
    bool bare = minorVersion == 0 && !m_isDh;
    appendHeader(kClientKeyExchange, bare ? n : n + 2, out);
    if (!bare)
        out.appendUint16_be((uint16_t)n);
    return out.append(m_exchangeKeys);
}

// ---- Finished ----

TlsFinished::TlsFinished() : TlsHandshakeMessage(kFinished), m_verifyDataLen(0)
{
    // The bytes and their length both start at zero, so a new object holds no verify data.
    std::memset(m_verifyData, 0, sizeof(m_verifyData));
}

TlsFinished::~TlsFinished() { std::memset(m_verifyData, 0, sizeof(m_verifyData)); }

TlsFinished* TlsFinished::createNewObject() { return new (std::nothrow) TlsFinished(); }
