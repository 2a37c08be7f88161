// Punycode: the RFC 3492 section 7.1 samples in both directions, python3's
// punycode codec as a reference, characters above U+FFFF, and hostile
// input.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/XString.h"
#include "encoding/vnPunyCode.h"
#include "frame/LogBase.h"

namespace {

std::string utf8Of(const std::vector<unsigned>& cps)
{
    std::string s;
    for (unsigned cp : cps) {
        if (cp < 0x80) {
            s.push_back((char)cp);
        } else if (cp < 0x800) {
            s.push_back((char)(0xC0 | (cp >> 6)));
            s.push_back((char)(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            s.push_back((char)(0xE0 | (cp >> 12)));
            s.push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back((char)(0x80 | (cp & 0x3F)));
        } else {
            s.push_back((char)(0xF0 | (cp >> 18)));
            s.push_back((char)(0x80 | ((cp >> 12) & 0x3F)));
            s.push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back((char)(0x80 | (cp & 0x3F)));
        }
    }
    return s;
}

bool enc(const std::string& utf8, std::string& out)
{
    XString in, res;
    in.setFromUtf8N(utf8.data(), (unsigned)utf8.size());
    res.appendUtf8("stale");
    LogNull log;
    bool ok = _vnPunyCode::punyEncode(in, res, log);
    out = res.getUtf8();
    return ok;
}

bool dec(const std::string& puny, std::string& out)
{
    XString in, res;
    in.setFromUtf8N(puny.data(), (unsigned)puny.size());
    res.appendUtf8("stale");
    LogNull log;
    bool ok = _vnPunyCode::punyDecode(in, res, log);
    out = res.getUtf8();
    return ok;
}

struct Sample {
    std::string name;
    std::string utf8;
    std::string puny;
};

std::vector<Sample> loadSamples()
{
    std::vector<Sample> v;
    std::ifstream f(vorntest::dataPath("encoding/punycode_rfc3492.txt"));
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        size_t a = line.find("; "), b = line.find("; ", a + 2);
        Sample s;
        s.name = line.substr(0, a);
        std::istringstream cps(line.substr(a + 2, b - a - 2));
        std::vector<unsigned> cp;
        std::string hex;
        while (cps >> hex)
            cp.push_back((unsigned)std::stoul(hex, nullptr, 16));
        s.utf8 = utf8Of(cp);
        s.puny = line.substr(b + 2);
        v.push_back(s);
    }
    return v;
}

}  // namespace

TEST(Punycode, Rfc3492Samples)
{
    std::vector<Sample> samples = loadSamples();
    ASSERT_EQ(samples.size(), 17u);
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.name);
        std::string out;
        ASSERT_TRUE(enc(s.utf8, out));
        EXPECT_EQ(out, s.puny);
        ASSERT_TRUE(dec(s.puny, out));
        EXPECT_EQ(out, s.utf8);
    }
}

TEST(Punycode, SmallCases)
{
    struct Case {
        const char* utf8;
        const char* puny;
    } cases[] = {
        {"b\xC3\xBC" "cher", "bcher-kva"},
        {"abc", "abc-"},
        {"\xC3\xBC", "tda"},
        {"", ""},
        {"\xF0\x9F\x98\x80", "e28h"},
        {"a\xF0\x90\x8D\x88" "b", "ab-pi6n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.puny);
        std::string out;
        ASSERT_TRUE(enc(c.utf8, out));
        EXPECT_EQ(out, c.puny);
        ASSERT_TRUE(dec(c.puny, out));
        EXPECT_EQ(out, c.utf8);
    }
    std::string out;
    ASSERT_TRUE(dec("BCHER-KVA", out));
    EXPECT_EQ(out, "B\xC3\xBC" "CHER") << "digits in either case";
}

TEST(Punycode, AgreesWithPythonAboveU10000)
{
    const char* labels[] = {"\xF0\x9F\x98\x80\xF0\x9F\x98\x81x\xC3\xA9", "\xF0\x9D\x84\x9E-clef",
                            "m\xC3\xBCnchen\xF0\x9F\x8D\xBA", "\xF4\x8F\xBF\xBF"};
    for (const char* l : labels) {
        SCOPED_TRACE(l);
        std::string hex = vorntest::toHex(reinterpret_cast<const unsigned char*>(l), std::strlen(l));
        bool ok = false;
        std::string want = vorntest::runCommand(
            "python3 -c 'import sys; sys.stdout.write(bytes.fromhex(\"" + hex + "\").decode().encode(\"punycode\").decode())'",
            &ok);
        ASSERT_TRUE(ok);
        std::string out;
        ASSERT_TRUE(enc(l, out));
        EXPECT_EQ(out, want);
        ASSERT_TRUE(dec(want, out));
        EXPECT_EQ(out, l);
    }
}

TEST(Punycode, SurrogatePairsAreOneCodePoint)
{
    // From UTF-16 with a surrogate pair; CESU-8 is not UTF-8, its bytes are
    // dropped like any malformed ones.
    XString in, out;
    const unsigned short units[] = {'a', 0xD83D, 0xDE00, 0};
    in.setFromUtf16_xe(units);
    LogNull log;
    ASSERT_TRUE(_vnPunyCode::punyEncode(in, out, log));
    std::string viaUtf16 = out.getUtf8();
    std::string direct;
    ASSERT_TRUE(enc("a\xF0\x9F\x98\x80", direct));
    EXPECT_EQ(viaUtf16, direct);
    std::string cesu, plain;
    ASSERT_TRUE(enc("a\xED\xA0\xBD\xED\xB8\x80", cesu));
    ASSERT_TRUE(enc("a", plain));
    EXPECT_EQ(cesu, plain);

    // Back out as a pair in UTF-16.
    XString p, back;
    p.appendUtf8(direct.c_str());
    ASSERT_TRUE(_vnPunyCode::punyDecode(p, back, log));
    const unsigned short* w = back.getUtf16_xe();
    EXPECT_EQ(w[0], 'a');
    EXPECT_EQ(w[1], 0xD83D);
    EXPECT_EQ(w[2], 0xDE00);
    EXPECT_EQ(w[3], 0);
}

TEST(Punycode, BadInputFailsWithEmptyResult)
{
    struct Case {
        const char* name;
        std::string in;
    } cases[] = {
        {"delimiter first is no delimiter", "-abc"},
        {"character that is no digit", "a-b!"},
        {"truncated number", "a-9"},
        {"weight overflow", "99999999999999999999"},
        {"i overflow", "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"},
        // python rejects these too: U+110000 and a lone surrogate.
        {"beyond U+10FFFF", "en32g"},
        {"surrogate code point", "ib9b"},
        {"non-ASCII before the delimiter", "\xC3\xBC-tda"},
        {"overlong label", std::string(20000, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        EXPECT_FALSE(dec(c.in, out));
        EXPECT_EQ(out, "");
    }
    std::string out;
    EXPECT_FALSE(enc(std::string(20000, 'a') + "\xC3\xA9", out));
    EXPECT_EQ(out, "");
    // Long but reasonable labels work both ways.
    std::string longLabel;
    for (int i = 0; i < 500; ++i)
        longLabel += "\xE4\xB8\x80" "a";
    ASSERT_TRUE(enc(longLabel, out));
    std::string back;
    ASSERT_TRUE(dec(out, back));
    EXPECT_EQ(back, longLabel);
}
