// Base32 (RFC 4648 section 6): section 10 vectors, padding forms, what the
// decoder ignores, and agreement with python3.
#include <gtest/gtest.h>

#include <string>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "encoding/ContentCoding.h"

namespace {

std::string str(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }
// Uses the buffer's size and not a terminator, so decoded NUL bytes take part in the comparisons.
std::string str(const DataBuffer& db)
{
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

// Expects success even for text the decoder skips: ignored characters show up only as missing
// output, not as a false return.
std::string decode32(const std::string& text)
{
    DataBuffer db;
    EXPECT_TRUE(ContentCoding::decodeBase32(text.data(), (unsigned)text.size(), db));
    return str(db);
}

}  // namespace

TEST(Base32, Rfc4648Vectors)
{
    // Five bytes fill a group of eight digits; a shorter tail is padded with = to eight. For "f",
    // 01100110 splits into 01100 and 11000, digits 12 and 24, which are M and Y, followed by six
    // =.
    struct Case {
        const char* plain;
        const char* b32;
    } cases[] = {{"", ""},
                 {"f", "MY======"},
                 {"fo", "MZXQ===="},
                 {"foo", "MZXW6==="},
                 {"foob", "MZXW6YQ="},
                 {"fooba", "MZXW6YTB"},
                 {"foobar", "MZXW6YTBOI======"},
                 {"abc", "MFRGG==="}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        std::string p = c.plain;
        StringBuffer out;
        ASSERT_TRUE(ContentCoding::encodeBase32_noCrLf(reinterpret_cast<const unsigned char*>(p.data()),
                                                       (unsigned)p.size(), out));
        EXPECT_EQ(str(out), c.b32);
        // The size computed beforehand includes the padding: the 6 bytes of "foobar" need two
        // groups, 16 characters.
        EXPECT_EQ(ContentCoding::computeBase32Size((unsigned)p.size()), std::strlen(c.b32));
        EXPECT_EQ(decode32(c.b32), p);
    }
}

TEST(Base32, DecoderRules)
{
    // Only whole groups of eight characters are decoded: in MZXW6YTBOI the first eight give
    // "fooba" and OI is dropped. In the last row, clearing the top bit turns CD C6 D2 C7 C7 into
    // MFRGG.
    struct Case {
        const char* name;
        std::string text;
        std::string want;
    } cases[] = {
        {"lower case reads as upper case", "mfrgg===", "abc"},
        {"unpadded short group ignored", "MFRGG", ""},
        {"trailing partial group ignored", "MZXW6YTBOI", "fooba"},
        {"groups after a padded group still read", "MY======MY======", "ff"},
        {"low seven bits select the digit", "\xCD\xC6\xD2\xC7\xC7===", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode32(c.text), c.want);
    }
    // The buffer is appended to, never cleared.
    DataBuffer db;
    db.append("x", 1);
    ASSERT_TRUE(ContentCoding::decodeBase32("MFRGG===", 8, db));
    EXPECT_EQ(str(db), "xabc");
    // A null pointer counts as nothing to decode even with a length of 8: the call succeeds and
    // the buffer stays as it was.
    ASSERT_TRUE(ContentCoding::decodeBase32(nullptr, 8, db));
    EXPECT_EQ(str(db), "xabc");
}

TEST(Base32, MatchesPythonForEveryTailLength)
{
    // 250 is a multiple of 5, so n from 0 to 11 meets each tail length from 0 to 4 at least twice.
    for (unsigned n = 0; n < 12; ++n) {
        std::string data;
        for (unsigned i = 0; i < 250 + n; ++i)
            data.push_back((char)(i * 31 + 5));
        bool ok = false;
        // The cast to char above keeps the low eight bits, which is the same as % 256 in the
        // script, so both sides encode equal bytes. The two formulas have to be changed together.
        std::string want = vorntest::runCommand(
            "python3 -c 'import base64,sys; sys.stdout.write(base64.b32encode(bytes((i*31+5)%256 for i in range(" +
                std::to_string(250 + n) + "))).decode())'",
            &ok);
        ASSERT_TRUE(ok);
        StringBuffer out;
        ASSERT_TRUE(ContentCoding::encodeBase32_noCrLf(reinterpret_cast<const unsigned char*>(data.data()),
                                                       (unsigned)data.size(), out));
        EXPECT_EQ(str(out), want) << n;
        EXPECT_EQ(decode32(want), data) << n;
    }
}
