/*
 * Builds the key-dependent Blowfish tables and runs single blocks through them. A new object holds
 * just the digits of pi, so schedule has to run before encipher and decipher give keyed results.
 * Both read the tables without changing them, and ok() must hold before either is called.
 */
#include "crypto/BlowfishCore.h"

#include <cstring>
#include <new>

#include "crypto/CryptoWipe.h"
#include "crypto/PiDigits.h"

BlowfishCore::BlowfishCore()
    : m_p(new (std::nothrow) uint32_t[18]), m_s(new (std::nothrow) uint32_t[1024])
{
    if (ok()) {
        std::memcpy(m_p, g_piFractionWords, 18 * sizeof(uint32_t));
        std::memcpy(m_s, g_piFractionWords + 18, 1024 * sizeof(uint32_t));
    }
}

BlowfishCore::~BlowfishCore()
{
    // Tested one by one, as one allocation may have failed and not the other.
    if (m_p) secureWipe(m_p, 18 * sizeof(uint32_t));
    if (m_s) secureWipe(m_s, 1024 * sizeof(uint32_t));
    delete[] m_p;
    delete[] m_s;
}

void BlowfishCore::schedule(const unsigned char* key, unsigned keyLen, unsigned keyBytes)
{
    if (!ok()) return;
    unsigned char k[64];
    std::memset(k, 0, sizeof(k));
    unsigned n = keyLen < 64 ? keyLen : 64;
    if (key && n) std::memcpy(k, key, n);
    if (keyBytes == 0 || keyBytes > 64) keyBytes = keyBytes ? 64 : 1;

    // Starting again from pi keeps the previous key out of the new schedule.
    std::memcpy(m_p, g_piFractionWords, 18 * sizeof(uint32_t));
    std::memcpy(m_s, g_piFractionWords + 18, 1024 * sizeof(uint32_t));
    unsigned j = 0;
    for (int i = 0; i < 18; ++i) {
        uint32_t w = 0;
        for (int b = 0; b < 4; ++b) {
            w = (w << 8) | k[j];
            // The key repeats over the 72 bytes of P: with 16 key bytes, m_p[4] starts at k[0]
            // again.
            if (++j >= keyBytes) j = 0;
        }
        m_p[i] ^= w;
    }
    uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
        // l and r carry on through both loops, and each call uses the tables as replaced so far,
        // so the order of the 521 calls is fixed.
        encipher(l, r);
        m_p[i] = l;
        m_p[i + 1] = r;
    }
    for (int i = 0; i < 1024; i += 2) {
        encipher(l, r);
        m_s[i] = l;
        m_s[i + 1] = r;
    }
    secureWipe(k, sizeof(k));
}

void BlowfishCore::encipher(uint32_t& l, uint32_t& r) const
{
    uint32_t xl = l, xr = r;
    for (int i = 0; i < 16; i += 2) {
        xl ^= m_p[i];
        xr ^= f(xl);
        xr ^= m_p[i + 1];
        xl ^= f(xr);
    }
    xl ^= m_p[16];
    xr ^= m_p[17];
    // The halves leave exchanged, which lets decipher be the same network with the subkeys taken
    // from 17 down to 0.
    l = xr;
    r = xl;
}

void BlowfishCore::decipher(uint32_t& l, uint32_t& r) const
{
    uint32_t xl = l, xr = r;
    for (int i = 17; i > 1; i -= 2) {
        xl ^= m_p[i];
        xr ^= f(xl);
        xr ^= m_p[i - 1];
        xl ^= f(xr);
    }
    xl ^= m_p[1];
    xr ^= m_p[0];
    l = xr;
    r = xl;
}
