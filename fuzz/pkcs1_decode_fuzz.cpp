// libFuzzer target for the decoders of RSA decryption, PKCS#1 v1.5 type 2
// and OAEP, which check the block without branching on its bytes: each must
// give the verdict and the message of the plain rule written out here.
//
// The first byte chooses: bits 0-1 the modulus size (1024, 2048, 2049 or
// 4096 bits), bit 2 OAEP (else v1.5), bit 3 the OAEP hash (SHA-256, else
// SHA-1). The rest is the block. A decoder that differs aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/DataBuffer.h"
#include "crypto/vnHash.h"
#include "frame/LogBase.h"
#include "pubkey/Pkcs1.h"

namespace {

using Bytes = std::vector<unsigned char>;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "pkcs1 decode: %s\n", what);
    std::abort();
}

// RFC 8017 section 7.2.2 on the block as the integer it is, zeros in front
// up to k bytes: 00 02, 8 or more non-zero bytes, 00, the message (which
// may be empty).
bool v15Rule(const unsigned char* p, size_t n, size_t k, Bytes& msg)
{
    if (n == 0 || n > k || k < 11)
        return false;
    Bytes em(k - n, 0);
    em.insert(em.end(), p, p + n);
    if (em[0] != 0 || em[1] != 2)
        return false;
    size_t z = 2;
    while (z < k && em[z] != 0)
        ++z;
    if (z == k || z < 10)
        return false;
    msg.assign(em.begin() + z + 1, em.end());
    return true;
}

// RFC 8017 section 7.1.2, empty label.
bool oaepRule(const unsigned char* p, size_t n, size_t k, int hashId, Bytes& msg)
{
    size_t hLen = (size_t)_vnHash::hashLen(hashId);
    if (n != k || k < 2 * hLen + 2 + 1 || p[0] != 0)
        return false;
    LogNull log;
    DataBuffer mask;
    Bytes seed(p + 1, p + 1 + hLen), db(p + 1 + hLen, p + n);
    if (!Pkcs1::mgf1(0, hashId, db.data(), (unsigned)db.size(), (unsigned)hLen, mask, log))
        return false;
    for (size_t i = 0; i < hLen; ++i)
        seed[i] ^= mask.getData2()[i];
    if (!Pkcs1::mgf1(0, hashId, seed.data(), (unsigned)hLen, (unsigned)db.size(), mask, log))
        return false;
    for (size_t i = 0; i < db.size(); ++i)
        db[i] ^= mask.getData2()[i];
    DataBuffer lHash;
    static const unsigned char empty = 0;
    _vnHash::doHash(&empty, 0, hashId, lHash);
    if (std::memcmp(db.data(), lHash.getData2(), hLen) != 0)
        return false;
    size_t i = hLen;
    while (i < db.size() && db[i] == 0)
        ++i;
    if (i == db.size() || db[i] != 1)
        return false;
    msg.assign(db.begin() + i + 1, db.end());
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1024)
        return 0;
    static const unsigned kBits[4] = { 1024, 2048, 2049, 4096 };
    const unsigned bits = kBits[data[0] & 3];
    const size_t k = (bits + 7) / 8;
    const bool oaep = data[0] & 4;
    const int hashId = (data[0] & 8) ? 7 : 1;
    const unsigned char* block = data + 1;
    const size_t n = size - 1;

    Bytes want;
    bool ruleOk = oaep ? oaepRule(block, n, k, hashId, want) : v15Rule(block, n, k, want);
    DataBuffer out;
    LogNull log;
    bool ok = oaep ? Pkcs1::oaep_decode(n ? block : nullptr, (unsigned)n, nullptr, 0, bits, hashId, out, log)
                   : Pkcs1::v1_5_decode(n ? block : nullptr, (unsigned)n, 2, bits, out, log);
    if (ok != ruleOk)
        fail(ok ? "a block the rule refuses was taken" : "a block the rule takes was refused");
    if (ok && (out.getSize() != want.size() ||
               (!want.empty() && std::memcmp(out.getData2(), want.data(), want.size()) != 0)))
        fail("the message differs from the rule's");
    return 0;
}
