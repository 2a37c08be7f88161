// One algorithm chosen by name, in one call and streamed in pieces.
#include <cstdio>

#include "VnByteData.h"
#include "VnCompression.h"
#include "VnString.h"

// The same text is compressed whole under three algorithm names, each with a fresh object, then a
// short message is compressed in pieces and the joined output is decompressed in one call.
int main()
{
    std::printf("VnCompression: deflate, zlib and bzip2 by name, whole or streamed\n");
    const char* algorithms[] = {"deflate", "zlib", "bz2"};
    VnByteData data;
    // 500 copies of 27 characters make 13500.
    for (int i = 0; i < 500; ++i)
        data.appendStr("lorem ipsum dolor sit amet ");
    for (const char* alg : algorithms) {
        VnCompression c;
        c.put_Algorithm(alg);
        VnByteData packed;
        if (!c.CompressBytes(data, packed))
            return 1;
        std::printf("%-8s %lu -> %lu bytes\n", c.algorithm(), data.getSize(), packed.getSize());
    }

    // Streaming: each call hands back what its piece produced.
    VnCompression c;
    c.put_Algorithm("deflate");
    c.put_EncodingMode("base64");
    VnString part, all;
    c.BeginCompressStringENC("first piece, ", part);
    all.appendStr(part);
    c.MoreCompressStringENC("second piece", part);
    all.appendStr(part);
    // A compressor may hold input back until the end, so this last output has to be appended too,
    // or the stream would be incomplete.
    c.EndCompressStringENC(part);
    all.appendStr(part);
    VnString back;
    c.DecompressStringENC(all.getString(), back);
    std::printf("streamed as base64: %s\nback: %s\n", all.getString(), back.getString());
    return 0;
}
