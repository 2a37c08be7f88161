// The C++ faces of Zip, ZipEntry and ZipCrc and the Zip callbacks:
// LastMethodSuccess where it departs from the call's bool, the result-ring
// twins, the wide face (which leaves the flag alone), callback objects
// reached through their cell (UTF-8 paths whatever Utf8 says, destroyed
// objects not reached, the wide face deleting what it owns), the Async twins
// with their results, and the events that do and do not reach a task.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "EventRecord.h"
#include "VnBaseProgress.h"
#include "VnBaseProgressW.h"
#include "VnByteData.h"
#include "VnString.h"
#include "VnTask.h"
#include "VnZip.h"
#include "VnZipCrc.h"
#include "VnZipCrcW.h"
#include "VnZipEntry.h"
#include "VnZipEntryW.h"
#include "VnZipProgress.h"
#include "VnZipProgressW.h"
#include "VnZipW.h"
#include "zip_test_util.h"

using namespace ziptest;

namespace {

VnByteData bytesOf(const std::string& s)
{
    VnByteData b;
    b.append2(s.data(), s.size());
    return b;
}

std::string asString(VnByteData& b)
{
    return b.getData() ? std::string(reinterpret_cast<const char*>(b.getData()), b.getSize()) : std::string();
}

void runToEnd(VnTask* t)
{
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->Run());
    ASSERT_TRUE(t->Wait(30000));
}

// Each event as a line under the record's lock: a task's events arrive on a
// pool worker, and its TaskCompleted may still run after Wait has returned.
// TaskCompleted's line carries what Wait and Cancel answered inside it.
class Recorder : public VnZipProgress {
public:
    vorntest::EventRecord events;
    bool exclude = false;
    ~Recorder() override { detachProgressImpl(); }
    void ProgressInfo(const char* name, const char* value) override
    {
        events.add(std::string("info ") + name + "=" + value);
    }
    bool PercentDone(int pct) override
    {
        events.add("pct " + std::to_string(pct));
        return false;
    }
    bool ToBeAdded(const char* path, long long) override
    {
        events.add(std::string("ToBeAdded ") + path);
        return exclude;
    }
    bool FileAdded(const char* path, long long) override
    {
        events.add(std::string("FileAdded ") + path);
        return false;
    }
    void UnzipBegin() override { events.add("UnzipBegin"); }
    void UnzipEnd() override { events.add("UnzipEnd"); }
    void TaskCompleted(VnTask& task) override
    {
        bool waited = task.Wait(1000);
        bool canceled = task.Cancel();
        events.add(std::string("TaskCompleted wait=") + (waited ? "true" : "false") +
                   " cancel=" + (canceled ? "true" : "false"));
    }
    int count(const std::string& prefix) const { return events.count(prefix); }
};

class ZipFaces : public ::testing::Test {
protected:
    void SetUp() override { dir = vorntest::makeTempDir("vn-zipfaces"); }
    void TearDown() override { vorntest::removeTree(dir); }
    std::string dir;
};

TEST_F(ZipFaces, LastMethodSuccessDepartures)
{
    VnZip zip;
    EXPECT_TRUE(zip.NewZip((dir + "/a.zip").c_str()));
    EXPECT_FALSE(zip.get_LastMethodSuccess());
    zip.SetPassword("x");
    EXPECT_TRUE(zip.get_LastMethodSuccess());
    zip.put_LastMethodSuccess(false);
    zip.CloseZip();
    EXPECT_TRUE(zip.get_LastMethodSuccess());

    VnByteData d = bytesOf("content");
    std::unique_ptr<VnZipEntry> e(zip.AppendData("dir/file.txt", d));
    ASSERT_TRUE(e);
    EXPECT_TRUE(zip.get_LastMethodSuccess());
    EXPECT_EQ(zip.GetEntryByIndex(5), nullptr);
    EXPECT_FALSE(zip.get_LastMethodSuccess());
    EXPECT_EQ(zip.Unzip(dir.c_str()), 1);
    EXPECT_FALSE(zip.get_LastMethodSuccess());
    EXPECT_EQ(zip.UnzipInto(dir.c_str()), 1);
    EXPECT_FALSE(zip.get_LastMethodSuccess());
    EXPECT_FALSE(zip.IsNoCompressExtension("txt"));
    EXPECT_TRUE(zip.IsNoCompressExtension("png"));
    EXPECT_FALSE(zip.get_LastMethodSuccess());

    const char* xml = zip.getDirectoryAsXML();
    ASSERT_NE(xml, nullptr);
    EXPECT_NE(std::string(xml).find("<file>file.txt</file>"), std::string::npos);
    EXPECT_STREQ(zip.directoryAsXML(), xml);
    EXPECT_STREQ(zip.fileName(), (dir + "/a.zip").c_str());

    VnByteData mem;
    ASSERT_TRUE(zip.WriteToMemory(mem));
    EXPECT_TRUE(zip.get_LastMethodSuccess());
    VnZip reader;
    ASSERT_TRUE(reader.OpenFromMemory(mem));
    std::unique_ptr<VnZipEntry> f(reader.FirstEntry());
    ASSERT_TRUE(f);
    EXPECT_STREQ(f->fileName(), "dir/file.txt");
    EXPECT_STREQ(f->unzipToString(1, "utf-8"), "content");
    EXPECT_EQ(f->get_Crc(), 0xFEC530A9ul) << "CRC-32 of 'content'";
    EXPECT_EQ(f->NextEntry(), nullptr);
    EXPECT_FALSE(f->get_LastMethodSuccess());
    EXPECT_TRUE(reader.DeleteEntry(*f));
    EXPECT_EQ(f->unzipToString(1, "utf-8"), nullptr);

    VnZipEntry empty;
    EXPECT_STREQ(empty.fileName(), "");
    EXPECT_EQ(empty.get_EntryType(), 0);
    EXPECT_EQ(empty.NextEntry(), nullptr);
    EXPECT_FALSE(empty.get_LastMethodSuccess());
}

TEST_F(ZipFaces, CallbacksThroughTheirCell)
{
    writeFileBytes(dir + "/src/caf\xC3\xA9.txt", toBytes("x"));
    VnZip zip;
    zip.put_Utf8(false);
    auto rec = std::make_unique<Recorder>();
    zip.put_EventCallbackObject(rec.get());
    zip.put_EventCallbackObject(rec.get());
    EXPECT_EQ(zip.get_EventCallbackObject(), rec.get());
    zip.put_AppendFromDir((dir + "/src").c_str());
    rec->exclude = true;
    EXPECT_TRUE(zip.AppendFiles("*", false));
    EXPECT_EQ(zip.get_NumEntries(), 0);
    // The path came in UTF-8 though the face reads ANSI text.
    EXPECT_EQ(rec->count("ToBeAdded " + dir + "/src/caf\xC3\xA9.txt"), 1);
    rec->exclude = false;
    EXPECT_TRUE(zip.AppendFiles("*", false));
    EXPECT_EQ(zip.get_NumEntries(), 1);

    rec.reset();
    EXPECT_EQ(zip.get_EventCallbackObject(), nullptr);
    EXPECT_TRUE(zip.AppendFiles("*", false));   // events go nowhere
    zip.put_EventCallbackObject(nullptr);

    // A wide face made with true deletes the callback object it holds.
    struct Tracked : VnZipProgressW {
        bool* gone;
        explicit Tracked(bool* g) : gone(g) {}
        ~Tracked() override { *gone = true; }
    };
    bool gone = false;
    {
        VnZipW w(true);
        w.put_EventCallbackObject(new Tracked(&gone));
    }
    EXPECT_TRUE(gone);
    gone = false;
    Tracked kept(&gone);
    {
        VnZipW w;
        w.put_EventCallbackObject(&kept);
    }
    EXPECT_FALSE(gone);
}

TEST_F(ZipFaces, AsyncTwinsAndTheirEvents)
{
    writeFileBytes(dir + "/src/a.txt", toBytes(std::string(100000, 'a')));
    writeFileBytes(dir + "/src/b.txt", toBytes("bbb"));
    VnZip zip;
    Recorder rec;
    zip.put_EventCallbackObject(&rec);
    zip.put_AppendFromDir((dir + "/src").c_str());
    std::unique_ptr<VnTask> t(zip.AppendFilesAsync("*.txt", false));
    EXPECT_NE(std::string(zip.lastErrorText()).find("AppendFilesAsync"), std::string::npos);
    runToEnd(t.get());
    EXPECT_TRUE(t->GetResultBool());
    EXPECT_EQ(zip.get_NumEntries(), 2);
    // In a task only the four base events reach the application; inside
    // TaskCompleted the task can neither be waited on nor canceled.
    ASSERT_TRUE(rec.events.waitFor("TaskCompleted"));
    EXPECT_EQ(rec.count("ToBeAdded"), 0);
    EXPECT_EQ(rec.count("FileAdded"), 0);
    EXPECT_GE(rec.count("info fileAdded="), 2);
    EXPECT_EQ(rec.count("TaskCompleted"), 1);
    EXPECT_EQ(rec.count("TaskCompleted wait=false cancel=false"), 1);

    t.reset(zip.WriteToMemoryAsync());
    runToEnd(t.get());
    VnByteData mem;
    ASSERT_TRUE(t->GetResultBytes(mem));
    VnZip reader;
    ASSERT_TRUE(reader.OpenFromMemory(mem));
    t.reset(reader.UnzipAsync((dir + "/out").c_str()));
    runToEnd(t.get());
    EXPECT_EQ(t->GetResultInt(), 2);
    EXPECT_EQ(toStr(readAll(dir + "/out/b.txt")), "bbb");

    zip.put_FileName((dir + "/w.zip").c_str());
    t.reset(zip.WriteZipAsync());
    runToEnd(t.get());
    EXPECT_TRUE(t->GetResultBool());
    EXPECT_TRUE(shOk("unzip -tqq " + q(dir + "/w.zip")));
}

TEST_F(ZipFaces, AbortFromPercentDoneEndsTheCall)
{
    struct Stopper : VnZipProgress {
        int seen = 0;
        ~Stopper() override { detachProgressImpl(); }
        bool PercentDone(int pct) override
        {
            ++seen;
            return pct >= 20;
        }
    };
    writeFileBytes(dir + "/big.bin", pseudoRandom(4 << 20, 9));
    VnZip zip;
    Stopper stop;
    zip.put_EventCallbackObject(&stop);
    ASSERT_TRUE(zip.AppendOneFileOrDir((dir + "/big.bin").c_str(), false));
    zip.put_FileName((dir + "/out.zip").c_str());
    EXPECT_FALSE(zip.WriteZipAndClose());
    EXPECT_GT(stop.seen, 0);
    EXPECT_NE(std::string(zip.lastErrorText()).find("aborted"), std::string::npos) << zip.lastErrorText();

    zip.put_EventCallbackObject(nullptr);
    ASSERT_TRUE(zip.WriteZip());
    VnZip reader;
    ASSERT_TRUE(reader.OpenZip((dir + "/out.zip").c_str()));
    reader.put_EventCallbackObject(&stop);
    stop.seen = 0;
    EXPECT_EQ(reader.Unzip((dir + "/x").c_str()), 0);
    EXPECT_GT(stop.seen, 0);
    EXPECT_FALSE(fs::exists(dir + "/x/big.bin"));
}

TEST_F(ZipFaces, ZipCrcFaces)
{
    VnZipCrc c;
    VnByteData nine = bytesOf("123456789");
    EXPECT_EQ(c.CalculateCrc(nine), 0xCBF43926ul);
    EXPECT_FALSE(c.get_LastMethodSuccess());
    c.BeginStream();
    EXPECT_TRUE(c.get_LastMethodSuccess());
    VnByteData a = bytesOf("1234"), b = bytesOf("56789");
    c.MoreData(a);
    c.MoreData(b);
    EXPECT_EQ(c.EndStream(), 0xCBF43926ul);
    EXPECT_FALSE(c.get_LastMethodSuccess());
    EXPECT_STREQ(c.toHex(static_cast<int>(0xCBF43926u)), "CBF43926");
    writeFileBytes(dir + "/f", toBytes("123456789"));
    EXPECT_EQ(c.FileCrc((dir + "/f").c_str()), 0xCBF43926ul);
    EXPECT_FALSE(c.get_LastMethodSuccess());
    std::unique_ptr<VnTask> t(c.FileCrcAsync((dir + "/f").c_str()));
    runToEnd(t.get());
    EXPECT_EQ(static_cast<unsigned int>(t->GetResultInt()), 0xCBF43926u);

    VnZipCrcW w;
    const wchar_t* hex = w.toHex(255);
    ASSERT_NE(hex, nullptr);
    EXPECT_EQ(std::wstring(hex), L"000000FF");

    struct Tracked : VnBaseProgressW {
        bool* gone;
        explicit Tracked(bool* g) : gone(g) {}
        ~Tracked() override { *gone = true; }
    };
    bool gone = false;
    {
        VnZipCrcW owner(true);
        owner.put_EventCallbackObject(new Tracked(&gone));
    }
    EXPECT_TRUE(gone);
}

TEST_F(ZipFaces, WideZipAndEntryFaces)
{
    VnZipW w;
    VnByteData d = bytesOf("wide");
    std::unique_ptr<VnZipEntryW> e(w.AppendData(L"w\u00e9.txt", d));
    ASSERT_TRUE(e);
    EXPECT_EQ(std::wstring(e->fileName()), L"w\u00e9.txt");
    w.put_LastMethodSuccess(false);
    VnByteData mem;
    ASSERT_TRUE(w.WriteToMemory(mem));
    EXPECT_FALSE(w.get_LastMethodSuccess());
    VnZipW r;
    ASSERT_TRUE(r.OpenFromMemory(mem));
    std::unique_ptr<VnZipEntryW> f(r.GetEntryByName(L"W\u00e9.TXT"));
    ASSERT_TRUE(f);
    VnByteData out;
    ASSERT_TRUE(f->Inflate(out));
    EXPECT_EQ(asString(out), "wide");
}

// A member name that begins with the UTF-8 byte-order mark (or is the mark
// alone) keeps every byte, whether it comes from a file's path, a directory
// walked whole or a name the caller gives, through both faces: python's
// zipfile and Info-ZIP's unzip read the same names, and our reader writes
// them to disk.
TEST_F(ZipFaces, NamesBeginningWithAByteOrderMarkKeepIt)
{
    const std::string bom = "\xEF\xBB\xBF";
    const std::string src = dir + "/src";
    writeFileBytes(src + "/" + bom + "abc", toBytes("a"));
    writeFileBytes(src + "/" + bom, toBytes("m"));
    writeFileBytes(src + "/" + bom + "dir/" + bom + "in", toBytes("i"));
    writeFileBytes(dir + "/one/" + bom + "single", toBytes("s"));
    const std::map<std::string, std::string> want = {{bom + "abc", "f:a"},
                                                     {bom, "f:m"},
                                                     {bom + "dir", "d"},
                                                     {bom + "dir/" + bom + "in", "f:i"},
                                                     {bom + "single", "f:s"},
                                                     {bom + "given.txt", "f:g"}};
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "wide face" : "8-bit face");
        const std::string zip = dir + (wide ? "/w.zip" : "/n.zip");
        if (wide) {
            VnZipW z;
            ASSERT_TRUE(z.NewZip(XS(zip).getWideStr()));
            ASSERT_TRUE(z.AppendFiles(XS(src + "/*").getWideStr(), true));
            ASSERT_TRUE(z.AppendOneFileOrDir(XS(dir + "/one/" + bom + "single").getWideStr(), false));
            std::unique_ptr<VnZipEntryW> e(z.AppendString(XS(bom + "given.txt").getWideStr(), L"g"));
            ASSERT_TRUE(e);
            EXPECT_EQ(std::wstring(e->fileName()), std::wstring(XS(bom + "given.txt").getWideStr()));
            ASSERT_TRUE(z.WriteZipAndClose());
        } else {
            VnZip z;
            ASSERT_TRUE(z.NewZip(zip.c_str()));
            ASSERT_TRUE(z.AppendFiles((src + "/*").c_str(), true)) << z.lastErrorText();
            ASSERT_TRUE(z.AppendOneFileOrDir((dir + "/one/" + bom + "single").c_str(), false));
            std::unique_ptr<VnZipEntry> e(z.AppendString((bom + "given.txt").c_str(), "g"));
            ASSERT_TRUE(e);
            EXPECT_EQ(std::string(e->fileName()), bom + "given.txt");
            ASSERT_TRUE(z.WriteZipAndClose()) << z.lastErrorText();
        }

        bool ok = false;
        std::string names = pyRun(dir, "import zipfile\n"
                                       "with zipfile.ZipFile('" + zip + "') as z:\n"
                                       "    for n in sorted(i.filename.rstrip('/') for i in z.infolist()):\n"
                                       "        print(n.encode('utf-8').hex())\n", &ok);
        ASSERT_TRUE(ok) << names;
        std::vector<std::string> wantNames;
        for (const auto& w : want)
            wantNames.push_back(vorntest::toHex(reinterpret_cast<const unsigned char*>(w.first.data()), w.first.size()));
        std::vector<std::string> got;
        for (size_t at = 0, nl; (nl = names.find('\n', at)) != std::string::npos; at = nl + 1)
            got.push_back(names.substr(at, nl - at));
        EXPECT_EQ(got, wantNames) << "python";

        const std::string unzipped = dir + (wide ? "/unzip-w" : "/unzip-n");
        EXPECT_TRUE(shOk("unzip -qq " + q(zip) + " -d " + q(unzipped)));
        EXPECT_EQ(treeDiff(snapshot(unzipped), want), "") << "unzip";

        const std::string ours = dir + (wide ? "/ours-w" : "/ours-n");
        VnZip r;
        ASSERT_TRUE(r.OpenZip(zip.c_str()));
        EXPECT_EQ(r.Unzip(ours.c_str()), (int)want.size() - 1) << "the files, not the directory " << r.lastErrorText();
        EXPECT_EQ(treeDiff(snapshot(ours), want), "") << "our reader";
        std::unique_ptr<VnZipEntry> byName(r.GetEntryByName((bom + "abc").c_str()));
        EXPECT_TRUE(byName) << "found by its name";
        std::unique_ptr<VnZipEntry> noMark(r.GetEntryByName("abc"));
        EXPECT_FALSE(noMark) << "not found without its mark";
    }
}

}  // namespace
