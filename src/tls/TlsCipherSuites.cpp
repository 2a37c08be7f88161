// Cipher suites of TlsProtocol: the suite name table, the version policy
// of the SslProtocol setting, the hello random and the ClientHello the
// client offers under each SslProtocol and SslAllowedCiphers setting.
#include <bitset>
#include <vector>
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
#include "tls/TlsTables.h"
#include "tls/clsTls.h"


// Turns the SslProtocol and SslAllowedCiphers settings into a version range and a suite list, and
// builds the ClientHello from them. setSslProtocol sets the range and has to run before
// offerTls13UpTo, which raises it by the flags set there. buildClientHello then takes the suites
// that fit the range from offeredSuites and may narrow the range to the versions those suites can
// serve. pickCipherSuite later records the chosen suite if the hello offered it. The rest names
// suites for logs and splits a hello's extension block into entries.
void TlsProtocol::logOneCipherSuite(const unsigned char* suite, StringBuffer& sb)
{
    const char* n = TlsTables::otherSuiteName((uint16_t)(((unsigned)suite[0] << 8) | suite[1]));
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

// Reuses the log form and trims its line end. A suite missing from the table comes out as two hex
// bytes, such as "12,34", so out is not always a name.
void TlsProtocol::cipherSuiteName(const unsigned char* suite, StringBuffer& out)
{
    out.clear();
    logOneCipherSuite(suite, out);
    out.trim2();
}

// count is the number of suites, not of bytes: list must hold 2 * count bytes.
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
    // A type without a name here is still logged, by number, so the length line after it always
    // has a type to go with.
    if (n)
        log.LogData("HelloExtension", n);
    else
        log.LogDataUint32("HelloExtension", type);
    log.LogDataUint32("HelloExtensionLen", len);
}

// Splits the block, which starts at the first extension's type, into entries of 2-byte type,
// 2-byte length and data. The entries added to out point into block, so it must outlive them. out
// is not cleared first, and on an error it keeps the entries found before it. twice is set only
// when the result is kExtTwice.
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
        // At least 4 bytes are left here, so the subtraction cannot wrap. With len 10 at pos 0 a
        // length of 6 just fits and 7 is cut short.
        if (elen > len - pos - 4) {
            res = kExtBodyCut;
            break;
        }
        // type is built from two bytes, so it is at most 65535, the last bit of the set. The test
        // comes before the entry is stored, so out never gets the second one.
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

// A suite the table does not know gives false here and in isEcdheSuite. validateCertChain then
// treats the key exchange as RSA unless the handshake is TLS 1.3.
bool TlsProtocol::isDheSuite(const unsigned char* s)
{
    const TlsSuite* t = TlsTables::suite(s);
    return t && t->kx == kKxDhe;
}

bool TlsProtocol::isEcdheSuite(const unsigned char* s)
{
    const TlsSuite* t = TlsTables::suite(s);
    return t && t->kx == kKxEcdhe;
}

// Returns whether the item was recognized, not whether it added anything: a known suite outside
// the version range gives true and leaves out as it was. Family names are in lower case, and
// offeredSuites lowers the setting before it calls.
bool TlsProtocol::allowedCipherSuites(const StringBuffer& item, uint32_t minMinor, uint32_t maxMinor,
                                      std::vector<uint16_t>& out)
{
    // A family of suites by bulk cipher (each in the table's order: ECDHE
    // first, RSA key transport last), or one suite by its name.
    static const struct {
        // Unused places are null and are skipped when comparing.
        const char* names[3];
        int bulk;
        // 0 stands for any key size: "aes" takes CBC suites of every key length, "aes128-cbc" only
        // those of 128 bits.
        int keyBits;
    } kFamilies[] = {
        { { "rc4", "arcfour", nullptr }, kBulkRc4, 0 },
        { { "3des-cbc", "3des", nullptr }, kBulk3Des, 0 },
        { { "aes128-cbc", "aes128", nullptr }, kBulkAesCbc, 128 },
        { { "aes256-cbc", "aes256", nullptr }, kBulkAesCbc, 256 },
        { { "aes", "aes-cbc", nullptr }, kBulkAesCbc, 0 },
        { { "aes128-gcm", "aes128-gcm@openssh.com", nullptr }, kBulkAesGcm, 128 },
        { { "aes256-gcm", "aes256-gcm@openssh.com", nullptr }, kBulkAesGcm, 256 },
        { { "aes-gcm", "gcm", nullptr }, kBulkAesGcm, 0 },
        { { "chacha20-poly1305", "chacha20", "chacha20-poly1305@openssh.com" }, kBulkChaCha, 0 },
    };
    unsigned n;
    const TlsSuite* all = TlsTables::suites(n);
    for (const auto& f : kFamilies) {
        bool named = false;
        for (const char* nm : f.names)
            named = named || (nm && item.equals(nm));
        if (!named)
            continue;
        for (unsigned i = 0; i < n; ++i)
            if (all[i].bulk == f.bulk && (!f.keyBits || all[i].keyBits == f.keyBits) &&
                all[i].runsWithin(minMinor, maxMinor))
                out.push_back(all[i].id);
        return true;
    }
    // Reached only when no family has the name, so a family name wins over a suite of the same
    // name.
    const TlsSuite* one = TlsTables::suiteByName(item.getString());
    if (!one)
        return false;
    if (one->runsWithin(minMinor, maxMinor))
        out.push_back(one->id);
    return true;
}

// Maps the setting to the lowest and highest minor version. An unknown code is no error: it keeps
// the default range and leaves m_defaultVersions true.
void TlsProtocol::setSslProtocol(int code, LogBase& log)
{
    // Minor versions: 0 SSL 3.0, 1 to 3 TLS 1.0 to 1.2, 4 TLS 1.3. A
    // client lifts the top of an "or higher" policy to TLS 1.3
    // (offerTls13UpTo).
    static const struct {
        int code;
        uint32_t maxMinor, minMinor;
        bool exact;
        const char* name;
    } kPolicies[] = {
        { 30, 0, 0, true, "SSL 3.0 exact" },
        { 31, 1, 1, true, "TLS 1.0 exact" },
        { 32, 2, 2, true, "TLS 1.1 exact" },
        { 33, 3, 3, true, "TLS 1.2 exact" },
        { 34, 4, 4, true, "TLS 1.3 exact" },
        { 331, 3, 1, false, "TLS 1.0 or higher" },
        { 332, 3, 2, false, "TLS 1.1 or higher" },
        { 333, 3, 3, false, "TLS 1.2 or higher" },
        { 334, 4, 4, false, "TLS 1.3 or higher" },
    };
    // The default: TLS 1.0 and up for a server, TLS 1.2 and up for a client
    // (offerTls13UpTo); SSL 3.0 only when the application names it, since
    // RFC 7568 forbids negotiating it (POODLE).
    uint32_t maxMinor = 3, minMinor = 1;
    bool exact = false;
    const char* name = "TLS 1.0 or higher";
    // The flag tells the default from a named "TLS 1.0 or higher" (331), which has the same range
    // of 1 to 3. offerTls13UpTo turns the default into 3 to 4, but 331 into 1 to 4.
    m_defaultVersions = true;
    for (const auto& p : kPolicies)
        if (p.code == code) {
            maxMinor = p.maxMinor;
            minMinor = p.minMinor;
            exact = p.exact;
            name = p.name;
            m_defaultVersions = false;
        }
    m_maxMajorVersion = 3;
    m_maxMinorVersion = maxMinor;
    m_minMinorVersion = minMinor;
    m_exactVersion = exact;
    if (log.m_verboseTls)
        log.LogData("tlsProtocol", name);
}

// Relies on m_exactVersion and m_defaultVersions, so setSslProtocol must have run. Code 332 goes
// from 2 to 3 up to 2 to 4, while code 33 stays at exactly 3.
void TlsProtocol::offerTls13UpTo()
{
    if (!m_exactVersion)
        m_maxMinorVersion = 4;
    // RFC 8996: a client at the default offers no TLS 1.0 or 1.1; the
    // application names "TLS 1.0 or higher" for a server that has nothing
    // newer.
    if (m_defaultVersions)
        m_minMinorVersion = 3;
}

// Makes the 32-byte hello random from 4 bytes of clock time and 28 random bytes. On failure out is
// left empty, so a partly filled value cannot be used.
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

// Fills out in the order the hello will list the suites. With no setting that is the table's
// order, limited to the default suites; otherwise items count in the order given, so
// "aes256-gcm,aes128-gcm" puts the 256-bit suites first. If no item matches, out is empty.
void TlsProtocol::offeredSuites(_clsTls& tls, std::vector<uint16_t>& out, LogBase& log)
{
    out.clear();
    StringBuffer allowed(tls.m_sslAllowedCiphers.getUtf8());
    if (log.m_verboseTls)
        log.LogDataSb("AllowedCiphers", allowed);
    allowed.trim2();
    unsigned n;
    const TlsSuite* all = TlsTables::suites(n);
    // With an exact version both ends of the range are the same, whatever m_minMinorVersion holds.
    const uint32_t lowest = m_exactVersion ? m_maxMinorVersion : m_minMinorVersion;
    if (allowed.getSize() == 0) {
        if (log.m_verboseTls)
            log.LogInfo("Allowing all default SSL/TLS cipher suites.");
        for (unsigned i = 0; i < n; ++i)
            if (all[i].byDefault && all[i].runsWithin(lowest, m_maxMinorVersion))
                out.push_back(all[i].id);
        return;
    }
    if (log.m_verbose)
        log.LogDataSb("allowedTlsCiphers", allowed);
    allowed.toLowerCase();
    ExtPtrArraySb items;
    // The split-off strings belong to the array and go with it at the end of this method.
    items.m_ownsObjects = true;
    allowed.splitAndTrim(items, ',', false, false);
    for (int i = 0; i < items.getSize(); ++i) {
        StringBuffer* it = items.sbAt(i);
        if (!it)
            continue;
        it->trim2();
        // The rsa key size words and empty items are passed over quietly, as they name no suite.
        // Any other unknown item is logged and skipped and does not fail the hello.
        if (!allowedCipherSuites(*it, lowest, m_maxMinorVersion, out) && !it->equals("rsa512") && !it->equals("rsa1024") &&
            !it->equals("rsa2048") && it->getSize())
            log.LogDataSb("unrecognizedAllowedCipher", *it);
    }
}

// Replaces any earlier hello. The steps depend on each other: suites are chosen from the version
// range, the range is narrowed by the suites, and the session id, groups and extensions then
// follow the narrowed range.
bool TlsProtocol::buildClientHello(_clsTls& tls, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "buildClientHello", log.m_verboseTls != 0);
    delete m_clientHello;
    m_clientHello = TlsClientHello::createNewObject();
    if (!m_clientHello)
        return false;
    TlsClientHello& h = *m_clientHello;
    h.m_majorVersion = m_maxMajorVersion;
    // The version field stops at 3 (TLS 1.2), because TLS 1.3 is offered in an extension instead.
    // The later change of the maximum from 4 to 3 therefore leaves this value right.
    h.m_minorVersion = m_maxMinorVersion > 3 ? 3 : m_maxMinorVersion;
    if (log.m_verboseTls) {
        char v[16];
        std::snprintf(v, sizeof(v), "%u.%u", h.m_majorVersion, h.m_minorVersion);
        log.LogData("clientVersion", v);
    }
    if (!createRandom(h.m_random, log))
        return false;
    std::vector<uint16_t> suites;
    offeredSuites(tls, suites, log);
    // Each version offered has a suite offered for it: without a TLS 1.3
    // suite the hello offers TLS 1.2 and below, with TLS 1.3 suites alone
    // TLS 1.3 only.
    bool any13 = false, anyOlder = false;
    for (uint16_t id : suites) {
        const TlsSuite* t = TlsTables::suite(id);
        any13 = any13 || (t && t->isTls13());
        anyOlder = anyOlder || (t && !t->isTls13());
    }
    // A renegotiation stays within TLS 1.2 (RFC 8446 has none).
    if (m_renegotiating && m_maxMinorVersion > 3)
        m_maxMinorVersion = 3;
    if (!m_exactVersion && !m_renegotiating) {
        // With a range of 1 to 4 and only "aes128-cbc" allowed, no suite can serve TLS 1.3, so the
        // maximum drops to 3. In the opposite case, TLS 1.3 suites alone, a range of 3 to 4
        // becomes 4 to 4.
        if (!any13 && anyOlder && m_maxMinorVersion >= 4)
            m_maxMinorVersion = 3;
        if (any13 && !anyOlder && m_minMinorVersion < 4)
            m_minMinorVersion = 4;
    }
    // RFC 8446 D.4: a TLS 1.3 offer carries a session id of its own, so
    // that middleboxes see what looks like a resumption.
    if (m_maxMinorVersion >= 4 && !(m_offeredSession && m_offeredSession->m_sessionId.getSize()) &&
        !VornRand::randomBytes(32, h.m_sessionId)) {
        log.LogError("Failed to generate random bytes.");
        return false;
    }
    if (m_offeredSession) {
        if (log.m_verboseTls) {
            log.LogInfo("Attempting to re-use SSL/TLS session.");
            log.LogDataHex("sessionId", m_offeredSession->m_sessionId.getData2(),
                           m_offeredSession->m_sessionId.getSize());
        }
        // The random id above is made only if the offered session has none, so this append never
        // joins two ids.
        h.m_sessionId.append(m_offeredSession->m_sessionId);
    }
    // Method 0 means no compression and is the only one offered.
    h.m_compressionMethods.appendChar(0);
    StringBuffer named(tls.m_sslAllowedCiphers.getUtf8());
    named.trim2();
    // Collected while the suites are written, as the groups and point formats below depend on it.
    // The named text only changes how the suites are logged.
    bool ecdhe = false;
    for (uint16_t id : suites) {
        h.m_cipherSuites.appendUint16_be(id);
        const TlsSuite* t = TlsTables::suite(id);
        ecdhe = ecdhe || (t && t->kx == kKxEcdhe);
        if (log.m_verboseTls) {
            StringBuffer line(named.getSize() ? "Allowing " : "");
            line.append(t ? t->ianaName : "unknown");
            if (named.getSize())
                log.LogInfo(line.getString());
            else
                log.LogDataSb("cipherSuite", line);
        }
    }
    // RFC 8422 5.1: the curves and the uncompressed point format, with
    // any ECDHE suite offered.
    bool tls13 = m_maxMinorVersion >= 4;
    if (ecdhe || tls13) {
        unsigned ng;
        const TlsGroup* groups = TlsTables::groups(ng);
        // Groups not marked for TLS 1.2 are listed only when TLS 1.3 is offered, so that an older
        // server is not given one it cannot use.
        for (unsigned i = 0; i < ng; ++i)
            if (groups[i].tls12 || tls13)
                h.m_supportedGroups.appendUint16_be(groups[i].id);
    }
    if (ecdhe)
        h.m_pointFormats.appendChar(0);
    // RFC 7627: always from TLS 1.0 on; SSL 3.0 has no extension for it.
    h.m_extendedMasterSecret = h.m_minorVersion >= 1;
    // True for TLS 1.3 offers as well, since the version field is capped at 3. Earlier versions
    // have no signature scheme list.
    if (h.m_minorVersion == 3)
        TlsTables::appendSigSchemeList(true, h.m_sigSchemes);
    // Uses the narrowed maximum, so a hello without any TLS 1.3 suite does not get the TLS 1.3
    // extensions unless the version is exact.
    if (tls13)
        tls13ClientHelloExtensions(h, 0, DataBuffer(), log);
    (void)sp;
    return true;
}

// Accepts a suite only if the client's hello lists it, and copies it into the ServerHello. Both
// hello objects must exist. On false the ServerHello keeps the suite it had, so the caller can try
// another.
bool TlsProtocol::pickCipherSuite(const unsigned char* suite, LogBase& log)
{
    if (!m_clientHello || !m_serverHello) {
        log.LogError("Cannot pick cipher suite, internal error.");
        return false;
    }
    const DataBuffer& list = m_clientHello->m_cipherSuites;
    // The list is 2 bytes per suite, so the search steps by two and never matches across entries:
    // in 00 2F 00 35 the pair 2F 00 is not found. A single byte left at the end is ignored.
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
