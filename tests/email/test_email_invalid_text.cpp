// Bodies and subjects with bytes invalid in their declared charset, read
// through the e-mail face: the body getters and the subject show each such
// byte as U+FFFD (by maximal subparts), as python's email package does.
#include <gtest/gtest.h>

#include <string>

#include "InvalidTextMail.h"
#include "VornTestSupport.h"
#include "core/api/VnString.h"
#include "email/api/VnEmail.h"

using EmailInvalidText = invalidmail::InvalidTextTest;

TEST_F(EmailInvalidText, BodiesAndSubjectAsPythonReadsThem)
{
    std::vector<invalidmail::PythonView> py = python();
    const auto msgs = invalidmail::messages();
    for (size_t i = 0; i < py.size(); ++i) {
        SCOPED_TRACE(msgs[i].name);
        VnEmail e;
        ASSERT_TRUE(e.LoadEml(invalidmail::pathOf(dir, msgs[i]).c_str()));
        VnString text;
        if (msgs[i].html)
            ASSERT_TRUE(e.GetHtmlBody(text));
        else
            ASSERT_TRUE(e.GetPlainTextBody(text));
        EXPECT_EQ(invalidmail::trimmed(text.getUtf8()), py[i].content);
        EXPECT_EQ(invalidmail::trimmed(e.body()), py[i].content);
        VnString part;
        ASSERT_TRUE(e.GetNthTextPartOfType(0, msgs[i].html ? "text/html" : "text/plain", false, false, part));
        EXPECT_EQ(invalidmail::trimmed(part.getUtf8()), py[i].content);
        EXPECT_EQ(std::string(e.subject()), py[i].subject);
    }
}

// getHtmlBody of a UTF-16LE body with a lone surrogate between "<scr" and
// "ipt>", and of a UTF-8 one with a bad byte there, never gives "<script>".
TEST_F(EmailInvalidText, ScriptTagIsNeverJoined)
{
    for (const auto& msg : invalidmail::messages()) {
        if (!msg.html)
            continue;
        SCOPED_TRACE(msg.name);
        VnEmail e;
        ASSERT_TRUE(e.LoadEml(invalidmail::pathOf(dir, msg).c_str()));
        const char* html = e.getHtmlBody();
        ASSERT_NE(html, nullptr);
        EXPECT_EQ(invalidmail::trimmed(html), "<scr\xEF\xBF\xBDipt>");
    }
}
