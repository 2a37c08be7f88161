#include "pubkey/VornMp.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/CryptoWipe.h"
#include "crypto/VornRand.h"
#include "encoding/ContentCoding.h"
#include "pubkey/VornMont.h"

namespace {

const unsigned short kPrimes[256] = {
    2,    3,    5,    7,    11,   13,   17,   19,   23,   29,   31,   37,   41,   43,   47,   53,
    59,   61,   67,   71,   73,   79,   83,   89,   97,   101,  103,  107,  109,  113,  127,  131,
    137,  139,  149,  151,  157,  163,  167,  173,  179,  181,  191,  193,  197,  199,  211,  223,
    227,  229,  233,  239,  241,  251,  257,  263,  269,  271,  277,  281,  283,  293,  307,  311,
    313,  317,  331,  337,  347,  349,  353,  359,  367,  373,  379,  383,  389,  397,  401,  409,
    419,  421,  431,  433,  439,  443,  449,  457,  461,  463,  467,  479,  487,  491,  499,  503,
    509,  521,  523,  541,  547,  557,  563,  569,  571,  577,  587,  593,  599,  601,  607,  613,
    617,  619,  631,  641,  643,  647,  653,  659,  661,  673,  677,  683,  691,  701,  709,  719,
    727,  733,  739,  743,  751,  757,  761,  769,  773,  787,  797,  809,  811,  821,  823,  827,
    829,  839,  853,  857,  859,  863,  877,  881,  883,  887,  907,  911,  919,  929,  937,  941,
    947,  953,  967,  971,  977,  983,  991,  997,  1009, 1013, 1019, 1021, 1031, 1033, 1039, 1049,
    1051, 1061, 1063, 1069, 1087, 1091, 1093, 1097, 1103, 1109, 1117, 1123, 1129, 1151, 1153, 1163,
    1171, 1181, 1187, 1193, 1201, 1213, 1217, 1223, 1229, 1231, 1237, 1249, 1259, 1277, 1279, 1283,
    1289, 1291, 1297, 1301, 1303, 1307, 1319, 1321, 1327, 1361, 1367, 1373, 1381, 1399, 1409, 1423,
    1427, 1429, 1433, 1439, 1447, 1451, 1453, 1459, 1471, 1481, 1483, 1487, 1489, 1493, 1499, 1511,
    1523, 1531, 1543, 1549, 1553, 1559, 1567, 1571, 1579, 1583, 1597, 1601, 1607, 1609, 1613, 1619,
};


// The words of a byte conversion: on the stack up to 8192 bits (the
// largest modulus of VornMont), so that converting an RSA or DH value
// allocates nothing; zeroed first, wiped when done.
class ConversionWords {
public:
    explicit ConversionWords(size_t n) : m_n(n)
    {
        if (n > kOnStack) {
            m_heap.assign(n, 0);
            m_w = m_heap.data();
        }
        else {
            std::memset(m_stack, 0, n * sizeof(uint64_t));
        }
    }
    ~ConversionWords() { secureWipe(m_w, m_n * sizeof(uint64_t)); }
    ConversionWords(const ConversionWords&) = delete;
    ConversionWords& operator=(const ConversionWords&) = delete;
    uint64_t* data() { return m_w; }

private:
    static const size_t kOnStack = 128;
    size_t m_n;
    uint64_t m_stack[kOnStack];
    uint64_t* m_w = m_stack;
    std::vector<uint64_t> m_heap;
};

// Big-endian bytes, eight at a time from the end (the compiler makes one
// load and a byte swap of the shifts), the rest one by one.
void bytesToWords(const unsigned char* p, size_t n, uint64_t* w)
{
    size_t k = 0;
    for (; 8 * (k + 1) <= n; ++k) {
        const unsigned char* b = p + n - 8 * (k + 1);
        w[k] = (uint64_t)b[0] << 56 | (uint64_t)b[1] << 48 | (uint64_t)b[2] << 40 | (uint64_t)b[3] << 32 |
               (uint64_t)b[4] << 24 | (uint64_t)b[5] << 16 | (uint64_t)b[6] << 8 | (uint64_t)b[7];
    }
    for (size_t j = 8 * k; j < n; ++j)
        w[j / 8] |= (uint64_t)p[n - 1 - j] << (8 * (j % 8));
}

void wordsToBytes(const uint64_t* w, unsigned char* p, size_t n)
{
    size_t k = 0;
    for (; 8 * (k + 1) <= n; ++k) {
        unsigned char* b = p + n - 8 * (k + 1);
        for (int i = 0; i < 8; ++i)
            b[i] = (unsigned char)(w[k] >> (56 - 8 * i));
    }
    for (size_t j = 8 * k; j < n; ++j)
        p[n - 1 - j] = (unsigned char)(w[j / 8] >> (8 * (j % 8)));
}

}  // namespace

_vnMpInt::_vnMpInt()
{
    // mp_init only fails when memory is exhausted; the integer is then left
    // without digits, which every LibTomMath call treats as an error.
    if (mp_init(&m_v) != MP_OKAY)
        std::memset(&m_v, 0, sizeof m_v);
}

_vnMpInt::~_vnMpInt()
{
    // mp_clear zeroes the digits before they are freed.
    if (m_v.dp)
        mp_clear(&m_v);
}

void _vnMpInt::wipe()
{
    if (m_v.dp)
        std::memset(m_v.dp, 0, sizeof(mp_digit) * (size_t)m_v.alloc);
    m_v.used = 0;
    m_v.sign = MP_ZPOS;
}

bool VornMp::append_to_db(const mp_int& a, DataBuffer& out)
{
    if (mp_iszero(&a))
        return true;
    const size_t n = mp_ubin_size(&a), words = (n + 7) / 8;
    const unsigned start = out.getSize();
    ConversionWords w(words);
    bool ok = out.ensureBuffer(start + (unsigned)n) && VornMont::toWords(a, w.data(), words);
    if (ok) {
        wordsToBytes(w.data(), out.getData2() + start, n);
        out.setDataSize_CAUTION(start + (unsigned)n);
    }
    return ok;
}

bool VornMp::to_fixed_db(const mp_int& a, unsigned n, DataBuffer& out)
{
    size_t size = mp_iszero(&a) ? 0 : mp_ubin_size(&a);
    if (size > n)
        return false;
    unsigned start = out.getSize();
    if (!out.appendCharN(0, n - (unsigned)size))
        return false;
    if (!append_to_db(a, out)) {
        out.shorten(out.getSize() - start);
        return false;
    }
    return true;
}

bool VornMp::from_bytes(mp_int& out, const unsigned char* p, unsigned n)
{
    if (!p || n == 0) {
        mp_zero(&out);
        return true;
    }
    const size_t words = ((size_t)n + 7) / 8;
    ConversionWords w(words);
    bytesToWords(p, n, w.data());
    return VornMont::fromWords(out, w.data(), words);
}

bool VornMp::to_base64(const mp_int& a, unsigned fixedLength, StringBuffer& out, bool oddFlag,
                       LogBase& /*log*/)
{
    DataBuffer bytes;
    bytes.setSecure();
    if (!append_to_db(a, bytes) || bytes.getSize() == 0)
        return false;
    if (fixedLength && bytes.getSize() < fixedLength) {
        DataBuffer padded;
        padded.setSecure();
        padded.appendCharN(0, fixedLength - bytes.getSize());
        padded.append(bytes);
        bytes.secureClear();
        bytes.append(padded);
    }
    const unsigned char* p = bytes.getData2();
    unsigned n = bytes.getSize();
    if (oddFlag && n >= 3 && (n & 1) && p[0] == 0) {
        ++p;
        --n;
    }
    return ContentCoding::encodeBase64_noCrLf(p, n, out);
}

bool VornMp::read_base64(mp_int& out, const char* text, LogBase& /*log*/)
{
    if (!text || !*text)
        return false;
    DataBuffer bytes;
    bytes.setSecure();
    ContentCoding::decodeBase64ToDb(text, (unsigned)std::strlen(text), bytes);
    if (bytes.getSize() == 0)
        return false;
    return mp_from_ubin(&out, bytes.getData2(), bytes.getSize()) == MP_OKAY;
}

bool VornMp::to_hex(const mp_int& a, StringBuffer& out)
{
    if (mp_iszero(&a))
        return out.appendChar('0');
    DataBuffer bytes;
    bytes.setSecure();
    if (!append_to_db(a, bytes))
        return false;
    static const char kHex[] = "0123456789ABCDEF";
    const unsigned char* p = bytes.getData2();
    for (unsigned i = 0; i < bytes.getSize(); ++i) {
        if (i || (p[i] >> 4))
            out.appendChar(kHex[p[i] >> 4]);
        out.appendChar(kHex[p[i] & 15]);
    }
    return true;
}

bool VornMp::from_hex(mp_int& out, const char* hex)
{
    DataBuffer bytes;
    bytes.setSecure();
    if (hex && !bytes.appendEncoded(hex, "hex"))
        return false;
    return from_bytes(out, bytes.getData2(), bytes.getSize());
}

bool VornMp::generateRandomUnsigned(mp_int& out, unsigned numBytes)
{
    DataBuffer bytes;
    bytes.setSecure();
    if (!VornRand::randomBytes(numBytes, bytes) || bytes.getSize() != numBytes)
        return false;
    return from_bytes(out, bytes.getData2(), bytes.getSize());
}

bool VornMp::randomBelow(mp_int& out, const mp_int& n)
{
    if (mp_cmp_d(&n, 2) == MP_LT)
        return false;
    int bits = mp_count_bits(&n);
    unsigned nbytes = (unsigned)(bits + 7) / 8;
    unsigned char topMask = (unsigned char)(0xFF >> (8 * nbytes - (unsigned)bits));
    // Rejection sampling over exactly bits bits: uniform, and the expected
    // number of draws is below 2.
    for (int tries = 0; tries < 1000; ++tries) {
        DataBuffer bytes;
        bytes.setSecure();
        if (!VornRand::randomBytes(nbytes, bytes) || bytes.getSize() != nbytes)
            return false;
        bytes.getData2()[0] &= topMask;
        if (!from_bytes(out, bytes.getData2(), nbytes))
            return false;
        if (!mp_iszero(&out) && mp_cmp(&out, &n) == MP_LT)
            return true;
    }
    return false;
}

unsigned VornMp::mp_mod_i(const mp_int& a, unsigned d)
{
    mp_digit r = 0;
    if (d == 0 || mp_mod_d(&a, (mp_digit)d, &r) != MP_OKAY)
        return 0;
    return (unsigned)r;
}

bool VornMp::prime_is_prime(const mp_int& a, int t, bool& isPrime)
{
    isPrime = false;
    mp_bool r = MP_NO;
    if (mp_prime_is_prime(&a, t, &r) != MP_OKAY)
        return false;
    isPrime = (r == MP_YES);
    return true;
}

unsigned VornMp::smallPrime(int i)
{
    return (i >= 0 && i < 256) ? kPrimes[i] : 0;
}

namespace {

template <typename Test>
bool primeTests(const mp_int& a, int first, int end, bool& isPrime, Test test)
{
    isPrime = false;
    int lo = first < 0 ? 0 : first;
    int hi = end > 256 ? 256 : end;
    _vnMpInt base;
    for (int i = lo; i < hi; ++i) {
        mp_set_u32(base, kPrimes[i]);
        mp_bool r = MP_NO;
        if (test(&a, base, &r) != MP_OKAY)
            return false;
        if (r != MP_YES)
            return true;
    }
    isPrime = true;
    return true;
}

}  // namespace

bool VornMp::prime_millerRabin(const mp_int& a, int first, int end, bool& isPrime)
{
    return primeTests(a, first, end, isPrime, mp_prime_miller_rabin);
}

bool VornMp::prime_fermat(const mp_int& a, int first, int end, bool& isPrime)
{
    return primeTests(a, first, end, isPrime, mp_prime_fermat);
}

void VornMp::mp_info(const mp_int& a, int& bits, StringBuffer& out)
{
    bits = mp_count_bits(&a);
    out.clear();
    static const char kHex[] = "0123456789ABCDEF";
    for (int i = 0; i < a.used; ++i) {
        mp_digit d = a.dp[i];
        for (int s = (int)sizeof(mp_digit) * 8 - 4; s >= 0; s -= 4)
            out.appendChar(kHex[(d >> s) & 15]);
    }
}
