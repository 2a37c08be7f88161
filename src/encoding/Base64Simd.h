// Internal to ContentCoding: base64 with AVX-512 VBMI (vpermb and
// vpmultishiftqb) and VBMI2 (vpcompressb), which take the alphabet or the
// decoder's byte classes as data, so every alphabet the scalar code takes
// runs there too; and with AVX2 for the standard alphabet and base64url.
// They leave to the scalar code whatever they do not handle, so the results
// are the same.
#pragma once

#include <cstddef>

// 2: AVX-512 VBMI and VBMI2; 1: AVX2; 0: the scalar code only.
int base64SimdLevel();
inline bool base64SimdAvailable() { return base64SimdLevel() == 2; }

// Encodes 48-byte blocks from in while at least 64 bytes can be read (n
// bytes there); returns the bytes encoded, a multiple of 48, and writes 4/3
// as many characters of the 64-character alphabet to out.
size_t base64EncodeSimd(const unsigned char* in, size_t n, const char* alphabet, char* out);

// Decodes 64-character blocks from s (len characters there), starting at a
// group boundary, with the decoder's byte classes cls (0-63 a digit, 0x40 a
// byte to pass over, 0x80 one that ends the input). Stops before a block
// that holds an ending byte, or after one whose digits leave a group
// incomplete: those digits go to *acc (the digits so far, six bits each) and
// *nvals (1 to 3). Returns the characters read; *written gets the bytes
// written to out.
size_t base64DecodeSimd(const unsigned char* s, size_t len, const unsigned char* cls, unsigned char* out,
                        size_t* written, unsigned* acc, unsigned* nvals);

// AVX2: 24-byte blocks while at least 32 bytes can be read, into an
// alphabet whose first 62 characters are A-Z, a-z, 0-9 and whose last two
// are c62 and c63. Returns the bytes encoded, a multiple of 24.
size_t base64EncodeAvx2(const unsigned char* in, size_t n, char c62, char c63, char* out);

// AVX2: 32-character blocks of digits alone (of the standard alphabet, or of
// base64url when url is set) while at least 64 characters are left; stops
// before a block holding anything else. Returns the characters read, a
// multiple of 32, having written 3/4 as many bytes to out.
size_t base64DecodeAvx2(const unsigned char* s, size_t len, bool url, unsigned char* out);
