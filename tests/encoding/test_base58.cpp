// Base58 in the Bitcoin alphabet: known answers, leading zeros, agreement
// with an independent big-integer conversion in python3, and the four
// decoding errors.
#include <gtest/gtest.h>

#include <string>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"

namespace {

std::string str(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }
// Goes by the buffer's size, since decoded data often starts with or contains NUL bytes.
std::string str(const DataBuffer& db)
{
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

// Hex lets the table rows hold NUL bytes, which a plain literal read as a C string would cut off.
std::string bytesOf(const std::string& hex)
{
    std::vector<unsigned char> v = vorntest::fromHex(hex);
    return std::string(v.begin(), v.end());
}

// Records errors so the tests can see which one was logged.
class ErrorLog : public LogNull {
public:
    // The message is copied into a std::string, so the list does not depend on the pointer after
    // the call.
    bool LogError(const char* m) override
    {
        errors.push_back(m);
        return true;
    }
    std::vector<std::string> errors;
};

}  // namespace

TEST(Base58, KnownAnswers)
{
    // Each leading zero byte becomes one '1', so five of them give 11111. The rest is one big
    // number: 0x61 is 97 = 1 * 58 + 39, digits '2' and 'g', and 0xff is 255 = 4 * 58 + 23, digits
    // '5' and 'Q'.
    struct Case {
        const char* hex;
        const char* b58;
    } cases[] = {
        {"", ""},
        {"00", "1"},
        {"0000000000", "11111"},
        {"61", "2g"},
        {"626262", "a3gV"},
        {"636363", "aPEr"},
        {"73696d706c792061206c6f6e6720737472696e67", "2cFupjhnEsSn59qHXstmK2ffpLv2"},
        {"00eb15231dfceb60925886b67d065299925915aeb172c06647", "1NS17iag9jJgTHD1VXjvLCEnZuQ3rJDE9L"},
        {"516b6fcd0f", "ABnLTmg"},
        {"bf4f89001e670274dd", "3SEo3LWLoPntC"},
        {"572e4794", "3EFU7m"},
        {"ecac89cad93923c02321", "EJDM8drfXA6uyA"},
        {"10c8511e", "Rt5zm"},
        {"0000000000000000000000", "11111111111"},
        {"ff", "5Q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        std::string data = bytesOf(c.hex);
        StringBuffer out;
        ASSERT_TRUE(ContentCoding::encodeBase58(data.data(), (unsigned)data.size(), out));
        EXPECT_EQ(str(out), c.b58);
        LogNull log;
        DataBuffer back;
        // The way back must restore the leading zero bytes too, which the number alone would lose.
        ASSERT_TRUE(ContentCoding::decodeBase58(c.b58, back, log));
        EXPECT_EQ(str(back), data);
    }
}

TEST(Base58, MatchesIndependentConversion)
{
    // Lengths that exercise the 3-byte and 5-digit chunking, with leading
    // zero bytes.
    std::string script =
        "import sys\nA='123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz'\n"
        "def enc(b):\n n=int.from_bytes(b,'big'); s=''\n while n: n,r=divmod(n,58); s=A[r]+s\n"
        " return '1'*(len(b)-len(b.lstrip(b'\\0')))+s\n"
        "for L in (1,2,3,4,5,6,7,31,32,33,200,777):\n"
        " b=bytes([0]*(L%3))+bytes((i*113+L)%256 for i in range(L))\n print(enc(b))\n";
    bool ok = false;
    // The quoted PYEOF keeps the shell from touching backslashes and quotes in the script. The
    // output is one line for each length, in the order of the script's tuple.
    std::string want = vorntest::runCommand("python3 - <<'PYEOF'\n" + script + "PYEOF\n", &ok);
    ASSERT_TRUE(ok);
    size_t pos = 0;
    // Lines are paired by position, so these lengths must have the same values and order as the
    // tuple in the script.
    for (unsigned L : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 31u, 32u, 33u, 200u, 777u}) {
        SCOPED_TRACE(L);
        // Puts 0, 1 or 2 zero bytes in front, for example two for L = 5. The byte after them is L
        // % 256, which is not zero for any length used, so the number of leading zeros is exactly
        // L % 3.
        std::string data(L % 3, '\0');
        for (unsigned i = 0; i < L; ++i)
            data.push_back((char)((i * 113 + L) % 256));
        size_t nl = want.find('\n', pos);
        ASSERT_NE(nl, std::string::npos);
        std::string line = want.substr(pos, nl - pos);
        // Steps past the line break to the start of the next answer.
        pos = nl + 1;
        StringBuffer out;
        ASSERT_TRUE(ContentCoding::encodeBase58(data.data(), (unsigned)data.size(), out));
        EXPECT_EQ(str(out), line);
        LogNull log;
        DataBuffer back;
        ASSERT_TRUE(ContentCoding::decodeBase58(line.c_str(), back, log));
        EXPECT_EQ(str(back), data);
    }
}

TEST(Base58, DecodeErrorsAppendNothing)
{
    // Error 1 stands for a byte above 0x7F, error 2 for an ASCII character outside the alphabet.
    // In the last row '!' comes before the high byte, so error 2 is the one logged.
    struct Case {
        const char* name;
        const char* text;
        const char* error;
    } cases[] = {
        {"zero is not a digit", "0", "base58 decode error 2"},
        {"capital O", "1O", "base58 decode error 2"},
        {"capital I", "I", "base58 decode error 2"},
        {"lower-case l", "2l", "base58 decode error 2"},
        {"a blank", "2g 2g", "base58 decode error 2"},
        {"a byte above 0x7F", "2g\xC3\xA9", "base58 decode error 1"},
        {"first error wins", "2g!\xC3", "base58 decode error 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorLog log;
        DataBuffer db;
        // Bytes already present show that a failed decode neither clears the buffer nor leaves a
        // partial result, even where good digits come before the bad one, as in "2l".
        db.append("keep", 4);
        EXPECT_FALSE(ContentCoding::decodeBase58(c.text, db, log));
        EXPECT_EQ(str(db), "keep");
        // Decoding stops at the first bad character, so exactly one error is logged.
        ASSERT_EQ(log.errors.size(), 1u);
        EXPECT_EQ(log.errors[0], c.error);
    }
    ErrorLog log;
    DataBuffer db;
    // A null text is treated as nothing to decode: it succeeds, adds no bytes and logs no error.
    EXPECT_TRUE(ContentCoding::decodeBase58(nullptr, db, log));
    EXPECT_TRUE(ContentCoding::decodeBase58("", db, log));
    EXPECT_EQ(db.getSize(), 0u);
    EXPECT_TRUE(log.errors.empty());
}

TEST(Base58, LargeValueRoundTrips)
{
    std::string data;
    // 37 is odd, so the low eight bits run through all 256 values before repeating, and zero bytes
    // also occur inside the data. The first byte is 11, so no leading zeros are involved.
    for (unsigned i = 0; i < 4000; ++i)
        data.push_back((char)(i * 37 + 11));
    StringBuffer out;
    ASSERT_TRUE(ContentCoding::encodeBase58(data.data(), (unsigned)data.size(), out));
    LogNull log;
    DataBuffer back;
    ASSERT_TRUE(ContentCoding::decodeBase58(out.getString(), back, log));
    EXPECT_EQ(str(back), data);
}
