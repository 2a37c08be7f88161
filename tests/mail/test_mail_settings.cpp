// The mail manager's correction of contradictory port and TLS settings
// before it connects, and its property rules.
#include <gtest/gtest.h>

#include <string>

#include "MailTestSupport.h"
#include "frame/LogBase.h"

using namespace vorn_test;

TEST(MailSettings, SmtpAutoFix)
{
    struct Case {
        const char* name;
        const char* host;
        int port;
        bool ssl, startTls;
        int wantPort;
        bool wantSsl, wantStartTls;
    } cases[] = {
        {"POP3 port", "mail.vorn.test", 110, true, false, 25, false, false},
        {"IMAP port", "mail.vorn.test", 143, false, true, 25, false, true},
        {"25 without implicit TLS", "mail.vorn.test", 25, true, true, 25, false, true},
        {"465 is implicit TLS", "mail.vorn.test", 465, false, true, 465, true, false},
        {"587 elsewhere unchanged", "mail.vorn.test", 587, true, false, 587, true, false},
        {"other ports unchanged", "mail.vorn.test", 2525, true, true, 2525, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClsRef<ClsMailMan> m(ClsMailMan::createNewCls());
        Xs host(c.host);
        m->put_SmtpHost(host);
        m->put_SmtpPort(c.port);
        m->put_SmtpSsl(c.ssl);
        m->put_StartTLS(c.startTls);
        LogNull log;
        m->autoFixSmtpSettings(log);
        EXPECT_EQ(m->get_SmtpPort(), c.wantPort);
        EXPECT_EQ(m->get_SmtpSsl(), c.wantSsl);
        EXPECT_EQ(m->get_StartTLS(), c.wantStartTls);
    }
    ClsRef<ClsMailMan> off(ClsMailMan::createNewCls());
    off->put_AutoFix(false);
    off->put_SmtpPort(110);
    LogNull log;
    off->autoFixSmtpSettings(log);
    EXPECT_EQ(off->get_SmtpPort(), 110);
}

TEST(MailSettings, PopAutoFix)
{
    struct Case {
        const char* name;
        int port;
        bool ssl, stls;
        int wantPort;
        bool wantSsl, wantStls;
    } cases[] = {
        {"SMTP port", 25, true, false, 110, false, false},
        {"IMAP port", 143, false, false, 110, false, false},
        {"IMAPS port", 993, false, false, 995, true, false},
        {"995 is implicit TLS", 995, false, true, 995, true, false},
        {"both on another port", 1110, true, true, 1110, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClsRef<ClsMailMan> m(ClsMailMan::createNewCls());
        m->put_MailPort(c.port);
        m->put_PopSsl(c.ssl);
        m->put_Pop3Stls(c.stls);
        LogNull log;
        m->autoFixPopSettings(log);
        EXPECT_EQ(m->get_MailPort(), c.wantPort);
        EXPECT_EQ(m->get_PopSsl(), c.wantSsl);
        EXPECT_EQ(m->get_Pop3Stls(), c.wantStls);
    }
}

TEST(MailSettings, PropertyRules)
{
    ClsRef<ClsMailMan> m(ClsMailMan::createNewCls());
    struct {
        int in, out;
    } buffers[] = {{0, 65535}, {100, 300}, {5000000, 3000000}, {4096, 4096}};
    for (auto& b : buffers) {
        m->put_SendBufferSize(b.in);
        EXPECT_EQ(m->get_SendBufferSize(), b.out) << b.in;
    }
    m->put_ReadTimeout(7);
    EXPECT_EQ(m->get_ReadTimeout(), 7);
    XString s;
    m->get_SmtpFailReason(s);
    EXPECT_STREQ(s.getUtf8(), "Success");
    Xs pw("pässword");
    m->put_PopPassword(pw);
    m->get_PopPasswordBase64(s);
    EXPECT_STREQ(s.getUtf8(), "cMOkc3N3b3Jk");
}
