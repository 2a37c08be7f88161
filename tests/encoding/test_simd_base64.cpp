// The vector base64 encoders and decoders (AVX2, AVX-512) against the
// portable code on the same input: lined output for every line length near the block sizes,
// unlined and base64url output, and decoding of clean, wrapped and damaged
// text (line breaks and spaces anywhere, '=' and NUL early, bytes from
// 0x80, characters of the other alphabet, random bytes) must agree byte for
// byte, lengths included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CpuPaths.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/CpuFeatures.h"
#include "encoding/Base64Simd.h"
#include "encoding/ContentCoding.h"

namespace {

using Bytes = std::vector<unsigned char>;

// f() on the portable code, on the AVX2 code (the AVX-512 features hidden)
// and on everything the CPU has: the same text each time.
template <class F>
::testing::AssertionResult samePaths(F f)
{
    const bool was = cpuPortable();
    cpuSetPortable(true);
    const std::string want = f();
    cpuSetPortable(false);
    const unsigned mask = cpuLimitFeatures(~(unsigned)(CPU_AVX512 | CPU_AVX512VBMI | CPU_AVX512VBMI2));
    const std::string avx2 = f();
    cpuLimitFeatures(mask);
    const std::string native = f();
    cpuSetPortable(was);
    if (avx2 != want)
        return ::testing::AssertionFailure() << "the AVX2 path differs";
    if (native != want)
        return ::testing::AssertionFailure() << "the AVX-512 path differs";
    return ::testing::AssertionSuccess();
}

class SimdBase64 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!base64SimdAvailable())
            GTEST_SKIP() << "no AVX-512 VBMI here: the portable code is the only path";
    }
};

std::string encodeLined(const Bytes& in, unsigned lineLength)
{
    ContentCoding cc;
    cc.setLineLength(lineLength);
    StringBuffer sb;
    EXPECT_TRUE(cc.encodeBase64(in.data(), (unsigned)in.size(), sb));
    return std::string(sb.getString(), sb.getSize());
}

std::string encodeFlat(const Bytes& in, bool url)
{
    StringBuffer sb;
    if (url)
        EXPECT_TRUE(ContentCoding::encodeModBase64_noCrLf(in.data(), (unsigned)in.size(), sb));
    else
        EXPECT_TRUE(ContentCoding::encodeBase64_noCrLf(in.data(), (unsigned)in.size(), sb));
    return std::string(sb.getString(), sb.getSize());
}

// Every decoder entry on text: the array forms and the DataBuffer form.
std::string decodeAll(const std::string& text, bool url)
{
    std::string r;
    unsigned n = 0;
    unsigned char* p = url ? ContentCoding::decodeModBase64(text.data(), (unsigned)text.size(), &n)
                           : ContentCoding::decodeBase64(text.data(), (unsigned)text.size(), &n);
    r.append(std::to_string(n)).append(":").append((const char*)p, p ? n : 0).append("|");
    delete[] p;
    bool ok = false;
    p = ContentCoding::decodeBase64_2(text.data(), (unsigned)text.size(), &n, ok);
    r.append(std::to_string(n)).append(ok ? "+" : "-").append((const char*)p, p ? n : 0).append("|");
    delete[] p;
    DataBuffer db;
    bool dbOk = ContentCoding::decodeBase64ToDb(text.data(), (unsigned)text.size(), db);
    r.append(dbOk ? "+" : "-").append((const char*)db.getData2(), db.getSize());
    return r;
}

void expectSameDecode(const std::string& text, const std::string& what)
{
    for (bool url : {false, true})
        ASSERT_TRUE(samePaths([&] { return decodeAll(text, url); })) << what << (url ? " (base64url)" : "");
}

TEST_F(SimdBase64, EncodingMatchesPortable)
{
    const Bytes data = vorntest::randomBytes(5000, 64);
    for (size_t n : {0u, 1u, 2u, 3u, 47u, 48u, 49u, 63u, 64u, 65u, 111u, 112u, 113u, 500u, 3071u, 3072u, 3073u,
                     4999u, 5000u}) {
        const Bytes in(data.begin(), data.begin() + n);
        for (bool url : {false, true})
            ASSERT_TRUE(samePaths([&] { return encodeFlat(in, url); })) << n << " bytes" << (url ? ", base64url" : "");
        for (unsigned line : {10u, 11u, 12u, 13u, 63u, 64u, 65u, 76u, 77u, 4096u, 5000u, 100000u})
            ASSERT_TRUE(samePaths([&] { return encodeLined(in, line); })) << n << " bytes, lines of " << line;
    }
    // Past the unlined encoder's 12288-byte blocks.
    const Bytes big = vorntest::randomBytes(100001, 65);
    EXPECT_TRUE(samePaths([&] { return encodeFlat(big, false) + encodeLined(big, 76); }));
}

TEST_F(SimdBase64, DecodingCleanAndWrappedText)
{
    const Bytes data = vorntest::randomBytes(3000, 66);
    for (size_t n : {0u, 1u, 2u, 47u, 48u, 49u, 200u, 2999u}) {
        const Bytes in(data.begin(), data.begin() + n);
        expectSameDecode(encodeFlat(in, false), "flat " + std::to_string(n));
        expectSameDecode(encodeFlat(in, true), "base64url " + std::to_string(n));
        for (unsigned line : {10u, 64u, 76u})
            expectSameDecode(encodeLined(in, line), "lines of " + std::to_string(line) + ", " + std::to_string(n));
    }
}

// One odd byte at each position of the first 140 characters of clean text.
TEST_F(SimdBase64, DecodingDamageAtEveryOffset)
{
    const std::string clean = encodeFlat(vorntest::randomBytes(300, 67), false);
    struct Damage {
        const char* name;
        std::string bytes;
    };
    const Damage damages[] = {
        {"CR LF", "\r\n"},      {"LF", "\n"},          {"space", " "},        {"pad", "="},
        {"two pads", "=="},     {"NUL", std::string(1, '\0')}, {"0x80", "\x80"}, {"0xFF", "\xFF"},
        {"dash", "-"},          {"underscore", "_"},   {"plus", "+"},         {"slash", "/"},
        {"at", "@"},            {"DEL", "\x7F"},       {"three skips", "\t.\x01"},
    };
    for (const Damage& d : damages)
        for (size_t at = 0; at < 140; ++at) {
            std::string t = clean;
            t.insert(at, d.bytes);
            expectSameDecode(t, std::string(d.name) + " at " + std::to_string(at));
        }
}

TEST_F(SimdBase64, DecodingRandomBytes)
{
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        Bytes r = vorntest::randomBytes(2000, seed);
        // Mostly digits, with every kind of byte mixed in.
        std::string t = encodeFlat(vorntest::randomBytes(1500, seed + 1000), false);
        for (size_t i = 0; i < r.size(); i += 2)
            if (r[i] < 24)
                t[(r[i + 1] * 7 + i) % t.size()] = (char)r[(i + 3) % r.size()];
        expectSameDecode(t, "edited text, seed " + std::to_string(seed));
        expectSameDecode(std::string(r.begin(), r.end()), "random bytes, seed " + std::to_string(seed));
    }
}

}  // namespace
