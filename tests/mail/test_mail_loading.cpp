// The mail manager's local work: queued-send files written and read back,
// mbox files split into e-mails, and the loaders' options.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "MailTestSupport.h"
#include "VornTestSupport.h"
#include "email/ClsEmailBundle.h"
#include "email/Email2.h"
#include "frame/LogBase.h"

using namespace vorn_test;

namespace {

class MailLoading : public ::testing::Test {
protected:
    MailLoading() : mm(ClsMailMan::createNewCls()) {}
    void SetUp() override { dir = vorntest::makeTempDir("vn-mailload"); }
    void TearDown() override { vorntest::removeTree(dir); }
    std::string write(const std::string& name, const std::string& text)
    {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string header(ClsEmail& e, const char* name)
    {
        Xs n(name);
        XString v;
        e.GetHeaderField(n, v);
        return v.getUtf8();
    }

    std::string dir;
    ClsRef<ClsMailMan> mm;
};

std::string prop(ClsMailMan& m, void (ClsMailMan::*get)(XString&))
{
    XString s;
    (m.*get)(s);
    return s.getUtf8();
}

}  // namespace

TEST_F(MailLoading, QueuedSendFieldsRoundTrip)
{
    Xs host("Smtp.Example.COM"), user("üser"), pw("pa ss\"wörd"), domain("CORP"), method("LOGIN");
    mm->put_SmtpHost(host);
    mm->put_SmtpPort(587);
    mm->put_SmtpUsername(user);
    mm->put_SmtpPassword(pw);
    mm->put_SmtpLoginDomain(domain);
    mm->put_SmtpAuthMethod(method);
    mm->put_StartTLS(true);
    mm->put_AutoGenMessageId(false);
    ClsRef<ClsEmail> e(emailFromMime("From: a@vorn.test\r\nTo: b@vorn.test\r\nBcc: hidden@vorn.test\r\n"
                                     "Subject: queued\r\n\r\nbody\r\n"));
    ASSERT_TRUE(e.p);
    LogNull log;
    bool created = false;
    ASSERT_TRUE(mm->addSpoolxHeaders(*e->getInternalEmail4(created), log));
    XString mime;
    ASSERT_TRUE(e->GetMime(mime));
    std::string text = mime.getUtf8();
    // The secrets are not in the file in the clear.
    EXPECT_EQ(text.find("wörd"), std::string::npos);
    EXPECT_NE(text.find("x-smtpPassword: "), std::string::npos);
    size_t bcc = text.find("x-vnBcc: ");
    ASSERT_NE(bcc, std::string::npos);
    EXPECT_EQ(text.substr(bcc, text.find("\r\n", bcc) - bcc).find("hidden@"), std::string::npos);
    EXPECT_NE(text.find("x-startTls: yes\r\n"), std::string::npos);
    std::string path = write("queued.eml", text);

    ClsRef<ClsMailMan> reader(ClsMailMan::createNewCls());
    Xs p(path);
    ClsRef<ClsEmail> back(reader->LoadQueuedEmail(p));
    ASSERT_TRUE(back.p) << lastError(*reader);
    EXPECT_EQ(prop(*reader, &ClsMailMan::get_SmtpHost), "smtp.example.com");
    EXPECT_EQ(reader->get_SmtpPort(), 587);
    EXPECT_EQ(prop(*reader, &ClsMailMan::get_SmtpUsername), "üser");
    EXPECT_EQ(prop(*reader, &ClsMailMan::get_SmtpPassword), "pa ss\"wörd");
    EXPECT_EQ(prop(*reader, &ClsMailMan::get_SmtpLoginDomain), "CORP");
    EXPECT_EQ(prop(*reader, &ClsMailMan::get_SmtpAuthMethod), "LOGIN");
    EXPECT_TRUE(reader->get_StartTLS());
    EXPECT_FALSE(reader->get_AutoGenMessageId());
    EXPECT_EQ(lastError(*reader).find("wörd"), std::string::npos);
    EXPECT_EQ(header(*back, "x-smtpPassword"), "");
    EXPECT_EQ(header(*back, "x-startTls"), "");
    EXPECT_NE(header(*back, "x-vnBcc"), "");

    // Another pass phrase reads nothing meaningful.
    ClsMailMan::setQueuedSendPassPhrase("another phrase");
    ClsRef<ClsMailMan> other(ClsMailMan::createNewCls());
    ClsRef<ClsEmail> again(other->LoadQueuedEmail(p));
    ClsMailMan::setQueuedSendPassPhrase(nullptr);
    ASSERT_TRUE(again.p);
    EXPECT_NE(prop(*other, &ClsMailMan::get_SmtpPassword), "pa ss\"wörd");
}

TEST_F(MailLoading, QueuedFileWithoutFields)
{
    std::string path = write("plain.eml", "Subject: plain\r\nx-startTls: no\r\n\r\nbody\r\n");
    mm->put_StartTLS(true);
    Xs p(path);
    ClsRef<ClsEmail> e(mm->LoadQueuedEmail(p));
    ASSERT_TRUE(e.p);
    EXPECT_EQ(mm->get_SmtpPort(), 0);
    EXPECT_EQ(prop(*mm, &ClsMailMan::get_SmtpUsername), "");
    EXPECT_TRUE(mm->get_StartTLS());
    Xs missing(dir + "/missing.eml");
    EXPECT_EQ(mm->LoadQueuedEmail(missing), nullptr);
    EXPECT_NE(lastError(*mm).find("Failed to load EML file to create email object."), std::string::npos);
}

TEST_F(MailLoading, MboxSplitsOnFromLines)
{
    struct Case {
        const char* name;
        std::string text;
        int count;
    } cases[] = {
        {"CRLF", "From a@x Mon Jan  1 00:00:00 2024\r\nSubject: one\r\n\r\nb1\r\n"
                 "From b@x Mon Jan  1 00:00:01 2024\r\nSubject: two\r\n\r\nb2\r\n",
         2},
        {"LF", "From a@x Mon\nSubject: one\n\nb1\nFrom b@x Mon\nSubject: two\n\nb2\n", 2},
        {"body From line", "From a@x\nSubject: one\n\nFrom here on\n>From quoted\n", 2},
        {"no separator first", "Subject: lost\nSubject: kept\n\nbody\n", 1},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Xs p(write("box.mbox", c.text));
        ClsRef<ClsEmailBundle> b(mm->LoadMbx(p));
        ASSERT_TRUE(b.p);
        EXPECT_EQ(b->get_MessageCount(), c.count);
    }
    Xs p(write("two.mbox", cases[0].text));
    Xs filter("Subject = \"two\"");
    mm->put_Filter(filter);
    ClsRef<ClsEmailBundle> b(mm->LoadMbx(p));
    ASSERT_TRUE(b.p);
    ASSERT_EQ(b->get_MessageCount(), 1);
    ClsRef<ClsEmail> e(b->GetEmail(0));
    XString s;
    e->get_Subject(s);
    EXPECT_STREQ(s.getUtf8(), "two");
}
