// Byte classes shared by the XML tree, parser and writer.
#pragma once

namespace xmlchars {

enum : unsigned char {
    kWs = 1,       // space, TAB, CR, LF
    kNameChar = 2, // kept by the tag rule: ASCII letters and digits, bytes
                   // 0x80 and above, ! - . : _
};

extern const unsigned char kClass[256];

inline bool isWs(char c)
{
    return kClass[(unsigned char)c] & kWs;
}

inline bool isNameChar(char c)
{
    return kClass[(unsigned char)c] & kNameChar;
}

// Copies the bytes of src that the tag rule keeps to dst (which may be src
// itself) and returns their count. dst is not NUL-terminated.
inline unsigned cleanName(const char* src, unsigned len, char* dst)
{
    unsigned n = 0;
    for (unsigned i = 0; i < len; ++i) {
        char c = src[i];
        if (isNameChar(c))
            dst[n++] = c;
    }
    return n;
}

} // namespace xmlchars
