// The C++ faces of the Bz2 class: argument forms, appending into the
// caller's byte array, LastMethodSuccess, faces without an implementation,
// the wide face's paths, the callback bridge and the Async twins with their
// task bodies; streams checked with python3's bz2 module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FaceWithoutImpl.h"
#include "VnBaseProgress.h"
#include "VnBz2.h"
#include "VnBz2W.h"
#include "VnByteData.h"
#include "VnTask.h"
#include "VnTaskW.h"
#include "VornTestSupport.h"

namespace {

std::string asString(VnByteData& b)
{
    return std::string(reinterpret_cast<const char*>(b.getData()), b.getSize());
}

void setBytes(VnByteData& b, const std::string& s)
{
    b.clear();
    b.append2(s.data(), s.size());
}

std::string text(size_t n)
{
    std::string s;
    while (s.size() < n)
        s += "line " + std::to_string(s.size() % 977) + " of the sample\n";
    s.resize(n);
    return s;
}

// python3's reading of a .bz2 stream held in a file.
std::string pyDecompress(const std::string& path, bool* ok)
{
    return vorntest::runPython("import bz2,sys; sys.stdout.write(bz2.decompress(open(\"" + path +
                                   "\", \"rb\").read()).decode(\"latin-1\"))",
                               ok);
}

void writeString(const std::string& path, const std::string& s)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(s.data(), 1, s.size(), f);
    std::fclose(f);
}

class Counting : public VnBaseProgress {
public:
    ~Counting() override { detachProgressImpl(); }
    void AbortCheck(bool*) override { ++checks; }
    void PercentDone(int pct, bool*) override { last = pct; ++percents; }
    int checks = 0;
    int percents = 0;
    int last = -1;
};

class Bz2FacesTest : public ::testing::Test {
protected:
    void SetUp() override { dir = vorntest::makeTempDir("bz2faces"); }
    void TearDown() override { vorntest::removeTree(dir); }
    std::string path(const char* name) const { return dir + "/" + name; }
    std::string dir;
};

// The stream lands behind what the byte array already holds, and python
// reads it back; UncompressMemory appends the same way.
TEST_F(Bz2FacesTest, MemoryFormsAppendToCallerBytes)
{
    VnBz2 bz;
    const std::string data = text(90000);
    VnByteData in, out;
    setBytes(in, data);
    setBytes(out, "HEAD");
    ASSERT_TRUE(bz.CompressMemory(in, out)) << bz.lastErrorText();
    EXPECT_TRUE(bz.get_LastMethodSuccess());
    std::string all = asString(out);
    ASSERT_EQ(all.compare(0, 4, "HEAD"), 0);
    EXPECT_EQ(all.compare(4, 4, "BZh3"), 0);
    writeString(path("f.bz2"), all.substr(4));
    bool ok = false;
    EXPECT_EQ(pyDecompress(path("f.bz2"), &ok), data);
    EXPECT_TRUE(ok);

    VnByteData z, back;
    setBytes(z, all.substr(4));
    setBytes(back, "X");
    ASSERT_TRUE(bz.UncompressMemory(z, back)) << bz.lastErrorText();
    EXPECT_EQ(asString(back), "X" + data);
}

TEST_F(Bz2FacesTest, FailuresClearLastMethodSuccess)
{
    VnBz2 bz;
    VnByteData junk, out;
    setBytes(junk, "definitely not a bzip2 stream");
    EXPECT_FALSE(bz.UncompressMemory(junk, out));
    EXPECT_FALSE(bz.get_LastMethodSuccess());
    EXPECT_NE(std::string(bz.lastErrorText()).find("BzipErrorCode"), std::string::npos);

    std::string missing = path("missing.bz2");
    EXPECT_FALSE(bz.UncompressFile(missing.c_str(), path("out").c_str()));
    EXPECT_FALSE(bz.get_LastMethodSuccess());
    EXPECT_NE(std::string(bz.lastErrorText()).find("Failed to get file information (stat)"),
              std::string::npos);

    // Without an implementation every call fails.
    vorntest::FaceWithoutImpl<VnBz2> noImpl;
    VnByteData in;
    setBytes(in, "abc");
    EXPECT_FALSE(noImpl.CompressMemory(in, out));
    EXPECT_EQ(noImpl.CompressMemoryAsync(in), nullptr);
}

// File forms through both string faces, with a path outside ASCII.
TEST_F(Bz2FacesTest, FileFormsInBothFaces)
{
    const std::string data = text(40000);
    std::string src = path("s\xc3\xa9.txt");
    writeString(src, data);

    VnBz2 bz;
    bz.put_Utf8(true);
    std::string zp = path("s\xc3\xa9.bz2");
    ASSERT_TRUE(bz.CompressFile(src.c_str(), zp.c_str())) << bz.lastErrorText();
    bool ok = false;
    EXPECT_EQ(pyDecompress(zp, &ok), data);

    VnBz2W w;
    std::wstring wdir(dir.begin(), dir.end());
    std::wstring wz = wdir + L"/s\u00e9.bz2";
    std::wstring wout = wdir + L"/back\u00e9.txt";
    ASSERT_TRUE(w.UncompressFile(wz.c_str(), wout.c_str())) << "wide UncompressFile";
    EXPECT_EQ(vorntest::readFile(path("back\xc3\xa9.txt")),
              std::vector<unsigned char>(data.begin(), data.end()));

    VnByteData mem;
    ASSERT_TRUE(w.UncompressFileToMem(wz.c_str(), mem));
    EXPECT_EQ(asString(mem), data);
}

// The callback object is reached through the face: with HeartbeatMs 0 only
// the final PercentDone of a file source arrives.
TEST_F(Bz2FacesTest, CallbackObjectGetsFinalPercent)
{
    writeString(path("in"), text(150000));
    VnBz2 bz;
    Counting cb;
    bz.put_EventCallbackObject(&cb);
    bz.put_HeartbeatMs(0);
    VnByteData out;
    ASSERT_TRUE(bz.CompressFileToMem(path("in").c_str(), out)) << bz.lastErrorText();
    EXPECT_EQ(cb.checks, 0);
    EXPECT_GT(cb.percents, 0);
    EXPECT_EQ(cb.last, 100);
}

// A task's bytes result holds only its own stream, and the caller's input
// array is left as it was.
TEST_F(Bz2FacesTest, AsyncTwinsCarryTheirResult)
{
    VnBz2 bz;
    const std::string data = text(30000);
    VnByteData in;
    setBytes(in, data);
    VnTask* t = bz.CompressMemoryAsync(in);
    ASSERT_NE(t, nullptr);
    // The task holds a copy: the caller's buffer keeps its bytes.
    EXPECT_EQ(asString(in), data);
    EXPECT_NE(std::string(bz.lastErrorText()).find("CompressMemoryAsync"), std::string::npos);
    ASSERT_TRUE(t->Run()) << t->lastErrorText();
    ASSERT_TRUE(t->Wait(20000));
    EXPECT_TRUE(t->get_TaskSuccess());
    VnByteData z;
    setBytes(z, "old");
    ASSERT_TRUE(t->GetResultBytes(z));
    std::string zs = asString(z);
    ASSERT_GE(zs.size(), 4u);
    EXPECT_EQ(zs.compare(0, 4, "BZh3"), 0);
    delete t;

    VnByteData zin;
    setBytes(zin, zs);
    VnTask* u = bz.UncompressMemoryAsync(zin);
    ASSERT_NE(u, nullptr);
    ASSERT_TRUE(u->Run());
    ASSERT_TRUE(u->Wait(20000));
    VnByteData back;
    ASSERT_TRUE(u->GetResultBytes(back));
    EXPECT_EQ(asString(back), data);
    delete u;

    // A bool result from a file task, in the wide face.
    writeString(path("a.txt"), data);
    VnBz2W w;
    std::wstring wdir(dir.begin(), dir.end());
    VnTaskW* f = w.CompressFileAsync((wdir + L"/a.txt").c_str(), (wdir + L"/a.bz2").c_str());
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->Run());
    ASSERT_TRUE(f->Wait(20000));
    EXPECT_TRUE(f->GetResultBool());
    delete f;
    bool ok = false;
    EXPECT_EQ(pyDecompress(path("a.bz2"), &ok), data);
}

}  // namespace
