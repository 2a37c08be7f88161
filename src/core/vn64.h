// 64-bit integer helpers and their text forms.
#pragma once

#include <cstdint>

class StringBuffer;

class vn64 {
public:
    vn64() {}
    virtual ~vn64() {}

    static long long StringToInt64(const char* text);
    static long long StringToDwords(const char* text, unsigned& lo, unsigned& hi);
    static void Int64ToDwords(long long v, unsigned& lo, unsigned& hi);
    static long long DwordsToInt64(unsigned lo, unsigned hi);
    static unsigned LowWord(long long v);
    static unsigned HighWord(long long v);
    static bool TooBigForUnsigned32(long long v);
    static bool TooBigForSigned32(long long v);
    static unsigned toUnsignedLong(long long v);
    static bool Int64ToString(long long v, StringBuffer& sb);
    // buf must hold the digits, an optional sign and the NUL (66 bytes covers
    // every radix from 2 up).
    static char* itoa(long long v, char* buf, int radix);
    static char* xtoa(unsigned long long v, char* buf, unsigned radix, bool negative);
    static long long fromOctalString(const char* text);
    static long long HexStrToInt64(const char* text);
};
