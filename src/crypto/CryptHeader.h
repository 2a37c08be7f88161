// A 24-byte header describing an encrypted blob: marker, algorithm code
// (1 AES, 2 legacy Blowfish), mode, a third code byte, two reserved words
// and the key length in bits; integers little-endian.
#pragma once

#include <cstdint>

class Rijndael2;

class CryptHeader {
public:
    static constexpr int kSize = 24;

    // Marker set, algorithm 0, mode 0, third code 1, everything else 0.
    CryptHeader();
    virtual ~CryptHeader() {}

    // All eight marker bytes match and each code byte, read as a signed
    // byte, is at most 10.
    bool isValid() const;
    int getSize() const { return kSize; }
    // Nothing for a null pointer.
    void serialize(char* out) const;
    void unserialize(const char* in);

    // The marker, the codes given, third code 1, reserved words 0.
    void setFields(int algorithm, int mode, int keyLengthBits);
    int algorithm() const { return m_algorithm; }
    int mode() const { return m_mode; }
    int keyLengthBits() const { return m_keyLength; }

    // The AES engine's side: algorithm code 1 and its key length; reading
    // back sets the key length (by the engine's rounding) and the mode.
    static void buildFromAes(const Rijndael2& aes, CryptHeader& h);
    static void applyToAes(const CryptHeader& h, Rijndael2& aes);

    unsigned char m_marker[8];
    unsigned char m_algorithm;
    unsigned char m_mode;
    unsigned char m_code3;
    unsigned char m_spare;
    uint32_t m_reserved1;
    int32_t m_keyLength;
    uint32_t m_reserved2;
};
