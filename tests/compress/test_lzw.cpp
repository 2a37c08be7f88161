// Unix compress (.Z) codec: known streams, header errors, our output read by
// gzip -dc, and streams from an independent reference encoder (itself checked
// against gzip -dc) covering the max-bits, block-mode and CLEAR variants.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compress/VornLzw.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "io/MemoryDataSource.h"
#include "io/OutputDataBuffer.h"
#include "test_compress_util.h"

using ctest::Bytes;
using ctest::RecordingLog;

namespace {

// Compresses from memory into memory. out is filled even on failure, so a caller can look at what
// was written.
bool lzwCompress(const Bytes& in, bool magic, Bytes& out, RecordingLog& log)
{
    MemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.data()),
                            static_cast<unsigned int>(in.size()));
    DataBuffer db;
    OutputDataBuffer sink(&db);
    bool ok = VornLzw::compressLzwSource(src, sink, magic, log, nullptr);
    out = ctest::toBytes(db);
    return ok;
}

// The counterpart of lzwCompress. magic tells whether 1F 9D is expected in front; the settings
// byte is there in both forms, so a headerless stream is the full one without its first two bytes.
bool lzwDecompress(const Bytes& in, bool magic, Bytes& out, RecordingLog& log)
{
    MemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.data()),
                            static_cast<unsigned int>(in.size()));
    DataBuffer db;
    OutputDataBuffer sink(&db);
    bool ok = VornLzw::decompressLzwSource(src, sink, magic, log, nullptr);
    out = ctest::toBytes(db);
    return ok;
}

// Straightforward dictionary LZW writing the .Z layout: groups of 8 codes per
// width, padded when the width changes or after CLEAR; CLEAR is emitted
// right after the first code that goes out at or past each clear point.
const char* kRefEncoder = R"PY(
import sys
def enc(data, maxbits, block, magic, clears):
    buf = bytearray()
    st = {'pos': 0, 'g': 0}
    def put(code, n):
        for k in range(n):
            p = st['pos']
            while len(buf) <= (p >> 3):
                buf.append(0)
            if (code >> k) & 1:
                buf[p >> 3] |= 1 << (p & 7)
            st['pos'] = p + 1
    def skip(n):
        g = n * 8
        r = (st['pos'] - st['g']) % g
        if r:
            st['pos'] += g - r
        st['g'] = st['pos']
    hdr = (b'\x1f\x9d' if magic else b'') + bytes([(0x80 if block else 0) | maxbits])
    buf += hdr
    st['pos'] = st['g'] = len(hdr) * 8
    base = {bytes([i]): i for i in range(256)}
    d = dict(base)
    free = 257 if block else 256
    n = 9
    maxmax = 1 << maxbits
    w = b''
    clears = sorted(clears)
    for i in range(len(data)):
        c = data[i:i + 1]
        if not w:
            w = c
            continue
        if w + c in d:
            w = w + c
            continue
        put(d[w], n)
        if free < maxmax:
            d[w + c] = free
            free += 1
        w = c
        if n < maxbits and free > (1 << n):
            skip(n)
            n += 1
        if block and clears and i >= clears[0]:
            clears.pop(0)
            put(256, n)
            skip(n)
            n = 9
            d = dict(base)
            free = 257
    if w:
        put(d[w], n)
    while len(buf) < ((st['pos'] + 7) >> 3):
        buf.append(0)
    return bytes(buf[:(st['pos'] + 7) >> 3])
data = open(sys.argv[1], 'rb').read()
maxbits = int(sys.argv[3]); block = sys.argv[4] == '1'; magic = sys.argv[5] == '1'
clears = [int(x) for x in sys.argv[6].split(',') if x] if len(sys.argv) > 6 else []
open(sys.argv[2], 'wb').write(enc(data, maxbits, block, magic, clears))
)PY";

// Brings in two outside witnesses: gzip reads streams, and the Python encoder writes variants that
// lzwCompress offers no setting for.
class LzwTool : public ::testing::Test {
protected:
    void SetUp() override { dir = vorntest::makeTempDir("lzw"); }
    void TearDown() override { vorntest::removeTree(dir); }

    // gzip -dc of a full-form stream.
    bool gzipDecode(const Bytes& z, Bytes& plain)
    {
        std::string zp = dir + "/in.Z", op = dir + "/out.bin";
        if (!ctest::writeFile(zp, z))
            return false;
        bool ok = false;
        vorntest::runCommand("gzip -dc '" + zp + "' > '" + op + "'", &ok);
        plain = vorntest::readFile(op);
        // ok is the command's own result. plain is read in either case, so after a failure it may
        // hold partial output.
        return ok;
    }

    // Runs the reference encoder on data. clears is a comma-separated list of input offsets at
    // which CLEAR codes become due, and it has an effect only in block mode.
    bool refEncode(const Bytes& data, int maxBits, bool block, bool magic,
                   const std::string& clears, Bytes& z)
    {
        std::string sp = dir + "/ref.py", ip = dir + "/ref.in", zp = dir + "/ref.Z";
        ctest::writeFile(sp, ctest::strBytes(kRefEncoder));
        ctest::writeFile(ip, data);
        bool ok = false;
        // The arguments must keep the order the script reads from sys.argv: input, output, max
        // bits, block, magic, clears. The quotes keep an empty clears as an argument of its own.
        vorntest::runCommand("python3 '" + sp + "' '" + ip + "' '" + zp + "' " +
                                 std::to_string(maxBits) + " " + (block ? "1" : "0") + " " +
                                 (magic ? "1" : "0") + " '" + clears + "'",
                             &ok);
        z = vorntest::readFile(zp);
        return ok;
    }

    std::string dir;
};

// Returns exactly n bytes, which may end inside the 25-byte unit.
Bytes repeatText(size_t n)
{
    Bytes v;
    const std::string unit = "Highly repetitive input. ";
    while (v.size() < n)
        v.push_back(static_cast<unsigned char>(unit[v.size() % unit.size()]));
    return v;
}


// Walks the codes of a full-form 16-bit block-mode stream without decoding
// strings: only the table size decides the width.
struct CodeScan {
    int clears = 0;
    int finalWidth = 0;
    // The next free code when the data end; 65536 means that the table is full.
    unsigned int finalFree = 0;
};

// Follows the width changes, the padding and the CLEAR codes as a decoder would, and reports how
// the coder behaved. The input must be the full form with 16-bit codes and block mode, since the
// header is assumed and not read.
CodeScan scanCodes(const Bytes& z)
{
    CodeScan r;
    uint64_t total = static_cast<uint64_t>(z.size()) * 8;
    // The first code starts at bit 24, behind the three header bytes.
    uint64_t pos = 24, group = 24;
    int width = 9;
    // Code 256 is CLEAR, so entries start at 257. 511 is the last code that fits in 9 bits.
    unsigned int freeEnt = 257, maxCode = 511;
    bool first = true;
    // Moves to the end of the current group of 8 codes. At width 9 a group is 72 bits, so after 5
    // codes (45 bits) the remaining 27 are skipped. It uses the current width and so has to run
    // before width changes.
    auto skip = [&] {
        uint64_t g = static_cast<uint64_t>(width) * 8, rem = (pos - group) % g;
        if (rem)
            pos += g - rem;
        group = pos;
    };
    for (;;) {
        // Checked before each code is read. The first code adds no entry, so after 256 codes
        // freeEnt is 512, one past what 9 bits can name, and the width grows to 10.
        if (freeEnt > maxCode) {
            skip();
            ++width;
            // freeEnt stops at 65536 and so never passes this value, which keeps the width at 16.
            // With 65535 a full table would ask for a 17th bit.
            maxCode = width == 16 ? 65536 : (1u << width) - 1;
        }
        // Fewer bits than one whole code are only the padding of the last byte.
        if (pos + static_cast<unsigned>(width) > total)
            break;
        unsigned int code = 0;
        // Codes are packed from the lowest bit up and may cross byte borders, so they are
        // collected bit by bit.
        for (int k = 0; k < width; ++k, ++pos)
            code |= ((z[pos >> 3] >> (pos & 7)) & 1u) << k;
        if (first) {
            // The first code has no string before it to extend, so it adds nothing to the table.
            first = false;
        } else if (code == 256) {
            ++r.clears;
            // One below the first free code on purpose: the code after a CLEAR adds no entry but
            // is still counted below, which brings this to 257.
            freeEnt = 256;
            // The padding belongs to the old width, so it comes before the reset to 9.
            skip();
            width = 9;
            maxCode = 511;
        } else if (freeEnt < 65536) {
            // Counting stops at 65536, where the table is frozen until a CLEAR.
            ++freeEnt;
        }
    }
    r.finalWidth = width;
    r.finalFree = freeEnt;
    return r;
}

}  // namespace

// Fixes the exact bytes written, then reads them back.
TEST(Lzw, KnownStreams)
{
    struct Case {
        const char* name;
        std::string input;
        bool magic;
        const char* hex;
    };
    // 0x90 is the block-mode flag 0x80 plus 16 maximum bits. "abc" is three 9-bit codes, 0x61,
    // 0x62 and 0x63, packed low bit first: 27 bits, stored in the four bytes 61 C4 8C 01.
    const std::vector<Case> cases = {
        {"empty with magic", "", true, "1f9d90"},
        {"empty headerless", "", false, "90"},
        {"abc with magic", "abc", true, "1f9d9061c48c01"},
        {"abc headerless", "abc", false, "9061c48c01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLog log;
        Bytes z;
        ASSERT_TRUE(lzwCompress(ctest::strBytes(c.input), c.magic, z, log));
        EXPECT_EQ(vorntest::toHex(z), c.hex);
        Bytes back;
        ASSERT_TRUE(lzwDecompress(z, c.magic, back, log));
        EXPECT_EQ(back, ctest::strBytes(c.input));
    }
}

// Separates errors, which need a false result and a logged line, from odd but accepted streams,
// which must log no error.
TEST(Lzw, DecodeErrorsAndEdges)
{
    struct Case {
        const char* name;
        const char* hex;
        bool magic;
        bool ok;
        const char* error;   // expected logged error, or "" for none
        std::string output;
    };
    // The low five bits of the settings byte are the maximum width, so 0x91 asks for 17. In the
    // truncated case three data bytes hold 24 bits, two whole codes and 6 bits of a third. 61 58
    // 02 is code 0x61 followed by 300, and 2C 01 is 300 as the very first code.
    const std::vector<Case> cases = {
        {"header alone", "1f9d90", true, true, "", ""},
        {"one byte with magic", "90", true, false, "Failed to read header.", ""},
        {"empty with magic", "", true, false, "Failed to read header.", ""},
        {"magic without settings", "1f9d", true, false, "Failed to read header.", ""},
        {"bad magic", "1f9e90", true, false, "Invalid header.", ""},
        {"maxbits 17", "1f9d91", true, false, "maxbits too large.", ""},
        {"maxbits 17 headerless", "9161c48c01", false, false, "maxbits too large.", ""},
        // Bits 5-6 of the settings byte carry nothing.
        {"reserved bits ignored", "1f9df061c48c01", true, true, "", "abc"},
        // Headerless data whose codes are all present but the last cut.
        {"truncated keeps whole codes", "9061c48c", false, true, "", "ab"},
        // Second code 300 while the next free code is 257.
        {"code beyond table", "1f9d90" "615802", true, false, "Internal LZW failure.", ""},
        // A stream must start with a literal.
        {"first code not a literal", "1f9d90" "2c01", true, false, "Internal LZW failure.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLog log;
        Bytes out;
        EXPECT_EQ(lzwDecompress(vorntest::fromHex(c.hex), c.magic, out, log), c.ok);
        if (*c.error) {
            EXPECT_TRUE(log.has(std::string("E:") + c.error)) << log.text;
        } else {
            EXPECT_TRUE(log.errors.empty()) << log.text;
        }
        // What a failed call wrote before the error is left open and not compared.
        if (c.ok) {
            EXPECT_EQ(out, ctest::strBytes(c.output));
        }
    }
}

TEST(Lzw, HeaderlessSettingsByteAloneIsAnEmptyStream)
{
    // What the headerless coder writes for an empty source reads back.
    RecordingLog log;
    Bytes out;
    EXPECT_TRUE(lzwDecompress(vorntest::fromHex("90"), false, out, log)) << log.text;
    EXPECT_TRUE(out.empty());
}

// The DataBuffer calls use the headerless form and add to what the target already holds.
TEST(Lzw, BufferFormsAppendAndSkipEmptyInput)
{
    RecordingLog log;
    DataBuffer in, out;
    // Empty input gives success and no output at all, not even the settings byte that the source
    // form writes for an empty source.
    ASSERT_TRUE(VornLzw::CompressDb(in, out, log, nullptr));
    EXPECT_EQ(out.getSize(), 0u);
    ASSERT_TRUE(VornLzw::UncompressDb(in, out, log, nullptr));
    EXPECT_EQ(out.getSize(), 0u);

    Bytes text = ctest::textBytes(50000, 7);
    ctest::setDb(in, text);
    out.append("pre", 3);
    ASSERT_TRUE(VornLzw::CompressDb(in, out, log, nullptr));
    Bytes z = ctest::toBytes(out);
    ASSERT_GT(z.size(), 4u);
    // The old content is untouched and the stream starts right behind it with its settings byte.
    EXPECT_EQ(Bytes(z.begin(), z.begin() + 4), ctest::strBytes("pre\x90"));

    DataBuffer zdb, back;
    // Skips "pre", because the decoder takes the first byte it gets as the settings byte.
    zdb.append(z.data() + 3, static_cast<unsigned>(z.size() - 3));
    back.append("x", 1);
    ASSERT_TRUE(VornLzw::UncompressDb(zdb, back, log, nullptr)) << log.text;
    Bytes expect = ctest::strBytes("x");
    expect.insert(expect.end(), text.begin(), text.end());
    EXPECT_EQ(ctest::toBytes(back), expect);
}

// Each stream is read by gzip and by our own decoder, so an error that coder and decoder share
// cannot hide.
TEST_F(LzwTool, OurStreamsReadByGzip)
{
    // Text, then random bytes, then repetition, 300000 bytes of each. A table built on the text
    // serves the random part badly, and that drop in the ratio is what makes the coder send a
    // CLEAR.
    Bytes shifting = ctest::textBytes(300000, 3);
    Bytes rnd = ctest::randomBytes(300000, 9);
    shifting.insert(shifting.end(), rnd.begin(), rnd.end());
    Bytes rt = repeatText(300000);
    shifting.insert(shifting.end(), rt.begin(), rt.end());
    struct Case {
        const char* name;
        Bytes data;
    };
    // In the "all byte values" case i * 7 modulo 256 visits all 256 values before repeating,
    // because 7 is odd. This happens 40 times over.
    const std::vector<Case> cases = {
        {"empty", {}},
        {"one byte", ctest::strBytes("Z")},
        {"abc", ctest::strBytes("abc")},
        {"text 200k", ctest::textBytes(200000, 1)},
        {"random 200k", ctest::randomBytes(200000, 2)},
        {"all byte values", [] { Bytes b; for (int i = 0; i < 256 * 40; ++i) b.push_back(static_cast<unsigned char>(i * 7)); return b; }()},
        {"statistics change (CLEAR)", shifting},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLog log;
        Bytes z, plain;
        ASSERT_TRUE(lzwCompress(c.data, true, z, log));
        // Only the 900000-byte input with changing statistics is this large. The check proves that
        // the CLEAR path was really taken.
        if (c.data.size() > 500000) {
            EXPECT_GE(scanCodes(z).clears, 1);
        }
        ASSERT_TRUE(gzipDecode(z, plain));
        EXPECT_TRUE(plain == c.data) << "gzip output differs, size " << plain.size();
        Bytes back;
        ASSERT_TRUE(lzwDecompress(z, true, back, log)) << log.text;
        EXPECT_TRUE(back == c.data);
    }
}

// A stream that ends right at a width change is where coder and reader most easily disagree on the
// padding, so gzip is asked about each length near one.
TEST_F(LzwTool, WidthChangesAtEveryInputLength)
{
    // Random bytes add nearly one entry per byte, so these lengths put the
    // last codes on both sides of the 9->10 and 10->11 bit changes.
    Bytes rnd = ctest::randomBytes(1100, 5);
    // With one code per byte the width grows after 256 and after 768 codes. The ranges 250 to 275
    // and 760 to 800 enclose both points, with room for repeated pairs that delay the change a
    // little.
    std::vector<size_t> lengths;
    for (size_t n = 250; n <= 275; ++n)
        lengths.push_back(n);
    for (size_t n = 760; n <= 800; n += 2)
        lengths.push_back(n);
    for (size_t n : lengths) {
        SCOPED_TRACE("length " + std::to_string(n));
        Bytes data(rnd.begin(), rnd.begin() + static_cast<long>(n));
        RecordingLog log;
        Bytes z, plain;
        ASSERT_TRUE(lzwCompress(data, true, z, log));
        ASSERT_TRUE(gzipDecode(z, plain));
        EXPECT_TRUE(plain == data);
    }
}

// Fills all 65536 codes and then keeps coding with the table unchanged, which shorter inputs may
// not reach.
TEST_F(LzwTool, RepetitiveMegabytesFreezeTable)
{
    // One 200 KB block of text, repeated to 6 MB.
    Bytes block = ctest::textBytes(200000, 17), data;
    // Whole blocks are added until 6,291,456 bytes are reached, which takes 32 of them, 6,400,000
    // bytes.
    while (data.size() < 6u * 1024 * 1024)
        data.insert(data.end(), block.begin(), block.end());
    RecordingLog log;
    Bytes z, plain;
    ASSERT_TRUE(lzwCompress(data, true, z, log));
    CodeScan scan = scanCodes(z);
    // These two values show that the table filled up; without them the test could pass without
    // reaching the frozen state.
    EXPECT_EQ(scan.finalWidth, 16);
    EXPECT_EQ(scan.finalFree, 65536u);
    // The ratio keeps improving, so the frozen table is never dropped.
    EXPECT_EQ(scan.clears, 0);
    EXPECT_LT(z.size(), data.size() / 3);
    ASSERT_TRUE(gzipDecode(z, plain));
    EXPECT_TRUE(plain == data);
    Bytes back;
    ASSERT_TRUE(lzwDecompress(z, true, back, log));
    EXPECT_TRUE(back == data);
}

// Decodes variants with smaller tables, without block mode and with CLEAR codes at chosen places.
TEST_F(LzwTool, ReferenceStreamsDecode)
{
    Bytes text = ctest::textBytes(120000, 11);
    Bytes mixed = ctest::randomBytes(40000, 4);
    Bytes t2 = ctest::textBytes(60000, 12);
    mixed.insert(mixed.end(), t2.begin(), t2.end());
    struct Case {
        const char* name;
        const Bytes* data;
        int maxBits;
        bool block;
        // Input offsets, not code counts. The mixed input is 100000 bytes long, so all the offsets
        // below are reached.
        std::string clears;
    };
    const std::vector<Case> cases = {
        {"16 bits block mode", &text, 16, true, ""},
        {"16 bits block mode with CLEARs", &mixed, 16, true, "5000,20000,50001,90000"},
        {"12 bits block mode, table full", &text, 12, true, ""},
        {"12 bits block mode with CLEARs", &mixed, 12, true, "30000,70000"},
        {"12 bits no block mode (256 is an entry)", &text, 12, false, ""},
        {"10 bits no block mode", &mixed, 10, false, ""},
        {"10 bits block mode", &text, 10, true, ""},
        {"16 bits no block mode", &mixed, 16, false, ""},
        {"13 bits block mode", &mixed, 13, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes z, plain;
        ASSERT_TRUE(refEncode(*c.data, c.maxBits, c.block, true, c.clears, z));
        // The reference itself is checked by a real reader.
        ASSERT_TRUE(gzipDecode(z, plain));
        // Stops here if the reference is wrong, so a failure further down points at the decoder.
        ASSERT_TRUE(plain == *c.data) << "reference encoder disagrees with gzip";
        RecordingLog log;
        Bytes back;
        ASSERT_TRUE(lzwDecompress(z, true, back, log)) << log.text;
        EXPECT_TRUE(back == *c.data) << "size " << back.size();

        // The same codes in the headerless form.
        Bytes h(z.begin() + 2, z.end());
        // Only the two magic bytes are gone. Code groups are counted from the end of the header,
        // so the shift does not change the padding.
        Bytes back2;
        ASSERT_TRUE(lzwDecompress(h, false, back2, log)) << log.text;
        EXPECT_TRUE(back2 == *c.data);
    }
}

// Without block mode there is no CLEAR, and 256 is the first string added to the table. A decoder
// that reset here would lose the "ab" it stands for.
TEST_F(LzwTool, NonBlockModeCode256IsAnEntry)
{
    // "ababab" without block mode: a, b, 256 ("ab"), 256.
    RecordingLog log;
    Bytes out;
    Bytes z;
    ASSERT_TRUE(refEncode(ctest::strBytes("ababab"), 12, false, true, "", z));
    // 0C means 12 bits without the block flag. The four 9-bit codes 97, 98, 256 and 256 take 36
    // bits and so five bytes.
    EXPECT_EQ(vorntest::toHex(z), "1f9d0c61c4000408");
    ASSERT_TRUE(lzwDecompress(z, true, out, log)) << log.text;
    EXPECT_EQ(out, ctest::strBytes("ababab"));
}

// The file calls write the headerless form, replace an existing target and leave none behind when
// the source is missing.
TEST_F(LzwTool, FileForms)
{
    Bytes data = ctest::textBytes(70000, 21);
    std::string in = dir + "/plain.txt", z = dir + "/plain.lzw", back = dir + "/back.txt";
    ASSERT_TRUE(ctest::writeFile(in, data));
    // Gives the target content beforehand, so that appending or a partial overwrite would show in
    // the comparison.
    ASSERT_TRUE(ctest::writeFile(back, ctest::strBytes("old content that must be replaced")));
    XString xin, xz, xback, xmissing;
    xin.setFromUtf8(in.c_str());
    xz.setFromUtf8(z.c_str());
    xback.setFromUtf8(back.c_str());
    RecordingLog log;
    ASSERT_TRUE(VornLzw::CompressFileLzw(xin, xz, log, nullptr)) << log.text;
    Bytes zb = vorntest::readFile(z);
    ASSERT_FALSE(zb.empty());
    EXPECT_EQ(zb[0], 0x90);   // headerless: settings byte first
    ASSERT_TRUE(VornLzw::UncompressFileLzw(xz, xback, log, nullptr)) << log.text;
    EXPECT_TRUE(vorntest::readFile(back) == data);

    // A missing input fails and creates no output file.
    std::string missing = dir + "/none", out2 = dir + "/never";
    xmissing.setFromUtf8(missing.c_str());
    XString xout2;
    xout2.setFromUtf8(out2.c_str());
    EXPECT_FALSE(VornLzw::CompressFileLzw(xmissing, xout2, log, nullptr));
    EXPECT_FALSE(VornLzw::UncompressFileLzw(xmissing, xout2, log, nullptr));
    bool ok = false;
    // test -e succeeds only if the path exists, so ok must come back false.
    vorntest::runCommand("test -e '" + out2 + "'", &ok);
    EXPECT_FALSE(ok);
}

// A cut stream is not an error for this decoder: it must return true and give a prefix of the
// data.
TEST(Lzw, TruncatedStreamsDecodeTheirWholeCodes)
{
    // Text then random bytes: the cuts fall in 9- to 16-bit codes and around
    // a CLEAR.
    Bytes data = ctest::textBytes(40000, 2);
    Bytes rnd = ctest::randomBytes(20000, 3);
    data.insert(data.end(), rnd.begin(), rnd.end());
    RecordingLog log;
    Bytes z;
    ASSERT_TRUE(lzwCompress(data, true, z, log));
    // Starts at 3 because a shorter piece has no complete header and would fail. 97 is prime, so
    // the cuts do not keep hitting the same place in the code groups of 9 to 16 bytes.
    for (size_t cut = 3; cut < z.size(); cut += 97) {
        SCOPED_TRACE("cut " + std::to_string(cut));
        Bytes part(z.begin(), z.begin() + static_cast<long>(cut)), out;
        ASSERT_TRUE(lzwDecompress(part, true, out, log)) << log.text;
        // ASSERT, because std::equal below would read past the end of data if out were longer.
        ASSERT_LE(out.size(), data.size());
        EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
    }
}

// Sixty random streams of 337 to 2520 bytes behind a valid header, so that the codes are reached
// instead of the header check ending the run.
TEST(Lzw, GarbageNeverCrashes)
{
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Bytes junk = ctest::randomBytes(300 + seed * 37, seed);
        junk[0] = 0x1F;
        junk[1] = 0x9D;
        // Odd seeds give 16 bits with block mode. Even seeds give 9, 11, 13 or 15 bits without it,
        // since seed % 8 is then 0, 2, 4 or 6.
        junk[2] = static_cast<unsigned char>(seed % 2 ? 0x90 : (0x09 + seed % 8));
        RecordingLog log;
        Bytes out;
        bool ok = lzwDecompress(junk, true, out, log);
        // Random codes may happen to be valid, so success is allowed as well. A failure must have
        // logged an error.
        if (!ok) {
            EXPECT_FALSE(log.errors.empty());
        }
    }
}
