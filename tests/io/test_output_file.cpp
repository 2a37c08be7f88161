// File outputs on real temporary files: the factories and the mode
// constructor (create, write, append, open existing), reset, positions,
// truncation and setting the file times.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "VornTestSupport.h"
#include "frame/LogBase.h"
#include "io/OutputFile.h"
#include "io/VornFileTime.h"
#include "io/VornHandle.h"
#include "RecordingLog.h"

namespace {

class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override { dir = vorntest::makeTempDir("vn-outfile"); }
    void TearDown() override { vorntest::removeTree(dir); }

    std::string path(const std::string& name) { return dir + "/" + name; }
    void put(const std::string& p, const std::string& bytes)
    {
        FILE* f = std::fopen(p.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    std::string get(const std::string& p)
    {
        std::vector<unsigned char> v = vorntest::readFile(p);
        return std::string(v.begin(), v.end());
    }

    std::string dir;
};

}  // namespace

TEST_F(OutputFileTest, FactoriesAndWhatTheyDoToAnExistingFile)
{
    struct Case {
        const char* name;
        int factory;
        std::string expect;
    } cases[] = {
        {"createFileUtf8 replaces", 0, "NEW"},
        {"openForWriteUtf8 replaces", 1, "NEW"},
        {"openForWriteUtf8 hidden replaces", 2, "NEW"},
        {"openForAppendUtf8 appends", 3, "old-contentNEW"},
        {"openExistingUtf8 continues at the end", 4, "old-contentNEW"},
    };
    LogNull log;
    for (const Case& c : cases) {
        std::string p = path(std::string("f") + std::to_string(c.factory));
        put(p, "old-content");
        OutputFile* f = nullptr;
        switch (c.factory) {
        case 0: f = OutputFile::createFileUtf8(p.c_str(), log); break;
        case 1: f = OutputFile::openForWriteUtf8(p.c_str(), false, log); break;
        case 2: f = OutputFile::openForWriteUtf8(p.c_str(), true, log); break;
        case 3: f = OutputFile::openForAppendUtf8(p.c_str(), log); break;
        default: f = OutputFile::openExistingUtf8(p.c_str(), log); break;
        }
        ASSERT_NE(nullptr, f) << c.name;
        EXPECT_EQ(2u, f->m_outputKind);
        EXPECT_TRUE(f->isHandleOpen()) << c.name;
        ASSERT_TRUE(f->writeBytes("NEW", 3, nullptr, log)) << c.name;
        EXPECT_EQ(3ull, f->getBytesWritten()) << c.name;
        delete f;
        EXPECT_EQ(c.expect, get(p)) << c.name;
    }
}

TEST_F(OutputFileTest, FactoriesCreateMissingFilesAndFailInMissingDirectories)
{
    LogNull log;
    OutputFile* f = OutputFile::openExistingUtf8(path("fresh.bin").c_str(), log);
    ASSERT_NE(nullptr, f);
    delete f;
    EXPECT_EQ(std::string(), get(path("fresh.bin")));

    std::string bad = path("missing/dir/x.bin");
    EXPECT_EQ(nullptr, OutputFile::createFileUtf8(bad.c_str(), log));
    EXPECT_EQ(nullptr, OutputFile::openForWriteUtf8(bad.c_str(), false, log));
    EXPECT_EQ(nullptr, OutputFile::openForAppendUtf8(bad.c_str(), log));
    EXPECT_EQ(nullptr, OutputFile::openExistingUtf8(bad.c_str(), log));
    EXPECT_EQ(nullptr, OutputFile::createFileUtf8(nullptr, log));
    EXPECT_EQ(nullptr, OutputFile::createFileUtf8("", log));
}

TEST_F(OutputFileTest, CreatedFilesArePrivate)
{
    LogNull log;
    OutputFile* f = OutputFile::createFileUtf8(path("private.bin").c_str(), log);
    ASSERT_NE(nullptr, f);
    delete f;
    struct stat st;
    ASSERT_EQ(0, stat(path("private.bin").c_str(), &st));
    EXPECT_EQ(0u, (unsigned)st.st_mode & 077u) << "no access for group or others";
}

TEST_F(OutputFileTest, ModeConstructor)
{
    struct Case {
        const char* name;
        int mode;
        std::string expect;
    } cases[] = {
        {"mode 1 recreates", 1, "++"},
        {"mode 2 goes to the end", 2, "base++"},
        {"other modes append", 7, "base++"},
    };
    LogNull log;
    for (const Case& c : cases) {
        std::string p = path(std::string("m") + std::to_string(c.mode));
        put(p, "base");
        bool ok = false;
        int err = -1;
        {
            OutputFile f(p.c_str(), c.mode, ok, err, log);
            ASSERT_TRUE(ok) << c.name;
            EXPECT_EQ(0, err) << c.name;
            ASSERT_TRUE(f.writeBytes("++", 2, nullptr, log)) << c.name;
        }
        EXPECT_EQ(c.expect, get(p)) << c.name;
    }
    bool ok = true;
    int err = 0;
    OutputFile f(path("none/x").c_str(), 1, ok, err, log);
    EXPECT_FALSE(ok);
    OutputFile g(path("none/x").c_str(), 0, ok, err, log);
    EXPECT_FALSE(ok);
    EXPECT_EQ(2, err) << "the open error code of a missing directory";
}

TEST_F(OutputFileTest, ResetRecreatesOnlyAfterWrites)
{
    std::string p = path("reset.bin");
    LogNull log;
    OutputFile* f = OutputFile::createFileUtf8(p.c_str(), log);
    ASSERT_NE(nullptr, f);
    EXPECT_TRUE(f->resetOutput(log));
    ASSERT_TRUE(f->writeBytes("first attempt", 13, nullptr, log));
    ASSERT_TRUE(f->resetOutput(log));
    EXPECT_EQ(0ull, f->getBytesWritten());
    ASSERT_TRUE(f->writeBytes("second", 6, nullptr, log));
    EXPECT_EQ(19ull, f->getByteCount()) << "the base byte count is not reset";
    delete f;
    EXPECT_EQ(std::string("second"), get(p));
}

TEST_F(OutputFileTest, PositionsAndTruncation)
{
    std::string p = path("pos.bin");
    LogNull log;
    OutputFile* f = OutputFile::createFileUtf8(p.c_str(), log);
    ASSERT_NE(nullptr, f);
    ASSERT_TRUE(f->writeBytes("0123456789", 10, nullptr, log));
    EXPECT_EQ(10, f->ftell64());
    ASSERT_TRUE(f->fseekAbsolute64(4, log));
    ASSERT_TRUE(f->writeBytes("ab", 2, nullptr, log));
    EXPECT_EQ(6, f->ftell64());
    ASSERT_TRUE(f->seekToEnd(log));
    EXPECT_EQ(10, f->ftell64());
    ASSERT_TRUE(f->truncate(8, log));
    EXPECT_EQ(8, f->fileSizeViaHandle64(nullptr));
    f->closeHandle();
    EXPECT_FALSE(f->isHandleOpen());
    EXPECT_FALSE(f->writeBytes("x", 1, nullptr, log));
    EXPECT_TRUE(f->getFailed());
    delete f;
    EXPECT_EQ(std::string("0123ab67"), get(p));
}

TEST_F(OutputFileTest, TakesAnOpenStreamOrHandle)
{
    std::string p = path("fp.bin");
    LogNull log;
    {
        OutputFile f(p.c_str(), std::fopen(p.c_str(), "wb"));
        ASSERT_TRUE(f.isHandleOpen());
        ASSERT_TRUE(f.writeBytes("via fp", 6, nullptr, log));
    }
    EXPECT_EQ(std::string("via fp"), get(p));
    VornHandle h;
    h.takeFp(std::fopen(p.c_str(), "ab"));
    {
        OutputFile f(p.c_str(), h);
        EXPECT_FALSE(h.isHandleOpen()) << "the stream moved out of the handle";
        ASSERT_TRUE(f.writeBytes("+h", 2, nullptr, log));
    }
    EXPECT_EQ(std::string("via fp+h"), get(p));
}

TEST_F(OutputFileTest, SetFileTimeOnlyOnAClosedFileWithAPath)
{
    std::string p = path("times.bin");
    VornFileTime t;
    t.fromUnixTime32(1500000000u, 0);
    {
        LogNull quiet;
        OutputFile* f = OutputFile::createFileUtf8(p.c_str(), quiet);
        ASSERT_NE(nullptr, f);
        RecordingLog log;
        EXPECT_FALSE(f->setFileTimeUtc(t, &log));
        EXPECT_TRUE(log.has("E:Cannot set file time because file is open. (1)"));
        EXPECT_TRUE(log.has("D:localFilePath=" + p)) << "the file's path is logged";
        RecordingLog log2;
        EXPECT_FALSE(f->setFileTimeUtc_3(t, t, t, &log2));
        EXPECT_TRUE(log2.has("E:Cannot set file time because file is open. (2)"));
        EXPECT_FALSE(f->setFileTimeUtc(t, nullptr)) << "a null log is allowed";

        f->closeHandle();
        ASSERT_TRUE(f->setFileTimeUtc(t, &log));
        struct stat st;
        ASSERT_EQ(0, stat(p.c_str(), &st));
        EXPECT_EQ(1500000000, (long long)st.st_mtime);
        EXPECT_EQ(1500000000, (long long)st.st_atime);

        VornFileTime modify;
        modify.fromUnixTime32(1600000000u, 0);
        ASSERT_TRUE(f->setFileTimeUtc_3(t, t, modify, &log));
        ASSERT_EQ(0, stat(p.c_str(), &st));
        EXPECT_EQ(1600000000, (long long)st.st_mtime);
        EXPECT_EQ(1600000000, (long long)st.st_atime) << "access time follows the modify time";
        delete f;
    }
    OutputFile noPath;
    RecordingLog log;
    EXPECT_FALSE(noPath.setFileTimeUtc(t, &log));
    EXPECT_TRUE(log.has("E:Cannot set file time because output file path is empty. (1)"));
    EXPECT_FALSE(noPath.setFileTimeUtc_3(t, t, t, &log));
    EXPECT_TRUE(log.has("E:Cannot set file time because output file path is empty. (2)"));
}

TEST_F(OutputFileTest, CarefulCreateReplacesTheFileOfAnExistingObject)
{
    std::string a = path("a.bin");
    std::string b = path("b.bin");
    put(b, "to be replaced");
    LogNull log;
    OutputFile* f = OutputFile::createFileUtf8(a.c_str(), log);
    ASSERT_NE(nullptr, f);
    ASSERT_TRUE(f->writeBytes("A", 1, nullptr, log));
    ASSERT_TRUE(f->createFileUtf8_CAREFUL(b.c_str(), log));
    ASSERT_TRUE(f->writeBytes("B", 1, nullptr, log));
    EXPECT_STREQ(b.c_str(), f->getPathUtf8());
    delete f;
    EXPECT_EQ(std::string("A"), get(a));
    EXPECT_EQ(std::string("B"), get(b));
}

TEST_F(OutputFileTest, ASpecialFileAtThePathIsNeverDeleted)
{
    // A FIFO stands for any device: replacing it would, as root, delete
    // /dev/null itself. (A FIFO cannot be positioned, so the open fails.)
    std::string p = path("pipe");
    ASSERT_EQ(0, ::mkfifo(p.c_str(), 0600));
    int reader = ::open(p.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    LogNull log;
    delete OutputFile::createFileUtf8(p.c_str(), log);
    OutputFile careful;
    careful.createFileUtf8_CAREFUL(p.c_str(), log);
    ::close(reader);
    struct stat st;
    ASSERT_EQ(0, ::lstat(p.c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}
