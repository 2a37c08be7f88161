// Internal to ContentCoding: base64 with AVX-512 VBMI (vpermb and
// vpmultishiftqb) and VBMI2 (vpcompressb). Both take the alphabet or the
// decoder's byte classes as data, so every alphabet the scalar code takes
// runs here too, and both leave to the scalar code whatever they do not
// handle, so the results are the same.
#pragma once

#include <cstddef>

bool base64SimdAvailable();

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
