// The Objective-C faces of Imap, Mailboxes and MessageSet: NSNumber and
// NSString conversions, nil for failed object results and a session against
// Dovecot.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#import "VnoEmail.h"
#import "VnoImap.h"
#import "VnoMailboxes.h"
#import "VnoMessageSet.h"
#import "VnoTask.h"
#include "ImapTestSupport.h"
#include "ObjcTestSupport.h"
#include "TestPki.h"
#include "VornTestSupport.h"

TEST(ObjcImap, OfflineMembers)
{
    Pool pool;
    VnoMessageSet* set = [[[VnoMessageSet alloc] init] autorelease];
    EXPECT_TRUE([set FromCompactString:@"1:3,7"]);
    EXPECT_EQ([set.Count intValue], 4);
    EXPECT_EQ(str([set ToCompactString]), "1:3,7");
    EXPECT_EQ([[set GetId:[NSNumber numberWithInt:9]] intValue], -1);
    VnoMailboxes* boxes = [[[VnoMailboxes alloc] init] autorelease];
    EXPECT_EQ([[boxes GetMailboxIndex:@"INBOX"] intValue], -1);
    VnoImap* imap = [[[VnoImap alloc] init] autorelease];
    EXPECT_EQ([imap.Port intValue], 143);
    EXPECT_EQ(str(imap.SeparatorChar), ".");
    EXPECT_EQ(str(imap.LastResponse), "");
    EXPECT_EQ([imap Search:@"ALL" bUid:YES], nil) << "no mailbox selected";
}

TEST(ObjcImap, SessionAgainstDovecot)
{
    vorn_test::DovecotServer* server = vorn_test::DovecotEnv::get();
    if (!server)
        GTEST_SKIP() << "dovecot is not installed";
    ASSERT_TRUE(server->addMessage("ObjcBox", "Subject: from objc\r\n\r\nbody\r\n"));
    Pool pool;
    VnoImap* imap = [[[VnoImap alloc] init] autorelease];
    imap.Port = [NSNumber numberWithInt:server->imapPort()];
    imap.ReadTimeout = [NSNumber numberWithInt:5];
    ASSERT_TRUE([imap Connect:@"127.0.0.1"]);
    ASSERT_TRUE([imap Login:[NSString stringWithUTF8String:server->user().c_str()]
                   password:[NSString stringWithUTF8String:server->password().c_str()]]);
    ASSERT_TRUE([imap SelectMailbox:@"ObjcBox"]);
    VnoMessageSet* all = [imap Search:@"ALL" bUid:NO];
    ASSERT_NE(all, nil);
    EXPECT_EQ([all.Count intValue], 1);
    VnoEmail* e = [imap FetchSingle:[NSNumber numberWithInt:1] bUid:NO];
    ASSERT_NE(e, nil);
    EXPECT_EQ(str(e.Subject), "from objc");
    EXPECT_EQ([imap FetchSingle:[NSNumber numberWithInt:4242] bUid:YES], nil);
    VnoMailboxes* boxes = [imap ListMailboxes:@"" wildcardedMailbox:@"Objc*"];
    ASSERT_NE(boxes, nil);
    EXPECT_EQ([boxes.Count intValue], 1);
    EXPECT_TRUE([imap Logout]);
}

TEST(ObjcImap, PfxSourcesAndStoreFlagsKeywords)
{
    vorn_test::DovecotServer* server = vorn_test::DovecotEnv::get();
    if (!server)
        GTEST_SKIP() << "dovecot is not installed";
    Pool pool;
    VnoImap* imap = [[[VnoImap alloc] init] autorelease];
    if (vorntest::TestPki::ok()) {
        std::string pfx = vorntest::TestPki::path("client.pfx");
        EXPECT_TRUE([imap AddPfxSourceFile:[NSString stringWithUTF8String:pfx.c_str()] password:@"secret"])
            << str(imap.LastErrorText);
        EXPECT_FALSE([imap AddPfxSourceFile:[NSString stringWithUTF8String:pfx.c_str()] password:@"wrong"]);
        std::vector<unsigned char> bytes = vorntest::readFile(pfx);
        NSData* data = [NSData dataWithBytes:bytes.data() length:bytes.size()];
        EXPECT_TRUE([imap AddPfxSourceData:data password:@"secret"]) << str(imap.LastErrorText);
    }
    ASSERT_TRUE(server->addMessage("FlagBox", "Subject: flags\r\n\r\nbody\r\n"));
    imap.Port = [NSNumber numberWithInt:server->imapPort()];
    imap.ReadTimeout = [NSNumber numberWithInt:5];
    ASSERT_TRUE([imap Connect:@"127.0.0.1"]);
    ASSERT_TRUE([imap Login:[NSString stringWithUTF8String:server->user().c_str()]
                   password:[NSString stringWithUTF8String:server->password().c_str()]]);
    ASSERT_TRUE([imap SelectMailbox:@"FlagBox"]);
    ASSERT_TRUE([imap StoreFlags:[NSNumber numberWithInt:1] bUid:NO flagName:@"\\Flagged"
                           value:[NSNumber numberWithInt:1]]) << str(imap.LastErrorText);
    EXPECT_NE(str([imap FetchFlags:[NSNumber numberWithInt:1] bUid:NO]).find("\\Flagged"), std::string::npos);
    VnoTask* t = [imap StoreFlagsAsync:[NSNumber numberWithInt:1] bUid:NO flagName:@"\\Flagged"
                                 value:[NSNumber numberWithInt:0]];
    ASSERT_NE(t, nil);
    ASSERT_TRUE([t Run] && [t Wait:[NSNumber numberWithInt:20000]]);
    EXPECT_TRUE([t GetResultBool]);
    EXPECT_EQ(str([imap FetchFlags:[NSNumber numberWithInt:1] bUid:NO]).find("\\Flagged"), std::string::npos);
    EXPECT_TRUE([imap Logout]);
}
