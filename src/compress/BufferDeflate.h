// Raw deflate (RFC 1951) of a whole buffer held in memory, through
// libdeflate. A zlib level (0 stored, 1 fastest ... 9 smallest) keeps its
// meaning: it selects the libdeflate level whose output stays within 1% of
// what zlib writes at that level. Buffers of 16 MiB and more choose per
// input: slices of the buffer (some 1% of it at the most) are compressed by
// zlib and by the candidate libdeflate levels, fastest first, and the first
// one within the margin compresses the whole buffer; zlib itself does it
// when none is.
#pragma once

#include <cstddef>

class DataBuffer;

class BufferDeflate {
public:
    // From this size on the engine is chosen per input.
    static constexpr size_t kChosenPerInputMin = size_t(16) << 20;
    // The engine value for zlib itself.
    static constexpr int kZlibEngine = -1;

    // Bytes the output of n input bytes can take at most, at any level.
    static size_t bound(size_t n);

    // Writes the raw deflate of data into out (room for bound(n) bytes);
    // the compressed size, 0 when memory for the compressor ran out.
    static size_t deflateInto(const unsigned char* data, size_t n, int level, unsigned char* out,
                              size_t room);

    // Appends the raw deflate of data to out; false (out unchanged) when
    // memory ran out.
    static bool deflateAppend(const unsigned char* data, size_t n, int level, DataBuffer& out);

    // The engine deflateInto uses for these bytes at this level: a
    // libdeflate level 0..12, or kZlibEngine.
    static int engineFor(const unsigned char* data, size_t n, int level);

    // The libdeflate level a buffer below kChosenPerInputMin gets.
    static int fixedEngine(int level);

private:
    BufferDeflate() = delete;
};
