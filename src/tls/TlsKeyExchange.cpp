// The key exchanges of the TLS client: the server's ephemeral
// Diffie-Hellman parameters and their RSA signature, and the
// ClientKeyExchange for RSA key transport and for DHE.
#include <cstring>
#include <memory>

#include "cert/VornX509.h"
#include "crypto/Md5.h"
#include "crypto/Sha1.h"
#include "crypto/VornRand.h"
#include "crypto/vnHash.h"
#include "frame/LogBase.h"
#include "pubkey/Rsa2.h"
#include "pubkey/VornBignum.h"
#include "pubkey/VornDh.h"
#include "pubkey/rsa_key.h"
#include "pubkey/vnPublicKey.h"
#include "tls/TlsHandshakeMessages.h"
#include "tls/TlsProtocol.h"
#include "tls/clsTls.h"

namespace {

// Reads a 2-byte length and its value; false when either does not fit.
bool readVector16(const unsigned char* body, uint32_t len, unsigned& pos, DataBuffer& out)
{
    if (len - pos < 2)
        return false;
    unsigned n = ((unsigned)body[pos] << 8) | body[pos + 1];
    pos += 2;
    if (len - pos < n)
        return false;
    out.clear();
    out.append(body + pos, n);
    pos += n;
    return true;
}

// The server's RSA key loaded from its certificate, checked for size.
bool loadServerRsaKey(TlsProtocol& p, _vnPublicKey& key, LogBase& log)
{
    DataBuffer der;
    if (!p.getServerCertPublicKey(der, log))
        return false;
    if (!key.loadAnyDer(der, log)) {
        log.LogError("Invalid public key DER.");
        return false;
    }
    rsa_key* rsa = key.getRsaKey_careful();
    if (!rsa) {
        log.LogError("Non-RSA keys not supported.");
        return false;
    }
    if (!p.checkCreateTlsOptions())
        return false;
    return p.m_tlsOptions->verifyRsaKeySize(rsa->get_ModulusBitLen(), log);
}

}  // namespace

bool TlsProtocol::processServerKeyExchange(const unsigned char* body, uint32_t len, LogBase& log)
{
    LogContextExitor ctx(log, "processServerKeyExchange");
    if (!body || len < 3) {
        log.LogError("Invalid ServerKeyExchange message");
        return false;
    }
    if (!m_serverHello)
        m_serverHello = dqServerHello(log);
    if (!m_serverHello) {
        log.LogError("No server hello received yet.");
        m_parseAlert = 10;
        return false;
    }
    if (checkCreateTlsOptions())
        setTlsNegotiatedInfo(*m_serverHello, *m_tlsOptions);
    if (!isDheSuite(m_serverHello->m_cipherSuite)) {
        log.LogError("Unexpected ServerKeyExchange message.");
        m_parseAlert = 10;
        return false;
    }
    std::unique_ptr<TlsServerKeyExchange> ske(TlsServerKeyExchange::createNewObject());
    if (!ske)
        return queueMessage(nullptr);
    unsigned pos = 0;
    if (!readVector16(body, len, pos, ske->m_dhP) || !readVector16(body, len, pos, ske->m_dhG) ||
        !readVector16(body, len, pos, ske->m_dhYs)) {
        log.LogError("ServerKeyExchange message too short");
        return false;
    }
    if (log.m_verboseTls) {
        log.LogDataUint32("dh_p_len", ske->m_dhP.getSize());
        log.LogDataHex("dh_p", ske->m_dhP.getData2(), ske->m_dhP.getSize());
        log.LogDataUint32("dh_g_len", ske->m_dhG.getSize());
        log.LogDataHex("dh_g", ske->m_dhG.getData2(), ske->m_dhG.getSize());
        log.LogDataUint32("dh_Ys_len", ske->m_dhYs.getSize());
        log.LogDataHex("dh_Ys", ske->m_dhYs.getData2(), ske->m_dhYs.getSize());
    }
    ske->m_params.append(body, pos);
    if (m_majorVersion == 3 && m_minorVersion == 3) {
        if (len - pos < 2) {
            log.LogError("ServerKeyExchange message too short");
            return false;
        }
        ske->m_hashAlg = body[pos];
        ske->m_sigAlg = body[pos + 1];
        pos += 2;
        if (log.m_verboseTls) {
            log.LogDataUint32("selectHashAlg", ske->m_hashAlg);
            log.LogDataUint32("selectSignAlg", ske->m_sigAlg);
        }
    }
    if (len - pos < 2) {
        log.LogError("ServerKeyExchange message too short");
        return false;
    }
    unsigned sigLen = ((unsigned)body[pos] << 8) | body[pos + 1];
    pos += 2;
    if (log.m_verboseTls)
        log.LogDataUint32("signatureLen", sigLen);
    if (sigLen != len - pos) {
        log.LogError("Invalid signature length.");
        log.LogDataUint32("msgLen", len - pos);
        return false;
    }
    ske->m_signature.append(body + pos, sigLen);
    if (log.m_verboseTls)
        log.LogInfo("Queueing ServerKeyExchange message.");
    return queueMessage(ske.release());
}

bool TlsProtocol::getServerCertPublicKey(DataBuffer& keyDer, LogBase& log)
{
    LogContextExitor ctx(log, "getServerCertPublicKey");
    keyDer.clear();
    if (!m_serverCertificates) {
        log.LogError("No server certificate.");
        return false;
    }
    VornX509* x = m_serverCertificates->getCertificate(0, log);
    if (!x) {
        log.LogError("Failed to get server certificate at index 0.");
        log.LogDataLong("numServerCertsReceived", m_serverCertificates->getNumCertificates());
        return false;
    }
    if (!x->get_PublicKey(keyDer, log)) {
        log.LogError("Failed to get public key from certificate.");
        return false;
    }
    return true;
}

bool TlsProtocol::verifyServerKeyExchange(LogBase& log)
{
    LogContextExitor ctx(log, "verifyServerKeyExchange");
    if (!m_clientHello) {
        log.LogError("No client hello.");
        return false;
    }
    if (!m_serverHello) {
        log.LogError("No server hello.");
        return false;
    }
    if (!m_serverKeyExchange) {
        log.LogError("No server key exchange.");
        return false;
    }
    DataBuffer signedData;
    signedData.append(m_clientHello->m_random);
    signedData.append(m_serverHello->m_random);
    signedData.append(m_serverKeyExchange->m_params);
    bool tls12 = m_majorVersion == 3 && m_minorVersion == 3;
    DataBuffer digest;
    int hashId = 0;
    if (!tls12) {
        unsigned char d[36];
        Md5 md5;
        md5.digestData(signedData, d);
        DataBuffer sha;
        Sha1::sha1_db(signedData, sha);
        std::memcpy(d + 16, sha.getData2(), 20);
        digest.append(d, 36);
    }
    else {
        if (log.m_verboseTls)
            log.LogDataUint32("selectedKeyExchangeHashAlg", m_serverKeyExchange->m_hashAlg);
        if (m_serverKeyExchange->m_sigAlg != 1) {
            log.LogError("Unsupported non-RSA signature algorithm");
            return false;
        }
        switch (m_serverKeyExchange->m_hashAlg) {
        case 1: hashId = 5; break;
        case 2: hashId = 1; break;
        case 4: hashId = 7; break;
        case 5: hashId = 2; break;
        default:
            log.LogError("Unsupported server key exchange hash algorithm");
            return false;
        }
        _vnHash::doHash(signedData.getData2(), (int)signedData.getSize(), hashId, digest);
    }
    _vnPublicKey key;
    if (!loadServerRsaKey(*this, key, log))
        return false;
    rsa_key& rsa = *key.getRsaKey_careful();
    bool valid = false;
    const DataBuffer& sig = m_serverKeyExchange->m_signature;
    bool checked = tls12 ? Rsa2::verifyHash(sig.getData2(), sig.getSize(), digest.getData2(), digest.getSize(), 1,
                                            hashId, valid, rsa, 0, log)
                         : Rsa2::verifySslSig(sig.getData2(), sig.getSize(), digest.getData2(), digest.getSize(),
                                              valid, rsa, log);
    if (!checked) {
        log.LogError("Failed to verify server key exchange signature with server certificate's public key.");
        return false;
    }
    if (!valid) {
        log.LogError("Server key exchange signature was not valid.");
        return false;
    }
    if (log.m_verboseTls)
        log.LogInfo("ServerKeyExchange signature is valid.");
    return true;
}

bool TlsProtocol::buildClientKeyExchange(LogBase& log)
{
    LogContextExitor ctx(log, "buildClientKeyExchange");
    delete m_clientKeyExchange;
    m_clientKeyExchange = nullptr;
    if (!m_clientHello || !m_serverHello) {
        log.LogError("Cannot build ClientKeyExchange, missing hello objects.");
        return false;
    }
    return m_serverKeyExchange ? buildClientKeyExchangeDh(log) : buildClientKeyExchangeRsa(log);
}

bool TlsProtocol::buildClientKeyExchangeRsa(LogBase& log)
{
    LogContextExitor ctx(log, "buildClientKeyExchangeRsa");
    delete m_clientKeyExchange;
    m_clientKeyExchange = nullptr;
    if (!m_clientHello || !m_serverHello) {
        log.LogError("Cannot build ClientKeyExchange, missing hello objects.");
        return false;
    }
    m_preMasterSecret.secureClear();
    m_preMasterSecret.appendChar((unsigned char)m_clientHello->m_majorVersion);
    m_preMasterSecret.appendChar((unsigned char)m_clientHello->m_minorVersion);
    if (!VornRand::randomBytes(46, m_preMasterSecret)) {
        log.LogError("Failed to generate random bytes.");
        return false;
    }
    m_checkPreMasterVersion = true;
    _vnPublicKey key;
    if (!loadServerRsaKey(*this, key, log))
        return false;
    DataBuffer enc;
    if (!Rsa2::padAndEncrypt(m_preMasterSecret.getData2(), 48, nullptr, 0, 1, 1, *key.getRsaKey_careful(), 0, true,
                             enc, log)) {
        log.LogError("Failed to encrypt with server certificate's public key.");
        return false;
    }
    m_clientKeyExchange = TlsClientKeyExchange::createNewObject();
    if (!m_clientKeyExchange)
        return false;
    m_clientKeyExchange->m_exchangeKeys.append(enc);
    if (log.m_verboseTls)
        log.LogInfo("Encrypted pre-master secret with server certificate RSA public key is OK.");
    return true;
}

bool TlsProtocol::buildClientKeyExchangeDh(LogBase& log)
{
    LogContextExitor ctx(log, "buildClientKeyExchangeDh");
    delete m_clientKeyExchange;
    m_clientKeyExchange = nullptr;
    if (!m_clientHello || !m_serverHello) {
        log.LogError("Cannot build ClientKeyExchange, missing hello objects.");
        return false;
    }
    if (!m_serverKeyExchange) {
        log.LogError("Cannot build ClientKeyExchange (DH), missing ServerKeyExchange");
        return false;
    }
    if (!verifyServerKeyExchange(log))
        return false;
    TlsServerKeyExchange& ske = *m_serverKeyExchange;
    VornDh dh;
    dh.replacePG_ssl(ske.m_dhP, ske.m_dhG, log);
    dh.init();
    // A public value of 0, 1 or p-1 and above forces a secret the server
    // already knows.
    unsigned* ys = VornBignum::fromBytes(ske.m_dhYs.getSize() ? ske.m_dhYs.getData2() : (const unsigned char*)"",
                                         ske.m_dhYs.getSize());
    unsigned* one = VornBignum::unsignedLongToBignum(1);
    bool ysOk = ys && one && dh.p && VornBignum::cmp(ys, one) > 0;
    if (ysOk) {
        unsigned* pMinus1 = VornBignum::makeCopy(dh.p);
        if (pMinus1) {
            VornBignum::set_bit(pMinus1, 0, 0);
            ysOk = VornBignum::cmp(ys, pMinus1) < 0;
            VornBignum::freeBignum(pMinus1);
        }
    }
    VornBignum::freeBignum(one);
    if (!ysOk) {
        log.LogError("Invalid Diffie-Hellman public value from the server.");
        VornBignum::freeBignum(ys);
        return false;
    }
    if (!dh.create_E(ske.m_dhYs.getSize() * 16, log)) {
        log.LogError("Failed to create the Diffie-Hellman key pair.");
        VornBignum::freeBignum(ys);
        return false;
    }
    dh.find_K(ys);
    VornBignum::freeBignum(ys);
    if (!dh.K || !dh.e) {
        log.LogError("Failed to compute the Diffie-Hellman shared secret.");
        return false;
    }
    m_clientKeyExchange = TlsClientKeyExchange::createNewObject();
    if (!m_clientKeyExchange)
        return false;
    m_clientKeyExchange->m_isDh = true;
    VornBignum::to_bytes(dh.e, m_clientKeyExchange->m_exchangeKeys);
    m_preMasterSecret.secureClear();
    VornBignum::to_bytes(dh.K, m_preMasterSecret);
    m_checkPreMasterVersion = false;
    return true;
}

bool TlsProtocol::sendClientKeyExchange(TlsEndpoint& ep, uint32_t timeoutMs, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "sendClientKeyExchange");
    if (!m_clientKeyExchange) {
        log.LogError("No ClientKeyExchange to send!");
        return false;
    }
    DataBuffer msg;
    m_clientKeyExchange->buildMessage(m_minorVersion, msg, log);
    hashHandshakeData(msg.getData2(), msg.getSize());
    return sendHandshakeMessages(msg, m_majorVersion, m_minorVersion, ep, timeoutMs, sp, log);
}
