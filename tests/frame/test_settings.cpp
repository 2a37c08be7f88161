// Process-wide settings: VnSettings defaults and code pages, and the Global
// implementation whose properties all act on the same shared values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VnLog.h"
#include "VnSettings.h"
#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/XString.h"
#include "crypto/VornRand.h"
#include "frame/ClsGlobal.h"
#include "frame/LogBase.h"
#include "frame/vnThreadPool.h"
#include "net/DnsCache.h"

namespace {

// Owns one reference of a ClsGlobal.
struct GlobalRef {
    // The pointer is stored as returned, with no check here, so a test that wants a clean failure
    // asserts g.p before it uses operator->.
    GlobalRef() : p(ClsGlobal::createNewCls()) {}
    ~GlobalRef()
    {
        if (p)
            p->deleteSelf();
    }
    // Two holders of the same pointer would each call deleteSelf on it, so copying is ruled out.
    GlobalRef(const GlobalRef&) = delete;
    GlobalRef& operator=(const GlobalRef&) = delete;
    ClsGlobal* operator->() const { return p; }
    ClsGlobal* p;
};

// Reads the path through the object's getter and returns a std::string of its own, since x and its
// buffer end with this call. With no path set the result is "".
std::string logPath(ClsGlobal* g)
{
    XString x;
    g->get_ThreadPoolLogPath(x);
    return x.getUtf8();
}

}  // namespace

// The values are static and shared by the process, so these checks hold only while no earlier test
// has left a changed value behind. The tests below that change one of them put it back for this
// reason.
TEST(SettingsTest, DefaultsBeforeAnythingIsSet)
{
    // 262144 is 256 * 1024 and 4194304 is 4 * 1024 * 1024, so the receive default is sixteen times
    // the send default.
    EXPECT_EQ(VnSettings::m_socketSendBufSize, 262144);
    EXPECT_EQ(VnSettings::m_socketRecvBufSize, 4194304);
    EXPECT_EQ(VnSettings::m_defaultNtlmVersion, 2);
    EXPECT_TRUE(VnSettings::m_trustSystemCaRoots);
    EXPECT_FALSE(VnSettings::m_utf8Default);
    EXPECT_FALSE(VnSettings::m_verboseSsl);
    EXPECT_FALSE(VnSettings::m_verboseMime);
    EXPECT_TRUE(VnSettings::validateHeap());

    GlobalRef g;
    ASSERT_TRUE(g.p);
    EXPECT_EQ(g->get_MaxThreads(), 100);
    EXPECT_FALSE(g->get_EnableDnsCaching());
    EXPECT_EQ(g->get_DnsTimeToLive(), 0);
    EXPECT_EQ(g->get_DefaultNtlmVersion(), 2);
    EXPECT_FALSE(g->get_DefaultUtf8());
    EXPECT_FALSE(ClsGlobal::get_KeepStringResult());
    EXPECT_EQ(logPath(g.p), "");
}

TEST(SettingsTest, CodePagesGoToThePlatformValues)
{
    // The starting code pages belong to the platform, so they are saved instead of assumed, and
    // the last two lines restore them.
    const unsigned ansi = Psdk::getAnsiCodePage();
    const unsigned oem = Psdk::getOemCodePage();

    // Two different numbers are used so that a mix-up of the ANSI and OEM settings would show.
    VnSettings::setAnsiCodePage(1251);
    VnSettings::setOemCodePage(866);
    EXPECT_EQ(Psdk::getAnsiCodePage(), 1251u);
    EXPECT_EQ(Psdk::getOemCodePage(), 866u);
    EXPECT_EQ(VnSettings::getAnsiCodePage(), 1251);
    EXPECT_EQ(VnSettings::getOemCodePage(), 866);

    GlobalRef g;
    EXPECT_EQ(g->get_AnsiCodePage(), 1251);
    // The opposite direction: a write through the object must be visible in the static getter.
    g->put_AnsiCodePage(1252);
    EXPECT_EQ(VnSettings::getAnsiCodePage(), 1252);

    Psdk::setAnsiCodePage(ansi);
    Psdk::setOemCodePage(oem);
}

// The accepted range is 1 to 500. Values outside it move to the nearer end and are not refused: -7
// becomes 1, 501 becomes 500, and 1 << 30 also becomes 500.
TEST(SettingsTest, MaxThreadsIsClamped)
{
    struct Case {
        const char* name;
        int put;
        int expect;
    };
    const std::vector<Case> cases = {
        {"zero", 0, 1},     {"negative", -7, 1},   {"one", 1, 1},       {"typical", 37, 37},
        {"limit", 500, 500}, {"above", 501, 500}, {"huge", 1 << 30, 500},
    };
    GlobalRef g;
    for (const Case& c : cases) {
        g->put_MaxThreads(c.put);
        EXPECT_EQ(g->get_MaxThreads(), c.expect) << c.name;
        // The pool itself must hold the clamped number, not just the property that reports it.
        EXPECT_EQ(_vnThreadPool::getThreadPoolSize(), c.expect) << c.name;
    }
    g->put_MaxThreads(100);
}

TEST(SettingsTest, ThreadPoolLogPathIsTrimmedAndBlankTurnsItOff)
{
    GlobalRef g;
    XString path;
    path.setFromUtf8("  /tmp/vorn-pool.log \t");
    g->put_ThreadPoolLogPath(path);
    EXPECT_EQ(logPath(g.p), "/tmp/vorn-pool.log");
    XString direct;
    // The return value tells whether a path is set: true here, false once the blank path has been
    // put.
    EXPECT_TRUE(_vnThreadPool::getThreadPoolLogPath(direct));
    EXPECT_STREQ(direct.getUtf8(), "/tmp/vorn-pool.log");

    XString blank;
    blank.setFromUtf8("    ");
    // Four spaces trim down to nothing, and an empty path means no log.
    g->put_ThreadPoolLogPath(blank);
    EXPECT_EQ(logPath(g.p), "");
    EXPECT_FALSE(_vnThreadPool::getThreadPoolLogPath(direct));

    // The caller's string is not trimmed in place.
    EXPECT_STREQ(path.getUtf8(), "  /tmp/vorn-pool.log \t");
}

TEST(SettingsTest, TwoGlobalObjectsShareEveryValue)
{
    GlobalRef a;
    GlobalRef b;
    a->put_MaxThreads(42);
    a->put_EnableDnsCaching(true);
    a->put_DnsTimeToLive(30000);
    a->put_DefaultNtlmVersion(1);
    a->put_DefaultUtf8(true);
    // The accessor is static, so this value is shared without any object at all.
    ClsGlobal::put_KeepStringResult(true);

    EXPECT_EQ(b->get_MaxThreads(), 42);
    EXPECT_TRUE(b->get_EnableDnsCaching());
    EXPECT_TRUE(DnsCache::m_dnsCachingEnabled);
    EXPECT_EQ(b->get_DnsTimeToLive(), 30000);
    EXPECT_EQ(DnsCache::m_timeToLiveMs, 30000u);
    EXPECT_EQ(b->get_DefaultNtlmVersion(), 1);
    EXPECT_EQ(VnSettings::m_defaultNtlmVersion, 1);
    EXPECT_TRUE(b->get_DefaultUtf8());
    EXPECT_TRUE(VnSettings::m_utf8Default);
    EXPECT_TRUE(ClsGlobal::get_KeepStringResult());

    // Nothing else reads the UTF-8 default: public objects still start in UTF-8.
    VnLog log;
    EXPECT_TRUE(log.get_Utf8());

    // Restoring through b and reading through a checks sharing the other way round and leaves the
    // defaults for later tests.
    b->put_MaxThreads(100);
    b->put_EnableDnsCaching(false);
    b->put_DnsTimeToLive(0);
    b->put_DefaultNtlmVersion(2);
    b->put_DefaultUtf8(false);
    ClsGlobal::put_KeepStringResult(false);
    EXPECT_EQ(a->get_MaxThreads(), 100);
    EXPECT_FALSE(a->get_DefaultUtf8());
}

TEST(SettingsTest, DnsClearCacheSucceedsWithCachingOnOrOff)
{
    GlobalRef g;
    // With caching off the insert stores nothing, so the lookup misses anyway; with caching on,
    // the miss proves that the clear removed the entry.
    for (bool on : {false, true}) {
        g->put_EnableDnsCaching(on);
        DnsCache::dnsCacheInsert("cached.example", "192.0.2.1");
        EXPECT_TRUE(g->DnsClearCache()) << on;
        XString text;
        g->get_LastErrorText(text);
        // The method's name has to be in the log even though the call succeeded.
        EXPECT_NE(std::string(text.getUtf8()).find("DnsClearCache"), std::string::npos) << on;
        StringBuffer ip;
        EXPECT_FALSE(DnsCache::dnsCacheLookup("cached.example", ip)) << on;
    }
    g->put_EnableDnsCaching(false);
}

TEST(SettingsTest, InitializeMultithreadedSeedsTheRandomSource)
{
    VnSettings::initializeMultithreaded();
    EXPECT_TRUE(VornRand::m_initialized.load());
    DataBuffer a;
    DataBuffer b;
    ASSERT_TRUE(VornRand::randomBytes(32, a));
    ASSERT_TRUE(VornRand::randomBytes(32, b));
    EXPECT_EQ(a.getSize(), 32u);
    // Two honest 32-byte draws match with a chance of 1 in 2^256, so equal buffers would mean that
    // the source repeats itself.
    EXPECT_FALSE(a.equals(b));
}

// New logs take the process-wide TLS and MIME detail switches at birth;
// logs that already exist keep what they had.
TEST(SettingsTest, NewLogsCopyTheTlsAndMimeDetailSwitches)
{
    // The order of the three constructions and the switch changes between them is the test itself:
    // before is built with both switches off, after with both on, reset with both off again.
    LogNull before;
    VnSettings::m_verboseSsl = true;
    VnSettings::m_verboseMime = true;
    LogNull after;
    // Switching off before the checks also shows that after holds a copy: it still reads 1 below.
    VnSettings::m_verboseSsl = false;
    VnSettings::m_verboseMime = false;
    LogNull reset;
    EXPECT_EQ(before.m_verboseTls, 0);
    EXPECT_EQ(before.m_verboseMime, 0);
    EXPECT_EQ(after.m_verboseTls, 1);
    EXPECT_EQ(after.m_verboseMime, 1);
    EXPECT_EQ(reset.m_verboseTls, 0);
    EXPECT_EQ(reset.m_verboseMime, 0);
}
