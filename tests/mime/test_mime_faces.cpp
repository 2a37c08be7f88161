// The C++ faces of the Mime class: the result ring of text twins,
// LastMethodSuccess by member kind, faces without an implementation, the
// Utf8 flag handed to part faces, the wide twin and the Async twins.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "FaceWithoutImpl.h"
#include "FileFixtures.h"
#include "VnByteData.h"
#include "VnMime.h"
#include "VnMimeW.h"
#include "VnString.h"
#include "VnTask.h"
#include "VornTestSupport.h"
#include "core/XString.h"

namespace {

const char kMime[] =
    "Subject: faces\r\nContent-Type: multipart/mixed; boundary=\"f\"\r\n\r\n"
    "--f\r\nContent-Type: text/plain\r\n\r\nfirst\r\n--f\r\nContent-Type: text/plain\r\n\r\nsecond\r\n--f--\r\n";

TEST(MimeFaces, ResultRingAndFlags)
{
    VnMime m;
    ASSERT_TRUE(m.LoadMime(kMime));
    EXPECT_TRUE(m.get_LastMethodSuccess());
    // Eleven texts: the first ten stay valid together, the eleventh reuses
    // the first slot.
    const char* texts[11];
    for (int i = 0; i < 11; ++i)
        texts[i] = m.getHeaderFieldName(0);
    for (int i = 1; i < 10; ++i)
        EXPECT_NE(texts[i], texts[0]);
    EXPECT_EQ(texts[10], texts[0]);
    EXPECT_STREQ(texts[5], "Subject");
    EXPECT_STREQ(m.headerField("Subject"), "faces");

    // Answers leave the flag false; actions set it true.
    EXPECT_TRUE(m.IsMultipart());
    EXPECT_FALSE(m.get_LastMethodSuccess());
    m.AddContentLength();
    EXPECT_TRUE(m.get_LastMethodSuccess());
    EXPECT_FALSE(m.IsText());
    m.SetBody("x");
    EXPECT_TRUE(m.get_LastMethodSuccess());

    VnString out;
    EXPECT_FALSE(m.GetHeaderField("X-None", out));
    EXPECT_FALSE(m.get_LastMethodSuccess());
    EXPECT_EQ(m.getHeaderField("X-None"), nullptr);

    // A part face takes the Utf8 flag of its parent.
    m.put_Utf8(false);
    VnMime* p = m.GetPart(0);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(m.get_LastMethodSuccess());
    EXPECT_FALSE(p->get_Utf8());
    delete p;
    EXPECT_EQ(m.GetPart(9), nullptr);
    EXPECT_FALSE(m.get_LastMethodSuccess());

    // dispose changes nothing.
    std::string before = m.getMime();
    m.dispose();
    EXPECT_EQ(before, m.getMime());
}

TEST(MimeFaces, FaceWithoutImplementation)
{
    vorntest::FaceWithoutImpl<VnMime> noImpl;
    EXPECT_FALSE(noImpl.LoadMime(kMime));
    EXPECT_EQ(noImpl.get_NumParts(), 0);
    // A text property reads as empty text, a text method as null.
    ASSERT_NE(noImpl.boundary(), nullptr);
    EXPECT_STREQ(noImpl.boundary(), "");
    EXPECT_EQ(noImpl.getMime(), nullptr);
    EXPECT_EQ(noImpl.GetPart(0), nullptr);
    noImpl.SetBody("ignored");
    EXPECT_FALSE(noImpl.IsText());
}

TEST(MimeFaces, WideFace)
{
    VnMimeW w;
    ASSERT_TRUE(w.LoadMime(L"Subject: caf\u00e9\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nna\u00efve"));
    EXPECT_STREQ(w.getHeaderField(L"Subject"), L"caf\u00e9");
    EXPECT_STREQ(w.getBodyDecoded(), L"na\u00efve");
    EXPECT_STREQ(w.contentType(), L"text/plain");
    // 8-bit Latin-1 MIME text comes back to the caller decoded.
    w.put_Charset(L"iso-8859-1");
    w.put_Encoding(L"8bit");
    EXPECT_NE(std::wstring(w.getMime()).find(L"na\u00efve"), std::wstring::npos);
    VnMimeW* part = w.GetPart(0);
    EXPECT_EQ(part, nullptr);
    vorntest::FaceWithoutImpl<VnMimeW> noImpl;
    EXPECT_FALSE(noImpl.LoadMime(L"x"));
}

TEST(MimeFaces, AsyncTwins)
{
    std::string dir = vorntest::makeTempDir("vn-mime-faces");
    std::string path = dir + "/in.eml";
    writeBytes(path, kMime);
    VnMime m;
    VnTask* t = m.LoadMimeFileAsync(path.c_str());
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->Run());
    ASSERT_TRUE(t->Wait(20000));
    EXPECT_TRUE(t->get_TaskSuccess());
    delete t;
    EXPECT_EQ(m.get_NumParts(), 2);

    VnTask* s = m.SaveMimeAsync((dir + "/missing-dir/out.eml").c_str());
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->Run());
    ASSERT_TRUE(s->Wait(20000));
    EXPECT_FALSE(s->get_TaskSuccess());
    delete s;
    vorntest::removeTree(dir);
}

}  // namespace
