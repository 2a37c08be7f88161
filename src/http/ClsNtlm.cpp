#include "http/ClsNtlm.h"

#include <cstring>
#include <new>
#include <sys/time.h>

#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "crypto/Md4.h"
#include "crypto/Hmac.h"
#include "crypto/Md5.h"
#include "crypto/VornDes.h"
#include "crypto/VornRand.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"

namespace {

const char* kLetters = "ABCDEFGHIJKLMNOPQRSTUVWX";
const uint32_t kBits[24] = {0x00000001, 0x00000002, 0x00000004, 0x00000010, 0x00000020, 0x00000040,
                            0x00000080, 0x00000200, 0x00000400, 0x00000800, 0x00001000, 0x00002000,
                            0x00008000, 0x00010000, 0x00020000, 0x00040000, 0x00080000, 0x00100000,
                            0x00400000, 0x00800000, 0x02000000, 0x20000000, 0x40000000, 0x80000000};

uint32_t bitOf(char letter)
{
    if (letter < 'A' || letter > 'X')
        return 0;
    return kBits[letter - 'A'];
}

// HMAC-MD5 into out (cleared first).
void hmacMd5(const unsigned char* key, unsigned keyLen, const unsigned char* data, unsigned n, DataBuffer& out)
{
    Hmac::doHMAC(data, (int)n, key, (int)keyLen, 5, out);
}

// One DES block under a 7-byte key: the 56 key bits spread over 8 bytes,
// 7 in the upper bits of each, the low bit 0.
void des7(const unsigned char* k7, const unsigned char* in, unsigned char* out)
{
    unsigned char k[8];
    k[0] = k7[0] & 0xFE;
    k[1] = (unsigned char)(((k7[0] << 7) | (k7[1] >> 1)) & 0xFE);
    k[2] = (unsigned char)(((k7[1] << 6) | (k7[2] >> 2)) & 0xFE);
    k[3] = (unsigned char)(((k7[2] << 5) | (k7[3] >> 3)) & 0xFE);
    k[4] = (unsigned char)(((k7[3] << 4) | (k7[4] >> 4)) & 0xFE);
    k[5] = (unsigned char)(((k7[4] << 3) | (k7[5] >> 5)) & 0xFE);
    k[6] = (unsigned char)(((k7[5] << 2) | (k7[6] >> 6)) & 0xFE);
    k[7] = (unsigned char)((k7[6] << 1) & 0xFE);
    DataBuffer key;
    key.setSecure(true);
    key.append(k, 8);
    std::memset(k, 0, sizeof(k));
    VornDes des;
    LogNull nolog;
    des.PrepareKey(key, 64, nolog);
    des.setDesMode(1);
    des.encryptBlock(in, out);
}

// DESL(K, D): three DES blocks of D under the 16-byte K padded to 21.
bool desl(const DataBuffer& key16, const unsigned char* d8, DataBuffer& out)
{
    out.clear();
    if (key16.getSize() != 16)
        return false;
    unsigned char k[21];
    std::memset(k, 0, sizeof(k));
    std::memcpy(k, key16.getData2(), 16);
    unsigned char block[8];
    for (int i = 0; i < 3; ++i) {
        des7(k + 7 * i, d8, block);
        out.append(block, 8);
    }
    std::memset(k, 0, sizeof(k));
    return true;
}

void putSecBuf(DataBuffer& msg, unsigned at, unsigned len, unsigned offset)
{
    unsigned char* p = msg.getData2() + at;
    p[0] = (unsigned char)(len & 0xff);
    p[1] = (unsigned char)(len >> 8);
    p[2] = p[0];
    p[3] = p[1];
    p[4] = (unsigned char)(offset & 0xff);
    p[5] = (unsigned char)(offset >> 8);
    p[6] = (unsigned char)(offset >> 16);
    p[7] = (unsigned char)(offset >> 24);
}

// Appends data at the end of msg and points the security buffer at it.
void appendField(DataBuffer& msg, unsigned bufAt, const DataBuffer& data)
{
    unsigned offset = msg.getSize();
    msg.append(data);
    putSecBuf(msg, bufAt, data.getSize(), offset);
}

uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }
uint16_t le16(const unsigned char* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

bool getSecBufData(const DataBuffer& msg, unsigned at, DataBuffer& out)
{
    out.clear();
    if (at + 8 > msg.getSize())
        return false;
    const unsigned char* p = msg.getData2() + at;
    uint32_t len = le16(p), offset = le32(p + 4);
    if (len == 0)
        return true;
    if ((uint64_t)offset + len > msg.getSize())
        return false;
    return out.append(msg.getData2() + offset, len);
}

void utf16le(XString& s, DataBuffer& out)
{
    out.clear();
    s.getUtf16_le(false, out);
}

void fromUtf16le(const DataBuffer& b, XString& out)
{
    out.clear();
    unsigned n = b.getSize() & ~1u;
    if (n)
        out.appendUtf16N_le(b.getData2(), n / 2);
}

void toCodePage(XString& s, int cp, DataBuffer& out)
{
    out.clear();
    _vnCharset cs;
    cs.setByCodePage(cp);
    s.getConverted(cs, out);
}

void fromCodePage(const DataBuffer& b, int cp, XString& out)
{
    out.clear();
    _vnCharset cs;
    cs.setByCodePage(cp);
    DataBuffer copy;
    copy.append(b);
    out.takeFromEncodingDb(copy, cs.getName());
}

void ansiBytes(XString& s, DataBuffer& out)
{
    out.clear();
    const char* a = s.getAnsi();
    out.append(a, (unsigned)std::strlen(a));
}

// The current UTC time in 100 ns steps since 1601-01-01.
uint64_t fileTimeNow()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return ((uint64_t)tv.tv_sec + 11644473600ull) * 10000000ull + (uint64_t)tv.tv_usec * 10ull;
}

bool hexXml(StringBuffer& xml, const char* tag, const DataBuffer& b)
{
    StringBuffer hex;
    b.toHexString(hex);
    xml.append("\t<");
    xml.append(tag);
    xml.append(">");
    xml.append(hex);
    xml.append("</");
    xml.append(tag);
    xml.append(">\r\n");
    return true;
}

void textXml(StringBuffer& xml, const char* tag, const char* text)
{
    StringBuffer v(text);
    v.encodeXMLSpecial();
    xml.append("\t<");
    xml.append(tag);
    xml.append(">");
    xml.append(v);
    xml.append("</");
    xml.append(tag);
    xml.append(">\r\n");
}

void flagsXml(StringBuffer& xml, uint32_t flags)
{
    char hex[16];
    std::snprintf(hex, sizeof(hex), "%08x", flags);
    textXml(xml, "flags", hex);
    StringBuffer letters;
    ClsNtlm::getFlags(flags, letters);
    textXml(xml, "flagChars", letters.getString());
}

}  // namespace

ClsNtlm::ClsNtlm()
    : m_ntlmVersion(1), m_oemCodePage((int)Psdk::getOemCodePage()), m_flags(0x00088207)
{
    m_passwordKey.setSecure(true);
    VornRand::randomBytes(16, m_passwordKey);
}

ClsNtlm::~ClsNtlm()
{
    CritSecExitor lock(this);
    m_password.secureClear();
}

ClsNtlm* ClsNtlm::createNewCls() { return new (std::nothrow) ClsNtlm(); }

void ClsNtlm::put_UserName(XString& s)
{
    CritSecExitor lock(this);
    m_userName.copyFromX(s);
}

void ClsNtlm::get_UserName(XString& out) { out.copyFromX(m_userName); }

void ClsNtlm::put_Password(XString& s)
{
    CritSecExitor lock(this);
    LogNull nolog;
    m_password.secureClear();
    m_password.setSecString(m_passwordKey, s.getUtf8(), nolog);
}

void ClsNtlm::get_Password(XString& out)
{
    CritSecExitor lock(this);
    LogNull nolog;
    m_password.getSecStringX(m_passwordKey, out, nolog);
}

void ClsNtlm::put_Domain(XString& s)
{
    CritSecExitor lock(this);
    m_domain.copyFromX(s);
}

void ClsNtlm::get_Domain(XString& out) { out.copyFromX(m_domain); }

void ClsNtlm::put_Workstation(XString& s)
{
    CritSecExitor lock(this);
    m_workstation.copyFromX(s);
}

void ClsNtlm::get_Workstation(XString& out) { out.copyFromX(m_workstation); }

void ClsNtlm::setFlag(char letter, bool on, uint32_t& flags)
{
    uint32_t b = bitOf(letter);
    if (on)
        flags |= b;
    else
        flags &= ~b;
}

void ClsNtlm::getFlags(uint32_t word, StringBuffer& out)
{
    for (int i = 0; i < 24; ++i)
        if (word & kBits[i])
            out.appendChar(kLetters[i]);
}

bool ClsNtlm::isFlagSet(char letter, uint32_t word)
{
    uint32_t b = bitOf(letter);
    return b != 0 && (word & b) != 0;
}

void ClsNtlm::put_Flags(XString& letters)
{
    m_flags = 0;
    for (const char* p = letters.getUtf8(); *p; ++p)
        setFlag(*p, true, m_flags);
}

void ClsNtlm::get_Flags(XString& out)
{
    StringBuffer sb;
    getFlags(m_flags, sb);
    out.setFromUtf8(sb.getString());
}

void ClsNtlm::ntHash(XString& password, DataBuffer& out)
{
    DataBuffer u;
    u.setSecure(true);
    utf16le(password, u);
    Md4 md4;
    md4.md4_db(u, out);
}

void ClsNtlm::lmOwf(XString& password, DataBuffer& out)
{
    out.clear();
    XString upper;
    upper.secure = true;
    upper.copyFromX(password);
    upper.toUpperCase();
    DataBuffer pw;
    pw.setSecure(true);
    toCodePage(upper, m_oemCodePage, pw);
    unsigned char k[14];
    std::memset(k, 0, sizeof(k));
    std::memcpy(k, pw.getData2(), pw.getSize() < 14 ? pw.getSize() : 14);
    static const unsigned char kMagic[8] = {'K', 'G', 'S', '!', '@', '#', '$', '%'};
    unsigned char block[8];
    des7(k, kMagic, block);
    out.append(block, 8);
    des7(k + 7, kMagic, block);
    out.append(block, 8);
    std::memset(k, 0, sizeof(k));
}

bool ClsNtlm::encodeOut(const DataBuffer& msg, XString& out, LogBase& log)
{
    return encodeBinary(msg, out, false, log);
}

bool ClsNtlm::decodeIn(XString& text, DataBuffer& msg, LogBase& log)
{
    XString copy;
    copy.copyFromX(text);
    return decodeBinary(copy, msg, false, log);
}

bool ClsNtlm::genType1(XString& out, LogBase& log)
{
    setFlag('K', !m_domain.isEmpty(), m_flags);
    setFlag('L', !m_workstation.isEmpty(), m_flags);
    log.LogHex("t1_flags", m_flags);
    DataBuffer msg;
    msg.append("NTLMSSP", 8);
    msg.appendUint32_le(1);
    msg.appendUint32_le(m_flags);
    msg.appendCharN(0, 16);
    if (isFlagSet('U', m_flags))
        msg.appendCharN(0, 8);
    DataBuffer f;
    if (!m_domain.isEmpty()) {
        ansiBytes(m_domain, f);
        appendField(msg, 16, f);
    }
    if (!m_workstation.isEmpty()) {
        ansiBytes(m_workstation, f);
        appendField(msg, 24, f);
    }
    return encodeOut(msg, out, log);
}

bool ClsNtlm::decodeType1(XString& text, uint32_t& flags, XString& domain, XString& workstation, LogBase& log)
{
    DataBuffer msg;
    decodeIn(text, msg, log);
    if (msg.getSize() < 32) {
        log.LogError("TYPE1 message is not long enough.");
        return false;
    }
    const unsigned char* p = msg.getData2();
    if (std::memcmp(p, "NTLMSSP", 7) != 0) {
        log.LogError("Expected TYPE1 message to begin with NTLMSSP.");
        return false;
    }
    if (le32(p + 8) != 1) {
        log.LogError("TYPE1 message type not equal to 1");
        return false;
    }
    flags = le32(p + 12);
    DataBuffer b;
    if (!getSecBufData(msg, 16, b)) {
        log.LogError("Failed to get domain name from TYPE1 message.");
        return false;
    }
    domain.clear();
    domain.appendAnsiN(reinterpret_cast<const char*>(b.getData2()), b.getSize());
    if (!getSecBufData(msg, 24, b)) {
        log.LogError("Failed to get workstation name from TYPE1 message.");
        return false;
    }
    workstation.clear();
    workstation.appendAnsiN(reinterpret_cast<const char*>(b.getData2()), b.getSize());
    return true;
}

bool ClsNtlm::decodeType2(XString& text, Type2& out, LogBase& log)
{
    DataBuffer msg;
    decodeIn(text, msg, log);
    return decodeType2Bytes(msg, out, log);
}

bool ClsNtlm::decodeType2Bytes(DataBuffer& msg, Type2& out, LogBase& log)
{
    // The fixed fields of a short message read as zeros.
    msg.appendCharN(0, 48);
    const unsigned char* p = msg.getData2();
    if (std::memcmp(p, "NTLMSSP", 7) != 0) {
        log.LogError("Expected TYPE2 message to begin with NTLMSSP.");
        return false;
    }
    if (le32(p + 8) != 2) {
        log.LogError("TYPE2 message type not equal to 2");
        return false;
    }
    out.flags = le32(p + 20);
    DataBuffer b;
    if (!getSecBufData(msg, 12, b)) {
        log.LogError("Failed to get target name from TYPE2 message.");
        return false;
    }
    if (isFlagSet('A', out.flags))
        fromUtf16le(b, out.targetName);
    else {
        out.targetName.clear();
        out.targetName.appendAnsiN(reinterpret_cast<const char*>(b.getData2()), b.getSize());
    }
    out.serverChallenge.clear();
    out.serverChallenge.append(p + 24, 8);
    if (!getSecBufData(msg, 40, out.targetInfo)) {
        log.LogError("Failed to get target info data from TYPE2 message.");
        return false;
    }
    const unsigned char* t = out.targetInfo.getData2();
    unsigned n = out.targetInfo.getSize(), i = 0;
    while (n - i >= 4) {
        uint16_t id = le16(t + i), len = le16(t + i + 2);
        i += 4;
        if (id == 0 || len > n - i)
            break;
        DataBuffer v;
        v.append(t + i, len);
        switch (id) {
        case 1: fromUtf16le(v, out.nbComputer); break;
        case 2: fromUtf16le(v, out.nbDomain); break;
        case 3: fromUtf16le(v, out.dnsComputer); break;
        case 4: fromUtf16le(v, out.dnsDomain); break;
        default: break;
        }
        i += len;
    }
    return true;
}

bool ClsNtlm::genType2(XString& type1, XString& out, LogBase& log)
{
    uint32_t f1 = 0;
    XString d, w;
    if (!decodeType1(type1, f1, d, w, log)) {
        log.LogError("Invalid Type1 NTLM input message.");
        return false;
    }
    if (isFlagSet('C', f1) && m_targetName.isEmpty()) {
        log.LogError("Negotiate message requires that a target name be supplied.");
        return false;
    }
    if (!m_targetName.isEmpty() && !isFlagSet('A', m_flags))
        setFlag('B', true, m_flags);
    DataBuffer msg;
    msg.append("NTLMSSP", 8);
    msg.appendUint32_le(2);
    msg.appendCharN(0, 8);
    msg.appendUint32_le(m_flags);
    if (m_serverChallenge.getSize() == 8)
        msg.append(m_serverChallenge);
    else if (!VornRand::randomBytes(8, msg))
        return false;
    msg.appendCharN(0, 16);
    if (isFlagSet('U', m_flags))
        msg.appendCharN(0, 8);
    DataBuffer f;
    if (!m_targetName.isEmpty()) {
        if (isFlagSet('A', m_flags))
            utf16le(m_targetName, f);
        else
            ansiBytes(m_targetName, f);
        appendField(msg, 12, f);
    }
    bool anyName = !m_netBiosComputerName.isEmpty() || !m_netBiosDomainName.isEmpty() ||
                   !m_dnsComputerName.isEmpty() || !m_dnsDomainName.isEmpty();
    if (anyName) {
        if (m_netBiosComputerName.isEmpty() || m_netBiosDomainName.isEmpty()) {
            log.LogError("NetBiosComputerName and NetBiosDomainName must be specified.");
            return false;
        }
        DataBuffer info, v;
        auto pair = [&](uint16_t id, XString& s) {
            utf16le(s, v);
            info.appendUint16_le(id);
            info.appendUint16_le((uint16_t)v.getSize());
            info.append(v);
        };
        pair(2, m_netBiosDomainName);
        pair(1, m_netBiosComputerName);
        if (!m_dnsDomainName.isEmpty())
            pair(4, m_dnsDomainName);
        if (!m_dnsComputerName.isEmpty())
            pair(3, m_dnsComputerName);
        info.appendUint32_le(0);
        appendField(msg, 40, info);
    }
    return encodeOut(msg, out, log);
}

bool ClsNtlm::computeResponses(const Type2& t2, const DataBuffer& c, XString& password, DataBuffer& lm,
                               DataBuffer& nt, LogBase& log)
{
    lm.clear();
    nt.clear();
    if (m_ntlmVersion != 2) {
        LogContextExitor ctx(log, "ntlmVersion1");
        LogContextExitor ctx2(log, "computeNtlmV1Response");
        DataBuffer hash;
        hash.setSecure(true);
        ntHash(password, hash);
        const unsigned char* S = t2.serverChallenge.getData2();
        if (isFlagSet('Q', t2.flags)) {
            unsigned char sc[16], digest[16];
            std::memcpy(sc, S, 8);
            std::memcpy(sc + 8, c.getData2(), 8);
            Md5 md5;
            md5.digestBytes(sc, 16, digest);
            desl(hash, digest, nt);
            lm.append(c);
            lm.appendCharN(0, 16);
            return true;
        }
        desl(hash, S, nt);
        if (isFlagSet('I', t2.flags)) {
            lm.append(nt);
            return true;
        }
        DataBuffer lmHash;
        lmHash.setSecure(true);
        lmOwf(password, lmHash);
        desl(lmHash, S, lm);
        return true;
    }
    LogContextExitor ctx(log, "ntlmVersion2");
    DataBuffer hash, key;
    hash.setSecure(true);
    key.setSecure(true);
    ntHash(password, hash);
    {
        LogContextExitor kctx(log, "NTOWFv2");
        XString upper;
        upper.copyFromX(m_userName);
        upper.toUpperCase();
        DataBuffer ud, dd;
        utf16le(upper, ud);
        utf16le(m_domain, dd);
        ud.append(dd);
        hmacMd5(hash.getData2(), hash.getSize(), ud.getData2(), ud.getSize(), key);
    }
    DataBuffer blob;
    blob.appendChar(1);
    blob.appendChar(1);
    blob.appendCharN(0, 6);
    blob.appendInt64_le((int64_t)fileTimeNow());
    blob.append(c);
    blob.appendCharN(0, 4);
    blob.append(t2.targetInfo);
    blob.appendCharN(0, 4);
    DataBuffer sb;
    sb.append(t2.serverChallenge);
    sb.append(blob);
    DataBuffer proof;
    hmacMd5(key.getData2(), key.getSize(), sb.getData2(), sb.getSize(), proof);
    nt.append(proof);
    nt.append(blob);
    DataBuffer sc;
    sc.append(t2.serverChallenge);
    sc.append(c);
    hmacMd5(key.getData2(), key.getSize(), sc.getData2(), sc.getSize(), lm);
    lm.append(c);
    return true;
}

bool ClsNtlm::genType3(XString& type2, XString& out, LogBase& log)
{
    LogContextExitor ctx(log, "genType3");
    XString password;
    password.secure = true;
    {
        LogNull nolog;
        m_password.getSecStringX(m_passwordKey, password, nolog);
    }
    Type2 t2;
    if (!decodeType2(type2, t2, log)) {
        log.LogError("Failed to decode TYPE2 input message.");
        return false;
    }
    log.LogDataX("TargetName", t2.targetName);
    log.LogDataX("nbComputer", t2.nbComputer);
    log.LogDataX("nbDomain", t2.nbDomain);
    log.LogDataX("dnsComputer", t2.dnsComputer);
    log.LogDataX("dnsDomain", t2.dnsDomain);
    log.LogHex("t2_flags", t2.flags);

    uint32_t f3 = m_flags & t2.flags;
    DataBuffer msg;
    msg.append("NTLMSSP", 8);
    msg.appendUint32_le(3);
    msg.appendCharN(0, 48);
    log.LogHex("t3_flags", f3);
    msg.appendUint32_le(f3);
    if (isFlagSet('U', f3)) {
        log.LogInfo("Adding version structure to TYPE3 message.");
        msg.appendCharN(0, 8);
    }
    bool unicode = isFlagSet('A', f3);
    DataBuffer f;
    auto field = [&](unsigned at, XString& s) {
        if (unicode)
            utf16le(s, f);
        else
            toCodePage(s, m_oemCodePage, f);
        appendField(msg, at, f);
    };
    field(28, m_domain);
    field(36, m_userName);
    field(44, m_workstation);
    putSecBuf(msg, 52, 0, 0);
    log.LogDataX("ntlmDomain", m_domain);
    log.LogDataX("ntlmUsername", m_userName);
    log.LogDataX("workstation", m_workstation);

    DataBuffer c;
    if (m_clientChallenge.getSize() == 8) {
        log.LogInfo("Using pre-set client challenge.");
        c.append(m_clientChallenge);
    }
    else {
        log.LogInfo("Generating random client challenge.");
        if (!VornRand::randomBytes(8, c))
            return false;
    }
    log.LogDataHex("ClientChallenge", c.getData2(), c.getSize());
    log.LogDataLong("NtlmVersion", m_ntlmVersion);
    DataBuffer lm, nt;
    if (!computeResponses(t2, c, password, lm, nt, log))
        return false;
    // The responses prove the password and can be tried against guesses:
    // only their sizes are logged.
    log.LogDataLong("lmResponseSize", (long)lm.getSize());
    log.LogDataLong("ntResponseSize", (long)nt.getSize());
    appendField(msg, 12, lm);
    appendField(msg, 20, nt);
    return encodeOut(msg, out, log);
}

bool ClsNtlm::decodeType3(XString& text, DataBuffer& lm, DataBuffer& nt, XString& domain, XString& user,
                          XString& workstation, uint32_t& flags, LogBase& log)
{
    DataBuffer msg;
    decodeIn(text, msg, log);
    if (msg.getSize() < 64) {
        log.LogError("TYPE3 message is not long enough.");
        return false;
    }
    const unsigned char* p = msg.getData2();
    if (std::memcmp(p, "NTLMSSP", 7) != 0) {
        log.LogError("Expected TYPE3 message to begin with NTLMSSP.");
        return false;
    }
    if (le32(p + 8) != 3) {
        log.LogError("TYPE3 message type not equal to 3");
        return false;
    }
    DataBuffer d, u, w, key;
    if (!getSecBufData(msg, 12, lm)) {
        log.LogError("Failed to get LM Challenge Reponse from TYPE3 message.");
        return false;
    }
    if (!getSecBufData(msg, 20, nt)) {
        log.LogError("Failed to get NT Challenge Reponse from TYPE3 message.");
        return false;
    }
    if (!getSecBufData(msg, 28, d)) {
        log.LogError("Failed to get Domain Name from TYPE3 message.");
        return false;
    }
    if (!getSecBufData(msg, 36, u)) {
        log.LogError("Failed to get Username from TYPE3 message.");
        return false;
    }
    if (!getSecBufData(msg, 44, w)) {
        log.LogError("Failed to get Workstation name from TYPE3 message.");
        return false;
    }
    if (!getSecBufData(msg, 52, key)) {
        log.LogError("Failed to get encrypted random session key from TYPE3 message.");
        return false;
    }
    flags = le32(p + 60);
    if (isFlagSet('A', flags)) {
        fromUtf16le(d, domain);
        fromUtf16le(u, user);
        fromUtf16le(w, workstation);
    }
    else {
        fromCodePage(d, m_oemCodePage, domain);
        fromCodePage(u, m_oemCodePage, user);
        fromCodePage(w, m_oemCodePage, workstation);
    }
    return true;
}

bool ClsNtlm::loadType3(XString& type3, LogBase& log)
{
    DataBuffer lm, nt;
    XString d, u, w;
    uint32_t flags = 0;
    if (!decodeType3(type3, lm, nt, d, u, w, flags, log))
        return false;
    m_flags = 0;
    for (int i = 0; i < 24; ++i)
        if (flags & kBits[i])
            m_flags |= kBits[i];
    StringBuffer letters;
    getFlags(m_flags, letters);
    log.LogDataSb("flags", letters);
    m_domain.copyFromX(d);
    m_userName.copyFromX(u);
    m_workstation.copyFromX(w);
    log.LogDataX("domain", d);
    log.LogDataX("username", u);
    log.LogDataX("workstation", w);
    if (lm.getSize() < 8) {
        log.LogError("LM Challenge Response not large enough.");
        return false;
    }
    m_clientChallenge.clear();
    m_clientChallenge.append(lm.getData2(), 8);
    log.LogDataHex("clientChallenge", lm.getData2(), 8);
    return true;
}

bool ClsNtlm::compareType3(XString& a, XString& b, LogBase& log)
{
    DataBuffer lm1, nt1, lm2, nt2;
    XString d, u, w;
    uint32_t f = 0;
    bool ok1, ok2;
    {
        LogContextExitor ctx(log, "extractType3Hashes_1");
        ok1 = decodeType3(a, lm1, nt1, d, u, w, f, log);
    }
    {
        LogContextExitor ctx(log, "extractType3Hashes_2");
        ok2 = decodeType3(b, lm2, nt2, d, u, w, f, log);
    }
    if (!ok1 || !ok2) {
        log.LogError("Failed to extract LM and NT responses.");
        return false;
    }
    if (lm1.equals(lm2) && nt1.equals(nt2)) {
        log.LogInfo("LM and NT responses match.");
        return true;
    }
    log.LogError("LM and/or NT responses do not match.");
    return false;
}

bool ClsNtlm::parseType1(XString& msg, XString& xmlOut, LogBase& log)
{
    uint32_t f = 0;
    XString d, w;
    if (!decodeType1(msg, f, d, w, log))
        return false;
    StringBuffer xml("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ntmlType1>\r\n");
    flagsXml(xml, f);
    textXml(xml, "domain", d.getUtf8());
    textXml(xml, "workstation", w.getUtf8());
    xml.append("</ntmlType1>\r\n");
    return xmlOut.setFromUtf8(xml.getString());
}

bool ClsNtlm::parseType2(XString& msg, XString& xmlOut, LogBase& log)
{
    Type2 t;
    if (!decodeType2(msg, t, log))
        return false;
    StringBuffer xml("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ntmlType2>\r\n");
    flagsXml(xml, t.flags);
    textXml(xml, "targetName", t.targetName.getUtf8());
    textXml(xml, "netBiosComputerName", t.nbComputer.getUtf8());
    textXml(xml, "netBiosDomainName", t.nbDomain.getUtf8());
    textXml(xml, "dnsComputerName", t.dnsComputer.getUtf8());
    textXml(xml, "dnsDomainName", t.dnsDomain.getUtf8());
    hexXml(xml, "serverChallenge", t.serverChallenge);
    hexXml(xml, "targetInfo", t.targetInfo);
    xml.append("</ntmlType2>\r\n");
    return xmlOut.setFromUtf8(xml.getString());
}

bool ClsNtlm::parseType3(XString& msg, XString& xmlOut, LogBase& log)
{
    DataBuffer lm, nt;
    XString d, u, w;
    uint32_t f = 0;
    if (!decodeType3(msg, lm, nt, d, u, w, f, log))
        return false;
    StringBuffer xml("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ntmlType3>\r\n");
    flagsXml(xml, f);
    textXml(xml, "domain", d.getUtf8());
    textXml(xml, "username", u.getUtf8());
    textXml(xml, "workstation", w.getUtf8());
    hexXml(xml, "lmChallengeResponse", lm);
    hexXml(xml, "ntChallengeResponse", nt);
    xml.append("</ntmlType3>\r\n");
    return xmlOut.setFromUtf8(xml.getString());
}
