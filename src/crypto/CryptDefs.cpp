/*
 * Translates between algorithm names and the numeric ids used for ciphers and hashes, and forwards
 * base64 work to ContentCoding. Names are normalised before they are compared, and ids index the
 * name tables directly, so the tables and the numbers in the lookup functions have to change
 * together.
 */
#include "crypto/CryptDefs.h"

#include <cstring>
#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "encoding/ContentCoding.h"

namespace {

// '-' removed, blanks trimmed at both ends, ASCII lower-cased.
void normalizeName(const char* name, StringBuffer& out)
{
    // A null name leaves out empty, which the lookups then treat like an unknown name.
    out.clear();
    if (!name) return;
    const char* b = name;
    const char* e = name + std::strlen(name);
    std::string s;
    for (const char* p = b; p < e; ++p)
        if (*p != '-') s.push_back(*p);
    // Hyphens are already gone, so blanks behind one are trimmed too: "- SHA-256 " becomes
    // "sha256". Blanks inside a name stay.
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

// The entry for an id is at id - 1, so reordering would rename existing ids.
const char* const kEncryptNames[] = {"pki", "aes", "blowfish_old", "twofish", "none", "blowfish",
                                     "des", "rc2", "arc4", "pbes1", "pbes2", "chacha20"};

// Positions must match the ids in hashAlg_strToInt: "sha256" is seventh here and has id 7 there.
const char* const kHashNames[] = {"sha1",      "sha384",    "sha512",    "md2",
                                  "md5",       "haval",     "sha256",    "md4",
                                  "ripemd128", "ripemd160", "ripemd256", "ripemd320",
                                  "GOST R 34.11-94"};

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
    // A substring match, so "arc4" and "rc4-128" both give 9.
    if (std::strstr(s, "rc4") || std::strstr(s, "arcfour")) return 9;
    if (sb.equals("pki")) return 1;
    if (sb.equals("none")) return 5;
    if (sb.equals("chacha20") || sb.equals("chacha20poly1305")) return 12;
    // Unknown names get the same id as "aes", so the result alone doesn't show that a name was
    // recognised.
    return 2;
}

bool CryptDefs::encryptAlg_intToStr(int id, StringBuffer& out)
{
    if (id < 1 || id > 12) return false;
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
    // A bad id still appends "sha1", the name of the default id 1; encryptAlg_intToStr leaves out
    // untouched in that case.
    if (id < 1 || id > 13) {
        out.append("sha1");
        return false;
    }
    out.append(kHashNames[id - 1]);
    return true;
}

bool CryptDefs::base64Encode(const unsigned char* data, unsigned n, StringBuffer& out)
{
    return ContentCoding::encodeBase64_noCrLf(data, n, out);
}

bool CryptDefs::base64Decode(const char* text, unsigned n, DataBuffer& out)
{
    return ContentCoding::decodeBase64ToDb(text, n, out);
}
