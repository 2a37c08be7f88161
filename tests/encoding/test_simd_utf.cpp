// The vector UTF-8 to UTF-16 and UTF-16 to UTF-8 converters against the
// portable code on the same input: the output, the result and what the
// error actions (and the U+FFFD of text read for a reader) write must be the
// same byte for byte, on well-formed mixed
// text and on text with every kind of fault placed at every offset of a
// vector block (ill-formed bytes, overlongs, encoded and lone surrogates,
// values past U+10FFFF, truncated sequences, U+0000).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CpuPaths.h"
#include "core/DataBuffer.h"
#include "crypto/CpuFeatures.h"
#include "encoding/EncodingConvert.h"
#include "encoding/UtfSimd.h"
#include "frame/LogBase.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Result {
    bool ok;
    Bytes out;
};

// errorAction -1: invalid input shown as U+FFFD.
Result convert(bool portable, int from, int to, const Bytes& in, int errorAction)
{
    const bool was = cpuPortable();
    cpuSetPortable(portable);
    EncodingConvert ec;
    ec.setErrorAction(errorAction < 0 ? 0 : errorAction);
    ec.setReplaceInvalid(errorAction < 0);
    DataBuffer out;
    LogNull log;
    Result r;
    r.ok = ec.EncConvert(from, to, in.data(), (unsigned)in.size(), out, log);
    r.out.assign(out.getData2(), out.getData2() + out.getSize());
    cpuSetPortable(was);
    return r;
}

// Both paths, every error action that writes something different.
void expectSame(int from, int to, const Bytes& in, const std::string& what)
{
    for (int action : {0, 1, 2, 7, 8, -1}) {
        Result a = convert(true, from, to, in, action), b = convert(false, from, to, in, action);
        ASSERT_EQ(a.ok, b.ok) << what << ", error action " << action;
        size_t diff = 0;
        while (diff < a.out.size() && diff < b.out.size() && a.out[diff] == b.out[diff]) ++diff;
        ASSERT_TRUE(a.out == b.out) << what << ", error action " << action << ": output differs from byte " << diff
                                    << " (portable " << a.out.size() << " bytes, vector " << b.out.size() << ")";
    }
}

class SimdUtf : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!utfSimdAvailable())
            GTEST_SKIP() << "no AVX-512 VBMI2 here: the portable code is the only path";
    }
};

// Words of one to four bytes a character, as mixed-script text holds them.
Bytes mixedText(size_t n, uint32_t seed)
{
    static const char* const words[] = {"The", " ", "quick", "caf\xC3\xA9", "\xC2\xAB", "\xE4\xB8\xAD\xE6\x96\x87",
                                        "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\xEF\xBF\xBF",
                                        "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80", "\xC2\x80", "\xDF\xBF",
                                        "\xF0\x90\x80\x80", "0123456789", "\n"};
    Bytes t;
    std::vector<unsigned char> r = vorntest::randomBytes(n, seed);
    for (size_t i = 0; t.size() < n; ++i) {
        const char* w = words[r[i % n] % (sizeof(words) / sizeof(words[0]))];
        t.insert(t.end(), w, w + strlen(w));
    }
    return t;
}

TEST_F(SimdUtf, WellFormedMixedTextBothWays)
{
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        const Bytes text = mixedText(5000 + seed * 37, seed);
        expectSame(65001, 1200, text, "UTF-8, seed " + std::to_string(seed));
        Result u16 = convert(true, 65001, 1200, text, 0);
        ASSERT_TRUE(u16.ok);
        expectSame(1200, 65001, u16.out, "UTF-16, seed " + std::to_string(seed));
        // Back to the same UTF-8.
        EXPECT_EQ(convert(false, 1200, 65001, u16.out, 0).out, text) << "seed " << seed;
    }
}

// Each fault at each offset of the first 70 bytes (and so of each vector
// block position and its edges), inside well-formed text.
TEST_F(SimdUtf, Utf8FaultsAtEveryOffset)
{
    struct Fault {
        const char* name;
        const char* bytes;
    };
    const Fault faults[] = {
        {"lone continuation", "\x80"},       {"C0 overlong", "\xC0\xAF"},
        {"C1 overlong", "\xC1\xBF"},         {"E0 overlong", "\xE0\x80\xAF"},
        {"F0 overlong", "\xF0\x8F\xBF\xBF"}, {"past U+10FFFF", "\xF4\x90\x80\x80"},
        {"F5 lead", "\xF5\x80\x80\x80"},     {"FF byte", "\xFF"},
        {"encoded high surrogate", "\xED\xA0\x80"},
        {"encoded low surrogate", "\xED\xB0\x80"},
        {"CESU-8 pair", "\xED\xA0\xBD\xED\xB8\x80"},
        {"two-byte cut", "\xC3"},            {"three-byte cut", "\xE4\xB8"},
        {"four-byte cut", "\xF0\x9F\x98"},   {"lead for lead", "\xE4\xC3\xA9"},
        {"five continuations", "\xF0\x9F\x98\x80\x80\x80"},
        {"U+0000", ""},  // the empty string's terminator is the byte
    };
    const Bytes base = mixedText(400, 99);
    for (const Fault& f : faults) {
        const size_t flen = f.bytes[0] ? strlen(f.bytes) : 1;
        for (size_t at = 0; at < 140; ++at) {
            Bytes in(base.begin(), base.begin() + at);
            in.insert(in.end(), f.bytes, f.bytes + flen);
            in.insert(in.end(), base.begin(), base.end());
            expectSame(65001, 1200, in, std::string(f.name) + " at " + std::to_string(at));
        }
        // The fault as the very last bytes (truncation at the end).
        Bytes tail(base.begin(), base.begin() + 300);
        tail.insert(tail.end(), f.bytes, f.bytes + flen);
        expectSame(65001, 1200, tail, std::string(f.name) + " at the end");
    }
}

TEST_F(SimdUtf, Utf16FaultsAtEveryOffset)
{
    struct Fault {
        const char* name;
        std::vector<uint16_t> units;
    };
    const Fault faults[] = {
        {"lone high", {0xD83D}},       {"lone low", {0xDE00}},
        {"low then high", {0xDE00, 0xD83D}}, {"two highs", {0xD83D, 0xD83D, 0xDE00}},
        {"U+0000", {0}},               {"pair", {0xD83D, 0xDE00}},
        {"U+FFFF", {0xFFFF}},          {"U+07FF and U+0800", {0x7FF, 0x800}},
    };
    Bytes base = convert(true, 65001, 1200, mixedText(400, 5), 0).out;
    for (const Fault& f : faults) {
        Bytes fb;
        for (uint16_t u : f.units) {
            fb.push_back((unsigned char)u);
            fb.push_back((unsigned char)(u >> 8));
        }
        for (size_t at = 0; at < 80; ++at) {
            // Cut the text at a unit, also between the halves of a pair.
            Bytes in(base.begin(), base.begin() + 2 * at);
            in.insert(in.end(), fb.begin(), fb.end());
            in.insert(in.end(), base.begin(), base.end());
            expectSame(1200, 65001, in, std::string(f.name) + " at unit " + std::to_string(at));
        }
        Bytes tail(base.begin(), base.begin() + 400);
        tail.insert(tail.end(), fb.begin(), fb.end());
        expectSame(1200, 65001, tail, std::string(f.name) + " at the end");
    }
}

// Random bytes (mostly ill-formed) and random units (many lone surrogates),
// and random edits of well-formed text.
TEST_F(SimdUtf, RandomInputMatchesPortable)
{
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        Bytes noise = vorntest::randomBytes(3000, seed);
        expectSame(65001, 1200, noise, "random bytes, seed " + std::to_string(seed));
        expectSame(1200, 65001, noise, "random units, seed " + std::to_string(seed));
        Bytes text = mixedText(3000, seed + 100);
        Bytes edits = vorntest::randomBytes(64, seed + 200);
        for (size_t e = 0; e + 1 < edits.size(); e += 2)
            text[(edits[e] * 11 + e * 47) % text.size()] = edits[e + 1];
        expectSame(65001, 1200, text, "edited text, seed " + std::to_string(seed));
        Bytes u16 = convert(true, 65001, 1200, mixedText(3000, seed + 300), 0).out;
        for (size_t e = 0; e + 1 < edits.size(); e += 2)
            u16[(edits[e] * 13 + e * 31) % u16.size()] = edits[e + 1];
        expectSame(1200, 65001, u16, "edited UTF-16, seed " + std::to_string(seed));
    }
}

// Input longer than the converter's 64 KiB chunk, so that vector blocks meet
// the chunk edges.
TEST_F(SimdUtf, AcrossChunkEdges)
{
    const Bytes text = mixedText(300000, 42);
    expectSame(65001, 1200, text, "300 kB of UTF-8");
    expectSame(1200, 65001, convert(true, 65001, 1200, text, 0).out, "UTF-16 of 300 kB");
}

}  // namespace
