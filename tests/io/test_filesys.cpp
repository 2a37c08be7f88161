// File-system operations by name: open modes and error codes, whole-file
// writes, copy/move/delete, directories, queries, file times and
// temporary names.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "io/FileSys.h"
#include "io/VornFileTime.h"
#include "io/VornHandle.h"
#include "RecordingLog.h"
#include "FileFixtures.h"

namespace {

// Tests FileSys calls by their effect on real files, looking at contents, modes, sizes and times
// through plain system calls and not through the library under test. Failures are checked three
// ways: the return value, the numeric code or flag the call fills in, and the lines left in a
// RecordingLog. The fixture gives a test its own directory and a fixed umask. Work that changes
// the user or depends on the environment runs in a forked child, which passes back a single bool
// as its exit status.
std::string readAll(const std::string& path)
{
    auto v = vorntest::readFile(path);
    return std::string(v.begin(), v.end());
}

// Uses lstat, so a link counts as existing even if its target is gone.
bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Returns permission bits without the file type, following links. The failure value lies outside
// 07777 and so can't equal an expected mode.
unsigned permsOf(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return 0xFFFFFFFF;
    return st.st_mode & 07777;
}

// Runs fn in a forked child (so process-wide state and identity changes stay
// there); true when fn returned true.
bool inChild(const std::function<bool()>& fn)
{
    // The child has to report through its return value, because a gtest failure recorded there is
    // lost to the parent. _exit leaves without running exit handlers or flushing stdio buffers
    // copied from the parent.
    pid_t pid = fork();
    if (pid == 0)
        _exit(fn() ? 0 : 1);
    int st = 0;
    // A failed fork or wait counts as false, so it can't pass as success.
    if (pid < 0 || waitpid(pid, &st, 0) != pid)
        return false;
    // A child killed by a signal has not exited normally and is false as well.
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

class FileSysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("vn-filesys");
        ASSERT_FALSE(dir.empty());
        // The umask belongs to the whole process, and created modes depend on it. Fixing it at 022
        // makes results such as 0777 -> 0755 the same for whoever runs the tests; TearDown puts
        // the old mask back.
        oldMask = umask(022);
    }
    void TearDown() override
    {
        umask(oldMask);
        vorntest::removeTree(dir);
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    // Returns a reference to a string the fixture keeps until the test ends. Later calls may grow
    // the vector, but the strings stay where they are.
    XString& x(const std::string& s)
    {
        xs.emplace_back(new XString());
        xs.back()->setFromUtf8(s.c_str());
        return *xs.back();
    }
    std::string dir;
    mode_t oldMask = 0;
    std::vector<std::unique_ptr<XString>> xs;
};

}  // namespace

// ---------------------------------------------------------------------------
// Opening

TEST_F(FileSysTest, OpenFailuresGiveTheirCodes)
{
    writeBytes(path("plain"), "p");
    ASSERT_EQ(mkdir(path("adir").c_str(), 0755), 0);
    // The two links point at each other, so resolving either one can't end.
    ASSERT_EQ(symlink("loop2", path("loop1").c_str()), 0);
    ASSERT_EQ(symlink("loop1", path("loop2").c_str()), 0);
    // 300 characters go beyond the usual limit of 255 bytes for one path component.
    std::string longName(300, 'n');

    // The expected codes are the library's and not errno values: a link loop gives 6, whereas
    // ELOOP is 40 on Linux. The match between 2 and ENOENT doesn't carry over to the other rows.
    struct Case {
        const char* name;
        std::string path;
        const char* mode;
        int code;
    };
    const std::vector<Case> cases = {
        {"missing file", path("missing"), "r", 2},
        {"directory for writing", path("adir"), "w", 5},
        {"through a regular file", path("plain/sub"), "r", 13},
        {"symbolic link loop", path("loop1"), "r", 6},
        {"name too long", path(longName), "r", 8},
        {"missing parent for writing", path("nodir/f"), "w", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLog log;
        // Starts at a value no case expects, so the code must have been set by the call.
        int code = -1;
        VornHandle* h = FileSys::openFileLinux(x(c.path), c.mode, code, &log);
        EXPECT_EQ(h, nullptr);
        // Deleting null does nothing; this frees the handle should an open succeed against
        // expectation.
        delete h;
        EXPECT_EQ(code, c.code);
        EXPECT_TRUE(log.has("C:fopen_failed"));
        EXPECT_TRUE(log.has("E:Failed to open file."));
        EXPECT_TRUE(log.has(std::string("D:mode=") + c.mode));
        EXPECT_TRUE(log.has("D:path=" + c.path));
        // The pathQP line belongs to code 2 and must be missing for the other codes.
        EXPECT_EQ(log.hasPrefix("D:pathQP="), c.code == 2);
        // Null log: same result, nothing to write into.
        code = -1;
        EXPECT_EQ(FileSys::openFileLinux(x(c.path), c.mode, code, nullptr), nullptr);
        EXPECT_EQ(code, c.code);
    }
}

TEST_F(FileSysTest, PermissionDeniedIsCodeThree)
{
    ASSERT_EQ(mkdir(path("locked").c_str(), 0700), 0);
    writeBytes(path("locked/f"), "x");
    std::string p = path("locked/f");
    // setuid can't be undone by a process that has given up root, hence the child. The directory
    // has mode 0700, so the new user can't search it, whatever the mode of the file. If setuid is
    // refused the child returns false and the test fails, so it needs to run as root.
    EXPECT_TRUE(inChild([&] {
        if (setuid(65534) != 0)
            return false;
        XString xp;
        xp.setFromUtf8(p.c_str());
        int code = 0;
        VornHandle* h = FileSys::openForReadLinux(xp, code, nullptr);
        return h == nullptr && code == 3;
    }));
}

TEST_F(FileSysTest, PathWithTrailingCarriageReturnOpensOnRetry)
{
    writeBytes(path("name.txt"), "content");
    int code = -1;
    // The name on disk has no line ending, so the path as given matches nothing. The open must
    // still succeed and leave code 0, not the code of a first failed try.
    VornHandle* h = FileSys::openForReadLinux(x(path("name.txt") + "\r\n"), code, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(code, 0);
    char buf[16];
    unsigned got = 0;
    bool eof = false;
    ASSERT_TRUE(h->readBytesToBuf32(buf, sizeof(buf), got, eof, nullptr));
    // The buffer is longer than the file, so got, here 7, and not the buffer size gives the length
    // of the text.
    EXPECT_EQ(std::string(buf, got), "content");
    delete h;
}

TEST_F(FileSysTest, OpenModes)
{
    writeBytes(path("f"), "hello");
    int code = 0;
    VornHandle h;

    ASSERT_TRUE(FileSys::OpenForRead3(h, x(path("f")), code, nullptr));
    EXPECT_EQ(h.fileSize64(nullptr), 5);
    // stdio may take the byte into its buffer and report success on a read-only stream, with the
    // error showing at the flush. Either failure is accepted, but not success in both.
    EXPECT_FALSE(h.writeFile64("x", 1, nullptr, nullptr) && fflush(h.getFp()) == 0);

    // The handle is still open for reading here; a successful open replaces what it held.
    ASSERT_TRUE(FileSys::OpenForAppend3(h, x(path("f")), code, nullptr));
    ASSERT_TRUE(h.writeFile64(" world", 6, nullptr, nullptr));
    // Closing comes before the check because written bytes may still sit in the stream's buffer.
    h.closeHandle();
    EXPECT_EQ(readAll(path("f")), "hello world");

    // Opening for read and write keeps the content and starts at offset 0, so one byte turns
    // "hello world" into "Jello world".
    ASSERT_TRUE(FileSys::OpenDirForReadWrite3(h, x(path("f")), code, nullptr));
    ASSERT_TRUE(h.writeFile64("J", 1, nullptr, nullptr));
    h.closeHandle();
    EXPECT_EQ(readAll(path("f")), "Jello world");

    // The open itself truncates; nothing is written before the file is found empty.
    ASSERT_TRUE(FileSys::OpenForWrite3(h, 0, x(path("f")), code, nullptr));
    h.closeHandle();
    EXPECT_EQ(readAll(path("f")), "");

    ASSERT_TRUE(FileSys::OpenForWriteHidden3(h, x(path("g")), code, nullptr));
    h.closeHandle();
    EXPECT_TRUE(exists(path("g")));

    EXPECT_TRUE(FileSys::checkOpenForRead(x(path("g")), nullptr));
    EXPECT_FALSE(FileSys::checkOpenForRead(x(path("none")), nullptr));

    // A failed open leaves the caller's open handle as it was.
    ASSERT_TRUE(FileSys::OpenDirForRead3(h, x(path("g")), code, nullptr));
    EXPECT_FALSE(FileSys::OpenForRead3(h, x(path("none")), code, nullptr));
    EXPECT_EQ(code, 2);
    EXPECT_TRUE(h.isHandleOpen());
}

TEST_F(FileSysTest, RandomAccessOpenCreates0600AndKeepsContent)
{
    int code = -1;
    VornHandle* h = FileSys::openForReadWriteLinux(x(path("ra")), false, code, nullptr);
    ASSERT_NE(h, nullptr);
    // The umask 022 would allow 0644, so 0600 comes from the mode given at creation.
    EXPECT_EQ(permsOf(path("ra")), 0600u);
    ASSERT_TRUE(h->writeFile64("0123456789", 10, nullptr, nullptr));
    // The first handle must go before the file is opened again, as the size check below needs the
    // ten bytes in the file.
    delete h;

    h = FileSys::openFileLinuxRandomAccess(x(path("ra")), code, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->fileSize64(nullptr), 10);  // not truncated
    // Two bytes written at offset 4 replace "45" and leave the rest, giving 0123xy6789.
    ASSERT_TRUE(h->setFilePointerAbsolute(4, nullptr));
    ASSERT_TRUE(h->writeFile64("xy", 2, nullptr, nullptr));
    // After the write the position is 6. Without this seek the read would start at "6789".
    ASSERT_TRUE(h->setFilePointerAbsolute(0, nullptr));
    char buf[10];
    unsigned got = 0;
    bool eof = false;
    ASSERT_TRUE(h->readBytesToBuf32(buf, 10, got, eof, nullptr));
    EXPECT_EQ(std::string(buf, got), "0123xy6789");
    delete h;

    // Failure still yields an open error code.
    writeBytes(path("plain"), "p");
    RecordingLog log;
    // Reset to 0, the success value, so 13 must come from this call. The random-access open also
    // logs under a context of its own, open_failed and not fopen_failed.
    code = 0;
    VornHandle h2;
    EXPECT_FALSE(FileSys::OpenForReadWrite3(h2, x(path("plain/sub")), false, code, &log));
    EXPECT_EQ(code, 13);
    EXPECT_TRUE(log.has("C:open_failed"));
    EXPECT_TRUE(log.has("D:pathToOpen=" + path("plain/sub")));
    EXPECT_TRUE(log.has("E:Failed to open file for read/write (random access)"));
}

// ---------------------------------------------------------------------------
// Whole files

TEST_F(FileSysTest, WriteFileCreatesTruncatesAndReportsFailures)
{
    // The length is passed explicitly because the data holds a zero byte; as a C string it would
    // end after "a".
    std::string data("a\0b", 3);
    EXPECT_TRUE(FileSys::writeFileX(x(path("w")), data.data(), 3, nullptr));
    EXPECT_EQ(readAll(path("w")), data);
    // A zero count still opens the file and so empties it. Appending zero bytes differs: it
    // doesn't touch the file system.
    EXPECT_TRUE(FileSys::writeFileX(x(path("w")), "zz", 0, nullptr));
    EXPECT_EQ(readAll(path("w")), "");
    // Null data succeeds even with a count of 10.
    EXPECT_TRUE(FileSys::writeFileUtf8(path("w").c_str(), nullptr, 10, nullptr));
    EXPECT_TRUE(exists(path("w")));

    XString empty;
    // An empty path and a null path are refused with false, and a null log must be accepted along
    // the way.
    EXPECT_FALSE(FileSys::writeFileX(empty, "x", 1, nullptr));
    EXPECT_FALSE(FileSys::writeFileUtf8(nullptr, "x", 1, nullptr));

    ASSERT_EQ(mkdir(path("d").c_str(), 0755), 0);
    RecordingLog log;
    EXPECT_FALSE(FileSys::writeFileX(x(path("d")), "x", 1, &log));
    EXPECT_TRUE(log.has("D:filename=" + path("d")));
    // The number in the message tells failures apart: 7 for a directory as target, 1 for the
    // device that takes no data.
    EXPECT_TRUE(log.has("E:Failed to write complete file (7)"));

    // The device accepts the open but not the bytes: the failure shows when
    // the buffered data is flushed and must not be reported as success.
    RecordingLog full;
    EXPECT_FALSE(FileSys::writeFileUtf8("/dev/full", "data", 4, &full));
    EXPECT_TRUE(full.has("E:Failed to write complete file (1)"));

    DataBuffer db;
    db.append("from db", 7);
    EXPECT_TRUE(FileSys::writeFileUtf8(path("db").c_str(), db, nullptr));
    EXPECT_EQ(readAll(path("db")), "from db");
}

TEST_F(FileSysTest, WriteFileAnsiPath)
{
    // "\xE9" in windows-1252 names the file é (UTF-8 C3 A9 on disk).
    unsigned old = Psdk::getAnsiCodePage();
    // The code page is shared state, so it is put back directly after the call and before the
    // check, leaving later tests unaffected.
    Psdk::setAnsiCodePage(1252);
    // The hex escape ends at the dot, which is not a hex digit; a letter from a to f there would
    // be read as part of the escape.
    std::string ansi = dir + "/caf\xE9.txt";
    EXPECT_TRUE(FileSys::writeFileAnsi(ansi.c_str(), "x", 1, nullptr));
    Psdk::setAnsiCodePage(old);
    EXPECT_EQ(readAll(dir + "/caf\xC3\xA9.txt"), "x");
}

TEST_F(FileSysTest, AppendFile)
{
    // Null data or a zero count is a success that does nothing; the file isn't even created.
    EXPECT_TRUE(FileSys::appendFileX(x(path("a")), nullptr, 5, nullptr));
    EXPECT_TRUE(FileSys::appendFileX(x(path("a")), "abc", 0, nullptr));
    EXPECT_FALSE(exists(path("a")));

    EXPECT_TRUE(FileSys::appendFileX(x(path("a")), "abc", 3, nullptr));
    // Appending creates a missing file with mode 0600, as the random-access open does. The error
    // expected below for a missing parent is also the one from that open.
    EXPECT_EQ(permsOf(path("a")), 0600u);
    EXPECT_TRUE(FileSys::appendFileX(x(path("a")), "def", 3, nullptr));
    EXPECT_EQ(readAll(path("a")), "abcdef");

    RecordingLog log;
    EXPECT_FALSE(FileSys::appendFileX(x(path("no/such")), "x", 1, &log));
    EXPECT_TRUE(log.has("E:Failed to open file for read/write (random access)"));
}

TEST_F(FileSysTest, WriteFileWithHeader)
{
    EXPECT_TRUE(FileSys::writeFileWithHeaderX(x(path("h")), "HEAD", 4, "body", 4, nullptr));
    EXPECT_EQ(readAll(path("h")), "HEADbody");
    // Either part may be null with length 0. The file is replaced and not overwritten in place:
    // after "HEADbody" the four bytes of "only" are the whole content.
    EXPECT_TRUE(FileSys::writeFileWithHeaderX(x(path("h")), nullptr, 0, "only", 4, nullptr));
    EXPECT_EQ(readAll(path("h")), "only");
    EXPECT_TRUE(FileSys::writeFileWithHeaderX(x(path("h")), "H", 1, nullptr, 0, nullptr));
    EXPECT_EQ(readAll(path("h")), "H");
    XString empty;
    EXPECT_FALSE(FileSys::writeFileWithHeaderX(empty, "H", 1, "d", 1, nullptr));
    RecordingLog log;
    EXPECT_FALSE(FileSys::writeFileWithHeaderX(x("/dev/full"), "H", 1, "d", 1, &log));
    // The header is a single byte, and on the full device the failure is reported for the data
    // part.
    EXPECT_TRUE(log.has("E:Failed to write file data after header."));
}

TEST_F(FileSysTest, OpenFileReadsAndWrites)
{
    VornHandle h;
    RecordingLog log;
    // The handle isn't open yet. Null data succeeds all the same, while real bytes fail with "File
    // not open".
    EXPECT_TRUE(FileSys::writeToOpenFile(h, nullptr, 4, &log));
    EXPECT_FALSE(FileSys::writeToOpenFile(h, "ab", 2, &log));
    EXPECT_TRUE(log.has("E:File not open"));
    EXPECT_TRUE(FileSys::WriteBytes(h, nullptr, 0, log));
    // WriteBytes is stricter than writeToOpenFile: null data with a nonzero count fails here,
    // where the other call returned true.
    EXPECT_FALSE(FileSys::WriteBytes(h, nullptr, 3, log));

    int code = 0;
    ASSERT_TRUE(FileSys::OpenForReadWrite3(h, x(path("rw")), false, code, nullptr));
    EXPECT_TRUE(FileSys::writeToOpenFile(h, "ab", 2, &log));
    EXPECT_TRUE(FileSys::WriteBytes(h, (const unsigned char*)"cdef", 4, log));
    ASSERT_TRUE(h.setFilePointerAbsolute(1, nullptr));
    DataBuffer out;
    // Old content in the buffer shows whether ReadBytes replaces or appends; the result must not
    // begin with "junk".
    out.append("junk", 4);
    // Asking for 100 bytes from offset 1 of "abcdef" returns the 5 that are there and counts as
    // success.
    EXPECT_TRUE(FileSys::ReadBytes(h, 100, out, log));
    EXPECT_TRUE(out.equals2("bcdef", 5));
    // At the end of the file the read still returns true. An empty buffer is the sign that nothing
    // is left.
    EXPECT_TRUE(FileSys::ReadBytes(h, 10, out, log));
    EXPECT_EQ(out.getSize(), 0u);
}

// ---------------------------------------------------------------------------
// Copy, move, delete, directories

TEST_F(FileSysTest, CopyFile)
{
    std::string data(5000, 'q');
    // A distinct last byte marks the tail, so the comparison would notice a copy that loses or
    // repeats the final block.
    data[4999] = 'E';
    writeBytes(path("src"), data);
    EXPECT_TRUE(FileSys::copyFileX(x(path("src")), x(path("dst")), false, nullptr));
    EXPECT_EQ(readAll(path("dst")), data);

    // Backslashes are separators.
    ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
    EXPECT_TRUE(FileSys::copyFileX(x(dir + "\\src"), x(dir + "\\sub\\c"), false, nullptr));
    EXPECT_EQ(readAll(path("sub/c")), data);

    writeBytes(path("existing"), "keep me");
    RecordingLog log;
    // With the third argument true an existing target is refused and left alone; with false, as
    // further down, it is replaced.
    EXPECT_FALSE(FileSys::copyFileX(x(path("src")), x(path("existing")), true, &log));
    EXPECT_TRUE(log.has("E:File copy failed, target file already exists."));
    EXPECT_TRUE(log.has("D:fromPath=" + path("src")));
    EXPECT_TRUE(log.has("D:toPath=" + path("existing")));
    EXPECT_EQ(readAll(path("existing")), "keep me");
    EXPECT_TRUE(FileSys::copyFileX(x(path("src")), x(path("existing")), false, nullptr));
    EXPECT_EQ(readAll(path("existing")), data);
}

TEST_F(FileSysTest, CopyFileFailuresLoseNothing)
{
    RecordingLog log;
    EXPECT_FALSE(FileSys::copyFileX(x(path("missing")), x(path("t")), false, &log));
    EXPECT_TRUE(log.has("E:Failed to copy file"));
    EXPECT_TRUE(log.hasPrefix("D:errno="));
    // A missing source must be noticed before the target is created.
    EXPECT_FALSE(exists(path("t")));

    // Copying a file onto itself must not truncate it first.
    writeBytes(path("self"), "precious");
    EXPECT_TRUE(FileSys::copyFileX(x(path("self")), x(path("self")), false, nullptr));
    EXPECT_EQ(readAll(path("self")), "precious");
    // A hard link gives the same file a second name. Comparing the two paths can't reveal that,
    // and opening the target for writing would empty the source.
    ASSERT_EQ(link(path("self").c_str(), path("hard").c_str()), 0);
    EXPECT_TRUE(FileSys::copyFileX(x(path("hard")), x(path("self")), false, nullptr));
    EXPECT_EQ(readAll(path("self")), "precious");

    // A directory is no source, and the target stays as it was.
    ASSERT_EQ(mkdir(path("d").c_str(), 0755), 0);
    writeBytes(path("t2"), "old");
    // On Linux a directory can be opened for reading and fails just at the read. The target
    // therefore must not be truncated merely because the source could be opened.
    EXPECT_FALSE(FileSys::copyFileX(x(path("d")), x(path("t2")), false, nullptr));
    EXPECT_EQ(readAll(path("t2")), "old");

    // Data that cannot be written is a failure.
    EXPECT_FALSE(FileSys::copyFileX(x(path("self")), x("/dev/full"), false, nullptr));
}

TEST_F(FileSysTest, MoveFile)
{
    writeBytes(path("m"), "data");
    // Same path, spelled with backslashes once: nothing is renamed.
    EXPECT_TRUE(FileSys::moveFileX(x(dir + "\\m"), x(path("m")), nullptr));
    EXPECT_EQ(readAll(path("m")), "data");
    // After a move the old name must be gone and the content found under the new one.
    EXPECT_TRUE(FileSys::moveFileUtf8(path("m").c_str(), path("n").c_str(), nullptr));
    EXPECT_FALSE(exists(path("m")));
    EXPECT_EQ(readAll(path("n")), "data");

    RecordingLog log;
    EXPECT_FALSE(FileSys::moveFileX(x(path("gone")), x(path("x")), &log));
    EXPECT_TRUE(log.has("E:Failed to rename file"));
    // The log carries the working directory, an absolute path, because relative names can't be
    // understood without it.
    EXPECT_TRUE(log.hasPrefix("D:currentWorkingDirectory=/"));
    EXPECT_TRUE(log.hasPrefix("D:errno="));
}

TEST_F(FileSysTest, DeleteFilesAndDirectories)
{
    writeBytes(path("f"), "x");
    EXPECT_TRUE(FileSys::deleteFileX(x(dir + "\\f"), nullptr));
    EXPECT_FALSE(exists(path("f")));
    RecordingLog log;
    EXPECT_FALSE(FileSys::deleteFileUtf8(path("f").c_str(), &log));
    EXPECT_TRUE(log.has("E:Failed to remove file"));
    EXPECT_TRUE(log.has("D:filepath=" + path("f")));
    EXPECT_TRUE(log.hasPrefix("D:osErrorMessage="));

    ASSERT_EQ(mkdir(path("d").c_str(), 0755), 0);
    writeBytes(path("d/inner"), "x");
    RecordingLog dlog;
    // deleteDir removes empty directories and isn't recursive, so inner has to be deleted before
    // the second try succeeds.
    EXPECT_FALSE(FileSys::deleteDir(x(path("d")), &dlog));
    EXPECT_TRUE(dlog.has("E:Failed to remove directory."));
    EXPECT_TRUE(dlog.has("D:path=" + path("d")));
    EXPECT_TRUE(FileSys::deleteFileX(x(path("d/inner")), nullptr));
    EXPECT_TRUE(FileSys::deleteDir(x(path("d")), nullptr));
    EXPECT_FALSE(exists(path("d")));
}

TEST_F(FileSysTest, CreateDirectoryAndPermissions)
{
    EXPECT_TRUE(FileSys::createDirLinux(x(dir + "\\nd"), nullptr));
    EXPECT_EQ(permsOf(path("nd")), 0755u);  // 0777 less the umask
    EXPECT_TRUE(FileSys::createDirLinux(x(path("nd")), nullptr));  // exists

    writeBytes(path("plain"), "p");
    RecordingLog log;
    // The parent is a regular file, so this can't be taken for the accepted case of a directory
    // that already exists.
    EXPECT_FALSE(FileSys::createDirLinux(x(path("plain/sub")), &log));
    // Context, error, path and the closing line make at least four. The assertion also protects
    // front() and back(), which are undefined on an empty vector.
    ASSERT_GE(log.lines.size(), 4u);
    EXPECT_EQ(log.lines.front(), "C:createDirLinux");
    EXPECT_EQ(log.lines.back(), "L");
    EXPECT_TRUE(log.has("E:Failed to create directory."));
    EXPECT_TRUE(log.has("D:path=" + path("plain/sub")));

    // Mode 0604 is an unlikely default, so finding it afterwards shows that the call set it. chmod
    // isn't subject to the umask.
    EXPECT_TRUE(FileSys::setPerm(path("plain").c_str(), 0604, nullptr));
    EXPECT_EQ(permsOf(path("plain")), 0604u);
    RecordingLog plog;
    EXPECT_FALSE(FileSys::setPerm(path("nothing").c_str(), 0600, &plog));
    EXPECT_TRUE(plog.has("E:Failed to chmod"));
    EXPECT_TRUE(plog.has("D:filepath=" + path("nothing")));
    EXPECT_FALSE(FileSys::setPerm(nullptr, 0600, nullptr));
}

TEST_F(FileSysTest, CurrentDirectory)
{
    XString before;
    FileSys::getCurrentDirLinux(before);
    ASSERT_FALSE(before.isEmpty());
    // The working directory belongs to the whole process. Its starting value is kept here and set
    // again as the last step, so later tests don't run from a directory that TearDown deletes.
    std::string beforeS = before.getUtf8();
    EXPECT_TRUE(FileSys::setCurrentDirLinux(x(dir)));
    XString now;
    FileSys::getCurrentDirLinux(now);
    char real[4096];
    // The system reports the current directory with links resolved, while the temporary path may
    // contain some. Resolving it first makes the two comparable.
    ASSERT_NE(realpath(dir.c_str(), real), nullptr);
    EXPECT_STREQ(now.getUtf8(), real);
    EXPECT_FALSE(FileSys::setCurrentDirLinux(x(path("none"))));
    EXPECT_TRUE(FileSys::setCurrentDirLinux(x(beforeS)));
}

// ---------------------------------------------------------------------------
// Queries

TEST_F(FileSysTest, ExistenceQueries)
{
    writeBytes(path("f"), "12345");
    ASSERT_EQ(mkdir(path("d").c_str(), 0755), 0);
    // Starts as true, so that the false expected next must have been written.
    bool undecided = true;
    EXPECT_TRUE(FileSys::fileExistsX(x(path("f")), undecided, nullptr));
    EXPECT_FALSE(undecided);
    // A directory counts as existing as well, in spite of the method's name.
    EXPECT_TRUE(FileSys::fileExistsUtf8(path("d").c_str(), nullptr));
    EXPECT_FALSE(FileSys::fileExistsX(x(path("none")), undecided, nullptr));
    EXPECT_FALSE(undecided);
    XString empty;
    EXPECT_FALSE(FileSys::fileExistsX(empty, undecided, nullptr));
    EXPECT_FALSE(FileSys::fileExistsUtf8(nullptr, nullptr));
    // Through a regular file neither stat nor a trial open can tell.
    EXPECT_FALSE(FileSys::fileExistsX(x(path("f/x")), undecided, nullptr));
    EXPECT_TRUE(undecided);

    // statFailed separates the two reasons for false: f exists but is no directory, whereas none
    // can't be examined at all.
    bool statFailed = true;
    EXPECT_TRUE(FileSys::IsExistingDirectory(x(path("d")), statFailed, nullptr));
    EXPECT_FALSE(statFailed);
    EXPECT_FALSE(FileSys::IsExistingDirectory(x(path("f")), statFailed, nullptr));
    EXPECT_FALSE(statFailed);
    EXPECT_FALSE(FileSys::IsExistingDirectory(x(path("none")), statFailed, nullptr));
    EXPECT_TRUE(statFailed);
}

TEST_F(FileSysTest, ExistenceWithoutSearchPermissionIsUndecided)
{
    ASSERT_EQ(mkdir(path("locked").c_str(), 0700), 0);
    writeBytes(path("locked/f"), "x");
    std::string p = path("locked/f");
    EXPECT_TRUE(inChild([&] {
        if (setuid(65534) != 0)
            return false;
        XString xp;
        xp.setFromUtf8(p.c_str());
        bool undecided = false;
        bool found = FileSys::fileExistsX(xp, undecided, nullptr);
        // A false result alone doesn't prove that the file is absent. The file is there, but this
        // user can't search its directory, and undecided has to say so.
        return !found && undecided;
    }));
}

TEST_F(FileSysTest, PermsAndSizes)
{
    writeBytes(path("f"), "12345");
    chmod(path("f").c_str(), 0640);
    bool ok = false;
    // The result includes the file type bits: 0100000 for a regular file plus 0640 gives 0100640.
    EXPECT_EQ(FileSys::getUnixPerms(x(path("f")), nullptr, ok), (unsigned)(S_IFREG | 0640));
    EXPECT_TRUE(ok);
    // On failure a usable default of 0644 comes back, so ok is what tells it from a real mode.
    EXPECT_EQ(FileSys::getUnixPerms(x(path("none")), nullptr, ok), 0644u);
    EXPECT_FALSE(ok);

    EXPECT_EQ(FileSys::fileSizeX_32(x(path("f")), nullptr, ok), 5u);
    EXPECT_TRUE(ok);
    EXPECT_EQ(FileSys::fileSizeUtf8_64(path("f").c_str(), nullptr, ok), 5);
    EXPECT_TRUE(ok);

    // A sparse file past 4 GiB: the 32-bit size is the low half.
    const long long big = 4LL * 1024 * 1024 * 1024 + 3;
    int fd = open(path("sparse").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // Extending by ftruncate sets the size without writing data, so the file takes hardly any disk
    // space.
    ASSERT_EQ(ftruncate(fd, (off_t)big), 0);
    close(fd);
    EXPECT_EQ(FileSys::fileSizeX_64(x(path("sparse")), nullptr, ok), big);
    EXPECT_TRUE(ok);
    // The size is 4294967299. Taking off 4294967296 leaves 3, and the 32-bit call doesn't signal
    // the loss.
    EXPECT_EQ(FileSys::fileSizeUtf8_32(path("sparse").c_str(), nullptr, ok), 3u);

    RecordingLog log;
    EXPECT_EQ(FileSys::fileSizeX_32(x(path("none")), &log, ok), 0u);
    EXPECT_FALSE(ok);
    // The 32-bit query logs nothing for a missing file, while the 64-bit one records path and
    // errno. This check must come first, because both use the same log.
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(FileSys::fileSizeX_64(x(path("none")), &log, ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.has("D:statPath=" + path("none")));
    EXPECT_TRUE(log.has("D:sizeof_off_t=8"));
    EXPECT_TRUE(log.hasPrefix("D:errno="));
}

TEST_F(FileSysTest, FileTimes)
{
    writeBytes(path("t"), "x");
    VornFileTime t;
    t.m_seconds = 1234567890;
    // One time value sets both the modification and the access time.
    EXPECT_TRUE(FileSys::setFileTimeGmt(x(path("t")), t, nullptr));
    struct stat st;
    ASSERT_EQ(stat(path("t").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1234567890);
    EXPECT_EQ(st.st_atime, 1234567890);

    VornFileTime got;
    EXPECT_TRUE(FileSys::GetFileLastModTimeGmt(x(path("t")), got, nullptr));
    EXPECT_EQ(got.m_seconds, 1234567890);
    EXPECT_TRUE(FileSys::GetFileCreateTimeGmt(x(path("t")), got, nullptr));
    // The file was made a moment ago, yet the creation time returned is the one just set, so it
    // isn't the real moment of creation.
    EXPECT_EQ(got.m_seconds, 1234567890);
    EXPECT_EQ(FileSys::fileLastModUnix32(x(path("t")), nullptr), 1234567890u);
    // A missing file gives 0, without a separate error flag.
    EXPECT_EQ(FileSys::fileLastModUnix32(x(path("none")), nullptr), 0u);

    VornFileTime create, access, modify;
    // The value 1 differs clearly from the other two, so it would be noticed if the creation time
    // ended up in either stat field.
    create.m_seconds = 1;
    access.m_seconds = 1000000000;
    modify.m_seconds = 1100000000;
    EXPECT_TRUE(FileSys::setFileTimeGmt_3(x(path("t")), create, access, modify, nullptr));
    ASSERT_EQ(stat(path("t").c_str(), &st), 0);
    EXPECT_EQ(st.st_atime, 1000000000);
    EXPECT_EQ(st.st_mtime, 1100000000);

    // Times before 1970 keep their value.
    t.m_seconds = -86400;
    EXPECT_TRUE(FileSys::setFileTimeGmt(x(path("t")), t, nullptr));
    ASSERT_EQ(stat(path("t").c_str(), &st), 0);
    // -86400 is one day before the epoch, the start of 31 December 1969 UTC. Treating it as
    // unsigned would put the date in the far future.
    EXPECT_EQ(st.st_mtime, -86400);

    // Follows the C convention, 0 for success and -1 for failure, the reverse of the bool results
    // of the calls around it.
    EXPECT_EQ(FileSys::vn_utime(path("t").c_str(), 2000000000u), 0);
    ASSERT_EQ(stat(path("t").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 2000000000);
    EXPECT_EQ(FileSys::vn_utime(path("none").c_str(), 1), -1);

    RecordingLog log;
    EXPECT_FALSE(FileSys::setFileTimeGmt(x(path("none")), t, &log));
    EXPECT_TRUE(log.has("C:setFileTimeGmt"));
    EXPECT_TRUE(log.has("D:utimes_path=" + path("none")));
    RecordingLog log3;
    EXPECT_FALSE(FileSys::setFileTimeGmt_3(x(path("none")), create, access, modify, &log3));
    EXPECT_TRUE(log3.has("C:setFileTimeGmt_3"));
    EXPECT_TRUE(log3.has("E:Failed to set file times."));
    EXPECT_TRUE(log3.has("D:path=" + path("none")));
    RecordingLog logOpen;
    EXPECT_FALSE(FileSys::GetFileLastModTimeGmt(x(path("none")), got, &logOpen));
    // Reading the time of a missing file reports the error of an open, unlike the setters, which
    // log under their own context.
    EXPECT_TRUE(logOpen.has("E:Failed to open file."));
}

// ---------------------------------------------------------------------------
// Temporary names

TEST_F(FileSysTest, TemporaryPathComesFromTmpdirOnce)
{
    struct Case {
        const char* name;
        const char* tmpdir;  // null: unset
        std::string expected;
    };
    // With the leading slash this makes 300 characters, too long, so the default directory is
    // expected. The cases hold pointers into these two strings, which must therefore outlive the
    // vector.
    const std::string longDir = "/" + std::string(299, 'd');
    const std::string maxDir = "/" + std::string(254, 'e');  // 255 bytes fits
    const std::vector<Case> cases = {
        {"unset", nullptr, "/var/tmp/"},
        {"empty", "", "/var/tmp/"},
        {"plain, no separator added", "/srv/scratch", "/srv/scratch"},
        {"300 characters", longDir.c_str(), "/var/tmp/"},
        {"255 characters", maxDir.c_str(), maxDir},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The path is read once per process, so each case needs a new child. A forked child
        // inherits whatever the parent has already read, so the parent must not have called
        // GetTemporaryPath before this point.
        EXPECT_TRUE(inChild([&] {
            if (c.tmpdir)
                setenv("TMPDIR", c.tmpdir, 1);
            else
                unsetenv("TMPDIR");
            XString a;
            FileSys::GetTemporaryPath(a);
            // Read once: later changes of the environment are not seen.
            setenv("TMPDIR", "/changed", 1);
            XString b;
            FileSys::GetTemporaryPath(b);
            // Both calls must give the value set at the start. For /srv/scratch no slash is added,
            // so code that appends a name has to supply the separator.
            return c.expected == a.getUtf8() && c.expected == b.getUtf8();
        }));
    }
}

TEST_F(FileSysTest, TempFilenameShapes)
{
    // The pattern is a regular expression for the full path, with literal dots escaped. For
    // "a.tar.gz" the split is at the last dot: "a.tar", four random characters, then ".gz".
    // Directories with and without a final slash both lead to a single separator.
    struct Case {
        const char* name;
        std::string base;
        std::string dir;
        std::string pattern;
    };
    const std::vector<Case> cases = {
        {"extension kept", "report.pdf", "/var/tmp", "/var/tmp/report_[A-Z0-9]{4}\\.pdf"},
        {"empty base name", "", "/var/tmp", "/var/tmp/x_[A-Z0-9]{4}\\.tmp"},
        {"no extension", "notes", "/var/tmp/", "/var/tmp/notes_[A-Z0-9]{4}\\.tmp"},
        {"last dot splits", "a.tar.gz", "/srv", "/srv/a\\.tar_[A-Z0-9]{4}\\.gz"},
        {"directory in base name ignored", "sub.d/file", "/srv", "/srv/file_[A-Z0-9]{4}\\.tmp"},
        {"empty directory stays relative", "r.txt", "", "r_[A-Z0-9]{4}\\.txt"},
    };
    LogNull log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XString out;
        ASSERT_TRUE(FileSys::GetTempFilename3(x(c.base), x(c.dir), out, log));
        EXPECT_TRUE(std::regex_match(std::string(out.getUtf8()), std::regex(c.pattern))) << out.getUtf8();

        // The Utf8 form appends to the buffer, so the existing text must remain in front; 7 is the
        // length of "prefix:".
        StringBuffer sb("prefix:");
        ASSERT_TRUE(FileSys::GetTempFilename3Utf8(c.base.c_str(), c.dir.c_str(), sb, log));
        std::string s = sb.getString();
        ASSERT_EQ(s.compare(0, 7, "prefix:"), 0);
        EXPECT_TRUE(std::regex_match(s.substr(7), std::regex(c.pattern))) << s;
    }

    XString out;
    // The argument order is directory first and then name, the opposite of GetTempFilename3. Both
    // are XStrings, so the compiler doesn't catch a swap.
    ASSERT_TRUE(FileSys::GetTemporaryFilename(x(dir), x("a.b"), out, log));
    EXPECT_TRUE(std::regex_match(std::string(out.getUtf8()), std::regex(dir + "/a_[A-Z0-9]{4}\\.b")));
    EXPECT_FALSE(exists(out.getUtf8()));  // chosen, not created

    // Needs a child because TMPDIR is read once per process. The value has no final slash, yet the
    // result must have one between directory and name.
    EXPECT_TRUE(inChild([&] {
        setenv("TMPDIR", "/var/tmp", 1);
        XString o;
        LogNull l;
        StringBuffer sb;
        return FileSys::GetTempFilename2(x("z.q"), o, l) &&
               std::regex_match(std::string(o.getUtf8()), std::regex("/var/tmp/z_[A-Z0-9]{4}\\.q")) &&
               FileSys::GetTempFilename2Utf8("z.q", sb, l) &&
               std::regex_match(std::string(sb.getString()), std::regex("/var/tmp/z_[A-Z0-9]{4}\\.q"));
    }));
}

TEST_F(FileSysTest, RandomStringUsesTheWholeAlphabet)
{
    std::set<char> seen;
    // 2000 rounds draw 8000 characters, about 222 for each of the 36 symbols, so with even odds a
    // missing symbol is practically ruled out.
    for (int i = 0; i < 2000; ++i) {
        StringBuffer sb;
        FileSys::AppendRandomStr(sb);
        ASSERT_EQ(sb.getSize(), 4u);
        for (unsigned k = 0; k < 4; ++k) {
            char c = sb.charAt(k);
            ASSERT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) << c;
            seen.insert(c);
        }
    }
    // 26 letters and 10 digits. A generator with an off-by-one range would leave one of them out
    // and give 35.
    EXPECT_EQ(seen.size(), 36u);
}

TEST_F(FileSysTest, WriteTempFileCreatesPrivateNewFile)
{
    XString out;
    RecordingLog log;
    ASSERT_TRUE(FileSys::WriteTempFile(x(dir), x("data.bin"), "payload", 7, out, &log));
    std::string p = out.getUtf8();
    EXPECT_TRUE(std::regex_match(p, std::regex(dir + "/data_[A-Z0-9]{4}\\.bin"))) << p;
    EXPECT_EQ(readAll(p), "payload");
    // Readable by the owner alone, although the umask 022 would let others read it.
    EXPECT_EQ(permsOf(p), 0600u);

    XString again;
    // Null data with length 0 still creates a file, an empty one. The first file is still there,
    // so the second call must arrive at a different name.
    ASSERT_TRUE(FileSys::WriteTempFile(x(dir), x("data.bin"), nullptr, 0, again, nullptr));
    EXPECT_NE(std::string(again.getUtf8()), p);
    EXPECT_EQ(readAll(again.getUtf8()), "");

    XString bad;
    RecordingLog blog;
    // The missing directory isn't created; the call fails when opening the new file, and the log
    // shows the context of that open.
    EXPECT_FALSE(FileSys::WriteTempFile(x(path("missing/dir")), x("a"), "x", 1, bad, &blog));
    EXPECT_TRUE(blog.has("C:open_failed"));
}
