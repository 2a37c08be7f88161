// The record layer of TlsProtocol: reading, decrypting and checking one
// record at a time, protecting and sending records, application data both
// ways, alerts, ChangeCipherSpec, close_notify, and the SSL 2.0 form of a
// ClientHello turned into an ordinary one.
#include <cstdio>
#include <cstring>

#include "core/DataBuffer.h"
#include "crypto/VornRand.h"
#include "frame/LogBase.h"
#include "net/SocketParams.h"
#include "tls/TlsEndpoint.h"
#include "tls/TlsHandshakeMessages.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSecurityParams.h"

namespace {

// Writes a printable name for a record version into out, replacing what it held. The pair 3,1
// gives "TLS 1.0", while 3,4 or 2,0 falls through to the numeric form, "v3.4" or "v2.0".
void versionName(uint32_t major, uint32_t minor, StringBuffer& out)
{
    out.clear();
    if (major == 3 && minor <= 3) {
        // Indexed by minor, so the order of the names and the bound minor <= 3 in the condition
        // have to change together.
        static const char* const kNames[] = { "SSL 3.0", "TLS 1.0", "TLS 1.1", "TLS 1.2" };
        out.append(kNames[minor]);
        return;
    }
    char buf[32];
    std::snprintf(buf, sizeof(buf), "v%u.%u", major, minor);
    out.append(buf);
}

// Names the four record types this layer reads and gives others as a number, so 24 becomes
// "ct=24". Like versionName it clears out first and is used only for log lines.
void contentTypeName(uint32_t ct, StringBuffer& out)
{
    out.clear();
    switch (ct) {
    case 20: out.append("ChangeCipherSpec"); return;
    case 21: out.append("Alert"); return;
    case 22: out.append("Handshake"); return;
    case 23: out.append("Application"); return;
    default: break;
    }
    char buf[32];
    std::snprintf(buf, sizeof(buf), "ct=%u", ct);
    out.append(buf);
}

// Masks without branches: all ones for true, zero for false.
inline unsigned ctMsb(unsigned x) { return 0u - (x >> 31); }
// The top bit of the inner expression is set exactly when a < b, also where a - b wraps. For a =
// 3, b = 5 the difference is 0xFFFFFFFE, the expression ends as 0xFFFFFFFC, and its top bit
// spreads into an all-ones mask.
inline unsigned ctLt(unsigned a, unsigned b) { return ctMsb(a ^ ((a ^ b) | ((a - b) ^ b))); }
inline unsigned ctGe(unsigned a, unsigned b) { return ~ctLt(a, b); }
// Only x = 0 leaves the top bit set in both ~x and x - 1. For x = 1 the second factor is 0, and
// for an x with its own top bit set the first factor has that bit clear.
inline unsigned ctIsZero(unsigned x) { return ctMsb(~x & (x - 1)); }
inline unsigned ctEq(unsigned a, unsigned b) { return ctIsZero(a ^ b); }

// Copies the macLen bytes at d + macStart into out without an access or a
// branch that depends on macStart, which lies in [scanStart, scanEnd -
// macLen]: each byte of the range goes into a rotating buffer, which is
// then turned back by the offset at which the MAC began.
void copyMacConstantTime(const unsigned char* d, unsigned scanStart, unsigned scanEnd, unsigned macStart,
                         unsigned macLen, unsigned char* out)
{
    // The buffer holds 32 bytes, so macLen must not be greater than 32.
    unsigned char rotated[32] = { 0 };
    unsigned inMac = 0, offset = 0, j = 0;
    unsigned macEnd = macStart + macLen;
    for (unsigned i = scanStart; i < scanEnd; ++i) {
        // With scanStart 0, macStart 5 and macLen 4, the mask turns on at i = 5, where j is 1. The
        // MAC bytes then land in rotated[1], [2], [3] and [0], and offset becomes 1.
        unsigned started = ctEq(i, macStart);
        inMac |= started;
        inMac &= ~ctEq(i, macEnd);
        offset |= j & started;
        // Each round writes to rotated[j], whether or not i is inside the MAC. Outside it the byte
        // is masked to 0, and OR-ing 0 leaves what an earlier lap stored.
        rotated[j] |= (unsigned char)(d[i] & inMac);
        ++j;
        // Sets j back to 0 when it reaches macLen. This is a modulo without a division or a
        // branch, and j depends only on the public loop count.
        j &= ~ctEq(j, macLen);
    }
    for (unsigned k = 0; k < macLen; ++k) {
        unsigned idx = offset + k;
        // Wraps idx once, which is enough because offset and k are both below macLen. With offset
        // 1 and macLen 4, k = 3 gives 4 and wraps to 0.
        idx -= macLen & ctGe(idx, macLen);
        unsigned char b = 0;
        // Reads the whole buffer for each output byte and keeps the one whose position equals idx.
        // Indexing rotated[idx] directly would show the secret offset through the memory access.
        for (unsigned m = 0; m < macLen; ++m)
            b |= (unsigned char)(rotated[m] & ctEq(m, idx));
        out[k] = b;
    }
}

}  // namespace

// Gathers the differences of all n bytes before it decides, so the time taken does not tell where
// the first mismatch is. For n = 0 it returns true, which is why a caller has to compare the
// lengths itself.
bool TlsProtocol::constantTimeEqual(const unsigned char* a, const unsigned char* b, unsigned n)
{
    unsigned char d = 0;
    for (unsigned i = 0; i < n; ++i)
        d |= (unsigned char)(a[i] ^ b[i]);
    return d == 0;
}

// Adds one to the 8-byte big-endian counter and stops at the first byte that does not roll over:
// 00 FF at the end becomes 01 00. All ones would roll over to zero, and sequenceLeft is what keeps
// a record from being handled at that value.
void TlsProtocol::incrementSeqNum(unsigned char* seq)
{
    for (int i = 7; i >= 0; --i)
        if (++seq[i] != 0)
            break;
}

// Reads the counter as a big-endian number, so that sequenceLeft and the key limit in sendRecord
// can compare it as an integer.
uint64_t TlsProtocol::seqValue(const unsigned char* seq)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | seq[i];
    return v;
}

// Has to run before a record is read or sealed. It refuses at 2^64 - 1, so that value is not used
// for a record and the counter cannot return to 0 under the same key. The outgoing flag only picks
// the log message; in both directions the endpoint is closed.
bool TlsProtocol::sequenceLeft(const unsigned char* seq, bool outgoing, TlsEndpoint& ep, LogBase& log)
{
    if (seqValue(seq) != ~(uint64_t)0)
        return true;
    log.LogError(outgoing ? "This side's sequence number would wrap under its key: the connection is closed."
                          : "The peer's sequence number would wrap under its key: the connection is closed.");
    ep.closeTlsEndpoint(300, nullptr, log);
    return false;
}

// Takes ownership of p and deletes the parameters it replaces, so a reference to the old object is
// dead afterwards. The sequence number restarts at 0 because it counts records under one key. p
// must not be null, as readTlsRecord uses it without a test, nor may it be the object already
// installed.
void TlsProtocol::installNewIncomingParams(TlsSecurityParams* p)
{
    delete m_readParams;
    m_readParams = p;
    std::memset(m_readSeqNum, 0, 8);
}

// The sending counterpart, with the same ownership rule. Changing the key without setting the
// counter to zero, or the reverse, would make the peer compute a different MAC or nonce for the
// next record.
void TlsProtocol::installNewOutgoingParams(TlsSecurityParams* p)
{
    delete m_writeParams;
    m_writeParams = p;
    std::memset(m_writeSeqNum, 0, 8);
}

// ---- reading ----

bool TlsProtocol::readTlsRecord(TlsEndpoint& ep, uint32_t maxWaitMs, SocketParams& sp, LogBase& log,
                                TlsRawRecord& rec)
{
    LogContextExitor ctx(log, "readTlsRecord", log.m_verboseTls != 0);
    rec.clear();
    // Checked before any byte is taken from the connection, because a record that has been read
    // needs a sequence number for its MAC or nonce.
    if (!sequenceLeft(m_readSeqNum, false, ep, log))
        return false;
    DataBuffer hdr;
    uint32_t got = 0;
    bool ok;
    {
        // The engine lock is given up while waiting for the peer, so that another thread can use
        // the connection for sending in the meantime. m_readParams is looked up only after the
        // reads for the same reason: nothing taken from the object earlier should be relied on
        // here.
        Unlocked u(*this);
        ok = ep.ReadN_1(5, hdr, maxWaitMs, sp, log, got);
    }
    if (!ok || hdr.getSize() < 5) {
        log.LogError("Failed to read beginning of SSL/TLS record.");
        return false;
    }
    const unsigned char* h = hdr.getData2();
    // Ordinary record types are 20 to 23 and have the top bit clear, so a set top bit marks the
    // 2-byte SSL 2.0 header. Its other 15 bits are the length, 80 2E giving 46, and h[2] is then
    // the message type, 1 for a ClientHello.
    if ((h[0] & 0x80) && h[2] == 1) {
        // ---- the SSL 2.0 form of a ClientHello ----
        unsigned msgLen = ((unsigned)(h[0] & 0x7F) << 8) | h[1];
        if (log.m_verboseTls) {
            log.LogInfo("Received SSL 2.0 ClientHello.");
            log.LogDataUint32("recLen", msgLen);
            log.LogInfo("2-byte record header...");
            log.LogDataLong("nToRead", (long)msgLen - 3);
        }
        DataBuffer msg;
        // Of the 5 bytes read, 2 are header and 3 already belong to the message: its type and the
        // version. Only msgLen - 3 bytes are left to read.
        msg.append(h + 2, 3);
        if (msgLen < 3) {
            log.LogError("Failed to read TLS record (1)");
            return false;
        }
        if (msgLen > 3) {
            Unlocked u(*this);
            ok = ep.ReadN_1(msgLen - 3, msg, maxWaitMs, sp, log, got);
        }
        if (!ok || msg.getSize() != msgLen) {
            log.LogError("Failed to read TLS record (1)");
            return false;
        }
        // Keeps the message as the client sent it, without the 2-byte header. The hello rebuilt
        // below has another layout, so a handshake hash taken over that one would not agree with
        // the client's.
        m_pendingHandshakeBytes.append(msg);
        if (log.m_verboseTls)
            log.LogDataHex("fullRecord", msg.getData2(), msg.getSize());
        const unsigned char* m = msg.getData2();
        rec.m_contentType = kCtHandshake;
        rec.m_major = msgLen >= 3 ? m[1] : 0;
        rec.m_minor = msgLen >= 3 ? m[2] : 0;
        rec.m_fromSsl2Hello = true;
        // The fixed part is 9 bytes: the type, two version bytes and three 2-byte lengths. The
        // reads of m[3] to m[8] depend on this check.
        if (msgLen < 9) {
            log.LogError("Invalid cipher list length");
            sendFatalAlert(10, ep, log);
            return false;
        }
        unsigned cipherLen = ((unsigned)m[3] << 8) | m[4];
        unsigned sidLen = ((unsigned)m[5] << 8) | m[6];
        unsigned chalLen = ((unsigned)m[7] << 8) | m[8];
        if (log.m_verboseTls) {
            log.LogDataUint32("cipherListLen", cipherLen);
            log.LogDataUint32("sessionIdLen", sidLen);
            log.LogDataUint32("challengeLen", chalLen);
        }
        const char* err = nullptr;
        // Each cipher entry takes 3 bytes, so the list must be a multiple of 3, and 192 bytes
        // allow 64 entries. The last test ties the three lengths to the message: 6 + 0 + 16 needs
        // at least 31 bytes. Bytes beyond that sum are accepted and not looked at.
        if (cipherLen < 3 || cipherLen > 192 || cipherLen % 3)
            err = "Invalid cipher list length";
        else if (sidLen > 32)
            err = "Invalid session ID length";
        else if (chalLen < 8 || chalLen > 32)
            err = "Invalid challenge length";
        else if (9 + cipherLen + sidLen + chalLen > msgLen)
            err = "Invalid SSL 2.0 ClientHello length";
        if (err) {
            log.LogError(err);
            sendFatalAlert(10, ep, log);
            return false;
        }
        TlsClientHello hello;
        hello.m_majorVersion = m[1];
        hello.m_minorVersion = m[2];
        const unsigned char* kinds = m + 9;
        // A V2CipherSpec whose first byte is 0 is a TLS suite (RFC 5246
        // E.2), the signalling values TLS_FALLBACK_SCSV and the
        // renegotiation SCSV among them; the SSL 2.0 ciphers are dropped.
        for (unsigned i = 0; i < cipherLen; i += 3) {
            if (log.m_verboseTls) {
                log.LogDataUint32("cipherKind", kinds[i + 2]);
                log.LogDataUint32("key_len", ((unsigned)kinds[i] << 8) | kinds[i + 1]);
            }
            // The entry 00 00 2F is kept as the suite 00 2F, while an entry such as 01 00 80 is
            // left out.
            if (kinds[i] == 0)
                hello.m_cipherSuites.append(kinds + i + 1, 2);
        }
        if (hello.m_cipherSuites.getSize() == 0) {
            log.LogError("The SSL 2.0 ClientHello offers no TLS cipher suite.");
            sendFatalAlert(40, ep, log);
            return false;
        }
        hello.m_sessionId.append(kinds + cipherLen, sidLen);
        // The random field is 32 bytes and the challenge may be shorter, so it is set to the right
        // behind zeros: a challenge of 16 bytes gets 16 zeros in front. The peer fills it the same
        // way, and both sides must derive keys from equal bytes.
        hello.m_random.appendCharN(0, 32 - chalLen);
        hello.m_random.append(kinds + cipherLen + sidLen, chalLen);
        // The SSL 2.0 form has no compression list, so the rebuilt hello offers the null method
        // alone.
        hello.m_compressionMethods.appendChar(0);
        DataBuffer none;
        // The message goes into rec.m_fragment, where an ordinary handshake record has its
        // content, so the code after this handles one form only. m_fromSsl2Hello still tells where
        // it came from.
        hello.buildMessage(false, none, m_sniHostName, rec.m_fragment, log);
        incrementSeqNum(m_readSeqNum);
        return true;
    }

    rec.m_contentType = h[0];
    rec.m_major = h[1];
    rec.m_minor = h[2];
    unsigned len = ((unsigned)h[3] << 8) | h[4];
    // A content type no record has is refused before its body is awaited:
    // a peer speaking another protocol is not waited on.
    if (rec.m_contentType < kCtChangeCipherSpec || rec.m_contentType > kCtApplicationData) {
        log.LogError("Invalid TLS record type.");
        log.LogDataUint32("contentType", rec.m_contentType);
        sendFatalAlert(10, ep, log);
        return false;
    }
    // RFC 5246 6.2.3: TLSCiphertext.length MUST NOT exceed 2^14 + 2048;
    // the body of a longer record is not awaited.
    if (len > kMaxCiphertextLen) {
        log.LogError("TLS record longer than 2^14 + 2048 bytes.");
        log.LogDataUint32("recordLen", len);
        sendFatalAlert(22, ep, log);
        return false;
    }
    if (log.m_verboseTls && rec.m_contentType != kCtApplicationData) {
        StringBuffer v, c;
        versionName(rec.m_major, rec.m_minor, v);
        contentTypeName(rec.m_contentType, c);
        char line[96];
        std::snprintf(line, sizeof(line), "%s, %s, sz=%u", v.getString(), c.getString(), len);
        log.LogInfo(line);
    }
    // An empty body is legal at this point and needs no read; ok then still holds the result of
    // the header read.
    if (len) {
        Unlocked u(*this);
        ok = ep.ReadN_1(len, rec.m_fragment, maxWaitMs, sp, log, got);
    }
    if (!ok || rec.m_fragment.getSize() != len) {
        log.LogError("Failed to read TLS record (2)");
        log.LogDataUint32("tlsRec_msg", rec.m_fragment.getSize());
        log.LogDataUint32("msgLen", len);
        return false;
    }

    // AEAD suites have no separate MAC or padding step. openAeadRecord authenticates, strips the
    // record and checks the plaintext length itself, so this branch returns without reaching the
    // code below.
    if (m_readParams->isAead()) {
        if (!openAeadRecord(*m_readParams, rec, ep, log))
            return false;
        // The unprotected compatibility ChangeCipherSpec is no record of
        // the protected stream (RFC 8446 5.3).
        if (rec.m_contentType != kTls13IgnoredCcs)
            incrementSeqNum(m_readSeqNum);
        return true;
    }
    TlsSecurityParams& p = *m_readParams;
    bool explicitIv = rec.m_major == 3 && rec.m_minor >= 2 && p.m_ivLen != 0;
    if (p.m_encrypting) {
        // From TLS 1.1 on each record brings its own IV as its first block, so decryption starts a
        // new chain for each one. In SSL 3.0 and TLS 1.0 the chain runs on from the previous
        // record, and the flag is cleared only after the first one has been decrypted.
        if (explicitIv)
            p.put_FirstChunk(true);
        bool dec = p.decryptInPlace(rec.m_fragment.getData2(), rec.m_fragment.getSize(), log);
        if (!explicitIv)
            p.put_FirstChunk(false);
        if (!dec) {
            log.LogError("Failed to decrypt SSL/TLS record.");
            sendFatalAlert(20, ep, log);
            return false;
        }
        rec.m_decrypted = true;
        // Set for each decrypted record, also for SSL 3.0 and TLS 1.0, which carry no IV. Code
        // that uses it as a number of bytes to skip has to test the version too, as
        // processApplicationData and processAlert do.
        rec.m_explicitIvLen = p.m_ivLen;
    }
    // The IV block stays at the front of rec.m_fragment. MAC and length checks leave it out by
    // this offset, and the consumers of the record skip it again.
    unsigned skip = explicitIv && rec.m_decrypted ? p.m_ivLen : 0;
    if (p.m_encrypting && p.m_blockCipher) {
        if (!checkCbcRecord(p, rec, skip, ep, log))
            return false;
    }
    else if (p.m_macAlg) {
        // Here the MAC is the end of the fragment with no padding after it, so its place is public
        // and the simple comparison will do. CBC records take the other branch because there the
        // place depends on a secret byte.
        unsigned macLen = p.macLength();
        if (rec.m_fragment.getSize() < macLen) {
            log.LogError("SSL/TLS record shorter than MAC length!");
            sendFatalAlert(20, ep, log);
            return false;
        }
        unsigned dataEnd = rec.m_fragment.getSize() - macLen;
        // Keeps dataEnd - skip from wrapping to a huge unsigned length in the MAC call.
        if (dataEnd < skip) {
            log.LogError("Message not long enough for the MAC.");
            sendFatalAlert(20, ep, log);
            return false;
        }
        unsigned char expected[32];
        const unsigned char* f = rec.m_fragment.getData2();
        unsigned n = calculateMac(p, false, rec.m_contentType, rec.m_major, rec.m_minor, f + skip, dataEnd - skip,
                                  expected, log);
        // The length is compared first because constantTimeEqual looks only at the number of bytes
        // it is told to.
        if (n != macLen || !constantTimeEqual(expected, f + dataEnd, macLen)) {
            logBadRecordMac(macLen, log);
            sendFatalAlert(20, ep, log);
            return false;
        }
        rec.m_fragment.shorten(macLen);
    }
    // RFC 5246 6.2.1: TLSPlaintext.length MUST NOT exceed 2^14.
    unsigned plainLen = rec.m_fragment.getSize() > skip ? rec.m_fragment.getSize() - skip : 0;
    if (plainLen > kMaxPlaintextLen) {
        log.LogError("TLS record plaintext longer than 2^14 bytes.");
        log.LogDataUint32("plaintextLen", plainLen);
        sendFatalAlert(22, ep, log);
        return false;
    }
    // Counted only once the record has passed, since the checks above used the current number. An
    // increment before them would make each MAC fail.
    incrementSeqNum(m_readSeqNum);
    return true;
}

// Opens one AEAD record in place and leaves only the content in rec.m_fragment. For TLS 1.3 it
// also replaces the outer type with the one found inside. It reads m_readSeqNum but does not
// advance it; readTlsRecord does that on success. On failure an alert has been sent and the
// endpoint closed.
bool TlsProtocol::openAeadRecord(TlsSecurityParams& p, TlsRawRecord& rec, TlsEndpoint& ep, LogBase& log)
{
    const unsigned tag = TlsSecurityParams::kAeadTagLen;
    DataBuffer& f = rec.m_fragment;
    if (p.isTls13()) {
        // RFC 8446 5.2: a ChangeCipherSpec of the one byte 01 may come
        // unprotected during the handshake (middlebox compatibility) and is
        // dropped; anything else travels as application_data.
        if (rec.m_contentType == kCtChangeCipherSpec && m_handshakeRunning && f.getSize() == 1 && f.byteAt(0) == 1) {
            rec.m_contentType = kTls13IgnoredCcs;
            return true;
        }
        // The least a protected record can hold is the tag and one byte for the inner content
        // type, hence tag + 1.
        if (rec.m_contentType != kCtApplicationData || f.getSize() < tag + 1) {
            log.LogError(rec.m_contentType != kCtApplicationData ? "A TLS 1.3 record of another type than application_data."
                                                                 : "A TLS 1.3 record shorter than its tag.");
            sendFatalAlert(rec.m_contentType != kCtApplicationData ? 10 : 50, ep, log);
            return false;
        }
        // The additional data is the record header as it came, whose length counts the tag. It is
        // built before the fragment is shortened; afterwards f.getSize() would give a different
        // length and the tag would not verify.
        unsigned char hdr[5] = { (unsigned char)rec.m_contentType, (unsigned char)rec.m_major,
                                 (unsigned char)rec.m_minor, (unsigned char)(f.getSize() >> 8),
                                 (unsigned char)f.getSize() };
        unsigned char nonce[12];
        p.aeadNonce(m_readSeqNum, nullptr, nonce);
        if (!p.aeadOpen(nonce, hdr, 5, f.getData2(), f.getSize(), f.getData2())) {
            logBadRecordMac(tag, log);
            sendFatalAlert(20, ep, log);
            return false;
        }
        f.shorten(tag);
        // The content type is the last byte that is not padding.
        unsigned n = f.getSize();
        // Zeros at the end are padding, so the scan goes back to the first byte that is not zero.
        // For a content of 2 bytes, type 23 and 3 zeros, n goes from 6 to 3.
        while (n && f.byteAt(n - 1) == 0)
            --n;
        if (n == 0) {
            log.LogError("A TLS 1.3 record holds only padding.");
            sendFatalAlert(10, ep, log);
            return false;
        }
        rec.m_contentType = f.byteAt(n - 1);
        // Drops the type byte together with the padding. In the same example 6 - (3 - 1) = 4 bytes
        // go and the 2 content bytes remain.
        f.shorten(f.getSize() - (n - 1));
    }
    else {
        // RFC 5288 3, RFC 7905 2: GCM carries 8 explicit nonce bytes in
        // front; the additional data is the sequence number, type, version
        // and the plaintext's length.
        unsigned explicitLen = p.aeadExplicitNonce() ? 8 : 0;
        // Guards the unsigned subtraction that follows, which would wrap for a short fragment.
        if (f.getSize() < explicitLen + tag) {
            log.LogError("SSL/TLS record shorter than MAC length!");
            sendFatalAlert(20, ep, log);
            return false;
        }
        unsigned plain = f.getSize() - explicitLen - tag;
        unsigned char aad[13];
        std::memcpy(aad, m_readSeqNum, 8);
        aad[8] = (unsigned char)rec.m_contentType;
        aad[9] = (unsigned char)rec.m_major;
        aad[10] = (unsigned char)rec.m_minor;
        aad[11] = (unsigned char)(plain >> 8);
        aad[12] = (unsigned char)plain;
        unsigned char nonce[12];
        // The nonce has to be formed before opening, because the plaintext is written to the start
        // of the fragment and covers the 8 explicit bytes.
        p.aeadNonce(m_readSeqNum, f.getData2(), nonce);
        if (!p.aeadOpen(nonce, aad, 13, f.getData2() + explicitLen, plain + tag, f.getData2())) {
            logBadRecordMac(tag, log);
            sendFatalAlert(20, ep, log);
            return false;
        }
        // Only the plaintext at the front is kept. A GCM fragment of 124 bytes has plain = 100,
        // and the 24 bytes cut are the room of the explicit nonce and the tag.
        f.shorten(f.getSize() - plain);
    }
    // The plaintext now begins at offset 0, so the explicit length is 0 and the consumers skip
    // nothing, although the version would allow an IV.
    rec.m_decrypted = true;
    rec.m_explicitIvLen = 0;
    if (f.getSize() > kMaxPlaintextLen) {
        log.LogError("TLS record plaintext longer than 2^14 bytes.");
        log.LogDataUint32("plaintextLen", f.getSize());
        sendFatalAlert(22, ep, log);
        return false;
    }
    return true;
}

// Appends the protected form of data to work, behind whatever is there, and returns a pointer to
// it. len goes in as the content's length and comes out as the protected length; on failure it is
// 0 and the result null. The pointer holds only until work grows again. The caller advances
// m_writeSeqNum.
const unsigned char* TlsProtocol::sealAeadFragment(TlsSecurityParams& p, uint32_t contentType, uint32_t major,
                                                   uint32_t minor, const unsigned char* data, uint32_t& len,
                                                   DataBuffer& work, LogBase& log)
{
    const unsigned tag = TlsSecurityParams::kAeadTagLen;
    unsigned start = work.getSize();
    unsigned char nonce[12];
    bool ok;
    if (p.isTls13()) {
        // The inner plaintext: the content, then its type; no padding.
        unsigned inner = len + 1;
        // All the room is reserved first, so that a failed allocation shows up here, before
        // anything has been appended.
        if (!work.ensureBuffer(start + inner + tag)) {
            len = 0;
            return nullptr;
        }
        work.append(data, len);
        work.appendChar((unsigned char)contentType);
        // Makes room for the tag, so that sealing in place has tag bytes to write behind the
        // plaintext.
        work.appendCharN(0, tag);
        // This must equal the header sendRecordUnderKey puts on the wire, with the length after
        // sealing. A content of 5 bytes has inner = 6 and, with a 16-byte tag, a length of 22.
        unsigned char hdr[5] = { kCtApplicationData, 3, 3, (unsigned char)((inner + tag) >> 8),
                                 (unsigned char)(inner + tag) };
        p.aeadNonce(m_writeSeqNum, nullptr, nonce);
        unsigned char* out = work.getData2() + start;
        ok = p.aeadSeal(nonce, hdr, 5, out, inner, out);
    }
    else {
        unsigned explicitLen = p.aeadExplicitNonce() ? 8 : 0;
        if (!work.ensureBuffer(start + explicitLen + len + tag)) {
            len = 0;
            return nullptr;
        }
        // The explicit part is the sequence number: never repeated under
        // one key (RFC 5288 3).
        if (explicitLen)
            work.append(m_writeSeqNum, 8);
        work.append(data, len);
        work.appendCharN(0, tag);
        unsigned char aad[13];
        std::memcpy(aad, m_writeSeqNum, 8);
        aad[8] = (unsigned char)contentType;
        aad[9] = (unsigned char)major;
        aad[10] = (unsigned char)minor;
        // For TLS 1.2 the authenticated length is that of the plaintext alone, without explicit
        // nonce or tag, as openAeadRecord computes it on the other side.
        aad[11] = (unsigned char)(len >> 8);
        aad[12] = (unsigned char)len;
        p.aeadNonce(m_writeSeqNum, m_writeSeqNum, nonce);
        unsigned char* out = work.getData2() + start + explicitLen;
        ok = p.aeadSeal(nonce, aad, 13, out, len, out);
    }
    if (!ok) {
        log.LogError("Failed to encrypt fragment.");
        // Takes back what was appended, so the unencrypted content does not stay in work as though
        // it were a finished fragment.
        work.shorten(work.getSize() - start);
        len = 0;
        return nullptr;
    }
    len = work.getSize() - start;
    return work.getData2() + start;
}

// Shared by the CBC, MAC and AEAD paths, so a failed check writes the same lines wherever it was
// found. For AEAD the length given is that of the tag.
void TlsProtocol::logBadRecordMac(unsigned macLen, LogBase& log)
{
    log.LogError("Invalid MAC");
    log.LogDataUint32("macLen", macLen);
    log.LogDataUint32("macLen2", macLen);
    log.LogDataUint32("dbMacSize", macLen);
}

// Checks padding and MAC together and then cuts both off, leaving the IV block and the data. With
// skip 16, a 20-byte MAC and a fragment of 80 bytes, avail is 64 and maxData 43. A padding byte of
// 11 gives dataLen 32, and 32 + 20 + 12 is 64 again.
bool TlsProtocol::checkCbcRecord(TlsSecurityParams& p, TlsRawRecord& rec, unsigned skip, TlsEndpoint& ep,
                                 LogBase& log)
{
    // Only the fragment's length may decide a branch here: the padding
    // length byte and the MAC are secret until both have passed (Lucky
    // Thirteen). Bad padding is checked as though there were none (RFC 5246
    // 6.2.3.2), so both failures do the same work, send the same alert and
    // write the same lines.
    unsigned n = rec.m_fragment.getSize();
    unsigned macLen = p.m_macAlg ? p.macLength() : 0;
    if (n <= skip) {
        log.LogError("Message not long enough for the MAC.");
        sendFatalAlert(20, ep, log);
        return false;
    }
    // At least the MAC and the padding length byte must be present, otherwise maxData below would
    // wrap.
    if (n - skip < macLen + 1) {
        log.LogError("SSL/TLS record shorter than MAC length!");
        sendFatalAlert(20, ep, log);
        return false;
    }
    const unsigned char* f = rec.m_fragment.getData2();
    const unsigned char* d = f + skip;
    unsigned avail = n - skip;
    unsigned maxData = avail - macLen - 1;
    unsigned pad = f[n - 1];
    // Padding longer than the space before the MAC would put the MAC ahead of the data's start.
    // The mask records that without a branch and is carried through to the end.
    unsigned good = ctGe(maxData, pad);
    // TLS fixes every padding byte to the length; SSL 3.0 leaves them free
    // but bounds their number.
    bool ssl3 = rec.m_minor == 0;
    if (!ssl3) {
        // A padding length is one byte, so at most 255 bytes in front of it can be padding. The
        // loop goes over all of these, or as many as the record has, and its count depends only on
        // the record's length.
        unsigned toCheck = avail - 1 < 255 ? avail - 1 : 255;
        for (unsigned i = 0; i < toCheck; ++i) {
            unsigned isPad = ctLt(i, pad);
            // For positions beyond the padding ~isPad is all ones and the comparison has no
            // effect. Inside it, each byte must equal pad or good becomes 0.
            good &= ~isPad | ctEq(f[n - 2 - i], pad);
        }
    }
    else {
        // RFC 6101 5.2.3.2: the padding is shorter than one block.
        good &= ctLt(pad, p.m_ivLen);
    }
    // With bad padding this makes pad 0, so dataLen becomes maxData and stays in range. The MAC is
    // then computed all the same and good remains 0.
    pad &= good;
    unsigned dataLen = maxData - pad;
    if (macLen) {
        unsigned char header[13];
        std::memcpy(header, m_readSeqNum, 8);
        header[8] = (unsigned char)rec.m_contentType;
        header[9] = (unsigned char)rec.m_major;
        header[10] = (unsigned char)rec.m_minor;
        // The length in the MAC header is that of the data without IV, MAC and padding. It is
        // secret here, because it tells the padding length.
        header[11] = (unsigned char)(dataLen >> 8);
        header[12] = (unsigned char)dataLen;
        unsigned char expected[32], received[32];
        // Gets both the secret dataLen and the public maxData, the longest the data could be, so
        // that the amount of work can follow the public one.
        unsigned got = p.computeMacConstantBlocks(ssl3, header, d, dataLen, maxData, expected);
        // The MAC begins at maxData - pad, and pad is at most 255, so nothing before this point
        // can belong to it. A long record is thus scanned only near its end.
        unsigned scanStart = maxData > 255 ? maxData - 255 : 0;
        copyMacConstantTime(d, scanStart, maxData + macLen, dataLen, macLen, received);
        unsigned char diff = 0;
        for (unsigned i = 0; i < macLen; ++i)
            diff |= (unsigned char)(expected[i] ^ received[i]);
        good &= ctIsZero(diff) & ctEq(got, macLen);
        std::memset(expected, 0, sizeof(expected));
    }
    // The first branch that depends on padding or MAC. By now both are folded into one mask, so
    // the caller and the peer learn only that the record failed.
    if (!good) {
        logBadRecordMac(macLen, log);
        sendFatalAlert(20, ep, log);
        return false;
    }
    rec.m_fragment.shorten(avail - dataLen);
    return true;
}

// Computes the MAC over the 13-byte header and the data, using the counter of the chosen
// direction; len must leave out IV, MAC and padding. minor 0 selects the SSL 3.0 form. It does not
// advance the counter, so it has to run before incrementSeqNum for that record.
unsigned TlsProtocol::calculateMac(TlsSecurityParams& p, bool outgoing, uint32_t contentType, uint32_t major,
                                   uint32_t minor, const unsigned char* data, uint32_t len, unsigned char* out,
                                   LogBase&)
{
    unsigned char header[13];
    std::memcpy(header, outgoing ? m_writeSeqNum : m_readSeqNum, 8);
    header[8] = (unsigned char)contentType;
    header[9] = (unsigned char)major;
    header[10] = (unsigned char)minor;
    header[11] = (unsigned char)(len >> 8);
    header[12] = (unsigned char)len;
    return p.computeMac(minor == 0, header, data, len, out);
}

// ---- sending ----

const unsigned char* TlsProtocol::encryptFragment(uint32_t contentType, uint32_t major, uint32_t minor,
                                                  const unsigned char* data, uint32_t& len, DataBuffer& work,
                                                  LogBase& log)
{
    LogContextExitor ctx(log, "encryptFragment", log.m_verboseTls != 0);
    TlsSecurityParams& p = *m_writeParams;
    if (p.isAead())
        return sealAeadFragment(p, contentType, major, minor, data, len, work, log);
    // sendRecordUnderKey has already put the 5 header bytes into work, so the fragment begins
    // behind them and only bytes from start on may be encrypted.
    unsigned start = work.getSize();
    // Before keys are installed the content goes out as it is, and len already is the fragment's
    // length.
    if (!p.m_macAlg && !p.m_encrypting) {
        work.append(data, len);
        return work.getData2() + start;
    }
    bool explicitIv = major == 3 && minor >= 2 && p.m_ivLen != 0;
    unsigned macLen = p.m_macAlg ? p.macLength() : 0;
    unsigned ivLen = p.m_ivLen;
    // Room for the IV, the content, the MAC and at most one block of padding with its length byte.
    // The buffer need not move while these are appended.
    if (!work.ensureBuffer(start + ivLen + len + macLen + 16 + 1)) {
        len = 0;
        return nullptr;
    }
    if (explicitIv && !VornRand::randomBytes(ivLen, work)) {
        log.LogError("Failed to encrypt fragment.");
        len = 0;
        return nullptr;
    }
    work.append(data, len);
    if (macLen) {
        unsigned char mac[32];
        // The MAC covers the content only. The random IV block in front is encrypted with the rest
        // but is not authenticated.
        calculateMac(p, true, contentType, explicitIv ? 3 : major, minor, data, len, mac, log);
        work.append(mac, macLen);
    }
    if (ivLen) {
        unsigned size = work.getSize() - start;
        // The padding and its length byte fill the last block. With blocks of 16 and size 41, pad
        // is 6 and 7 bytes of value 6 are added, making 48. With size 47 the formula gives 16,
        // which becomes 0, and the length byte alone fills the block.
        unsigned pad = ivLen - ((size + 1) % ivLen);
        if (pad == ivLen)
            pad = 0;
        work.appendCharN((unsigned char)pad, pad + 1);
    }
    if (p.m_encrypting) {
        if (explicitIv) {
            // The random block in front is encrypted under a zero IV, and its ciphertext is the IV
            // for the blocks after it. The receiver decrypts that first block and throws it away,
            // so its content need not be known.
            static const unsigned char kZeroIv[16] = { 0 };
            p.setIv(kZeroIv, 16);
        }
        if (!p.encryptInPlace(work.getData2() + start, work.getSize() - start, log)) {
            log.LogError("Failed to encrypt fragment.");
            work.shorten(work.getSize() - start);
            len = 0;
            return nullptr;
        }
        // SSL 3.0 and TLS 1.0 go on with the chain of the previous record, so the records must be
        // encrypted in the order they are sent.
        if (!explicitIv)
            p.put_FirstChunk(false);
    }
    len = work.getSize() - start;
    return work.getData2() + start;
}

// Looks after the age of the TLS 1.3 key and then hands over to sendRecordUnderKey. That method
// has no such check, so a record sent through it directly cannot set off a key update.
bool TlsProtocol::sendRecord(const unsigned char* data, uint32_t len, uint32_t contentType, uint32_t major,
                             uint32_t minor, TlsEndpoint& ep, uint32_t maxWaitMs, SocketParams& sp, LogBase& log)
{
    // Every record after the handshake passes here, the client's and the
    // server's: the key that has carried its share goes before this one
    // is sealed (RFC 8446 4.6.3), its KeyUpdate the last record under it.
    if (m_tls13 && m_handshakeComplete && m_ks13 && m_writeParams->isTls13()) {
        // The minimum of 2 leaves room for one record besides the KeyUpdate. With a limit of 1 the
        // test below would hold at sequence number 0, straight after each update.
        uint64_t limit = m_recordsPerWriteKey < 2 ? 2 : m_recordsPerWriteKey;
        // Sequence numbers start at 0, so limit - 1 belongs to the last record allowed. With a
        // limit of 100, the numbers 0 to 98 carry records and 99 goes to the KeyUpdate.
        if (seqValue(m_writeSeqNum) >= limit - 1) {
            log.LogInfo("The records under this side's key reached their limit: updating its traffic keys.");
            if (!sendKeyUpdate(false, ep, maxWaitMs, sp, log))
                return false;
        }
    }
    return sendRecordUnderKey(data, len, contentType, major, minor, ep, maxWaitMs, sp, log);
}

// Builds header and protected fragment in m_sendWork and then either sends the record or adds it
// to the gathered flight. It uses one sequence number for each record it seals.
bool TlsProtocol::sendRecordUnderKey(const unsigned char* data, uint32_t len, uint32_t contentType, uint32_t major,
                                     uint32_t minor, TlsEndpoint& ep, uint32_t maxWaitMs, SocketParams& sp,
                                     LogBase& log)
{
    LogContextExitor ctx(log, "sendRecord", log.m_verboseTls != 0);
    // m_sendWork and the sequence number belong to one record until it is out, but the engine lock
    // is released during SendBytes. The turn has to cover the whole method, or a second sender
    // could overwrite the buffer or seal under the same number.
    SendTurn turn(*this);
    if (!sequenceLeft(m_writeSeqNum, true, ep, log))
        return false;
    DataBuffer& work = m_sendWork;
    work.clear();
    // TLS 1.3 records carry 3.3 (RFC 8446 5.1).
    if (major == 3 && minor > 3)
        minor = 3;
    unsigned char hdr[5] = { (unsigned char)contentType, (unsigned char)major, (unsigned char)minor, 0, 0 };
    // A protected TLS 1.3 record shows only application_data and 3.3.
    if (m_writeParams->isTls13()) {
        // The real type is passed to encryptFragment and travels encrypted at the end of the
        // content, where the receiver finds it again.
        hdr[0] = kCtApplicationData;
        hdr[1] = hdr[2] = 3;
    }
    work.append(hdr, 5);
    uint32_t n = len;
    if (!encryptFragment(contentType, major, minor, data, n, work, log))
        return false;
    // The length is known only after encryption. The buffer may have moved while it grew, so its
    // address is asked for again.
    work.getData2()[3] = (unsigned char)(n >> 8);
    work.getData2()[4] = (unsigned char)n;
    if (m_gatherFlight) {
        // A gathered record is already sealed under its number, so the counter moves on now. The
        // flight must then go out before any record sealed later, or the peer's count would not
        // match.
        incrementSeqNum(m_writeSeqNum);
        return m_flight.append(work);
    }
    bool ok;
    {
        Unlocked u(*this);
        ok = ep.SendBytes(work, 4096, maxWaitMs, log, sp);
    }
    // Advanced even when sending failed: some of the bytes may have gone out, and sealing another
    // record under the same number would repeat a nonce.
    incrementSeqNum(m_writeSeqNum);
    if (!ok)
        log.LogError("Failed to send TLS message.");
    return ok;
}

// Takes the engine lock and sends under the negotiated version. Empty input is refused with false
// by sendApplicationData2.
bool TlsProtocol::sendApplicationData(const unsigned char* data, uint32_t len, TlsEndpoint& ep, uint32_t maxWaitMs,
                                      SocketParams& sp, LogBase& log)
{
    EngineLock lock(*this);
    return sendApplicationData2(data, len, m_majorVersion, m_minorVersion, false, ep, maxWaitMs, sp, log);
}

// Cuts the data into records of at most 2^14 bytes: 40000 bytes go as 16384, 16384 and 7232. When
// a piece fails, those before it have been sent, and the result does not tell how many.
bool TlsProtocol::sendApplicationData2(const unsigned char* data, uint32_t len, uint32_t major, uint32_t minor, bool,
                                       TlsEndpoint& ep, uint32_t maxWaitMs, SocketParams& sp, LogBase& log)
{
    if (!data || len == 0)
        return false;
    for (uint32_t pos = 0; pos < len;) {
        uint32_t piece = len - pos > 16384 ? 16384 : len - pos;
        if (!sendRecord(data + pos, piece, kCtApplicationData, major, minor, ep, maxWaitMs, sp, log))
            return false;
        pos += piece;
    }
    return true;
}

// ---- receiving application data ----

bool TlsProtocol::receiveApplicationData(TlsEndpoint& ep, DataBuffer& out, uint32_t maxWaitMs, SocketParams& sp,
                                         LogBase& log)
{
    EngineLock lock(*this);
    LogContextExitor ctx(log, "receiveApplicationData", log.m_verboseTls != 0);
    // Data left over from an earlier read comes first, even before the close_notify check, so that
    // what the peer sent before closing is still delivered.
    if (m_appData.getSize()) {
        out.append(m_appData);
        m_appData.clear();
        return true;
    }
    if (m_closeNotifyReceived) {
        log.LogError("Already received close-notify.");
        return false;
    }
    // Records decrypt straight into the caller's buffer.
    struct TargetScope {
        TlsProtocol& p;
        explicit TargetScope(TlsProtocol& pp, DataBuffer& b) : p(pp) { p.m_appDataTarget = &b; }
        // The target points to the caller's buffer, so it has to be cleared on each way out, or a
        // later read would write through a pointer to a buffer that may be gone.
        ~TargetScope() { p.m_appDataTarget = nullptr; }
    } target(*this, out);
    TlsIncomingSummary sum;
    unsigned before = out.getSize();
    // Goes on until the buffer has grown. A record with no content, or one that only carried a
    // handshake message, leads to another read.
    while (out.getSize() == before) {
        if (!readIncomingMessages(ep, maxWaitMs, sp, sum, log)) {
            log.LogError("Failed to receive more TLS applicaton data.");
            return false;
        }
        // processAlert returns true for a fatal alert as well, so the counter in sum is what tells
        // that the session is over.
        if (sum.m_numFatal)
            return false;
        if (sum.m_numHandshake && m_handshakeQueue.getSize()) {
            // sum lives through the whole loop, so the counter is reset here; otherwise handshake
            // messages already dealt with would be counted again after the next read.
            sum.m_numHandshake = 0;
            // The server does not renegotiate: a client's new ClientHello
            // is declined with the warning and the session goes on (RFC
            // 5246 7.2.2).
            while (m_isServer && nextHandshakeMessageType() == TlsHandshakeMessage::kClientHello) {
                // A message taken from the queue belongs to this method, which has to delete it.
                delete dqHandshakeMessage(log);
                m_pendingHandshakeBytes.clear();
                log.LogInfo("Declined the client's renegotiation: this server does not renegotiate.");
                if (!sendAlert(1, 100, ep, maxWaitMs, sp, log))
                    return false;
            }
            // When nothing but declined hellos was queued, the loop goes back to waiting for data.
            if (m_handshakeQueue.getSize() == 0)
                continue;
            if (m_tls13) {
                if (!tls13PostHandshake(ep, maxWaitMs, sp, log))
                    return false;
                continue;
            }
            if (nextHandshakeMessageType() != TlsHandshakeMessage::kHelloRequest) {
                log.LogError("Received unexpected handshake message when expecting application data..");
                m_handshakeQueue.removeAllObjects();
                sendFatalAlert(10, ep, log);
                return false;
            }
            delete dqHandshakeMessage(log);
            if (log.m_verboseTls)
                log.LogInfo("Dequeued HelloRequest message.");
            if (!m_peerSecureRenegotiation) {
                // RFC 5746 4.2: without renegotiation_info in the server's
                // first hello the client does not renegotiate; the warning
                // lets the server go on or end the session (RFC 5246 7.4.1.1).
                log.LogInfo("Declined to renegotiate: the server did not offer secure renegotiation (RFC 5746).");
                if (!sendAlert(1, 100, ep, maxWaitMs, sp, log))
                    return false;
                continue;
            }
            if (log.m_verboseTls) {
                log.LogInfo("Need to re-negotiate the security parameters.");
                log.LogInfo("Starting the handshake process again...");
            }
            // This changes the caller's own SocketParams, and the method does not set the flag
            // back afterwards.
            sp.m_reuseTlsSession = false;
            if (!checkCreateTlsOptions())
                return false;
            // The new server certificate is checked as the first one was;
            // what came meanwhile reaches the caller only once both passed.
            if (!clientHandshake2(true, ep, *m_tlsOptions, maxWaitMs, sp, log) ||
                (m_serverCheck && !m_serverCheck->checkRenegotiatedServer(sp, log))) {
                if (m_heldAppData.getSize()) {
                    log.LogInfo("Dropped the application data that came during the failed renegotiation.");
                    log.LogDataUint32("numBytesDropped", m_heldAppData.getSize());
                }
                // Reached when either the handshake or the server check failed. The held data must
                // not reach the caller then, and leaving it would mix it into a later delivery.
                m_heldAppData.secureClear();
                return false;
            }
            // Data that came during the handshake was put aside by processApplicationData. Adding
            // it makes out grow, which ends the loop; if there was none, the loop reads on.
            out.append(m_heldAppData);
            m_heldAppData.secureClear();
            continue;
        }
        if (m_closeNotifyReceived) {
            if (log.m_verboseTls)
                log.LogInfo("Received close-notify.");
            // Data that came before the close_notify still counts as success. The next call then
            // finds the flag set and reports the close.
            return out.getSize() != before;
        }
    }
    return true;
}

// Picks the destination in this order: the held buffer while a handshake runs, then the buffer of
// a waiting receiveApplicationData, then m_appData for a later call. A record with nothing behind
// the IV block adds nothing and is no error.
bool TlsProtocol::processApplicationData(TlsEndpoint&, TlsRawRecord& rec, LogBase&)
{
    // During a renegotiation data waits until the new handshake is done.
    DataBuffer& dest = m_handshakeRunning ? m_heldAppData : m_appDataTarget ? *m_appDataTarget : m_appData;
    unsigned skip = 0;
    if (rec.m_decrypted && rec.m_major == 3 && rec.m_minor >= 2 && rec.m_explicitIvLen)
        skip = rec.m_explicitIvLen;
    if (rec.m_fragment.getSize() > skip)
        dest.append(rec.m_fragment.getData2() + skip, rec.m_fragment.getSize() - skip);
    return true;
}

// ---- ChangeCipherSpec ----

bool TlsProtocol::processChangeCipherSpec(TlsEndpoint& ep, TlsRawRecord& rec, LogBase& log)
{
    // The message is one byte. Under TLS 1.1 or later with an IV block of 16 bytes the fragment
    // still has that block in front, so 17 bytes are expected and the value is the last one.
    unsigned expect = 1;
    if (rec.m_decrypted && rec.m_major == 3 && rec.m_minor >= 2) {
        log.LogInfo("Received encrypted ChangeCipherSpec TLS record.");
        expect = rec.m_explicitIvLen + 1;
    }
    if (rec.m_fragment.getSize() != expect) {
        log.LogError("Unexpected messages size when processing ChangeCipherSpec.");
        sendFatalAlert(10, ep, log);
        return false;
    }
    // Only notes that the message came and its value. The change to new keys is not made here but
    // through installNewIncomingParams.
    m_ccsReceived = true;
    m_ccsValue = rec.m_fragment.byteAt(expect - 1);
    if (log.m_verboseTls)
        log.LogDataUint32("ccsProtocolType", m_ccsValue);
    return true;
}

// Sends the single byte 1 under the keys still in force. New outgoing parameters have to be
// installed after this call, not before it.
bool TlsProtocol::sendChangeCipherSpec(TlsEndpoint& ep, _clsTls&, uint32_t maxWaitMs, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "sendChangeCipherSpec");
    static const unsigned char kOne = 1;
    return sendRecord(&kOne, 1, kCtChangeCipherSpec, m_majorVersion, m_minorVersion, ep, maxWaitMs, sp, log);
}

// ---- alerts ----

void TlsProtocol::logAlert(uint32_t level, uint32_t description, LogBase& log)
{
    LogContextExitor ctx(log, "TlsAlert");
    if (level == 1)
        log.LogData("level", "warning");
    else if (level == 2)
        log.LogData("level", "fatal");
    else
        log.LogDataUint32("level", level);
    // Searched from the front, so the order of the entries does not matter. A code that is not
    // listed is logged as a number.
    static const struct {
        uint32_t code;
        const char* name;
    } kNames[] = {
        { 0, "close notify" },
        { 10, "unexpected message" },
        { 20, "bad record mac" },
        { 21, "decryption failed" },
        { 22, "record overflow" },
        { 30, "decompression failure" },
        { 40, "handshake failure" },
        { 42, "bad certificate" },
        { 43, "unsupported certificate" },
        { 44, "certificate revoked" },
        { 45, "certificate expired" },
        { 46, "certificate unknown" },
        { 47, "illegal parameter" },
        { 48, "unknown certificate authority" },
        { 49, "access denied" },
        { 50, "decode error" },
        { 51, "decrypt error" },
        { 60, "export restriction" },
        { 70, "protocol version" },
        { 71, "insufficient security" },
        { 80, "internal error" },
        { 90, "user canceled" },
        { 86, "inappropriate fallback" },
        { 100, "no renegotiation" },
        { 109, "missing extension" },
        { 110, "unsupported extension" },
        { 112, "SNI unrecognized name" },
        { 113, "bad certificate status response" },
        { 115, "unknown PSK identity" },
        { 116, "certificate required" },
        { 120, "no application protocol" },
    };
    for (const auto& n : kNames)
        if (n.code == description) {
            log.LogData("descrip", n.name);
            return;
        }
    log.LogDataUint32("descrip", description);
}

// Records the alert, counts it in sum and acts on it. True means only that the alert was well
// formed; whether it ended the session is told by m_numFatal.
bool TlsProtocol::processAlert(TlsEndpoint& ep, TlsRawRecord& rec, TlsIncomingSummary& sum, LogBase& log)
{
    LogContextExitor ctx(log, "processAlert");
    unsigned skip = 0;
    if (rec.m_decrypted && rec.m_major == 3 && rec.m_minor >= 2)
        skip = rec.m_explicitIvLen;
    if (rec.m_fragment.getSize() != skip + 2) {
        log.LogError("Unexpected messages size when processing Alert.");
        return false;
    }
    uint32_t level = rec.m_fragment.byteAt(skip);
    uint32_t desc = rec.m_fragment.byteAt(skip + 1);
    m_lastAlertLevel = level;
    m_lastAlertDescription = desc;
    logAlert(level, desc, log);
    // A level that is neither warning nor fatal is a field out of range
    // (RFC 5246 7.2), not a warning to skip.
    if (level != 1 && level != 2) {
        log.LogError("Received an alert of unknown level.");
        sendFatalAlert(47, ep, log);
        return false;
    }
    // close_notify is recognised by its description whatever its level, so one sent as fatal sets
    // the flag and then also closes the endpoint below.
    if (desc == 0) {
        m_closeNotifyReceived = true;
        ++sum.m_numCloseNotify;
    }
    if (level == 2) {
        if (ep.IsConnected(log))
            log.LogInfo("Closing connection in response to fatal SSL/TLS alert.");
        ep.closeTlsEndpoint(300, nullptr, log);
        // Both directions get new parameter objects and counters at 0, so the keys of the ended
        // session are no longer in use. The old objects are deleted here, and a caller must not
        // hold a reference to them across this call.
        installNewIncomingParams(TlsSecurityParams::createNewObject());
        installNewOutgoingParams(TlsSecurityParams::createNewObject());
        ++sum.m_numFatal;
    }
    else {
        ++sum.m_numWarning;
    }
    return true;
}

// Sends the two bytes, level and description, as an ordinary record under the current keys, so it
// counts towards the sequence number and the key limit. It does not close the connection, even for
// level 2.
bool TlsProtocol::sendAlert(uint32_t level, uint32_t description, TlsEndpoint& ep, uint32_t maxWaitMs,
                            SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "sendAlert");
    if (log.m_verboseTls)
        logAlert(level, description, log);
    unsigned char a[2] = { (unsigned char)level, (unsigned char)description };
    return sendRecord(a, 2, kCtAlert, m_majorVersion, m_minorVersion, ep, maxWaitMs, sp, log);
}

// Sends the alert and closes the endpoint whether or not sending worked, so a caller has only to
// return its own failure. The result tells whether the alert went out.
bool TlsProtocol::sendFatalAlert(uint32_t description, TlsEndpoint& ep, LogBase& log)
{
    // Callers such as receiveApplicationData already hold this lock, so it must be possible for
    // the same thread to take it again.
    EngineLock lock(*this);
    LogContextExitor ctx(log, "sendFatalAlert");
    ep.setNoDelay(true, log);
    SocketParams sp(nullptr);
    bool saved = m_gatherFlight;
    // An alert added to a gathered flight would not be sent before the close below. With gathering
    // off, the flight so far goes first, because its records have the lower sequence numbers, and
    // the alert follows directly.
    m_gatherFlight = false;
    flushFlight(ep, 300, sp, log);
    bool ok = sendAlert(2, description, ep, 300, sp, log);
    m_gatherFlight = saved;
    if (ep.IsConnected(log))
        log.LogInfo("Closing connection after sending fatal TLS alert.");
    ep.closeTlsEndpoint(300, nullptr, log);
    return ok;
}

// Sends the warning-level alert 0 and leaves the connection open, so that the peer's own
// close_notify can still be read with readCloseNotify.
bool TlsProtocol::sendCloseNotify(TlsEndpoint& ep, uint32_t maxWaitMs, SocketParams& sp, LogBase& log)
{
    EngineLock lock(*this);
    LogContextExitor ctx(log, "sendCloseNotify");
    ep.setNoDelay(true, log);
    return sendAlert(1, 0, ep, maxWaitMs, sp, log);
}

// Reads until a close_notify is counted or reading fails. sum starts at zero, so one that came
// before this call does not count. Application data met on the way is stored, with no receive
// target set, and can still be fetched with receiveApplicationData.
bool TlsProtocol::readCloseNotify(TlsEndpoint& ep, uint32_t maxWaitMs, SocketParams& sp, LogBase& log)
{
    EngineLock lock(*this);
    LogContextExitor ctx(log, "readCloseNotify");
    TlsIncomingSummary sum;
    while (!sum.m_numCloseNotify) {
        if (!readIncomingMessages(ep, maxWaitMs, sp, sum, log))
            break;
    }
    if (sum.m_numCloseNotify)
        return true;
    log.LogError("Failed to read TLS close-notify");
    return false;
}
