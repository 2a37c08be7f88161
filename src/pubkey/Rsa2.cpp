// Key generation, key checks, the RSA primitive and the fingerprint.
#include "pubkey/Rsa2.h"

#include <cstdio>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/Md5.h"
#include "crypto/VornRand.h"
#include "frame/LogBase.h"
#include "pubkey/VornMont.h"
#include "pubkey/VornMp.h"
#include "pubkey/rsa_key.h"

// Builds RSA keys from random primes, checks finished private keys, applies the raw RSA operation
// and prints SSH fingerprints. make_key draws two primes through rand_prime and passes them to
// derive_key; verify_key runs the same derivation on the stored p, q and e to get reference values
// for its comparison. exptmod checks the key type and the input range, then uses the public
// exponent directly or hands over to privateOp, which needs the CRT fields that the derivation or
// calc_dq_dq filled in.
bool Rsa2::rand_prime(mp_int& out, long numBytes, LogBase& log)
{
    long len = numBytes < 0 ? -numBytes : numBytes;
    if (len < 2 || len > 512) {
        log.LogError("length in bytes must be between 2 and 512 inclusive.");
        return false;
    }
    DataBuffer bytes;
    bytes.setSecure();
    for (;;) {
        bytes.secureClear();
        if (!VornRand::randomBytes((unsigned)len, bytes) || bytes.getSize() != (unsigned)len) {
            log.LogError("Failure in random number generation.");
            return false;
        }
        // b[0] is the most significant byte, since mp_from_ubin reads big-endian. With both top
        // bits set each prime is at least 0.75 of its range, and 0.75 x 0.75 = 0.5625 is still
        // over one half, so the product cannot come out a bit short.
        unsigned char* b = bytes.getData2();
        // Top two bits: the product of two such primes has exactly 16 * len bits.
        b[0] |= 0xC0;
        // An odd last byte rules out even candidates; a negative length sets both low bits, which
        // makes the number 3 mod 4.
        b[len - 1] |= numBytes < 0 ? 3 : 1;
        if (mp_from_ubin(&out, b, (size_t)len) != MP_OKAY) {
            log.LogError("Failure in reading MP number.");
            return false;
        }
        bool isPrime = false;
        if (!VornMp::prime_is_prime(out, 8, isPrime)) {
            log.LogError("Failure in Miller-Rabin primality test.");
            return false;
        }
        if (isPrime)
            return true;
    }
}

namespace {

// True when e has an inverse modulo a - 1, without which no private exponent exists. For e = 3, a
// = 7 fails (gcd(6, 3) = 3) and a = 5 passes (gcd(4, 3) = 1). A failed library call also answers
// false, so make_key then draws another prime.
bool gcdIsOne(const mp_int& a, long e)
{
    _vnMpInt am1, ev, g;
    mp_set_ul(ev, (unsigned long)e);
    if (mp_sub_d(&a, 1, am1) != MP_OKAY || mp_gcd(am1, ev, g) != MP_OKAY)
        return false;
    return mp_cmp_d(g, 1) == MP_EQ;
}

// Fills the private key from p, q and e; useLcm picks the modulus under which e is inverted. With
// p = 5, q = 11 and e = 3 the product 40 gives d = 27 and the lcm 20 gives d = 7. Both leave dP =
// 3 and dQ = 7, so the CRT path computes the same with either.
bool deriveInto(mp_int& p, mp_int& q, long exponent, rsa_key& key, bool useLcm)
{
    _vnMpInt pm1, qm1, phi, ev;
    mp_set_ul(ev, (unsigned long)exponent);
    bool ok = mp_sub_d(&p, 1, pm1) == MP_OKAY && mp_sub_d(&q, 1, qm1) == MP_OKAY;
    ok = ok && (useLcm ? mp_lcm(pm1, qm1, phi) : mp_mul(pm1, qm1, phi)) == MP_OKAY;
    ok = ok && mp_mul(&p, &q, key.n) == MP_OKAY;
    ok = ok && mp_invmod(ev, phi, key.d) == MP_OKAY;
    ok = ok && mp_mod(key.d, pm1, key.dP) == MP_OKAY && mp_mod(key.d, qm1, key.dQ) == MP_OKAY;
    ok = ok && mp_invmod(&q, &p, key.qInv) == MP_OKAY;
    ok = ok && mp_copy(&p, key.p) == MP_OKAY && mp_copy(&q, key.q) == MP_OKAY;
    mp_set_ul(key.e, (unsigned long)exponent);
    key.m_private = 1;
    return ok;
}

}  // namespace

// Each prime gets half the bytes: a 256-byte modulus is made of two 128-byte primes and has 2048
// bits. An even exponent is refused at the start because p - 1 is even too, so gcdIsOne could
// never succeed and the loops would not end.
bool Rsa2::make_key(int modulusBytes, long exponent, rsa_key& key, LogBase& log)
{
    if (modulusBytes < 64 || modulusBytes > 1024) {
        log.LogError("invalid modulus size");
        log.LogDataLong("modulusSize", modulusBytes);
        return false;
    }
    if (exponent < 3 || (exponent & 1) == 0) {
        log.LogError("invalid exponent");
        log.LogDataLong("exponent", exponent);
        return false;
    }
    _vnMpInt p, q;
    do {
        if (!rand_prime(p, modulusBytes / 2, log)) {
            log.LogError("Failed to generate random prime (p)");
            log.LogDataLong("size", modulusBytes);
            return false;
        }
    } while (!gcdIsOne(p, exponent));
    // q is drawn again when it equals p as well: q would then have no inverse modulo p, and n
    // would be a plain square.
    do {
        if (!rand_prime(q, modulusBytes / 2, log)) {
            log.LogError("Failed to generate random prime (q)");
            return false;
        }
    } while (!gcdIsOne(q, exponent) || mp_cmp(p, q) == MP_EQ);
    return derive_key(p, q, exponent, key, log);
}

bool Rsa2::derive_key(mp_int& p, mp_int& q, long exponent, rsa_key& key, LogBase& /*log*/)
{
    deriveInto(p, q, exponent, key, false);
    return true;
}

bool Rsa2::derive_key_old(mp_int& p, mp_int& q, long exponent, rsa_key& key, LogBase& /*log*/)
{
    deriveInto(p, q, exponent, key, true);
    return true;
}

// Takes d and qInv as given and computes only n, dP and dQ. Nothing here tests that d belongs to
// the exponent or qInv to the primes; verify_key does that.
bool Rsa2::calc_dq_dq(mp_int& p, mp_int& q, long exponent, mp_int& d, mp_int& qInv, rsa_key& key)
{
    _vnMpInt pm1, qm1;
    mp_set_ul(key.e, (unsigned long)exponent);
    bool ok = mp_copy(&d, key.d) == MP_OKAY && mp_mul(&p, &q, key.n) == MP_OKAY &&
              mp_sub_d(&p, 1, pm1) == MP_OKAY && mp_sub_d(&q, 1, qm1) == MP_OKAY &&
              mp_mod(&d, pm1, key.dP) == MP_OKAY && mp_mod(&d, qm1, key.dQ) == MP_OKAY &&
              mp_copy(&qInv, key.qInv) == MP_OKAY && mp_copy(&p, key.p) == MP_OKAY &&
              mp_copy(&q, key.q) == MP_OKAY;
    key.m_private = 1;
    return ok;
}

// A false result has two sources: a factor found composite, which is logged here, and a test that
// could not be run, which adds no message here.
bool Rsa2::verifyPrime(rsa_key& key, LogBase& log)
{
    if (key.m_private != 1)
        return true;
    bool isPrime = false;
    if (!VornMp::prime_is_prime(key.p, 8, isPrime))
        return false;
    if (!isPrime) {
        log.LogError("P is not prime.");
        return false;
    }
    if (!VornMp::prime_is_prime(key.q, 8, isPrime))
        return false;
    if (!isPrime) {
        log.LogError("Q is not prime.");
        return false;
    }
    return true;
}

bool Rsa2::verify_key(rsa_key& key, LogBase& log)
{
    if (key.m_private != 1)
        return true;
    if (!verifyPrime(key, log))
        return false;
    // The reference is built from p, q and e alone, so the stored n, dP, dQ and qInv are compared
    // with values that do not depend on them.
    unsigned long e = mp_get_mag_ul(key.e);
    rsa_key ref;
    derive_key(key.p, key.q, (long)e, ref, log);
    // d may be taken modulo (p-1)(q-1) or modulo lcm(p-1, q-1), as OpenSSL
    // generates it: what counts is e*d = 1 modulo lcm(p-1, q-1).
    bool dOk = mp_cmp(ref.d, key.d) == MP_EQ;
    // Many values of d satisfy the congruence, so the range is bounded too. For p = 5, q = 11 and
    // e = 3, lambda is 20: d = 47 passes (141 mod 20 = 1, and 47 < 55), while d = 67 also leaves 1
    // but is not below n.
    if (!dOk) {
        _vnMpInt pm1, qm1, lambda, ed, r;
        dOk = mp_sub_d(key.p, 1, pm1) == MP_OKAY && mp_sub_d(key.q, 1, qm1) == MP_OKAY &&
              mp_lcm(pm1, qm1, lambda) == MP_OKAY && mp_mul(key.e, key.d, ed) == MP_OKAY &&
              mp_mod(ed, lambda, r) == MP_OKAY && mp_cmp_d(r, 1) == MP_EQ && mp_cmp(key.d, key.n) == MP_LT &&
              !mp_isneg(&key.d.m());
    }
    // An accepted d replaces the reference one, or the field comparison below would reject a key
    // whose d was reduced by the other modulus. dP and dQ need no such step, as they agree for
    // both forms.
    if (dOk && mp_copy(key.d, ref.d) != MP_OKAY)
        dOk = false;
    if (!dOk || !key_equals_withLogging(key, ref, log)) {
        if (!dOk)
            log.LogError("D is different.");
        log.LogError("RSA key verification failed (2)");
        return false;
    }
    return true;
}

// Compares the eight numbers and stops at the first difference; m_private is not part of the
// comparison.
bool Rsa2::key_equals(rsa_key& a, rsa_key& b)
{
    _vnMpInt* fa[8] = { &a.d, &a.n, &a.dP, &a.dQ, &a.qInv, &a.p, &a.q, &a.e };
    _vnMpInt* fb[8] = { &b.d, &b.n, &b.dP, &b.dQ, &b.qInv, &b.p, &b.q, &b.e };
    for (int i = 0; i < 8; ++i)
        if (mp_cmp(*fa[i], *fb[i]) != MP_EQ)
            return false;
    return true;
}

// Unlike key_equals, goes on after a difference so that the log names each field that differs. The
// three arrays run in parallel: a change of order in one must be made in the others.
bool Rsa2::key_equals_withLogging(rsa_key& a, rsa_key& b, LogBase& log)
{
    _vnMpInt* fa[8] = { &a.d, &a.n, &a.dP, &a.dQ, &a.qInv, &a.p, &a.q, &a.e };
    _vnMpInt* fb[8] = { &b.d, &b.n, &b.dP, &b.dQ, &b.qInv, &b.p, &b.q, &b.e };
    static const char* kMsgs[8] = { "D is different.",        "N is different.", "DP is different.",
                                    "DQ is different.",       "InverseQ is different.",
                                    "P is different.",        "Q is different.", "Exponent is different." };
    bool same = true;
    for (int i = 0; i < 8; ++i) {
        if (mp_cmp(*fa[i], *fb[i]) != MP_EQ) {
            log.LogError(kMsgs[i]);
            same = false;
        }
    }
    return same;
}

namespace {

// x^d mod n for the private key, in place. The input is blinded first
// (x r^e, the result then times r^-1), so the time of the exponentiations
// says nothing about x or the key; the result is raised to e again and
// compared with x, so a fault in the CRT halves (which would give away a
// factor of n) never leaves the function.
bool privateOp(_vnMpInt& x, rsa_key& key, LogBase& log)
{
    _vnMpInt re, rInv, blinded, a, b;
    // re and rInv must belong together, since multiplying by rInv at the end has to cancel exactly
    // the factor that re brings in.
    if (!key.nextBlinding(re, rInv, log))
        return false;
    // re is used up here; its storage then serves as y for the recombination.
    if (!VornMont::mulmod(re, x, key.n, blinded)) {
        log.LogError("Modular exponentiation (0) failed");
        return false;
    }
    // Garner: a = c^dP mod p, b = c^dQ mod q, y = ((a - b) qInv mod p) q + b.
    _vnMpInt& y = re;
    if (!VornMont::exptmod2(blinded, key.dP, key.p, a, blinded, key.dQ, key.q, b, &key.montP, &key.montQ)) {
        log.LogError("Modular exponentiation (1) failed");
        return false;
    }
    // The difference may be negative, and the mp_mulmod below brings it back into 0 to p - 1. With
    // p = 5, q = 11, d = 7 and c = 2: a = 3, b = 7, a - b = -4, which becomes 1, and 1 * 11 + 7 =
    // 18 = 2^7 mod 55.
    if (mp_sub(a, b, y) != MP_OKAY) {
        log.LogError("Modular exponentiation (3) failed");
        return false;
    }
    if (mp_mulmod(y, key.qInv, key.p, y) != MP_OKAY) {
        log.LogError("Modular exponentiation (4) failed");
        return false;
    }
    if (mp_mul(y, key.q, y) != MP_OKAY) {
        log.LogError("Modular exponentiation (5) failed");
        return false;
    }
    if (mp_add(y, b, y) != MP_OKAY || !VornMont::mulmod(y, rInv, key.n, y)) {
        log.LogError("Modular exponentiation (6) failed");
        return false;
    }
    a.wipe();
    b.wipe();
    blinded.wipe();
    rInv.wipe();
    // x must still hold the original input here, which is why it is overwritten only after this
    // check. In the small example 18^3 mod 55 gives back 2.
    if (!VornMont::exptmod(y, key.e, key.n, a, false) || mp_cmp(a, x) != MP_EQ) {
        log.LogError("The RSA private-key result does not check: the key is inconsistent");
        y.wipe();
        return false;
    }
    bool ok = mp_copy(y, x) == MP_OKAY;
    y.wipe();
    return ok;
}

}  // namespace

// Output is appended, so existing content of out stays in front. A private operation needs a key
// marked private, while the public one works with either sort.
bool Rsa2::exptmod(const unsigned char* in, unsigned inLen, int keyType, rsa_key& key, bool zeroExtend,
                   DataBuffer& out, LogBase& log)
{
    if (keyType == 1 && key.m_private != 1) {
        log.LogError("Private key required, but not provided");
        return false;
    }
    if (keyType != 0 && keyType != 1) {
        log.LogError("Invalid public/private key choice");
        return false;
    }
    if (!key.checkSize(log))
        return false;
    _vnMpInt x;
    if (!VornMp::from_bytes(x, in, inLen))
        return false;
    // RSAEP, RSADP and RSAVP1 (RFC 8017 section 5) take a representative
    // below n: n itself would give 0, and n + x the result of x.
    if (mp_cmp(x, key.n) != MP_LT) {
        log.LogError("Invalid RSA input value");
        return false;
    }
    if (keyType == 0) {
        if (!VornMont::exptmod(x, key.e, key.n, x, false)) {
            log.LogError("Modular exponentiation (A) failed");
            return false;
        }
    }
    else if (!privateOp(x, key, log)) {
        return false;
    }
    size_t k = mp_ubin_size(key.n);
    size_t xs = mp_iszero(&x.m()) ? 0 : mp_ubin_size(x);
    if (xs > k) {
        log.LogError("Modular exponentiation output size is invalid");
        return false;
    }
    // With k = 256, a 256-byte input and a 255-byte result, one zero byte goes in ahead of the
    // number. A shorter input leaves the result in its minimal form.
    if (zeroExtend && inLen == k && xs < k && xs > 0) {
        if (log.m_verbose)
            log.LogInfo("Zero-extending to match modulus byte length");
        out.appendCharN(0, (unsigned)(k - xs));
    }
    bool ok = VornMp::append_to_db(x, out);
    x.wipe();
    return ok;
}

// The extra byte keeps the top bit clear, so the number cannot be read as negative. 65537 has 17
// bits and takes 17 / 8 + 1 = 3 bytes; a 2048-bit modulus takes 257, the first one zero.
void Rsa2::_add_mpint(const mp_int& v, DataBuffer& out)
{
    unsigned len = (unsigned)mp_count_bits(&v) / 8 + 1;
    out.appendUint32_be(len);
    VornMp::to_fixed_db(v, len, out);
}

// The blob must hold the name, e and n in this order, each with its length in front, or the digest
// will not match that of other SSH programs.
bool Rsa2::calc_fingerprint(rsa_key& key, StringBuffer& out)
{
    DataBuffer blob;
    blob.appendUint32_be(7);
    blob.append("ssh-rsa", 7);
    _add_mpint(key.e, blob);
    _add_mpint(key.n, blob);
    return sshFingerprintText("ssh-rsa", key.get_ModulusBitLen(), blob, out);
}

bool Rsa2::sshFingerprintText(const char* keyName, int bits, const DataBuffer& blob, StringBuffer& out)
{
    unsigned char digest[16];
    Md5 md5;
    md5.digestData(blob, digest);
    out.clear();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %d ", keyName, bits);
    out.append(buf);
    // The colon goes before each pair but the first: 16 pairs and 15 colons make 47 characters.
    for (int i = 0; i < 16; ++i) {
        std::snprintf(buf, sizeof buf, "%s%02x", i ? ":" : "", digest[i]);
        out.append(buf);
    }
    return true;
}
