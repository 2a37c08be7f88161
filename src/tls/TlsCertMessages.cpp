// The certificate messages of TlsProtocol and client authentication:
// Certificate (both directions), CertificateRequest, CertificateStatus,
// the client's CertificateVerify and its check on the server.
#include <cstring>

#include "cert/Asn1.h"
#include "cert/Certificate.h"
#include "cert/DistinguishedName.h"
#include "cert/SharedCertChain.h"
#include "cert/VornX509.h"
#include "core/vnStringTable.h"
#include "crypto/Md5.h"
#include "crypto/Sha1.h"
#include "crypto/Sha2.h"
#include "crypto/vnHash.h"
#include "frame/LogBase.h"
#include "pubkey/Rsa2.h"
#include "pubkey/rsa_key.h"
#include "pubkey/vnPublicKey.h"
#include "tls/TlsHandshakeMessages.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSignature.h"
#include "tls/clsTls.h"

// Parses the certificate messages a peer sends and builds the ones a client sends back. A parser
// takes the message body without its handshake header, checks every length against the bytes left,
// and hands a new message object to queueMessage; a status message is only checked by its type.
// For sending, cacheClientCerts supplies the chain, sendClientCertificates sends it, and
// sendCertificateVerify then signs the handshake so far. That order matters, because each sent
// message is hashed before it goes out and the signature covers what came before it. The accessors
// at the end read the stored certificates and CA names under the engine lock.
bool TlsProtocol::processIncomingCertificates(const unsigned char* body, uint32_t len, LogBase& log)
{
    LogContextExitor ctx(log, "processIncomingCertificates");
    if (!body || len < 3) {
        log.LogError("Zero-length Certificate message");
        return false;
    }
    // The list length is a 24-bit big-endian number and must cover exactly the rest of the body.
    // One certificate of 1000 bytes gives len 1006 and total 1003 (00 03 EB): 3 bytes of entry
    // length plus 1000 of DER. A body of three zero bytes is a valid empty list and skips the loop
    // below.
    uint32_t total = ((uint32_t)body[0] << 16) | ((uint32_t)body[1] << 8) | body[2];
    if (total != len - 3) {
        log.LogError("Total certificate message length is incorrect.");
        return false;
    }
    // From here on msg belongs to this method until queueMessage takes it, so each error return
    // below has to delete it.
    TlsCertificates* msg = TlsCertificates::createNewObject();
    if (!msg)
        return queueMessage(nullptr);
    unsigned pos = 3;
    while (pos < len) {
        // pos is below len here, so the unsigned subtraction cannot wrap. Comparing the bytes left
        // with the size needed, rather than adding to pos, keeps a huge length from overflowing
        // the test.
        if (len - pos < 3) {
            log.LogError("Certificate message too short (1)");
            delete msg;
            return false;
        }
        uint32_t n = ((uint32_t)body[pos] << 16) | ((uint32_t)body[pos + 1] << 8) | body[pos + 2];
        pos += 3;
        if (len - pos < n) {
            log.LogError("Certificate message too short (2)");
            delete msg;
            return false;
        }
        // ASN.1Cert<1..2^24-1> (RFC 5246 7.4.2): an empty entry does not
        // decode, whatever comes after it.
        if (n == 0) {
            log.LogError("A certificate of the Certificate message is empty.");
            delete msg;
            return false;
        }
        // The two failures that share this branch differ in h: null means the DER did not parse,
        // non-null means the list did not take the holder, which is then still owned here.
        VornX509Holder* h = VornX509Holder::createFromDer(body + pos, n, log);
        if (!h || !msg->m_certs.appendObject(h)) {
            // A certificate that does not parse is corrupt (bad_certificate).
            if (!h)
                log.LogError("A certificate of the Certificate message cannot be parsed.");
            // Alert 80 is internal_error, for a failure on this side; 42 blames the certificate
            // itself. Deleting a null h on the next line is harmless.
            m_parseAlert = h ? 80 : 42;
            delete h;
            delete msg;
            return false;
        }
        // h is still used after appendObject has put it in the list; it must not be deleted from
        // here on, since the list now holds it.
        if (log.m_verboseTls) {
            LogContextExitor c(log, "Certificate");
            StringBuffer s;
            h->getX509Ptr()->getDN(true, false, s, log);
            log.LogDataSb("certDN", s);
            h->getX509Ptr()->get_SerialNumber(s);
            log.LogDataSb("certSerial", s);
            h->getX509Ptr()->get_IssuerCN(s);
            log.LogDataSb("certIssuerCN", s);
        }
        pos += n;
    }
    if (log.m_verboseTls)
        log.LogDataLong("NumCertificates", msg->getNumCertificates());
    // An empty list ends the handshake step only for a client. A server queues the empty message
    // like any other, so code that takes it from the queue has to expect zero certificates.
    if (msg->getNumCertificates() == 0) {
        log.LogInfo("Warning, no certificates were received!");
        // A client may have no certificate to give; a server always has
        // one, the first of its list (RFC 5246 7.4.2).
        if (!m_isServer) {
            log.LogError("The server's Certificate message holds no certificate.");
            delete msg;
            return false;
        }
    }
    if (log.m_verboseTls)
        log.LogInfo("Queueing Certificates message...");
    return queueMessage(msg);
}

// Reads three lists in wire order: certificate types, then for TLS 1.2 only the signature and hash
// pairs, then the CA names. Each list has its own length field, and the last must end exactly at
// the end of the message.
bool TlsProtocol::processCertificateRequest(const unsigned char* body, uint32_t len, LogBase& log)
{
    LogContextExitor ctx(log, "processCertificateRequest");
    if (!body || len < 3) {
        log.LogError("Invalid CertificateRequest message");
        return false;
    }
    TlsCertificateRequest* req = TlsCertificateRequest::createNewObject();
    if (!req)
        return queueMessage(nullptr);
    // Logs which check failed, frees req and returns false, so a caller can return its result
    // directly. It must not be used once req has been queued. The number is only a marker for the
    // log.
    auto tooShort = [&](int loc) {
        log.LogDataLong("tooShortLoc", loc);
        log.LogError("CertificateRequest message too short");
        delete req;
        return false;
    };
    unsigned numTypes = body[0];
    if (log.m_verboseTls)
        log.LogDataUint32("NumCertificateTypes", numTypes);
    unsigned pos = 1;
    for (unsigned i = 0; i < numTypes; ++i) {
        // Keeps at least one byte after each type read, so that len - pos stays positive for the
        // checks that follow. With len 3 and two types announced, the type at 1 is read and the
        // one at 2 fails.
        if (pos >= len - 1)
            return tooShort(1);
        unsigned t = body[pos++];
        if (log.m_verboseTls) {
            const char* name = t == 1 ? "RSA Sign" : t == 2 ? "DSS Sign" : t == 3 ? "RSA Fixed DH"
                             : t == 4 ? "DSS Fixed DH" : t == 64 ? "ECDSA Sign" : nullptr;
            if (name)
                log.LogData("certType", name);
            else
                log.LogDataUint32("certType", t);
        }
        // Only the first four types are kept. Further ones are still read, because pos has to
        // reach the next list.
        if (req->m_numCertTypes < 4)
            req->m_certTypes[req->m_numCertTypes++] = t;
    }
    if (len - pos < 2)
        return tooShort(22);
    // The pair list exists only in TLS 1.2. Reading it for an older version would take the length
    // of the CA list for its own.
    if (m_majorVersion == 3 && m_minorVersion == 3) {
        unsigned l = ((unsigned)body[pos] << 8) | body[pos + 1];
        pos += 2;
        // An l equal to the bytes left is refused too, since the two length bytes of the CA list
        // must still follow.
        if (l >= len - pos)
            return tooShort(23);
        // Takes whole pairs only: with l 5 the pairs at 0 and 2 are read and the fifth byte is
        // ignored, while pos still moves on by all five.
        for (unsigned i = 0; i + 1 < l; i += 2) {
            unsigned hashAlg = body[pos + i], sigAlg = body[pos + i + 1];
            if (log.m_verboseTls) {
                LogContextExitor c(log, "signatureAndHashAlgorithm");
                log.LogDataUint32("hashAlg", hashAlg);
                log.LogDataUint32("sigAlg", sigAlg);
            }
            // Pairs beyond the 32nd are parsed and logged but not stored, so sendCertificateVerify
            // can choose only among the first 32.
            if (req->m_numSigAndHash < 32) {
                req->m_hashAlgs[req->m_numSigAndHash] = hashAlg;
                req->m_sigAlgs[req->m_numSigAndHash] = sigAlg;
                ++req->m_numSigAndHash;
            }
        }
        pos += l;
    }
    if (len - pos < 2)
        return tooShort(2);
    unsigned total = ((unsigned)body[pos] << 8) | body[pos + 1];
    pos += 2;
    // Fails on bytes left over as well as on missing ones, although both are logged as too short.
    // A total of 0 with nothing after it is accepted and leaves the CA table empty.
    if (total != len - pos) {
        log.LogDataUint32("totalLen", total);
        log.LogDataUint32("msgLen", len - pos);
        return tooShort(3);
    }
    if (log.m_verboseTls)
        log.LogDataUint32("totalLen", total);
    while (pos < len) {
        if (len - pos < 2)
            return tooShort(4);
        unsigned n = ((unsigned)body[pos] << 8) | body[pos + 1];
        pos += 2;
        if (len - pos < n)
            return tooShort(5);
        // Each name is its own 2-byte length and a DER name. Only its text form is kept, which is
        // what getAcceptedCA returns on a client; one name that does not decode rejects the whole
        // request.
        DataBuffer der;
        der.append(body + pos, n);
        pos += n;
        DistinguishedName dn;
        if (!dn.loadDnDer(der, log)) {
            log.LogError("Invalid DistinguishedName DER");
            delete req;
            return false;
        }
        StringBuffer text;
        dn.toDnString(text, log);
        req->m_caNames.appendToTable(text);
        if (log.m_verboseTls)
            log.LogDataSb("DistinguishedName", text);
    }
    if (log.m_verboseTls) {
        log.LogDataUint32("NumDistinguishedNames", req->m_caNames.numStrings());
        log.LogInfo("CertificateRequest message is OK.");
        log.LogInfo("Queueing CertificateRequest message.");
    }
    return queueMessage(req);
}

// Checks only that the status type is 1 (ocsp). The bytes after the type are not read here and no
// message is queued, so true means no more than that the type was the expected one.
bool TlsProtocol::processCertificateStatus(const unsigned char* body, uint32_t len, LogBase& log)
{
    LogContextExitor ctx(log, "processCertificateStatus");
    if (!body || len < 3) {
        log.LogError("Invalid CertificateStatus message");
        return false;
    }
    if (body[0] != 1) {
        // Well formed, but not the ocsp status the client asked for.
        log.LogError("Unrecognized CerticateStatusType");
        log.LogDataUint32("statusType", body[0]);
        // Alert 47 is illegal_parameter. The malformed case above leaves m_parseAlert as it was.
        m_parseAlert = 47;
        return false;
    }
    return true;
}

// Only unpacks and queues the signature; it is not verified here. TLS 1.2 puts a hash and a
// signature algorithm byte before the 2-byte length, older versions start with the length.
bool TlsProtocol::processCertificateVerify(const unsigned char* body, uint32_t len, LogBase& log)
{
    LogContextExitor ctx(log, "processCertificateVerify");
    if (!body || len == 0) {
        log.LogError("Zero-length CertificateVerify message");
        return false;
    }
    if (log.m_verboseTls)
        log.LogDataUint32("CertificateVerifyMsgLen", len);
    TlsCertificateVerify* cv = TlsCertificateVerify::createNewObject();
    if (!cv)
        return queueMessage(nullptr);
    unsigned pos = 0;
    if (m_majorVersion == 3 && m_minorVersion == 3) {
        if (len < 4) {
            log.LogError("Certificate verify message too short (a)");
            delete cv;
            return false;
        }
        cv->m_hashAlg = body[0];
        cv->m_sigAlg = body[1];
        pos = 2;
        unsigned sigLen = ((unsigned)body[2] << 8) | body[3];
        if (log.m_verboseTls)
            log.LogDataUint32("signatureLen", sigLen);
        // For TLS 1.2 a 256-byte signature makes len 260, and 260 - 4 is 256. An older message of
        // the same signature has len 258 and is held to 258 - 2 below.
        if (sigLen != len - 4) {
            log.LogError("Invalid certificate verify signature length.");
            delete cv;
            return false;
        }
    }
    else {
        if (len < 2 || (((unsigned)body[0] << 8) | body[1]) != len - 2) {
            log.LogError("Invalid signature length -- does not match message length + 2.");
            delete cv;
            return false;
        }
    }
    // pos is where the length field starts: 2 for TLS 1.2, 0 before. With the 260-byte message
    // this copies 260 - 2 - 2 = 256 bytes from offset 4, with the 258-byte one 256 bytes from
    // offset 2.
    cv->m_signature.append(body + pos + 2, len - pos - 2);
    if (log.m_verboseTls)
        log.LogInfo("Queueing CertificateVerify message.");
    return queueMessage(cv);
}

// Replaces the chain that sendClientCertificates will send. The object keeps its own reference, so
// the caller's stays the caller's; null clears the chain.
void TlsProtocol::cacheClientCerts(SharedCertChain* chain, LogBase& log)
{
    LogContextExitor ctx(log, "cacheClientCerts");
    // The new reference is taken before the old one is dropped. If chain is the one already
    // cached, the other order could free it in between.
    if (chain)
        chain->incRefCount();
    if (m_clientCertChain)
        m_clientCertChain->decRefCount();
    m_clientCertChain = chain;
    if (log.m_verbose) {
        log.LogInfo("Cached TLS client certificates.");
        if (chain)
            chain->logCertChain(log);
        else
            log.LogInfo("Client cert chain is NULL.");
    }
}

// Appends a whole Certificate message, header included, to out. A null or empty chain gives a body
// of three zero bytes, which is how a client says it has no certificate.
bool TlsProtocol::buildCertificatesMessage(SharedCertChain* chain, DataBuffer& out, LogBase& log)
{
    DataBuffer list;
    int n = chain ? chain->get_NumCerts() : 0;
    for (int i = 0; i < n; ++i) {
        DataBuffer der;
        // A certificate without DER is left out of the list, since an empty entry is not allowed
        // in the message. The count logged below is that of the chain, not of the entries written.
        if (!chain->getCertBinary(i, der, log) || der.getSize() == 0)
            continue;
        unsigned l = der.getSize();
        unsigned char h[3] = { (unsigned char)(l >> 16), (unsigned char)(l >> 8), (unsigned char)l };
        list.append(h, 3);
        list.append(der);
    }
    if (log.m_verbose || log.m_verboseTls)
        log.LogDataLong("numCerts", n);
    if (log.m_verboseTls) {
        if (chain)
            chain->logCertChain(log);
        else
            log.LogInfo("The client cert chain is NULL.");
        log.LogHex("CertificateSize", list.getSize() + 3);
    }
    // Two lengths nest here. Certificates of 1000 and 800 bytes make a list of 1806 (00 07 0E),
    // and the handshake header carries 1809, which includes the three length bytes.
    unsigned l = list.getSize();
    TlsHandshakeMessage::appendHeader(TlsHandshakeMessage::kCertificate, l + 3, out);
    unsigned char h[3] = { (unsigned char)(l >> 16), (unsigned char)(l >> 8), (unsigned char)l };
    out.append(h, 3);
    return out.append(list);
}

bool TlsProtocol::sendClientCertificates(TlsEndpoint& ep, uint32_t timeoutMs, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "sendClientCertificates");
    DataBuffer msg;
    if (!buildCertificatesMessage(m_clientCertChain, msg, log))
        return false;
    // The message enters the handshake hash before it is sent and without any record framing. Both
    // peers must hash the same bytes, or CertificateVerify and Finished will not match.
    hashHandshakeData(msg.getData2(), msg.getSize());
    return sendHandshakeMessages(msg, m_majorVersion, m_minorVersion, ep, timeoutMs, sp, log);
}

// Writes the digest that versions before TLS 1.2 sign: 16 bytes of MD5 followed by 20 of SHA-1, so
// out needs room for 36 bytes. outLen stays 0 on failure. For TLS 1.2 it fails, and
// sendCertificateVerify signs the transcript instead.
bool TlsProtocol::calcCertVerify(bool asClient, unsigned char* out, uint32_t& outLen, int& hashAlg, LogBase& log)
{
    outLen = 0;
    if (!out)
        return false;
    if (m_minorVersion == 0) {
        if (log.m_verboseTls)
            log.LogInfo("Calculating cert verify MAC for SSL v3.0");
        ssl3HandshakeDigest(nullptr, out);
        outLen = 36;
        return true;
    }
    if (m_minorVersion != 3) {
        if (log.m_verboseTls)
            log.LogInfo("Calculating cert verify MAC for TLS 1.0/1.1");
        // Finalizing ends a hash, so it is done on copies. The running hashes must go on to take
        // CertificateVerify and the messages after it.
        Md5 md5;
        md5.copyFrom(m_handshakeMd5);
        md5.final(out);
        Sha1 sha;
        sha.copyFrom(m_handshakeSha1);
        sha.finalize(out + 16);
        outLen = 36;
        return true;
    }
    // TLS 1.2 signs the messages themselves under a signature scheme.
    (void)asClient;
    (void)hashAlg;
    log.LogError("Unsupported hash algorithm chosen");
    return false;
}

// Proves possession of the key behind the certificate sent. Everything is checked before signing:
// a ServerHello, a private key of a usable kind and, for RSA, the permitted key size.
bool TlsProtocol::sendCertificateVerify(const _vnPublicKey& key, TlsEndpoint& ep, uint32_t timeoutMs, SocketParams& sp,
                                        LogBase& log)
{
    LogContextExitor ctx(log, "sendCertificateVerify");
    if (log.m_verbose)
        log.LogInfo("Sending ClientCertVerify message...");
    if (!m_serverHello) {
        log.LogError("No ServerHello available for sending ClientCertVerify");
        return false;
    }
    if (!key.isPrivateKey() || !TlsSignature::keyKind(key)) {
        log.LogError(key.isEcc() ? "Invalid ECC DER private key." : "Invalid RSA DER private key.");
        return false;
    }
    // checkCreateTlsOptions has to come first, as m_tlsOptions is dereferenced right after it.
    // Keys that are not RSA skip the size check.
    if (key.isRsa() && (!checkCreateTlsOptions() ||
                        !m_tlsOptions->verifyRsaKeySize(key.getRsaKey_careful()->get_ModulusBitLen(), log)))
        return false;
    DataBuffer sig;
    DataBuffer body;
    bool signedOk;
    if (m_minorVersion == 3) {
        // A scheme of the CertificateRequest that the key makes, in this
        // engine's order (RFC 5246 7.4.8).
        if (!m_certificateRequest) {
            log.LogError("Cannot choose signature and hash algorithm; no server cert request message.");
            return false;
        }
        // Rebuilds the server's pairs as 16-bit scheme codes, hash in the high byte: hash 4 with
        // signature 1 becomes 0x0401. An empty list, or one without a match for the key, ends in
        // the error below.
        DataBuffer offered;
        for (uint32_t i = 0; i < m_certificateRequest->m_numSigAndHash; ++i)
            offered.appendUint16_be(
                (uint16_t)((m_certificateRequest->m_hashAlgs[i] << 8) | m_certificateRequest->m_sigAlgs[i]));
        const TlsSigScheme* scheme = TlsSignature::choose(offered, key, false);
        if (!scheme) {
            log.LogError("Failed to choose signature and hash algorithm for client cert verify -- no supported "
                         "algorithms available.");
            log.LogError("Failed to calculate the cert verify hash.");
            return false;
        }
        if (log.m_verboseTls)
            log.LogData("certVerifyScheme", scheme->name);
        // Signs the handshake messages themselves, which is why m_transcript is passed and not a
        // digest. This message is not part of what it signs, so it is hashed only after signing.
        signedOk = TlsSignature::sign(*scheme, key, m_transcript.getData2(), m_transcript.getSize(), sig, log);
        // The scheme id must stand before the signature length in the body. In the older branch
        // nothing precedes the length, matching what processCertificateVerify reads.
        body.appendUint16_be(scheme->id);
    }
    else {
        unsigned char digest[64];
        uint32_t digestLen = 0;
        int hashAlg = 1;
        if (!calcCertVerify(true, digest, digestLen, hashAlg, log)) {
            log.LogError("Failed to calculate the cert verify hash.");
            return false;
        }
        signedOk = TlsSignature::signLegacyDigest(key, digest, sig, log);
    }
    if (!signedOk) {
        log.LogError(key.isEcc() ? "Failed to ECDSA sign." : "Failed to RSA sign.");
        return false;
    }
    if (log.m_verbose)
        log.LogDataUint32("signatureSize", sig.getSize());
    body.appendUint16_be((uint16_t)sig.getSize());
    body.append(sig);
    DataBuffer msg;
    TlsHandshakeMessage::appendHeader(TlsHandshakeMessage::kCertificateVerify, body.getSize(), msg);
    msg.append(body);
    // Added to the handshake hash only now, after the signature is made, and before sending, so
    // that Finished covers it.
    hashHandshakeData(msg.getData2(), msg.getSize());
    return sendHandshakeMessages(msg, m_majorVersion, m_minorVersion, ep, timeoutMs, sp, log);
}

int TlsProtocol::getNumServerCerts()
{
    EngineLock lock(*this);
    return m_serverCertificates ? m_serverCertificates->getNumCertificates() : 0;
}

// After validateServerCerts has succeeded the list is the verified path, leaf first and anchor
// last. An index can then name a certificate the server never sent, and the count can differ from
// the number sent. The lock covers the lookup only, not later use of the pointer.
VornX509* TlsProtocol::getServerCert(int index, LogBase& log)
{
    EngineLock lock(*this);
    return m_serverCertificates ? m_serverCertificates->getCertificate(index, log) : nullptr;
}

int TlsProtocol::get_NumReceivedClientCerts(LogBase&)
{
    EngineLock lock(*this);
    return m_clientCertificates ? m_clientCertificates->getNumCertificates() : 0;
}

VornX509* TlsProtocol::getReceivedClientCert(int index, LogBase& log)
{
    EngineLock lock(*this);
    return m_clientCertificates ? m_clientCertificates->getCertificate(index, log) : nullptr;
}

// A client that has received a CertificateRequest reports the server's names; otherwise the count
// is of the names added by addAcceptedCA.
int TlsProtocol::getNumAcceptedCAs()
{
    EngineLock lock(*this);
    if (!m_isServer && m_certificateRequest)
        return (int)m_certificateRequest->m_caNames.numStrings();
    return m_acceptableCaNames ? (int)m_acceptableCaNames->numStrings() : 0;
}

bool TlsProtocol::getAcceptedCA(int index, StringBuffer& out)
{
    EngineLock lock(*this);
    out.clear();
    // Picks the table by the same rule as getNumAcceptedCAs, so that indexes from 0 to the count
    // less one are valid here. The two must be changed together.
    _vnStringTable* t = (!m_isServer && m_certificateRequest) ? &m_certificateRequest->m_caNames : m_acceptableCaNames;
    if (!t || index < 0 || (unsigned)index >= t->numStrings())
        return false;
    return t->getString((unsigned)index, out);
}

// Adds to the application's own table, created on first use. Null, empty or blank names are
// refused. On a client that holds a CertificateRequest the two getters above read the server's
// table, so a name added then does not show.
bool TlsProtocol::addAcceptedCA(const char* dn)
{
    EngineLock lock(*this);
    StringBuffer s(dn ? dn : "");
    s.trim2();
    if (s.getSize() == 0)
        return false;
    if (!m_acceptableCaNames)
        m_acceptableCaNames = _vnStringTable::createNewObject();
    return m_acceptableCaNames && m_acceptableCaNames->appendToTable(s);
}
