// Cipher suites of TlsProtocol: the suite name table, the version policy
// of the SslProtocol setting, the hello random and the ClientHello the
// client offers under each SslProtocol and SslAllowedCiphers setting.
#include <bitset>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/ExtPtrArraySb.h"
#include "crypto/VornRand.h"
#include "frame/LogBase.h"
#include "net/SocketParams.h"
#include "tls/TlsHandshakeMessages.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSessionInfo.h"
#include "tls/clsTls.h"

namespace {

struct SuiteName {
    unsigned char b0, b1;
    const char* name;
};

const SuiteName kSuiteNames[] = {
    { 0x00, 0x01, "RSA_WITH_NULL_MD5" },
    { 0x00, 0x02, "RSA_WITH_NULL_SHA" },
    { 0x00, 0x03, "RSA_EXPORT_WITH_RC4_40_MD5" },
    { 0x00, 0x04, "RSA_WITH_RC4_128_MD5" },
    { 0x00, 0x05, "RSA_WITH_RC4_128_SHA" },
    { 0x00, 0x06, "RSA_EXPORT_WITH_RC2_CBC_40_MD5" },
    { 0x00, 0x07, "RSA_WITH_IDEA_CBC_SHA" },
    { 0x00, 0x08, "RSA_EXPORT_WITH_DES40_CBC_SHA" },
    { 0x00, 0x09, "RSA_WITH_DES_CBC_SHA" },
    { 0x00, 0x0A, "RSA_WITH_3DES_EDE_CBC_SHA" },
    { 0x00, 0x0C, "DH_DSS_WITH_DES_CBC_SHA" },
    { 0x00, 0x0D, "DH_DSS_WITH_3DES_EDE_CBC_SHA" },
    { 0x00, 0x0F, "DH_RSA_WITH_DES_CBC_SHA" },
    { 0x00, 0x10, "DH_RSA_WITH_3DES_EDE_CBC_SHA" },
    { 0x00, 0x12, "EDH_DSS_DES_64_CBC_SHA" },
    { 0x00, 0x13, "EDH_DSS_DES_192_CBC3_SHA" },
    { 0x00, 0x16, "EDH_RSA_DES_192_CBC3_SHA" },
    { 0x00, 0x2F, "RSA_WITH_AES_128_CBC_SHA" },
    { 0x00, 0x32, "DHE_DSS_WITH_AES_128_SHA" },
    { 0x00, 0x33, "DHE_RSA_WITH_AES_128_SHA" },
    { 0x00, 0x35, "RSA_WITH_AES_256_CBC_SHA" },
    { 0x00, 0x38, "DHE_DSS_WITH_AES_256_SHA" },
    { 0x00, 0x39, "DHE_RSA_WITH_AES_256_SHA" },
    { 0x00, 0x3A, "TLS_DH_anon_WITH_AES_256_CBC_SHA" },
    { 0x00, 0x3C, "TLS_RSA_WITH_AES_128_CBC_SHA256" },
    { 0x00, 0x3D, "TLS_RSA_WITH_AES_256_CBC_SHA256" },
    { 0x00, 0x3E, "TLS_DH_DSS_WITH_AES_128_CBC_SHA256" },
    { 0x00, 0x3F, "TLS_DH_RSA_WITH_AES_128_CBC_SHA256" },
    { 0x00, 0x40, "TLS_DHE_DSS_WITH_AES_128_CBC_SHA256" },
    { 0x00, 0x41, "RSA_WITH_CAMELLIA_128_CBC_SHA" },
    { 0x00, 0x44, "DHE_DSS_WITH_CAMELLIA_128_CBC_SHA" },
    { 0x00, 0x45, "DHE_RSA_WITH_CAMELLIA_128_CBC_SHA" },
    { 0x00, 0x62, "RSA_EXPORT1024_WITH_DES_CBC_SHA" },
    { 0x00, 0x63, "DHE_DSS_EXPORT1024_WITH_DES_CBC_SHA" },
    { 0x00, 0x64, "RSA_EXPORT1024_WITH_RC4_56_SHA" },
    { 0x00, 0x67, "TLS_DHE_RSA_WITH_AES_128_CBC_SHA256" },
    { 0x00, 0x68, "TLS_DH_DSS_WITH_AES_256_CBC_SHA256" },
    { 0x00, 0x69, "TLS_DH_RSA_WITH_AES_256_CBC_SHA256" },
    { 0x00, 0x6A, "TLS_DHE_DSS_WITH_AES_256_CBC_SHA256" },
    { 0x00, 0x6B, "TLS_DHE_RSA_WITH_AES_256_CBC_SHA256" },
    { 0x00, 0x84, "RSA_WITH_CAMELLIA_256_CBC_SHA" },
    { 0x00, 0x87, "DHE_DSS_WITH_CAMELLIA_256_CBC_SHA" },
    { 0x00, 0x88, "DHE_RSA_WITH_CAMELLIA_256_CBC_SHA" },
    { 0xC0, 0x01, "ECDH_ECDSA_WITH_NULL_SHA" },
    { 0xC0, 0x02, "ECDH_ECDSA_WITH_RC4_128_SHA" },
    { 0xC0, 0x03, "ECDH_ECDSA_WITH_DES_192_CBC3_SHA" },
    { 0xC0, 0x04, "ECDH_ECDSA_WITH_AES_128_CBC_SHA" },
    { 0xC0, 0x05, "ECDH_ECDSA_WITH_AES_256_CBC_SHA" },
    { 0xC0, 0x06, "ECDHE_ECDSA_WITH_NULL_SHA" },
    { 0xC0, 0x07, "ECDHE_ECDSA_WITH_RC4_128_SHA" },
    { 0xC0, 0x08, "ECDHE_ECDSA_WITH_DES_192_CBC3_SHA" },
    { 0xC0, 0x09, "ECDHE_ECDSA_WITH_AES_128_CBC_SHA" },
    { 0xC0, 0x0A, "ECDHE_ECDSA_WITH_AES_256_CBC_SHA" },
    { 0xC0, 0x0C, "ECDH_RSA_WITH_RC4_128_SHA" },
    { 0xC0, 0x0D, "ECDH_RSA_WITH_DES_192_CBC3_SHA" },
    { 0xC0, 0x0E, "ECDH_RSA_WITH_AES_128_CBC_SHA" },
    { 0xC0, 0x0F, "ECDH_RSA_WITH_AES_256_CBC_SHA" },
    { 0xC0, 0x11, "ECDHE_RSA_WITH_RC4_128_SHA " },
    { 0xC0, 0x12, "ECDHE_RSA_WITH_DES_192_CBC3_SHA" },
    { 0xC0, 0x13, "ECDHE_RSA_WITH_AES_128_CBC_SHA" },
    { 0xC0, 0x14, "ECDHE_RSA_WITH_AES_256_CBC_SHA" },
};

const char* suiteName(const unsigned char* s)
{
    for (const SuiteName& n : kSuiteNames)
        if (n.b0 == s[0] && n.b1 == s[1])
            return n.name;
    return nullptr;
}

// The constant names logged for the suites the client offers.
const char* constantName(unsigned char b1)
{
    switch (b1) {
    case 0x35: return "TLS_RSA_WITH_AES_256_CBC_SHA";
    case 0x2F: return "TLS_RSA_WITH_AES_128_CBC_SHA";
    case 0x39: return "TLS_DHE_RSA_WITH_AES_256_CBC_SHA";
    case 0x33: return "TLS_DHE_RSA_WITH_AES_128_CBC_SHA";
    case 0x3D: return "TLS_RSA_WITH_AES_256_CBC_SHA256";
    case 0x3C: return "TLS_RSA_WITH_AES_128_CBC_SHA256";
    case 0x6B: return "TLS_DHE_RSA_WITH_AES_256_CBC_SHA256";
    case 0x67: return "TLS_DHE_RSA_WITH_AES_128_CBC_SHA256";
    case 0x0A: return "TLS_RSA_WITH_3DES_EDE_CBC_SHA";
    case 0x05: return "TLS_RSA_WITH_RC4_128_SHA";
    case 0x04: return "TLS_RSA_WITH_RC4_128_MD5";
    default: return "unknown";
    }
}

}  // namespace

void TlsProtocol::logOneCipherSuite(const unsigned char* suite, StringBuffer& sb)
{
    const char* n = suiteName(suite);
    if (n) {
        sb.append(n);
    }
    else {
        char buf[16];
        std::snprintf(buf, sizeof(buf), "%02x,%02x", suite[0], suite[1]);
        sb.append(buf);
    }
    sb.append("\r\n");
}

void TlsProtocol::cipherSuiteName(const unsigned char* suite, StringBuffer& out)
{
    out.clear();
    logOneCipherSuite(suite, out);
    out.trim2();
}

void TlsProtocol::logCipherSuites(const unsigned char* list, uint32_t count, LogBase& log)
{
    StringBuffer sb;
    for (uint32_t i = 0; i < count; ++i)
        logOneCipherSuite(list + 2 * i, sb);
    sb.trim2();
    log.LogDataSb("CipherSuites", sb);
}

void TlsProtocol::logHelloExtension(uint32_t type, uint32_t len, LogBase& log)
{
    const char* n = nullptr;
    switch (type) {
    case 0: n = "server_name"; break;
    case 5: n = "status_request"; break;
    case 10: n = "elliptic_curves"; break;
    case 11: n = "ec_point_formats"; break;
    case 13: n = "signature_algorithms"; break;
    case 35: n = "SessionTicket"; break;
    case 13172: n = "next_protocol_negotiation"; break;
    case 65281: n = "renegotiation_info"; break;
    default: break;
    }
    if (n)
        log.LogData("HelloExtension", n);
    else
        log.LogDataUint32("HelloExtension", type);
    log.LogDataUint32("HelloExtensionLen", len);
}

TlsProtocol::HelloExtWalk TlsProtocol::walkHelloExtensions(const unsigned char* block, uint32_t len, bool logEach,
                                                           std::vector<TlsHelloExtension>& out, uint32_t& twice,
                                                           LogBase& log)
{
    // A set of every type, so that a block of many extensions costs one
    // pass however they repeat.
    std::bitset<65536> seen;
    uint32_t pos = 0;
    HelloExtWalk res = kExtOk;
    while (pos < len) {
        if (len - pos < 4) {
            res = kExtHeaderCut;
            break;
        }
        uint32_t type = ((uint32_t)block[pos] << 8) | block[pos + 1];
        uint32_t elen = ((uint32_t)block[pos + 2] << 8) | block[pos + 3];
        if (logEach)
            logHelloExtension(type, elen, log);
        if (elen > len - pos - 4) {
            res = kExtBodyCut;
            break;
        }
        if (seen.test(type)) {
            twice = type;
            res = kExtTwice;
            break;
        }
        seen.set(type);
        out.push_back({ type, block + pos + 4, elen });
        pos += 4 + elen;
    }
    return res;
}

bool TlsProtocol::isDheSuite(const unsigned char* s)
{
    if (s[0] != 0)
        return false;
    switch (s[1]) {
    case 0x33: case 0x39: case 0x67: case 0x6B: case 0x32: case 0x38: case 0x40: case 0x6A: return true;
    default: return false;
    }
}

bool TlsProtocol::allowedCipherSuites(const StringBuffer& item, bool tls12, DataBuffer& out)
{
    static const struct {
        const char* names[2];
        unsigned char tls12Suites[4];
        unsigned char suites[4];
    } kTokens[] = {
        { { "rc4", "arcfour" }, { 0 }, { 0x05, 0x04 } },
        { { "3des-cbc", "3des" }, { 0 }, { 0x0A } },
        { { "aes128-cbc", "aes128" }, { 0x3C, 0x67 }, { 0x2F, 0x33 } },
        { { "aes256-cbc", "aes256" }, { 0x3D, 0x6B }, { 0x35, 0x39 } },
        { { "aes", "aes" }, { 0x3D, 0x3C, 0x6B, 0x67 }, { 0x35, 0x2F, 0x39, 0x33 } },
    };
    for (const auto& t : kTokens) {
        if (!item.equals(t.names[0]) && !item.equals(t.names[1]))
            continue;
        if (tls12)
            for (unsigned char b : t.tls12Suites)
                if (b)
                    out.appendChar(b);
        for (unsigned char b : t.suites)
            if (b)
                out.appendChar(b);
        return true;
    }
    return false;
}

void TlsProtocol::setSslProtocol(int code, LogBase& log)
{
    const char* name;
    m_maxMajorVersion = 3;
    switch (code) {
    case 30: m_maxMinorVersion = 0; m_minMinorVersion = 0; m_exactVersion = true; name = "SSL 3.0 exact"; break;
    case 31: m_maxMinorVersion = 1; m_minMinorVersion = 1; m_exactVersion = true; name = "TLS 1.0 exact"; break;
    case 32: m_maxMinorVersion = 2; m_minMinorVersion = 2; m_exactVersion = true; name = "TLS 1.1 exact"; break;
    case 33: m_maxMinorVersion = 3; m_minMinorVersion = 3; m_exactVersion = true; name = "TLS 1.2 exact"; break;
    case 332: m_maxMinorVersion = 3; m_minMinorVersion = 2; m_exactVersion = false; name = "TLS 1.1 or higher"; break;
    case 333: m_maxMinorVersion = 3; m_minMinorVersion = 3; m_exactVersion = true; name = "TLS 1.2 or higher"; break;
    // The default is "TLS 1.0 or higher": SSL 3.0 only when the application
    // names it, since RFC 7568 forbids negotiating it (POODLE).
    case 331:
    default: m_maxMinorVersion = 3; m_minMinorVersion = 1; m_exactVersion = false; name = "TLS 1.0 or higher"; break;
    }
    if (log.m_verboseTls)
        log.LogData("tlsProtocol", name);
}

bool TlsProtocol::createRandom(DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "createRandom", log.m_verboseTls != 0);
    out.clear();
    out.appendUint32_be((uint32_t)time(nullptr));
    if (!VornRand::randomBytes(28, out)) {
        log.LogError("Failed to generate random bytes.");
        out.clear();
        return false;
    }
    return true;
}

bool TlsProtocol::buildClientHello(_clsTls& tls, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "buildClientHello", log.m_verboseTls != 0);
    delete m_clientHello;
    m_clientHello = TlsClientHello::createNewObject();
    if (!m_clientHello)
        return false;
    TlsClientHello& h = *m_clientHello;
    h.m_majorVersion = m_maxMajorVersion;
    h.m_minorVersion = m_maxMinorVersion;
    if (log.m_verboseTls) {
        char v[16];
        std::snprintf(v, sizeof(v), "%u.%u", h.m_majorVersion, h.m_minorVersion);
        log.LogData("clientVersion", v);
    }
    if (!createRandom(h.m_random, log))
        return false;
    if (sp.m_reuseTlsSession && sp.m_tlsSessionToReuse) {
        if (log.m_verboseTls) {
            log.LogInfo("Attempting to re-use SSL/TLS session.");
            log.LogDataHex("sessionId", sp.m_tlsSessionToReuse->m_sessionId.getData2(),
                           sp.m_tlsSessionToReuse->m_sessionId.getSize());
        }
        h.m_sessionId.append(sp.m_tlsSessionToReuse->m_sessionId);
    }
    h.m_compressionMethods.appendChar(0);
    StringBuffer allowed(tls.m_sslAllowedCiphers.getUtf8());
    if (log.m_verboseTls)
        log.LogDataSb("AllowedCiphers", allowed);
    allowed.trim2();
    bool tls12 = m_maxMinorVersion == 3;
    auto add = [&](unsigned char b1) {
        h.m_cipherSuites.appendChar(0);
        h.m_cipherSuites.appendChar(b1);
        return b1;
    };
    if (allowed.getSize() == 0) {
        if (log.m_verboseTls)
            log.LogInfo("Allowing all default SSL/TLS cipher suites.");
        // No RC4 without the application naming it (RFC 7465 forbids a
        // client to offer it); the engine has no export suite to leave out.
        static const unsigned char kFirst[] = { 0x35, 0x2F, 0x39, 0x33 };
        static const unsigned char k12[] = { 0x3D, 0x3C, 0x6B, 0x67 };
        static const unsigned char kLast[] = { 0x0A };
        for (unsigned char b : kFirst)
            add(b);
        if (tls12)
            for (unsigned char b : k12)
                add(b);
        for (unsigned char b : kLast)
            add(b);
        if (log.m_verboseTls)
            for (unsigned i = 1; i < h.m_cipherSuites.getSize(); i += 2)
                log.LogData("cipherSuite", constantName(h.m_cipherSuites.byteAt(i)));
        return true;
    }
    if (log.m_verbose)
        log.LogDataSb("allowedTlsCiphers", allowed);
    allowed.toLowerCase();
    ExtPtrArraySb items;
    items.m_ownsObjects = true;
    allowed.splitAndTrim(items, ',', false, false);
    for (int i = 0; i < items.getSize(); ++i) {
        StringBuffer* it = items.sbAt(i);
        if (!it)
            continue;
        it->trim2();
        unsigned before = h.m_cipherSuites.getSize();
        DataBuffer suites;
        if (allowedCipherSuites(*it, tls12, suites)) {
            for (unsigned k = 0; k < suites.getSize(); ++k)
                add(suites.byteAt(k));
        }
        else if (!it->equals("rsa512") && !it->equals("rsa1024") && !it->equals("rsa2048") && it->getSize()) {
            log.LogDataSb("unrecognizedAllowedCipher", *it);
        }
        if (log.m_verboseTls)
            for (unsigned k = before + 1; k < h.m_cipherSuites.getSize(); k += 2) {
                StringBuffer line("Allowing ");
                line.append(constantName(h.m_cipherSuites.byteAt(k)));
                log.LogInfo(line.getString());
            }
    }
    return true;
}

bool TlsProtocol::pickCipherSuite(const unsigned char* suite, LogBase& log)
{
    if (!m_clientHello || !m_serverHello) {
        log.LogError("Cannot pick cipher suite, internal error.");
        return false;
    }
    const DataBuffer& list = m_clientHello->m_cipherSuites;
    for (unsigned i = 0; i + 1 < list.getSize(); i += 2) {
        if (list.byteAt(i) == suite[0] && list.byteAt(i + 1) == suite[1]) {
            m_serverHello->m_cipherSuite[0] = suite[0];
            m_serverHello->m_cipherSuite[1] = suite[1];
            if (log.m_verboseTls) {
                StringBuffer n;
                cipherSuiteName(suite, n);
                log.LogDataSb("chosenCipherSuite", n);
            }
            return true;
        }
    }
    return false;
}
