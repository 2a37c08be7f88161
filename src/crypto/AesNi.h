// AES block loops on the AES-NI instructions (and VAES where the CPU has
// it), for the AES engine's fast paths. The round keys are the engine's own
// schedule laid out as bytes, 16 per round key and 16-byte aligned: the FIPS 197 schedule for
// encryption, the equivalent inverse cipher's for decryption, so the same
// key setup serves both paths. Callers check aesNiUsable() first; on other
// architectures it is always false and the loops are not built.
#pragma once

#include <cstddef>
#include <cstdint>

// True when the CPU offers the instructions (and the portable code is not
// forced).
bool aesNiUsable();

// ECB over whole blocks; in and out may be the same.
void aesNiEcbEncrypt(const unsigned char* keys, int rounds, const unsigned char* in, unsigned char* out,
                     size_t blocks);
void aesNiEcbDecrypt(const unsigned char* keys, int rounds, const unsigned char* in, unsigned char* out,
                     size_t blocks);

// CBC over whole blocks; chain holds the IV on entry and the last
// ciphertext block on return. in and out may be the same.
void aesNiCbcEncrypt(const unsigned char* keys, int rounds, unsigned char* chain, const unsigned char* in,
                     unsigned char* out, size_t blocks);
void aesNiCbcDecrypt(const unsigned char* keys, int rounds, unsigned char* chain, const unsigned char* in,
                     unsigned char* out, size_t blocks);

// One block; in and out may be the same.
void aesNiEncryptBlock(const unsigned char* keys, int rounds, const unsigned char* in, unsigned char* out);
void aesNiDecryptBlock(const unsigned char* keys, int rounds, const unsigned char* in, unsigned char* out);

// Counter mode over whole blocks: data receives in XORed with the
// keystream (in may be data itself); keystream receives the last keystream
// block. Big-endian: each block takes E(counter), then the 16-byte counter
// is incremented as one big-endian number. Little-endian (in place): the
// counter is first incremented as a little-endian number over its first
// counterLen (at most 16) bytes, then the block takes E(counter).
void aesNiCtrBigEndian(const unsigned char* keys, int rounds, unsigned char* counter, const unsigned char* in,
                       unsigned char* data, size_t blocks, unsigned char* keystream);
void aesNiCtrLittleEndian(const unsigned char* keys, int rounds, unsigned char* counter, unsigned counterLen,
                          unsigned char* data, size_t blocks, unsigned char* keystream);
