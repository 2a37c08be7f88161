/*
 * Runs the receiving half of a TLS connection and manages the state that connection holds.
 * readHandshakeMessages calls readIncomingMessages, which waits for the peer and passes each
 * record to processTlsRecord; handshake records are joined into whole messages, checked against
 * the expected order, parsed and put on m_handshakeQueue, from which the dq methods take them. The
 * order check is a small state machine (m_peerMayNext, m_peerCcsNext) that beginHandshake opens,
 * afterReceived moves on and endHandshake closes. Shared state is guarded by a recursive engine
 * lock that is left completely around blocking calls, so it may have changed when such a call
 * returns. Outgoing flights are gathered in m_flight and must be flushed before the engine waits
 * for an answer.
 */
#include "tls/TlsProtocol.h"

#include <cstring>
#include <new>

#include "cert/SharedCertChain.h"
#include "core/vnStringTable.h"
#include "crypto/CryptoWipe.h"
#include "crypto/Sha2.h"
#include "frame/LogBase.h"
#include "net/SocketParams.h"
#include "pubkey/vnEccKey.h"
#include "tls/TlsEndpoint.h"
#include "tls/TlsHandshakeMessages.h"
#include "tls/Tls13KeySchedule.h"
#include "tls/TlsKeyShare.h"
#include "tls/TlsSecurityParams.h"
#include "tls/clsTls.h"

// ---- small records ----

void TlsRawRecord::clear()
{
    // readIncomingMessages reads record after record into one object, so every field goes back to
    // its start value here; a flag left over, such as m_decrypted, would make the next record be
    // read wrongly.
    m_contentType = 0;
    m_major = 0;
    m_minor = 0;
    m_decrypted = false;
    m_explicitIvLen = 0;
    m_fragment.clear();
    m_fromSsl2Hello = false;
}

void TlsIncomingSummary::logSummary(LogBase& log) const
{
    LogContextExitor ctx(log, "TlsIncomingSummary");
    log.LogDataUint32("m_numHandshake", m_numHandshake);
    log.LogDataUint32("m_numCcs", m_numCcs);
    log.LogDataUint32("m_numApp", m_numApp);
    log.LogDataUint32("m_numFatal", m_numFatal);
    log.LogDataUint32("m_numWarning", m_numWarning);
    log.LogDataUint32("m_numCloseNotify", m_numCloseNotify);
}

// ---- the engine lock ----

TlsProtocol::EngineLock::EngineLock(TlsProtocol& p) : m_p(p) { m_p.lockEngine(); }

// Depth and lock are released together, so an EngineLock has to end on the thread that made it and
// inside any scope that encloses it.
TlsProtocol::EngineLock::~EngineLock() { m_p.unlockEngine(); }

// The calling thread must hold the engine, since m_lockDepth is read without taking it. Only holds
// made through lockEngine are counted; a direct enterCriticalSection would stay held through the
// scope.
TlsProtocol::Unlocked::Unlocked(TlsProtocol& p) : m_p(p), m_depth(p.m_lockDepth)
{
    // The count is zeroed while the lock is still held, because after the last leave another
    // thread may be counting its own holds. With a depth of 2 the lock is left twice here, and the
    // destructor enters it twice and writes 2 back.
    m_p.m_lockDepth = 0;
    for (int i = 0; i < m_depth; ++i)
        m_p.leaveCriticalSection();
}

TlsProtocol::Unlocked::~Unlocked()
{
    // The lock is taken back before the depth is written, so the write cannot collide with another
    // thread's count. That thread has left all its holds by then, and its count is back at zero.
    for (int i = 0; i < m_depth; ++i)
        m_p.enterCriticalSection();
    m_p.m_lockDepth = m_depth;
}

// On return this thread has both the turn and its former hold on the engine. The engine was free
// in between, so a caller must not rely on what it read from the engine's fields before.
TlsProtocol::SendTurn::SendTurn(TlsProtocol& p) : m_p(p)
{
    Unlocked u(m_p);
    m_p.m_sendTurn.lock();
}

// The turn is given up while the engine may still be held, which cannot block: unlocking a mutex
// waits for nobody.
TlsProtocol::SendTurn::~SendTurn() { m_p.m_sendTurn.unlock(); }

void TlsProtocol::lockEngine()
{
    // The depth is changed only with the lock held, so it needs no atomic type: it is raised after
    // entering here and lowered before leaving in unlockEngine.
    enterCriticalSection();
    ++m_lockDepth;
}

void TlsProtocol::unlockEngine()
{
    --m_lockDepth;
    leaveCriticalSection();
}

// ---- gathered flights ----

TlsProtocol::FlightScope::FlightScope(TlsProtocol& p, TlsEndpoint& ep, uint32_t maxWaitMs, SocketParams& sp,
                                      LogBase& log)
    : m_p(p), m_ep(ep), m_maxWaitMs(maxWaitMs), m_sp(sp), m_log(log), m_saved(p.m_gatherFlight)
{
    // The former value is kept in m_saved, so scopes can be nested: an inner one restores true and
    // gathering goes on for the outer one.
    m_p.m_gatherFlight = true;
}

TlsProtocol::FlightScope::~FlightScope()
{
    // The last flight goes out here even when the handshake failed or returned early. A destructor
    // has no result to give, so a failed send shows only in the log line flushFlight writes.
    m_p.flushFlight(m_ep, m_maxWaitMs, m_sp, m_log);
    m_p.m_gatherFlight = m_saved;
}

bool TlsProtocol::flushFlight(TlsEndpoint& ep, uint32_t maxWaitMs, SocketParams& sp, LogBase& log)
{
    // An empty flight counts as success and takes no turn, so callers can flush before every wait
    // at no cost.
    if (m_flight.getSize() == 0)
        return true;
    SendTurn turn(*this);
    // The bytes move to a local buffer because the engine is left during the send, and another
    // thread may then gather new records into m_flight. Bytes whose send fails are not put back.
    DataBuffer flight;
    flight.takeData(m_flight);
    m_flight.clear();
    bool ok;
    {
        // This inner scope ends before the turn does: the engine is taken back first, and only
        // then may the next sender start. The turn therefore covers the whole send and keeps
        // records in order on the wire.
        Unlocked u(*this);
        ok = ep.SendBytes(flight, 4096, maxWaitMs, log, sp);
    }
    if (!ok)
        log.LogError("Failed to send TLS message.");
    return ok;
}

// ---- construction and clearing ----

TlsProtocol::TlsProtocol()
    : m_closeNotifyReceived(false),
      m_maxMajorVersion(3),
      m_maxMinorVersion(3),
      m_exactVersion(false),
      m_minMinorVersion(0),
      m_majorVersion(0),
      m_minorVersion(0),
      m_tlsOptions(nullptr),
      m_defaultMinRsaKeyBits(512),
      m_isServer(false),
      m_certVerifyOffset(0),
      m_pendingReadParams(TlsSecurityParams::createNewObject()),
      m_pendingWriteParams(TlsSecurityParams::createNewObject()),
      m_sessionReused(false),
      m_clientCertChain(nullptr),
      m_checkPreMasterVersion(true),
      m_extendedMasterSecret(false),
      m_prfBits(256),
      m_ecdhKey(nullptr),
      m_serverShare(nullptr),
      m_tls13(false),
      m_ks13(nullptr),
      m_tls13CcsSent(false),
      m_tls13Retried(false),
      m_tls13PskOffered(false),
      m_tls13PskBits(256),
      m_sessionChecked(false),
      m_kexGroup(0),
      m_serverKexScheme(0),
      m_peerSecureRenegotiation(false),
      m_acceptableCaNames(_vnStringTable::createNewObject()),
      m_serverHello(nullptr),
      m_serverHelloDone(nullptr),
      m_serverCertificates(nullptr),
      m_certificateRequest(nullptr),
      m_serverKeyExchange(nullptr),
      m_serverFinished(nullptr),
      m_clientCertificates(nullptr),
      m_clientHello(nullptr),
      m_clientKeyExchange(nullptr),
      m_clientFinished(nullptr),
      m_handshakeComplete(false),
      m_sessionEstablished(false),
      m_readParams(TlsSecurityParams::createNewObject()),
      m_writeParams(TlsSecurityParams::createNewObject()),
      m_appDataTarget(nullptr),
      m_ccsReceived(false),
      m_ccsValue(0),
      m_lastAlertLevel(0),
      m_lastAlertDescription(0),
      m_parseAlert(0),
      m_parseReason(0),
      m_kexAlert(80),
      m_clientCertStore(nullptr),
      m_serverCheck(nullptr),
      m_certAlert(0),
      m_handshakeRunning(false),
      m_peerMayNext(0),
      m_peerCcsNext(false),
      m_statusAnswered(false),
      m_renegotiating(false),
      m_offeredSession(nullptr),
      m_lockDepth(0),
      m_gatherFlight(false)
{
    // Each direction counts its records from zero.
    std::memset(m_writeSeqNum, 0, 8);
    std::memset(m_readSeqNum, 0, 8);
    m_preMasterSecret.setSecure();
    m_masterSecret.setSecure();
    m_clientVerifyData.setSecure();
    m_serverVerifyData.setSecure();
    m_appData.setSecure();
    m_heldAppData.setSecure();
    // The queue deletes what is still in it when it is emptied, so messages that were never
    // dequeued do not leak. A message taken out with removeAt belongs to the caller.
    m_handshakeQueue.m_ownsObjects = true;
    // Both running hashes must be started before the first handshake bytes reach them.
    m_handshakeMd5.initialize();
    m_handshakeSha1.initialize();
}

// The state is cleared without being created again, so the parameter pointers are null afterwards.
// The clearing needs a log to write to, and a destructor has none from a caller, hence the
// LogNull.
TlsProtocol::~TlsProtocol()
{
    LogNull nolog;
    tlsClearAll(false, true, nolog);
    m_appData.secureClear();
    m_heldAppData.secureClear();
    m_partialHandshake.secureClear();
}

// All four parameter objects must exist and pass their own check. A null one counts as invalid,
// which is also the state after tlsClearAll with recreate false.
bool TlsProtocol::checkObjectValidity() const
{
    return m_readParams && m_readParams->checkValidity() && m_writeParams && m_writeParams->checkValidity() &&
           m_pendingReadParams && m_pendingReadParams->checkValidity() && m_pendingWriteParams &&
           m_pendingWriteParams->checkValidity();
}

// Every pointer is set to null after its delete, so a second call does no harm and a later
// handshake can test for null to see what has arrived. Messages still waiting in m_handshakeQueue
// are not touched here.
void TlsProtocol::clearHandshakeMessages()
{
    delete m_serverHello;
    delete m_serverHelloDone;
    delete m_serverCertificates;
    delete m_certificateRequest;
    delete m_serverKeyExchange;
    delete m_serverFinished;
    delete m_clientCertificates;
    delete m_clientHello;
    delete m_clientKeyExchange;
    delete m_clientFinished;
    m_serverHello = nullptr;
    m_serverHelloDone = nullptr;
    m_serverCertificates = nullptr;
    m_certificateRequest = nullptr;
    m_serverKeyExchange = nullptr;
    m_serverFinished = nullptr;
    m_clientCertificates = nullptr;
    m_clientHello = nullptr;
    m_clientKeyExchange = nullptr;
    m_clientFinished = nullptr;
    // The ephemeral keys and key shares go with the messages: they belong to one handshake, and a
    // new one must not find the old ones.
    delete m_ecdhKey;
    m_ecdhKey = nullptr;
    delete m_serverShare;
    m_serverShare = nullptr;
    for (TlsKeyShare* s : m_tls13Shares)
        delete s;
    m_tls13Shares.clear();
}

// The chain is reference counted and may have other holders, so only this engine's reference is
// dropped. The logging comes first because the chain may be gone after decRefCount.
void TlsProtocol::clearClientCerts(LogBase& log)
{
    if (log.m_verbose) {
        log.LogInfo("Clearing TLS client certificates.");
        if (m_clientCertChain)
            m_clientCertChain->logCertChain(log);
    }
    if (m_clientCertChain)
        m_clientCertChain->decRefCount();
    m_clientCertChain = nullptr;
}

// Returns the engine to the state before any TLS 1.3 choice. m_tls13 matters most: while it is
// set, handshake messages are queued unparsed and the order check for earlier versions is
// bypassed.
void TlsProtocol::resetTls13()
{
    m_tls13 = false;
    delete m_ks13;
    m_ks13 = nullptr;
    m_tls13CcsSent = false;
    m_tls13Retried = false;
    m_tls13PskOffered = false;
    m_sessionChecked = false;
    m_latestTicket.clearSessionInfo();
    // The traffic secrets are fixed arrays that no destructor wipes, so they are overwritten here
    // explicitly.
    secureWipe(m_readTrafficSecret, sizeof(m_readTrafficSecret));
    secureWipe(m_writeTrafficSecret, sizeof(m_writeTrafficSecret));
}

// With recreate the engine is ready for another connection; without it the parameter objects stay
// null and the engine can only be destroyed or cleared again. clearCaTable false leaves the table
// of acceptable CA names as it is.
void TlsProtocol::tlsClearAll(bool recreate, bool clearCaTable, LogBase& log)
{
    EngineLock lock(*this);
    // Invalid parameters are only reported. Clearing goes on, since the objects are replaced or
    // dropped anyway.
    if (!checkObjectValidity())
        log.LogError("TLS security parameters are corrupt.");
    clearHandshakeMessages();
    // The options object goes as well, so checkCreateTlsOptions has to run again before the next
    // use of m_tlsOptions.
    if (m_tlsOptions)
        m_tlsOptions->deleteSelf();
    m_tlsOptions = nullptr;
    if (clearCaTable) {
        delete m_acceptableCaNames;
        m_acceptableCaNames = nullptr;
    }
    m_preMasterSecret.secureClear();
    m_masterSecret.secureClear();
    resetTls13();
    delete m_pendingReadParams;
    delete m_pendingWriteParams;
    m_pendingReadParams = nullptr;
    m_pendingWriteParams = nullptr;
    // Messages received but never taken are deleted here; otherwise the next handshake would
    // dequeue them as its own.
    m_handshakeQueue.removeAllObjects();
    delete m_readParams;
    delete m_writeParams;
    m_readParams = nullptr;
    m_writeParams = nullptr;
    clearClientCerts(log);
    m_sessionReused = false;
    m_closeNotifyReceived = false;
    m_ccsReceived = false;
    m_ccsValue = 0;
    m_handshakeComplete = false;
    m_sessionEstablished = false;
    m_appDataTarget = nullptr;
    // What a previous connection on this engine left unread is not the next one's.
    m_appData.secureClear();
    m_heldAppData.secureClear();
    m_partialHandshake.secureClear();
    m_pendingHandshakeBytes.secureClear();
    m_certVerifyOffset = 0;
    m_flight.clear();
    // Closes the order check and forgets m_offeredSession, which points to a session this engine
    // does not own.
    endHandshake();
    // The next connection agrees its own version; until then nothing (a
    // parser, an alert's record) reads the last one's.
    m_majorVersion = 0;
    m_minorVersion = 0;
    if (recreate) {
        // checkObjectValidity needs all four parameter objects, so all four are made anew. The CA
        // table is made only when it was deleted above; otherwise the kept one would be lost.
        m_pendingReadParams = TlsSecurityParams::createNewObject();
        m_pendingWriteParams = TlsSecurityParams::createNewObject();
        if (clearCaTable)
            m_acceptableCaNames = _vnStringTable::createNewObject();
        m_readParams = TlsSecurityParams::createNewObject();
        m_writeParams = TlsSecurityParams::createNewObject();
    }
}

bool TlsProtocol::checkCreateTlsOptions()
{
    // The default minimum RSA key size is applied only when the options are first made; existing
    // options keep their own value. False means the allocation failed.
    if (!m_tlsOptions) {
        m_tlsOptions = new (std::nothrow) _clsTls();
        if (m_tlsOptions)
            m_tlsOptions->m_minRsaKeySize = (int)m_defaultMinRsaKeyBits;
    }
    return m_tlsOptions != nullptr;
}

// ---- the reading loop ----

bool TlsProtocol::readIncomingMessages(TlsEndpoint& ep, uint32_t maxWaitMs, SocketParams& sp,
                                       TlsIncomingSummary& sum, LogBase& log)
{
    LogContextExitor ctx(log, "readIncomingMessages", log.m_verboseTls != 0);
    // What has been gathered must go out before waiting: the peer may need this flight before it
    // answers, and both sides would otherwise wait until the timeout.
    if (!flushFlight(ep, maxWaitMs, sp, log))
        return false;
    bool ready;
    {
        // The wait may last up to maxWaitMs, and other threads can send or change the engine's
        // state meanwhile.
        Unlocked u(*this);
        ready = ep.waitForDataHB(maxWaitMs, sp, log);
    }
    if (!ready) {
        log.LogDataUint32("idleTimeoutMs", maxWaitMs);
        sp.logSocketResults("tlsReadIncoming", log);
        return false;
    }
    // sum may carry counts from earlier calls, so progress is measured against its value on entry,
    // not against zero.
    uint32_t before = sum.totalMsgCount();
    TlsRawRecord rec;
    for (;;) {
        if (!readTlsRecord(ep, maxWaitMs, sp, log, rec))
            return false;
        if (!processTlsRecord(ep, sp, rec, sum, log))
            return false;
        // Not every record counts: an ignored ChangeCipherSpec or a piece of a long message leaves
        // the total unchanged, and reading goes on. A message of 40004 bytes with its header needs
        // at least three records (16384, 16384 and 7236), and only the last one ends the loop.
        if (sum.totalMsgCount() != before)
            return true;
    }
}

bool TlsProtocol::readHandshakeMessages(TlsIncomingSummary& sum, bool stopAtCcs, TlsEndpoint& ep, SocketParams& sp,
                                        uint32_t maxWaitMs, LogBase& log)
{
    LogContextExitor ctx(log, "readHandshakeMessages");
    // One record can hold several messages, so some may be waiting already and nothing is read
    // then. The caller has to lower the count as it takes messages; a count left standing makes
    // this return true with an empty queue.
    if ((stopAtCcs && sum.m_numCcs) || sum.m_numHandshake)
        return true;
    for (;;) {
        if (!readIncomingMessages(ep, maxWaitMs, sp, sum, log))
            return false;
        // Fatal alerts are tested before the counts below, so a handshake message that arrived
        // earlier in the same sum does not hide the alert.
        if (sum.m_numFatal) {
            log.LogError("Aborting handshake because of fatal alert.");
            return false;
        }
        if (stopAtCcs && sum.m_numCcs)
            return true;
        if (sum.m_numHandshake)
            return true;
        // Warnings that never end would keep the handshake reading for ever.
        if (sum.m_numWarning > kMaxWarningsPerHandshake) {
            log.LogError("Too many warning alerts during the handshake.");
            sendFatalAlert(10, ep, log);
            return false;
        }
    }
}

bool TlsProtocol::processTlsRecord(TlsEndpoint& ep, SocketParams& sp, TlsRawRecord& rec, TlsIncomingSummary& sum,
                                   LogBase& log)
{
    LogContextExitor ctx(log, "processTlsRecord", log.m_verboseTls != 0);
    switch (rec.m_contentType) {
    // This value is 0x100, above what the one-byte content type on the wire can hold, so no peer
    // can send it. The record is dropped without being counted.
    case kTls13IgnoredCcs:
        return true;
    case kCtChangeCipherSpec: {
        // TLS 1.3's compatibility ChangeCipherSpec, before the keys change.
        if ((m_tls13 || m_tls13Retried) && m_handshakeRunning && rec.m_fragment.getSize() == 1 &&
            rec.m_fragment.byteAt(0) == 1)
            return true;
        // RFC 5246 7.1: the peer's ChangeCipherSpec comes at one place of
        // a handshake, and no handshake message spans it: the keys change
        // between two messages.
        const char* refused = !m_handshakeRunning ? "Received ChangeCipherSpec outside a handshake."
                              : !m_peerCcsNext   ? "Unexpected ChangeCipherSpec."
                              : m_partialHandshake.getSize()
                                  ? "A handshake message is split across the ChangeCipherSpec."
                                  : nullptr;
        if (refused) {
            log.LogError(refused);
            sp.m_connectFailReason = 102;
            sendFatalAlert(10, ep, log);
            return false;
        }
        bool ok = processChangeCipherSpec(ep, rec, log);
        // The place for a ChangeCipherSpec is used up, so a second one in the same handshake is
        // refused, and the only handshake message let through next is Finished (bit 20, 0x100000).
        m_peerCcsNext = false;
        m_peerMayNext = typeBit(TlsHandshakeMessage::kFinished);
        ++sum.m_numCcs;
        return ok;
    }
    case kCtAlert:
        return processAlert(ep, rec, sum, log);
    case kCtHandshake:
        return processHandshakeRecord(ep, sp, rec, sum, log);
    case kCtApplicationData: {
        // Before the first handshake has completed there is no session to
        // carry data; a peer that sends some is not read on.
        if (!m_sessionEstablished) {
            // Alert 10 is unexpected_message, the answer used throughout for something sent at the
            // wrong time.
            log.LogError("Received application data before the handshake completed.");
            sendFatalAlert(10, ep, log);
            return false;
        }
        // After the peer's ChangeCipherSpec only its Finished may come: data
        // under keys no Finished has confirmed is not read on.
        if (m_handshakeRunning && m_ccsReceived) {
            log.LogError("Received application data between the ChangeCipherSpec and the Finished.");
            sp.m_connectFailReason = 102;
            sendFatalAlert(10, ep, log);
            return false;
        }
        bool ok = processApplicationData(ep, rec, log);
        ++sum.m_numApp;
        return ok;
    }
    default:
        log.LogError("Invalid TLS record type.");
        log.LogDataUint32("contentType", rec.m_contentType);
        sendFatalAlert(10, ep, log);
        return false;
    }
}

bool TlsProtocol::processHandshakeRecord(TlsEndpoint& ep, SocketParams& sp, TlsRawRecord& rec,
                                         TlsIncomingSummary& sum, LogBase& log)
{
    LogContextExitor ctx(log, "processHandshakeRecord");
    unsigned skip = 0;
    // From TLS 1.1 (minor 2) on, a decrypted fragment can still have its explicit IV in front. It
    // must not reach the message buffer, where its first bytes would be taken for a type and a
    // length.
    if (rec.m_decrypted && rec.m_major == 3 && rec.m_minor >= 2 && rec.m_explicitIvLen) {
        skip = rec.m_explicitIvLen;
        // A fragment that is all IV has no handshake bytes. The test also keeps the subtraction
        // below from wrapping.
        if (rec.m_fragment.getSize() <= skip) {
            log.LogError("Received handshake record that was too small.");
            sendFatalAlert(47, ep, log);
            return false;
        }
    }
    // Messages are gathered in place, so a long message spread over many
    // records is copied once, not once per record.
    DataBuffer& bytes = m_partialHandshake;
    bytes.append(rec.m_fragment.getData2() + skip, rec.m_fragment.getSize() - skip);
    unsigned pos = 0;
    bool ok = true;
    // Refuses what is left of the record at pos, a message of the type
    // (its first byte): the alert goes out and the bytes are dropped.
    auto refuse = [&](const char* line, uint32_t type) {
        log.LogError(line);
        // logHandshakeMessageType writes an error for a code it does not know, so types that fail
        // peerSends are logged as plain numbers.
        if (peerSends(type))
            logHandshakeMessageType("messageType", type, log);
        else
            log.LogDataUint32("messageType", type);
        sp.m_connectFailReason = 102;
        sendFatalAlert(10, ep, log);
        ok = false;
        // Moving pos to the end makes the code after the loop empty the buffer, so nothing of a
        // refused message is left in front of a later record.
        pos = bytes.getSize();
    };
    while (pos < bytes.getSize()) {
        // p points into m_partialHandshake, and so does the body handed to the parser. That is why
        // consumed messages are only skipped inside the loop and cut off after it.
        const unsigned char* p = bytes.getData2();
        unsigned left = bytes.getSize() - pos;
        if (left < 4) {
            // Even the start of a message the handshake has no place for
            // (after the peer's flight or its Finished) is refused.
            if (m_handshakeRunning && m_peerMayNext == 0) {
                refuse("Handshake message out of order.", p[pos]);
                break;
            }
            if (log.m_verboseTls)
                log.LogInfo("Partial handshake message. (1)");
            break;
        }
        uint32_t type = p[pos];
        // The length is three bytes, high byte first, and leaves out the four header bytes. The
        // header 0b 00 01 2c is a Certificate (type 11) with a body of 300 bytes, so pos moves on
        // by 304.
        uint32_t len = ((uint32_t)p[pos + 1] << 16) | ((uint32_t)p[pos + 2] << 8) | p[pos + 3];
        if (log.m_verboseTls) {
            logHandshakeMessageType("handshakeMessageType", type, log);
            log.LogHex("handshakeMessageLen", len);
            log.LogDataUint32("handshakeMessageLen", len);
            log.LogDataUint32("nBytesLeft", left - 4);
        }
        // A type no handshake message has, or one the peer's side never
        // sends, fails before its body is gathered.
        if (!peerSends(type)) {
            log.LogError("Unexpected handshake message type.");
            log.LogDataUint32("messageType", type);
            sp.m_connectFailReason = 102;
            sendFatalAlert(10, ep, log);
            ok = false;
            pos = bytes.getSize();
            break;
        }
        // A message out of its place in the handshake is refused before a
        // parser reads it: what a parser would make of it (it may read the
        // version, not yet agreed) never decides the answer.
        if (!mayReceive(type)) {
            refuse("Handshake message out of order.", type);
            break;
        }
        // The announced length decides, before the body is collected, so a client cannot make the
        // server buffer more than this for one message. Exactly 131396 bytes is still accepted.
        if (m_isServer && len > kMaxClientMessageLen) {
            logHandshakeMessageType("handshakeMessageType", type, log);
            log.LogError("Handshake message from the client longer than the server's limit of 131396 bytes.");
            log.LogDataUint32("handshakeMessageLen", len);
            sendFatalAlert(47, ep, log);
            ok = false;
            pos = bytes.getSize();
            break;
        }
        // left is at least 4 here, so the subtraction cannot wrap. With 100 bytes left and a
        // length of 300, the 96 body bytes stay in the buffer and the next record is appended to
        // them.
        if (left - 4 < len) {
            if (log.m_verboseTls)
                log.LogInfo("Partial message. (2)");
            break;
        }
        // These bytes are kept for the handshake hashes, header included. HelloRequest is left
        // out, as TLS excludes it from those hashes, and a TLS 1.3 handshake hashes its own
        // messages.
        if (!rec.m_fromSsl2Hello && type != TlsHandshakeMessage::kHelloRequest && !m_tls13) {
            // The offset is taken before the append, so it marks where CertificateVerify begins:
            // its signature covers the messages before it, not the message itself.
            if (type == TlsHandshakeMessage::kCertificateVerify)
                m_certVerifyOffset = m_pendingHandshakeBytes.getSize();
            m_pendingHandshakeBytes.append(p + pos, 4 + len);
        }
        if (!processHandshakeMessage2(ep, sp, type, p + pos + 4, len, log)) {
            ok = false;
            pos = bytes.getSize();
            break;
        }
        // The order moves on only after the message has been parsed and queued, because
        // afterReceived reads a ServerHello back from the queue. The next message in the same
        // record is then checked against the new state.
        afterReceived(type);
        ++sum.m_numHandshake;
        pos += 4 + len;
    }
    // A partial message at the end stays for the next record. When pos is 0 nothing was consumed
    // and the buffer is already right.
    if (pos >= bytes.getSize())
        bytes.clear();
    else if (pos)
        bytes.removeHead(pos);
    return ok;
}

bool TlsProtocol::queueMessage(TlsHandshakeMessage* msg)
{
    // Takes ownership in every case: the queue has the message, or it is deleted here. A null from
    // a failed allocation ends the same way, with alert 80 (internal_error), so callers can pass
    // the result of new unchecked.
    if (msg && m_handshakeQueue.appendObject(msg))
        return true;
    delete msg;
    m_parseAlert = 80;
    return false;
}

// Depends on role and version only, not on the point the handshake has reached; that is
// mayReceive's part. A server sends CertificateVerify only in TLS 1.3, for example, so a client
// refuses it under older versions.
bool TlsProtocol::peerSends(uint32_t type) const
{
    switch (type) {
    case TlsHandshakeMessage::kCertificateVerify:
        return m_isServer || m_tls13;
    case TlsHandshakeMessage::kClientHello:
    case TlsHandshakeMessage::kClientKeyExchange:
    case TlsHandshakeMessage::kCertificateUrl:
        return m_isServer;
    case TlsHandshakeMessage::kHelloRequest:
    case TlsHandshakeMessage::kServerHello:
    case TlsHandshakeMessage::kNewSessionTicket:
    case TlsHandshakeMessage::kServerKeyExchange:
    case TlsHandshakeMessage::kCertificateRequest:
    case TlsHandshakeMessage::kServerHelloDone:
    case TlsHandshakeMessage::kCertificateStatus:
        return !m_isServer;
    case TlsHandshakeMessage::kEncryptedExtensions:
        return !m_isServer && m_tls13;
    case TlsHandshakeMessage::kKeyUpdate:
        return m_tls13;
    case TlsHandshakeMessage::kCertificate:
    case TlsHandshakeMessage::kFinished:
        return true;
    default:
        return false;
    }
}

bool TlsProtocol::mayReceive(uint32_t type) const
{
    // TLS 1.3 reads its messages in their order itself; after the
    // handshake, tickets and key updates.
    if (m_tls13) {
        if (m_handshakeRunning)
            return true;
        return type == TlsHandshakeMessage::kKeyUpdate || (!m_isServer && type == TlsHandshakeMessage::kNewSessionTicket);
    }
    // Between handshakes the only message let in is the one that asks for a renegotiation, and
    // only when a session exists to renegotiate.
    if (!m_handshakeRunning)
        return m_sessionEstablished &&
               type == (m_isServer ? TlsHandshakeMessage::kClientHello : TlsHandshakeMessage::kHelloRequest);
    // typeBit gives 0 for types from 32 up, so such a type can never match.
    return (m_peerMayNext & typeBit(type)) != 0;
}

// Must run before the first message of a handshake is read: while m_handshakeRunning is false,
// mayReceive refuses the opening messages of a new connection.
void TlsProtocol::beginHandshake(uint32_t firstTypes)
{
    m_handshakeRunning = true;
    m_peerMayNext = firstTypes;
    m_peerCcsNext = false;
    m_statusAnswered = false;
}

// After this a ChangeCipherSpec is refused. Calling it twice does no harm, so clearing and a
// scope's end can both do so.
void TlsProtocol::endHandshake()
{
    m_handshakeRunning = false;
    m_peerMayNext = 0;
    m_peerCcsNext = false;
    m_statusAnswered = false;
    m_renegotiating = false;
    m_offeredSession = nullptr;
}

void TlsProtocol::afterReceived(uint32_t type)
{
    typedef TlsHandshakeMessage M;
    if (!m_handshakeRunning || m_tls13)
        return;
    // Both start closed: a type that sets neither stops the peer until the handshake code opens
    // the next step, after this side has sent its own flight.
    uint32_t next = 0;
    bool ccs = false;
    if (!m_isServer) {
        // RFC 5246 7.3: Certificate, CertificateStatus (when the ServerHello
        // answered status_request), ServerKeyExchange, CertificateRequest,
        // ServerHelloDone; after a ServerHello that resumes, the
        // ChangeCipherSpec.
        const uint32_t afterCert = typeBit(M::kServerKeyExchange) | typeBit(M::kCertificateRequest) |
                                   typeBit(M::kServerHelloDone);
        switch (type) {
        case M::kServerHello: {
            // The parser has just appended the ServerHello, so it is the last element of the
            // queue. The cast depends on that: nothing else may be queued between parsing and this
            // call.
            const TlsServerHello* h =
                static_cast<const TlsServerHello*>(m_handshakeQueue.elementAt(m_handshakeQueue.getSize() - 1));
            m_statusAnswered = h && h->m_statusRequest;
            // A resumed session has no certificates or key exchange, so no message bit is set and
            // only the ChangeCipherSpec may follow.
            if (h && h->m_resumes)
                ccs = true;
            else
                next = typeBit(M::kCertificate);
            break;
        }
        // With a status answer promised, bits 12, 13, 14 and 22 are open (0x407000).
        // CertificateStatus stays optional: the server may go straight on to the messages after
        // it.
        case M::kCertificate: next = afterCert | (m_statusAnswered ? typeBit(M::kCertificateStatus) : 0); break;
        case M::kCertificateStatus: next = afterCert; break;
        case M::kServerKeyExchange: next = typeBit(M::kCertificateRequest) | typeBit(M::kServerHelloDone); break;
        case M::kCertificateRequest: next = typeBit(M::kServerHelloDone); break;
        default: break;  // ServerHelloDone, Finished: nothing until the client has sent its own
        }
    }
    else {
        // The client's flight: Certificate (or CertificateUrl),
        // ClientKeyExchange, CertificateVerify, then ChangeCipherSpec.
        switch (type) {
        case M::kCertificate:
        case M::kCertificateUrl: next = typeBit(M::kClientKeyExchange); break;
        // Both ways on are open, because a client that sent no certificate sends no
        // CertificateVerify either.
        case M::kClientKeyExchange: next = typeBit(M::kCertificateVerify); ccs = true; break;
        case M::kCertificateVerify: ccs = true; break;
        default: break;  // ClientHello: nothing until the server's flight is out; Finished: the end
        }
    }
    // The new set replaces the old one instead of adding to it, so a message that was optional and
    // skipped cannot come later.
    m_peerMayNext = next;
    m_peerCcsNext = ccs;
}

bool TlsProtocol::processHandshakeMessage2(TlsEndpoint& ep, SocketParams& sp, uint32_t type, const unsigned char* body,
                                           uint32_t len, LogBase& log)
{
    LogContextExitor ctx(log, "processHandshakeMessage");
    // A message that cannot be parsed ends the handshake with the alert its
    // parser names, decode_error unless it names another (RFC 5246 7.2.2).
    if (len == 0 && type != TlsHandshakeMessage::kHelloRequest && type != TlsHandshakeMessage::kServerHelloDone) {
        logHandshakeMessageType("EmptyMessageType", type, log);
        log.LogError("Empty handshake message.");
        sendFatalAlert(50, ep, log);
        return false;
    }
    if (log.m_verboseTls)
        logHandshakeMessageType("MessageType", type, log);
    // Set before each parse, so a parser that simply returns false gets decode_error and no value
    // from an earlier message is reused. A parser that sets 0 has no alert sent here.
    m_parseAlert = 50;
    m_parseReason = 0;
    bool ok = parseHandshakeMessage(ep, type, body, len, log);
    // The caller's reason is overwritten only when the parser gave one.
    if (!ok && m_parseReason)
        sp.m_connectFailReason = m_parseReason;
    if (!ok && m_parseAlert)
        sendFatalAlert(m_parseAlert, ep, log);
    return ok;
}

bool TlsProtocol::parseHandshakeMessage(TlsEndpoint& ep, uint32_t type, const unsigned char* body, uint32_t len,
                                        LogBase& log)
{
    if (m_tls13) {
        // Under TLS 1.3 the body is copied and queued unparsed; tls13Next takes it later. The copy
        // is needed because body points into the buffer that processHandshakeRecord cuts.
        TlsRawMessage* raw = new (std::nothrow) TlsRawMessage(type);
        if (raw)
            raw->m_body.append(body, len);
        return queueMessage(raw);
    }
    const char* plainLine = nullptr;
    switch (type) {
    case TlsHandshakeMessage::kHelloRequest: plainLine = "Queueing HelloRequest message."; break;
    case TlsHandshakeMessage::kNewSessionTicket: plainLine = "Queueing NewSessionTicket message."; break;
    case TlsHandshakeMessage::kServerHelloDone: plainLine = "Queueing ServerHelloDone message."; break;
    case TlsHandshakeMessage::kCertificateUrl: plainLine = "Queueing CertificateUrl message."; break;
    case TlsHandshakeMessage::kCertificateStatus: plainLine = "Queueing CertificateStatus message."; break;
    default: break;
    }
    if (plainLine) {
        if (log.m_verboseTls)
            log.LogInfo(plainLine);
        // These messages are queued by type alone, without their body. For CertificateStatus the
        // body is read afterwards, so a failure there leaves the message in the queue while the
        // handshake ends.
        if (!queueMessage(TlsHandshakeMessage::createNewObject(type)))
            return false;
        if (type == TlsHandshakeMessage::kCertificateStatus)
            return processCertificateStatus(body, len, log);
        return true;
    }
    switch (type) {
    case TlsHandshakeMessage::kClientHello: return processClientHello(body, len, ep, log);
    case TlsHandshakeMessage::kServerHello: return processServerHello(body, len, ep, log);
    case TlsHandshakeMessage::kCertificate: return processIncomingCertificates(body, len, log);
    case TlsHandshakeMessage::kCertificateRequest: return processCertificateRequest(body, len, log);
    case TlsHandshakeMessage::kCertificateVerify: return processCertificateVerify(body, len, log);
    case TlsHandshakeMessage::kServerKeyExchange: return processServerKeyExchange(body, len, log);
    case TlsHandshakeMessage::kClientKeyExchange:
        // SSL 3.0 sends the RSA-encrypted secret without the length field TLS puts before it, so
        // it has a parser of its own. The version must have been agreed by now.
        if (m_majorVersion == 3 && m_minorVersion == 0)
            return processClientKeyExchangeSsl3(body, len, log);
        return processClientKeyExchange(body, len, log);
    case TlsHandshakeMessage::kFinished: return processFinished(body, len, log);
    default:
        log.LogError("Unexpected handshake message type.");
        log.LogDataUint32("messageType", type);
        m_parseAlert = 10;
        return false;
    }
}

// ---- the queue ----

uint32_t TlsProtocol::nextHandshakeMessageType() const
{
    TlsHandshakeMessage* m = static_cast<TlsHandshakeMessage*>(m_handshakeQueue.elementAt(0));
    // Message types are one byte on the wire, so this value for an empty queue matches none of
    // them, and dqOfType then returns null.
    return m ? m->m_msgType : 0xFFFFFFFF;
}

// Takes the front message whatever its type; the caller owns it from then on.
TlsHandshakeMessage* TlsProtocol::dqHandshakeMessage(LogBase& log)
{
    if (m_handshakeQueue.getSize() == 0)
        return nullptr;
    TlsHandshakeMessage* m = static_cast<TlsHandshakeMessage*>(m_handshakeQueue.removeAt(0));
    if (m && log.m_verboseTls)
        logHandshakeMessageType("DequeuedMessageType", m->m_msgType, log);
    return m;
}

// Looks at the front of the queue only. A message of another type stays there and null is
// returned, so the caller can try the next type it allows or report the message as out of order.
TlsHandshakeMessage* TlsProtocol::dqOfType(uint32_t type, const char* logLine, LogBase& log)
{
    if (nextHandshakeMessageType() != type)
        return nullptr;
    if (log.m_verboseTls)
        log.LogInfo(logLine);
    return static_cast<TlsHandshakeMessage*>(m_handshakeQueue.removeAt(0));
}

TlsClientHello* TlsProtocol::dqClientHello(LogBase& log)
{
    // The cast trusts that the type code fits the class, as it does for messages queued by the
    // parsers of earlier versions. Messages queued under TLS 1.3 are TlsRawMessage objects with
    // the same codes, so these typed methods must not be used on them; the same holds for those
    // below.
    return static_cast<TlsClientHello*>(dqOfType(TlsHandshakeMessage::kClientHello, "Dequeued ClientHello message.", log));
}

TlsCertificates* TlsProtocol::dqCertificates(LogBase& log)
{
    return static_cast<TlsCertificates*>(dqOfType(TlsHandshakeMessage::kCertificate, "Dequeued Certificate message.", log));
}

TlsCertificateVerify* TlsProtocol::dqCertificateVerify(LogBase& log)
{
    return static_cast<TlsCertificateVerify*>(
        dqOfType(TlsHandshakeMessage::kCertificateVerify, "Dequeued CertificateVerify message.", log));
}

TlsClientKeyExchange* TlsProtocol::dqClientKeyExchange(LogBase& log)
{
    return static_cast<TlsClientKeyExchange*>(
        dqOfType(TlsHandshakeMessage::kClientKeyExchange, "Dequeued ClientKeyExchange message.", log));
}

TlsFinished* TlsProtocol::dqFinished(LogBase& log)
{
    return static_cast<TlsFinished*>(dqOfType(TlsHandshakeMessage::kFinished, "Dequeued Finished message.", log));
}

TlsServerHello* TlsProtocol::dqServerHello(LogBase& log)
{
    return static_cast<TlsServerHello*>(dqOfType(TlsHandshakeMessage::kServerHello, "Dequeued ServerHello message.", log));
}

TlsServerKeyExchange* TlsProtocol::dqServerKeyExchange(LogBase& log)
{
    return static_cast<TlsServerKeyExchange*>(
        dqOfType(TlsHandshakeMessage::kServerKeyExchange, "Dequeued ServerKeyExchange message.", log));
}

TlsCertificateRequest* TlsProtocol::dqServerCertReq(LogBase& log)
{
    return static_cast<TlsCertificateRequest*>(
        dqOfType(TlsHandshakeMessage::kCertificateRequest, "Dequeued CertificateRequest message.", log));
}

void TlsProtocol::logHandshakeMessageType(const char* name, uint32_t type, LogBase& log)
{
    const char* t = nullptr;
    switch (type) {
    case 0: t = "HelloRequest"; break;
    case 1: t = "ClientHello"; break;
    case 2: t = "ServerHello"; break;
    case 4: t = "NewSessionTicket"; break;
    case 8: t = "EncryptedExtensions"; break;
    case 11: t = "Certificate"; break;
    case 12: t = "ServerKeyExchange"; break;
    case 13: t = "CertificateRequest"; break;
    case 14: t = "ServerHelloDone"; break;
    case 15: t = "CertificateVerify"; break;
    case 16: t = "ClientKeyExchange"; break;
    case 20: t = "HandshakeFinished"; break;
    case 21: t = "CertificateUrl"; break;
    case 22: t = "CertificateStatus"; break;
    case 24: t = "KeyUpdate"; break;
    default: break;
    }
    // A code without a name is logged as an error with its hex value, so a caller that expects
    // foreign codes should check them first.
    if (t) {
        log.LogData(name, t);
        return;
    }
    log.LogError("Invalid code for handshake message.");
    log.LogHex("code", type);
}

bool TlsProtocol::sendHandshakeMessages(DataBuffer& msgs, uint32_t major, uint32_t minor, TlsEndpoint& ep,
                                        uint32_t maxWaitMs, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "sendHandshakeMessages");
    unsigned n = msgs.getSize();
    // An empty buffer is a failure, not a success with nothing to do: the caller meant to send a
    // message and has none.
    if (n == 0)
        return false;
    const unsigned char* p = msgs.getData2();
    for (unsigned pos = 0; pos < n;) {
        // A record holds at most 16384 bytes of plaintext, and a handshake message may span
        // records. A buffer of 40000 bytes goes out as 16384, 16384 and 7232. If a piece fails,
        // the ones before it have already been handed on, so the call cannot simply be repeated.
        unsigned piece = n - pos > 16384 ? 16384 : n - pos;
        if (!sendRecord(p + pos, piece, kCtHandshake, major, minor, ep, maxWaitMs, sp, log))
            return false;
        pos += piece;
    }
    return true;
}
