// RFC 2289 one-time passwords (MD4, MD5 or SHA-1), written as 16 upper-case
// hex digits in four groups, each group followed by a space.
#pragma once

class DataBuffer;
class StringBuffer;

class OneTimePassword {
public:
    OneTimePassword() {}
    ~OneTimePassword() {}

    // The password for sequence number count from the server's seed
    // (compared case-insensitively) and the pass phrase. The hash is MD5
    // when the name holds "md5", MD4 when it holds "md4", else SHA-1. A
    // negative count gives empty text.
    static void calculateOtp(const char* passPhrase, const char* seed, int count, const char* hashName,
                             StringBuffer& out);
    // The same from the joined seed and pass phrase.
    static void calculateOtp(DataBuffer& s, int count, const char* hashName, StringBuffer& out);
};
