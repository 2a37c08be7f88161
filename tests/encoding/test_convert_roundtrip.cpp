// Random valid text through the UTF forms: UTF-8 -> UTF-16 -> UTF-8 must be
// the identity, and every form must hold exactly the code points generated.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/DataBuffer.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Code points from every range that takes a different path: ASCII runs,
// two- and three-byte forms, CJK, the BMP edges around the surrogates, and
// the supplementary planes up to U+10FFFF. Never U+0000 (dropped whenever
// UTF-8 is written), never a surrogate, never U+FEFF (a leading one is read
// as a byte-order mark).
unsigned randomCodePointAny(std::mt19937& rng)
{
    std::uniform_int_distribution<int> kind(0, 9);
    switch (kind(rng)) {
    case 0: case 1: case 2: return std::uniform_int_distribution<unsigned>(1, 0x7F)(rng);
    case 3: return std::uniform_int_distribution<unsigned>(0x80, 0x7FF)(rng);
    case 4: return std::uniform_int_distribution<unsigned>(0x4E00, 0x9FFF)(rng);
    case 5: return std::uniform_int_distribution<unsigned>(0x800, 0xD7FF)(rng);
    case 6: return std::uniform_int_distribution<unsigned>(0xE000, 0xFFFF)(rng);
    case 7: return std::uniform_int_distribution<unsigned>(0x1F300, 0x1FAFF)(rng);
    case 8: return std::uniform_int_distribution<unsigned>(0x20000, 0x2FFFF)(rng);
    default: return std::uniform_int_distribution<unsigned>(0x10000, 0x10FFFF)(rng);
    }
}

unsigned randomCodePoint(std::mt19937& rng)
{
    unsigned c = randomCodePointAny(rng);
    return c == 0xFEFF ? 0xFEFE : c;
}

void putUtf8(Bytes& o, unsigned c)
{
    if (c < 0x80) {
        o.push_back((unsigned char)c);
    } else if (c < 0x800) {
        o.push_back((unsigned char)(0xC0 | (c >> 6)));
        o.push_back((unsigned char)(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        o.push_back((unsigned char)(0xE0 | (c >> 12)));
        o.push_back((unsigned char)(0x80 | ((c >> 6) & 0x3F)));
        o.push_back((unsigned char)(0x80 | (c & 0x3F)));
    } else {
        o.push_back((unsigned char)(0xF0 | (c >> 18)));
        o.push_back((unsigned char)(0x80 | ((c >> 12) & 0x3F)));
        o.push_back((unsigned char)(0x80 | ((c >> 6) & 0x3F)));
        o.push_back((unsigned char)(0x80 | (c & 0x3F)));
    }
}

void putUnit(Bytes& o, unsigned u)
{
    o.push_back((unsigned char)u);
    o.push_back((unsigned char)(u >> 8));
}

void putUtf16(Bytes& o, unsigned c)
{
    if (c < 0x10000) {
        putUnit(o, c);
    } else {
        putUnit(o, 0xD800 + ((c - 0x10000) >> 10));
        putUnit(o, 0xDC00 + ((c - 0x10000) & 0x3FF));
    }
}

void putCesu8(Bytes& o, unsigned c)
{
    if (c < 0x10000) {
        putUtf8(o, c);
        return;
    }
    // Each surrogate as its own three-byte sequence.
    for (unsigned u : {0xD800 + ((c - 0x10000) >> 10), 0xDC00 + ((c - 0x10000) & 0x3FF)}) {
        o.push_back((unsigned char)(0xE0 | (u >> 12)));
        o.push_back((unsigned char)(0x80 | ((u >> 6) & 0x3F)));
        o.push_back((unsigned char)(0x80 | (u & 0x3F)));
    }
}

Bytes conv(int from, int to, const Bytes& in, bool& ok)
{
    EncodingConvert ec;
    DataBuffer out;
    LogNull log;
    ok = ec.EncConvert(from, to, in.data(), (unsigned)in.size(), out, log);
    return Bytes(out.getData2(), out.getData2() + out.getSize());
}

struct Sample {
    Bytes utf8, utf16, utf32le, utf32be, cesu8;
    // UTF-16 of the sample with every character above U+FFFF dropped, and
    // with each replaced by the six U+FFFD its CESU-8 form reads as.
    Bytes bmpOnly16, cesuReplaced16;
};

Sample makeSample(std::mt19937& rng, size_t numChars)
{
    Sample s;
    for (size_t i = 0; i < numChars; ++i) {
        unsigned c = randomCodePoint(rng);
        putUtf8(s.utf8, c);
        putUtf16(s.utf16, c);
        putCesu8(s.cesu8, c);
        if (c < 0x10000) {
            putUnit(s.bmpOnly16, c);
            putUnit(s.cesuReplaced16, c);
        } else {
            for (int k = 0; k < 6; ++k) putUnit(s.cesuReplaced16, 0xFFFD);
        }
        for (int k = 0; k < 4; ++k) s.utf32le.push_back((unsigned char)(c >> (8 * k)));
        for (int k = 3; k >= 0; --k) s.utf32be.push_back((unsigned char)(c >> (8 * k)));
    }
    return s;
}

}  // namespace

TEST(ConvertRoundTrip, Utf8ThroughUtf16IsIdentity)
{
    std::mt19937 rng(20240611);
    for (int n = 0; n < 4000; ++n) {
        // Mostly short strings, some long enough to cross the internal chunks.
        size_t len = (n % 500 == 0) ? 40000 : std::uniform_int_distribution<size_t>(1, 80)(rng);
        Sample s = makeSample(rng, len);
        bool ok1, ok2;
        Bytes u16 = conv(65001, 1200, s.utf8, ok1);
        ASSERT_TRUE(ok1) << n;
        ASSERT_EQ(u16, s.utf16) << "sample " << n;
        Bytes back = conv(1200, 65001, u16, ok2);
        ASSERT_TRUE(ok2) << n;
        ASSERT_EQ(back, s.utf8) << "sample " << n;
    }
}

TEST(ConvertRoundTrip, AllFormsHoldTheSameCodePoints)
{
    std::mt19937 rng(7);
    const int cps[] = {65001, 1200, 1201, 65005, 65006, 65000};
    for (int n = 0; n < 300; ++n) {
        Sample s = makeSample(rng, std::uniform_int_distribution<size_t>(1, 200)(rng));
        Bytes be16;
        for (size_t i = 0; i + 1 < s.utf16.size(); i += 2) {
            be16.push_back(s.utf16[i + 1]);
            be16.push_back(s.utf16[i]);
        }
        bool ok;
        Bytes utf7 = conv(1200, 65000, s.utf16, ok);
        ASSERT_TRUE(ok);
        const Bytes* forms[] = {&s.utf8, &s.utf16, &be16, &s.utf32le, &s.utf32be, &utf7};
        for (int a = 0; a < 6; ++a) {
            for (int b = 0; b < 6; ++b) {
                Bytes out = conv(cps[a], cps[b], *forms[a], ok);
                EXPECT_TRUE(ok) << n << ": " << cps[a] << " -> " << cps[b];
                if (cps[b] == 65000) {
                    // UTF-7 spellings may differ; decoding must give the text.
                    EXPECT_EQ(conv(65000, 1200, out, ok), s.utf16) << n << ": " << cps[a] << " -> 65000";
                } else {
                    EXPECT_EQ(out, *forms[b]) << n << ": " << cps[a] << " -> " << cps[b];
                }
            }
        }
    }
}

// Encoded surrogates are not UTF-8: the CESU-8 form of a character above
// U+FFFF is dropped (error action 0) or shown as one U+FFFD per byte (each
// byte is a maximal subpart of its own), and the text around it is kept.
TEST(ConvertRoundTrip, Cesu8IsNeverReadAsText)
{
    std::mt19937 rng(99);
    for (int n = 0; n < 1000; ++n) {
        Sample s = makeSample(rng, std::uniform_int_distribution<size_t>(1, 60)(rng));
        bool ok;
        EXPECT_EQ(conv(65001, 1200, s.cesu8, ok), s.bmpOnly16) << n;
        EncodingConvert ec;
        ec.setReplaceInvalid(true);
        DataBuffer out;
        LogNull log;
        EXPECT_TRUE(ec.EncConvert(65001, 1200, s.cesu8.data(), (unsigned)s.cesu8.size(), out, log)) << n;
        EXPECT_EQ(Bytes(out.getData2(), out.getData2() + out.getSize()), s.cesuReplaced16) << n;
    }
}
