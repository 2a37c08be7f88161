// The Objective-C faces of Upload and Cgi: the request as NSData, numbers
// as NSNumber, nil for a parameter that arrived without a value.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#import "VnoCgi.h"
#import "VnoUpload.h"
#include "ObjcTestSupport.h"

TEST(ObjcUpload, RequestToMemory)
{
    Pool pool;
    VnoUpload* up = [[[VnoUpload alloc] init] autorelease];
    up.Hostname = @"HTTP://Example.TEST/x";
    EXPECT_EQ(str(up.Hostname), "example.test");
    up.Path = @"/p";
    [up AddParam:@"k" value:@"v"];
    NSData* req = [up UploadToMemory];
    ASSERT_NE(req, nil);
    std::string s(static_cast<const char*>([req bytes]), [req length]);
    EXPECT_EQ(s.rfind("POST /p HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(s.substr(s.size() - 4), "--\r\n");
    EXPECT_EQ([up.NumBytesSent unsignedLongValue], (unsigned long)[req length]);
    up.ChunkSize = [NSNumber numberWithInt:100];
    EXPECT_EQ([up.ChunkSize intValue], 300);
    // No host: the blocking upload fails at once.
    up.Hostname = @"";
    EXPECT_FALSE([up BlockingUpload]);
    [up setEventCallbackObject:nil];
    EXPECT_FALSE([up BlockingUpload]);
}

TEST(ObjcCgi, QueryString)
{
    Pool pool;
    setenv("REQUEST_METHOD", "GET", 1);
    setenv("QUERY_STRING", "a=1&flag", 1);
    VnoCgi* cgi = [[[VnoCgi alloc] init] autorelease];
    EXPECT_TRUE([cgi ReadRequest]);
    EXPECT_TRUE([cgi IsGet]);
    EXPECT_EQ([cgi.NumParams intValue], 2);
    EXPECT_EQ(str([cgi GetParam:@"a"]), "1");
    EXPECT_EQ(str([cgi GetParam:@"flag"]), "(nil)");
    EXPECT_EQ(str([cgi GetParamName:[NSNumber numberWithInt:1]]), "flag");
    EXPECT_EQ([[cgi GetUploadSize:[NSNumber numberWithInt:0]] unsignedLongValue], 0ul);
    unsetenv("REQUEST_METHOD");
    unsetenv("QUERY_STRING");
}
