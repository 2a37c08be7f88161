// vnSecureData and vnSecureString: values kept encrypted under the owner's
// key buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/vnSecureData.h"
#include "core/vnSecureString.h"
#include "frame/LogBase.h"

namespace {

std::string bytesOf(const DataBuffer& db)
{
    return db.getSize() ? std::string((const char*)db.getData2(), db.getSize()) : std::string();
}

bool store(vnSecureData& sd, DataBuffer& key, const std::string& s)
{
    LogNull log;
    return sd.setSecData2(key, (const unsigned char*)s.data(), (unsigned)s.size(), log);
}

std::string read(const vnSecureData& sd, DataBuffer& key, bool* ok = nullptr)
{
    LogNull log;
    DataBuffer out;
    bool r = sd.getSecData(key, out, log);
    if (ok)
        *ok = r;
    return bytesOf(out);
}

TEST(SecureData, RoundTripsValuesOfEverySize)
{
    DataBuffer key;
    vnSecureData sd;
    std::vector<std::string> values = {"a", std::string(15, 'x'), std::string(16, 'y'), std::string(17, 'z'),
                                       std::string("\0\x01\xff\0", 4), std::string(5000, '\x5a')};
    for (const auto& v : values) {
        SCOPED_TRACE(v.size());
        ASSERT_TRUE(store(sd, key, v));
        EXPECT_FALSE(sd.isEmpty());
        bool ok = false;
        EXPECT_EQ(read(sd, key, &ok), v);
        EXPECT_TRUE(ok);
    }
}

TEST(SecureData, EmptyKeyIsFilledOnceAndMarkedSecure)
{
    DataBuffer key;
    vnSecureData sd;
    ASSERT_TRUE(store(sd, key, "secret"));
    ASSERT_EQ(key.getSize(), 32u);
    EXPECT_TRUE(key.isSecure());
    std::string first = bytesOf(key);
    ASSERT_TRUE(store(sd, key, "other"));
    EXPECT_EQ(bytesOf(key), first);
    EXPECT_EQ(read(sd, key), "other");

    // Two objects under fresh keys get different keys.
    DataBuffer key2;
    vnSecureData sd2;
    store(sd2, key2, "secret");
    EXPECT_NE(bytesOf(key2), first);
}

TEST(SecureData, NothingStored)
{
    DataBuffer key;
    vnSecureData sd;
    ASSERT_TRUE(store(sd, key, "x"));
    ASSERT_TRUE(store(sd, key, ""));
    EXPECT_TRUE(sd.isEmpty());
    LogNull log;
    EXPECT_TRUE(sd.setSecData2(key, nullptr, 10, log));
    EXPECT_TRUE(sd.isEmpty());

    DataBuffer out;
    out.appendStr("stale");
    bool ok = false;
    EXPECT_EQ(read(sd, key, &ok), "");
    EXPECT_TRUE(ok);
    EXPECT_TRUE(sd.getSecData(key, out, log));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_TRUE(out.isSecure());
}

TEST(SecureData, ReadFailures)
{
    DataBuffer key;
    vnSecureData sd;
    ASSERT_TRUE(store(sd, key, "the value"));

    DataBuffer wrong;
    wrong.append(std::string(32, '\x11').data(), 32);
    bool ok = true;
    std::string got = read(sd, wrong, &ok);
    EXPECT_TRUE(!ok || got != "the value");

    key.secureClear();
    ok = true;
    EXPECT_EQ(read(sd, key, &ok), "");
    EXPECT_FALSE(ok);
}

TEST(SecureData, CopyAndAssignmentDoNotCarryTheValue)
{
    DataBuffer key;
    vnSecureData a;
    ASSERT_TRUE(store(a, key, "alpha"));
    vnSecureData copy(a);
    EXPECT_TRUE(copy.isEmpty());

    vnSecureData b;
    ASSERT_TRUE(store(b, key, "beta"));
    b = a;
    EXPECT_EQ(read(b, key), "beta");
}

TEST(SecureData, SetFromSecureData)
{
    DataBuffer keyA, keyB;
    vnSecureData a, b;
    ASSERT_TRUE(store(a, keyA, "shared"));
    b.setFromSecureData(keyB, keyA, a);
    EXPECT_EQ(keyB.getSize(), 32u);
    EXPECT_EQ(read(b, keyB), "shared");
    EXPECT_EQ(read(a, keyA), "shared");

    vnSecureData empty;
    b.setFromSecureData(keyB, keyA, empty);
    EXPECT_TRUE(b.isEmpty());

    // An unreadable source (wrong key) leaves the target empty.
    ASSERT_TRUE(store(b, keyB, "kept?"));
    DataBuffer noKey;
    b.setFromSecureData(keyB, noKey, a);
    EXPECT_TRUE(b.isEmpty());
}

TEST(SecureData, SecureClear)
{
    DataBuffer key;
    vnSecureData sd;
    ASSERT_TRUE(store(sd, key, "x"));
    sd.secureClear();
    EXPECT_TRUE(sd.isEmpty());
}

TEST(SecureData, SetSecDataFromBuffer)
{
    DataBuffer key, plain;
    plain.appendStr("buffer value");
    vnSecureData sd;
    ASSERT_TRUE(sd.setSecData(key, plain));
    EXPECT_TRUE(plain.isSecure());
    EXPECT_EQ(read(sd, key), "buffer value");
}

// ---- vnSecureString ----

TEST(SecureString, StoreAndRead)
{
    LogNull log;
    DataBuffer key;
    vnSecureString ss;
    ASSERT_TRUE(ss.setSecString(key, "p\xC3\xA4ssword", log));
    EXPECT_EQ(key.getSize(), 32u);
    StringBuffer sb("old content");
    ASSERT_TRUE(ss.getSecString(key, sb, log));
    EXPECT_STREQ(sb.getString(), "p\xC3\xA4ssword");

    XString xs;
    xs.appendUtf8("old");
    ASSERT_TRUE(ss.getSecStringX(key, xs, log));
    EXPECT_TRUE(xs.secure);
    EXPECT_STREQ(xs.getUtf8(), "p\xC3\xA4ssword");

    ASSERT_TRUE(ss.setSecString(key, nullptr, log));
    EXPECT_TRUE(ss.isEmpty());
    ASSERT_TRUE(ss.getSecString(key, sb, log));
    EXPECT_EQ(sb.getSize(), 0u);

    vnSecureString copy(ss);
    EXPECT_TRUE(copy.isEmpty());
}

TEST(SecureString, FailedReadStillWipesTheTarget)
{
    LogNull log;
    DataBuffer key;
    vnSecureString ss;
    ASSERT_TRUE(ss.setSecString(key, "abc", log));
    DataBuffer emptyKey;

    XString xs;
    xs.appendUtf8("previous secret");
    EXPECT_FALSE(ss.getSecStringX(emptyKey, xs, log));
    EXPECT_TRUE(xs.secure);
    EXPECT_STREQ(xs.getUtf8(), "");

    StringBuffer sb("previous");
    EXPECT_FALSE(ss.getSecString(emptyKey, sb, log));
    EXPECT_EQ(sb.getSize(), 0u);

    ss.secureClear();
    EXPECT_TRUE(ss.isEmpty());
}

}  // namespace
