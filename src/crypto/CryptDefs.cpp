#include "crypto/CryptDefs.h"

#include <cstring>
#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

namespace {

// '-' removed, blanks trimmed at both ends, ASCII lower-cased.
void normalizeName(const char* name, StringBuffer& out)
{
    out.clear();
    if (!name) return;
    const char* b = name;
    const char* e = name + std::strlen(name);
    std::string s;
    for (const char* p = b; p < e; ++p)
        if (*p != '-') s.push_back(*p);
    size_t i = 0, j = s.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (i < j && blank(s[i])) ++i;
    while (j > i && blank(s[j - 1])) --j;
    for (size_t k = i; k < j; ++k) {
        char c = s[k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        out.appendChar(c);
    }
}

const char* const kEncryptNames[] = {"pki", "aes", "blowfish_old", "twofish", "none",
                                     "blowfish", "des", "rc2", "arc4", "pbes1", "pbes2"};

const char* const kHashNames[] = {"sha1",      "sha384",    "sha512",    "md2",
                                  "md5",       "haval",     "sha256",    "md4",
                                  "ripemd128", "ripemd160", "ripemd256", "ripemd320",
                                  "GOST R 34.11-94"};

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int b64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

int CryptDefs::encryptAlg_strToInt(const char* name)
{
    StringBuffer sb;
    normalizeName(name, sb);
    const char* s = sb.getString();
    if (sb.equals("aes") || sb.beginsWith("rijn") || sb.beginsWith("rjin")) return 2;
    if (sb.equals("blowfish2")) return 6;
    if (sb.equals("blowfish")) return 3;
    if (sb.equals("pbes1")) return 10;
    if (sb.equals("pbes2")) return 11;
    if (sb.equals("twofish")) return 4;
    if (sb.equals("des") || sb.equals("3des") || sb.equals("tripledes") || sb.equals("tdes"))
        return 7;
    if (sb.equals("rc2")) return 8;
    if (std::strstr(s, "rc4") || std::strstr(s, "arcfour")) return 9;
    if (sb.equals("pki")) return 1;
    if (sb.equals("none")) return 5;
    return 2;
}

bool CryptDefs::encryptAlg_intToStr(int id, StringBuffer& out)
{
    if (id < 1 || id > 11) return false;
    out.append(kEncryptNames[id - 1]);
    return true;
}

int CryptDefs::hashAlg_strToInt(const char* name)
{
    StringBuffer sb;
    normalizeName(name, sb);
    static const struct {
        const char* name;
        int id;
    } kOrder[] = {{"sha1", 1},      {"sha256", 7},     {"sha384", 2},     {"sha512", 3},
                  {"md2", 4},       {"md4", 8},        {"md5", 5},        {"ripemd128", 9},
                  {"ripemd160", 10}, {"ripemd256", 11}, {"ripemd320", 12}, {"haval", 6}};
    for (const auto& e : kOrder)
        if (sb.equals(e.name)) return e.id;
    // The normalised copy is lower case, so this also finds "GOST" in any case.
    if (std::strstr(sb.getString(), "gost")) return 13;
    return 1;
}

bool CryptDefs::hashAlg_intToStr(int id, StringBuffer& out)
{
    if (id < 1 || id > 13) {
        out.append("sha1");
        return false;
    }
    out.append(kHashNames[id - 1]);
    return true;
}

bool CryptDefs::base64Encode(const unsigned char* data, unsigned n, StringBuffer& out)
{
    if (!data || n == 0) return true;
    char quad[4];
    unsigned i = 0;
    for (; i + 3 <= n; i += 3) {
        const unsigned v = (unsigned)data[i] << 16 | (unsigned)data[i + 1] << 8 | data[i + 2];
        quad[0] = kB64[v >> 18];
        quad[1] = kB64[(v >> 12) & 63];
        quad[2] = kB64[(v >> 6) & 63];
        quad[3] = kB64[v & 63];
        if (!out.appendN(quad, 4)) return false;
    }
    if (i < n) {
        unsigned v = (unsigned)data[i] << 16;
        if (i + 1 < n) v |= (unsigned)data[i + 1] << 8;
        quad[0] = kB64[v >> 18];
        quad[1] = kB64[(v >> 12) & 63];
        quad[2] = (i + 1 < n) ? kB64[(v >> 6) & 63] : '=';
        quad[3] = '=';
        if (!out.appendN(quad, 4)) return false;
    }
    return true;
}

bool CryptDefs::base64Decode(const char* text, unsigned n, DataBuffer& out)
{
    DataBuffer tmp;
    if (text && n) {
        if (!tmp.ensureBuffer(n / 4 * 3 + 3)) return false;
        unsigned acc = 0;
        int bits = 0;
        for (unsigned i = 0; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == 0 || c == '=') break;
            const int v = b64Value(c);
            if (v < 0) continue;  // whitespace, '.' and stray bytes
            acc = (acc << 6) | static_cast<unsigned>(v);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                tmp.appendChar(static_cast<unsigned char>(acc >> bits));
                acc &= (1u << bits) - 1;
            }
        }
    }
    return out.takeData(tmp);
}
