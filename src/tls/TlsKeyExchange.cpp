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
#include "pubkey/DhGroupCheck.h"
#include "pubkey/Rsa2.h"
#include "pubkey/VornBignum.h"
#include "pubkey/VornDh.h"
#include "pubkey/VornMp.h"
#include "pubkey/rsa_key.h"
#include "pubkey/vnPublicKey.h"
#include "tls/TlsHandshakeMessages.h"
#include "tls/TlsKeyShare.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSignature.h"
#include "tls/TlsTables.h"
#include "tls/clsTls.h"

namespace {

// Parses the server's signed key-exchange parameters, checks them, and turns them into the
// client's own message and the pre-master secret. The cipher suite in m_serverHello steers both
// halves: processServerKeyExchange uses it to pick the layout to parse and then queues the record,
// and buildClientKeyExchange uses it to pick the ECDHE, DHE or RSA builder. The ECDHE and DHE
// builders need m_serverKeyExchange and verify its signature before using its values. A successful
// build leaves m_clientKeyExchange and m_preMasterSecret filled, and sendClientKeyExchange must
// come after it. Failures while building are reported through m_kexAlert, failures while parsing
// through m_parseAlert.
bool loadServerRsaKey(TlsProtocol& p, _vnPublicKey& key, LogBase& log);

// Reads a 2-byte length and its value; false when either does not fit.
bool readVector16(const unsigned char* body, uint32_t len, unsigned& pos, DataBuffer& out)
{
    // The subtraction is unsigned, so it relies on pos never passing len. Both tests here keep
    // that true for the next call. After a failure pos may already stand behind the length bytes,
    // so the caller must give up rather than retry.
    if (len - pos < 2)
        return false;
    // Bytes 01 00 give n = 256, and pos then moves 258 bytes in all. A length of zero is accepted
    // and leaves out empty; an empty prime or public value is turned down later, by
    // checkServerDhGroup.
    unsigned n = ((unsigned)body[pos] << 8) | body[pos + 1];
    pos += 2;
    if (len - pos < n)
        return false;
    out.clear();
    out.append(body + pos, n);
    pos += n;
    return true;
}

// The server's key loaded from its certificate: an EC or Ed25519 key for
// an ECDSA suite, else an RSA key checked for size; on failure m_kexAlert names the
// fault: a key that cannot be read is a bad_certificate, one of another kind
// an unsupported_certificate, one below the minimum RSA size
// insufficient_security.
bool loadServerKey(TlsProtocol& p, bool ecdsa, _vnPublicKey& key, LogBase& log)
{
    // The kind of key comes from the suite and not from the certificate, so a certificate whose
    // key does not match the negotiated suite fails here, before any signature is looked at.
    if (ecdsa) {
        DataBuffer der;
        if (!p.getServerCertPublicKey(der, log) || !key.loadAnyDer(der, log)) {
            log.LogError("Invalid public key DER.");
            p.m_kexAlert = 42;
            return false;
        }
        // RFC 8422 5.4: Ed25519 signs under the ECDSA suites too.
        if (!key.isEcc() && !key.isEd25519()) {
            log.LogError("The server's certificate has no EC or Ed25519 key, which its ECDSA cipher suite needs.");
            p.m_kexAlert = 43;
            return false;
        }
        return true;
    }
    return loadServerRsaKey(p, key, log);
}

// The server's RSA key loaded from its certificate, checked for size.
bool loadServerRsaKey(TlsProtocol& p, _vnPublicKey& key, LogBase& log)
{
    DataBuffer der;
    if (!p.getServerCertPublicKey(der, log)) {
        p.m_kexAlert = 42;
        return false;
    }
    if (!key.loadAnyDer(der, log)) {
        log.LogError("Invalid public key DER.");
        p.m_kexAlert = 42;
        return false;
    }
    rsa_key* rsa = key.getRsaKey_careful();
    if (!rsa) {
        log.LogError("Non-RSA keys not supported.");
        p.m_kexAlert = 43;
        return false;
    }
    // A failure here sets no alert of its own, so m_kexAlert keeps what it held, which is 80 when
    // the call came through buildClientKeyExchange.
    if (!p.checkCreateTlsOptions())
        return false;
    if (!p.m_tlsOptions->verifyRsaKeySize(rsa->get_ModulusBitLen(), log)) {
        p.m_kexAlert = 71;
        return false;
    }
    return true;
}

// The bit length of an unsigned big-endian number.
unsigned bitLength(const DataBuffer& b)
{
    // Leading zero bytes are skipped so that padding cannot make a number look longer. For 00 01
    // FF two bytes remain: 8 * 1 for the last one plus 1 bit for the 01 gives 9. Empty or all-zero
    // input gives 0.
    const unsigned char* p = b.getData2();
    unsigned n = b.getSize();
    while (n && *p == 0) {
        ++p;
        --n;
    }
    if (!n)
        return 0;
    unsigned bits = 8 * (n - 1);
    for (unsigned c = *p; c; c >>= 1)
        ++bits;
    return bits;
}

// 2 <= v <= p - 2 (pMinus1 = p - 1).
bool inGroupRange(const DataBuffer& v, const mp_int& pMinus1)
{
    // With p = 23, pMinus1 is 22 and the values 2 to 21 pass. A number that cannot be converted
    // counts as out of range, and an empty one must not pass either, since zero is below 2.
    _vnMpInt m;
    if (!VornMp::from_bytes(m, v.getData2(), v.getSize()))
        return false;
    return mp_cmp_d(m, 2) != MP_LT && mp_cmp(m, &pMinus1) == MP_LT;
}

}  // namespace

bool TlsProtocol::processServerKeyExchange(const unsigned char* body, uint32_t len, LogBase& log)
{
    LogContextExitor ctx(log, "processServerKeyExchange");
    if (!body || len < 3) {
        log.LogError("Invalid ServerKeyExchange message");
        return false;
    }
    // The suite decides how the body is laid out, so the ServerHello has to be at hand before
    // parsing. It is taken from the queue once and kept in m_serverHello, where the signature
    // check later reads its random.
    if (!m_serverHello)
        m_serverHello = dqServerHello(log);
    if (!m_serverHello) {
        log.LogError("No server hello received yet.");
        m_parseAlert = 10;
        return false;
    }
    // Only records what was negotiated; when the options object cannot be had, parsing goes on
    // without it.
    if (checkCreateTlsOptions())
        setTlsNegotiatedInfo(*m_serverHello, *m_tlsOptions);
    bool ecdhe = isEcdheSuite(m_serverHello->m_cipherSuite);
    // Under any other suite, such as RSA key transport, the server has no ephemeral parameters to
    // send, so the message itself is out of place: alert 10, unexpected_message.
    if (!ecdhe && !isDheSuite(m_serverHello->m_cipherSuite)) {
        log.LogError("Unexpected ServerKeyExchange message.");
        m_parseAlert = 10;
        return false;
    }
    // The pointer owns the record while it is parsed, so each early return below frees it.
    // Ownership passes on only with the release() at the end.
    std::unique_ptr<TlsServerKeyExchange> ske(TlsServerKeyExchange::createNewObject());
    if (!ske)
        return queueMessage(nullptr);
    unsigned pos = 0;
    if (ecdhe) {
        // RFC 8422 5.4: curve_type named_curve (3), the NamedGroup, the
        // point with a one-byte length.
        if (len < 4 || body[0] != 3) {
            log.LogError(len < 4 ? "ServerKeyExchange message too short" : "The server's ECDHE curve is not a named curve.");
            if (len >= 4)
                m_parseAlert = 47;
            return false;
        }
        // The group is stored as received, even when it is unknown here. Whether it is acceptable
        // is decided in buildClientKeyExchangeEcdhe, against the list the client offered.
        ske->m_namedGroup = ((uint32_t)body[1] << 8) | body[2];
        unsigned n = body[3];
        // len is at least 4 at this point, so len - 4 cannot wrap. An empty point is refused.
        if (n == 0 || len - 4 < n) {
            log.LogError("ServerKeyExchange message too short");
            return false;
        }
        ske->m_ecPoint.append(body + 4, n);
        // Covers the curve type, the two group bytes, the length byte and the point: a 65-byte
        // point gives pos = 69.
        pos = 4 + n;
        if (log.m_verboseTls) {
            const TlsGroup* g = TlsTables::group((uint16_t)ske->m_namedGroup);
            log.LogData("ecdheGroup", g ? g->name : "unknown");
            log.LogDataUint32("ecPointLen", n);
        }
    }
    else if (!readVector16(body, len, pos, ske->m_dhP) || !readVector16(body, len, pos, ske->m_dhG) ||
             !readVector16(body, len, pos, ske->m_dhYs)) {
        log.LogError("ServerKeyExchange message too short");
        return false;
    }
    if (log.m_verboseTls && !ecdhe) {
        log.LogDataUint32("dh_p_len", ske->m_dhP.getSize());
        log.LogDataHex("dh_p", ske->m_dhP.getData2(), ske->m_dhP.getSize());
        log.LogDataUint32("dh_g_len", ske->m_dhG.getSize());
        log.LogDataHex("dh_g", ske->m_dhG.getData2(), ske->m_dhG.getSize());
        log.LogDataUint32("dh_Ys_len", ske->m_dhYs.getSize());
        log.LogDataHex("dh_Ys", ske->m_dhYs.getData2(), ske->m_dhYs.getSize());
    }
    // The signature covers these bytes exactly as they arrived, length fields included, so they
    // are copied raw and not rebuilt from the parsed values. The copy must happen before pos moves
    // on, because the algorithm bytes and the signature are not part of what is signed.
    ske->m_params.append(body, pos);
    // Version 3.3 is TLS 1.2, which names the hash and signature algorithm ahead of the signature.
    // Earlier versions have no such bytes, and reading them there would swallow the signature
    // length.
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
    // The signature has to fill the rest of the message exactly, so trailing bytes are refused as
    // well as missing ones. With a 65-byte point under TLS 1.2, pos is 69 + 2 + 2 = 73, and a
    // 256-byte signature needs len = 329.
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
    // Cleared first so that a caller never finds an earlier key in the buffer when no certificate
    // is available.
    keyDer.clear();
    if (!m_serverCertificates) {
        log.LogError("No server certificate.");
        return false;
    }
    // Index 0 is the server's own certificate; the ones after it are issuers. The pointer is
    // borrowed from m_serverCertificates and is not freed here.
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
    // The order is fixed by the protocol: client random, server random, parameters. The randoms
    // tie the signature to this handshake, so parameters signed for another connection do not
    // verify.
    signedData.append(m_clientHello->m_random);
    signedData.append(m_serverHello->m_random);
    signedData.append(m_serverKeyExchange->m_params);
    bool tls12 = m_majorVersion == 3 && m_minorVersion == 3;
    const TlsSuite* suite = TlsTables::suite(m_serverHello->m_cipherSuite);
    _vnPublicKey key;
    // A suite missing from the table counts as not ECDSA, so an RSA key is then required.
    if (!loadServerKey(*this, suite && suite->auth == kAuthEcdsa, key, log))
        return false;
    bool valid = false;
    bool checked;
    const DataBuffer& sig = m_serverKeyExchange->m_signature;
    if (tls12) {
        // The two bytes together form the SignatureScheme code: hash 4 and signature 1 give
        // 0x0401, rsa_pkcs1_sha256. The table and the client's offered list are both searched by
        // this code.
        uint16_t id = (uint16_t)((m_serverKeyExchange->m_hashAlg << 8) | m_serverKeyExchange->m_sigAlg);
        if (log.m_verboseTls)
            log.LogDataUint32("selectedKeyExchangeHashAlg", m_serverKeyExchange->m_hashAlg);
        // Only a scheme the ClientHello offered (RFC 5246 7.4.1.4.1), and
        // one the server's key makes: MD5 and SHA-1 are refused (RFC 9155).
        const TlsSigScheme* scheme = TlsTables::sigScheme(id);
        if (!scheme || !TlsTables::listHas(m_clientHello->m_sigSchemes, id)) {
            uint32_t sigAlg = m_serverKeyExchange->m_sigAlg;
            log.LogError(sigAlg == 1 || sigAlg == 3 ? "Unsupported server key exchange hash algorithm"
                                                    : "Unsupported non-RSA signature algorithm");
            log.LogDataUint32("hashAlg", m_serverKeyExchange->m_hashAlg);
            log.LogDataUint32("signatureAlg", m_serverKeyExchange->m_sigAlg);
            m_kexAlert = 47;
            return false;
        }
        if (!TlsSignature::schemeFitsKey(*scheme, key, false)) {
            log.LogError("The server's key exchange signature scheme does not fit its certificate's key.");
            log.LogData("signatureScheme", scheme->name);
            m_kexAlert = 47;
            return false;
        }
        // Recorded before the signature is verified, so a value here says which scheme the server
        // selected, not that its signature was good.
        m_serverKexScheme = id;
        checked = TlsSignature::verify(*scheme, key, signedData.getData2(), signedData.getSize(), sig.getData2(),
                                       sig.getSize(), valid, log);
    }
    else {
        // Before TLS 1.2 the message names no algorithm, so the check gets only the key, the data
        // and the signature.
        checked = TlsSignature::verifyLegacy(key, signedData.getData2(), signedData.getSize(), sig.getData2(),
                                             sig.getSize(), valid, log);
    }
    // A signature that cannot be checked (not of the key's length, or no
    // PKCS#1 block under the key) or does not verify is a decrypt_error (RFC
    // 5246 7.2.2).
    if (!checked) {
        log.LogError("Failed to verify server key exchange signature with server certificate's public key.");
        m_kexAlert = 51;
        return false;
    }
    if (!valid) {
        log.LogError("Server key exchange signature was not valid.");
        m_kexAlert = 51;
        return false;
    }
    if (log.m_verboseTls)
        log.LogInfo("ServerKeyExchange signature is valid.");
    return true;
}

bool TlsProtocol::buildClientKeyExchange(LogBase& log)
{
    LogContextExitor ctx(log, "buildClientKeyExchange");
    // The earlier message goes first, so that after a failed build sendClientKeyExchange finds
    // nothing to send instead of a stale message.
    delete m_clientKeyExchange;
    m_clientKeyExchange = nullptr;
    // Alert 80, internal_error, is the default for failures on the client's own side, such as lack
    // of memory. Steps that can blame the server overwrite it with a more specific alert, so it
    // has to be set before any of them runs.
    m_kexAlert = 80;
    if (!m_clientHello || !m_serverHello) {
        log.LogError("Cannot build ClientKeyExchange, missing hello objects.");
        return false;
    }
    // The kind follows the suite the server chose: a DHE suite never falls
    // back to RSA key transport because a ServerKeyExchange is missing.
    if (isEcdheSuite(m_serverHello->m_cipherSuite))
        return buildClientKeyExchangeEcdhe(log);
    return isDheSuite(m_serverHello->m_cipherSuite) ? buildClientKeyExchangeDh(log) : buildClientKeyExchangeRsa(log);
}

bool TlsProtocol::checkServerDhGroup(LogBase& log)
{
    LogContextExitor ctx(log, "checkServerDhGroup");
    // Needs m_serverKeyExchange to be set, which buildClientKeyExchangeDh checks. The tests run
    // from cheap to costly, and the later ones lean on the earlier.
    TlsServerKeyExchange& ske = *m_serverKeyExchange;
    unsigned bits = bitLength(ske.m_dhP);
    if (log.m_verbose || log.m_verboseTls)
        log.LogDataUint32("dhPrimeBits", bits);
    // Below 1024 bits a group is within reach of precomputation (Logjam);
    // the floor of the minimum RSA key size.
    if (bits < 1024) {
        log.LogError("The server's Diffie-Hellman prime has fewer than 1024 bits.");
        log.LogDataUint32("dhPrimeBits", bits);
        m_kexAlert = 71;
        return false;
    }
    // The largest published groups; a larger prime would cost the client
    // minutes of exponentiation.
    if (bits > 8192) {
        log.LogError("The server's Diffie-Hellman prime has more than 8192 bits.");
        log.LogDataUint32("dhPrimeBits", bits);
        m_kexAlert = 47;
        return false;
    }
    const unsigned char* p = ske.m_dhP.getData2();
    unsigned n = ske.m_dhP.getSize();
    // The size test above guarantees at least 128 bytes, so the last byte exists. A prime this
    // large must be odd, which makes this a cheap way to drop half of all bad values.
    if ((p[n - 1] & 1) == 0) {
        log.LogError("The server's Diffie-Hellman prime is even.");
        m_kexAlert = 47;
        return false;
    }
    _vnMpInt pMinus1;
    if (!VornMp::from_bytes(pMinus1, p, n) || mp_sub_d(pMinus1, 1, pMinus1) != MP_OKAY)
        return false;
    // 1 and p - 1 (and anything outside the group) leave a secret of one or
    // two values anyone can name.
    if (!inGroupRange(ske.m_dhG, pMinus1)) {
        log.LogError("The server's Diffie-Hellman generator is out of range.");
        m_kexAlert = 47;
        return false;
    }
    if (!inGroupRange(ske.m_dhYs, pMinus1)) {
        log.LogError("Invalid Diffie-Hellman public value from the server.");
        m_kexAlert = 47;
        return false;
    }
    // A published prime skips the primality test. The generator and public value were already
    // checked above, so this shortcut does not bypass them.
    if (DhGroupCheck::isKnownGroup(p, n)) {
        if (log.m_verbose || log.m_verboseTls)
            log.LogInfo("The server's Diffie-Hellman group is a published one.");
        return true;
    }
    bool tested = false;
    DhGroupCheck::Result prime = DhGroupCheck::checkPrime(p, n, &tested);
    // Being unable to run the test says nothing about the server's prime, so m_kexAlert is left
    // alone, unlike the kPrime test below, which blames the server with 47.
    if (prime == DhGroupCheck::kFailed) {
        log.LogError("Failed to test the server's Diffie-Hellman prime.");
        return false;
    }
    if (log.m_verbose || log.m_verboseTls)
        log.LogInfo(tested ? "Tested the server's Diffie-Hellman prime."
                           : "The server's Diffie-Hellman prime was tested before.");
    if (prime != DhGroupCheck::kPrime) {
        log.LogError("The server's Diffie-Hellman prime is not prime.");
        m_kexAlert = 47;
        return false;
    }
    return true;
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
    // The version is the one the ClientHello offered, not the one negotiated, which lets the
    // server detect a forced downgrade. A client that offered 3.3 writes 03 03 even when the
    // server chose 3.2. These 2 bytes and the 46 random ones make the 48 that are encrypted below.
    m_preMasterSecret.appendChar((unsigned char)m_clientHello->m_majorVersion);
    m_preMasterSecret.appendChar((unsigned char)m_clientHello->m_minorVersion);
    if (!VornRand::randomBytes(46, m_preMasterSecret)) {
        log.LogError("Failed to generate random bytes.");
        return false;
    }
    // True only for RSA key transport, where the secret begins with a version; the DHE and ECDHE
    // builders set it to false because their secrets are computed values.
    m_checkPreMasterVersion = true;
    _vnPublicKey key;
    if (!loadServerRsaKey(*this, key, log))
        return false;
    DataBuffer enc;
    // The RSA key is dereferenced without a null test because loadServerRsaKey succeeds only when
    // the key has one.
    if (!Rsa2::padAndEncrypt(m_preMasterSecret.getData2(), 48, nullptr, 0, 1, 1, *key.getRsaKey_careful(), 0, true,
                             enc, log)) {
        log.LogError("Failed to encrypt with server certificate's public key.");
        return false;
    }
    m_clientKeyExchange = TlsClientKeyExchange::createNewObject();
    if (!m_clientKeyExchange)
        return false;
    // Holds just the encrypted secret; the length in front of it depends on the protocol version
    // and is added by buildMessage.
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
    // The signature first: the costly prime test is spent only on a group
    // the server's key vouches for.
    if (!verifyServerKeyExchange(log) || !checkServerDhGroup(log))
        return false;
    TlsServerKeyExchange& ske = *m_serverKeyExchange;
    VornDh dh;
    dh.replacePG_ssl(ske.m_dhP, ske.m_dhG, log);
    dh.init();
    unsigned char zero = 0;
    // This number is owned here and must be freed on every path: once when create_E fails and once
    // after find_K, which is its last use.
    unsigned* ys = VornBignum::fromBytes(ske.m_dhYs.getSize() ? ske.m_dhYs.getData2() : &zero, ske.m_dhYs.getSize());
    if (!ys)
        return false;
    if (!dh.create_E(ske.m_dhYs.getSize() * 16, log)) {
        log.LogError("Failed to create the Diffie-Hellman key pair.");
        VornBignum::freeBignum(ys);
        return false;
    }
    dh.find_K(ys);
    VornBignum::freeBignum(ys);
    // find_K's outcome is not returned, so a missing K or e is what shows that the computation
    // failed.
    if (!dh.K || !dh.e) {
        log.LogError("Failed to compute the Diffie-Hellman shared secret.");
        return false;
    }
    m_clientKeyExchange = TlsClientKeyExchange::createNewObject();
    if (!m_clientKeyExchange)
        return false;
    m_clientKeyExchange->m_isDh = true;
    // Only e, the client's public value, goes into the message. K is the shared secret and goes
    // into m_preMasterSecret alone, after the old secret is wiped.
    VornBignum::to_bytes(dh.e, m_clientKeyExchange->m_exchangeKeys);
    m_preMasterSecret.secureClear();
    VornBignum::to_bytes(dh.K, m_preMasterSecret);
    m_checkPreMasterVersion = false;
    return true;
}

bool TlsProtocol::buildClientKeyExchangeEcdhe(LogBase& log)
{
    LogContextExitor ctx(log, "buildClientKeyExchangeEcdhe");
    // Unlike the other two builders, this one does not delete an earlier m_clientKeyExchange; it
    // relies on buildClientKeyExchange having done so, and a direct call could leak one.
    if (!m_serverKeyExchange) {
        log.LogError("Cannot build ClientKeyExchange (ECDHE), missing ServerKeyExchange");
        return false;
    }
    // The signature first: nothing is computed for a share the server's key
    // does not vouch for.
    if (!verifyServerKeyExchange(log))
        return false;
    TlsServerKeyExchange& ske = *m_serverKeyExchange;
    // RFC 8422 5.4: only a group of the client's supported_groups.
    const TlsGroup* g = TlsTables::group((uint16_t)ske.m_namedGroup);
    // The group must be known, usable in TLS 1.2 and among those offered. A group from the table
    // that the client left out of its hello is refused just like an unknown one.
    if (!g || !g->tls12 || !TlsTables::listHas(m_clientHello->m_supportedGroups, g->id)) {
        log.LogError("The server chose an ECDHE group the client did not offer.");
        log.LogDataUint32("namedGroup", ske.m_namedGroup);
        m_kexAlert = 47;
        return false;
    }
    DataBuffer shared;
    // Marked secure before agree fills it, since it will hold the shared secret; mine is the
    // client's public point and needs no such care.
    shared.setSecure();
    DataBuffer mine;
    if (!TlsKeyShare::agree(*g, ske.m_ecPoint, mine, shared, log)) {
        m_kexAlert = 47;
        return false;
    }
    m_clientKeyExchange = TlsClientKeyExchange::createNewObject();
    if (!m_clientKeyExchange)
        return false;
    m_clientKeyExchange->m_isEcdh = true;
    m_clientKeyExchange->m_exchangeKeys.append(mine);
    m_preMasterSecret.secureClear();
    m_preMasterSecret.append(shared);
    m_checkPreMasterVersion = false;
    // Set only once the exchange has succeeded, so a failed attempt does not change the recorded
    // group.
    m_kexGroup = g->id;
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
    // The handshake hash takes the whole message, header included, because the later Finished
    // values are computed over it. It must enter the hash once and in sending order, or the two
    // sides' transcripts differ and the handshake fails.
    hashHandshakeData(msg.getData2(), msg.getSize());
    return sendHandshakeMessages(msg, m_majorVersion, m_minorVersion, ep, timeoutMs, sp, log);
}
