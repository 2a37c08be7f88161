// The protocol side of one TLS connection of the library, client or
// server (SSL 3.0, TLS 1.0 to 1.2): the negotiated version, the secrets,
// the handshake message objects and the queue of received messages, the
// record protection of both directions and the application data that waits
// to be consumed. The transport is a TlsEndpoint passed to every operation.
// The engine's recursive lock is released around every blocking wait on
// the transport, so one thread can send while another waits to receive.
//
// The members are spread over files along the protocol's seams:
// TlsProtocol.cpp (clearing, reading loop, message queue), TlsRecordLayer.cpp,
// TlsKeySchedule.cpp, TlsCipherSuites.cpp (suites, versions, ClientHello),
// TlsClientHandshake.cpp, TlsKeyExchange.cpp, TlsCertMessages.cpp,
// TlsServerHandshake.cpp and TlsCertValidation.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "crypto/Md5.h"
#include "crypto/Sha1.h"
#include "tls/Tls13Messages.h"
#include "tls/TlsServerSessions.h"
#include "tls/TlsSessionInfo.h"

class Certificate;
class LogBase;
class SharedCertChain;
class Sha2;
class SocketParams;
class SystemCerts;
class TlsCertificateRequest;
class TlsCertificateVerify;
class TlsCertificates;
class TlsClientHello;
class TlsClientKeyExchange;
class TlsEndpoint;
class TlsFinished;
class TlsHandshakeMessage;
class TlsKeyShare;
class TlsRawMessage;
class Tls13KeySchedule;
class TlsSecurityParams;
class TlsServerHello;
class TlsServerKeyExchange;
struct TlsSuite;
class VornX509;
class _clsTls;
class _vnEccKey;
class _vnPublicKey;
class _vnStringTable;

// What the owner of a client engine checks of the server: after the server
// has renegotiated the session, before any data of the new session is
// delivered, the new server certificate, as after the first handshake
// (false ends the receive); and in a TLS 1.3 handshake, once the server
// has proved its key and the transcript (CertificateVerify, Finished),
// its certificate before the client sends anything of its own (false ends
// the handshake with m_certAlert).
class TlsServerCheck {
public:
    virtual ~TlsServerCheck() {}
    virtual bool checkRenegotiatedServer(SocketParams& sp, LogBase& log) = 0;
    virtual bool checkServerInHandshake(_clsTls& tls, SocketParams& sp, LogBase& log) = 0;
};

// Counts of what the reading loop has received.
class TlsIncomingSummary {
public:
    TlsIncomingSummary()
        : m_numApp(0), m_numHandshake(0), m_numCcs(0), m_numFatal(0), m_numWarning(0), m_numCloseNotify(0)
    {
    }
    // Close-notify alerts are already counted as warnings or fatal alerts.
    uint32_t totalMsgCount() const { return m_numApp + m_numHandshake + m_numCcs + m_numFatal + m_numWarning; }
    void logSummary(LogBase& log) const;

    uint32_t m_numApp;
    uint32_t m_numHandshake;
    uint32_t m_numCcs;
    uint32_t m_numFatal;
    uint32_t m_numWarning;
    uint32_t m_numCloseNotify;
};

// One extension of a hello's extensions block, pointing into the message.
struct TlsHelloExtension {
    uint32_t type;
    const unsigned char* data;
    uint32_t len;
};

// One record as read: the fragment after decryption, padding and MAC
// removal (an explicit IV still in front).
class TlsRawRecord {
public:
    TlsRawRecord() { clear(); }
    void clear();

    uint32_t m_contentType;
    uint32_t m_major;
    uint32_t m_minor;
    bool m_decrypted;
    uint32_t m_explicitIvLen;
    DataBuffer m_fragment;
    bool m_fromSsl2Hello;
};

class TlsProtocol : public VornCritSec {
public:
    enum { kCtChangeCipherSpec = 20, kCtAlert = 21, kCtHandshake = 22, kCtApplicationData = 23 };
    // A TLS 1.3 record the reader drops: the compatibility ChangeCipherSpec.
    enum { kTls13IgnoredCcs = 0x100 };
    static constexpr uint32_t kMaxWarningsPerHandshake = 64;
    // RFC 5246 6.2: the largest plaintext and protected fragments.
    static constexpr uint32_t kMaxPlaintextLen = 16384;
    static constexpr uint32_t kMaxCiphertextLen = 16384 + 2048;
    // The longest handshake message a server takes from a client, OpenSSL's
    // ClientHello limit (a client's certificate chain stays well below it):
    // a longer one is refused before its body is gathered.
    static constexpr uint32_t kMaxClientMessageLen = 131396;

    TlsProtocol();
    ~TlsProtocol() override;

    TlsProtocol(const TlsProtocol&) = delete;
    TlsProtocol& operator=(const TlsProtocol&) = delete;

    // ---- clearing and state (TlsProtocol.cpp) ----
    void tlsClearAll(bool recreate, bool clearCaTable, LogBase& log);
    void clearHandshakeMessages();
    void clearClientCerts(LogBase& log);
    bool checkObjectValidity() const;
    bool checkCreateTlsOptions();
    bool get_CloseNotifyReceived() const { return m_closeNotifyReceived; }
    bool get_HandshakeComplete() const { return m_handshakeComplete; }
    uint32_t get_MinorVersion() const { return m_minorVersion; }

    // ---- reading loop and message queue (TlsProtocol.cpp) ----
    bool readIncomingMessages(TlsEndpoint& ep, uint32_t maxWaitMs, SocketParams& sp, TlsIncomingSummary& sum,
                              LogBase& log);
    bool readHandshakeMessages(TlsIncomingSummary& sum, bool stopAtCcs, TlsEndpoint& ep, SocketParams& sp,
                               uint32_t maxWaitMs, LogBase& log);
    bool processTlsRecord(TlsEndpoint& ep, SocketParams& sp, TlsRawRecord& rec, TlsIncomingSummary& sum,
                          LogBase& log);
    bool processHandshakeRecord(TlsEndpoint& ep, SocketParams& sp, TlsRawRecord& rec, TlsIncomingSummary& sum,
                                LogBase& log);
    bool processHandshakeMessage2(TlsEndpoint& ep, SocketParams& sp, uint32_t type, const unsigned char* body,
                                  uint32_t len, LogBase& log);
    uint32_t nextHandshakeMessageType() const;
    TlsHandshakeMessage* dqHandshakeMessage(LogBase& log);
    TlsClientHello* dqClientHello(LogBase& log);
    TlsCertificates* dqCertificates(LogBase& log);
    TlsCertificateVerify* dqCertificateVerify(LogBase& log);
    TlsClientKeyExchange* dqClientKeyExchange(LogBase& log);
    TlsFinished* dqFinished(LogBase& log);
    TlsServerHello* dqServerHello(LogBase& log);
    TlsServerKeyExchange* dqServerKeyExchange(LogBase& log);
    TlsCertificateRequest* dqServerCertReq(LogBase& log);
    static void logHandshakeMessageType(const char* name, uint32_t type, LogBase& log);
    // Whether the peer's side sends handshake messages of the type: a
    // client's to a server, a server's to a client.
    bool peerSends(uint32_t type) const;
    static uint32_t typeBit(uint32_t type) { return type < 32 ? 1u << type : 0; }
    // Whether the peer may send a handshake message of the type now: while
    // a handshake runs, the next ones its order allows (RFC 5246 7.3);
    // between handshakes a HelloRequest to a client, a ClientHello to a
    // server, once a session is established.
    bool mayReceive(uint32_t type) const;
    // What the peer may send after a message of the type it just sent.
    void afterReceived(uint32_t type);
    // A handshake starts (what the peer may send first) or ends.
    void beginHandshake(uint32_t firstTypes);
    void endHandshake();
    bool sendHandshakeMessages(DataBuffer& msgs, uint32_t major, uint32_t minor, TlsEndpoint& ep, uint32_t maxWaitMs,
                               SocketParams& sp, LogBase& log);
    int queueSize() const { return m_handshakeQueue.getSize(); }

    // ---- record layer (TlsRecordLayer.cpp) ----
    bool readTlsRecord(TlsEndpoint& ep, uint32_t maxWaitMs, SocketParams& sp, LogBase& log, TlsRawRecord& rec);
    // A record of the type; a TLS 1.3 application key that has carried its
    // share of records is first replaced (a KeyUpdate).
    bool sendRecord(const unsigned char* data, uint32_t len, uint32_t contentType, uint32_t major, uint32_t minor,
                    TlsEndpoint& ep, uint32_t maxWaitMs, SocketParams& sp, LogBase& log);
    // The same under the current write key, whatever it has carried.
    bool sendRecordUnderKey(const unsigned char* data, uint32_t len, uint32_t contentType, uint32_t major,
                            uint32_t minor, TlsEndpoint& ep, uint32_t maxWaitMs, SocketParams& sp, LogBase& log);
    // A sequence number of all ones is never used: the next would wrap to
    // zero and repeat a nonce under the key. False, with the connection
    // closed and the reason logged, when seq is that.
    bool sequenceLeft(const unsigned char* seq, bool outgoing, TlsEndpoint& ep, LogBase& log);
    static uint64_t seqValue(const unsigned char* seq);
    // The bytes to send (the record header is not included) in work; null
    // on failure.
    const unsigned char* encryptFragment(uint32_t contentType, uint32_t major, uint32_t minor,
                                         const unsigned char* data, uint32_t& len, DataBuffer& work, LogBase& log);
    // The padding and MAC of a decrypted CBC record, checked in constant
    // time; on success both are cut off (an explicit IV of skip bytes stays).
    bool checkCbcRecord(TlsSecurityParams& p, TlsRawRecord& rec, unsigned skip, TlsEndpoint& ep, LogBase& log);
    static void logBadRecordMac(unsigned macLen, LogBase& log);
    // An AEAD record (TLS 1.2's GCM and ChaCha20-Poly1305 form, or TLS
    // 1.3's with the content type inside) opened in place; false with the
    // alert sent.
    bool openAeadRecord(TlsSecurityParams& p, TlsRawRecord& rec, TlsEndpoint& ep, LogBase& log);
    const unsigned char* sealAeadFragment(TlsSecurityParams& p, uint32_t contentType, uint32_t major,
                                          uint32_t minor, const unsigned char* data, uint32_t& len, DataBuffer& work,
                                          LogBase& log);
    unsigned calculateMac(TlsSecurityParams& p, bool outgoing, uint32_t contentType, uint32_t major, uint32_t minor,
                          const unsigned char* data, uint32_t len, unsigned char* out, LogBase& log);
    bool sendApplicationData(const unsigned char* data, uint32_t len, TlsEndpoint& ep, uint32_t maxWaitMs,
                             SocketParams& sp, LogBase& log);
    bool sendApplicationData2(const unsigned char* data, uint32_t len, uint32_t major, uint32_t minor, bool unused,
                              TlsEndpoint& ep, uint32_t maxWaitMs, SocketParams& sp, LogBase& log);
    bool receiveApplicationData(TlsEndpoint& ep, DataBuffer& out, uint32_t maxWaitMs, SocketParams& sp,
                                LogBase& log);
    bool processApplicationData(TlsEndpoint& ep, TlsRawRecord& rec, LogBase& log);
    bool processChangeCipherSpec(TlsEndpoint& ep, TlsRawRecord& rec, LogBase& log);
    bool sendChangeCipherSpec(TlsEndpoint& ep, _clsTls& tls, uint32_t maxWaitMs, SocketParams& sp, LogBase& log);
    bool processAlert(TlsEndpoint& ep, TlsRawRecord& rec, TlsIncomingSummary& sum, LogBase& log);
    bool sendAlert(uint32_t level, uint32_t description, TlsEndpoint& ep, uint32_t maxWaitMs, SocketParams& sp,
                   LogBase& log);
    bool sendFatalAlert(uint32_t description, TlsEndpoint& ep, LogBase& log);
    static void logAlert(uint32_t level, uint32_t description, LogBase& log);
    bool sendCloseNotify(TlsEndpoint& ep, uint32_t maxWaitMs, SocketParams& sp, LogBase& log);
    bool readCloseNotify(TlsEndpoint& ep, uint32_t maxWaitMs, SocketParams& sp, LogBase& log);
    void installNewIncomingParams(TlsSecurityParams* p);
    void installNewOutgoingParams(TlsSecurityParams* p);
    static void incrementSeqNum(unsigned char* seq);

    // ---- key schedule and Finished (TlsKeySchedule.cpp) ----
    void hashHandshakeData(const unsigned char* data, uint32_t len);
    void restartHandshakeHashes();
    const unsigned char* getClientRandom();
    const unsigned char* getServerRandom(LogBase& log);
    bool computeMasterSecret(LogBase& log);
    bool derive_keys(TlsEndpoint& ep, _clsTls& tls, bool clientSide, LogBase& log);
    void tls1_prf(const unsigned char* secret, uint32_t secretLen, const char* label, const unsigned char* seed,
                  uint32_t seedLen, unsigned char* out, uint32_t outLen);
    static void tls10_prf(const unsigned char* secret, uint32_t secretLen, const char* label,
                          const unsigned char* seed, uint32_t seedLen, unsigned char* out, uint32_t outLen);
    static void tls12_prf(const unsigned char* secret, uint32_t secretLen, const char* label,
                          const unsigned char* seed, uint32_t seedLen, unsigned char* out, uint32_t outLen);
    // P_SHA384, the PRF of the TLS 1.2 suites named _SHA384.
    static void tls12_prf384(const unsigned char* secret, uint32_t secretLen, const char* label,
                             const unsigned char* seed, uint32_t seedLen, unsigned char* out, uint32_t outLen);
    // SHA-256 (bits 256, or anything but 384) or SHA-384 of every handshake
    // message so far.
    void transcriptHash(int bits, DataBuffer& out) const;
    bool calc_finished(TlsEndpoint& ep, _clsTls& tls, bool clientFinished, LogBase& log, unsigned char* out,
                       uint32_t& outLen);
    bool calc_finished_sslv3(bool clientFinished, LogBase& log, unsigned char* out, uint32_t& outLen);
    bool calc_finished_tls1(bool clientFinished, LogBase& log, unsigned char* out, uint32_t& outLen);
    bool calc_finished_tls12(bool clientFinished, LogBase& log, unsigned char* out, uint32_t& outLen);
    bool buildFinished(TlsEndpoint& ep, _clsTls& tls, bool clientFinished, LogBase& log);
    bool sendFinished(bool clientFinished, TlsEndpoint& ep, _clsTls& tls, uint32_t maxWaitMs, SocketParams& sp,
                      LogBase& log);
    bool processFinished(const unsigned char* body, uint32_t len, LogBase& log);
    // The SSL 3.0 digests MD5(master + pad2 + MD5(handshake + sender +
    // master + pad1)) and the SHA-1 one (sender empty for CertificateVerify).
    void ssl3HandshakeDigest(const char* sender, unsigned char* out36);

    // ---- cipher suites, versions and ClientHello (TlsCipherSuites.cpp) ----
    void setSslProtocol(int code, LogBase& log);
    // A client's policy of "or higher" reaches TLS 1.3; its default is TLS
    // 1.2 and 1.3.
    void offerTls13UpTo();
    bool buildClientHello(_clsTls& tls, SocketParams& sp, LogBase& log);
    bool createRandom(DataBuffer& out, LogBase& log);
    bool pickCipherSuite(const unsigned char* suite, LogBase& log);
    static void logOneCipherSuite(const unsigned char* suite, StringBuffer& sb);
    static void cipherSuiteName(const unsigned char* suite, StringBuffer& out);
    static void logCipherSuites(const unsigned char* list, uint32_t count, LogBase& log);
    static void logHelloExtension(uint32_t type, uint32_t len, LogBase& log);
    enum HelloExtWalk { kExtOk, kExtHeaderCut, kExtBodyCut, kExtTwice };
    // Walks the len bytes of a hello's extensions (after the block's length)
    // into out, in order; each extension is logged when logEach. Stops at
    // the first one whose header (kExtHeaderCut) or body (kExtBodyCut) runs
    // past the block, or whose type came before (kExtTwice, RFC 5246
    // 7.4.1.4; the type in twice).
    static HelloExtWalk walkHelloExtensions(const unsigned char* block, uint32_t len, bool logEach,
                                            std::vector<TlsHelloExtension>& out, uint32_t& twice, LogBase& log);
    static bool isDheSuite(const unsigned char* suite);
    static bool isEcdheSuite(const unsigned char* suite);
    // The suites an SslAllowedCiphers item names (a family such as aes128
    // or chacha20-poly1305, or a suite's name), appended in the table's
    // order; only those that run under a version from minMinor to maxMinor.
    // False for an item that names no suite.
    static bool allowedCipherSuites(const StringBuffer& item, uint32_t minMinor, uint32_t maxMinor,
                                    std::vector<uint16_t>& out);
    // What this side offers or accepts under the options: the default
    // offer, or the suites SslAllowedCiphers names, in its order.
    void offeredSuites(_clsTls& tls, std::vector<uint16_t>& out, LogBase& log);

    // ---- client handshake (TlsClientHandshake.cpp) ----
    bool clientHandshake(const char* hostName, TlsEndpoint& ep, _clsTls& tls, uint32_t timeoutMs, SocketParams& sp,
                         LogBase& log);
    bool clientHandshake2(bool renegotiating, TlsEndpoint& ep, _clsTls& tls, uint32_t timeoutMs, SocketParams& sp,
                          LogBase& log);
    bool sendClientHello(bool renegotiating, TlsEndpoint& ep, uint32_t timeoutMs, SocketParams& sp, LogBase& log);
    bool processServerHello(const unsigned char* body, uint32_t len, TlsEndpoint& ep, LogBase& log);
    static void setTlsNegotiatedInfo(TlsServerHello& hello, _clsTls& tls);
    // The part both hellos share: version, random, session id (of at most
    // 32 bytes). kind is "ClientHello" or "ServerHello"; on failure the
    // error line ("<kind> too short (n).") is written into err and false
    // returned: the hello cannot be parsed.
    static bool parseHelloStart(const char* kind, const unsigned char* body, uint32_t len, uint32_t& major,
                                uint32_t& minor, DataBuffer& random, DataBuffer& sessionId, unsigned& pos,
                                StringBuffer& err, LogBase& log);
    // The suite and compression method of the ServerHello are among those
    // of the ClientHello; false with the reason logged.
    static bool serverChoicesOffered(const TlsClientHello& hello, const TlsServerHello& server, LogBase& log);
    static bool constantTimeEqual(const unsigned char* a, const unsigned char* b, unsigned n);
    // What a ServerHello chooses is what this client offered and allows: the
    // version (on a renegotiation the connection's), suite and compression,
    // the renegotiation binding of RFC 5746 and, when it resumes the saved
    // session, that session's suite and version. False with the alert and
    // the reason in m_parseAlert and m_parseReason.
    bool acceptServerHello(TlsServerHello& hello, LogBase& log);
    // A ServerHello (or HelloRetryRequest) whose supported_versions chose
    // TLS 1.3: what it may carry and choose; queued on success.
    bool acceptTls13ServerHello(std::unique_ptr<TlsServerHello> hello, const std::vector<TlsHelloExtension>& exts,
                                LogBase& log);
    bool finishClientHandshakeForReuse(TlsIncomingSummary& sum, TlsEndpoint& ep, _clsTls& tls, uint32_t timeoutMs,
                                       SocketParams& sp, LogBase& log);
    bool saveSecureRenegInfo(bool asClient, LogBase& log);
    // ChangeCipherSpec, the new write keys (derived first when asked) and
    // this side's Finished, with the failure lines and reasons of each step.
    bool sendCcsAndFinished(bool clientSide, bool deriveFirst, TlsEndpoint& ep, _clsTls& tls, uint32_t timeoutMs,
                            SocketParams& sp, LogBase& log);
    // Reads the peer's Finished and compares it with the expected verify
    // data.
    bool checkPeerFinished(bool peerIsClient, TlsIncomingSummary& sum, TlsEndpoint& ep, _clsTls& tls,
                           uint32_t timeoutMs, SocketParams& sp, LogBase& log);
    // The session a later connection may resume: TLS 1.2's id and master
    // secret, or the last ticket of a TLS 1.3 connection; false without one.
    bool getSslSessionInfo(TlsSessionInfo& info);
    bool sessionWasReused() const { return m_sessionReused; }
    // The handshake resumed a session the caller handed in (an FTPS data
    // connection), not one this client kept for itself: the caller checked
    // that server already.
    bool resumedGivenSession() const { return m_sessionReused && m_offeredSession != &m_cachedSession; }
    // After the checks of a full client handshake pass: the session is kept
    // for the next connection with the same host, port and settings.
    void rememberSession(LogBase& log);
    // The key sessions are kept under for this connection; empty when none
    // are (no host name).
    void sessionCacheKey(TlsEndpoint& ep, _clsTls& tls, std::string& key);
    // The server certificates of a resumed session's first handshake.
    void restoreSessionCerts(const TlsSessionInfo& session, LogBase& log);

    // ---- key exchanges (TlsKeyExchange.cpp) ----
    bool processServerKeyExchange(const unsigned char* body, uint32_t len, LogBase& log);
    bool verifyServerKeyExchange(LogBase& log);
    bool getServerCertPublicKey(DataBuffer& keyDer, LogBase& log);
    bool buildClientKeyExchange(LogBase& log);
    bool buildClientKeyExchangeRsa(LogBase& log);
    bool buildClientKeyExchangeDh(LogBase& log);
    // The server's ECDHE share checked (a group the client offered, a
    // point on its curve) and answered with the client's.
    bool buildClientKeyExchangeEcdhe(LogBase& log);
    // The server's p, g and Ys: p of 1024 to 8192 bits, odd and prime (a
    // published group, or one tested once per process), g and Ys in
    // [2, p-2]. False with the alert in m_kexAlert.
    bool checkServerDhGroup(LogBase& log);
    bool sendClientKeyExchange(TlsEndpoint& ep, uint32_t timeoutMs, SocketParams& sp, LogBase& log);

    // ---- certificates and client authentication (TlsCertMessages.cpp) ----
    bool processIncomingCertificates(const unsigned char* body, uint32_t len, LogBase& log);
    bool processCertificateRequest(const unsigned char* body, uint32_t len, LogBase& log);
    bool processCertificateStatus(const unsigned char* body, uint32_t len, LogBase& log);
    bool processCertificateVerify(const unsigned char* body, uint32_t len, LogBase& log);
    void cacheClientCerts(SharedCertChain* chain, LogBase& log);
    bool buildCertificatesMessage(SharedCertChain* chain, DataBuffer& out, LogBase& log);
    bool sendClientCertificates(TlsEndpoint& ep, uint32_t timeoutMs, SocketParams& sp, LogBase& log);
    bool sendCertificateVerify(const _vnPublicKey& key, TlsEndpoint& ep, uint32_t timeoutMs, SocketParams& sp,
                               LogBase& log);
    // What a CertificateVerify signs before TLS 1.2 (out holds 64 bytes):
    // MD5 and SHA-1 of the messages (SSL 3.0's form under SSL 3.0).
    bool calcCertVerify(bool asClient, unsigned char* out, uint32_t& outLen, int& hashAlg, LogBase& log);
    int getNumServerCerts();
    VornX509* getServerCert(int index, LogBase& log);
    int get_NumReceivedClientCerts(LogBase& log);
    VornX509* getReceivedClientCert(int index, LogBase& log);
    int getNumAcceptedCAs();
    bool getAcceptedCA(int index, StringBuffer& out);
    bool addAcceptedCA(const char* dn);

    // ---- server handshake (TlsServerHandshake.cpp) ----
    bool serverHandshake(_clsTls& tls, TlsEndpoint& ep, uint32_t maxWaitMs, SocketParams& sp,
                         SharedCertChain& chain, LogBase& log);
    bool serverHandshake2(bool renegotiate, TlsEndpoint& ep, _clsTls& tls, uint32_t maxWaitMs, SocketParams& sp,
                          SharedCertChain& chain, LogBase& log);
    bool svrReadClientHello(bool initial, TlsEndpoint& ep, uint32_t maxWaitMs, SocketParams& sp, LogBase& log);
    bool processClientHello(const unsigned char* body, uint32_t len, TlsEndpoint& ep, LogBase& log);
    bool svrChooseProtocolVersion(TlsEndpoint& ep, uint32_t maxWaitMs, SocketParams& sp, LogBase& log);
    // alert: the one to send when no ServerHello can be built; resume: the
    // kept session the hello resumes (null: a full handshake).
    bool buildServerHello(_clsTls& tls, SharedCertChain& chain, const TlsServerSessions::Session* resume,
                          uint32_t& alert, LogBase& log);
    // The kept session the ClientHello's session id names, when it can be
    // resumed under what this hello offers and the server allows.
    bool svrFindSession(_clsTls& tls, TlsServerSessions::Session& kept, LogBase& log);
    // The abbreviated handshake of a resumed session.
    bool svrResumeSession(const TlsServerSessions::Session& kept, TlsEndpoint& ep, _clsTls& tls, uint32_t maxWaitMs,
                          SocketParams& sp, LogBase& log);
    // After a full handshake: the session kept under the ServerHello's id.
    void svrKeepSession(LogBase& log);
    // The peer's ChangeCipherSpec, its keys installed, then its Finished
    // checked: the end of a TLS 1.2 handshake whose keys are derived. sum
    // counts what has been read and not yet taken.
    bool readPeerCcsAndFinished(bool peerIsClient, TlsIncomingSummary& sum, TlsEndpoint& ep, _clsTls& tls,
                                uint32_t timeoutMs, SocketParams& sp, LogBase& log);
    bool buildServerHelloMessage(DataBuffer& out, LogBase& log);
    bool buildCertificateRequestMessage(DataBuffer& out, LogBase& log);
    bool svrProcessCertificate(TlsEndpoint& ep, LogBase& log);
    // The client's chain (m_clientCertificates, not empty): a key that
    // signs, a path to a trusted root, one of the acceptable CAs; false
    // with the alert sent.
    bool svrCheckClientChain(TlsEndpoint& ep, LogBase& log);
    bool svrProcessCertificateUrl(TlsEndpoint& ep, LogBase& log);
    bool svrProcessClientKeyExchange(TlsEndpoint& ep, SharedCertChain& chain, LogBase& log);
    bool processClientKeyExchange(const unsigned char* body, uint32_t len, LogBase& log);
    bool processClientKeyExchangeSsl3(const unsigned char* body, uint32_t len, LogBase& log);
    bool queueClientKeyExchange(const char* context, unsigned skip, const unsigned char* body, uint32_t len,
                                LogBase& log);
    bool svrProcessCertificateVerify(TlsEndpoint& ep, LogBase& log);
    // The suite for the received ClientHello: the first of this server's
    // that the client offers, that runs under the version chosen and that
    // the server's certificate key can serve (an RSA key for RSA and
    // ECDHE_RSA, an EC key for ECDHE_ECDSA), with a group both sides
    // have for ECDHE. False when there is none.
    bool chooseServerSuite(_clsTls& tls, SharedCertChain& chain, LogBase& log);
    // The ECDHE ServerKeyExchange: a fresh key on the chosen group, the
    // parameters signed with the certificate's key.
    bool buildServerKeyExchangeMessage(SharedCertChain& chain, DataBuffer& out, LogBase& log);
    // After the server has the pre-master secret: the messages up to the
    // ClientKeyExchange hashed, the master secret made.
    bool finishServerKeyExchange(TlsEndpoint& ep, LogBase& log);

    // ---- TLS 1.3 (Tls13Client.cpp) ----
    // The extensions a ClientHello adds when it offers TLS 1.3, with fresh
    // key shares: the default groups', or the one a HelloRetryRequest
    // named (with its cookie).
    void tls13ClientHelloExtensions(TlsClientHello& h, uint16_t retryGroup, const DataBuffer& cookie, LogBase& log);
    // The rest of a client handshake after a ServerHello that chose TLS 1.3.
    bool tls13ClientAfterHello(TlsIncomingSummary& sum, TlsEndpoint& ep, _clsTls& tls, uint32_t timeoutMs,
                               SocketParams& sp, LogBase& log);
    // What the server's EncryptedExtensions carry is what the client
    // offered and what may come there; false with the alert sent.
    bool tls13CheckEncryptedExtensions(const TlsRawMessage& ee, TlsEndpoint& ep, SocketParams& sp, LogBase& log);
    // The next message, which must have the type (or, when optional, null
    // without a word when it has another).
    TlsRawMessage* tls13Next(uint32_t type, TlsIncomingSummary& sum, TlsEndpoint& ep, uint32_t timeoutMs,
                             SocketParams& sp, LogBase& log, bool optional);
    void tls13Hash(const TlsRawMessage& m);
    // The certificates of a TLS 1.3 Certificate message into slot.
    static bool tls13TakeCertificates(const std::vector<std::string>& ders, TlsCertificates*& slot, LogBase& log);
    void tls13TranscriptHash(unsigned char* out) const;
    bool tls13InstallKeys(bool read, const unsigned char* secret, LogBase& log);
    bool tls13SendMessage(uint32_t type, const DataBuffer& body, TlsEndpoint& ep, uint32_t timeoutMs,
                          SocketParams& sp, LogBase& log);
    bool tls13SendCompatCcs(TlsEndpoint& ep, uint32_t timeoutMs, SocketParams& sp, LogBase& log);
    bool tls13Verify(bool peerIsServer, const TlsRawMessage& cv, const unsigned char* transcriptHash, TlsEndpoint& ep,
                     SocketParams& sp, LogBase& log);
    bool tls13CheckFinished(const unsigned char* baseKey, const TlsRawMessage& fin,
                            const unsigned char* transcriptHash, TlsEndpoint& ep, SocketParams& sp, LogBase& log);
    // The peer's CertificateVerify (when withVerify) and Finished, each
    // checked against the transcript before it.
    bool tls13ReadVerifyAndFinished(bool withVerify, const unsigned char* finishedKey, TlsIncomingSummary& sum,
                                    TlsEndpoint& ep, uint32_t timeoutMs, SocketParams& sp, LogBase& log);
    bool tls13SendFinished(const unsigned char* baseKey, TlsEndpoint& ep, uint32_t timeoutMs, SocketParams& sp,
                           LogBase& log);
    bool tls13SendCertificateAndVerify(SharedCertChain* chain, const DataBuffer& context, const DataBuffer& peerSchemes,
                                       TlsEndpoint& ep, uint32_t timeoutMs, SocketParams& sp, LogBase& log);
    // NewSessionTicket and KeyUpdate, read after the handshake.
    bool tls13PostHandshake(TlsEndpoint& ep, uint32_t timeoutMs, SocketParams& sp, LogBase& log);
    // A KeyUpdate (RFC 8446 4.6.3) from this side; requestPeer asks the peer
    // to update its keys too.
    bool sendKeyUpdate(bool requestPeer, TlsEndpoint& ep, uint32_t timeoutMs, SocketParams& sp, LogBase& log);
    // The binder of the pre_shared_key that ends the serialized hello.
    bool tls13PatchBinder(DataBuffer& msg, LogBase& log);
    // A ticket of the server, kept (with the PSK it stands for) for the
    // next connection with the same host, port and settings.
    void rememberTicket(const Tls13Messages::Ticket& t, LogBase& log);
    void sessionServerCerts(std::vector<std::string>& out, LogBase& log);
    static int64_t nowMs();
    // Forgets the TLS 1.3 state (a new handshake, or clearing).
    void resetTls13();
    // ---- TLS 1.3 server (Tls13Server.cpp) ----
    bool clientOffersTls13() const;
    // The first TLS 1.3 suite of this server's that the client offers; null
    // for none (the server then answers as a TLS 1.2 one).
    const TlsSuite* tls13ServerSuite(_clsTls& tls, LogBase& log);
    // A ServerHello or HelloRetryRequest body for TLS 1.3; keyShare is the
    // key_share extension's body, pskIdentity the pre-shared key taken (-1
    // for none).
    void tls13ServerHelloBody(const unsigned char* random, uint16_t suite, const DataBuffer& keyShare,
                              int pskIdentity, DataBuffer& body);
    bool tls13ServerHandshake(const TlsSuite& suite, TlsEndpoint& ep, _clsTls& tls, uint32_t maxWaitMs,
                              SocketParams& sp, SharedCertChain& chain, LogBase& log);
    // The index of the client's pre-shared key the server resumes (a ticket
    // it sealed, for a suite of the chosen one's hash, whose binder
    // verifies), with its session; -1 for none, -2 when a binder does not
    // verify (the alert is sent).
    int tls13ServerTakePsk(const TlsSuite& suite, TlsServerSessions::Session& session, TlsEndpoint& ep,
                           SocketParams& sp, LogBase& log);
    // The NewSessionTickets after a completed handshake, when the server
    // keeps sessions; resumed: the session this connection resumed.
    bool tls13SendTickets(const TlsServerSessions::Session* resumed, TlsEndpoint& ep, uint32_t maxWaitMs,
                          SocketParams& sp, LogBase& log);

    // ---- certificate validation (TlsCertValidation.cpp) ----
    // A path from the certificate the server sent to a trust anchor, every
    // certificate on it valid and within its constraints, the server's fit
    // for server use and issued for the host name; false with the reason
    // logged. After success the server certificates are the path, leaf
    // first, anchor last.
    bool validateServerCerts(SystemCerts* store, LogBase& log);
    // The same for a received chain: a server's for hostName, a client's
    // without one. The certificates become the path found.
    bool validateCertChain(TlsCertificates& certs, SystemCerts* store, const char* hostName, LogBase& log);

    // ---- fields ----
    bool m_closeNotifyReceived;
    uint32_t m_maxMajorVersion;
    uint32_t m_maxMinorVersion;
    bool m_exactVersion;
    uint32_t m_minMinorVersion;
    uint32_t m_majorVersion;
    uint32_t m_minorVersion;
    _clsTls* m_tlsOptions;
    uint32_t m_defaultMinRsaKeyBits;
    StringBuffer m_sniHostName;
    StringBuffer m_peerName;
    bool m_isServer;
    DataBuffer m_pendingHandshakeBytes;
    uint32_t m_certVerifyOffset;
    TlsSecurityParams* m_pendingReadParams;
    TlsSecurityParams* m_pendingWriteParams;
    bool m_sessionReused;
    SharedCertChain* m_clientCertChain;
    DataBuffer m_preMasterSecret;
    bool m_checkPreMasterVersion;
    DataBuffer m_masterSecret;
    // The running handshake uses the extended master secret (RFC 7627).
    bool m_extendedMasterSecret;
    // The PRF hash of the chosen suite (TLS 1.2): 256 or 384.
    int m_prfBits;
    // Every handshake message of the running handshake, in wire form, as
    // hashed: the session hash, Finished and CertificateVerify take what
    // hash they need of it.
    DataBuffer m_transcript;
    // This side's ephemeral ECDH key of the running handshake; owned.
    _vnEccKey* m_ecdhKey;
    // The server's key share of the running ECDHE handshake; owned.
    TlsKeyShare* m_serverShare;
    // The group the key exchange used (0 for none) and the scheme the
    // server signed it with.
    uint32_t m_kexGroup;
    uint32_t m_serverKexScheme;
    // A session this client kept for the host, port and settings, taken
    // out of the cache for the running handshake, and the key it is kept
    // under (empty: sessions are not kept for this connection).
    TlsSessionInfo m_cachedSession;
    // ---- TLS 1.3 state ----
    bool m_tls13;
    Tls13KeySchedule* m_ks13;
    std::vector<TlsKeyShare*> m_tls13Shares;
    unsigned char m_readTrafficSecret[48];
    unsigned char m_writeTrafficSecret[48];
    bool m_tls13CcsSent;
    bool m_tls13Retried;
    // The hello offers the kept ticket; the PSK's hash.
    bool m_tls13PskOffered;
    int m_tls13PskBits;
    // The client checks of this connection have passed: its tickets may be
    // kept.
    bool m_sessionChecked;
    // The last setSslProtocol named no policy: the default.
    bool m_defaultVersions = true;
    // The last ticket this connection received after its checks passed,
    // for a connection that resumes this one (FTPS data).
    TlsSessionInfo m_latestTicket;
    unsigned char m_tls13RetrySuite[2];
    std::string m_sessionCacheKey;
    bool m_peerSecureRenegotiation;
    DataBuffer m_clientVerifyData;
    DataBuffer m_serverVerifyData;
    Sha1 m_handshakeSha1;
    Md5 m_handshakeMd5;
    _vnStringTable* m_acceptableCaNames;
    TlsServerHello* m_serverHello;
    TlsHandshakeMessage* m_serverHelloDone;
    TlsCertificates* m_serverCertificates;
    TlsCertificateRequest* m_certificateRequest;
    TlsServerKeyExchange* m_serverKeyExchange;
    TlsFinished* m_serverFinished;
    TlsCertificates* m_clientCertificates;
    TlsClientHello* m_clientHello;
    TlsClientKeyExchange* m_clientKeyExchange;
    TlsFinished* m_clientFinished;
    bool m_handshakeComplete;
    // A handshake of this connection has completed (renegotiations keep it).
    bool m_sessionEstablished;
    TlsSecurityParams* m_readParams;
    TlsSecurityParams* m_writeParams;
    DataBuffer m_partialHandshake;
    unsigned char m_writeSeqNum[8];
    unsigned char m_readSeqNum[8];
    // The records one TLS 1.3 write key carries, its KeyUpdate included,
    // before the next key takes over. AES-GCM's margin (RFC 8446 5.5) ends
    // at 2^24.5 full records; ChaCha20-Poly1305's lies far beyond. One
    // round figure under the smallest serves every suite and costs one
    // update per 256 GiB. Tests lower it; below 2 it counts as 2 (the
    // KeyUpdate itself goes under the old key).
    static constexpr uint64_t kRecordsPerWriteKey = 1ull << 24;
    uint64_t m_recordsPerWriteKey = kRecordsPerWriteKey;
    ExtPtrArray m_handshakeQueue;
    DataBuffer m_appData;
    DataBuffer* m_appDataTarget;
    bool m_ccsReceived;
    unsigned char m_ccsValue;
    uint32_t m_lastAlertLevel;
    uint32_t m_lastAlertDescription;
    // The alert a parser of a received handshake message asks for when it
    // refuses the message: decode_error unless it says otherwise, 0 for
    // none. The message dispatch sends it.
    uint32_t m_parseAlert;
    // The connect-fail reason a parser asks for with its refusal; 0 leaves
    // the caller's.
    uint32_t m_parseReason;
    // The alert the building of the ClientKeyExchange asks for when it
    // refuses what the server sent (its key, its signature, its group);
    // internal_error for the library's own failures.
    uint32_t m_kexAlert;
    // The store a server validates client chains with (the listening
    // object's); null means the system roots and trusted roots only.
    SystemCerts* m_clientCertStore;
    // The DER of the certificates the server sent, kept by the first
    // validation of a Certificate message so that a later one starts from
    // them.
    std::vector<std::string> m_serverCertsSent;
    // Not owned; null when nobody checks the server.
    TlsServerCheck* m_serverCheck;
    // The alert that tells the server why the last validation of its chain
    // failed (unknown_ca, certificate_expired, bad_certificate,
    // certificate_unknown); 0 after one that passed.
    uint32_t m_certAlert;
    // A server's: the sessions it resumes and the key of its tickets (the
    // listening object's, set for the length of a handshake); null when
    // it resumes none.
    TlsServerSessions* m_serverSessions = nullptr;

    // ---- the order of the peer's messages ----
    // A handshake runs: m_peerMayNext holds a bit (typeBit) for each
    // handshake message the peer may send next, m_peerCcsNext whether its
    // ChangeCipherSpec may; each message received moves them on, so a
    // message out of its place is refused before any parser reads it.
    bool m_handshakeRunning;
    uint32_t m_peerMayNext;
    bool m_peerCcsNext;
    // The running handshake's ServerHello answered status_request.
    bool m_statusAnswered;
    // The running client handshake answers a HelloRequest.
    bool m_renegotiating;
    // The saved session the ClientHello offers; null for none. Not owned.
    const TlsSessionInfo* m_offeredSession;
    // Application data that arrives while a renegotiation runs (under the
    // old keys), handed on once the new handshake has completed and its
    // server passed the checks; wiped when it fails.
    DataBuffer m_heldAppData;

    // ---- the engine lock ----
    // Scope holder of the engine lock that counts its depth, so a blocking
    // wait can leave the lock completely and take it back.
    class EngineLock {
    public:
        explicit EngineLock(TlsProtocol& p);
        ~EngineLock();

    private:
        TlsProtocol& m_p;
    };
    // Leaves the lock for the length of a scope, however deep it is held.
    class Unlocked {
    public:
        explicit Unlocked(TlsProtocol& p);
        ~Unlocked();

    private:
        TlsProtocol& m_p;
        int m_depth;
    };

private:
    void lockEngine();
    void unlockEngine();
    // Queues a parsed message; false (and internal_error to send) when it
    // could not be made or queued.
    bool queueMessage(TlsHandshakeMessage* msg);
    // The parser of a message of the type, which queues it; false with the
    // alert to send in m_parseAlert.
    bool parseHandshakeMessage(TlsEndpoint& ep, uint32_t type, const unsigned char* body, uint32_t len,
                               LogBase& log);
    TlsHandshakeMessage* dqOfType(uint32_t type, const char* logLine, LogBase& log);

    int m_lockDepth;
    // One sender at a time, from sealing a record to its last byte on the
    // wire: a reading thread may answer a KeyUpdate or send an alert while
    // the application writes, and two records sealed under one sequence
    // number, or sent out of order, would reuse an AEAD nonce or break the
    // stream. Taken only with the engine lock left (SendTurn), so that a
    // sender on the wire can take the engine back.
    std::mutex m_sendTurn;
    class SendTurn {
    public:
        explicit SendTurn(TlsProtocol& p);
        ~SendTurn();

    private:
        TlsProtocol& m_p;
    };
    // The record being sent, used only under m_sendTurn.
    DataBuffer m_sendWork;
    // While a handshake runs, the records of one flight are gathered and go
    // out in one send when the engine next waits for the peer (or the
    // handshake ends), so that no flight is split into segments that wait
    // on delayed acknowledgements.
    bool m_gatherFlight;
    DataBuffer m_flight;

public:
    // Marks a handshake as running for the length of a scope (endHandshake
    // when it ends, however it ends).
    class HandshakeScope {
    public:
        explicit HandshakeScope(TlsProtocol& p) : m_p(p) {}
        ~HandshakeScope() { m_p.endHandshake(); }

    private:
        TlsProtocol& m_p;
    };
    // Sends the gathered flight; true when there was none.
    bool flushFlight(TlsEndpoint& ep, uint32_t maxWaitMs, SocketParams& sp, LogBase& log);
    // Gathers the records of a handshake's flights for the length of a scope.
    class FlightScope {
    public:
        FlightScope(TlsProtocol& p, TlsEndpoint& ep, uint32_t maxWaitMs, SocketParams& sp, LogBase& log);
        ~FlightScope();

    private:
        TlsProtocol& m_p;
        TlsEndpoint& m_ep;
        uint32_t m_maxWaitMs;
        SocketParams& m_sp;
        LogBase& m_log;
        bool m_saved;
    };
};
