// The Gzip C++ faces: appending into the caller's objects, LastMethodSuccess
// (and its absence after ExamineFile/ExamineMemory and in the wide face), the
// lower-case twins, dates through _SYSTEMTIME and date objects, and the
// Async twins with their task bodies; files checked with gzip -dc.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SYSTEMTIME.h"
#include "VnBaseProgress.h"
#include "VnByteData.h"
#include "VnDateTime.h"
#include "VnGzip.h"
#include "VnGzipW.h"
#include "VnString.h"
#include "VnTask.h"
#include "VnTaskW.h"
#include "VornTestSupport.h"
#include "test_compress_util.h"

namespace {

// An empty object may return a null pointer, and building a std::string from null is undefined.
// Passing the size keeps zero bytes in compressed data.
std::string asString(VnByteData& b)
{
    return b.getData() ? std::string(reinterpret_cast<const char*>(b.getData()), b.getSize()) : std::string();
}

VnByteData bytesOf(const std::string& s)
{
    VnByteData b;
    b.append2(s.data(), s.size());
    return b;
}

// Run has to come before Wait, and the wait is bounded so that a stuck task fails the test instead
// of hanging it. ASSERT leaves only this helper; the calling test carries on with its own checks.
void runToEnd(VnTask* t)
{
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->Run()) << t->lastErrorText();
    ASSERT_TRUE(t->Wait(20000));
}

// The repeated phrase gives the compressor matches to find. The text must keep starting with "gz",
// since the hex check in the first test depends on it.
const std::string kText = "gzip faces, gzip faces, gzip faces and a little more text for the window";

class GzipFaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("vn-gzfaces");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { vorntest::removeTree(dir); }
    std::string path(const std::string& n) { return dir + "/" + n; }
    // Decodes with the gzip tool, so an error shared by the library's writer and reader cannot
    // cancel itself out.
    std::string gunzip(const std::string& file)
    {
        bool ok = false;
        std::string out = vorntest::runCommand("gzip -dc '" + file + "'", &ok);
        EXPECT_TRUE(ok) << file;
        return out;
    }
    std::string dir;
};

TEST_F(GzipFaces, MemoryFormsAppendAndTwinsReturnText)
{
    VnGzip gz;
    // out already has content, so the call must append: the member starts at offset 3, after
    // "old". The ">" in back plays the same part for decompression.
    VnByteData in = bytesOf(kText), out = bytesOf("old");
    ASSERT_TRUE(gz.CompressMemory(in, out)) << gz.lastErrorText();
    EXPECT_TRUE(gz.get_LastMethodSuccess());
    std::string all = asString(out);
    ASSERT_EQ(all.substr(0, 3), "old");
    ctest::writeFile(path("m.gz"), ctest::strBytes(all.substr(3)));
    EXPECT_EQ(gunzip(path("m.gz")), kText);

    VnByteData member = bytesOf(all.substr(3)), back = bytesOf(">");
    ASSERT_TRUE(gz.UncompressMemory(member, back));
    EXPECT_EQ(asString(back), ">" + kText);
    const char* text = gz.uncompressString(member, "utf-8");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), kText);
    VnByteData junk = bytesOf("not gzip");
    // The forms that return text signal failure with a null pointer, and LastMethodSuccess has to
    // agree.
    EXPECT_EQ(gz.uncompressString(junk, "utf-8"), nullptr);
    EXPECT_FALSE(gz.get_LastMethodSuccess());

    const char* enc = gz.compressStringENC("hello", "utf-8", "base64");
    ASSERT_NE(enc, nullptr);
    // Keeps its own copy, because the next call on gz may reuse the buffer behind the returned
    // pointer.
    std::string encoded = enc;
    const char* dec = gz.uncompressStringENC(encoded.c_str(), "utf-8", "base64");
    ASSERT_NE(dec, nullptr);
    EXPECT_EQ(std::string(dec), "hello");
    const char* hex = gz.encode(in, "hex");
    ASSERT_NE(hex, nullptr);
    // kText begins with 'g' (0x67) and 'z' (0x7A), and the digits are expected in upper case.
    EXPECT_EQ(std::string(hex).substr(0, 4), "677A");
}

TEST_F(GzipFaces, ExamineLeavesLastMethodSuccessFalse)
{
    VnGzip gz;
    gz.put_Filename("named.txt");
    gz.put_Comment("a comment");
    VnByteData extra = bytesOf("XYZ!");
    gz.put_ExtraData(extra);
    ASSERT_TRUE(gz.CompressMemToFile(bytesOf(kText), path("h.gz").c_str()));
    // A second object, so the name, comment and extra data can only come from the file and not
    // from properties set on the writer.
    VnGzip reader;
    EXPECT_TRUE(reader.ExamineFile(path("h.gz").c_str()));
    // Examining succeeds yet leaves this property false, so callers have to go by the return
    // value.
    EXPECT_FALSE(reader.get_LastMethodSuccess());
    EXPECT_STREQ(reader.filename(), "named.txt");
    EXPECT_STREQ(reader.comment(), "a comment");
    VnByteData e;
    reader.get_ExtraData(e);
    EXPECT_EQ(asString(e), "XYZ!");
    VnByteData notGz = bytesOf("plain");
    EXPECT_FALSE(reader.ExamineMemory(notGz));
}

TEST_F(GzipFaces, LastModThroughRecordsAndDateObjects)
{
    VnGzip gz;
    gz.put_LastModStr("Tue, 14 Nov 2023 22:13:20 GMT");
    // Copied into a string because later calls to lastModStr may overwrite what the pointer refers
    // to.
    std::string before = gz.lastModStr();
    _SYSTEMTIME st;
    gz.get_LastMod(st);
    // Writing back the record just read must not shift the time, for instance through a local time
    // conversion.
    gz.put_LastMod(st);
    EXPECT_EQ(std::string(gz.lastModStr()), before);

    // Each call returns a new object that the caller owns and deletes. Freeing a must affect
    // neither gz nor b, which is still used below.
    std::unique_ptr<VnDateTime> a(gz.GetDt()), b(gz.GetDt());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    EXPECT_TRUE(gz.get_LastMethodSuccess());
    a.reset();
    EXPECT_EQ(std::string(gz.lastModStr()), before);
    VnGzip other;
    ASSERT_TRUE(other.SetDt(*b));
    EXPECT_EQ(std::string(other.lastModStr()), before);
}

TEST_F(GzipFaces, WideFaceLeavesLastMethodSuccessAlone)
{
    VnGzipW w;
    VnByteData z;
    ASSERT_TRUE(w.CompressString(L"wide \U0001F600 text", L"utf-8", z));
    // Set to false by hand so that the successful call below would reveal itself if it changed the
    // property.
    w.put_LastMethodSuccess(false);
    VnString s;
    ASSERT_TRUE(w.UncompressString(z, L"utf-8", s));
    EXPECT_FALSE(w.get_LastMethodSuccess());
    // U+1F600 lies outside the 16-bit range and takes four bytes in UTF-8, so a conversion that
    // handles only short characters fails here.
    EXPECT_EQ(std::string(s.getUtf8()), "wide \xF0\x9F\x98\x80 text");
    const wchar_t* back = w.uncompressString(z, L"utf-8");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::wstring(back), L"wide \U0001F600 text");
    w.put_Filename(L"w\u00e9.txt");
    EXPECT_EQ(std::wstring(w.filename()), L"w\u00e9.txt");
}

TEST_F(GzipFaces, AsyncTwinsCarryTheirResults)
{
    const std::string data = kText + kText;
    ctest::writeFile(path("plain"), ctest::strBytes(data));
    VnGzip gz;
    std::unique_ptr<VnTask> t(gz.CompressFileAsync(path("plain").c_str(), path("a.gz").c_str()));
    // Checked before the task runs: these entries describe the creation of the task, not its
    // outcome, which is read from the task itself.
    EXPECT_NE(std::string(gz.lastErrorText()).find("CompressFileAsync"), std::string::npos);
    EXPECT_NE(std::string(gz.lastErrorText()).find("Success."), std::string::npos);
    runToEnd(t.get());
    EXPECT_TRUE(t->GetResultBool()) << t->resultErrorText();
    EXPECT_EQ(gunzip(path("a.gz")), data);

    VnByteData in = bytesOf(data);
    t.reset(gz.CompressMemoryAsync(in));
    EXPECT_EQ(in.getSize(), (unsigned long)data.size());   // the task holds a copy
    runToEnd(t.get());
    VnByteData packed;
    // The result is copied out before t.reset destroys the task that produced it, and then feeds
    // the next one.
    ASSERT_TRUE(t->GetResultBytes(packed));

    t.reset(gz.UncompressMemoryAsync(packed));
    runToEnd(t.get());
    VnByteData back;
    ASSERT_TRUE(t->GetResultBytes(back));
    EXPECT_EQ(asString(back), data);

    t.reset(gz.UncompressFileToStringAsync(path("a.gz").c_str(), "utf-8"));
    runToEnd(t.get());
    ASSERT_NE(t->getResultString(), nullptr);
    EXPECT_EQ(std::string(t->getResultString()), data);

    t.reset(gz.CompressStringToFileAsync("text to a file", "utf-8", path("s.gz").c_str()));
    runToEnd(t.get());
    EXPECT_TRUE(t->GetResultBool());
    EXPECT_EQ(gunzip(path("s.gz")), "text to a file");

    bool ok = false;
    // With -C the archive stores the bare name "plain", so it unpacks to untar/plain.
    vorntest::runCommand("tar -C '" + dir + "' -czf '" + dir + "/p.tgz' plain", &ok);
    ASSERT_TRUE(ok);
    t.reset(gz.UnTarGzAsync(path("p.tgz").c_str(), path("untar").c_str(), true));
    runToEnd(t.get());
    EXPECT_TRUE(t->GetResultBool()) << t->resultErrorText();
    EXPECT_EQ(vorntest::readFile(path("untar/plain")), ctest::strBytes(data));

    // A missing source still gives a task that runs to its end; only its result reports the
    // failure.
    t.reset(gz.UncompressFileAsync(path("missing.gz").c_str(), path("x").c_str()));
    runToEnd(t.get());
    EXPECT_FALSE(t->GetResultBool());

    VnGzipW w;
    // The adjacent narrow literal takes on the L prefix, making the whole path one wide string.
    std::unique_ptr<VnTaskW> tw(w.UncompressFileToMemAsync(L"" "/nonexistent/file.gz"));
    ASSERT_NE(tw, nullptr);
    ASSERT_TRUE(tw->Run());
    ASSERT_TRUE(tw->Wait(20000));
    // Run and Wait succeed here because the task did finish; the failed read shows up only in this
    // property.
    EXPECT_FALSE(tw->get_TaskSuccess());
}

}  // namespace
