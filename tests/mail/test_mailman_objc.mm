// The Objective-C face of the mail manager: NSString and NSNumber
// properties, an e-mail made from MIME, a send to aiosmtpd with a
// VnoMailManProgress delegate, its Async twin, and the EmailReceived event of
// a POP3 fetch from Dovecot.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#import "VnoEmail.h"
#import "VnoMailMan.h"
#import "VnoMailManProgress.h"
#import "VnoStringArray.h"
#import "VnoTask.h"
#include "DovecotServer.h"
#include "EventRecord.h"
#include "MailPeers.h"
#include "ObjcTestSupport.h"

@interface MailDelegate : VnoMailManProgress {
@public
    int m_infos;
    int m_received;
    char m_subject[64];
    // Where TaskCompleted is recorded: a task's last event comes from a pool
    // worker after Wait has returned.
    vorntest::EventRecord* m_tasks;
}
@end

@implementation MailDelegate
- (void)TaskCompleted:(VnoTask *)task
{
    (void)task;
    if (m_tasks)
        m_tasks->add("TaskCompleted");
}
- (void)ProgressInfo:(NSString *)name value:(NSString *)value
{
    (void)value;
    if ([name isEqualToString:@"SmtpCmdSent"])
        ++m_infos;
}
- (void)EmailReceived:(NSString *)subject
             fromAddr:(NSString *)fromAddr
             fromName:(NSString *)fromName
           returnPath:(NSString *)returnPath
             dateTime:(NSString *)dateTime
                 uidl:(NSString *)uidl
          sizeInBytes:(NSNumber *)sizeInBytes
{
    (void)fromAddr;
    (void)fromName;
    (void)returnPath;
    (void)dateTime;
    (void)uidl;
    (void)sizeInBytes;
    ++m_received;
    snprintf(m_subject, sizeof(m_subject), "%s", [subject UTF8String]);
}
@end

namespace {

NSString* ns(const std::string& s) { return [NSString stringWithUTF8String:s.c_str()]; }

}  // namespace

TEST(ObjcMailMan, PropertiesAndLocalWork)
{
    Pool pool;
    VnoMailMan* m = [[[VnoMailMan alloc] init] autorelease];
    EXPECT_EQ([m.SmtpPort intValue], 25);
    EXPECT_EQ(str(m.SmtpHost), "localhost");
    m.SmtpHost = @"mail.vorn.test";
    EXPECT_EQ(str(m.SmtpHost), "mail.vorn.test");
    VnoEmail* e = [m LoadMime:@"Subject: objc\r\n\r\nbody\r\n"];
    ASSERT_NE(e, nil);
    EXPECT_EQ(str(e.Subject), "objc");
    EXPECT_EQ([m LoadXmlEmailString:@"<nope/>"], nil);
    EXPECT_FALSE(m.LastMethodSuccess);
}

TEST(ObjcMailMan, SendWithDelegateAndAsync)
{
    if (!vorn_test::haveAiosmtpd())
        GTEST_SKIP() << "python3-aiosmtpd is not installed";
    Pool pool;
    vorn_test::AiosmtpdPeer server;
    ASSERT_TRUE(server.start());
    VnoMailMan* m = [[[VnoMailMan alloc] init] autorelease];
    m.SmtpHost = @"127.0.0.1";
    m.SmtpPort = [NSNumber numberWithInt:server.port()];
    vorntest::EventRecord tasks;
    MailDelegate* d = [[[MailDelegate alloc] init] autorelease];
    d->m_tasks = &tasks;
    [m setEventCallbackObject:d];
    NSString* mime = @"Subject: objc send\r\n\r\nbody\r\n";
    EXPECT_TRUE([m SendMime:@"a@vorn.test" recipients:@"b@vorn.test" mimeMsg:mime]) << str(m.LastErrorText);
    EXPECT_GE(d->m_infos, 3);
    VnoTask* t = [m SendMimeAsync:@"a@vorn.test" recipients:@"c@vorn.test" mimeMsg:mime];
    ASSERT_NE(t, nil);
    ASSERT_TRUE([t Run]);
    ASSERT_TRUE([t Wait:[NSNumber numberWithInt:20000]]);
    EXPECT_EQ(server.count(), 2);
    vorn_test::AiosmtpdPeer::Message got;
    ASSERT_TRUE(server.message(2, got));
    EXPECT_EQ(got.data, "Subject: objc send\r\n\r\nbody\r\n");
    // The delegate is not retained: it stays until the task's last event.
    EXPECT_TRUE(tasks.waitFor("TaskCompleted"));
    [m setEventCallbackObject:nil];
}

TEST(ObjcMailMan, EmailReceivedReachesTheDelegate)
{
    if (!vorn_test::DovecotServer::available())
        GTEST_SKIP() << "dovecot is not installed";
    Pool pool;
    vorn_test::DovecotServer dovecot;
    std::string why;
    ASSERT_TRUE(dovecot.start(&why)) << why;
    ASSERT_TRUE(dovecot.addMessage("INBOX", "From: x@vorn.test\r\nSubject: pop objc\r\n\r\nb\r\n"));
    VnoMailMan* m = [[[VnoMailMan alloc] init] autorelease];
    m.MailHost = @"127.0.0.1";
    m.MailPort = [NSNumber numberWithInt:dovecot.pop3Port()];
    m.PopUsername = ns(dovecot.user());
    m.PopPassword = ns(dovecot.password());
    MailDelegate* d = [[[MailDelegate alloc] init] autorelease];
    [m setEventCallbackObject:d];
    EXPECT_EQ([[m GetMailboxCount] intValue], 1);
    VnoStringArray* uidls = [m GetUidls];
    ASSERT_NE(uidls, nil);
    VnoEmail* e = [m FetchEmail:[uidls GetString:[NSNumber numberWithInt:0]]];
    ASSERT_NE(e, nil) << str(m.LastErrorText);
    EXPECT_EQ(d->m_received, 1);
    EXPECT_STREQ(d->m_subject, "pop objc");
    [m setEventCallbackObject:nil];
}

TEST(ObjcMailMan, QuickSendAndRecipientCheckKeywords)
{
    if (!vorn_test::haveAiosmtpd())
        GTEST_SKIP() << "python3-aiosmtpd is not installed";
    Pool pool;
    vorn_test::AiosmtpdPeer server;
    ASSERT_TRUE(server.start({"--refuse", "nobody@vorn.test"}));
    VnoMailMan* m = [[[VnoMailMan alloc] init] autorelease];
    m.SmtpPort = [NSNumber numberWithInt:server.port()];
    ASSERT_TRUE([m QuickSend:@"a@vorn.test" to:@"b@vorn.test" subject:@"quick" body:@"quick body"
                  smtpServer:@"127.0.0.1"]) << str(m.LastErrorText);
    VnoTask* t = [m QuickSendAsync:@"a@vorn.test" to:@"c@vorn.test" subject:@"quick async" body:@"body"
                        smtpServer:@"127.0.0.1"];
    ASSERT_NE(t, nil);
    ASSERT_TRUE([t Run] && [t Wait:[NSNumber numberWithInt:20000]]);
    EXPECT_TRUE([t GetResultBool]);
    ASSERT_EQ(server.count(), 2);
    vorn_test::AiosmtpdPeer::Message got;
    ASSERT_TRUE(server.message(2, got));
    EXPECT_EQ(got.rcpts, std::vector<std::string>{"c@vorn.test"});
    EXPECT_NE(got.data.find("Subject: quick async\r\n"), std::string::npos) << got.data;

    // The task fills the caller's array with the refused addresses.
    m.SmtpHost = @"127.0.0.1";
    VnoEmail* e = [m LoadMime:@"From: a@vorn.test\r\nTo: b@vorn.test, nobody@vorn.test\r\n\r\nbody\r\n"];
    ASSERT_NE(e, nil);
    VnoStringArray* bad = [[[VnoStringArray alloc] init] autorelease];
    VnoTask* check = [m VerifyRecipsAsync:e saBadAddrs:bad];
    ASSERT_NE(check, nil);
    ASSERT_TRUE([check Run] && [check Wait:[NSNumber numberWithInt:20000]]);
    EXPECT_TRUE([check GetResultBool]);
    ASSERT_EQ([bad.Count intValue], 1);
    EXPECT_EQ(str([bad GetString:[NSNumber numberWithInt:0]]), "nobody@vorn.test");
    EXPECT_EQ([m VerifyRecipsAsync:e saBadAddrs:nil], nil);
    EXPECT_EQ(server.count(), 2);
}
