/*
 * Carries DSA from parameters to verdict on a dsa_key that the caller owns. Keys are generated,
 * built from given parameters, or read from hex or XML. Signing runs from hash_and_sign through
 * sign_hash to sign_hash_raw, which computes r and s; sign_hash and sign_hash_for_ssh differ only
 * in how they pack the pair. Verifying goes the other way: unpackSig takes the pair apart and
 * verify_hash_raw recomputes r. The field key.type, 1 for a private key, decides whether signing
 * is allowed and whether verify_key tests y. In the verify calls the return value and valid say
 * different things, so a caller needs both.
 */
#include "pubkey/Dsa.h"

#include <initializer_list>
#include <cstdio>
#include <memory>

#include "cert/Asn1.h"
#include "cert/AsnItem.h"
#include "cert/Der.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/Md5.h"
#include "crypto/VornRand.h"
#include "crypto/vnHash.h"
#include "frame/LogBase.h"
#include "pubkey/KeyDer.h"
#include "pubkey/Rsa2.h"
#include "pubkey/VornMont.h"
#include "pubkey/VornMp.h"
#include "pubkey/dsa_key.h"
#include "xml/ClsXml.h"

namespace {

// A private value or nonce, uniform in [2, q-1]: a value drawn from more
// bytes and reduced, or one longer than q, would be biased.
bool randomScalar(const mp_int& q, mp_int& out)
{
    // The bound keeps the loop finite when no draw can pass, as with a q of 2 or less; callers
    // rule such a q out first where it can occur.
    for (int i = 0; i < 64; ++i) {
        if (!VornMp::randomBelow(out, q))
            return false;
        // 0 and 1 are drawn again: x = 1 would make y equal to g, and k = 1 would make r simply g
        // mod q.
        if (mp_cmp_d(&out, 1) == MP_GT)
            return true;
    }
    return false;
}

}  // namespace

bool Dsa::hashToInt(const unsigned char* hash, unsigned hashLen, const mp_int& order, mp_int& out)
{
    if (!VornMp::from_bytes(out, hash, hashLen))
        return false;
    int n = mp_count_bits(&order);
    // The cut is made in bits, not bytes: a 32-byte hash under a 160-bit order is shifted right by
    // 256 - 160 = 96 bits, while a 20-byte hash under a 256-bit order stays whole. The result can
    // still be as large as the order or larger; the signing and verifying code reduces it in its
    // modular multiplications.
    if (n > 0 && (int)hashLen * 8 > n)
        return mp_div_2d(&out, (int)hashLen * 8 - n, &out, nullptr) == MP_OKAY;
    return true;
}

bool Dsa::make_key(int groupSize, int modulusSize, dsa_key& key, LogBase& log)
{
    if (groupSize < 16 || groupSize > 511 || modulusSize <= groupSize || modulusSize - groupSize > 511) {
        log.LogError("Invalid group size / modulus size");
        log.LogDataLong("GroupSize", groupSize);
        log.LogDataLong("ModulusSize", modulusSize);
        return false;
    }
    if (!Rsa2::rand_prime(key.q, groupSize, log)) {
        log.LogError("Failed to generate prime (Q)");
        return false;
    }
    // t = 2q is the step of the search for p below, and m is the cofactor (p - 1) / q.
    _vnMpInt t, m;
    if (mp_add(key.q, key.q, t) != MP_OKAY) {
        log.LogError("MP Error 1");
        return false;
    }
    DataBuffer bytes;
    bytes.setSecure();
    if (!VornRand::randomBytes2((unsigned)(modulusSize - groupSize), bytes, log))
        return false;
    // Setting the top bits fixes the length of m; with leading zero bits the product q * m, and so
    // p, could come out too short.
    bytes.getData2()[0] |= 0xC0;
    // An even m makes q * m even and p = q * m + 1 odd.
    bytes.getData2()[bytes.getSize() - 1] &= 0xFE;
    VornMp::from_bytes(m, bytes.getData2(), bytes.getSize());
    if (mp_mul(key.q, m, key.p) != MP_OKAY) {
        log.LogError("MP Error 2");
        return false;
    }
    if (mp_add_d(key.p, 1, key.p) != MP_OKAY)
        return false;
    // p and m move together, so p = q * m + 1 holds on every pass and m is the right exponent for
    // g afterwards. With q = 11 and m = 4, p = 45 is not prime; the step gives p = 45 + 22 = 67
    // and m = 6, and 67 is prime.
    for (;;) {
        bool isPrime = false;
        if (!VornMp::prime_is_prime(key.p, 8, isPrime))
            return false;
        if (isPrime)
            break;
        if (mp_add(key.p, t, key.p) != MP_OKAY || mp_add_d(m, 2, m) != MP_OKAY)
            return false;
    }
    _vnMpInt h;
    // g = h^m mod p gives g^q = h^(p-1) = 1, so any g other than 1 has order exactly q, q being
    // prime. For p = 67, q = 11, m = 6 the first try, h = 2, already yields g = 64.
    for (unsigned hv = 2;; ++hv) {
        mp_set_u32(h, hv);
        if (!VornMont::exptmod(h, m, key.p, key.g, false))
            return false;
        if (mp_cmp_d(key.g, 1) != MP_EQ)
            break;
    }
    if (!randomScalar(key.q, key.x)) {
        log.LogError("Failed to generate random bytes.");
        return false;
    }
    // The last argument is true where the exponent is secret (x here, k when signing) and false
    // where it is public.
    if (!VornMont::exptmod(key.g, key.x, key.p, key.y, true))
        return false;
    key.type = 1;
    key.qord = groupSize;
    return true;
}

bool Dsa::toKeyParams(DataBuffer& paramsDer, dsa_key& key, LogBase& log)
{
    LogContextExitor ctx(log, "DsaDerToKeyParams");
    paramsDer.setSecure();
    unsigned used = 0;
    Asn1Owner root(KeyDer::decode(paramsDer.getData2(), paramsDer.getSize(), used, log));
    if (!root)
        return false;
    if (!root->isSequence()) {
        log.LogError("Invalid ASN.1 for DSA key params");
        return false;
    }
    if (root->numAsnParts() == 0) {
        log.LogError("Invalid ASN.1 for DSA key params.");
        return false;
    }
    if (root->numAsnParts() != 3) {
        log.LogError("Invalid ASN.1 for DSA key params..");
        return false;
    }
    // The parts are read by position, so their order must stay p, q, g.
    root->getAsnPart(0)->GetMpInt(key.p);
    root->getAsnPart(1)->GetMpInt(key.q);
    root->getAsnPart(2)->GetMpInt(key.g);
    // Only checkSize judges the numbers here; primality and the order of g are tested in
    // verify_key.
    return key.checkSize(log);
}

bool Dsa::make_key_from_params(DataBuffer& paramsDer, int groupSize, dsa_key& key, LogBase& log)
{
    if (!toKeyParams(paramsDer, key, log))
        return false;
    // The range [2, q-1] is empty unless q exceeds 2, so that is tested before any draw; q = 3
    // leaves x = 2 as the single choice.
    if (mp_cmp_d(key.q, 2) != MP_GT || !randomScalar(key.q, key.x)) {
        log.LogError("Failed to generate random bytes.");
        return false;
    }
    if (!VornMont::exptmod(key.g, key.x, key.p, key.y, true))
        return false;
    key.type = 1;
    // groupSize is merely recorded; the real size of q comes from the parameters.
    key.qord = groupSize;
    return true;
}

namespace {

// Common path of both hex setters: vHex is x for type 1 and y otherwise. The key is filled in
// before it is checked, so after a false return it holds the rejected values.
bool setFromHex(int type, int groupSize, const char* pHex, const char* qHex, const char* gHex, const char* vHex,
                dsa_key& key, LogBase& log)
{
    key.type = type;
    key.qord = groupSize;
    VornMp::from_hex(key.p, pHex);
    VornMp::from_hex(key.q, qHex);
    VornMp::from_hex(key.g, gHex);
    VornMp::from_hex(type == 1 ? key.x : key.y, vHex);
    // A key object that is used again must not keep an earlier private value beside a new public
    // key.
    if (type != 1)
        key.x.wipe();
    if (!key.checkSize(log))
        return false;
    // A private key's y is derived from x, so the caller has no second value to supply that might
    // disagree with it.
    if (type == 1 && !VornMont::exptmod(key.g, key.x, key.p, key.y, true))
        mp_zero(key.y);
    return Dsa::verify_key(key, log);
}

}  // namespace

bool Dsa::set_key_hex(int groupSize, const char* pHex, const char* qHex, const char* gHex, const char* xHex,
                      dsa_key& key, LogBase& log)
{
    return setFromHex(1, groupSize, pHex, qHex, gHex, xHex, key, log);
}

bool Dsa::set_pubkey_hex(int groupSize, const char* pHex, const char* qHex, const char* gHex, const char* yHex,
                         dsa_key& key, LogBase& log)
{
    return setFromHex(0, groupSize, pHex, qHex, gHex, yHex, key, log);
}

// Runs from range checks to exponentiations, each test relying on the ones before it; the
// TestFailed number in the log tells which of the later tests refused the key.
bool Dsa::verify_key(dsa_key& key, LogBase& log)
{
    log.LogInfo("Verifying key...");
    if (!key.checkSize(log))
        return false;
    bool isPrime = false;
    VornMp::prime_is_prime(key.q, 8, isPrime);
    if (!isPrime) {
        log.LogError("q is not prime");
        return false;
    }
    log.LogInfo("Good, Q is prime as expected.");
    VornMp::prime_is_prime(key.p, 8, isPrime);
    if (!isPrime) {
        log.LogError("p is not prime");
        return false;
    }
    log.LogInfo("Good, P is prime as expected.");
    // g = 1 generates nothing but 1, and p - 1, refused below, has order 2 at most.
    if (mp_cmp_d(key.g, 1) != MP_GT) {
        log.LogDataLong("TestFailed", 1);
        return false;
    }
    // p - 1 serves twice: as the upper bound for g and y, and as the number q must divide.
    _vnMpInt pm1, r;
    if (mp_sub_d(key.p, 1, pm1) != MP_OKAY)
        return false;
    if (mp_cmp(key.g, pm1) != MP_LT) {
        log.LogDataLong("TestFailed", 2);
        return false;
    }
    log.LogInfo("Good, G is not -1, 0, or 1, and is less than P");
    // A public key's y is checked too: 1 < y < p - 1 and y^q = 1.
    bool publicKey = key.type != 1;
    if (publicKey) {
        if (mp_cmp_d(key.y, 1) != MP_GT || mp_cmp(key.y, pm1) != MP_LT) {
            log.LogDataLong("TestFailed", 3);
            return false;
        }
        log.LogInfo("Good, Y is between 1 and P-1");
    }
    // A subgroup of order q exists only if q divides p - 1, as 11 divides 66 for p = 67.
    if (mp_mod(pm1, key.q, r) != MP_OKAY || !mp_iszero(&r.m())) {
        log.LogDataLong("TestFailed", 4);
        return false;
    }
    log.LogInfo("Good, P-1/Q has 0 remainder.");
    // As q is prime and g is not 1, g^q = 1 proves that the order of g is q itself and not a
    // smaller number.
    if (!VornMont::exptmod(key.g, key.q, key.p, r, false) || mp_cmp_d(r, 1) != MP_EQ) {
        log.LogDataLong("TestFailed", 5);
        return false;
    }
    log.LogInfo("Good, G^Q = 1");
    if (publicKey) {
        // The subgroup of order q is unique modulo a prime p, so y^q = 1 shows that y is some
        // power of g.
        if (!VornMont::exptmod(key.y, key.q, key.p, r, false) || mp_cmp_d(r, 1) != MP_EQ) {
            log.LogDataLong("TestFailed", 6);
            return false;
        }
        log.LogInfo("Good, Y^Q = 1");
    }
    log.LogInfo("Key is valid.");
    return true;
}

bool Dsa::sign_hash_raw(const unsigned char* hash, unsigned hashLen, mp_int& r, mp_int& s, dsa_key& key,
                        LogBase& log)
{
    if (!hash || hashLen == 0) {
        log.LogError("null input for DSA sign hash raw");
        return false;
    }
    if (key.type != 1) {
        log.LogError("Must use a private key to create DSA signature.");
        return false;
    }
    if (key.qord >= 512) {
        log.LogError("DSA group order size out of range");
        return false;
    }
    // qord counts bytes. A value below 16, such as 0 in a key that never had it set, becomes 20,
    // and this is written to the caller's key.
    if (key.qord < 16)
        key.qord = 20;
    if (!key.checkSize(log))
        return false;
    _vnMpInt k, kinv, h, t;
    if (!hashToInt(hash, hashLen, key.q, h))
        return false;
    // A malformed key (q of 0 or 1, p of 1, g of 0) admits no signature:
    // the draws are bounded.
    for (int draw = 0; draw < 100; ++draw) {
        // Every pass needs a new k: two signatures on different hashes that share a k let x be
        // computed from them.
        if (mp_cmp_d(key.q, 2) != MP_GT || !randomScalar(key.q, k)) {
            log.LogError("Failed to generate random k");
            return false;
        }
        // With a prime q every k in range has an inverse; a failure costs this draw only.
        if (mp_invmod(k, key.q, kinv) != MP_OKAY)
            continue;
        if (!VornMont::exptmod(key.g, k, key.p, r, true) || mp_mod(&r, key.q, &r) != MP_OKAY)
            return false;
        // With r = 0 the private key would drop out of s altogether.
        if (mp_iszero(&r))
            continue;
        // s = (x * r + h) / k mod q, with t reduced only in the last multiplication. For p = 67, q
        // = 11, g = 64, x = 3, h = 4, k = 5: g^k mod p = 25, so r = 3; t = 13, the inverse of 5 is
        // 9, and s = 117 mod 11 = 7.
        if (mp_mul(key.x, &r, t) != MP_OKAY || mp_add(t, h, t) != MP_OKAY || mp_mulmod(t, kinv, key.q, &s) != MP_OKAY)
            return false;
        // s must have an inverse mod q when the signature is verified, so 0 is not usable.
        if (mp_iszero(&s))
            continue;
        // Any one of these three, together with the signature and the hash, is enough to work out
        // x.
        k.wipe();
        kinv.wipe();
        t.wipe();
        return true;
    }
    log.LogError("Failed to create a DSA signature with this key.");
    return false;
}

bool Dsa::sign_hash(const unsigned char* hash, unsigned hashLen, dsa_key& key, DataBuffer& sig, LogBase& log)
{
    // Cleared first, so a failed signing leaves no earlier signature in the buffer.
    sig.clear();
    _vnMpInt r, s;
    if (!sign_hash_raw(hash, hashLen, r, s, key, log))
        return false;
    AsnItem seq;
    seq.newSequence();
    seq.appendUnsignedInt(r, log);
    seq.appendUnsignedInt(s, log);
    Der::EncodeAsn(seq, sig);
    return true;
}

bool Dsa::sign_hash_for_ssh(const unsigned char* hash, unsigned hashLen, dsa_key& key, DataBuffer& sig,
                            LogBase& log)
{
    sig.clear();
    _vnMpInt r, s;
    if (!sign_hash_raw(hash, hashLen, r, s, key, log))
        return false;
    for (mp_int* v : { &r.m(), &s.m() }) {
        // Short values are padded because the blob carries no lengths: a 19-byte r gets one zero
        // byte in front, and s still starts at byte 20.
        size_t n = mp_iszero(v) ? 0 : mp_ubin_size(v);
        if (n < 20)
            VornMp::to_fixed_db(*v, 20, sig);
        else
            VornMp::append_to_db(*v, sig);
    }
    return true;
}

bool Dsa::verify_hash_raw(const mp_int& r, const mp_int& s, const unsigned char* hash, unsigned hashLen,
                          dsa_key& key, bool& valid, LogBase& log)
{
    // Set before the first check, so every false return leaves valid false as well.
    valid = false;
    if (!hash || hashLen == 0) {
        log.LogError("null hash input in DSA verify");
        return false;
    }
    if (!key.checkSize(log))
        return false;
    // Only 0 < r, s < q is accepted; otherwise r + q or s + q would be another form of the same
    // signature. Values out of range make the call itself return false, not just valid.
    if (mp_iszero(&r) || mp_iszero(&s) || mp_cmp(&r, key.q) != MP_LT || mp_cmp(&s, key.q) != MP_LT ||
        mp_isneg(&r) || mp_isneg(&s)) {
        log.LogError("Invalid r/s in DSA signature validation");
        return false;
    }
    _vnMpInt w, h, u1, u2, a, b, v;
    // w = 1/s, u1 = h * w and u2 = r * w, so that g^u1 * y^u2 equals g^k and its residue mod q is
    // r again. For the signature r = 3, s = 7 with p = 67, q = 11, g = 64, y = 40, h = 4: w = 8,
    // u1 = 10, u2 = 2, the product is 22 * 59 mod 67 = 25, and 25 mod 11 = 3 = r. The chain stops
    // at the first step that fails.
    if (mp_invmod(&s, key.q, w) != MP_OKAY || !hashToInt(hash, hashLen, key.q, h) ||
        mp_mulmod(h, w, key.q, u1) != MP_OKAY || mp_mulmod(&r, w, key.q, u2) != MP_OKAY ||
        !VornMont::exptmod(key.g, u1, key.p, a, false) || !VornMont::exptmod(key.y, u2, key.p, b, false) ||
        !VornMont::mulmod(a, b, key.p, v) || mp_mod(v, key.q, v) != MP_OKAY) {
        log.LogError("DSA verification arithmetic failed.");
        return false;
    }
    valid = mp_cmp(v, &r) == MP_EQ;
    return true;
}

bool Dsa::verify_hash(const unsigned char* sig, unsigned sigLen, const unsigned char* hash, unsigned hashLen,
                      dsa_key& key, bool& valid, LogBase& log)
{
    valid = false;
    if (!sig || sigLen == 0 || !hash || hashLen == 0) {
        log.LogError("null input to DSA verify");
        return false;
    }
    _vnMpInt r, s;
    if (!unpackSig(sig, sigLen, r, s, log))
        return false;
    return verify_hash_raw(r, s, hash, hashLen, key, valid, log);
}

namespace {

// One DER tag and definite, minimal length at pos; the value must lie
// within end. Signatures are short: lengths past two octets are refused.
bool derHeader(const unsigned char* p, size_t end, size_t& pos, unsigned char& tag, size_t& len)
{
    // pos moves forward as octets are read and ends at the first value octet; after a failure it
    // may have moved, so callers give up then.
    if (pos + 2 > end)
        return false;
    tag = p[pos++];
    unsigned char b = p[pos++];
    if (b < 0x80) {
        len = b;
    }
    else if (b == 0x81) {
        // A length below 128 fits the one-octet form, so 81 05 is refused as not minimal.
        if (pos + 1 > end || p[pos] < 0x80)
            return false;
        len = p[pos++];
    }
    else if (b == 0x82) {
        // A zero first octet means that a shorter form would do. 82 01 05 is read as 256 + 5 =
        // 261.
        if (pos + 2 > end || p[pos] == 0)
            return false;
        len = ((size_t)p[pos] << 8) | p[pos + 1];
        pos += 2;
    }
    else {
        return false;
    }
    // pos is at most end here, so the subtraction cannot wrap, whereas pos + len is formed only
    // after this test.
    return len <= end - pos;
}

}  // namespace

bool Dsa::unpackSig(const unsigned char* sig, unsigned sigLen, mp_int& r, mp_int& s, LogBase& log)
{
    // Strict DER, as a signature is hashed, compared and stored by others:
    // one SEQUENCE filling the input, holding exactly two INTEGERs, each
    // positive and minimal. Every other encoding of the same (r, s) is
    // refused, so a signature has one form only.
    size_t pos = 0, len = 0;
    unsigned char tag = 0;
    if (!sig || !derHeader(sig, sigLen, pos, tag, len) || tag != 0x30) {
        log.LogError("Failed to ASN.1 decode DSA signature");
        return false;
    }
    if (pos + len != sigLen) {
        log.LogError("The DSA signature is not one DER SEQUENCE: bytes follow it.");
        return false;
    }
    size_t end = sigLen;
    static const char* kMissing[2] = { "ASN.1 structure is invalid (1)", "ASN.1 structure is invalid (3)" };
    static const char* kNotInt[2] = { "ASN.1 structure is invalid (2)", "ASN.1 structure is invalid (4)" };
    mp_int* outs[2] = { &r, &s };
    for (int i = 0; i < 2; ++i) {
        if (pos >= end) {
            log.LogError(kMissing[i]);
            return false;
        }
        if (!derHeader(sig, end, pos, tag, len) || tag != 0x02 || len == 0) {
            log.LogError(kNotInt[i]);
            return false;
        }
        const unsigned char* v = sig + pos;
        if (v[0] & 0x80) {
            log.LogError("A DSA signature INTEGER is negative.");
            return false;
        }
        // A leading zero octet is allowed only where the next octet has its top bit set: 00 8F is
        // the proper form of 143, but 00 7F must be written 7F. A lone 00 passes as the number
        // zero, which verify_hash_raw refuses.
        if (len > 1 && v[0] == 0 && !(v[1] & 0x80)) {
            log.LogError("A DSA signature INTEGER is not in its minimal DER form.");
            return false;
        }
        if (mp_from_ubin(outs[i], v, len) != MP_OKAY) {
            log.LogError("Failed to ASN.1 decode DSA signature");
            return false;
        }
        pos += len;
    }
    if (pos != end) {
        log.LogError("The DSA signature SEQUENCE holds more than r and s.");
        return false;
    }
    return true;
}

bool Dsa::hash_and_sign(const unsigned char* data, unsigned len, int hashAlg, dsa_key& key, DataBuffer& sig,
                        LogBase& log)
{
    DataBuffer digest;
    // Verifying must name the same hashAlg; a digest longer than q is cut later, in hashToInt.
    _vnHash::doHash(data, (int)len, hashAlg, digest);
    return sign_hash(digest.getData2(), digest.getSize(), key, sig, log);
}

bool Dsa::hash_and_verify(const unsigned char* data, unsigned len, const unsigned char* sig, unsigned sigLen,
                          int hashAlg, dsa_key& key, bool& valid, LogBase& log)
{
    DataBuffer digest;
    _vnHash::doHash(data, (int)len, hashAlg, digest);
    return verify_hash(sig, sigLen, digest.getData2(), digest.getSize(), key, valid, log);
}

bool Dsa::calc_fingerprint(dsa_key& key, StringBuffer& out)
{
    DataBuffer blob;
    // The blob is the SSH public key encoding, a length-prefixed name and then p, q, g, y. The
    // fingerprint depends on these exact bytes, so neither the order nor the prefix may change.
    blob.appendUint32_be(7);
    blob.append("ssh-dss", 7);
    for (_vnMpInt* v : { &key.p, &key.q, &key.g, &key.y })
        Rsa2::_add_mpint(*v, blob);
    return Rsa2::sshFingerprintText("ssh-dss", mp_count_bits(key.p), blob, out);
}

bool Dsa::keyToXml(dsa_key& key, bool publicOnly, StringBuffer& out, LogBase& log)
{
    out.clear();
    out.append("<DSAKeyValue>");
    struct Item {
        const char* tag;
        _vnMpInt* v;
    } items[5] = { { "P", &key.p }, { "Q", &key.q }, { "G", &key.g }, { "Y", &key.y }, { "X", &key.x } };
    // X stands last in the table, so a count of 4 leaves out just the private value.
    int count = publicOnly ? 4 : 5;
    for (int i = 0; i < count; ++i) {
        out.appendChar('<');
        out.append(items[i].tag);
        out.appendChar('>');
        if (!VornMp::to_base64(*items[i].v, 0, out, false, log)) {
            // The text may already hold part of the key, so it is erased rather than handed back
            // incomplete.
            out.secureClear();
            return false;
        }
        out.append("</");
        out.append(items[i].tag);
        out.appendChar('>');
    }
    out.append("</DSAKeyValue>");
    return true;
}

bool Dsa::xmlToKey(const char* xml, dsa_key& key, LogBase& log)
{
    ClsXml* x = ClsXml::createNewCls();
    if (!x)
        return false;
    StringBuffer text(xml ? xml : "");
    x->loadXml(text, true, log);
    // Taken as private until X proves to be absent or empty, which turns the key into a public one
    // instead of being an error.
    key.type = 1;
    struct Item {
        const char* tag;
        _vnMpInt* v;
        const char* missing;
        const char* invalid;
    } items[4] = { { "G", &key.g, "G not found", "Invalid G" },
                   { "P", &key.p, "P not found", "Invalid P" },
                   { "Q", &key.q, "Q not found", "Invalid Q" },
                   { "Y", &key.y, "Y not found", "Invalid Y" } };
    bool ok = true;
    // Failures break out of the loop and do not return, because x has to reach deleteSelf at the
    // end.
    for (const Item& it : items) {
        StringBuffer content;
        if (!x->getChildContentUtf8(it.tag, content) || content.getSize() == 0) {
            log.LogError(it.missing);
            ok = false;
            break;
        }
        if (!VornMp::read_base64(*it.v, content.getString(), log)) {
            log.LogError(it.invalid);
            ok = false;
            break;
        }
    }
    if (ok) {
        StringBuffer content;
        if (!x->getChildContentUtf8("X", content) || content.getSize() == 0) {
            key.type = 0;
        }
        else if (!VornMp::read_base64(key.x, content.getString(), log)) {
            log.LogError("Invalid X");
            ok = false;
        }
        // This buffer may have held the private value as text.
        content.secureClear();
    }
    x->deleteSelf();
    return ok;
}
