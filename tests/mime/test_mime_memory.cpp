// A part's fixed cost: a message of 50,000 small parts loaded by the MIME
// object and by the e-mail object, each in a forked child whose peak
// resident size is compared with python's email package on the same bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ChildPeak.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "email/ClsEmail.h"
#include "mime/ClsMime.h"

using vorn_test::ChildPeak;
using vorn_test::peakInChild;

namespace {

const int kParts = 50000;

// 14 bytes a part: 700 kB in all.
std::string manyParts()
{
    std::string m = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=bb\r\n\r\n";
    for (int i = 0; i < kParts; ++i)
        m += "--bb\r\n\r\nabcd\r\n";
    m += "--bb--\r\n";
    return m;
}

// Python's peak rise in kB parsing the same bytes, or -1.
long pythonRiseKb(const std::string& path)
{
    bool ok = false;
    std::string out = vorntest::runPython(
        "import email, resource\n"
        "b = open(\"" + path + "\", \"rb\").read()\n"
        "r0 = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss\n"
        "m = email.message_from_bytes(b)\n"
        "assert len(m.get_payload()) == " + std::to_string(kParts) + "\n"
        "print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - r0)\n",
        &ok);
    return ok ? std::atol(out.c_str()) : -1;
}

class MimeMemory : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_text = manyParts();
        s_dir = vorntest::makeTempDir("vn-mime-mem");
        s_path = s_dir + "/parts.eml";
        FILE* f = std::fopen(s_path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(s_text.data(), 1, s_text.size(), f);
        std::fclose(f);
        s_python = pythonRiseKb(s_path);
    }
    static void TearDownTestSuite() { vorntest::removeTree(s_dir); }

    static inline std::string s_text, s_dir, s_path;
    static inline long s_python = -1;
};

TEST_F(MimeMemory, MimeObjectOfManySmallParts)
{
    ChildPeak peak = peakInChild([] {
        ClsMime* mime = ClsMime::createNewCls();
        DataBuffer bytes;
        bool ok = bytes.append(s_text.data(), (unsigned)s_text.size()) && mime->LoadMimeBytes(bytes);
        ok = ok && mime->get_NumParts() == kParts;
        mime->decRefCount();
        return ok;
    });
    ASSERT_TRUE(peak.ran);
    EXPECT_TRUE(peak.ok) << kParts << " parts";
    std::printf("VnMime, %d parts: peak rise %ld kB (python's email %ld kB)\n", kParts, peak.riseKb, s_python);
    // The sanitizers' own bookkeeping makes the figure meaningless there.
    if (!vorntest::underSanitizer()) {
        EXPECT_LT(peak.riseKb, 70 * 1024);
    }
}

TEST_F(MimeMemory, EmailObjectOfManySmallParts)
{
    ChildPeak peak = peakInChild([] {
        ClsEmail* email = ClsEmail::createNewCls();
        DataBuffer bytes;
        bool ok = bytes.append(s_text.data(), (unsigned)s_text.size()) && email->SetFromMimeBytes(bytes);
        vorn_test::markPeak();
        // Every part is there when the message is written back.
        XString mime;
        ok = ok && email->GetMime(mime);
        std::string text = mime.getUtf8();
        int parts = 0;
        for (size_t at = text.find("--bb\r\n"); at != std::string::npos; at = text.find("--bb\r\n", at + 1))
            ++parts;
        email->decRefCount();
        return ok && parts == kParts;
    });
    ASSERT_TRUE(peak.ran);
    EXPECT_TRUE(peak.ok);
    std::printf("VnEmail, %d parts: peak rise %ld kB (python's email %ld kB)\n", kParts, peak.riseKb, s_python);
    // The sanitizers' own bookkeeping makes the figure meaningless there.
    if (!vorntest::underSanitizer()) {
        EXPECT_LT(peak.riseKb, 100 * 1024);
    }
}

}  // namespace
