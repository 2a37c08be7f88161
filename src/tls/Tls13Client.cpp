// The client side of TLS 1.3 (RFC 8446): the extensions a ClientHello adds,
// the answer to a HelloRetryRequest, the server's encrypted flight
// (EncryptedExtensions, CertificateRequest, Certificate, CertificateVerify,
// Finished), the client's Certificate, CertificateVerify and Finished, the
// middlebox compatibility ChangeCipherSpec (D.4), and the messages after the
// handshake: NewSessionTicket and KeyUpdate. The record layer, the
// certificate and host checks and the signature code are the ones TLS 1.2
// uses.
#include <cstring>
#include <ctime>
#include <memory>

#include "cert/SharedCertChain.h"
#include "cert/VornX509.h"
#include "crypto/CryptoWipe.h"
#include "crypto/VornRand.h"
#include "frame/LogBase.h"
#include "net/SocketParams.h"
#include "pubkey/SignatureSchemes.h"
#include "pubkey/rsa_key.h"
#include "pubkey/vnPublicKey.h"
#include "tls/Tls13KeySchedule.h"
#include "tls/Tls13Messages.h"
#include "tls/TlsHandshakeMessages.h"
#include "tls/TlsKeyShare.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSecurityParams.h"
#include "tls/TlsSignature.h"
#include "tls/TlsTables.h"
#include "tls/clsTls.h"

namespace {

// Wall-clock milliseconds since 1970, rounded down: 5 s and 250,000,000 ns give 5250. The system
// clock can be set back, so the difference of two readings can be negative; the ticket age
// calculation allows for that.
int64_t nowMsSinceEpoch()
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Zero counts as no reason yet. A reason recorded deeper in a read therefore survives the more
// general one its caller would set.
void setReasonIfUnset(SocketParams& sp, uint32_t reason)
{
    if (sp.m_connectFailReason == 0)
        sp.m_connectFailReason = reason;
}

}  // namespace

// Rebuilds h.m_tls13Extensions from nothing for either hello. retryGroup is 0 for the default
// shares; otherwise it is the group a HelloRetryRequest named. The private halves stay in
// m_tls13Shares until the ServerHello picks one, and m_tls13PskOffered with m_tls13PskBits records
// whether a binder is still to be written and with which hash.
void TlsProtocol::tls13ClientHelloExtensions(TlsClientHello& h, uint16_t retryGroup, const DataBuffer& cookie,
                                             LogBase& log)
{
    h.m_tls13Extensions.clear();
    DataBuffer body;
    // A minimum of 0 is passed on as 1, the minor version of TLS 1.0.
    Tls13Messages::clientSupportedVersions(m_minMinorVersion ? m_minMinorVersion : 1, body);
    Tls13Messages::appendExtension(43, body, h.m_tls13Extensions);
    // The shares: the default ones (X25519MLKEM768 and x25519) in the first
    // hello, the one group a HelloRetryRequest names in the second.
    for (TlsKeyShare* s : m_tls13Shares)
        delete s;
    m_tls13Shares.clear();
    std::vector<Tls13Messages::KeyShareEntry> entries;
    unsigned n;
    const TlsGroup* groups = TlsTables::groups(n);
    for (unsigned i = 0; i < n; ++i) {
        if (retryGroup ? groups[i].id != retryGroup : !groups[i].shareByDefault)
            continue;
        TlsKeyShare* ks = new (std::nothrow) TlsKeyShare();
        Tls13Messages::KeyShareEntry e;
        e.group = groups[i].id;
        // A group whose share cannot be generated is left out and the hello goes on with the
        // others. After a HelloRetryRequest only one group qualifies, so the caller checks there
        // for an empty m_tls13Shares.
        if (!ks || !ks->generate(groups[i], e.share, log)) {
            delete ks;
            continue;
        }
        m_tls13Shares.push_back(ks);
        entries.push_back(e);
    }
    Tls13Messages::clientKeyShares(entries, body);
    Tls13Messages::appendExtension(51, body, h.m_tls13Extensions);
    // psk_dhe_ke only: a resumption keeps forward secrecy.
    static const unsigned char kPskModes[] = { 0x01, 0x01 };
    body.clear();
    body.append(kPskModes, 2);
    Tls13Messages::appendExtension(45, body, h.m_tls13Extensions);
    DataBuffer schemes;
    TlsTables::appendSigSchemeList(true, schemes);
    // rsa_pkcs1_sha1 and ecdsa_sha1 for certificates only (RFC 8446
    // 4.2.3): a server whose chain is signed with SHA-1 still sends it, and
    // the client refuses it with the reason, not with a handshake_failure.
    schemes.appendUint16_be(0x0201);
    schemes.appendUint16_be(0x0203);
    body.clear();
    // The list carries its length in bytes, two for each scheme, so this can only be written once
    // the SHA-1 entries are in.
    body.appendUint16_be((uint16_t)schemes.getSize());
    body.append(schemes);
    Tls13Messages::appendExtension(50, body, h.m_tls13Extensions);
    if (cookie.getSize()) {
        body.clear();
        body.appendUint16_be((uint16_t)cookie.getSize());
        body.append(cookie);
        Tls13Messages::appendExtension(44, body, h.m_tls13Extensions);
    }
    // pre_shared_key, last (RFC 8446 4.2.11): the kept ticket, when its
    // suite's hash is one this hello offers; the binder is written once
    // the hello is whole (tls13PatchBinder).
    m_tls13PskOffered = false;
    const TlsSessionInfo* t = m_offeredSession;
    const TlsSuite* ts = t && t->isTls13Ticket() ? TlsTables::suite(t->m_cipherSuite) : nullptr;
    // The ticket's own suite must be in the hello, not just one with the same hash. Returning here
    // leaves m_tls13PskOffered false, and a server that still answers with a pre-shared key is
    // then refused.
    if (!ts || !TlsTables::listHas(h.m_cipherSuites, ts->id))
        return;
    unsigned hashLen = Tls13KeySchedule::hashLen(ts->prfBits);
    int64_t ageMs = nowMs() - t->m_ticketReceivedMs;
    // A negative age counts as 0. The sum wraps modulo 2^32, as the protocol defines it: an age of
    // 1000 ms plus an age-add of 4294967040 gives 744.
    uint32_t obfuscated = (uint32_t)(ageMs < 0 ? 0 : ageMs) + t->m_ticketAgeAdd;
    DataBuffer ids;
    ids.appendUint16_be((uint16_t)t->m_ticket.getSize());
    ids.append(t->m_ticket);
    ids.appendUint32_be(obfuscated);
    body.clear();
    body.appendUint16_be((uint16_t)ids.getSize());
    body.append(ids);
    // The binder list holds a single entry, filled with zeros that tls13PatchBinder overwrites.
    // With a 32-byte hash this writes the list length 33, the entry length 32 and 32 zero bytes,
    // 35 bytes in all, and they must remain the last bytes of the hello.
    body.appendUint16_be((uint16_t)(hashLen + 1));
    body.appendChar((unsigned char)hashLen);
    body.appendCharN(0, hashLen);
    Tls13Messages::appendExtension(41, body, h.m_tls13Extensions);
    m_tls13PskOffered = true;
    m_tls13PskBits = ts->prfBits;
}

// Replaces the zero binder at the end of a complete ClientHello in place. Positions are counted
// from the end of msg, so nothing may follow the pre_shared_key extension, and the message's
// lengths must be final because the hash covers them. After a retry m_transcript already holds the
// hash of the first hello and the HelloRetryRequest, which the binder then covers too.
bool TlsProtocol::tls13PatchBinder(DataBuffer& msg, LogBase& log)
{
    // The binder is an HMAC over the transcript so far and the hello up to
    // its binders (RFC 8446 4.2.11.2).
    unsigned hashLen = Tls13KeySchedule::hashLen(m_tls13PskBits);
    // The two-byte list length, the entry's length byte and the binder itself, 35 bytes with a
    // 32-byte hash. The size check that follows keeps the subtraction of tail from going below
    // zero.
    unsigned tail = 2 + 1 + hashLen;
    if (!m_offeredSession || msg.getSize() < tail + 4)
        return false;
    // A schedule of its own, started from the ticket's PSK and hash: when the first hello goes out
    // the server has not chosen a suite yet, so the connection's schedule cannot serve here.
    Tls13KeySchedule ks(m_tls13PskBits);
    ks.start(m_offeredSession->m_psk.getData2(), m_offeredSession->m_psk.getSize());
    DataBuffer partial(m_transcript);
    partial.append(msg.getData2(), msg.getSize() - tail);
    unsigned char h[Tls13KeySchedule::kMaxHashLen], bk[Tls13KeySchedule::kMaxHashLen],
        binder[Tls13KeySchedule::kMaxHashLen];
    Tls13KeySchedule::hash(m_tls13PskBits, partial.getData2(), partial.getSize(), h);
    bool ok = ks.binderKey(bk) && ks.finishedVerifyData(bk, h, binder);
    if (ok)
        std::memcpy(msg.getData2() + msg.getSize() - hashLen, binder, hashLen);
    else
        log.LogError("Failed to compute the PSK binder.");
    secureWipe(bk, sizeof(bk));
    secureWipe(binder, sizeof(binder));
    return ok;
}

int64_t TlsProtocol::nowMs() { return nowMsSinceEpoch(); }

// Replaces what slot held with the peer's certificates in the order sent, so index 0 is the one
// tls13Verify takes the key from. One certificate that cannot be parsed fails the whole message;
// slot then keeps those read before it and still belongs to this object.
bool TlsProtocol::tls13TakeCertificates(const std::vector<std::string>& ders, TlsCertificates*& slot, LogBase& log)
{
    delete slot;
    slot = TlsCertificates::createNewObject();
    if (!slot)
        return false;
    for (const std::string& der : ders) {
        VornX509Holder* hd = VornX509Holder::createFromDer((const unsigned char*)der.data(), (unsigned)der.size(), log);
        // A holder that the list did not accept still belongs to this method, hence the delete;
        // once appended it must not be freed here.
        if (!hd || !slot->m_certs.appendObject(hd)) {
            delete hd;
            return false;
        }
    }
    return true;
}

// Turns a traffic secret into key and IV for the suite in m_serverHello and switches one direction
// to them. The secret itself is kept as well, because a later KeyUpdate derives its successor from
// it. When derivation fails, neither the direction's parameters nor its kept secret has changed.
bool TlsProtocol::tls13InstallKeys(bool read, const unsigned char* secret, LogBase& log)
{
    const TlsSuite* suite = m_serverHello ? TlsTables::suite(m_serverHello->m_cipherSuite) : nullptr;
    if (!suite || !m_ks13)
        return false;
    unsigned char key[32], iv[12];
    TlsSecurityParams* p = TlsSecurityParams::createNewObject();
    bool ok = p && m_ks13->trafficKeys(secret, suite->keyLen(), key, iv) &&
              p->setAead(suite->bulk, key, suite->keyLen(), iv, 12, true, log);
    // Wiped before the result is looked at, so the failure return leaves no key material on the
    // stack either.
    secureWipe(key, sizeof(key));
    secureWipe(iv, sizeof(iv));
    if (!ok) {
        delete p;
        return false;
    }
    std::memcpy(read ? m_readTrafficSecret : m_writeTrafficSecret, secret, m_ks13->hashLen());
    if (read)
        installNewIncomingParams(p);
    else
        installNewOutgoingParams(p);
    return true;
}

// Returns the next handshake message, owned by the caller, when it has the wanted type. With
// optional set, a message of another type stays in the queue and no alert goes out, so the
// following call can ask for what it really is. Null with optional set does not tell that case
// from a failed read.
TlsRawMessage* TlsProtocol::tls13Next(uint32_t type, TlsIncomingSummary& sum, TlsEndpoint& ep, uint32_t timeoutMs,
                                      SocketParams& sp, LogBase& log, bool optional)
{
    if (!readHandshakeMessages(sum, false, ep, sp, timeoutMs, log)) {
        setReasonIfUnset(sp, 109);
        return nullptr;
    }
    if (nextHandshakeMessageType() != type) {
        if (optional)
            return nullptr;
        log.LogError("Handshake message out of order.");
        logHandshakeMessageType("expectedMessageType", type, log);
        logHandshakeMessageType("receivedMessageType", nextHandshakeMessageType(), log);
        sendFatalAlert(10, ep, log);
        sp.m_connectFailReason = 102;
        return nullptr;
    }
    TlsRawMessage* m = static_cast<TlsRawMessage*>(dqHandshakeMessage(log));
    // Keeps the summary's count in step with the queue after one message was taken; the test stops
    // it from going below zero.
    if (sum.m_numHandshake)
        --sum.m_numHandshake;
    return m;
}

// Adds a received message to the transcript, with its header rebuilt because m_body holds only the
// content. Callers do this by hand after checking the message: CertificateVerify and Finished are
// verified over a transcript that does not contain them yet, and every later hash depends on each
// message being added once and in order.
void TlsProtocol::tls13Hash(const TlsRawMessage& m)
{
    DataBuffer msg;
    TlsHandshakeMessage::appendHeader(m.m_msgType, m.m_body.getSize(), msg);
    msg.append(m.m_body);
    hashHandshakeData(msg.getData2(), msg.getSize());
}

// Leaves the transcript as it is, so it can be called at each point where a hash is needed. Until
// m_ks13 exists the hash is SHA-256. out must have room for the longest hash, kMaxHashLen bytes.
void TlsProtocol::tls13TranscriptHash(unsigned char* out) const
{
    Tls13KeySchedule::hash(m_ks13 ? m_ks13->bits() : 256, m_transcript.getData2(), m_transcript.getSize(), out);
}

bool TlsProtocol::tls13SendMessage(uint32_t type, const DataBuffer& body, TlsEndpoint& ep, uint32_t timeoutMs,
                                   SocketParams& sp, LogBase& log)
{
    DataBuffer msg;
    TlsHandshakeMessage::appendHeader(type, body.getSize(), msg);
    msg.append(body);
    // Our own messages enter the transcript here, so callers that need a hash without this message
    // must take it before the call.
    hashHandshakeData(msg.getData2(), msg.getSize());
    return sendHandshakeMessages(msg, 3, 3, ep, timeoutMs, sp, log);
}

bool TlsProtocol::tls13SendCompatCcs(TlsEndpoint& ep, uint32_t timeoutMs, SocketParams& sp, LogBase& log)
{
    if (m_tls13CcsSent)
        return true;
    // Set before the send, so the record is attempted once: after a HelloRetryRequest it goes out
    // ahead of the second hello, and the call before the client's flight then does nothing. It is
    // not a handshake message and stays out of the transcript.
    m_tls13CcsSent = true;
    static const unsigned char kCcs = 1;
    return sendRecord(&kCcs, 1, kCtChangeCipherSpec, 3, 3, ep, timeoutMs, sp, log);
}

// Proves that the peer holds the private key of the first certificate it sent. The body is a
// two-byte scheme, a two-byte length and the signature. transcriptHash must have been taken before
// this CertificateVerify was added to the transcript. Each refusal logs, sends its alert and sets
// reason 102 for a server peer or 124 for a client.
bool TlsProtocol::tls13Verify(bool peerIsServer, const TlsRawMessage& cv, const unsigned char* transcriptHash,
                              TlsEndpoint& ep, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "tls13CertificateVerify");
    TlsCertificates* certs = peerIsServer ? m_serverCertificates : m_clientCertificates;
    VornX509* leaf = certs ? certs->getCertificate(0, log) : nullptr;
    auto refuse = [&](const char* line, uint32_t alert) {
        log.LogError(line);
        sendFatalAlert(alert, ep, log);
        sp.m_connectFailReason = peerIsServer ? 102 : 124;
        return false;
    };
    if (!leaf)
        return refuse("No certificate to check the CertificateVerify with.", 80);
    const DataBuffer& b = cv.m_body;
    // The stated length must match the rest exactly: a 260-byte body has to say 256. The test for
    // fewer than 4 bytes comes first, so the length bytes exist and the subtraction cannot wrap.
    if (b.getSize() < 4 || (((unsigned)b.byteAt(2) << 8) | b.byteAt(3)) != b.getSize() - 4)
        return refuse("Invalid certificate verify signature length.", 50);
    uint16_t id = (uint16_t)(((unsigned)b.byteAt(0) << 8) | b.byteAt(1));
    DataBuffer offered;
    TlsTables::appendSigSchemeList(false, offered);
    const TlsSigScheme* scheme = TlsTables::sigScheme(id);
    DataBuffer spki;
    _vnPublicKey key;
    if (!leaf->get_PublicKey(spki, log) || !key.loadAnyDer(spki, log))
        return refuse("Failed to get public key from certificate.", 42);
    // RFC 8446 4.4.3: one of the schemes offered, allowed in TLS 1.3, of
    // the certificate key's kind (and curve).
    if (!scheme || !TlsTables::listHas(offered, id) || !TlsSignature::schemeFitsKey(*scheme, key, true)) {
        log.LogDataUint32("signatureScheme", id);
        return refuse("The CertificateVerify uses a signature scheme that was not offered or does not fit the key.", 47);
    }
    if (key.isRsa() && checkCreateTlsOptions() &&
        !m_tlsOptions->verifyRsaKeySize(key.getRsaKey_careful()->get_ModulusBitLen(), log))
        return refuse("RSA key size is too small.", 71);
    DataBuffer input;
    // The role goes into the signed input along with the hash, so a signature made as a client
    // does not verify as a server's.
    Tls13Messages::certificateVerifyInput(peerIsServer, transcriptHash, m_ks13->hashLen(), input);
    if (!verifyWithScheme(id, key, input.getData2(), input.getSize(), b.getData2() + 4, b.getSize() - 4, log))
        return refuse(peerIsServer ? "The server's CertificateVerify signature is not valid."
                                   : "CertificateVerify signature is invalid.",
                      51);
    if (log.m_verboseTls)
        log.LogData("certificateVerifyScheme", scheme->name);
    return true;
}

// Reads the end of the peer's flight, for either role. withVerify is false on a resumed handshake,
// where the PSK stands in for the certificate. finishedKey is the peer's handshake traffic secret.
// On success the transcript ends with the peer's Finished, the point from which the client derives
// the application secrets.
bool TlsProtocol::tls13ReadVerifyAndFinished(bool withVerify, const unsigned char* finishedKey,
                                             TlsIncomingSummary& sum, TlsEndpoint& ep, uint32_t timeoutMs,
                                             SocketParams& sp, LogBase& log)
{
    // Each over the transcript up to the message before it.
    unsigned char th[Tls13KeySchedule::kMaxHashLen];
    std::unique_ptr<TlsRawMessage> m;
    if (withVerify) {
        tls13TranscriptHash(th);
        m.reset(tls13Next(TlsHandshakeMessage::kCertificateVerify, sum, ep, timeoutMs, sp, log, false));
        if (!m || !tls13Verify(!m_isServer, *m, th, ep, sp, log))
            return false;
        tls13Hash(*m);
    }
    // Taken again because the transcript has grown by the CertificateVerify if there was one; the
    // earlier hash would make a correct Finished fail.
    tls13TranscriptHash(th);
    m.reset(tls13Next(TlsHandshakeMessage::kFinished, sum, ep, timeoutMs, sp, log, false));
    if (!m || !tls13CheckFinished(finishedKey, *m, th, ep, sp, log))
        return false;
    tls13Hash(*m);
    return true;
}

bool TlsProtocol::tls13CheckFinished(const unsigned char* baseKey, const TlsRawMessage& fin,
                                     const unsigned char* transcriptHash, TlsEndpoint& ep, SocketParams& sp,
                                     LogBase& log)
{
    unsigned char expected[Tls13KeySchedule::kMaxHashLen];
    unsigned h = m_ks13->hashLen();
    if (!m_ks13->finishedVerifyData(baseKey, transcriptHash, expected)) {
        sendFatalAlert(80, ep, log);
        return false;
    }
    // The length is compared first, so the constant-time comparison only runs over a body that
    // really has h bytes.
    bool ok = fin.m_body.getSize() == h && constantTimeEqual(expected, fin.m_body.getData2(), h);
    secureWipe(expected, sizeof(expected));
    if (!ok) {
        log.LogError(m_isServer ? "Verify data in client FINISHED message is invalid."
                                : "Verify data in Server FINISHED message is invalid.");
        // Alert 51 answers a value of the right length that does not match, 50 a message of the
        // wrong length.
        sendFatalAlert(fin.m_body.getSize() == h ? 51 : 50, ep, log);
        sp.m_connectFailReason = 116;
    }
    return ok;
}

bool TlsProtocol::tls13SendFinished(const unsigned char* baseKey, TlsEndpoint& ep, uint32_t timeoutMs,
                                    SocketParams& sp, LogBase& log)
{
    unsigned char th[Tls13KeySchedule::kMaxHashLen], vd[Tls13KeySchedule::kMaxHashLen];
    // The hash covers everything before our Finished and not the Finished itself, which
    // tls13SendMessage adds afterwards. The write keys that belong to baseKey must already be
    // installed.
    tls13TranscriptHash(th);
    if (!m_ks13->finishedVerifyData(baseKey, th, vd))
        return false;
    DataBuffer body;
    body.append(vd, m_ks13->hashLen());
    secureWipe(vd, sizeof(vd));
    return tls13SendMessage(TlsHandshakeMessage::kFinished, body, ep, timeoutMs, sp, log);
}

// Sends this side's Certificate and, when it holds at least one certificate, the CertificateVerify
// that proves its key. A null chain gives an empty list, the regular way for a client to say it
// has no certificate. context repeats the bytes of the peer's request, and peerSchemes limits
// which signature schemes may be chosen.
bool TlsProtocol::tls13SendCertificateAndVerify(SharedCertChain* chain, const DataBuffer& context,
                                                const DataBuffer& peerSchemes, TlsEndpoint& ep, uint32_t timeoutMs,
                                                SocketParams& sp, LogBase& log)
{
    std::vector<std::string> ders;
    for (int i = 0; chain && i < chain->get_NumCerts(); ++i) {
        DataBuffer der;
        if (chain->getCertBinary(i, der, log))
            ders.emplace_back((const char*)der.getData2(), der.getSize());
    }
    DataBuffer body;
    Tls13Messages::buildCertificate(context, ders, body);
    if (!tls13SendMessage(TlsHandshakeMessage::kCertificate, body, ep, timeoutMs, sp, log))
        return false;
    // An empty Certificate message names no key, so there is nothing to sign and the peer expects
    // no CertificateVerify.
    if (ders.empty())
        return true;
    const _vnPublicKey* kept = chain->keptPrivateKey(log);
    if (!kept) {
        log.LogError("Failed to get certificate's private key for sending the CertificateVerify");
        return false;
    }
    const _vnPublicKey& key = *kept;
    const TlsSigScheme* scheme = TlsSignature::choose(peerSchemes, key, true);
    if (!scheme) {
        log.LogError("No signature scheme the peer accepts fits the certificate's key.");
        sendFatalAlert(40, ep, log);
        return false;
    }
    if (log.m_verboseTls)
        log.LogData("signedCertificateVerifyScheme", scheme->name);
    unsigned char th[Tls13KeySchedule::kMaxHashLen];
    // Taken after the Certificate message was sent and hashed, because the signature must cover
    // it.
    tls13TranscriptHash(th);
    DataBuffer input, sig;
    Tls13Messages::certificateVerifyInput(m_isServer, th, m_ks13->hashLen(), input);
    if (!signWithScheme(scheme->id, key, input.getData2(), input.getSize(), sig, log))
        return false;
    body.clear();
    body.appendUint16_be(scheme->id);
    body.appendUint16_be((uint16_t)sig.getSize());
    body.append(sig);
    return tls13SendMessage(TlsHandshakeMessage::kCertificateVerify, body, ep, timeoutMs, sp, log);
}

// Run this only on a body that parseEncryptedExtensions has accepted: it steps over the two-byte
// list length without testing the size itself.
bool TlsProtocol::tls13CheckEncryptedExtensions(const TlsRawMessage& ee, TlsEndpoint& ep, SocketParams& sp,
                                                LogBase& log)
{
    // RFC 8446 4.2: only what the client asked for, and of that only what
    // EncryptedExtensions may carry: an empty server_name (RFC 6066 3) and
    // the server's supported_groups. Everything else the client sent
    // belongs elsewhere (illegal_parameter); what it did not send is
    // unsupported_extension.
    std::vector<TlsHelloExtension> exts;
    uint32_t twice = 0;
    const DataBuffer& b = ee.m_body;
    walkHelloExtensions(b.getData2() + 2, b.getSize() - 2, log.m_verboseTls != 0, exts, twice, log);
    for (const TlsHelloExtension& e : exts) {
        uint32_t alert = 0;
        // server_name (type 0) is refused with 110 when no host name was sent and with 50 when it
        // carries data; an empty one passes. Type 10 passes without its content being looked at.
        // For the rest, a type our hello carried, such as key_share (51), gives 47, and one it did
        // not carry gives 110.
        if (e.type == 0)
            alert = m_sniHostName.getSize() == 0 ? 110 : e.len != 0 ? 50 : 0;
        else if (e.type != 10)
            alert = m_clientHello->sentExtension(e.type) ? 47 : 110;
        if (alert) {
            log.LogError(alert == 110 ? "The EncryptedExtensions carry an extension the client did not offer."
                                      : "The EncryptedExtensions carry an extension that does not belong there.");
            log.LogDataUint32("extensionType", e.type);
            sendFatalAlert(alert, ep, log);
            sp.m_connectFailReason = 102;
            return false;
        }
    }
    return true;
}

// Carries the client handshake from the first ServerHello to installed application keys. On entry
// the ServerHello is parsed, but its raw bytes still wait in m_pendingHandshakeBytes, outside the
// transcript. The order of the steps is part of the protocol: each secret is bound to the
// transcript hash at one exact point, so moving a tls13Hash, a send or a tls13TranscriptHash gives
// keys the server does not have.
bool TlsProtocol::tls13ClientAfterHello(TlsIncomingSummary& sum, TlsEndpoint& ep, _clsTls& tls, uint32_t timeoutMs,
                                        SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "tls13ClientHandshake");
    m_tls13 = true;
    // An alert of 0 sends none; it is used where sending has just failed.
    auto fail = [&](const char* line, uint32_t alert, uint32_t reason) {
        log.LogError(line);
        if (alert)
            sendFatalAlert(alert, ep, log);
        sp.m_connectFailReason = reason;
        return false;
    };
    const TlsSuite* suite = TlsTables::suite(m_serverHello->m_cipherSuite);
    if (!suite || !suite->isTls13())
        return fail("The server chose TLS 1.3 with a suite that is not a TLS 1.3 one.", 47, 102);
    delete m_ks13;
    // Must exist before the first transcript hash below. Without it tls13TranscriptHash falls back
    // to SHA-256, which would be wrong for a suite that uses SHA-384.
    m_ks13 = new (std::nothrow) Tls13KeySchedule(suite->prfBits);
    if (!m_ks13)
        return fail("Memory allocation failed.", 80, 100);

    // ---- a HelloRetryRequest: the transcript starts again from the hash
    // of the first ClientHello (RFC 8446 4.4.1), and a second ClientHello
    // carries a share of the group asked for ----
    if (m_serverHello->m_helloRetry) {
        if (m_tls13Retried)
            return fail("The server sent a second HelloRetryRequest.", 10, 102);
        m_tls13Retried = true;
        uint16_t group = m_serverHello->m_tls13.hasKeyShare ? m_serverHello->m_tls13.keyShare.group : 0;
        // Stays true only for a group the hello listed but sent no share for. If x25519 was among
        // the shares already sent, a request for x25519 turns it false, since a retry would gain
        // nothing.
        bool offered = group && TlsTables::listHas(m_clientHello->m_supportedGroups, group);
        for (TlsKeyShare* s : m_tls13Shares)
            if (s->group() && s->group()->id == group)
                offered = false;
        if (!offered && !m_serverHello->m_tls13.cookie.getSize())
            return fail("The HelloRetryRequest asks for a group the client did not offer, or one it sent.", 47, 102);
        const TlsGroup* asked = TlsTables::group(group);
        log.LogInfo("The server sent a HelloRetryRequest.");
        log.LogData("retryGroup", asked ? asked->name : "");
        unsigned char h1[Tls13KeySchedule::kMaxHashLen];
        // The HelloRetryRequest is still in m_pendingHandshakeBytes, so this hash covers the first
        // ClientHello without it. It has to be taken before the clear.
        tls13TranscriptHash(h1);
        m_transcript.clear();
        // The header of the synthetic message_hash message: type 254 and a three-byte length. With
        // a 32-byte hash the new transcript starts 254, 0, 0, 32, followed by the hash.
        unsigned char mh[4] = { 254, 0, 0, (unsigned char)m_ks13->hashLen() };
        m_transcript.append(mh, 4);
        m_transcript.append(h1, m_ks13->hashLen());
        // The HelloRetryRequest goes in before the second hello is built, because a PSK binder in
        // that hello covers it.
        hashHandshakeData(m_pendingHandshakeBytes.getData2(), m_pendingHandshakeBytes.getSize());
        m_pendingHandshakeBytes.clear();
        m_tls13RetrySuite[0] = m_serverHello->m_cipherSuite[0];
        m_tls13RetrySuite[1] = m_serverHello->m_cipherSuite[1];
        // Has to run before m_serverHello is deleted, since the cookie is passed by reference from
        // it. The old shares are dropped and the server's answer is matched against the new ones.
        tls13ClientHelloExtensions(*m_clientHello, group, m_serverHello->m_tls13.cookie, log);
        if (m_tls13Shares.empty())
            return fail("Failed to make a key share for the group the server asked for.", 80, 100);
        delete m_serverHello;
        m_serverHello = nullptr;
        if (!tls13SendCompatCcs(ep, timeoutMs, sp, log) || !sendClientHello(false, ep, timeoutMs, sp, log))
            return fail("Failed to send ClientHello", 0, 101);
        // The second ServerHello is read and checked as the first was.
        beginHandshake(typeBit(TlsHandshakeMessage::kServerHello));
        // The flag is off only during this read, so the second ServerHello meets the same state as
        // the first. It goes back on before the result is tested, and both outcomes leave it set.
        m_tls13 = false;
        bool read = readHandshakeMessages(sum, false, ep, sp, timeoutMs, log);
        m_tls13 = true;
        if (!read) {
            setReasonIfUnset(sp, 103);
            return false;
        }
        m_serverHello = dqServerHello(log);
        if (sum.m_numHandshake)
            --sum.m_numHandshake;
        if (!m_serverHello || !m_serverHello->m_isTls13 || m_serverHello->m_helloRetry)
            return fail("Expected a TLS 1.3 ServerHello after the HelloRetryRequest.", 10, 102);
        // m_ks13 and the replaced transcript were made with the hash of the first suite, so a
        // change of suite here would leave both wrong.
        if (m_serverHello->m_cipherSuite[0] != m_tls13RetrySuite[0] ||
            m_serverHello->m_cipherSuite[1] != m_tls13RetrySuite[1])
            return fail("The ServerHello's suite differs from the HelloRetryRequest's.", 47, 102);
    }
    // The ServerHello that counts enters the transcript here: the first one, or after a retry the
    // second.
    hashHandshakeData(m_pendingHandshakeBytes.getData2(), m_pendingHandshakeBytes.getSize());
    m_pendingHandshakeBytes.clear();

    // ---- the key exchange ----
    const Tls13Messages::ServerHelloExts& ext = m_serverHello->m_tls13;
    // Borrowed from m_tls13Shares, which keeps ownership. It stays null when the ServerHello has
    // no key share or names a group we sent none for.
    TlsKeyShare* mine = nullptr;
    for (TlsKeyShare* s : m_tls13Shares)
        if (ext.hasKeyShare && s->group() && s->group()->id == ext.keyShare.group)
            mine = s;
    if (!mine)
        return fail("The server's key share is for a group the client sent no share of.", 47, 102);
    DataBuffer shared;
    shared.setSecure();
    if (!mine->finish(ext.keyShare.share, shared, log))
        return fail("The server's key share was refused.", 47, 102);
    m_kexGroup = mine->group()->id;
    // A server that takes the ticket (identity 0, the only one offered)
    // proves itself by the PSK: no Certificate or CertificateVerify.
    bool resumed = false;
    if (ext.hasPsk) {
        const TlsSuite* ts = m_offeredSession ? TlsTables::suite(m_offeredSession->m_cipherSuite) : nullptr;
        // RFC 8446 4.2: an answer to what was not asked is
        // unsupported_extension; 4.2.11: an identity not offered, or a PSK
        // of another hash, illegal_parameter.
        if (!m_tls13PskOffered)
            return fail("The server answers with a pre-shared key the client did not offer.", 110, 102);
        // Only one ticket was offered, so the index must be 0. The hash has to match but the suite
        // need not: a ticket from an AES-128-GCM SHA-256 suite passes this test under
        // ChaCha20-Poly1305 with SHA-256.
        if (ext.selectedIdentity != 0 || !ts || ts->prfBits != suite->prfBits)
            return fail("The server chose a pre-shared key the client did not offer.", 47, 102);
        resumed = true;
    }
    // The PSK is the first input of the schedule and the key exchange result the second, so a
    // resumed connection depends on both. Without resumption the first stage has no secret input.
    if (resumed)
        m_ks13->start(m_offeredSession->m_psk.getData2(), m_offeredSession->m_psk.getSize());
    else
        m_ks13->start(nullptr, 0);
    unsigned char th[Tls13KeySchedule::kMaxHashLen];
    // Covers the hellos up to the ServerHello, so it must be taken before the EncryptedExtensions
    // are hashed. Only the reading direction changes keys here; the writing direction follows
    // after the server has been checked.
    tls13TranscriptHash(th);
    if (!m_ks13->deriveHandshake(shared.getData2(), shared.getSize(), th) ||
        !tls13InstallKeys(true, m_ks13->m_serverHandshakeSecret, log))
        return fail("Failed to derive the handshake keys.", 80, 100);
    shared.secureClear();

    // ---- the server's encrypted flight ----
    std::unique_ptr<TlsRawMessage> m(
        tls13Next(TlsHandshakeMessage::kEncryptedExtensions, sum, ep, timeoutMs, sp, log, false));
    if (!m)
        return false;
    std::vector<uint32_t> types;
    uint32_t alert = 50;
    if (!Tls13Messages::parseEncryptedExtensions(m->m_body.getData2(), m->m_body.getSize(), types, alert))
        return fail("The EncryptedExtensions message is malformed.", alert, 102);
    if (!tls13CheckEncryptedExtensions(*m, ep, sp, log))
        return false;
    tls13Hash(*m);
    DataBuffer requestContext, requestSchemes;
    bool certRequested = false;
    // The request is optional, so any other message stays queued for the Certificate read below. A
    // resumed handshake does not look for one: a server that sent it anyway would fail the read of
    // its Finished as out of order.
    m.reset(resumed ? nullptr
                    : tls13Next(TlsHandshakeMessage::kCertificateRequest, sum, ep, timeoutMs, sp, log, true));
    if (m) {
        std::vector<std::string> cas;
        if (!Tls13Messages::parseCertificateRequest(m->m_body.getData2(), m->m_body.getSize(), requestContext,
                                                    requestSchemes, cas, alert))
            return fail("The CertificateRequest message is malformed.", alert, 102);
        certRequested = true;
        tls13Hash(*m);
    }
    if (resumed) {
        m_sessionReused = true;
        restoreSessionCerts(*m_offeredSession, log);
        log.LogInfo("Resumed the TLS session (TLS 1.3 ticket).");
    }
    else if (!(m = std::unique_ptr<TlsRawMessage>(
                   tls13Next(TlsHandshakeMessage::kCertificate, sum, ep, timeoutMs, sp, log, false)))) {
        return false;
    }
    if (!resumed) {
        DataBuffer context;
        std::vector<std::string> ders;
        if (!Tls13Messages::parseCertificate(m->m_body.getData2(), m->m_body.getSize(), context, ders, alert))
            return fail("The server's Certificate message is malformed.", alert, 102);
        if (ders.empty())
            return fail("The server's Certificate message holds no certificate.", 50, 104);
        if (!tls13TakeCertificates(ders, m_serverCertificates, log))
            return fail("The server sent a certificate that cannot be read.", 42, 102);
        tls13Hash(*m);
    }
    if (!tls13ReadVerifyAndFinished(!resumed, m_ks13->m_serverHandshakeSecret, sum, ep, timeoutMs, sp, log))
        return false;
    // The server's certificate passes the client's checks before the client
    // sends anything of its own: no client certificate goes to a server
    // that is not the one asked for.
    if (m_serverCheck && !m_serverCheck->checkServerInHandshake(tls, sp, log)) {
        sendFatalAlert(m_certAlert ? m_certAlert : 46, ep, log);
        setReasonIfUnset(sp, 106);
        return false;
    }
    // The transcript now ends with the server's Finished and holds nothing of the client's flight,
    // which is the point the application secrets are bound to. Reading switches at once, because
    // the server may send application data straight after its Finished.
    tls13TranscriptHash(th);
    if (!m_ks13->deriveApplication(th))
        return fail("Failed to derive the application keys.", 80, 100);
    if (!tls13InstallKeys(true, m_ks13->m_serverAppSecret, log))
        return fail("Failed to install the application keys.", 80, 100);

    // ---- the client's flight, under its handshake keys ----
    if (!tls13SendCompatCcs(ep, timeoutMs, sp, log) || !tls13InstallKeys(false, m_ks13->m_clientHandshakeSecret, log))
        return fail("Failed to install the client's handshake keys.", 80, 100);
    // A request has to be answered even without a client certificate; the null chain then produces
    // the empty list.
    if (certRequested) {
        if (log.m_verbose || log.m_verboseTls)
            log.LogInfo(m_clientCertChain ? "Sending client-side certificate(s)..."
                                          : "Sending 0-length certificate (this is normal).");
        if (!tls13SendCertificateAndVerify(m_clientCertChain, requestContext, requestSchemes, ep, timeoutMs, sp, log))
            return fail("Failed to send client certificate.", 0, 110);
    }
    if (!tls13SendFinished(m_ks13->m_clientHandshakeSecret, ep, timeoutMs, sp, log))
        return fail("Failed to send client Finished message.", 0, 115);
    // This hash includes the client's Finished, unlike the one for the application secrets. The
    // resumption secret is bound to it, and the PSKs of later tickets come from that secret.
    tls13TranscriptHash(th);
    m_ks13->deriveResumption(th);
    // Only after our Finished has been written may the write side leave the handshake keys,
    // because the server expects the Finished under them.
    if (!tls13InstallKeys(false, m_ks13->m_clientAppSecret, log))
        return fail("Failed to install the application keys.", 80, 100);
    if (!flushFlight(ep, timeoutMs, sp, log))
        return false;
    const TlsGroup* g = TlsTables::group((uint16_t)m_kexGroup);
    tls.m_tlsKeyExchangeGroup.setString(g ? g->name : "");
    if (log.m_verboseTls)
        log.LogInfo("TLS 1.3 handshake completed successfully.");
    // Set after the flight has been flushed without error; until then sendKeyUpdate refuses to
    // run.
    m_handshakeComplete = true;
    m_sessionEstablished = true;
    return true;
}

// Works through the handshake messages that arrived after the handshake, in order, until the queue
// is empty. Tickets are remembered on a client and key updates are applied on either side. Any
// other type, including a ticket sent to a server, is answered with an alert and false.
bool TlsProtocol::tls13PostHandshake(TlsEndpoint& ep, uint32_t timeoutMs, SocketParams& sp, LogBase& log)
{
    while (m_handshakeQueue.getSize()) {
        std::unique_ptr<TlsRawMessage> m(static_cast<TlsRawMessage*>(dqHandshakeMessage(log)));
        uint32_t alert = 50;
        if (m->m_msgType == TlsHandshakeMessage::kNewSessionTicket && !m_isServer) {
            Tls13Messages::Ticket t;
            if (!Tls13Messages::parseNewSessionTicket(m->m_body.getData2(), m->m_body.getSize(), t, alert)) {
                log.LogError("The NewSessionTicket message is malformed.");
                sendFatalAlert(alert, ep, log);
                return false;
            }
            if (log.m_verboseTls)
                log.LogDataUint32("ticketLifetime", t.lifetime);
            rememberTicket(t, log);
            continue;
        }
        if (m->m_msgType == TlsHandshakeMessage::kKeyUpdate) {
            bool requested = false;
            if (!Tls13Messages::parseKeyUpdate(m->m_body.getData2(), m->m_body.getSize(), requested, alert)) {
                log.LogError("The KeyUpdate message is malformed.");
                sendFatalAlert(alert, ep, log);
                return false;
            }
            // RFC 8446 4.6.3: the peer's next records come under its next
            // secret; an update it asks for is answered once.
            unsigned char next[Tls13KeySchedule::kMaxHashLen];
            // nextTrafficSecret replaces the secret in its argument, so it works on a copy;
            // m_readTrafficSecret moves on only when tls13InstallKeys has succeeded.
            std::memcpy(next, m_readTrafficSecret, sizeof(next));
            if (!m_ks13->nextTrafficSecret(next) || !tls13InstallKeys(true, next, log)) {
                sendFatalAlert(80, ep, log);
                return false;
            }
            secureWipe(next, sizeof(next));
            if (log.m_verboseTls)
                log.LogInfo("The peer updated its traffic keys.");
            // The answer itself asks for nothing. If it did, the two sides would keep answering
            // each other without end.
            if (requested && !sendKeyUpdate(false, ep, timeoutMs, sp, log))
                return false;
            continue;
        }
        log.LogError("Received unexpected handshake message when expecting application data..");
        logHandshakeMessageType("messageType", m->m_msgType, log);
        sendFatalAlert(10, ep, log);
        return false;
    }
    return true;
}

// Moves this side's writing direction to its next secret and, with requestPeer, asks the peer to
// do the same for its own. The reading direction is not touched here; it changes when the peer's
// KeyUpdate arrives in tls13PostHandshake.
bool TlsProtocol::sendKeyUpdate(bool requestPeer, TlsEndpoint& ep, uint32_t timeoutMs, SocketParams& sp,
                                LogBase& log)
{
    EngineLock lock(*this);
    if (!m_tls13 || !m_ks13 || !m_handshakeComplete) {
        log.LogError("KeyUpdate needs an established TLS 1.3 connection.");
        return false;
    }
    DataBuffer msg;
    TlsHandshakeMessage::appendHeader(TlsHandshakeMessage::kKeyUpdate, 1, msg);
    msg.appendChar(requestPeer ? 1 : 0);
    // The message goes out under the old key, because the peer changes its reading key only after
    // it has read it. No other record may come between this send and the switch below: the peer
    // would try the new key on data written with the old one.
    if (!sendRecordUnderKey(msg.getData2(), msg.getSize(), kCtHandshake, 3, 3, ep, timeoutMs, sp, log))
        return false;
    unsigned char next[Tls13KeySchedule::kMaxHashLen];
    std::memcpy(next, m_writeTrafficSecret, sizeof(next));
    bool ok = m_ks13->nextTrafficSecret(next) && tls13InstallKeys(false, next, log);
    secureWipe(next, sizeof(next));
    if (ok && log.m_verboseTls)
        log.LogInfo("Updated this side's traffic keys.");
    return ok;
}
