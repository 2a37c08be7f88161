// Raw deflate (RFC 1951) of a whole buffer held in memory, through
// libdeflate at the zlib level's number (0 stored, 1 fastest ... 9
// smallest), at libdeflate's speed. On a mix of text or of programs its
// output at each level stays within 1% of zlib's, mostly below; at level 1
// a single program file can come out a percent or two larger (libdeflate's
// level 1 looks at fewer match candidates).
#pragma once

#include <cstddef>

class DataBuffer;

class BufferDeflate {
public:
    // Bytes the output of n input bytes can take at most, at any level.
    static size_t bound(size_t n);

    // Writes the raw deflate of data into out (room for bound(n) bytes);
    // the compressed size, 0 when memory for the compressor ran out.
    static size_t deflateInto(const unsigned char* data, size_t n, int level, unsigned char* out,
                              size_t room);

    // Appends the raw deflate of data to out; false (out unchanged) when
    // memory ran out.
    static bool deflateAppend(const unsigned char* data, size_t n, int level, DataBuffer& out);

private:
    BufferDeflate() = delete;
};
