// The Objective-C face of the Global class: NSNumber, BOOL and NSString
// properties over the process-wide values the C++ faces read too, and
// DnsClearCache. Every value is put back after the test.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>

#import "VnoGlobal.h"
#include "ObjcTestSupport.h"
#include "VnGlobal.h"

namespace {

// The process-wide values, saved and restored around each test.
class ObjcGlobal : public ::testing::Test {
protected:
    void SetUp() override
    {
        ansi = g.get_AnsiCodePage();
        ntlm = g.get_DefaultNtlmVersion();
        utf8 = g.get_DefaultUtf8();
        ttl = g.get_DnsTimeToLive();
        caching = g.get_EnableDnsCaching();
        threads = g.get_MaxThreads();
    }
    void TearDown() override
    {
        g.put_AnsiCodePage(ansi);
        g.put_DefaultNtlmVersion(ntlm);
        g.put_DefaultUtf8(utf8);
        g.put_DnsTimeToLive(ttl);
        g.put_EnableDnsCaching(caching);
        g.put_MaxThreads(threads);
        g.put_ThreadPoolLogPath("");
    }
    VnGlobal g;
    int ansi = 0, ntlm = 0, ttl = 0, threads = 0;
    bool utf8 = false, caching = false;
};

}  // namespace

TEST_F(ObjcGlobal, PropertiesReachTheProcessValues)
{
    Pool pool;
    VnoGlobal* o = [[[VnoGlobal alloc] init] autorelease];
    ASSERT_NE(o, nil);
    EXPECT_EQ([o.AnsiCodePage intValue], g.get_AnsiCodePage());

    o.AnsiCodePage = [NSNumber numberWithInt:1252];
    EXPECT_EQ(g.get_AnsiCodePage(), 1252);
    EXPECT_EQ([o.AnsiCodePage intValue], 1252);

    o.DefaultNtlmVersion = [NSNumber numberWithInt:2];
    EXPECT_EQ(g.get_DefaultNtlmVersion(), 2);
    EXPECT_EQ([o.DefaultNtlmVersion intValue], 2);

    o.DefaultUtf8 = !utf8;
    EXPECT_EQ(g.get_DefaultUtf8(), !utf8);
    EXPECT_EQ((bool)o.DefaultUtf8, !utf8);

    o.DnsTimeToLive = [NSNumber numberWithInt:12345];
    EXPECT_EQ(g.get_DnsTimeToLive(), 12345);
    EXPECT_EQ([o.DnsTimeToLive intValue], 12345);

    o.EnableDnsCaching = !caching;
    EXPECT_EQ(g.get_EnableDnsCaching(), !caching);
    EXPECT_EQ((bool)o.EnableDnsCaching, !caching);

    // MaxThreads is clamped to 1..500 as on the other faces.
    o.MaxThreads = [NSNumber numberWithInt:33];
    EXPECT_EQ(g.get_MaxThreads(), 33);
    o.MaxThreads = [NSNumber numberWithInt:9999];
    EXPECT_EQ([o.MaxThreads intValue], 500);

    // The log path is trimmed; blank turns it off.
    o.ThreadPoolLogPath = @"  /tmp/vorn-objc-pool.log ";
    EXPECT_EQ(str(o.ThreadPoolLogPath), "/tmp/vorn-objc-pool.log");
    EXPECT_STREQ(g.threadPoolLogPath(), "/tmp/vorn-objc-pool.log");
    o.ThreadPoolLogPath = @"  ";
    EXPECT_EQ(str(o.ThreadPoolLogPath), "");
}

TEST_F(ObjcGlobal, DnsClearCacheAndItsLog)
{
    Pool pool;
    VnoGlobal* o = [[[VnoGlobal alloc] init] autorelease];
    o.EnableDnsCaching = NO;
    EXPECT_TRUE([o DnsClearCache]);
    EXPECT_TRUE(o.LastMethodSuccess);
    EXPECT_NE(str(o.LastErrorText).find("DnsClearCache"), std::string::npos) << str(o.LastErrorText);
    o.EnableDnsCaching = YES;
    EXPECT_TRUE([o DnsClearCache]);

    // Without its C++ object every call fails plainly.
    VnoGlobal* empty = [[[VnoGlobal alloc] init] autorelease];
    VnGlobal* held = [empty CppImplObj];
    [empty clearCppImplObj];
    EXPECT_FALSE([empty DnsClearCache]);
    [empty setCppImplObj:held];
    EXPECT_TRUE([empty DnsClearCache]);
}
