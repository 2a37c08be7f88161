// One direction of the SSH binary packet protocol's protection (RFC 4253
// section 6): the cipher with its chaining state kept from packet to packet,
// and the MAC with its precomputed HMAC key states. Both work in place on
// the packet bytes, so a packet is never copied to be encrypted or checked.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"

class ClsCrypt2;
class LogBase;
class Rijndael2;
class Sha2;

class SshCipher {
public:
    // Cipher ids of the key exchange's table.
    enum {
        kNone = 0,
        kAes256Cbc = 1,
        kAes128Cbc = 2,
        kTwofish256Cbc = 3,
        kTwofish128Cbc = 4,
        kBlowfishCbc = 5,
        kTripleDesCbc = 6,
        kArcfour128 = 7,
        kArcfour256 = 8,
        kAes256Ctr = 9,
        kAes128Ctr = 10,
        kAes128Gcm = 11,
        kAes256Gcm = 12,
        kChaCha20Poly1305 = 13
    };

    SshCipher();
    ~SshCipher();
    SshCipher(const SshCipher&) = delete;
    SshCipher& operator=(const SshCipher&) = delete;

    // Key and IV as derived (only the cipher's own lengths are used). The
    // stream starts at the IV with the next packet.
    bool setup(int id, const DataBuffer& key, const DataBuffer& iv, bool encrypting, LogBase& log);
    void clear();
    int id() const { return m_id; }
    // Bytes per block (8 for RC4 and none, as the padding rule counts them).
    unsigned blockSize() const { return blockSizeOf(m_id); }
    // The block the packet reader must have before it knows the length:
    // 16 for AES and Twofish, 8 for Blowfish and 3DES, 8 for RC4 and none.
    static unsigned blockSizeOf(int id);
    // A cipher block chaining mode (AES, Twofish, Blowfish, 3DES in CBC).
    static bool isCbc(int id) { return id >= kAes256Cbc && id <= kTripleDesCbc; }
    static unsigned keySizeOf(int id);
    static unsigned ivSizeOf(int id);
    // Encrypts or decrypts n bytes in place, continuing the stream. n is a
    // whole number of blocks for the block ciphers.
    bool crypt(unsigned char* data, unsigned n, LogBase& log);

private:
    bool cryptLegacy(unsigned char* data, unsigned n, LogBase& log);

    int m_id;
    bool m_encrypting;
    Rijndael2* m_aes;
    ClsCrypt2* m_legacy;
    bool m_legacyFirst;
    unsigned char m_counter[16];
    unsigned char m_keystream[16];
    unsigned m_ksPos;
    unsigned char m_chain[16];
};

class SshMac {
public:
    // MAC ids of the key exchange's table.
    enum {
        kNone = 0,
        kSha1 = 1,
        kMd5 = 2,
        kSha256 = 3,
        kSha512 = 4,
        kRipemd160 = 5,
        kSha256Etm = 6,
        kSha512Etm = 7,
        kSha1Etm = 8
    };

    SshMac();
    ~SshMac();
    SshMac(const SshMac&) = delete;
    SshMac& operator=(const SshMac&) = delete;

    bool setup(int id, const DataBuffer& key, LogBase& log);
    void clear();
    int id() const { return m_id; }
    unsigned size() const { return sizeOf(m_id); }
    static unsigned sizeOf(int id);
    // The HMAC of an encrypt-then-MAC id (the same HMAC over other bytes).
    static int baseOf(int id);
    static bool isEtm(int id) { return id >= kSha256Etm && id <= kSha1Etm; }
    // HMAC over uint32 seq followed by the n packet bytes into out (size()
    // bytes).
    void compute(uint32_t seq, const unsigned char* packet, unsigned n, unsigned char* out);
    // Compares in constant time.
    static bool equal(const unsigned char* a, const unsigned char* b, unsigned n);

private:
    int m_id;
    DataBuffer m_key;
    Sha2* m_inner;
    Sha2* m_outer;
    // Each packet's hashes run here from the pad states, so a MAC costs no
    // allocation.
    Sha2* m_workInner;
    Sha2* m_workOuter;
};
