/*
 * Builds a one-time password from a hash chain: the lowered seed and the pass phrase are joined,
 * hashed and folded to 8 bytes, and that value is then rehashed count times and printed as hex.
 * The text overload prepares the joined buffer and leaves the chain to the buffer overload, and
 * both wipe their working bytes before returning.
 */
#include "crypto/OneTimePassword.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/CryptoWipe.h"
#include "crypto/Md4.h"
#include "crypto/Md5.h"
#include "crypto/Sha1.h"

namespace {

enum class OtpHash { Md4, Md5, Sha1 };

bool containsNoCase(const char* text, const char* needle)
{
    // A null hash name matches nothing, so the caller ends up with SHA-1.
    if (!text) return false;
    const size_t n = std::strlen(needle);
    // The 0x20 bit lowers ASCII letters and is already set in digits, so the needle must be given
    // in lower case.
    for (const char* p = text; *p; ++p) {
        size_t i = 0;
        while (i < n && p[i] && (p[i] | 0x20) == needle[i]) ++i;
        if (i == n) return true;
    }
    return false;
}

// One hash of the input folded to 64 bits.
void hashFold(OtpHash h, const unsigned char* in, unsigned n, unsigned char* out8)
{
    if (h == OtpHash::Sha1) {
        Sha1 sha;
        sha.initialize();
        sha.process(in, n);
        DataBuffer folded;
        folded.setSecure(true);
        sha.finalize(folded, true);
        std::memcpy(out8, folded.getData2(), 8);
        folded.secureClear();
        return;
    }
    unsigned char d[16];
    if (h == OtpHash::Md5) {
        Md5 md5;
        md5.digestBytes(in, n, d);
    } else {
        Md4 md4;
        md4.update(in, n);
        md4.final(d);
    }
    // out8 is written after the input has been consumed, which lets the chain pass x as both input
    // and output.
    for (int i = 0; i < 8; ++i)
        out8[i] = (unsigned char)(d[i] ^ d[i + 8]);
    secureWipe(d, sizeof(d));
}

}  // namespace

void OneTimePassword::calculateOtp(DataBuffer& s, int count, const char* hashName, StringBuffer& out)
{
    out.clear();
    if (count < 0) return;
    const OtpHash h = containsNoCase(hashName, "md5")   ? OtpHash::Md5
                      : containsNoCase(hashName, "md4") ? OtpHash::Md4
                                                        : OtpHash::Sha1;
    unsigned char x[8];
    hashFold(h, s.getData2(), s.getSize(), x);
    // A count of 0 leaves the first fold as the password; a count of 2 makes three hashes in all.
    for (int i = 0; i < count; ++i)
        hashFold(h, x, 8, x);
    static const char kHex[] = "0123456789ABCDEF";
    for (int i = 0; i < 8; ++i) {
        out.appendChar(kHex[x[i] >> 4]);
        out.appendChar(kHex[x[i] & 15]);
        if (i & 1) out.appendChar(' ');
    }
    secureWipe(x, sizeof(x));
}

void OneTimePassword::calculateOtp(const char* passPhrase, const char* seed, int count, const char* hashName,
                                   StringBuffer& out)
{
    DataBuffer s;
    s.setSecure(true);
    for (const char* p = seed ? seed : ""; *p; ++p) {
        unsigned char c = (unsigned char)*p;
        // Latin-1 capitals are lowered too, so 0xC9 becomes 0xE9. The pass phrase below keeps its
        // case.
        if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDF)) c = (unsigned char)(c + 0x20);
        s.appendChar(c);
    }
    if (passPhrase) s.append(passPhrase, (unsigned)std::strlen(passPhrase));
    calculateOtp(s, count, hashName, out);
    s.secureClear();
}
