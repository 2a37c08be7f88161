// Result buffers of the cipher engines: each call hands the caller a new
// DataBuffer it owns, with room for the data plus 32 bytes, and logs the
// operation's failure point when memory runs out.
#pragma once

#include <cstring>

#include "core/DataBuffer.h"

class LogBase;

// A new empty buffer with room for n + 32 bytes; null (and logged as
// "Memory allocation failed." with the failure point and n + 32) when
// memory is short or n + 32 overflows.
DataBuffer* newCipherResult(unsigned n, int failurePoint, LogBase& log);

// The chaining block a caller's state buffer carries between chunks: its
// first n bytes, zero-filled up to n when it holds fewer. Null when the
// buffer cannot grow.
unsigned char* chainOf(DataBuffer& state, unsigned n);

// One decryption chunk of an 8-byte block cipher whose chain block is the
// caller's (DES, RC2): whole blocks only; in CBC and CFB the first chunk
// loads the chain from the stored IV and a missing chain block gives an
// empty result; the last chunk removes the padding. blocks(iv, in, out, n)
// is the engine's whole-block decryption in its mode.
template <class Blocks>
DataBuffer* decryptChunk8(DataBuffer& in, unsigned char* chain, bool ecb, const unsigned char* storedIv, bool first,
                          bool last, int paddingScheme, int failurePoint, LogBase& log, Blocks blocks)
{
    const unsigned n = in.getSize() & ~7u;
    if (n == 0 || (!ecb && !chain)) return newCipherResult(0, failurePoint, log);
    DataBuffer* out = newCipherResult(n, failurePoint, log);
    if (!out) return nullptr;
    unsigned char unused[8] = {0};
    unsigned char* iv = chain ? chain : unused;
    if (first && !ecb) std::memcpy(iv, storedIv, 8);
    blocks(iv, in.getData2(), out->getData2(), n);
    out->setDataSize_CAUTION(n);
    if (last) out->unpadAfterDecryption(paddingScheme, 8, log);
    return out;
}
