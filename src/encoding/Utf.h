// UTF-7 (RFC 2152), IMAP modified UTF-7 (RFC 3501 5.1.3), UTF-32 and the
// UTF-8 checks. "XE"/"_xe" means UTF-16 in host byte order. Surrogate pairs
// pass through UTF-7 as two units and are joined in UTF-32. UTF-8 is read
// as RFC 3629 defines it: overlong forms, encoded surrogates (also two that
// spell a pair) and values above U+10FFFF are ill-formed.
#pragma once

#include <cstdint>

class DataBuffer;
class StringBuffer;

class Utf {
public:
    // Encoders; always true.
    static bool Utf16XEToUtf7(DataBuffer& in, DataBuffer& out);
    static bool ImapUtf16XEToUtf7(DataBuffer& in, DataBuffer& out);
    // Decoders: false when the input was not clean UTF-7; the output is
    // complete either way. The input is extended by one byte during the
    // call and restored.
    static bool Utf7ToUtf16_xe(DataBuffer& in, DataBuffer& out);
    static bool ImapUtf7ToUtf16_xe(DataBuffer& in, DataBuffer& out);
    // What the UTF-7 reader finds, in order: each UTF-16 unit, and each byte
    // that cannot be UTF-7 (0x80-0xFF) where it stood.
    class Utf7Sink {
    public:
        virtual ~Utf7Sink() {}
        virtual void putUnit(uint16_t unit) = 0;
        virtual void badByte(unsigned char b) = 0;
    };
    // The UTF-7 reader itself; false when the input was not clean UTF-7.
    static bool readUtf7(const unsigned char* p, unsigned int n, Utf7Sink& sink);

    // The length bytes at p form one well-formed sequence.
    static bool isLegalUtf8(const unsigned char* p, int length);
    // The length of the well-formed sequence (RFC 3629) that the n bytes at
    // p begin with; 0 when they begin none (a lone lead or continuation
    // byte, an overlong form, a surrogate, a sequence cut short).
    static int wellFormedUtf8Length(const unsigned char* p, unsigned n);
    // The bytes of the n available that the sequence at p covers: all of a
    // well-formed one, else its maximal subpart (the longest start of some
    // well-formed sequence, at least 1 byte), as Unicode counts the bytes one
    // U+FFFD stands for. 0 for a null p or n < 1.
    static int NumUtf8Bytes(const unsigned char* p, int n);
    // Copies the well-formed sequences of n bytes to dst (n + 1 bytes) and
    // NUL-terminates it.
    static void toObjcSafeUtf8(const char* src, unsigned int n, char* dst);
    // The length of the longest well-formed start of the n bytes.
    static unsigned wellFormedUtf8Prefix(const unsigned char* p, unsigned int n);
    // All n bytes are well-formed UTF-8: text, not bytes that only look
    // like it (a name as a file system holds it may be either).
    static bool isWellFormedUtf8(const char* p, unsigned int n)
    {
        return wellFormedUtf8Prefix(reinterpret_cast<const unsigned char*>(p), n) == n;
    }
    // Appends the well-formed sequences of the n bytes; false when some byte
    // was dropped or out cannot grow.
    static bool appendWellFormedUtf8(const unsigned char* p, unsigned int n, DataBuffer& out);
    // Appends the n bytes with every maximal subpart of an ill-formed
    // sequence replaced by U+FFFD (EF BF BD), the form text shown to a reader
    // takes; numReplaced (optional) receives how many. False only when out
    // cannot grow.
    static bool appendUtf8Replacing(const unsigned char* p, unsigned int n, DataBuffer& out,
                                    unsigned* numReplaced = nullptr);
    static bool appendUtf8Replacing(const unsigned char* p, unsigned int n, StringBuffer& out,
                                    unsigned* numReplaced = nullptr);

    // Stops with false at the first ill-formed or truncated sequence,
    // keeping what came before.
    static bool Utf8toUtf32(bool bigEndian, const DataBuffer& in, DataBuffer& out);
    // Host-order 32-bit values. False for 1 to 3 bytes of input.
    static bool Utf32ToUtf8(const DataBuffer& in, DataBuffer& out);
    // Adjacent high/low surrogate values are joined into one character, a
    // lone surrogate is dropped, values above U+10FFFF become U+FFFD.
    static bool utf32ToUtf8(const unsigned char* p, unsigned int count, DataBuffer& out);

    static const unsigned char trailingBytesForUTF8[256];
    static const unsigned int offsetsFromUTF8[6];
    static const unsigned char firstByteMark[7];
};
