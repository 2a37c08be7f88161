// Helpers of the compression tests: a log that keeps its entries, test
// data generators, python3 zlib as the reference coder, a deflate bit writer.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "frame/LogBase.h"
#include "RecordingLog.h"

namespace ctest {

using Bytes = std::vector<unsigned char>;
using ::RecordingLog;

// zlib's inflate of a raw deflate (windowBits -15), zlib (15) or gzip (31)
// stream; false unless it ends exactly at the end of the input.
inline bool zlibInflate(const Bytes& in, int windowBits, Bytes& out)
{
    z_stream s{};
    if (inflateInit2(&s, windowBits) != Z_OK)
        return false;
    out.clear();
    unsigned char buf[65536];
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = static_cast<uInt>(in.size());
    int rc;
    do {
        s.next_out = buf;
        s.avail_out = sizeof(buf);
        rc = inflate(&s, Z_NO_FLUSH);
        out.insert(out.end(), buf, buf + (sizeof(buf) - s.avail_out));
    } while (rc == Z_OK);
    bool ok = rc == Z_STREAM_END && s.avail_in == 0;
    inflateEnd(&s);
    return ok;
}

inline Bytes toBytes(const DataBuffer& db)
{
    const unsigned char* p = db.getData2();
    return p ? Bytes(p, p + db.getSize()) : Bytes();
}

inline void setDb(DataBuffer& db, const Bytes& b)
{
    db.clear();
    if (!b.empty())
        db.append(b.data(), static_cast<unsigned>(b.size()));
}

inline Bytes strBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Deterministic generators.
inline Bytes randomBytes(size_t n, uint32_t seed)
{
    Bytes v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13; x ^= x >> 17; x ^= x << 5;
        v[i] = static_cast<unsigned char>(x >> 24);
    }
    return v;
}

// Word soup: compressible like text, with matches at every distance.
inline Bytes textBytes(size_t n, uint32_t seed)
{
    static const char* words[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ",
                                  "lazy ", "dog ", "deflate ", "window ", "match ", "\n",
                                  "literal ", "length ", "distance ", "huffman "};
    Bytes v;
    v.reserve(n);
    uint32_t x = seed * 2246822519u + 3;
    while (v.size() < n) {
        x ^= x << 13; x ^= x >> 17; x ^= x << 5;
        const char* w = words[x % 16];
        for (const char* p = w; *p && v.size() < n; ++p)
            v.push_back(static_cast<unsigned char>(*p));
        if ((x >> 8) % 23 == 0 && v.size() < n)
            v.push_back(static_cast<unsigned char>('0' + (x >> 16) % 10));
    }
    return v;
}

inline bool writeFile(const std::string& path, const Bytes& b)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return static_cast<bool>(f);
}

// Runs a python3 script (written to a file in dir) and returns its stdout.
inline std::string python(const std::string& dir, const std::string& script, bool* ok)
{
    std::string path = dir + "/script.py";
    writeFile(path, Bytes(script.begin(), script.end()));
    return vorntest::runCommand("python3 '" + path + "'", ok);
}

// Deflate bit writer: fields least significant bit first, Huffman codes
// most significant bit first, as in RFC 1951.
class BitWriter {
public:
    void bits(uint32_t v, int n)
    {
        for (int i = 0; i < n; ++i) {
            acc |= ((v >> i) & 1u) << cnt;
            if (++cnt == 8) flushByte();
        }
    }
    void code(uint32_t c, int len)
    {
        for (int i = len - 1; i >= 0; --i) bits((c >> i) & 1u, 1);
    }
    void align() { if (cnt) flushByte(); }
    void byte(unsigned char b) { align(); out.push_back(b); }
    // Fixed-code literal/length symbol.
    void fixedLit(int sym)
    {
        if (sym < 144) code(0x30 + sym, 8);
        else if (sym < 256) code(0x190 + (sym - 144), 9);
        else if (sym < 280) code(sym - 256, 7);
        else code(0xC0 + (sym - 280), 8);
    }
    void fixedDist(int sym) { code(static_cast<uint32_t>(sym), 5); }
    Bytes done() { align(); return out; }
    Bytes out;

private:
    void flushByte() { out.push_back(static_cast<unsigned char>(acc)); acc = 0; cnt = 0; }
    uint32_t acc = 0;
    int cnt = 0;
};

}  // namespace ctest
