// Adler-32 of RFC 1950 (the zlib trailer checksum).
#pragma once

class Adler32 {
public:
    virtual ~Adler32() {}

    // Continues a running value (start value 1) over len more bytes;
    // 0 bytes return adler unchanged.
    static unsigned int update_adler32(unsigned int adler,
                                       const unsigned char* data,
                                       unsigned int len);
    // Starting from 1; an empty buffer gives 1.
    static unsigned int adler32(const unsigned char* data, unsigned int len);
};
