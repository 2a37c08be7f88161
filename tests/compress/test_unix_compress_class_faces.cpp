// The UnixCompress C++ faces and their Async twins, checked with gzip -dc.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "VnBaseProgress.h"
#include "VnByteData.h"
#include "VnString.h"
#include "VnTask.h"
#include "VnUnixCompress.h"
#include "VnUnixCompressW.h"
#include "VornTestSupport.h"
#include "test_compress_util.h"

namespace {

using ctest::Bytes;

// Drives the public VnUnixCompress and VnUnixCompressW classes as a calling program would, with
// gzip as the outside judge of the .Z files they write. Direct calls return their result at once,
// while an Async call hands back a VnTask that has to be run and waited for before its result is
// read. Test data moves between std::string and VnByteData through two small converters, and the
// fixture supplies a temporary directory for the file operations.
std::string asString(VnByteData& b)
{
    return std::string(reinterpret_cast<const char*>(b.getData()), b.getSize());
}

VnByteData bytesOf(const std::string& s)
{
    VnByteData b;
    // Passes the length explicitly, so compressed data with zero bytes in it is copied whole.
    b.append2(s.data(), s.size());
    return b;
}

// Counts callbacks the faces pass on.
class Counting : public VnBaseProgress {
public:
    // Detaches in this destructor, while the object is still a Counting and its overrides can be
    // called. In the base destructor they would already be gone.
    ~Counting() override { detachProgressImpl(); }
    // The bool pointer is left untouched, so counting never stops an operation.
    void AbortCheck(bool*) override { ++checks; }
    void PercentDone(int, bool*) override { ++percents; }
    int checks = 0;
    int percents = 0;
};

// Borrows the task; the caller's unique_ptr keeps ownership. It checks only that the task ran and
// finished, so a failed operation has to be detected afterwards from the task's result.
void runToEnd(VnTask* t)
{
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->Run()) << t->lastErrorText();
    ASSERT_TRUE(t->Wait(20000));
}

// Repeats its phrase so that the coder gets to use codes for strings, not only for single bytes.
const std::string kText = "unix compress unix compress unix compress, and once more unix compress";

class UnixCompressFaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("vn-unixfaces");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { vorntest::removeTree(dir); }
    std::string path(const std::string& n) { return dir + "/" + n; }
    std::string gunzip(const std::string& file, bool* ok)
    {
        std::string out = vorntest::runCommand("gzip -dc '" + file + "'", ok);
        return out;
    }
    std::string dir;
};

TEST_F(UnixCompressFaces, BytesAndTextAppendAndComeBack)
{
    VnUnixCompress u;
    VnByteData in = bytesOf(kText);
    VnByteData out = bytesOf("old");
    ASSERT_TRUE(u.CompressMemory(in, out)) << u.lastErrorText();
    EXPECT_TRUE(u.get_LastMethodSuccess());
    std::string all = asString(out);
    ASSERT_EQ(all.substr(0, 3), "old");
    // The "old" prefix is cut off first, since gzip needs the magic bytes at the very start of the
    // file.
    ctest::writeFile(path("m.Z"), ctest::strBytes(all.substr(3)));
    bool ok = false;
    EXPECT_EQ(gunzip(path("m.Z"), &ok), kText);
    EXPECT_TRUE(ok);

    VnByteData z = bytesOf(all.substr(3));
    VnByteData back;
    ASSERT_TRUE(u.UncompressMemory(z, back));
    EXPECT_EQ(asString(back), kText);

    const char* text = u.uncompressString(z, "utf-8");
    // The lower-case form returns a pointer that is null on failure, so this must be fatal:
    // building a std::string from null is undefined.
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), kText);
    VnByteData junk = bytesOf("not compressed at all");
    EXPECT_EQ(u.uncompressString(junk, "utf-8"), nullptr);
    EXPECT_FALSE(u.get_LastMethodSuccess());

    VnByteData sz;
    // Written without a mark and read back as plain "utf-8", which shows that decoding does not
    // depend on one.
    ASSERT_TRUE(u.CompressString("abc", "no-bom-utf-8", sz));
    VnString s;
    ASSERT_TRUE(u.UncompressString(sz, "utf-8", s));
    EXPECT_EQ(std::string(s.getUtf8()), "abc");
}

TEST_F(UnixCompressFaces, CallbackReachesOnlyTheOperationsThatTakeIt)
{
    ctest::writeFile(path("plain"), ctest::textBytes(50000, 5));
    VnUnixCompress u;
    Counting cb;
    u.put_EventCallbackObject(&cb);
    ASSERT_TRUE(u.CompressFile(path("plain").c_str(), path("p.Z").c_str()));
    EXPECT_GT(cb.percents, 0);
    // Clears what CompressFile counted, so that the zero expected below speaks for the two memory
    // calls alone.
    cb.percents = 0;
    cb.checks = 0;
    VnByteData in = bytesOf(kText), out;
    ASSERT_TRUE(u.CompressMemory(in, out));
    ASSERT_TRUE(u.CompressMemToFile(in, path("q.Z").c_str()));
    EXPECT_EQ(cb.percents + cb.checks, 0);
    // cb is declared after u and so destroyed before it. Unsetting the callback keeps u from
    // holding a pointer to a dead object.
    u.put_EventCallbackObject(nullptr);
}

TEST_F(UnixCompressFaces, AsyncTwinsCarryTheirResults)
{
    std::string data = kText + kText + kText;
    ctest::writeFile(path("plain"), ctest::strBytes(data));
    VnUnixCompress u;
    std::unique_ptr<VnTask> t(u.CompressFileAsync(path("plain").c_str(), path("a.Z").c_str()));
    // The name is in the object's own log before the task has run, so the Async call itself writes
    // it. Errors of the operation are read from the task through resultErrorText.
    EXPECT_NE(std::string(u.lastErrorText()).find("CompressFileAsync"), std::string::npos);
    runToEnd(t.get());
    EXPECT_TRUE(t->GetResultBool()) << t->resultErrorText();
    bool ok = false;
    EXPECT_EQ(gunzip(path("a.Z"), &ok), data);

    // reset destroys the previous task, so everything needed from it, including the text behind
    // getResultString, has to be read before this point.
    t.reset(u.CompressFileToMemAsync(path("plain").c_str()));
    runToEnd(t.get());
    VnByteData z;
    ASSERT_TRUE(t->GetResultBytes(z));
    EXPECT_TRUE(ctest::strBytes(asString(z)) == vorntest::readFile(path("a.Z")));

    t.reset(u.UncompressFileAsync(path("a.Z").c_str(), path("a.out").c_str()));
    runToEnd(t.get());
    EXPECT_TRUE(t->GetResultBool());
    EXPECT_TRUE(vorntest::readFile(path("a.out")) == ctest::strBytes(data));

    t.reset(u.UncompressFileToMemAsync(path("a.Z").c_str()));
    runToEnd(t.get());
    VnByteData back;
    ASSERT_TRUE(t->GetResultBytes(back));
    EXPECT_EQ(asString(back), data);

    t.reset(u.UncompressFileToStringAsync(path("a.Z").c_str(), "utf-8"));
    runToEnd(t.get());
    EXPECT_TRUE(t->get_TaskSuccess());
    ASSERT_NE(t->getResultString(), nullptr);
    EXPECT_EQ(std::string(t->getResultString()), data);

    t.reset(u.UncompressFileAsync(path("missing").c_str(), path("x").c_str()));
    // The task runs to its end even though the source is missing. Finishing and succeeding are
    // separate: only GetResultBool reports the failure.
    runToEnd(t.get());
    EXPECT_FALSE(t->GetResultBool());

    vorntest::runCommand("tar -C '" + dir + "' -cZf '" + dir + "/p.tar.Z' plain", &ok);
    ASSERT_TRUE(ok);
    t.reset(u.UnTarZAsync(path("p.tar.Z").c_str(), path("untar").c_str(), true));
    EXPECT_NE(std::string(u.lastErrorText()).find("UnTarZAsync"), std::string::npos);
    runToEnd(t.get());
    EXPECT_TRUE(t->GetResultBool()) << t->resultErrorText();
    EXPECT_TRUE(vorntest::readFile(path("untar/plain")) == ctest::strBytes(data));
}

TEST_F(UnixCompressFaces, WideFaceMatchesTheEightBitFace)
{
    VnUnixCompressW w;
    VnByteData z;
    // U+1F600 lies above U+FFFF, so it takes two units where wchar_t has 16 bits and one where it
    // has 32. Either way the stream must hold the single UTF-8 sequence F0 9F 98 80.
    ASSERT_TRUE(w.CompressString(L"wide \U0001F600 text", L"utf-8", z));
    VnString s;
    ASSERT_TRUE(w.UncompressString(z, L"utf-8", s));
    EXPECT_EQ(std::string(s.getUtf8()), "wide \xF0\x9F\x98\x80 text");
    VnUnixCompress u;
    VnString s8;
    // Reads the bytes written by the wide class with the 8-bit one, so both have to agree on the
    // stream and not just on their own round trip.
    ASSERT_TRUE(u.UncompressString(z, "utf-8", s8));
    EXPECT_EQ(std::string(s8.getUtf8()), std::string(s.getUtf8()));
}

}  // namespace
