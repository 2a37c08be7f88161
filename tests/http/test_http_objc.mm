// The Objective-C faces of the HTTP client and its objects against the
// scripted peer: NSString and NSData in and out, nil and NO on failure, the
// delegate's events, returned responses and tasks wrapped, and VnoUrl and
// VnoNtlm.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "HttpTestSupport.h"
#import "VnoHttp.h"
#import "VnoHttpProgress.h"
#import "VnoHttpRequest.h"
#import "VnoHttpResponse.h"
#import "VnoNtlm.h"
#import "VnoTask.h"
#import "VnoUrl.h"
#include "ObjcTestSupport.h"
#include "VornTestSupport.h"

@interface HttpWatcher : VnoHttpProgress {
@public
    int hundreds;
    int beginSends;
    int redirects;
}
@end

@implementation HttpWatcher
- (void)PercentDone:(NSNumber *)pctDone abort:(BOOL *)abort
{
    if ([pctDone intValue] == 100)
        ++hundreds;
    *abort = NO;
}
- (void)HttpBeginSend
{
    ++beginSends;
}
- (void)HttpRedirect:(NSString *)url redirectUrl:(NSString *)redirectUrl abort:(BOOL *)abort
{
    (void)url;
    (void)redirectUrl;
    ++redirects;
    // Only exactly YES aborts.
    *abort = (BOOL)2;
}
@end

namespace {

NSString* ns(const std::string& s) { return [NSString stringWithUTF8String:s.c_str()]; }

// The scripted peer on 127.0.0.1, inside the test's autorelease pool.
class ObjcHttpPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = vorn_test::startHttpPeer(m_peer);
        if (port <= 0)
            GTEST_SKIP() << "python3 peer did not start";
    }
    Pool m_pool;
    vorn_test::ServerProcess m_peer;
    int port = -1;
};

}  // namespace

TEST_F(ObjcHttpPeer, RequestsEventsAndObjects)
{
    std::string base = "http://127.0.0.1:" + std::to_string(port);

    VnoHttp* http = [[[VnoHttp alloc] init] autorelease];
    HttpWatcher* watcher = [[[HttpWatcher alloc] init] autorelease];
    [http setEventCallbackObject:watcher];
    NSString* text = [http QuickGetStr:ns(base + "/redir?n=0&final=/text%3Fb%3D" + std::string(1000, '4'))];
    ASSERT_NE(text, nil) << str(http.LastErrorText);
    EXPECT_EQ(str(text), std::string(500, 'D'));
    EXPECT_EQ(watcher->hundreds, 1);
    EXPECT_EQ(watcher->beginSends, 2);
    EXPECT_EQ(watcher->redirects, 1);
    EXPECT_EQ([http.LastStatus intValue], 200);
    EXPECT_TRUE(http.WasRedirected);

    EXPECT_EQ([http QuickGetStr:ns(base + "/status?code=500")], nil);
    EXPECT_FALSE(http.LastMethodSuccess);

    NSData* bytes = [http QuickGet:ns(base + "/chunked?size=3000&chunk=100")];
    ASSERT_NE(bytes, nil);
    EXPECT_EQ([bytes length], 3000u);

    VnoHttpRequest* req = [[[VnoHttpRequest alloc] init] autorelease];
    [req UsePost];
    req.Path = @"/echo";
    [req AddParam:@"color" value:@"blue"];
    VnoHttpResponse* resp = [http SynchronousRequest:@"127.0.0.1" port:[NSNumber numberWithInt:port] ssl:NO req:req];
    ASSERT_NE(resp, nil) << str(http.LastErrorText);
    EXPECT_EQ([resp.StatusCode intValue], 200);
    EXPECT_NE(str(resp.BodyStr).find("color=blue"), std::string::npos);
    EXPECT_EQ([http SynchronousRequest:@"127.0.0.1" port:[NSNumber numberWithInt:port] ssl:NO req:nil], nil);

    VnoTask* task = [http QuickGetObjAsync:ns(base + "/echo?task=1")];
    ASSERT_NE(task, nil);
    ASSERT_TRUE([task RunSynchronously]);
    VnoHttpResponse* loaded = [[[VnoHttpResponse alloc] init] autorelease];
    ASSERT_TRUE([loaded LoadTaskResult:task]);
    EXPECT_NE(str(loaded.BodyStr).find("task=1"), std::string::npos);

    http.Accept = @"text/plain";
    EXPECT_EQ(str(http.Accept), "text/plain");
    http.MaxResponseSize = [NSNumber numberWithUnsignedLong:12345];
    EXPECT_EQ([http.MaxResponseSize unsignedLongValue], 12345u);
    [http setEventCallbackObject:nil];
}

TEST(ObjcHttp, UrlAndNtlm)
{
    Pool pool;
    // The request, response and URL classes derive straight from NSObject;
    // the request and response carry the shared members themselves, the
    // client takes VnoObject's.
    for (Class c : {[VnoHttpRequest class], [VnoHttpResponse class], [VnoUrl class]})
        EXPECT_EQ([c superclass], [NSObject class]) << [NSStringFromClass(c) UTF8String];
    EXPECT_EQ([[VnoHttp class] superclass], NSClassFromString(@"VnoObject"));
    VnoHttpRequest* req = [[[VnoHttpRequest alloc] init] autorelease];
    req.VerboseLogging = YES;
    EXPECT_EQ(req.VerboseLogging, YES);
    EXPECT_NE(req.Version, nil);
    VnoUrl* url = [[[VnoUrl alloc] init] autorelease];
    // The URL object has no log or shared settings of its own.
    for (SEL sel : {@selector(LastErrorText), @selector(LastMethodSuccess), @selector(VerboseLogging),
                    @selector(DebugLogFilePath), @selector(Version), @selector(SaveLastError:)})
        EXPECT_FALSE([url respondsToSelector:sel]) << sel_getName(sel);
    EXPECT_TRUE([url respondsToSelector:@selector(stringWithUtf8:)]);
    ASSERT_TRUE([url ParseUrl:@"https://u:p@www.example.com:8443/a/b?q=1#f"]);
    EXPECT_EQ(str(url.Host), "www.example.com");
    EXPECT_EQ([url.Port intValue], 8443);
    EXPECT_TRUE(url.Ssl);
    EXPECT_EQ(str(url.HostType), "dns");
    EXPECT_EQ(str(url.Login), "u");
    EXPECT_EQ(str(url.Password), "p");
    EXPECT_EQ(str(url.Path), "/a/b");
    EXPECT_EQ(str(url.Query), "q=1");
    EXPECT_EQ(str(url.Frag), "f");

    VnoNtlm* ntlm = [[[VnoNtlm alloc] init] autorelease];
    ntlm.UserName = @"objc";
    NSString* t1 = [ntlm GenType1];
    ASSERT_NE(t1, nil);
    EXPECT_NE(str([ntlm ParseType1:t1]).find("<ntmlType1>"), std::string::npos);
    EXPECT_EQ([ntlm GenType3:@"bm90IGEgdHlwZSAy"], nil);
    EXPECT_TRUE([ntlm SetFlag:@"Z" on:YES]);
}

TEST_F(ObjcHttpPeer, RequestUploadsFilesByPath)
{
    std::string dir = vorntest::makeTempDir("vn-objc-upload");
    std::ofstream(dir + "/first.txt") << "first file";
    std::ofstream(dir + "/second.csv") << "a,b\n1,2\n";

    // The second keyword is path:, as in the C++ members' argument lists.
    VnoHttpRequest* req = [[[VnoHttpRequest alloc] init] autorelease];
    EXPECT_FALSE([req respondsToSelector:NSSelectorFromString(@"AddFileForUpload:filePath:")]);
    [req UseUpload];
    req.Path = @"/multipart";
    EXPECT_TRUE([req AddFileForUpload:@"one" path:ns(dir + "/first.txt")]);
    EXPECT_TRUE([req AddFileForUpload2:@"two" path:ns(dir + "/second.csv") contentType:@"text/csv"]);
    VnoHttp* http = [[[VnoHttp alloc] init] autorelease];
    VnoHttpResponse* resp = [http SynchronousRequest:@"127.0.0.1" port:[NSNumber numberWithInt:port] ssl:NO req:req];
    ASSERT_NE(resp, nil) << str(http.LastErrorText);
    std::string j = str(resp.BodyStr);
    EXPECT_NE(j.find("\"name\": \"one\", \"filename\": \"first.txt\""), std::string::npos) << j;
    EXPECT_NE(j.find("\"text\": \"first file\""), std::string::npos) << j;
    EXPECT_NE(j.find("\"name\": \"two\", \"filename\": \"second.csv\", \"type\": \"text/csv\""),
              std::string::npos)
        << j;
    EXPECT_NE(j.find("\"text\": \"a,b\\n1,2\\n\""), std::string::npos) << j;
    vorntest::removeTree(dir);
}
