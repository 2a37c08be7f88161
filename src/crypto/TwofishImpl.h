// The Twofish block cipher (128-bit blocks, 16 rounds, 128-, 192- and
// 256-bit keys) in its full-keying form: the key-dependent S-boxes and the
// MDS matrix are expanded into four 256-entry word tables at key setup.
#pragma once

#include <cstdint>

// The key schedule of one key in one direction.
struct TwofishKey {
    unsigned char direction;  // 0: subkeys in encryption order, 1: decryption
    int keyLength;            // bits, rounded up to a multiple of 64
    int rounds;
    uint32_t keyWords[8];     // the key bytes as little-endian words
    uint32_t sboxKeys[4];     // Reed-Solomon encodings of the key word pairs
    uint32_t subKeys[40];     // 8 whitening and 32 round subkeys
    uint32_t sBox[4][256];    // key-dependent S-boxes through the MDS matrix
};

class TwofishImpl {
public:
    virtual ~TwofishImpl() {}

    // Direction, key length and rounds; the key words zeroed.
    static void makeKey(TwofishKey& key, unsigned char direction, int keyBits);
    // The S-box key words, subkeys and S-box tables from the key words.
    static void reKey(TwofishKey& key);
    // mode 1 ECB, 2 CBC through the four chain words; whole blocks of inBits;
    // in and out may be the same. Return inBits.
    static int blockEncrypt(TwofishKey& key, int mode, uint32_t* chain, const unsigned char* in, int inBits,
                            unsigned char* out);
    static int blockDecrypt(TwofishKey& key, int mode, uint32_t* chain, const unsigned char* in, int inBits,
                            unsigned char* out);

    // The Reed-Solomon encoding of a key word pair (generator 0x14D).
    static uint32_t RS_MDS_Encode(uint32_t k0, uint32_t k1);
    // Puts the round subkeys in the order of a direction.
    static void reverseRoundSubkeys(TwofishKey& key, unsigned char direction);
    // dst = 256 bytes of src, each XORed with b.
    static void Xor256(void* dst, const void* src, unsigned char b);

    // The fixed permutations q0 and q1.
    static const unsigned char P8x8[2][256];
};
