// The SSH-2 data types of RFC 4251 section 5 (uint32, string, mpint, ...)
// appended to and read from a buffer at a running offset, and the SSH
// public-key and private-key blobs of a key holder.
#pragma once

#include <tommath.h>

class DataBuffer;
class LogBase;
class StringBuffer;
class XString;
class _vnPublicKey;

class SshMessage {
public:
    SshMessage() {}
    virtual ~SshMessage() {}

    static void pack_bool(bool b, DataBuffer& out);
    static void pack_uint32(unsigned v, DataBuffer& out);
    static void pack_int64(long long v, DataBuffer& out);
    static void pack_bignum(const unsigned* bignum, DataBuffer& out);
    // An mpint of a LibTomMath number (zero: the empty string).
    static void pack_mpint(const mp_int& v, DataBuffer& out);
    static void pack_string(const char* s, DataBuffer& out);
    static void pack_sb(const StringBuffer& s, DataBuffer& out);
    static void pack_db(const DataBuffer& d, DataBuffer& out);
    static void pack_binString(const unsigned char* p, unsigned n, DataBuffer& out);
    // The name in the charset: empty or "utf-8" its UTF-8 form, "ansi" the
    // process ANSI code page, any other name converted without a BOM.
    static void pack_filename(XString& name, StringBuffer& charset, DataBuffer& out);

    static bool parseByte(const DataBuffer& d, unsigned& off, unsigned char& out);
    static bool parseBool(const DataBuffer& d, unsigned& off, bool& out);
    static bool parseUint32(const DataBuffer& d, unsigned& off, unsigned& out);
    static bool parseInt64(const DataBuffer& d, unsigned& off, long long& out);
    static bool parseBytes(const DataBuffer& d, unsigned& off, int n, DataBuffer& out);
    // Limit 65000 bytes; out cleared first.
    static bool parseString(const DataBuffer& d, unsigned& off, StringBuffer& out);
    static bool parseUtf8(const DataBuffer& d, unsigned& off, XString& out);
    // A string for a person to read (RFC 4251 section 9.2): out is cleared
    // and gets its UTF-8 with every ill-formed sequence, every control
    // character but tab, CR and LF (C0, DEL and C1) and the noncharacters
    // U+FFFE and U+FFFF as U+FFFD, so a terminal that shows it runs no
    // escape sequence and XML holds it as it is. Limit as parseString.
    static bool parseText(const DataBuffer& d, unsigned& off, StringBuffer& out);
    // Limit 99000000 bytes; appended; failures logged.
    static bool parseBinaryString(const DataBuffer& d, unsigned& off, DataBuffer& out, LogBase& log);
    static bool skipBinaryString(const DataBuffer& d, unsigned& off, LogBase& log);
    static bool parseMpInt(const DataBuffer& d, unsigned& off, mp_int& out, LogBase& log);

    // "ssh-rsa" e n, "ssh-dss" p q g y, "ecdsa-sha2-<curve>" curve point,
    // "ssh-ed25519" and the 32-byte key.
    static bool keyToPublicKeyBlob(_vnPublicKey& key, DataBuffer& out, LogBase& log);
    // RSA d p q iqmp; DSA x; ECDSA the private scalar; Ed25519 the string of
    // seed and public key (64 bytes), as openssh-key-v1 holds it.
    static bool keyToPrivateKeyBlob(_vnPublicKey& key, DataBuffer& out, LogBase& log);
    // The key from a public blob and, unless publicOnly, its private blob.
    static bool publicKeyBlobsToKey(DataBuffer& pubBlob, DataBuffer& privBlob, bool publicOnly, _vnPublicKey& key,
                                    LogBase& log);

private:
    static bool readString(const DataBuffer& d, unsigned& off, unsigned limit, DataBuffer* out, LogBase* log);
};
