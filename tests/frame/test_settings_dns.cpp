// The process-wide DNS cache behind Global's EnableDnsCaching, DnsTimeToLive
// and DnsClearCache: switched off it neither stores nor answers; entries
// expire by their time to live and age out through the two generations.
#include <gtest/gtest.h>

#include <string>

#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "net/DnsCache.h"

namespace {

class DnsCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(DnsCache::isFinalized());
        DnsCache::m_dnsCachingEnabled = true;
        DnsCache::m_timeToLiveMs = 0;
        DnsCache::dnsCacheClear();
    }
    void TearDown() override
    {
        DnsCache::dnsCacheClear();
        DnsCache::m_dnsCachingEnabled = false;
        DnsCache::m_timeToLiveMs = 0;
    }

    static std::string lookup(const char* host)
    {
        StringBuffer out;
        out.append("stale");
        bool found = DnsCache::dnsCacheLookup(host, out);
        if (!found) {
            EXPECT_EQ(out.getSize(), 0u) << "out is cleared on a miss: " << host;
            return "(miss)";
        }
        return out.getString();
    }
};

}  // namespace

TEST_F(DnsCacheTest, AnswersWhatWasInsertedUntilCleared)
{
    DnsCache::dnsCacheInsert("a.example", "192.0.2.1");
    DnsCache::dnsCacheInsert("b.example", "2001:db8::2");
    DnsCache::dnsCacheInsert("a.example", "192.0.2.9");  // replaces
    EXPECT_EQ(lookup("a.example"), "192.0.2.9");
    EXPECT_EQ(lookup("b.example"), "2001:db8::2");
    // Host names are compared exactly as given.
    EXPECT_EQ(lookup("A.example"), "(miss)");
    EXPECT_EQ(lookup(nullptr), "(miss)");

    DnsCache::dnsCacheClear();
    EXPECT_EQ(lookup("a.example"), "(miss)");
    // A clear leaves the cache usable.
    DnsCache::dnsCacheInsert("a.example", "192.0.2.3");
    EXPECT_EQ(lookup("a.example"), "192.0.2.3");
}

TEST_F(DnsCacheTest, SwitchedOffNothingIsStoredOrAnswered)
{
    DnsCache::dnsCacheInsert("kept.example", "192.0.2.7");
    DnsCache::m_dnsCachingEnabled = false;
    EXPECT_EQ(lookup("kept.example"), "(miss)");
    DnsCache::dnsCacheInsert("dropped.example", "192.0.2.8");
    DnsCache::m_dnsCachingEnabled = true;
    EXPECT_EQ(lookup("dropped.example"), "(miss)");
    EXPECT_EQ(lookup("kept.example"), "192.0.2.7");
}

TEST_F(DnsCacheTest, TimeToLiveExpiresAndDropsEntries)
{
    DnsCache::m_timeToLiveMs = 3600 * 1000;
    DnsCache::dnsCacheInsert("long.example", "192.0.2.10");
    EXPECT_EQ(lookup("long.example"), "192.0.2.10");

    DnsCache::m_timeToLiveMs = 1;
    DnsCache::dnsCacheInsert("short.example", "192.0.2.11");
    Psdk::sleepMs(20);
    EXPECT_EQ(lookup("short.example"), "(miss)");
    // The expired entry is gone, not merely hidden: a longer lifetime does
    // not bring it back.
    DnsCache::m_timeToLiveMs = 0;
    EXPECT_EQ(lookup("short.example"), "(miss)");
    EXPECT_EQ(lookup("long.example"), "192.0.2.10");
}

TEST_F(DnsCacheTest, OldEntriesAgeOutThroughTheGenerations)
{
    auto host = [](const char* prefix, int i) { return std::string(prefix) + std::to_string(i) + ".example"; };
    for (int i = 0; i < DnsCache::kRotateAfter; ++i)
        DnsCache::dnsCacheInsert(host("first", i).c_str(), "192.0.2.1");
    // The next insert starts a new generation; the first one still answers.
    DnsCache::dnsCacheInsert("second0.example", "192.0.2.2");
    EXPECT_EQ(lookup("first0.example"), "192.0.2.1");
    EXPECT_EQ(lookup(host("first", DnsCache::kRotateAfter - 1).c_str()), "192.0.2.1");

    for (int i = 1; i < DnsCache::kRotateAfter; ++i)
        DnsCache::dnsCacheInsert(host("second", i).c_str(), "192.0.2.2");
    DnsCache::dnsCacheInsert("third0.example", "192.0.2.3");
    EXPECT_EQ(lookup("first0.example"), "(miss)");
    EXPECT_EQ(lookup("second0.example"), "192.0.2.2");
    EXPECT_EQ(lookup("third0.example"), "192.0.2.3");

    // A null host only rotates.
    DnsCache::dnsCacheInsert(nullptr, "192.0.2.4");
    EXPECT_EQ(lookup("second0.example"), "(miss)");
    EXPECT_EQ(lookup("third0.example"), "192.0.2.3");
}
