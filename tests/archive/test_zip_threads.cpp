// An archive built from files with its members compressed on several
// threads: the same bytes under MaxThreads 1, 2 and 8, written to a file or
// to memory (small members read whole, members over 8 MiB compressed in
// blocks, data entries, no-compress extensions, empty files, directories);
// unzip -t, 7z, bsdtar and the library read it back; the ZIP events and
// PercentDone keep their order, a skipped entry stays out, an abort from
// FileZipped fails the write; encrypted archives with a long member stay
// readable.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "archive/ClsZip.h"
#include "archive/ClsZipEntry.h"
#include "archive/ZipDeflateAhead.h"
#include "frame/vnThreadPool.h"
#include "zip_events.h"
#include "zip_test_util.h"

using namespace ziptest;

namespace {

// The ZIP events, PercentDone values among them.
using Recorder = ZipEvents;

class ZipThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("vn-zipthreads");
        ASSERT_FALSE(dir.empty());
        saved = _vnThreadPool::getThreadPoolSize();
        src = dir + "/src";
        // Many small members of every kind, one between 4 and 8 MiB, two
        // past 8 MiB (text, and noise that stays stored in its blocks).
        for (int i = 0; i < 120; ++i) {
            const std::string sub = src + "/d" + std::to_string(i % 7);
            const size_t n = 200 + static_cast<size_t>(i) * 997 % 40000;
            switch (i % 5) {
            case 0: writeFileBytes(sub + "/t" + std::to_string(i) + ".txt", textOf(n, i)); break;
            case 1: writeFileBytes(sub + "/r" + std::to_string(i) + ".bin", pseudoRandom(n, i)); break;
            case 2: writeFileBytes(sub + "/p" + std::to_string(i) + ".jpg", pseudoRandom(n, i)); break;
            case 3: writeFileBytes(sub + "/e" + std::to_string(i) + ".dat", Bytes()); break;
            default: writeFileBytes(sub + "/m" + std::to_string(i) + ".log", textOf(n * 3, i)); break;
            }
        }
        fs::create_directories(src + "/emptydir");
        writeFileBytes(src + "/mid.txt", textOf(5u << 20, 90));
        writeFileBytes(src + "/big.txt", textOf((9u << 20) + 12345, 91));
        Bytes noise = pseudoRandom((8u << 20) + 1, 92);
        writeFileBytes(src + "/big.bin", noise);
    }
    void TearDown() override
    {
        _vnThreadPool::setThreadPoolSize(saved);
        vorntest::removeTree(dir);
    }

    // A new archive of the tree plus a data entry, under MaxThreads.
    ClsZip* build(int maxThreads, int encryption = 0)
    {
        _vnThreadPool::setThreadPoolSize(maxThreads);
        ClsZip* zip = ClsZip::createNewCls();
        XS p(dir + "/unused.zip");
        zip->NewZip(p);
        if (encryption == 5)
            zip->put_PasswordProtect(true);
        else if (encryption == 4)
            zip->put_Encryption(4);
        XS pw("pw");
        zip->SetPassword(pw);
        XS s(src);
        EXPECT_TRUE(zip->AppendFiles(s, true, nullptr)) << lastError(*zip);
        XS name("inmemory/notes.txt"), text(std::string(300000, 'n') + "end");
        ClsZipEntry* e = zip->AppendString(name, text);
        EXPECT_NE(e, nullptr);
        if (e) {
            // Its time would be the time of adding it: fixed, so that the
            // archives of several runs compare.
            XS when("Mon, 02 Jan 2023 10:20:30 GMT");
            e->put_FileDateTimeStr(when);
            e->deleteSelf();
        }
        return zip;
    }

    Bytes toMemory(int maxThreads, ProgressEvent* events = nullptr, bool* ok = nullptr)
    {
        ClsZip* zip = build(maxThreads);
        DataBuffer out;
        bool written = zip->WriteToMemory(out, events);
        if (ok)
            *ok = written;
        else
            EXPECT_TRUE(written) << lastError(*zip);
        zip->deleteSelf();
        return vorntest::bytesOf(out);
    }

    std::string toFile(int maxThreads, const std::string& name, int encryption = 0)
    {
        ClsZip* zip = build(maxThreads, encryption);
        const std::string path = dir + "/" + name;
        XS p(path);
        zip->put_FileName(p);
        EXPECT_TRUE(zip->WriteZipAndClose(nullptr)) << lastError(*zip);
        zip->deleteSelf();
        return path;
    }

    // The events of a whole write on one thread.
    const Recorder& one()
    {
        if (!m_one) {
            m_one.reset(new Recorder());
            toMemory(1, m_one.get());
        }
        return *m_one;
    }

    std::string dir, src;
    int saved = 100;
    std::unique_ptr<Recorder> m_one;
};

TEST_F(ZipThreads, TheArchiveIsTheSameForAnyMaxThreadsAndEveryReaderReadsIt)
{
    const Bytes one = toMemory(1);
    ASSERT_GT(one.size(), 1000u);
    EXPECT_TRUE(toMemory(2) == one);
    EXPECT_TRUE(toMemory(8) == one);
    const std::string path = toFile(8, "eight.zip");
    EXPECT_TRUE(readAll(path) == one);

    auto want = snapshot(src);
    want["inmemory"] = "d";
    want["inmemory/notes.txt"] = "f:" + std::string(300000, 'n') + "end";
    EXPECT_TRUE(shOk("unzip -t -qq " + q(path)));
    EXPECT_TRUE(shOk("7z t -bd " + q(path) + " >/dev/null"));
    const std::string out7 = dir + "/by7z";
    EXPECT_TRUE(shOk("7z x -bd -y -o" + q(out7) + " " + q(path) + " >/dev/null"));
    EXPECT_EQ(treeDiff(snapshot(out7), want), "");
    const std::string outB = dir + "/bybsdtar";
    fs::create_directories(outB);
    EXPECT_TRUE(shOk("bsdtar -x -f " + q(path) + " -C " + q(outB)));
    EXPECT_EQ(treeDiff(snapshot(outB), want), "");

    ClsZip* zip = ClsZip::createNewCls();
    XS p(path), outV(dir + "/byvorn");
    ASSERT_TRUE(zip->OpenZip(p, nullptr)) << lastError(*zip);
    EXPECT_GT(zip->Unzip(outV, nullptr), 0) << lastError(*zip);
    zip->deleteSelf();
    EXPECT_EQ(treeDiff(snapshot(dir + "/byvorn"), want), "");
}

TEST_F(ZipThreads, EventsAndPercentsKeepTheirOrder)
{
    Recorder eight;
    toMemory(8, &eight);
    const Recorder& one = this->one();
    EXPECT_EQ(eight.lines, one.lines);
    EXPECT_GT(eight.count("ToBeZipped "), 100);
    EXPECT_EQ(eight.count("ToBeZipped "), eight.count("FileZipped "));
    for (const Recorder* r : {&one, static_cast<const Recorder*>(&eight)}) {
        ASSERT_FALSE(r->percents.empty());
        EXPECT_TRUE(std::is_sorted(r->percents.begin(), r->percents.end()));
        EXPECT_EQ(r->percents.back(), 100);
    }
    EXPECT_EQ(eight.percents, one.percents);
}

TEST_F(ZipThreads, ASkippedEntryStaysOutAndAnAbortFailsTheWrite)
{
    Recorder skipping;
    skipping.skip.insert("d1/r1.bin");
    skipping.skip.insert("big.txt");
    const Bytes without = toMemory(8, &skipping);
    Recorder again;
    again.skip = skipping.skip;
    EXPECT_TRUE(toMemory(1, &again) == without);
    writeFileBytes(dir + "/skipped.zip", without);
    EXPECT_TRUE(shOk("unzip -t -qq " + q(dir + "/skipped.zip")));
    std::string listing = sh("unzip -Z1 " + q(dir + "/skipped.zip"));
    EXPECT_EQ(listing.find("d1/r1.bin"), std::string::npos);
    EXPECT_EQ(listing.find("big.txt"), std::string::npos);
    EXPECT_NE(listing.find("big.bin"), std::string::npos);

    Recorder aborting;
    aborting.abortOn.insert("d5/t5.txt");
    bool ok = true;
    toMemory(8, &aborting, &ok);
    EXPECT_FALSE(ok);
    ASSERT_TRUE(aborting.has("FileZipped d5/t5.txt"));
    // No entry is written after the abort.
    auto at = std::find(aborting.lines.begin(), aborting.lines.end(), "FileZipped d5/t5.txt");
    for (auto it = at + 1; it != aborting.lines.end(); ++it)
        EXPECT_EQ(it->find("Zipped"), std::string::npos) << *it;
    EXPECT_LT(aborting.count("FileZipped "), one().count("FileZipped "));
}

TEST_F(ZipThreads, EncryptedArchivesWithALongMemberStayReadable)
{
    struct Case {
        const char* name;
        int encryption;
    };
    for (const Case& c : {Case{"traditional", 5}, Case{"aes", 4}}) {
        SCOPED_TRACE(c.name);
        const std::string path = toFile(8, std::string(c.name) + ".zip", c.encryption);
        EXPECT_TRUE(shOk("7z t -bd -ppw " + q(path) + " >/dev/null"));
    }
}

}  // namespace
