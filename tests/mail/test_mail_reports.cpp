// Attached messages and report parts of e-mails the mail manager receives:
// bounces (RFC 3464), forwarded messages, and the delivery-status fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MailTestSupport.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"

using namespace vorn_test;

namespace {

// A delivery-status report (RFC 3464) for two recipients that returns the
// original message as an attachment.
std::string bounce()
{
    std::vector<unsigned char> bytes = vorntest::readFile(vorntest::dataPath("email/dsn-bounce.eml"));
    return std::string(bytes.begin(), bytes.end());
}

std::string text(bool ok, XString& s) { return ok ? std::string(s.getUtf8()) : std::string("(false)"); }

}  // namespace

TEST(MailReports, BounceWithStatusAndReturnedMessage)
{
    ClsRef<ClsEmail> e(emailFromMime(bounce()));
    ASSERT_TRUE(e.p);
    EXPECT_TRUE(e->IsMultipartReport());
    EXPECT_EQ(e->get_NumAttachedMessages(), 1);
    EXPECT_EQ(e->get_NumReports(), 1);
    XString s;
    EXPECT_NE(text(e->GetReport(0, s), s).find("Reporting-MTA: dns; mx.vorn.test"), std::string::npos);
    Xs status("Status"), action("action");
    EXPECT_EQ(text(e->GetDeliveryStatusInfo(status, s), s), "5.1.1");
    EXPECT_EQ(text(e->GetDeliveryStatusInfo(action, s), s), "failed");
    // Only the exact-case prefix is removed.
    EXPECT_EQ(arrayText(e->GetDsnFinalRecipients()), "rfc822; first@vorn.test,second@vorn.test");

    ClsRef<ClsEmail> returned(e->GetAttachedMessage(0));
    ASSERT_TRUE(returned.p);
    returned->get_Subject(s);
    EXPECT_STREQ(s.getUtf8(), "the original");
    EXPECT_EQ(text(e->GetAttachedMessageFilename(0, s), s), "returned.eml");
    EXPECT_EQ(e->GetAttachedMessage(1), nullptr);
    EXPECT_NE(lastError(*e).find("Attached message index out of range."), std::string::npos);
}

TEST(MailReports, CountsAndRemovals)
{
    struct Case {
        const char* name;
        std::string mime;
        int attached;
        int reports;
    } cases[] = {
        {"headers only", "Content-Type: multipart/report; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nx\r\n"
                         "--b\r\nContent-Type: message/delivery-status\r\n\r\nStatus: 5.0.0\r\n"
                         "--b\r\nContent-Type: text/rfc822-headers\r\n\r\nSubject: s\r\n--b--\r\n",
         0, 2},
        {"two forwarded", "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nx\r\n"
                          "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: one\r\n\r\n1\r\n"
                          "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: two\r\n\r\n2\r\n--b--\r\n",
         2, 0},
        {"nested below alternative",
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: multipart/alternative; boundary=c\r\n\r\n"
         "--c\r\nContent-Type: message/rfc822\r\n\r\nSubject: hidden\r\n\r\nh\r\n--c--\r\n--b--\r\n",
         0, 0},
        {"a message itself", "Content-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\ni\r\n", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClsRef<ClsEmail> e(emailFromMime(c.mime));
        ASSERT_TRUE(e.p);
        EXPECT_EQ(e->get_NumAttachedMessages(), c.attached);
        EXPECT_EQ(e->get_NumReports(), c.reports);
    }
    ClsRef<ClsEmail> e(emailFromMime(cases[1].mime));
    e->RemoveAttachedMessage(1);
    ASSERT_EQ(e->get_NumAttachedMessages(), 1);
    ClsRef<ClsEmail> left(e->GetAttachedMessage(0));
    ASSERT_TRUE(left.p);
    XString s;
    left->get_Subject(s);
    EXPECT_STREQ(s.getUtf8(), "one");
    e->RemoveAttachedMessages();
    EXPECT_EQ(e->get_NumAttachedMessages(), 0);
}

TEST(MailReports, AttachMessageKeepsTheBytes)
{
    ClsRef<ClsEmail> e(emailFromMime("Subject: carrier\r\n\r\nsee attached\r\n"));
    ASSERT_TRUE(e.p);
    std::string raw = "not really MIME \x01\x02 but kept\r\n";
    DataBuffer bytes;
    bytes.append(raw.data(), (unsigned)raw.size());
    ASSERT_TRUE(e->AttachMessage(bytes));
    EXPECT_EQ(e->get_NumAttachedMessages(), 1);
    XString mime;
    ASSERT_TRUE(e->GetMime(mime));
    std::string m = mime.getUtf8();
    EXPECT_NE(m.find("Content-Type: message/rfc822\r\n"), std::string::npos) << m;
    EXPECT_NE(m.find(raw), std::string::npos) << m;
}

TEST(MailReports, NoStatusPart)
{
    ClsRef<ClsEmail> e(emailFromMime("Subject: plain\r\n\r\nbody\r\n"));
    ASSERT_TRUE(e.p);
    Xs status("Status");
    XString s;
    EXPECT_FALSE(e->GetDeliveryStatusInfo(status, s));
    EXPECT_EQ(arrayText(e->GetDsnFinalRecipients()), "");
    EXPECT_NE(lastError(*e).find("No message/delivery-status MIME part found (2)"), std::string::npos);
    EXPECT_FALSE(e->IsMultipartReport());
    EXPECT_EQ(e->get_NumReports(), 0);
}
