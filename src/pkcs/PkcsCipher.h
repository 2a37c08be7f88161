// The symmetric steps the PEM and PKCS#8 code needs, by the names those
// formats use: whole-buffer CBC (PKCS#5 padding) or CFB encryption and
// decryption through a private Crypt2 engine, and PBKDF1/PBKDF2 (RFC 8018).
// A name outside the list fails with a log entry naming it.
#pragma once

class DataBuffer;
class LogBase;

class PkcsCipher {
public:
    // "aes-128-cbc", "aes-192-cbc", "aes-256-cbc", "des-ede3-cbc",
    // "des-ede3-cfb" (no padding), "des-cbc", "aes-128-ctr", "aes-192-ctr",
    // "aes-256-ctr" (no padding; the IV is the first counter block, counted
    // up as one 128-bit big-endian number).
    // With padded false the input must be whole blocks and nothing is
    // added or removed.
    static bool encrypt(const char* name, const DataBuffer& key, const DataBuffer& iv, const DataBuffer& in,
                        DataBuffer& out, LogBase& log, bool padded = true);
    static bool decrypt(const char* name, const DataBuffer& key, const DataBuffer& iv, const DataBuffer& in,
                        DataBuffer& out, LogBase& log, bool padded = true);
    // PBKDF2 with HMAC under the hash id; dkLen bytes.
    static bool pbkdf2(const DataBuffer& password, int hashId, const DataBuffer& salt, unsigned iterations,
                       unsigned dkLen, DataBuffer& out, LogBase& log);
    // PBKDF1: the hash of password || salt, rehashed; at most one digest.
    static bool pbkdf1(const DataBuffer& password, int hashId, const DataBuffer& salt, unsigned iterations,
                       unsigned dkLen, DataBuffer& out);
    // Key length in bytes of a cipher name; 0 for an unknown one.
    static unsigned keyLength(const char* name);
    static unsigned blockLength(const char* name);

private:
    static bool run(bool encrypting, bool padded, const char* name, const DataBuffer& key, const DataBuffer& iv,
                    const DataBuffer& in, DataBuffer& out, LogBase& log);
};
