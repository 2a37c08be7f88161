// Decoder of one UTF-8 sequence into UTF-16 units.
#pragma once

class EncodingUtf8 {
public:
    EncodingUtf8() {}
    virtual ~EncodingUtf8() {}

    // Decodes the sequence at p as RFC 3629 reads UTF-8 (len bytes
    // available; a negative len means NUL-terminated, looked at for at most
    // 4 bytes). Returns the number of bytes used, -1 for an invalid sequence
    // (overlong forms, encoded surrogates, values above U+10FFFF, stray
    // continuation bytes) or -2 for a truncated one (unit is then 0).
    //
    // Results 1 to 3 give the character itself. A result of 4 is a
    // character above U+FFFF: unit receives its high surrogate only.
    // Callers that must keep such characters (anything that converts or
    // compares whole characters) use the two-unit form below.
    static int utf8_to_utf16(const unsigned char* p, int len, unsigned short& unit);

    // The same decoder, able to return a surrogate pair: for a character
    // above U+FFFF (result 4) unit is the high and low the low surrogate;
    // for any other character low is 0.
    static int utf8_to_utf16(const unsigned char* p, int len, unsigned short& unit, unsigned short& low);

    // The same as a code point (U+0000..U+10FFFF, never a surrogate); the
    // result counts bytes as above.
    static int utf8_to_codepoint(const unsigned char* p, int len, unsigned int& cp);
};
