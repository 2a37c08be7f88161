// The Objective-C face of the Socket class: a loopback conversation with
// NSString and NSData, nil and NO on failure, returned sockets wrapped, and
// the bytes of a background receive read through the AsyncReceivedBytes
// property.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#import "VnoSocket.h"
#import "VnoTask.h"
#include "ObjcTestSupport.h"

TEST(ObjcSocket, LoopbackConversation)
{
    Pool pool;
    VnoSocket* listener = [[[VnoSocket alloc] init] autorelease];
    ASSERT_TRUE([listener BindAndListen:[NSNumber numberWithInt:0] backlog:[NSNumber numberWithInt:5]]) << str(listener.LastErrorText);
    int port = [listener.ListenPort intValue];
    ASSERT_TRUE([listener AsyncAcceptStart:[NSNumber numberWithInt:3000]]);

    VnoSocket* client = [[[VnoSocket alloc] init] autorelease];
    client.MaxReadIdleMs = [NSNumber numberWithInt:2000];
    ASSERT_TRUE([client Connect:@"127.0.0.1" port:[NSNumber numberWithInt:port] ssl:NO maxWaitMs:[NSNumber numberWithInt:2000]]);
    while (!listener.AsyncAcceptFinished)
        [listener SleepMs:[NSNumber numberWithInt:5]];
    VnoSocket* server = [listener AsyncAcceptSocket];
    ASSERT_NE(server, nil) << str(listener.AsyncAcceptLog);
    server.MaxReadIdleMs = [NSNumber numberWithInt:2000];

    ASSERT_TRUE([client SendString:@"caf\u00e9\r\n"]);
    server.StringCharset = @"utf-8";
    EXPECT_EQ(str([server ReceiveToCRLF]), "caf\xC3\xA9\r\n");
    const char raw[] = {1, 2, 3};
    ASSERT_TRUE([server SendBytes:[NSData dataWithBytes:raw length:3]]);
    NSData* got = [client ReceiveBytesN:[NSNumber numberWithInt:3]];
    ASSERT_NE(got, nil);
    EXPECT_EQ([got length], 3u);

    // A background receive: its bytes are a property, an empty NSData before.
    EXPECT_NE(client.AsyncReceivedBytes, nil);
    EXPECT_EQ([client.AsyncReceivedBytes length], 0u);
    ASSERT_TRUE([client AsyncReceiveBytes]);
    const char more[] = {7, 8, 9, 10};
    ASSERT_TRUE([server SendBytes:[NSData dataWithBytes:more length:4]]);
    for (int i = 0; i < 400 && !client.AsyncReceiveFinished; ++i)
        [client SleepMs:[NSNumber numberWithInt:5]];
    ASSERT_TRUE(client.AsyncReceiveSuccess) << str(client.AsyncReceiveLog);
    NSData* bg = client.AsyncReceivedBytes;
    ASSERT_EQ([bg length], 4u);
    EXPECT_EQ(memcmp([bg bytes], more, 4), 0);

    server.MaxReadIdleMs = [NSNumber numberWithInt:200];
    EXPECT_EQ([server ReceiveString], nil) << "a failed receive gives nil";
    EXPECT_EQ([server.ReceiveFailReason intValue], 5);
    EXPECT_EQ(str(server.SessionLog), "") << "an empty log is an empty string";
    EXPECT_FALSE([server TakeSocket:nil]);
    server.Ssl = (BOOL)2;
    EXPECT_FALSE(server.Ssl) << "only YES sets a BOOL property";
    EXPECT_TRUE([client Close:[NSNumber numberWithInt:500]]);
}
