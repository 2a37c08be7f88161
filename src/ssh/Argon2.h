// Argon2 (version 0x13) over BLAKE2b: the key derivation of PuTTY's
// version 3 private key files.
#pragma once

#include <cstdint>

class DataBuffer;
class LogBase;

class Argon2 {
public:
    enum Type { kArgon2d = 0, kArgon2i = 1, kArgon2id = 2 };

    // Limits a file may ask for: derivation costs memoryKiB * passes block
    // work, so both are bounded to keep a hostile file's cost in seconds.
    static const uint32_t kMaxMemoryKiB = 256u * 1024u;
    static const uint64_t kMaxWorkKiB = 4ull * 1024u * 1024u;
    static const uint32_t kMaxLanes = 64;

    // Clears out and writes outLen tag bytes; false (logged) for parameters
    // out of range or when memory cannot be had.
    static bool derive(Type type, uint32_t memoryKiB, uint32_t passes, uint32_t lanes, const unsigned char* pwd,
                       unsigned pwdLen, const unsigned char* salt, unsigned saltLen, const unsigned char* secret,
                       unsigned secretLen, const unsigned char* ad, unsigned adLen, unsigned outLen, DataBuffer& out,
                       LogBase& log);

    // BLAKE2b without key, outLen 1 to 64 bytes, appended to out.
    static bool blake2b(const unsigned char* data, unsigned n, unsigned outLen, DataBuffer& out);
};
