// Internal to the converter: UTF-8 to UTF-16 and back with AVX-512 (BW and
// VBMI2). Each converts well-formed input from the start of a character and
// stops before the first block it cannot vouch for (an ill-formed or
// truncated sequence, an encoded surrogate, a lone surrogate unit) or when
// too little input is left; the caller's scalar code carries on from there,
// so every error is still met by it, with the same result.
#pragma once

#include <cstddef>

// True when the running CPU (and the portable setting) lets them run.
bool utfSimdAvailable();

// Reads len bytes at in and writes UTF-16LE at out, which must have room for
// 2 * len + 64 bytes. Returns the bytes read; *written gets the bytes written.
size_t utf8ToUtf16Simd(const unsigned char* in, size_t len, unsigned char* out, size_t* written);

// Reads units UTF-16LE units at in and writes UTF-8 at out, which must have
// room for 3 * units + 64 bytes; U+0000 is dropped, as the scalar code does.
// Returns the units read; *written gets the bytes written.
size_t utf16ToUtf8Simd(const unsigned char* in, size_t units, unsigned char* out, size_t* written);
