// UTF-7 (RFC 2152), IMAP modified UTF-7 (RFC 3501 5.1.3), UTF-32 and the
// UTF-8 checks. "XE"/"_xe" means UTF-16 in host byte order. Surrogate pairs
// pass through UTF-7 as two units and are joined in UTF-8 and UTF-32.
#pragma once

class DataBuffer;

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

    // The length bytes at p form one well-formed sequence (encoded
    // surrogates pass, as CESU-8 input is accepted).
    static bool isLegalUtf8(const unsigned char* p, int length);
    static int NumUtf8Bytes(const unsigned char* p, int n);
    // Copies the well-formed sequences of n bytes to dst (n + 1 bytes) and
    // NUL-terminates it.
    static void toObjcSafeUtf8(const char* src, unsigned int n, char* dst);
    // Appends the well-formed sequences of the n bytes (a CESU-8 pair as its
    // four-byte form); false when some byte was dropped or out cannot grow.
    static bool appendWellFormedUtf8(const unsigned char* p, unsigned int n, DataBuffer& out);

    // Stops with false at the first ill-formed or truncated sequence,
    // keeping what came before. CESU-8 pairs become one code point; a lone
    // encoded surrogate is dropped.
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
