/*
 * Fills, checks and converts a fixed 24-byte description of an encrypted blob. A header is either
 * built through setFields, which restores the marker, or loaded by unserialize, which copies
 * whatever it is given. Loading makes no judgement, so isValid has to be asked before the fields
 * are used. applyToAes then carries key length and mode over to an engine.
 */
#include "crypto/CryptHeader.h"

#include <cstring>

#include "crypto/Rijndael2.h"

namespace {

const unsigned char kMarker[8] = {0x56, 0x6E, 0x43, 0x72, 0x48, 0x64, 0x72, 0x01};  // "VnCrHdr" 1

void put32(char* p, uint32_t v)
{
    // Lowest byte first on any host: 256 becomes 00 01 00 00.
    for (int i = 0; i < 4; ++i)
        p[i] = (char)(unsigned char)(v >> (8 * i));
}

uint32_t get32(const char* p)
{
    uint32_t v = 0;
    // Starts at the highest byte. The cast keeps a char of 0x80 or above from sign-extending over
    // the bytes already gathered.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | (unsigned char)p[i];
    return v;
}

}  // namespace

CryptHeader::CryptHeader()
    : m_algorithm(0), m_mode(0), m_code3(1), m_spare(0), m_reserved1(0), m_keyLength(0), m_reserved2(0)
{
    std::memcpy(m_marker, kMarker, 8);
}

bool CryptHeader::isValid() const
{
    // The signed reading means 11 to 127 fail while 128 to 255 count as negative and pass. Key
    // length, spare byte and reserved words play no part.
    return std::memcmp(m_marker, kMarker, 8) == 0 && (signed char)m_algorithm <= 10 && (signed char)m_mode <= 10 &&
           (signed char)m_code3 <= 10;
}

void CryptHeader::serialize(char* out) const
{
    // The caller provides kSize bytes, as no length is passed. Fields go out one by one because
    // the object also carries a virtual table pointer and host-order integers.
    if (!out) return;
    std::memcpy(out, m_marker, 8);
    out[8] = (char)m_algorithm;
    out[9] = (char)m_mode;
    out[10] = (char)m_code3;
    out[11] = (char)m_spare;
    put32(out + 12, m_reserved1);
    put32(out + 16, (uint32_t)m_keyLength);
    put32(out + 20, m_reserved2);
}

void CryptHeader::unserialize(const char* in)
{
    if (!in) return;
    std::memcpy(m_marker, in, 8);
    m_algorithm = (unsigned char)in[8];
    m_mode = (unsigned char)in[9];
    m_code3 = (unsigned char)in[10];
    m_spare = (unsigned char)in[11];
    m_reserved1 = get32(in + 12);
    m_keyLength = (int32_t)get32(in + 16);
    m_reserved2 = get32(in + 20);
}

void CryptHeader::setFields(int algorithm, int mode, int keyLengthBits)
{
    std::memcpy(m_marker, kMarker, 8);
    m_algorithm = (unsigned char)algorithm;
    m_mode = (unsigned char)mode;
    m_code3 = 1;
    m_spare = 0;
    m_reserved1 = 0;
    m_keyLength = keyLengthBits;
    m_reserved2 = 0;
}

void CryptHeader::buildFromAes(const Rijndael2& aes, CryptHeader& h) { h.setFields(1, 0, aes.keyLength); }

void CryptHeader::applyToAes(const CryptHeader& h, Rijndael2& aes)
{
    aes.setKeyLength(h.m_keyLength);
    aes.mode = h.m_mode;
}
