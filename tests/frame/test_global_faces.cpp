// The public Global faces: process-wide values shared by every instance.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VnGlobal.h"
#include "VnGlobalW.h"
#include "VnString.h"
#include "frame/ClsGlobal.h"

namespace {

// Puts the process-wide values back after each test.
class GlobalFaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_maxThreads = g.get_MaxThreads();
        m_dnsCaching = g.get_EnableDnsCaching();
        m_utf8 = g.get_DefaultUtf8();
    }
    void TearDown() override
    {
        g.put_MaxThreads(m_maxThreads);
        g.put_EnableDnsCaching(m_dnsCaching);
        g.put_DefaultUtf8(m_utf8);
        g.put_ThreadPoolLogPath("");
    }
    VnGlobal g;

private:
    int m_maxThreads = 0;
    bool m_dnsCaching = false;
    bool m_utf8 = false;
};

}  // namespace

TEST_F(GlobalFaces, MaxThreadsIsClamped)
{
    struct Case {
        const char* name;
        int put;
        int expected;
    };
    const std::vector<Case> cases = {
        {"zero", 0, 1}, {"negative", -7, 1}, {"one", 1, 1}, {"inside", 37, 37},
        {"upper bound", 500, 500}, {"above", 501, 500},
    };
    for (const Case& c : cases) {
        g.put_MaxThreads(c.put);
        EXPECT_EQ(g.get_MaxThreads(), c.expected) << c.name;
    }
}

TEST_F(GlobalFaces, InstancesShareTheValues)
{
    VnGlobal other;
    VnGlobalW wide;
    g.put_MaxThreads(42);
    EXPECT_EQ(other.get_MaxThreads(), 42);
    EXPECT_EQ(wide.get_MaxThreads(), 42);
    bool caching = wide.get_EnableDnsCaching();
    wide.put_EnableDnsCaching(!caching);
    EXPECT_EQ(other.get_EnableDnsCaching(), !caching);
    other.put_DefaultUtf8(true);
    EXPECT_TRUE(g.get_DefaultUtf8());
    EXPECT_TRUE(VnGlobal().get_Utf8()) << "new objects start with Utf8 true regardless";
}

TEST_F(GlobalFaces, ThreadPoolLogPathTrimsAndBlankTurnsItOff)
{
    g.put_ThreadPoolLogPath("  /tmp/vorn-pool.log ");
    EXPECT_STREQ(g.threadPoolLogPath(), "/tmp/vorn-pool.log");
    VnGlobalW wide;
    VnString s;
    wide.get_ThreadPoolLogPath(s);
    EXPECT_STREQ(s.getUtf8(), "/tmp/vorn-pool.log");
    g.put_ThreadPoolLogPath("   ");
    EXPECT_STREQ(g.threadPoolLogPath(), "");
    wide.put_ThreadPoolLogPath(L"/tmp/w.log");
    EXPECT_EQ(std::wstring(wide.threadPoolLogPath()), L"/tmp/w.log");
}

TEST_F(GlobalFaces, DnsClearCacheSucceedsAlsoWithCachingOff)
{
    g.put_EnableDnsCaching(false);
    g.put_LastMethodSuccess(false);
    EXPECT_TRUE(g.DnsClearCache());
    EXPECT_TRUE(g.get_LastMethodSuccess());
    EXPECT_TRUE(VnGlobalW().DnsClearCache());
}

// The numeric properties act on process-wide values; only the path, which
// goes through the object, refuses a damaged implementation.
TEST_F(GlobalFaces, DamagedImplementationStillReachesTheProcessValues)
{
    g.put_MaxThreads(17);
    g.put_ThreadPoolLogPath("/tmp/kept.log");
    ClsGlobal* impl = static_cast<ClsGlobal*>(g.getImpl());
    ASSERT_NE(impl, nullptr);
    impl->m_clsMagic = 0;
    EXPECT_EQ(g.get_MaxThreads(), 17);
    g.put_MaxThreads(18);
    g.put_ThreadPoolLogPath("/tmp/other.log");
    VnString s;
    g.get_ThreadPoolLogPath(s);
    EXPECT_STREQ(s.getUtf8(), "");
    impl->m_clsMagic = ClsBaseI::kMagic;
    EXPECT_EQ(g.get_MaxThreads(), 18);
    EXPECT_STREQ(g.threadPoolLogPath(), "/tmp/kept.log");
}
