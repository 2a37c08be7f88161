#include "crypto/AesTables.h"

namespace {

constexpr uint8_t xtime(uint8_t b)
{
    return static_cast<uint8_t>((b << 1) ^ ((b & 0x80) ? 0x1B : 0x00));
}

// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t gmul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return r;
}

constexpr uint8_t rotl8(uint8_t x, int s)
{
    return static_cast<uint8_t>((x << s) | (x >> (8 - s)));
}

constexpr uint32_t rotr32(uint32_t x, int s)
{
    return (x >> s) | (x << (32 - s));
}

// The S-box is the multiplicative inverse followed by the affine map with
// constant 0x63; the tables are derived here rather than typed in.
constexpr AesTables buildTables()
{
    AesTables t{};
    // Inverses through powers of the generator 3: a^-1 = 3^(255 - log3 a).
    // (A brute-force search exceeds some compilers' constexpr step limits.)
    uint8_t expt[256] = {};
    uint8_t logt[256] = {};
    uint8_t p = 1;
    for (int i = 0; i < 255; ++i) {
        expt[i] = p;
        logt[p] = static_cast<uint8_t>(i);
        p = static_cast<uint8_t>(p ^ xtime(p));
    }
    uint8_t inv[256] = {};
    for (int a = 1; a < 256; ++a)
        inv[a] = expt[(255 - logt[a]) % 255];
    for (int x = 0; x < 256; ++x) {
        uint8_t b = inv[x];
        uint8_t s = static_cast<uint8_t>(b ^ rotl8(b, 1) ^ rotl8(b, 2) ^ rotl8(b, 3) ^
                                         rotl8(b, 4) ^ 0x63);
        t.sbox[x] = s;
        t.invSbox[s] = static_cast<uint8_t>(x);
    }
    for (int x = 0; x < 256; ++x) {
        uint8_t s = t.sbox[x];
        uint32_t e = (static_cast<uint32_t>(gmul(s, 2)) << 24) |
                     (static_cast<uint32_t>(s) << 16) | (static_cast<uint32_t>(s) << 8) |
                     static_cast<uint32_t>(gmul(s, 3));
        uint8_t si = t.invSbox[x];
        uint32_t d = (static_cast<uint32_t>(gmul(si, 14)) << 24) |
                     (static_cast<uint32_t>(gmul(si, 9)) << 16) |
                     (static_cast<uint32_t>(gmul(si, 13)) << 8) |
                     static_cast<uint32_t>(gmul(si, 11));
        for (int k = 0; k < 4; ++k) {
            t.te[k][x] = k ? rotr32(e, 8 * k) : e;
            t.td[k][x] = k ? rotr32(d, 8 * k) : d;
        }
    }
    uint8_t rc = 1;
    for (int i = 0; i < 10; ++i) {
        t.rcon[i] = static_cast<uint32_t>(rc) << 24;
        rc = xtime(rc);
    }
    return t;
}

}  // namespace

// constexpr so the tables are constant-initialised: no start-up order issue
// and no first-use race.
constexpr AesTables g_aesTables = buildTables();
