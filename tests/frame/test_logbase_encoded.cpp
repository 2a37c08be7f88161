// LogBase helpers that go through encoders, digests and the charset
// converter, checked against python3's base64, hashlib and codecs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"

namespace {

class LastValueLog : public LogBase {
public:
    std::vector<std::string> values;
    bool LogData(const char*, const char* value) override
    {
        values.push_back(value ? value : "(null)");
        return true;
    }
    std::string last() const { return values.empty() ? "<none>" : values.back(); }
};

std::string python(const std::string& code, bool* ok) { return vorntest::runPython(code, ok); }

TEST(LogBaseEncoded, Base64MatchesPython)
{
    std::vector<unsigned char> bytes(256);
    for (int i = 0; i < 256; ++i)
        bytes[i] = static_cast<unsigned char>(i);
    bool ok = false;
    std::string ref = python("import base64;print(base64.b64encode(bytes(range(256))).decode())", &ok);
    ASSERT_TRUE(ok);
    LastValueLog log;
    log.LogDataBase64("b", bytes.data(), 256);
    EXPECT_EQ(log.last(), ref);
    log.LogDataBase64("b", bytes.data(), 0);
    EXPECT_EQ(log.last(), "");
}

TEST(LogBaseEncoded, HashMatchesHashlib)
{
    const std::string msg = "The quick brown fox jumps over the lazy dog";
    struct Case {
        const char* alg;
        const char* py;
    } cases[] = {
        {"md5", "md5"}, {"SHA-1", "sha1"}, {"sha256", "sha256"}, {"SHA384", "sha384"}, {"sha-512", "sha512"},
    };
    for (const Case& c : cases) {
        bool ok = false;
        std::string hex = python(std::string("import hashlib;print(hashlib.") + c.py + "(b\"" + msg +
                                     "\").hexdigest().upper())",
                                 &ok);
        ASSERT_TRUE(ok) << c.alg;
        std::string b64 = python(std::string("import hashlib,base64;print(base64.b64encode(hashlib.") + c.py +
                                     "(b\"" + msg + "\").digest()).decode())",
                                 &ok);
        ASSERT_TRUE(ok) << c.alg;
        LastValueLog log;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(msg.data());
        log.LogHash("h", c.alg, "hex", p, static_cast<unsigned>(msg.size()));
        EXPECT_EQ(log.last(), hex) << c.alg;
        log.LogHash("h", c.alg, "base64", p, static_cast<unsigned>(msg.size()));
        EXPECT_EQ(log.last(), b64) << c.alg;
    }
}

TEST(LogBaseEncoded, AnsiTextBecomesUtf8)
{
    Psdk::setAnsiCodePage(1252);
    bool ok = false;
    std::string ref = python("import sys;sys.stdout.buffer.write(b\"caf\\xe9 \\x80\".decode(\"cp1252\").encode())", &ok);
    ASSERT_TRUE(ok);
    LastValueLog log;
    log.LogDataAnsi("a", "caf\xE9 \x80");
    EXPECT_EQ(log.last(), ref);
    log.LogDataAnsi("a", nullptr);
    EXPECT_EQ(log.last(), "");
}

TEST(LogBaseEncoded, QuotedPrintableForms)
{
    LastValueLog log;
    log.LogDataQP("q", "a=b\xE9");
    EXPECT_EQ(log.last(), "a=3Db=E9");
    StringBuffer sb("a=b\xE9");
    log.LogDataQP_sb("q", sb);
    EXPECT_EQ(log.last(), "a=3Db=E9");
    log.LogDataQP("q", nullptr);
    EXPECT_EQ(log.last(), "");
}

TEST(LogBaseEncoded, QuotedPrintableBracketedThroughByteBufferEncoding)
{
    LastValueLog log;
    const unsigned char bytes[] = {'x', '=', 0xFF};
    log.LogDataQP2("q", bytes, 3);
    EXPECT_EQ(log.last(), "[x=3D=FF]");
    log.LogDataQP2("q", bytes, 0);
    EXPECT_EQ(log.last(), "[]");
}

}  // namespace
