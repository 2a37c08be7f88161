// The Tar C++ faces: properties with their aliases and defaults, the count
// results that leave LastMethodSuccess false, the text twins, the callback
// class's NextTarFile skipping members both ways, aborts, the Async twins
// with their task bodies, the wide face with its own callback, and a face
// without an implementation.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "EventRecord.h"
#include "FaceWithoutImpl.h"
#include "VnByteData.h"
#include "VnString.h"
#include "VnTar.h"
#include "VnTarProgress.h"
#include "VnTarProgressW.h"
#include "VnTarW.h"
#include "VnTask.h"
#include "VnTaskW.h"
#include "tar_test_util.h"

using namespace tartest;

namespace {

// Each event as a line under the record's lock ("next <path>", "pct <n>",
// "info <name>=<value>"): a task's events come from a pool worker, and its
// TaskCompleted may still run after Wait has returned. TaskCompleted's line
// carries what Wait answered inside it.
class Recorder : public VnTarProgress {
public:
    vorntest::EventRecord events;
    // Matched as a substring of the whole path, so a parent folder's name can match as well.
    // NextTarFile tests for empty first, because find on an empty string succeeds at position 0
    // and would skip every member.
    std::string skipName;
    // PercentDone returns true, which aborts, once the percent reaches this value. 1000 is above
    // any percentage, so a recorder aborts nothing unless a test lowers it.
    int abortAt = 1000;

    // Detaches in the derived destructor's body, while events and skipName still exist and the
    // overrides below can still be called; the base destructor runs only after both are gone. The
    // tests declare each recorder after the tar that points to it, so the recorder is destroyed
    // first.
    ~Recorder() override { detachProgressImpl(); }
    // The flagless form: the flagged default stores its answer.
    bool NextTarFile(const char* path, long long, bool) override
    {
        events.add(std::string("next ") + path);
        return !skipName.empty() && std::string(path).find(skipName) != std::string::npos;
    }
    bool PercentDone(int pct) override
    {
        events.add("pct " + std::to_string(pct));
        // Compares with >= because the reported steps need not hit the limit exactly: with abortAt
        // 20, a jump from 19 to 22 still aborts.
        return pct >= abortAt;
    }
    void ProgressInfo(const char* name, const char* value) override
    {
        events.add(std::string("info ") + name + "=" + value);
    }
    // The line is added after the inner Wait has answered, so a test that finds it also knows the
    // answer. The expected text is "TaskCompleted wait=false".
    void TaskCompleted(VnTask& task) override
    {
        // Inside the completion callback the task refuses to be waited on.
        bool waited = task.Wait(5000);
        events.add(std::string("TaskCompleted wait=") + (waited ? "true" : "false"));
    }

    // The paths NextTarFile was asked about, in order.
    std::vector<std::string> next() const { return events.after("next "); }
    // The last percent reported; -1 when none was.
    int lastPct() const
    {
        std::vector<std::string> p = events.after("pct ");
        return p.empty() ? -1 : std::stoi(p.back());
    }
    // Counts lines equal to the whole text. events.count is looser: it finds "TaskCompleted" in a
    // line that goes on with " wait=false".
    int seen(const std::string& line) const
    {
        std::vector<std::string> all = events.lines();
        return static_cast<int>(std::count(all.begin(), all.end(), line));
    }
};

// Gives each test its own temporary tree: two files at the top of src and one in sub, holding 1, 2
// and 3 bytes. Added as a directory root the tree makes four members, because sub/ is one too;
// added file by file it makes three.
class TarFaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("vn-tarfaces");
        // A fatal failure here ends SetUp and keeps the test body from running. With an empty dir
        // the paths below would start at "/src" in the file system root.
        ASSERT_FALSE(dir.empty());
        writeFileBytes(dir + "/src/one.txt", Bytes{'1'});
        writeFileBytes(dir + "/src/two.cfg", Bytes{'2', '2'});
        writeFileBytes(dir + "/src/sub/three.txt", Bytes{'3', '3', '3'});
    }
    void TearDown() override { vorntest::removeTree(dir); }
    std::string fresh(const std::string& name)
    {
        std::string d = dir + "/" + name;
        // An existing folder is no error and is not emptied, so a test that counts extracted files
        // needs a name it has not used yet.
        fs::create_directories(d);
        return d;
    }
    // An archive of src's three files, named by their final parts.
    std::string threeFileTar(VnTar& tar)
    {
        // The files stay added to the caller's tar after WriteTar, which is why the async test can
        // write the same three again without adding them. The checks are EXPECT because ASSERT
        // macros need a function that returns void.
        for (const char* f : {"/src/one.txt", "/src/two.cfg", "/src/sub/three.txt"})
            EXPECT_TRUE(tar.AddFile((dir + f).c_str()));
        std::string out = dir + "/three.tar";
        EXPECT_TRUE(tar.WriteTar(out.c_str())) << tar.lastErrorText();
        return out;
    }
    std::string dir;
};

TEST_F(TarFaces, PropertiesDefaultsAndAliases)
{
    VnTar tar;
    EXPECT_STREQ(tar.writeFormat(), "gnu");
    EXPECT_STREQ(tar.charset(), "utf-8");
    EXPECT_STREQ(tar.untarFromDir(), ".");
    EXPECT_EQ(tar.get_UserId(), 1000);
    EXPECT_EQ(tar.get_GroupId(), 1000);
    EXPECT_EQ(tar.get_FileMode(), 0644);
    EXPECT_EQ(tar.get_DirMode(), 0755);
    EXPECT_EQ(tar.get_ScriptFileMode(), 0755);
    EXPECT_TRUE(tar.get_NoAbsolutePaths());
    EXPECT_FALSE(tar.get_UntarDiscardPaths());
    EXPECT_EQ(tar.get_NumDirRoots(), 0);

    struct Case {
        const char* given;
        const char* stored;
    };
    // The name is trimmed, matched without regard to case and stored in its canonical form, so the
    // getter may return another word than was given: " POSIX " comes back as "pax".
    for (const Case& c : {Case{" POSIX ", "pax"}, Case{"Star", "ustar"}, Case{"tar", "gnu"}, Case{"USTAR", "ustar"}}) {
        tar.put_WriteFormat(c.given);
        EXPECT_STREQ(tar.writeFormat(), c.stored) << c.given;
    }
    // Both trailing slashes go, while the one inside the prefix stays.
    tar.put_DirPrefix("a/b//");
    EXPECT_STREQ(tar.dirPrefix(), "a/b");
    // Two names over one setting: the value is written through one and read through the other. The
    // match pattern below works the same way with mustMatch.
    tar.put_MatchCaseSensitive(true);
    EXPECT_TRUE(tar.get_UntarCaseSensitive());
    tar.put_UntarMatchPattern("*.txt");
    EXPECT_STREQ(tar.mustMatch(), "*.txt");

    EXPECT_TRUE(tar.AddDirRoot((dir + "/src").c_str()));
    EXPECT_TRUE(tar.get_LastMethodSuccess());
    // A plain file is refused as a directory root and is not counted, so the number of roots below
    // is still 1.
    EXPECT_FALSE(tar.AddDirRoot((dir + "/src/one.txt").c_str()));
    EXPECT_FALSE(tar.get_LastMethodSuccess());
    EXPECT_EQ(tar.get_NumDirRoots(), 1);
    VnString root;
    EXPECT_TRUE(tar.GetDirRoot(0, root));
    EXPECT_EQ(std::string(root.getUtf8()), dir + "/src");
    // The two text twins must give the same text as the call that fills a VnString. Index 1 is one
    // past the only root: the twin returns null and clears the success flag.
    EXPECT_EQ(std::string(tar.getDirRoot(0)), dir + "/src");
    EXPECT_EQ(std::string(tar.dirRoot(0)), dir + "/src");
    EXPECT_EQ(tar.getDirRoot(1), nullptr);
    EXPECT_FALSE(tar.get_LastMethodSuccess());
}

TEST_F(TarFaces, CountsLeaveLastMethodSuccessFalse)
{
    VnTar tar;
    std::string archive = threeFileTar(tar);
    tar.put_UntarFromDir(fresh("out").c_str());
    // Set to true first, so that the false read after Untar was stored by Untar and is not left
    // from an earlier call.
    tar.put_LastMethodSuccess(true);
    EXPECT_EQ(tar.Untar(archive.c_str()), 3);
    EXPECT_FALSE(tar.get_LastMethodSuccess());
    EXPECT_EQ(snapshot(dir + "/out").size(), 3u);
    // A failure is -1, which keeps it apart from an archive that extracts 0 members.
    EXPECT_EQ(tar.Untar((dir + "/missing.tar").c_str()), -1);

    Bytes b = vorntest::readFile(archive);
    VnByteData mem;
    mem.append2(b.data(), b.size());
    tar.put_UntarFromDir(fresh("mem").c_str());
    EXPECT_EQ(tar.UntarFromMemory(mem), 3);
    EXPECT_FALSE(tar.get_LastMethodSuccess());

    // Bool results and text results store their success.
    EXPECT_TRUE(tar.VerifyTar(archive.c_str()));
    EXPECT_TRUE(tar.get_LastMethodSuccess());
    const char* xml = tar.listXml(archive.c_str());
    ASSERT_NE(xml, nullptr);
    EXPECT_NE(std::string(xml).find("<filename>two.cfg</filename>"), std::string::npos);
    VnByteData out;
    // One byte is put in beforehand to show that the match is appended and does not replace the
    // content: "<" plus the two bytes of two.cfg gives "<22".
    out.append2("<", 1);
    EXPECT_TRUE(tar.UntarFirstMatchingToMemory(mem, "*.cfg", out));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData()), out.getSize()), "<22");
    // Without a match the buffer keeps its 3 bytes, and the reason is in the error text.
    EXPECT_FALSE(tar.UntarFirstMatchingToMemory(mem, "*.none", out));
    EXPECT_EQ(out.getSize(), 3u);
    EXPECT_NE(std::string(tar.lastErrorText()).find("No match found to extract."), std::string::npos);
}

TEST_F(TarFaces, CallbackSkipsMembersWhenWritingAndExtracting)
{
    VnTar tar;
    Recorder rec;
    rec.skipName = "two.cfg";
    tar.put_EventCallbackObject(&rec);
    EXPECT_EQ(tar.get_EventCallbackObject(), &rec);
    tar.AddDirRoot((dir + "/src").c_str());
    ASSERT_TRUE(tar.WriteTarGz((dir + "/cb.tar.gz").c_str())) << tar.lastErrorText();
    EXPECT_EQ(rec.lastPct(), 100);
    EXPECT_EQ(rec.seen("info pathInTar=one.txt"), 1);
    EXPECT_EQ(rec.seen("info pathInTar=two.cfg"), 0);

    // Extraction asks again, now with the output path.
    std::string all = fresh("all");
    // This reader has no callback, so a member missing from its output was left out when the
    // archive was written.
    VnTar reader;
    reader.put_UntarFromDir(all.c_str());
    ASSERT_TRUE(reader.UntarGz((dir + "/cb.tar.gz").c_str()));
    EXPECT_EQ(snapshot(all).count("two.cfg"), 0u);
    EXPECT_EQ(snapshot(all).count("sub/three.txt"), 1u);

    ASSERT_TRUE(tar.WriteTar((dir + "/cb.tar").c_str()));   // without two.cfg again
    // Changed only after the second write, which still had to skip two.cfg. Clearing the events
    // leaves just the paths of the coming extraction for the check on asked[0].
    rec.skipName = "three.txt";
    rec.events.clear();
    std::string out = fresh("skip");
    tar.put_UntarFromDir(out.c_str());
    // A directory counts as an extracted member, a skipped file does not: one.txt and sub/ make 2.
    EXPECT_EQ(tar.Untar((dir + "/cb.tar").c_str()), 2);   // one.txt and sub/
    EXPECT_EQ(snapshot(out).count("sub/three.txt"), 0u);
    EXPECT_EQ(snapshot(out).count("one.txt"), 1u);
    std::vector<std::string> asked = rec.next();
    ASSERT_FALSE(asked.empty());
    // rfind with start 0 can match only at the beginning, so this tests that the path starts with
    // the output folder.
    EXPECT_EQ(asked[0].rfind(out, 0), 0u) << asked[0];

    tar.put_EventCallbackObject(nullptr);
    EXPECT_EQ(tar.get_EventCallbackObject(), nullptr);
}

TEST_F(TarFaces, AnAbortFromPercentDoneFailsTheWrite)
{
    // Pseudo-random bytes hardly compress, and three million of them give the write enough work to
    // report progress before it ends; the fixture's own files hold six bytes together.
    writeFileBytes(dir + "/src/big.bin", pseudoRandom(3000000, 9));
    VnTar tar;
    Recorder rec;
    rec.abortAt = 20;
    tar.put_EventCallbackObject(&rec);
    tar.AddDirRoot((dir + "/src").c_str());
    EXPECT_FALSE(tar.WriteTarBz2((dir + "/ab.tar.bz2").c_str()));
    EXPECT_FALSE(tar.get_LastMethodSuccess());
    EXPECT_NE(std::string(tar.lastErrorText()).find("Write TAR to output aborted by application."), std::string::npos)
        << tar.lastErrorText();
}

TEST_F(TarFaces, AsyncTwinsRecordTheirResults)
{
    VnTar tar;
    Recorder rec;
    tar.put_EventCallbackObject(&rec);
    std::string archive = threeFileTar(tar);
    tar.put_UntarFromDir(fresh("async").c_str());

    // NextTarFile does not reach the application from a task: the member it
    // would skip is extracted; PercentDone and TaskCompleted do arrive.
    rec.skipName = "one.txt";
    // threeFileTar wrote synchronously with this recorder attached and left "next" lines. They
    // must go before the check that the task adds none.
    rec.events.clear();
    // The twin only prepares the work: nothing runs until Run is called, and the caller owns the
    // returned task.
    std::unique_ptr<VnTask> untar(tar.UntarAsync(archive.c_str()));
    ASSERT_TRUE(untar);
    ASSERT_TRUE(untar->Run());
    ASSERT_TRUE(untar->Wait(20000));
    EXPECT_EQ(untar->GetResultInt(), 3);
    EXPECT_EQ(snapshot(dir + "/async").size(), 3u);
    // The checks on the recorded events come after this wait, since the completion line may arrive
    // later than the return of Wait above.
    ASSERT_TRUE(rec.events.waitFor("TaskCompleted"));
    EXPECT_TRUE(rec.next().empty());
    EXPECT_EQ(rec.lastPct(), 100);
    EXPECT_EQ(rec.events.count("TaskCompleted"), 1);
    EXPECT_EQ(rec.seen("TaskCompleted wait=false"), 1);

    Bytes b = vorntest::readFile(archive);
    VnByteData mem;
    mem.append2(b.data(), b.size());
    std::unique_ptr<VnTask> fromMem(tar.UntarFromMemoryAsync(mem));
    ASSERT_TRUE(fromMem);
    EXPECT_EQ(mem.getSize(), b.size());   // copied into the task, not taken
    ASSERT_TRUE(fromMem->Run());
    ASSERT_TRUE(fromMem->Wait(20000));
    EXPECT_EQ(fromMem->GetResultInt(), 3);

    std::unique_ptr<VnTask> list(tar.ListXmlAsync(archive.c_str()));
    // The && order matters: a null task stops the chain before Run, and a task that did not start
    // is not waited on.
    ASSERT_TRUE(list && list->Run() && list->Wait(20000));
    const char* xml = list->getResultString();
    ASSERT_NE(xml, nullptr);
    EXPECT_NE(std::string(xml).find("<filename>three.txt</filename>"), std::string::npos);

    // Nor when writing: nothing is skipped.
    std::unique_ptr<VnTask> write(tar.WriteTarGzAsync((dir + "/async.tar.gz").c_str()));
    ASSERT_TRUE(write && write->Run() && write->Wait(20000));
    EXPECT_TRUE(write->GetResultBool());
    EXPECT_TRUE(write->get_TaskSuccess());
    // The events were last cleared before the first task, so the count runs on: untar, fromMem,
    // list and write make 4. The verify task and the failing one bring it to 6 below.
    ASSERT_TRUE(rec.events.waitFor("TaskCompleted", 4));
    EXPECT_TRUE(rec.next().empty());
    std::unique_ptr<VnTask> verify(tar.VerifyTarAsync(archive.c_str()));
    ASSERT_TRUE(verify && verify->Run() && verify->Wait(20000));
    EXPECT_TRUE(verify->GetResultBool());
    std::unique_ptr<VnTask> bad(tar.UntarGzAsync((dir + "/missing.tar.gz").c_str()));
    ASSERT_TRUE(bad && bad->Run() && bad->Wait(20000));
    EXPECT_FALSE(bad->GetResultBool());
    EXPECT_FALSE(bad->get_TaskSuccess());
    EXPECT_TRUE(rec.events.waitFor("TaskCompleted", 6)) << "each of the six tasks reports its end";

    VnTar check;
    // This object has no callback, so the three files it extracts show that the async write left
    // out nothing, although skipName was still "one.txt".
    check.put_UntarFromDir(fresh("check").c_str());
    ASSERT_TRUE(check.UntarGz((dir + "/async.tar.gz").c_str()));
    EXPECT_EQ(snapshot(dir + "/check").size(), 3u);

    // A failed count is the task's failure, whatever the object's flag says
    // after its last successful call.
    ASSERT_TRUE(check.get_LastMethodSuccess());
    std::unique_ptr<VnTask> missing(check.UntarAsync((dir + "/missing.tar").c_str()));
    ASSERT_TRUE(missing && missing->Run() && missing->Wait(20000));
    EXPECT_EQ(missing->GetResultInt(), -1);
    EXPECT_FALSE(missing->get_TaskSuccess());
}

TEST_F(TarFaces, CallbackTextIsUtf8WhateverTheFaceReads)
{
    // The escapes are the UTF-8 bytes of two accented letters. A hex escape runs on over every hex
    // digit that follows; here "j" and "." end them.
    writeFileBytes(dir + "/src/d\xC3\xA9j\xC3\xA0.txt", Bytes{'d'});
    VnTar writer;
    writer.AddDirRoot((dir + "/src").c_str());
    ASSERT_TRUE(writer.WriteTar((dir + "/u.tar").c_str()));
    // An ASCII face with ANSI strings; the event's path is still UTF-8.
    VnTar tar;
    tar.put_Utf8(false);
    Recorder rec;
    tar.put_EventCallbackObject(&rec);
    tar.put_UntarFromDir(fresh("ansi").c_str());
    // The three files of the fixture, the new one and the folder sub/ make 5.
    EXPECT_EQ(tar.Untar((dir + "/u.tar").c_str()), 5);
    // The expected line is built from the same UTF-8 bytes as the file name, so a path converted
    // to an ANSI code page would not match.
    EXPECT_EQ(rec.seen("next " + dir + "/ansi/d\xC3\xA9j\xC3\xA0.txt"), 1) << rec.next().size();
}

class WideRecorder : public VnTarProgressW {
public:
    // The flag belongs to the test and must outlive this object, whose destructor sets it.
    explicit WideRecorder(bool* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~WideRecorder() override
    {
        detachProgressImpl();
        if (m_destroyed)
            *m_destroyed = true;
    }
    // No lock guards this list, unlike Recorder's events; the test reads it before it starts its
    // task.
    std::vector<std::wstring> next;
    // In this form the answer goes out through skip, and the override sets it on each call, to
    // false as well as to true.
    void NextTarFile(const wchar_t* path, long long, bool, bool* skip) override
    {
        next.push_back(path);
        *skip = std::wstring(path).find(L"two") != std::wstring::npos;
    }

private:
    bool* m_destroyed;
};

TEST_F(TarFaces, WideFaceWithItsOwnCallback)
{
    // A non-ASCII directory name crosses the wide face both ways.
    writeFileBytes(dir + "/src/d\xC3\xA9j\xC3\xA0/four.txt", Bytes{'4'});
    XS srcX(dir + "/src"), outX(dir + "/w.tar"), toX(fresh("wide"));
    bool destroyed = false;
    {
        VnTarW tar(true);
        // The tar takes ownership of this callback: the test never deletes it and expects
        // destroyed to be true once the inner scope has ended. The narrow tests pass recorders
        // that live on the stack.
        WideRecorder* rec = new WideRecorder(&destroyed);
        tar.put_EventCallbackObject(rec);
        EXPECT_TRUE(tar.AddDirRoot(srcX.getWideStr()));
        EXPECT_TRUE(tar.WriteTar(outX.getWideStr()));
        EXPECT_EQ(tar.get_NumDirRoots(), 1);
        EXPECT_EQ(std::wstring(tar.dirRoot(0)), std::wstring(srcX.getWideStr()));
        tar.put_UntarFromDir(toX.getWideStr());
        // two.cfg was skipped when written: one.txt, sub/, sub/three.txt and the
        // non-ASCII directory with its file.
        EXPECT_EQ(tar.Untar(outX.getWideStr()), 5);
        auto found = std::find_if(rec->next.begin(), rec->next.end(),
                                  [](const std::wstring& p) { return p.find(L"d\u00e9j\u00e0") != std::wstring::npos; });
        EXPECT_NE(found, rec->next.end());
        // The task extracts into the folder that the call above has already filled; members whose
        // files exist are counted again, so the result is 5 once more.
        std::unique_ptr<VnTaskW> task(tar.UntarAsync(outX.getWideStr()));
        ASSERT_TRUE(task && task->Run() && task->Wait(20000));
        EXPECT_EQ(task->GetResultInt(), 5);
    }
    EXPECT_TRUE(destroyed);
    auto got = snapshot(dir + "/wide");
    EXPECT_EQ(got.count("d\xC3\xA9j\xC3\xA0/four.txt"), 1u);
    EXPECT_EQ(got.count("two.cfg"), 0u);
}

TEST_F(TarFaces, AFaceWithoutImplementationFails)
{
    // Each kind of result has its own failure value without an implementation: -1 for a count,
    // false for a bool, null for a task. The write must not leave a file behind either.
    vorntest::FaceWithoutImpl<VnTar> noImpl;
    EXPECT_EQ(noImpl.Untar("whatever.tar"), -1);
    EXPECT_FALSE(noImpl.WriteTar((dir + "/c.tar").c_str()));
    EXPECT_EQ(noImpl.UntarAsync("x.tar"), nullptr);
    EXPECT_FALSE(fs::exists(dir + "/c.tar"));
}

}  // namespace
