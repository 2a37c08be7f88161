// The key schedule of TlsProtocol: running handshake hashes, the PRFs of
// SSL 3.0, TLS 1.0/1.1 and TLS 1.2, master secret, key block, Finished.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <new>

#include "crypto/Hmac.h"
#include "crypto/Md5.h"
#include "crypto/Sha1.h"
#include "crypto/Sha2.h"
#include "crypto/VornRand.h"
#include "frame/LogBase.h"
#include "net/SocketParams.h"
#include "tls/TlsHandshakeMessages.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSecurityParams.h"
#include "tls/TlsSessionInfo.h"
#include "tls/TlsTables.h"

namespace {

// P_hash (RFC 2246 section 5) with an HMAC of the given output size.
void pHash(void (*hmac)(const unsigned char*, int, const unsigned char*, int, unsigned char*), unsigned hlen,
           const unsigned char* secret, unsigned secretLen, const unsigned char* seed, unsigned seedLen,
           unsigned char* out, unsigned outLen)
{
    unsigned char a[48], block[48];
    // Room for the largest HMAC output, 48 bytes, plus up to 128 bytes of label and seed. Nothing
    // here checks seedLen; the callers keep label and seed to 108 bytes (TLS 1.0) or 96 (TLS 1.2),
    // so at most 144 bytes are used.
    unsigned char buf[48 + 128];
    hmac(secret, (int)secretLen, seed, (int)seedLen, a);
    unsigned pos = 0;
    // Each round emits HMAC(A(i) + seed), and the last one is cut to what is still wanted: 256
    // bytes from a 20-byte HMAC take 13 rounds, twelve full ones for 240 bytes and then 16 bytes
    // of the thirteenth.
    while (pos < outLen) {
        std::memcpy(buf, a, hlen);
        std::memcpy(buf + hlen, seed, seedLen);
        hmac(secret, (int)secretLen, buf, (int)(hlen + seedLen), block);
        unsigned n = outLen - pos < hlen ? outLen - pos : hlen;
        std::memcpy(out + pos, block, n);
        pos += n;
        // Steps A(i) to A(i+1). It chains on A alone, not on the output block, so the emitted
        // bytes never feed the next round.
        hmac(secret, (int)secretLen, a, (int)hlen, a);
    }
    std::memset(a, 0, sizeof(a));
    std::memset(block, 0, sizeof(block));
    std::memset(buf, 0, sizeof(buf));
}

// Joins label and seed without the terminating zero, as the PRF hashes only the letters. The
// caller must have checked that both fit in out.
unsigned labelAndSeed(const char* label, const unsigned char* seed, unsigned seedLen, unsigned char* out)
{
    unsigned l = (unsigned)std::strlen(label);
    std::memcpy(out, label, l);
    std::memcpy(out + l, seed, seedLen);
    return l + seedLen;
}

// The SSL 3.0 salts: "A", "BB", "CCC", ... up to 16 letters "P".
void ssl3Salt(int i, unsigned char* out)
{
    // Index i gives i + 1 copies of one letter, so i = 2 writes "CCC" and out needs at least i + 1
    // bytes.
    std::memset(out, 'A' + i, (size_t)i + 1);
}

}  // namespace

// Feeds a handshake message to three records at once: the raw transcript and the running MD5 and
// SHA-1. The raw bytes are kept because transcriptHash picks SHA-256 or SHA-384 only when it is
// called. Every message must pass through here once and in wire order, or the Finished values of
// the two sides differ.
void TlsProtocol::hashHandshakeData(const unsigned char* data, uint32_t len)
{
    if (!data || len == 0)
        return;
    m_transcript.append(data, len);
    m_handshakeMd5.update(data, len);
    m_handshakeSha1.process(data, len);
}

// The three records must be reset together, since the version decides later which of them is read.
void TlsProtocol::restartHandshakeHashes()
{
    m_transcript.clear();
    m_handshakeMd5.initialize();
    m_handshakeSha1.initialize();
}

// Returns a pointer into the ClientHello, valid only while that message lives. Null means no
// ClientHello or a random that is not 32 bytes; the callers copy exactly 32 and do the logging.
const unsigned char* TlsProtocol::getClientRandom()
{
    if (!m_clientHello || m_clientHello->m_random.getSize() != 32)
        return nullptr;
    return m_clientHello->m_random.getData2();
}

const unsigned char* TlsProtocol::getServerRandom(LogBase& log)
{
    if (!m_serverHello) {
        log.LogError("ServerHello is missing.");
        return nullptr;
    }
    if (m_serverHello->m_random.getSize() != 32) {
        log.LogError("Server random is not 32 bytes.");
        log.LogDataUint32("serverRandomSize", m_serverHello->m_random.getSize());
        return nullptr;
    }
    return m_serverHello->m_random.getData2();
}

// The TLS 1.0/1.1 PRF: P_MD5 over the first half of the secret XORed with P_SHA1 over the second
// half. The result does not depend on which hash the cipher suite uses.
void TlsProtocol::tls10_prf(const unsigned char* secret, uint32_t secretLen, const char* label,
                            const unsigned char* seed, uint32_t seedLen, unsigned char* out, uint32_t outLen)
{
    unsigned char ls[128];
    if (std::strlen(label) + seedLen > 108)
        return;
    unsigned lsLen = labelAndSeed(label, seed, seedLen, ls);
    // Rounding up makes the halves share the middle byte of an odd secret: 47 bytes give half =
    // 24, and the second half starts at 23. A 48-byte master secret splits cleanly at 24.
    unsigned half = (secretLen + 1) / 2;
    // The two streams have different block sizes, 16 and 20 bytes, so each is produced in full
    // before the XOR. The MD5 stream goes straight into out and the SHA-1 stream needs its own
    // buffer.
    unsigned char* sha = new (std::nothrow) unsigned char[outLen];
    if (!sha)
        return;
    pHash(Hmac::md5_hmac, 16, secret, half, ls, lsLen, out, outLen);
    pHash(Hmac::sha1_hmac, 20, secret + (secretLen - half), half, ls, lsLen, sha, outLen);
    for (uint32_t i = 0; i < outLen; ++i)
        out[i] ^= sha[i];
    std::memset(sha, 0, outLen);
    delete[] sha;
}

namespace {

// Adapts the DataBuffer-based SHA-384 HMAC to the plain function pointer that pHash takes. The
// size test keeps the copy at exactly the 48 bytes that pHash reserves.
void sha384Hmac(const unsigned char* key, int keyLen, const unsigned char* data, int dataLen, unsigned char* mac)
{
    DataBuffer out;
    if (Hmac::sha2Hmac(384, key, keyLen, data, (unsigned)dataLen, out) && out.getSize() == 48)
        std::memcpy(mac, out.getData2(), 48);
    out.secureClear();
}

// The TLS 1.2 PRF is a single P_hash over the whole secret, with no split and no XOR; only the
// HMAC and its length vary between suites.
void tls12PrfWith(void (*hmac)(const unsigned char*, int, const unsigned char*, int, unsigned char*), unsigned hlen,
                  const unsigned char* secret, uint32_t secretLen, const char* label, const unsigned char* seed,
                  uint32_t seedLen, unsigned char* out, uint32_t outLen)
{
    unsigned char ls[128];
    // The longest input built in this file is a 13-letter label with two randoms, 13 + 64 = 77
    // bytes, so it stays under the limit.
    if (std::strlen(label) + seedLen > 96)
        return;
    unsigned lsLen = labelAndSeed(label, seed, seedLen, ls);
    pHash(hmac, hlen, secret, secretLen, ls, lsLen, out, outLen);
}

}  // namespace

void TlsProtocol::tls12_prf(const unsigned char* secret, uint32_t secretLen, const char* label,
                            const unsigned char* seed, uint32_t seedLen, unsigned char* out, uint32_t outLen)
{
    tls12PrfWith(Hmac::sha256_hmac, 32, secret, secretLen, label, seed, seedLen, out, outLen);
}

void TlsProtocol::tls12_prf384(const unsigned char* secret, uint32_t secretLen, const char* label,
                               const unsigned char* seed, uint32_t seedLen, unsigned char* out, uint32_t outLen)
{
    tls12PrfWith(sha384Hmac, 48, secret, secretLen, label, seed, seedLen, out, outLen);
}

// Hashes everything recorded so far and replaces what out held. Any value of bits other than 384,
// 0 included, selects SHA-256.
void TlsProtocol::transcriptHash(int bits, DataBuffer& out) const
{
    out.clear();
    if (bits == 384)
        Sha2::calcSha384_bytes(m_transcript.getData2(), m_transcript.getSize(), out);
    else
        Sha2::calcSha256_bytes(m_transcript.getData2(), m_transcript.getSize(), out);
}

// Picks the PRF by negotiated version: minor 3 is TLS 1.2, with SHA-384 or SHA-256 by m_prfBits,
// and the rest get the MD5/SHA-1 pair. SSL 3.0 (minor 0) has its own constructions, and its
// callers branch off before coming here.
void TlsProtocol::tls1_prf(const unsigned char* secret, uint32_t secretLen, const char* label,
                           const unsigned char* seed, uint32_t seedLen, unsigned char* out, uint32_t outLen)
{
    if (m_minorVersion == 3 && m_prfBits == 384)
        tls12_prf384(secret, secretLen, label, seed, seedLen, out, outLen);
    else if (m_minorVersion == 3)
        tls12_prf(secret, secretLen, label, seed, seedLen, out, outLen);
    else
        tls10_prf(secret, secretLen, label, seed, seedLen, out, outLen);
}

// Turns the pre-master secret into the 48-byte master secret and then wipes the pre-master. With
// the extended form, it must run after the ClientKeyExchange has been hashed and before any later
// message is, because it hashes the transcript as it stands.
bool TlsProtocol::computeMasterSecret(LogBase& log)
{
    if (!m_serverHello) {
        log.LogError("Cannot compute master secret without ServerHello.");
        return false;
    }
    if (!m_clientHello) {
        log.LogError("Cannot compute master secret without ClientHello.");
        return false;
    }
    const unsigned char* cr = getClientRandom();
    if (!cr) {
        log.LogError("Failed to get client random data for computing master secret.");
        return false;
    }
    const unsigned char* sr = getServerRandom(log);
    if (!sr) {
        log.LogError("Failed to get server random data for computing master secret.");
        return false;
    }
    // A resumed session derives nothing: m_masterSecret is left as it was set, and derive_keys
    // still insists that it holds 48 bytes.
    if (m_sessionReused)
        return true;
    // The first two bytes of the pre-master must repeat the version offered in the ClientHello,
    // not the one negotiated. A mismatch does not return false: the secret is replaced by that
    // version and 46 random bytes, 48 in all, and the handshake runs on until the Finished values
    // disagree. A separate failure here would tell the peer how its secret decrypted.
    if (m_checkPreMasterVersion) {
        unsigned cmaj = m_clientHello->m_majorVersion, cmin = m_clientHello->m_minorVersion;
        if (m_preMasterSecret.getSize() >= 2 && m_preMasterSecret.byteAt(0) == cmaj &&
            m_preMasterSecret.byteAt(1) == cmin) {
            if (log.m_verboseTls)
                log.LogInfo("PreMasterSecret version number correctly matches what was in the ClientHello.");
        }
        else {
            log.LogError("PreMasterSecret version number does not match what was in the ClientHello.");
            char line[80];
            // The conditional reads let an empty or one-byte secret be logged as zeros without
            // reading past its end.
            std::snprintf(line, sizeof(line), "clientHello(%u,%u) != premaster(%u,%u)", cmaj, cmin,
                          m_preMasterSecret.getSize() > 0 ? m_preMasterSecret.byteAt(0) : 0u,
                          m_preMasterSecret.getSize() > 1 ? m_preMasterSecret.byteAt(1) : 0u);
            log.LogError(line);
            m_preMasterSecret.secureClear();
            m_preMasterSecret.appendChar((unsigned char)cmaj);
            m_preMasterSecret.appendChar((unsigned char)cmin);
            VornRand::randomBytes(46, m_preMasterSecret);
            log.LogError("Proceeding as described in section 7.4.7.1 of RFC 5256.");
        }
    }
    unsigned char master[48];
    unsigned char seed[64];
    // Client random first, then server random. The key expansion in derive_keys uses the opposite
    // order, and swapping either one breaks interoperability.
    std::memcpy(seed, cr, 32);
    std::memcpy(seed + 32, sr, 32);
    const unsigned char* pm = m_preMasterSecret.getData2();
    unsigned pmLen = m_preMasterSecret.getSize();
    if (m_minorVersion != 0 && m_extendedMasterSecret) {
        // RFC 7627 4: the hash of the messages up to the ClientKeyExchange
        // takes the place of the randoms, binding the secret to them.
        DataBuffer sessionHash;
        transcriptHash(m_minorVersion == 3 ? m_prfBits : 0, sessionHash);
        // Before TLS 1.2 the session hash is MD5 followed by SHA-1, 16 + 20 = 36 bytes, and it
        // replaces the SHA-256 result from above. Finalizing copies keeps the running hashes open
        // for the messages still to come.
        if (m_minorVersion != 3) {
            unsigned char h[36];
            Md5 md5;
            md5.copyFrom(m_handshakeMd5);
            md5.final(h);
            Sha1 sha;
            sha.copyFrom(m_handshakeSha1);
            sha.finalize(h + 16);
            sessionHash.clear();
            sessionHash.append(h, 36);
        }
        tls1_prf(pm, pmLen, "extended master secret", sessionHash.getData2(), sessionHash.getSize(), master, 48);
        if (log.m_verboseTls)
            log.LogInfo("Computed the extended master secret.");
    }
    else if (m_minorVersion != 0) {
        tls1_prf(pm, pmLen, "master secret", seed, 64, master, 48);
    }
    else {
        // SSL 3.0 has no PRF: each round yields MD5(pre-master + SHA1(salt + pre-master +
        // randoms)), 16 bytes, so the salts "A", "BB" and "CCC" fill offsets 0, 16 and 32.
        for (int i = 0; i < 3; ++i) {
            unsigned char salt[3], inner[20];
            ssl3Salt(i, salt);
            Sha1 sha;
            sha.initialize();
            sha.process(salt, (unsigned)i + 1);
            sha.process(pm, pmLen);
            sha.process(seed, 64);
            sha.finalize(inner);
            Md5 md5;
            md5.initialize();
            md5.update(pm, pmLen);
            md5.update(inner, 20);
            md5.final(master + 16 * i);
            std::memset(inner, 0, sizeof(inner));
        }
    }
    // The buffer is marked secure before the new secret goes in.
    m_masterSecret.secureClear();
    m_masterSecret.setSecure();
    m_masterSecret.append(master, 48);
    std::memset(master, 0, sizeof(master));
    // pm points into this buffer, so the wipe has to follow the last derivation step.
    m_preMasterSecret.secureClear();
    return true;
}

// Expands the master secret into a key block, cuts it up and loads the pending write and read
// parameters. It needs both hellos and a finished computeMasterSecret, or a resumed master secret.
bool TlsProtocol::derive_keys(TlsEndpoint& ep, _clsTls&, bool clientSide, LogBase& log)
{
    LogContextExitor ctx(log, "derive_keys");
    const unsigned char* cr = getClientRandom();
    if (!cr) {
        log.LogError("Failed to get client random data for deriving keys.");
        sendFatalAlert(80, ep, log);
        return false;
    }
    const unsigned char* sr = getServerRandom(log);
    if (!sr) {
        log.LogError("Failed to get server random data for deriving keys.");
        sendFatalAlert(80, ep, log);
        return false;
    }
    if (m_masterSecret.getSize() != 48) {
        log.LogError("Master secret not set.");
        sendFatalAlert(47, ep, log);
        return false;
    }
    // m_serverHello can be used without a test because getServerRandom has already refused a
    // missing one. TLS 1.3 suites are turned away, as their keys do not come from this key block.
    const TlsSuite* sk = TlsTables::suite(m_serverHello->m_cipherSuite);
    if (!sk || sk->isTls13()) {
        log.LogError("Unsupported cipher suite.");
        sendFatalAlert(40, ep, log);
        return false;
    }
    unsigned char block[256];
    unsigned char seed[64];
    // Server random first here, the reverse of the master secret derivation.
    std::memcpy(seed, sr, 32);
    std::memcpy(seed + 32, cr, 32);
    const unsigned char* ms = m_masterSecret.getData2();
    if (m_minorVersion != 0) {
        tls1_prf(ms, 48, "key expansion", seed, 64, block, 256);
    }
    else {
        // The same nested hash as for the SSL 3.0 master secret, now sixteen rounds of 16 bytes to
        // fill all 256. The last salt is sixteen letters "P", exactly the size of salt.
        for (int i = 0; i < 16; ++i) {
            unsigned char salt[16], inner[20];
            ssl3Salt(i, salt);
            Sha1 sha;
            sha.initialize();
            sha.process(salt, (unsigned)i + 1);
            sha.process(ms, 48);
            sha.process(seed, 64);
            sha.finalize(inner);
            Md5 md5;
            md5.initialize();
            md5.update(ms, 48);
            md5.update(inner, 20);
            md5.final(block + 16 * i);
        }
    }
    // RFC 5246 6.3, RFC 5288 3, RFC 7905 2: MAC keys, cipher keys, then
    // the IVs (CBC) or the fixed parts of the AEAD nonce.
    unsigned keyLen = sk->keyLen();
    unsigned macLen = sk->macLen();
    // For GCM only the 4-byte fixed part of the nonce comes from the key block, while ChaCha20
    // takes all 12 bytes. RC4 gets 0, which later also marks it as not a block cipher.
    unsigned ivLen = sk->bulk == kBulkAesCbc ? 16 : sk->bulk == kBulk3Des ? 8 : sk->bulk == kBulkAesGcm ? 4
                   : sk->bulk == kBulkChaCha ? 12 : 0;
    // The order of these slices is fixed by the protocol. With a 20-byte MAC, 32-byte key and
    // 16-byte IV they start at 0, 20, 40, 72, 104 and 120 and end at 136, within the 256 bytes.
    const unsigned char* clientMac = block;
    const unsigned char* serverMac = clientMac + macLen;
    const unsigned char* clientKey = serverMac + macLen;
    const unsigned char* serverKey = clientKey + keyLen;
    const unsigned char* clientIv = serverKey + keyLen;
    const unsigned char* serverIv = clientIv + ivLen;
    TlsSecurityParams* w = m_pendingWriteParams;
    TlsSecurityParams* r = m_pendingReadParams;
    bool ok = w && r;
    if (ok && sk->isAead()) {
        // Each side writes with its own keys and reads with the peer's, so the client's write
        // slices are the server's read slices. Both calls must choose opposite sides.
        ok = w->setAead(sk->bulk, clientSide ? clientKey : serverKey, keyLen, clientSide ? clientIv : serverIv,
                        ivLen, false, log) &&
             r->setAead(sk->bulk, clientSide ? serverKey : clientKey, keyLen, clientSide ? serverIv : clientIv,
                        ivLen, false, log);
    }
    else if (ok) {
        const char* cipher = sk->bulk == kBulkRc4 ? "rc4" : sk->bulk == kBulk3Des ? "3des" : "aes";
        ok = w->setCipher(cipher, sk->keyBits, clientSide ? clientKey : serverKey,
                          ivLen ? (clientSide ? clientIv : serverIv) : nullptr, true, log) &&
             r->setCipher(cipher, sk->keyBits, clientSide ? serverKey : clientKey,
                          ivLen ? (clientSide ? serverIv : clientIv) : nullptr, false, log);
        if (ok) {
            w->setMacSecret(sk->macAlg, clientSide ? clientMac : serverMac, macLen);
            r->setMacSecret(sk->macAlg, clientSide ? serverMac : clientMac, macLen);
            // Reached only when both directions accepted their cipher. A non-zero ivLen means CBC
            // here, since the AEAD suites took the other branch.
            for (TlsSecurityParams* p : { w, r }) {
                p->m_ivLen = ivLen;
                p->m_blockCipher = ivLen != 0;
                p->m_encrypting = true;
            }
        }
    }
    // Runs on success and failure alike, as the block holds the keys of both directions.
    std::memset(block, 0, sizeof(block));
    return ok;
}

// The SSL 3.0 nested digest over the handshake so far: hash(master + pad2 + hash(messages + sender
// + master + pad1)), once with MD5 and once with SHA-1. out36 receives 16 + 20 bytes. A null
// sender contributes nothing to the hash.
void TlsProtocol::ssl3HandshakeDigest(const char* sender, unsigned char* out36)
{
    unsigned char pad1[48], pad2[48];
    std::memset(pad1, 0x36, sizeof(pad1));
    std::memset(pad2, 0x5C, sizeof(pad2));
    const unsigned char* ms = m_masterSecret.getData2();
    unsigned senderLen = sender ? (unsigned)std::strlen(sender) : 0;
    unsigned char inner[20];
    Md5 md5;
    // Working on a copy appends sender, secret and padding without disturbing the running hash.
    md5.copyFrom(m_handshakeMd5);
    md5.update((const unsigned char*)sender, senderLen);
    md5.update(ms, 48);
    md5.update(pad1, 48);
    md5.final(inner);
    md5.initialize();
    md5.update(ms, 48);
    md5.update(pad2, 48);
    md5.update(inner, 16);
    md5.final(out36);
    Sha1 sha;
    sha.copyFrom(m_handshakeSha1);
    sha.process((const unsigned char*)sender, senderLen);
    sha.process(ms, 48);
    // SHA-1 takes 40 pad bytes where MD5 takes 48; these lengths belong to the SSL 3.0 definition.
    sha.process(pad1, 40);
    sha.finalize(inner);
    sha.initialize();
    sha.process(ms, 48);
    sha.process(pad2, 40);
    sha.process(inner, 20);
    sha.finalize(out36 + 16);
    std::memset(inner, 0, sizeof(inner));
}

bool TlsProtocol::calc_finished_sslv3(bool clientFinished, LogBase&, unsigned char* out, uint32_t& outLen)
{
    ssl3HandshakeDigest(clientFinished ? "CLNT" : "SRVR", out);
    outLen = 36;
    return true;
}

// Hashes the handshake as MD5 followed by SHA-1, 36 bytes, and runs it through the PRF for 12
// bytes. The label separates the two sides, so a peer cannot be answered with its own value.
bool TlsProtocol::calc_finished_tls1(bool clientFinished, LogBase&, unsigned char* out, uint32_t& outLen)
{
    unsigned char hashes[36];
    Md5 md5;
    md5.copyFrom(m_handshakeMd5);
    md5.final(hashes);
    Sha1 sha;
    sha.copyFrom(m_handshakeSha1);
    sha.finalize(hashes + 16);
    tls10_prf(m_masterSecret.getData2(), 48, clientFinished ? "client finished" : "server finished", hashes, 36, out,
              12);
    outLen = 12;
    return true;
}

// Uses the suite's PRF hash for the transcript too, so the PRF seed is 32 or 48 bytes while the
// result stays at 12.
bool TlsProtocol::calc_finished_tls12(bool clientFinished, LogBase&, unsigned char* out, uint32_t& outLen)
{
    DataBuffer h;
    transcriptHash(m_prfBits, h);
    if (h.getSize() == 0)
        return false;
    tls1_prf(m_masterSecret.getData2(), 48, clientFinished ? "client finished" : "server finished", h.getData2(),
             h.getSize(), out, 12);
    outLen = 12;
    return true;
}

// Routes to the Finished calculation of the negotiated version. out must have room for 36 bytes,
// the SSL 3.0 size, and outLen stays 0 unless a value was produced.
bool TlsProtocol::calc_finished(TlsEndpoint& ep, _clsTls&, bool clientFinished, LogBase& log, unsigned char* out,
                                uint32_t& outLen)
{
    outLen = 0;
    if (!out) {
        sendFatalAlert(80, ep, log);
        return false;
    }
    if (m_masterSecret.getSize() != 48) {
        log.LogError("Master secret is not ready.");
        sendFatalAlert(47, ep, log);
        return false;
    }
    if (m_minorVersion == 3) {
        if (!calc_finished_tls12(clientFinished, log, out, outLen)) {
            sendFatalAlert(80, ep, log);
            return false;
        }
        return true;
    }
    if (m_minorVersion == 0)
        return calc_finished_sslv3(clientFinished, log, out, outLen);
    return calc_finished_tls1(clientFinished, log, out, outLen);
}

// Computes one side's Finished value from the messages hashed up to this moment, so it must run
// before that same Finished message is hashed. The slot is a reference to the member, so an
// earlier value is freed and replaced in place.
bool TlsProtocol::buildFinished(TlsEndpoint& ep, _clsTls& tls, bool clientFinished, LogBase& log)
{
    TlsFinished*& slot = clientFinished ? m_clientFinished : m_serverFinished;
    delete slot;
    slot = TlsFinished::createNewObject();
    if (!slot)
        return false;
    return calc_finished(ep, tls, clientFinished, log, slot->m_verifyData, slot->m_verifyDataLen);
}

// Sends the value that buildFinished stored and fails if there is none.
bool TlsProtocol::sendFinished(bool clientFinished, TlsEndpoint& ep, _clsTls&, uint32_t maxWaitMs, SocketParams& sp,
                               LogBase& log)
{
    TlsFinished* f = clientFinished ? m_clientFinished : m_serverFinished;
    if (!f)
        return false;
    DataBuffer msg;
    TlsHandshakeMessage::appendHeader(TlsHandshakeMessage::kFinished, f->m_verifyDataLen, msg);
    msg.append(f->m_verifyData, f->m_verifyDataLen);
    // The message enters the hashes because the Finished that follows from the other side covers
    // it. Its own value was computed earlier and so does not include it.
    hashHandshakeData(msg.getData2(), msg.getSize());
    return sendHandshakeMessages(msg, m_majorVersion, m_minorVersion, ep, maxWaitMs, sp, log);
}

// Checks the length of a received Finished and queues it; the verify data is not compared here.
bool TlsProtocol::processFinished(const unsigned char* body, uint32_t len, LogBase& log)
{
    if (!body || len == 0) {
        log.LogError("Zero-length Finished message");
        return false;
    }
    if (log.m_verboseTls)
        log.LogDataUint32("FinishedMsgLen", len);
    // This bound holds even when the major version is not yet 3 and the exact check below is
    // skipped, and it limits the copy into m_verifyData.
    if (len > 36) {
        log.LogError("Finished message is too long");
        return false;
    }
    // Once a version is agreed, verify_data has its one length: 36 bytes
    // in SSL 3.0, 12 in TLS.
    if (m_majorVersion == 3 && len != (m_minorVersion == 0 ? 36u : 12u)) {
        log.LogError("Finished message of the wrong length for the protocol version.");
        return false;
    }
    TlsFinished* f = TlsFinished::createNewObject();
    if (!f)
        return queueMessage(nullptr);
    std::memcpy(f->m_verifyData, body, len);
    f->m_verifyDataLen = len;
    if (log.m_verboseTls)
        log.LogInfo("Queueing Finished message.");
    return queueMessage(f);
}

// Fills info with what a later resumption needs, under the engine lock so the fields belong to one
// state. Its content counts only when the result is true: without a ServerHello the master secret
// has been added but the session id and suite have not.
bool TlsProtocol::getSslSessionInfo(TlsSessionInfo& info)
{
    EngineLock lock(*this);
    info.clearSessionInfo();
    // A TLS 1.3 connection is resumed by its last ticket.
    if (m_tls13)
        return m_latestTicket.isTls13Ticket() && info.copyFrom(m_latestTicket);
    info.m_savedMasterSecret.append(m_masterSecret);
    if (!m_serverHello)
        return false;
    info.m_sessionId.append(m_serverHello->m_sessionId);
    info.m_majorVersion = m_majorVersion;
    info.m_minorVersion = m_minorVersion;
    info.m_cipherSuite[0] = m_serverHello->m_cipherSuite[0];
    info.m_cipherSuite[1] = m_serverHello->m_cipherSuite[1];
    // Kept with the session because it records which derivation produced the saved master secret.
    info.m_extendedMasterSecret = m_extendedMasterSecret;
    info.m_group = m_kexGroup;
    info.m_created = (int64_t)time(nullptr);
    return true;
}
