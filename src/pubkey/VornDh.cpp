/*
 * Runs finite-field Diffie-Hellman: it loads a group, draws a private exponent, computes the
 * public value and the shared secret, and can search for a new safe prime. A change of p goes
 * through init, which derives the q and qmask that create_E checks its draws against. create_E
 * must succeed before find_K, which raises the peer's value to the same x. The replace methods
 * keep x, e and K, so a new exponent has to be drawn after them.
 */
#include "pubkey/VornDh.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/VornRand.h"
#include "frame/LogBase.h"
#include "pubkey/VornBignum.h"
#include "pubkey/VornMont.h"
#include "pubkey/VornMp.h"

namespace {

// Odd primes 3 .. 173 for sieving candidates.
const unsigned kSieve[39] = { 3,  5,  7,  11, 13, 17, 19, 23,  29,  31,  37,  41,  43,  47,  53,  59,  61,  67,  71,  73,
                              79, 83, 89, 97, 101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151, 157, 163, 167, 173 };

void freeWiped(unsigned*& b)
{
    VornBignum::freeBignum(b);
    b = nullptr;
}

void freePlain(unsigned*& b)
{
    delete[] b;
    b = nullptr;
}

unsigned* fromHex(const char* hex)
{
    DataBuffer bytes;
    bytes.appendEncoded(hex, "hex");
    return VornBignum::fromBytes(bytes.getData2(), bytes.getSize());
}

// Miller-Rabin rounds for a b-bit number.
int roundsFor(int b)
{
    // The first match wins, so the thresholds must stay in falling order; genPG passes numBits -
    // 1, so a 1024-bit prime looks up 1023 and gets 3.
    if (b >= 1300) return 2;
    if (b >= 850) return 3;
    if (b >= 650) return 4;
    if (b >= 550) return 5;
    if (b >= 450) return 6;
    if (b >= 400) return 7;
    if (b >= 350) return 8;
    if (b >= 300) return 9;
    if (b >= 250) return 12;
    if (b >= 200) return 15;
    if (b >= 150) return 18;
    return 27;
}

}  // namespace

// The members must be null first, because UseOakleyGroup reaches clear, which frees whatever they
// hold.
VornDh::VornDh() : g(nullptr), p(nullptr), q(nullptr), qmask(nullptr), x(nullptr), e(nullptr), K(nullptr)
{
    UseOakleyGroup(2);
}

VornDh::~VornDh()
{
    clear();
}

void VornDh::clear()
{
    freeWiped(p);
    freeWiped(q);
    freeWiped(qmask);
    freeWiped(x);
    freeWiped(e);
    freeWiped(K);
    freePlain(g);
}

void VornDh::init()
{
    freePlain(q);
    freePlain(qmask);
    if (!p)
        return;
    q = VornBignum::rshift(p, 1);
    qmask = VornBignum::createBitmask(q);
}

void VornDh::setKnownPrime(const char* hex)
{
    clear();
    p = fromHex(hex);
    g = VornBignum::unsignedLongToBignum(2);
    init();
}

bool VornDh::UseOakleyGroup(int group)
{
    setKnownPrime(knownPrimeHex(group == 14 ? 4 : 2));
    return true;
}

bool VornDh::UseKnownPrime(int index)
{
    setKnownPrime(knownPrimeHex(index));
    return true;
}

void VornDh::replace_p(unsigned* np)
{
    if (np == p)
        return;
    freeWiped(p);
    p = np;
    init();
}

void VornDh::replace_g(unsigned* ng)
{
    if (ng == g)
        return;
    freePlain(g);
    g = ng;
}

void VornDh::replacePG(unsigned* np, unsigned* ng)
{
    replace_p(np);
    replace_g(ng);
    // replace_p returns early when np is already p, so this call is what renews q and qmask in
    // that case.
    init();
}

void VornDh::replacePG_ssl(DataBuffer& pb, DataBuffer& gb, LogBase& /*log*/)
{
    unsigned char zero = 0;
    unsigned* np = VornBignum::fromBytes(pb.getSize() ? pb.getData2() : &zero, pb.getSize());
    unsigned* ng = VornBignum::fromBytes(gb.getSize() ? gb.getData2() : &zero, gb.getSize());
    replacePG(np, ng);
}

bool VornDh::create_E(unsigned numBits, LogBase& log)
{
    // Zero wraps to the largest unsigned value, so one comparison refuses both 0 and sizes above
    // 10,000.
    if (numBits - 1 > 9999)
        return false;
    // Groups that admit no 1 < x < q of the asked form, and primes too large
    // to exponentiate in reasonable time, end here instead of drawing on.
    int qBits = VornBignum::bitcount(q);
    // A size equal to q's length would give x one bit more than q has, always too large: with p =
    // 23, q = 11 has 4 bits and x would be 16 to 31.
    if (!p || !q || !qmask || VornBignum::bitcount(p) <= 3 || VornBignum::bitcount(p) > 16384 ||
        (int)numBits == qBits) {
        log.LogError("The Diffie-Hellman group admits no private exponent of that size.");
        return false;
    }
    unsigned* one = VornBignum::unsignedLongToBignum(1);
    bool drawn = false;
    // A draw can miss the range by chance, so it is repeated up to a limit: with q = 11 and
    // numBits = 3, x falls in 8 to 15 and only 8, 9 and 10 pass.
    for (int attempt = 0; attempt < 256 && !drawn; ++attempt) {
        freeWiped(x);
        DataBuffer rnd;
        rnd.setSecure();
        if (VornBignum::bitcount(qmask) >= (int)numBits) {
            // 2^numBits plus numBits random bits below it.
            if (!VornRand::randomNonZeroBytes2(numBits, rnd, log)) {
                log.LogError("Failed to get random bytes.");
                log.LogDataLong("numRandom", (long)numBits);
                VornBignum::freeBignum(one);
                return false;
            }
            x = VornBignum::bn_power_2(numBits);
            for (unsigned i = 0; i < numBits; ++i) {
                unsigned byteIdx = i - i % 8;
                VornBignum::set_bit(x, i, (rnd.getData2()[byteIdx] >> (i % 8)) & 1);
            }
        }
        else {
            DataBuffer mask;
            mask.setSecure();
            // A size beyond q's length is cut to that length: qmask is written in SSH-1 form and
            // its value bytes are masked with random ones. The loop starts at 2 to leave the bit
            // count whole for ssh1_read_bignum.
            VornBignum::ssh1_write_bignum(qmask, mask);
            if (!VornRand::randomNonZeroBytes2(mask.getSize(), rnd, log)) {
                log.LogError("Failed to get random bytes.");
                log.LogDataLong("numRandom", (long)mask.getSize());
                VornBignum::freeBignum(one);
                return false;
            }
            for (unsigned i = 2; i < mask.getSize(); ++i)
                mask.getData2()[i] &= rnd.getData2()[i];
            VornBignum::ssh1_read_bignum(mask.getData2(), mask.getSize(), &x);
            mask.secureClear();
        }
        // cmp returns 0 for a null operand, so a failed allocation of one counts as a miss.
        drawn = x && VornBignum::cmp(x, one) > 0 && VornBignum::cmp(x, q) < 0;
    }
    VornBignum::freeBignum(one);
    if (!drawn) {
        freeWiped(x);
        log.LogError("The Diffie-Hellman group admits no private exponent of that size.");
        return false;
    }
    _vnMpInt mg, mx, mp, me;
    VornBignum::bignumToMpInt(g, mg);
    VornBignum::bignumToMpInt(x, mx);
    VornBignum::bignumToMpInt(p, mp);
    if (!VornMont::exptmod(mg, mx, mp, me, true))
        return false;
    freeWiped(e);
    e = VornBignum::mpIntToBignum(me);
    return e != nullptr;
}

bool VornDh::create_E_ssl(unsigned numBits, DataBuffer& out, LogBase& log)
{
    out.clear();
    if (!create_E(numBits, log))
        return false;
    VornBignum::ssh1_write_bignum(e, out);
    return true;
}

void VornDh::find_K(unsigned* f)
{
    _vnMpInt mf, mx, mp, mk;
    VornBignum::bignumToMpInt(f, mf);
    VornBignum::bignumToMpInt(x, mx);
    VornBignum::bignumToMpInt(p, mp);
    // The old K goes first, so a refusal below leaves it null; callers must test K before using
    // it.
    freeWiped(K);
    if (mp_iszero(&mp.m()) || VornBignum::bitcount(p) > 16384)
        return;
    // A peer value of 1 or p - 1 (or outside the group) forces K into a set
    // of one or two values anyone can name: no secret is agreed, so none is
    // given.
    _vnMpInt pMinus1;
    if (mp_sub_d(mp, 1, pMinus1) != MP_OKAY || mp_cmp_d(mf, 1) != MP_GT || mp_cmp(mf, pMinus1) != MP_LT ||
        !VornMont::exptmod(mf, mx, mp, mk, true))
        return;
    if (!mp_iszero(&mk.m()))
        K = VornBignum::mpIntToBignum(mk);
    mx.wipe();
    mk.wipe();
}

bool VornDh::genPG(int numBits, int generator, ProgressMonitor* /*pm*/)
{
    if (numBits < 8 || numBits > 32000)
        return false;
    // From here a failure leaves the engine without a group, and create_E refuses until one is
    // set.
    clear();
    unsigned gen = generator == 5 ? 5 : 2;
    // p is kept at 11 mod 24 for generator 2 and at 3 mod 10 for 5. There the generator is no
    // square mod p, so for a safe prime it generates the whole group.
    unsigned s = gen == 2 ? 24 : 10, r = gen == 2 ? 11 : 3;
    unsigned qs = s / 2, rq = r / 2;
    int b = numBits - 1;
    unsigned nb = (unsigned)(b + 7) / 8;
    int t = roundsFor(b);
    _vnMpInt mq, mp, tmp;
    for (;;) {
        DataBuffer rnd;
        if (!VornRand::randomBytes(nb, rnd) || rnd.getSize() != nb)
            return false;
        // q starts with numBits - 1 bits: for 1024 that is 128 bytes with bit 6 the highest of the
        // first, so the mask is 0x7F and 0x40 is set.
        unsigned topBit = (unsigned)(numBits - 2) % 8;
        rnd.getData2()[0] &= (unsigned char)((1u << (topBit + 1)) - 1);
        rnd.getData2()[0] |= (unsigned char)(1u << topBit);
        rnd.getData2()[nb - 1] |= 1;
        VornMp::from_bytes(mq, rnd.getData2(), nb);
        // q = q - (q mod qs) + rq; p = 2q + 1.
        unsigned m = VornMp::mp_mod_i(mq, qs);
        // With generator 2, a q of 103 leaves 7 mod 12 and becomes 96 + 5 = 101, so p = 203.
        if (mp_sub_d(mq, m, mq) != MP_OKAY || mp_add_d(mq, rq, mq) != MP_OKAY || mp_mul_2(mq, mp) != MP_OKAY ||
            mp_add_d(mp, 1, mp) != MP_OKAY)
            return false;
        for (int i = 0; i < 39;) {
            if (VornMp::mp_mod_i(mp, kSieve[i]) == 0 || VornMp::mp_mod_i(mq, kSieve[i]) == 0) {
                // Stepping both keeps p = 2q + 1 and the residues. 203 is divisible by 7, so p
                // becomes 227 and q 113; the sieve restarts because an earlier prime may divide
                // the new pair.
                if (mp_add_d(mp, s, mp) != MP_OKAY || mp_add_d(mq, qs, mq) != MP_OKAY)
                    return false;
                i = 0;
                continue;
            }
            ++i;
        }
        bool ok = false;
        if (!VornMp::prime_fermat(mq, 0, 1, ok) || !ok)
            continue;
        if (!VornMp::prime_fermat(mp, 0, 1, ok) || !ok)
            continue;
        if (!VornMp::prime_millerRabin(mq, 0, 1, ok) || !ok)
            continue;
        if (!VornMp::prime_millerRabin(mp, 0, 1, ok) || !ok)
            continue;
        // The ranges 0 to 1, 1 to 3 and from to t join up, so no round is asked for twice; with t
        // = 2 the middle block is skipped.
        int from = 1;
        if (t >= 3) {
            if (!VornMp::prime_millerRabin(mq, 1, 3, ok) || !ok)
                continue;
            if (!VornMp::prime_millerRabin(mp, 1, 3, ok) || !ok)
                continue;
            from = 3;
        }
        if (!VornMp::prime_millerRabin(mq, from, t, ok) || !ok)
            continue;
        if (!VornMp::prime_millerRabin(mp, from, t, ok) || !ok)
            continue;
        replacePG(VornBignum::mpIntToBignum(mp), VornBignum::unsignedLongToBignum(gen));
        return true;
    }
}

void VornDh::ToRadix(const char* name, int radix, StringBuffer& out)
{
    out.clear();
    if (!name || !std::strcmp(name, "p") || !std::strcmp(name, "P")) {
        // Without p nothing is appended, so the text is empty and not zero.
        VornBignum::printToSb(p, radix, out);
        return;
    }
    out.append("0");
}
