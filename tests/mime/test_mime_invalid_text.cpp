// Bodies and subjects with bytes invalid in their declared charset, read
// through the MIME face: GetBodyDecoded and GetHeaderField show each such
// byte as U+FFFD (by maximal subparts), as python's email package does.
#include <gtest/gtest.h>

#include <string>

#include "InvalidTextMail.h"
#include "VnByteData.h"
#include "VnMime.h"
#include "VnString.h"
#include "VornTestSupport.h"

using MimeInvalidText = invalidmail::InvalidTextTest;

TEST_F(MimeInvalidText, BodyAndSubjectAsPythonReadsThem)
{
    std::vector<invalidmail::PythonView> py = python();
    const auto msgs = invalidmail::messages();
    for (size_t i = 0; i < py.size(); ++i) {
        SCOPED_TRACE(msgs[i].name);
        VnMime m;
        VnByteData bytes;
        bytes.append2(msgs[i].bytes.data(), msgs[i].bytes.size());
        ASSERT_TRUE(m.LoadMimeBytes(bytes));
        VnString body, subject;
        ASSERT_TRUE(m.GetBodyDecoded(body));
        EXPECT_EQ(invalidmail::trimmed(body.getUtf8()), py[i].content);
        ASSERT_TRUE(m.GetHeaderField("Subject", subject));
        EXPECT_EQ(std::string(subject.getUtf8()), py[i].subject);
    }
}

// The two cases of the fault itself: a UTF-8 body never comes back raw, a
// UTF-16 body with a lone surrogate never comes back as "<script>".
TEST_F(MimeInvalidText, ScriptTagIsNeverJoined)
{
    for (const auto& msg : invalidmail::messages()) {
        if (!msg.html)
            continue;
        SCOPED_TRACE(msg.name);
        VnMime m;
        VnByteData bytes;
        bytes.append2(msg.bytes.data(), msg.bytes.size());
        ASSERT_TRUE(m.LoadMimeBytes(bytes));
        EXPECT_EQ(invalidmail::trimmed(m.getBodyDecoded()), "<scr\xEF\xBF\xBDipt>");
    }
}
