// The public file-access class through its 8-bit face: open errors and
// their messages, sequential reads, writes and seeks, whole-file text in
// charsets (checked against python3's codecs), comparisons, string
// replacement, splitting and joining, file times and the directory calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

#include "VnByteData.h"
#include "VnDateTime.h"
#include "VnFileAccess.h"
#include "VnFileAccessW.h"
#include "VnString.h"
#include "VornTestSupport.h"
#include "core/Psdk.h"
#include "core/XString.h"

namespace {

// An unreadable or missing file gives an empty string, just as an empty file does, so a test that
// has to tell the two apart also calls exists().
std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held and reports no error: with a missing parent directory nothing is
// written, and the failure shows up in a later check. Binary mode keeps the bytes as given.
void spit(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), (std::streamsize)bytes.size());
}

// stat follows symbolic links, so a link whose target is gone counts as absent, as does a path
// that cannot be resolved for some other reason.
bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The data pointer is used only when there is at least one byte, so the result does not depend on
// what an empty buffer hands back. The explicit length keeps NUL bytes.
std::string bytesStr(VnByteData& b)
{
    return b.getSize() ? std::string(reinterpret_cast<const char*>(b.getData()), b.getSize()) : std::string();
}

// Copies by length and not up to a terminator, so a string holding NUL bytes arrives whole.
VnByteData bytesOf(const std::string& s)
{
    VnByteData b;
    b.append2(s.data(), s.size());
    return b;
}

// Bytes of text encoded by python3's codec of that name.
std::string pyEncode(const std::string& textEscaped, const std::string& codec)
{
    bool ok = false;
    std::string hex = vorntest::runPython("import sys; sys.stdout.write(\"" + textEscaped + "\".encode(\"" + codec +
                                              "\").hex())",
                                          &ok);
    // EXPECT and not ASSERT, since the fatal form returns without a value and cannot be used in a
    // function that returns a string. After a failure the caller still gets a string, probably a
    // wrong one.
    EXPECT_TRUE(ok) << codec;
    std::vector<unsigned char> v = vorntest::fromHex(hex);
    return std::string(v.begin(), v.end());
}

// googletest builds a new fixture object for each test, so every test starts with an empty
// directory of its own and an unused fa. Within one test fa carries its open file, flags and log
// from call to call, which is why the order of calls in the bodies matters.
class FileAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("vorn-fileaccess");
        // With an empty dir, path("x") would be "/x" and the test would work in the root
        // directory. A fatal failure in SetUp keeps the test body from running.
        ASSERT_FALSE(dir.empty());
    }
    // Runs even when an ASSERT has ended the body early, so the directory does not stay behind.
    void TearDown() override { vorntest::removeTree(dir); }

    std::string path(const std::string& name) const { return dir + "/" + name; }
    // Returns a copy, so a log kept in a variable stays as it was when later calls on fa write
    // their own.
    std::string log() { return fa.lastErrorText(); }

    std::string dir;
    VnFileAccess fa;
};

// ---------------------------------------------------------------------------
// Opening

TEST_F(FileAccessTest, OpenErrorsCarryCodeAndMessage)
{
    spit(path("plain"), "x");
    ASSERT_EQ(::mkdir(path("sub").c_str(), 0755), 0);
    // The target is relative to the directory of the link, so the link names itself and resolving
    // it ends in ELOOP.
    ASSERT_EQ(::symlink("loop", path("loop").c_str()), 0);
    // 300 bytes is above the 255 that the usual Linux file systems allow for one name, while the
    // whole path stays far below the limit for paths. The error is therefore about this one
    // component.
    const std::string longName = path(std::string(300, 'n'));

    struct Case {
        const char* name;
        std::string target;
        // A pointer to member lets each row choose its open mode; the loop calls it as
        // (fa.*c.open)(...).
        bool (VnFileAccess::*open)(const char*);
        int code;
        const char* message;
    };
    // The codes are the library's own and not errno: on Linux ENOTDIR is 20 but is reported as 13,
    // EISDIR is 21 but is reported as 5. Read-write mode creates a missing file but not a missing
    // directory, so "nodir/x" is still "File not found."
    const Case cases[] = {
        {"missing", path("missing.txt"), &VnFileAccess::OpenForRead, 2, "File not found."},
        {"missingDirReadWrite", path("nodir/x"), &VnFileAccess::OpenForReadWrite, 2, "File not found."},
        {"componentIsFile", path("plain/x"), &VnFileAccess::OpenForRead, 13,
         "A component used as a directory in pathname is not, in fact, a directory."},
        {"writeDirectory", path("sub"), &VnFileAccess::OpenForWrite, 5,
         "Path refers to a directory and the access requested involves writing"},
        {"appendDirectory", path("sub"), &VnFileAccess::OpenForAppend, 5,
         "Path refers to a directory and the access requested involves writing"},
        {"nameTooLong", longName, &VnFileAccess::OpenForRead, 8, "Pathname is too long."},
        {"symlinkLoop", path("loop"), &VnFileAccess::OpenForRead, 6,
         "Too many symbolic links were encountered in resolving path."},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE((fa.*c.open)(c.target.c_str())) << c.name;
        EXPECT_EQ(fa.get_FileOpenError(), c.code) << c.name;
        EXPECT_STREQ(fa.fileOpenErrorMsg(), c.message) << c.name;
        EXPECT_FALSE(fa.get_LastMethodSuccess()) << c.name;
        EXPECT_NE(log().find("Failed."), std::string::npos) << c.name;
        // A later successful open reports success again.
        EXPECT_TRUE(fa.OpenForRead(path("plain").c_str())) << c.name;
        // A success has to overwrite the code and message of the failure before it. As this ends
        // every round, each row after the first also starts from a clean 0 and so must set its
        // error itself.
        EXPECT_EQ(fa.get_FileOpenError(), 0) << c.name;
        EXPECT_STREQ(fa.fileOpenErrorMsg(), "Success.") << c.name;
        EXPECT_TRUE(fa.get_LastMethodSuccess()) << c.name;
    }
}

// Runs fn in a forked child that is not root (root opens every file);
// true when fn returned true.
bool asUnprivileged(const std::function<bool()>& fn)
{
    // The child works on a copy of the process, so a failed EXPECT inside it would not be counted
    // by the parent. That is why fn answers with a bool, which travels back as the exit status.
    pid_t pid = ::fork();
    if (pid == 0) {
        // If root cannot be given up, the child leaves with 2, which the parent reads as false.
        // Running fn as root would make the refusals it waits for disappear.
        if (::geteuid() == 0 && ::setuid(65534) != 0)
            _exit(2);
        // _exit skips destructors, exit handlers and the rest of the test run, so the child
        // neither removes the directory the parent still uses nor prints a second report.
        _exit(fn() ? 0 : 1);
    }
    int st = 0;
    if (pid < 0 || ::waitpid(pid, &st, 0) != pid)
        return false;
    // A child killed by a signal has no normal exit status and gives false, so a crash in fn fails
    // the test too.
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

TEST_F(FileAccessTest, PermissionRefusalsFailCleanly)
{
    // Another user needs search permission on the directory to reach anything in it. With a
    // stricter mode the child could not even stat the file, and FileSize would not give 1.
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    spit(path("secret"), "x");
    // Mode 0 refuses the owner as well, so the test also holds when it is started by an ordinary
    // user and no user change takes place.
    ASSERT_EQ(::chmod(path("secret").c_str(), 0), 0);
    ASSERT_EQ(::mkdir(path("ro").c_str(), 0555), 0);
    const std::string secret = path("secret"), inRo = path("ro/new");
    // The refusal (EACCES) has no code of its own: it is the general error.
    EXPECT_TRUE(asUnprivileged([&] {
        VnFileAccess f;
        VnByteData b;
        // get_FileOpenError is read straight after the open it belongs to, because the next open
        // replaces it. FileSize and FileExists succeed on the unreadable file since stat needs no
        // read permission on the file itself, only a searchable path to it. The chain stops at the
        // first wrong answer.
        return !f.OpenForRead(secret.c_str()) && f.get_FileOpenError() == 3 &&
               std::string(f.fileOpenErrorMsg()) == "General (non-specific) open error." &&
               !f.OpenForWrite(inRo.c_str()) && f.get_FileOpenError() == 3 && !f.OpenForAppend(secret.c_str()) &&
               !f.ReadEntireFile(secret.c_str(), b) && f.FileSize(secret.c_str()) == 1 &&
               f.FileExists(secret.c_str()) && !f.WriteEntireFile(inRo.c_str(), b) &&
               !f.SplitFile(secret.c_str(), "p", "x", 1, dir.c_str()) &&
               f.ReplaceStrings(secret.c_str(), "utf-8", "x", "y") == -1;
    }));
}

TEST_F(FileAccessTest, FileOpenIsNotAvailableAndClosesTheOpenFile)
{
    spit(path("a"), "0123456789");
    ASSERT_TRUE(fa.OpenForRead(path("a").c_str()));
    EXPECT_FALSE(fa.FileOpen(path("a").c_str(), 1, 2, 3, 4));
    EXPECT_NE(log().find("Not implemented for Linux."), std::string::npos);
    // The code is 0 here although the call failed, and the message is empty where a successful
    // open gives "Success.". The return value is what tells the two apart.
    EXPECT_EQ(fa.get_FileOpenError(), 0);
    EXPECT_STREQ(fa.fileOpenErrorMsg(), "");
    // The read fails because the handle from OpenForRead is gone: a failed FileOpen does not leave
    // the earlier file in use.
    VnByteData out;
    EXPECT_FALSE(fa.FileRead(4, out));
}

// ---------------------------------------------------------------------------
// The open file

TEST_F(FileAccessTest, SequentialReadsAndEndOfFile)
{
    spit(path("ten"), "0123456789");
    ASSERT_TRUE(fa.OpenForRead(path("ten").c_str()));
    VnByteData out;
    const char* expected[] = {"0123", "4567", "89"};
    // Ten bytes in steps of 4 come as 4, 4 and 2. The short third read already sets EndOfFile, so
    // no extra empty read is needed to find the end.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(fa.FileRead(4, out)) << i;
        EXPECT_EQ(bytesStr(out), expected[i]) << i;
        EXPECT_EQ(fa.get_EndOfFile(), i == 2) << i;
    }
    // Reading at the end is a success with no bytes, and out loses its earlier "89". A loop that
    // looks only at the return value would therefore not stop.
    ASSERT_TRUE(fa.FileRead(4, out));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_TRUE(fa.get_EndOfFile());

    // A zero count succeeds, says why in the log and leaves out alone.
    out.appendStr("keep");
    EXPECT_TRUE(fa.FileRead(0, out));
    EXPECT_EQ(bytesStr(out), "keep");
    EXPECT_NE(log().find("Requested number of bytes is zero"), std::string::npos);

    // Seeking leaves EndOfFile as it was; the next read decides it again.
    ASSERT_TRUE(fa.FileSeek(5, 0));
    EXPECT_TRUE(fa.get_EndOfFile());
    ASSERT_TRUE(fa.FileRead(1, out));
    EXPECT_EQ(bytesStr(out), "5");
    EXPECT_FALSE(fa.get_EndOfFile());
    // The second argument is the origin: 0 counts from the start, 1 from the current position, 2
    // from the end. After the seek to 5 and a read of one byte the position is 6, and two further
    // on is 8.
    ASSERT_TRUE(fa.FileSeek(2, 1));
    ASSERT_TRUE(fa.FileRead(1, out));
    EXPECT_EQ(bytesStr(out), "8");
    // A negative relative offset arrives as a large forward move.
    ASSERT_TRUE(fa.FileSeek(3, 0));
    // A step back from 3 would make the next read give "2". The position lands far beyond the
    // tenth byte instead, where a read succeeds and is empty.
    ASSERT_TRUE(fa.FileSeek(-1, 1));
    ASSERT_TRUE(fa.FileRead(1, out));
    EXPECT_EQ(out.getSize(), 0u);
    // With origin 2 the position is at or past the end, so asking for 3 bytes gives none and sets
    // EndOfFile.
    ASSERT_TRUE(fa.FileSeek(123, 2));
    ASSERT_TRUE(fa.FileRead(3, out));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_TRUE(fa.get_EndOfFile());

    // Closing resets EndOfFile, which the last read had set. False therefore does not mean that
    // there is more to read; it is also the answer when no file is open.
    fa.FileClose();
    EXPECT_FALSE(fa.get_EndOfFile());
    EXPECT_FALSE(fa.FileRead(1, out));
    EXPECT_FALSE(fa.FileSeek(0, 0));
}

TEST_F(FileAccessTest, HugeCountNeverReadsPastWhatTheFileHolds)
{
    spit(path("ten"), "0123456789");
    ASSERT_TRUE(fa.OpenForRead(path("ten").c_str()));
    VnByteData out;
    // -1 is 4294967295 bytes: either the room is made and the 10 bytes come
    // back, or the allocation fails with its log line; never a crash.
    bool ok = fa.FileRead(-1, out);
    // Which branch runs depends on whether the machine grants a buffer of that size, so both are
    // accepted and each has its own check.
    if (ok) {
        EXPECT_EQ(bytesStr(out), "0123456789");
        EXPECT_TRUE(fa.get_EndOfFile());
    } else {
        EXPECT_NE(log().find("1085"), std::string::npos);
    }
}

TEST_F(FileAccessTest, CallsNeedingAnOpenFileFailWithoutOne)
{
    VnByteData data = bytesOf("abc");
    struct Case {
        const char* name;
        // A lambda without captures converts to a plain function pointer, so fa and the data are
        // passed in as arguments; a row that captured them would not compile.
        bool (*call)(VnFileAccess&, VnByteData&);
    };
    // The empty write fails here but succeeds on an open file, as ByteOrderMarksAndRawBytes shows,
    // so a missing file is reported even when there is nothing to write.
    const Case cases[] = {
        {"FileWrite", [](VnFileAccess& f, VnByteData& d) { return f.FileWrite(d); }},
        {"FileWriteEmpty", [](VnFileAccess& f, VnByteData&) { VnByteData e; return f.FileWrite(e); }},
        {"AppendText", [](VnFileAccess& f, VnByteData&) { return f.AppendText("x", "utf-8"); }},
        {"AppendAnsi", [](VnFileAccess& f, VnByteData&) { return f.AppendAnsi("x"); }},
        {"AppendUtf8BOM", [](VnFileAccess& f, VnByteData&) { return f.AppendUtf8BOM(); }},
        {"AppendUnicodeBOM", [](VnFileAccess& f, VnByteData&) { return f.AppendUnicodeBOM(); }},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.call(fa, data)) << c.name;
        EXPECT_NE(log().find("File not open"), std::string::npos) << c.name;
    }
}

TEST_F(FileAccessTest, WritesTextInCharsetsAsPythonEncodesIt)
{
    struct Case {
        const char* charset;
        const char* pyCodec;
        const char* utf8;
        const char* pyText;
    };
    // U+1F600 stands only in the Unicode rows, where UTF-16 needs a surrogate pair for it; the
    // single-byte charsets have no code for it. The euro sign tells those two apart: it is 80 in
    // windows-1252 and A4 in iso-8859-15.
    const Case cases[] = {
        {"utf-8", "utf-8", "h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "h\\u00e9\\u20ac\\U0001F600"},
        {"utf-16le", "utf-16-le", "h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "h\\u00e9\\u20ac\\U0001F600"},
        {"utf-16be", "utf-16-be", "h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "h\\u00e9\\u20ac\\U0001F600"},
        {"windows-1252", "cp1252", "h\xC3\xA9\xE2\x82\xAC", "h\\u00e9\\u20ac"},
        {"iso-8859-15", "iso8859-15", "h\xC3\xA9\xE2\x82\xAC", "h\\u00e9\\u20ac"},
        {"shift_jis", "shift_jis", "\xE6\x97\xA5\xE6\x9C\xAC", "\\u65e5\\u672c"},
    };
    for (const Case& c : cases) {
        std::string p = path(std::string("out-") + c.charset);
        ASSERT_TRUE(fa.OpenForWrite(p.c_str())) << c.charset;
        ASSERT_TRUE(fa.AppendText(c.utf8, c.charset)) << c.charset;
        // Closed before the file is read back, so that the comparison sees the finished file.
        fa.FileClose();
        std::string expected = pyEncode(c.pyText, c.pyCodec);
        // Compared as hex, so a mismatch prints readable bytes even for UTF-16 with its NULs.
        EXPECT_EQ(vorntest::toHex(vorntest::readFile(p)),
                  vorntest::toHex(reinterpret_cast<const unsigned char*>(expected.data()), expected.size()))
            << c.charset;
    }
}

TEST_F(FileAccessTest, ByteOrderMarksAndRawBytes)
{
    std::string p = path("marks");
    ASSERT_TRUE(fa.OpenForWrite(p.c_str()));
    ASSERT_TRUE(fa.AppendUtf8BOM());
    ASSERT_TRUE(fa.AppendUnicodeBOM());
    // The length 3 is needed: built from the literal alone, the string would end at the leading
    // NUL and be empty.
    VnByteData raw = bytesOf(std::string("\x00\x01\xFF", 3));
    ASSERT_TRUE(fa.FileWrite(raw));
    VnByteData empty;
    ASSERT_TRUE(fa.FileWrite(empty));
    fa.FileClose();
    // The parts in order: efbbbf is the UTF-8 mark, fffe the mark of little-endian UTF-16, 0001ff
    // the raw bytes. The empty write succeeded and added nothing.
    EXPECT_EQ(vorntest::toHex(vorntest::readFile(p)), "efbbbffffe0001ff");
}

TEST_F(FileAccessTest, OpenModesKeepOrReplaceContent)
{
    std::string p = path("modes");
    spit(p, "abcdef");
    // Read-write starts at 0 and does not truncate.
    ASSERT_TRUE(fa.OpenForReadWrite(p.c_str()));
    // Two bytes written at position 0 replace "ab" and leave the other four, so "abcdef" becomes
    // "XYcdef".
    VnByteData xy = bytesOf("XY");
    ASSERT_TRUE(fa.FileWrite(xy));
    fa.FileClose();
    EXPECT_EQ(slurp(p), "XYcdef");
    // Append writes at the end whatever the position.
    ASSERT_TRUE(fa.OpenForAppend(p.c_str()));
    ASSERT_TRUE(fa.FileSeek(0, 0));
    ASSERT_TRUE(fa.FileWrite(xy));
    fa.FileClose();
    EXPECT_EQ(slurp(p), "XYcdefXY");
    // Write truncates.
    ASSERT_TRUE(fa.OpenForWrite(p.c_str()));
    fa.FileClose();
    EXPECT_EQ(slurp(p), "");
    // Read-write and append create missing files.
    ASSERT_TRUE(fa.OpenForReadWrite(path("new1").c_str()));
    // new1 is still open at this point: an open may follow another without a FileClose between
    // them.
    ASSERT_TRUE(fa.OpenForAppend(path("new2").c_str()));
    fa.FileClose();
    EXPECT_TRUE(exists(path("new1")));
    EXPECT_TRUE(exists(path("new2")));
}

// ---------------------------------------------------------------------------
// Whole files

TEST_F(FileAccessTest, WholeTextFilesWithAndWithoutPreamble)
{
    const char* text = "caf\xC3\xA9 \xF0\x9F\x98\x80";
    const std::string py = "caf\\u00e9 \\U0001F600";
    struct Case {
        const char* charset;
        bool preamble;
        std::string expected;
    };
    // Python's utf-8-sig puts EF BB BF in front by itself. Its utf-16-le and utf-16-be codecs
    // write no mark, so those rows add FF FE or FE FF by hand.
    const Case cases[] = {
        {"utf-8", true, pyEncode(py, "utf-8-sig")},
        {"utf-8", false, pyEncode(py, "utf-8")},
        {"utf-16le", true, std::string("\xFF\xFE", 2) + pyEncode(py, "utf-16-le")},
        {"utf-16le", false, pyEncode(py, "utf-16-le")},
        {"utf-16be", true, std::string("\xFE\xFF", 2) + pyEncode(py, "utf-16-be")},
    };
    for (const Case& c : cases) {
        // The suffix keeps the rows with and without a mark in separate files, so a row cannot
        // pass on what an earlier one left.
        std::string p = path(std::string("t-") + c.charset + (c.preamble ? "-bom" : ""));
        ASSERT_TRUE(fa.WriteEntireTextFile(p.c_str(), text, c.charset, c.preamble)) << c.charset;
        EXPECT_EQ(vorntest::toHex(vorntest::readFile(p)),
                  vorntest::toHex(reinterpret_cast<const unsigned char*>(c.expected.data()), c.expected.size()))
            << c.charset << " " << c.preamble;
        // Looked at before the read below, which replaces the log of the write.
        EXPECT_NE(log().find("numOutputBytes"), std::string::npos);
        // Reading back in the same charset gives the text (a mark is skipped).
        VnString back;
        ASSERT_TRUE(fa.ReadEntireTextFile(p.c_str(), c.charset, back)) << c.charset;
        std::string got = back.getUtf8();
        // One leading mark is removed before comparing, so this loop checks the text and not the
        // mark. NamesBeginningWithAByteOrderMarkKeepIt is stricter for UTF-8: there the text must
        // come back without it.
        if (got.compare(0, 3, "\xEF\xBB\xBF") == 0)
            got.erase(0, 3);
        EXPECT_EQ(got, text) << c.charset << " " << c.preamble;
    }
    // An empty charset reads UTF-8.
    spit(path("plain8"), text);
    EXPECT_STREQ(fa.readEntireTextFile(path("plain8").c_str(), ""), text);
    // The form that returns a pointer reports failure as nullptr, so a caller has to test it
    // before making a string of it.
    EXPECT_EQ(fa.readEntireTextFile(path("missing").c_str(), "utf-8"), nullptr);
    VnString out;
    // Filled beforehand to show that a failed read empties the output and does not leave old text
    // in it.
    out.append("stale");
    EXPECT_FALSE(fa.ReadEntireTextFile(path("missing").c_str(), "utf-8", out));
    EXPECT_STREQ(out.getUtf8(), "");
}

TEST_F(FileAccessTest, WholeBinaryFilesAndEncodedText)
{
    std::string bin;
    // 7 and 256 have no common factor, so the first 256 steps give every byte value once, NUL, CR
    // and LF among them. Code that treated the data as text would be caught.
    for (int i = 0; i < 300; ++i)
        bin.push_back((char)(i * 7));
    VnByteData data = bytesOf(bin);
    ASSERT_TRUE(fa.WriteEntireFile(path("bin").c_str(), data));
    EXPECT_EQ(slurp(path("bin")), bin);
    VnByteData back;
    ASSERT_TRUE(fa.ReadEntireFile(path("bin").c_str(), back));
    EXPECT_EQ(bytesStr(back), bin);
    EXPECT_FALSE(fa.ReadEntireFile(path("missing").c_str(), back));

    bool ok = false;
    // Python encodes the very file the library wrote, whose content has just been compared with
    // bin.
    std::string pyB64 = vorntest::runPython(
        "import base64,sys; sys.stdout.write(base64.b64encode(open(\"" + path("bin") + "\",\"rb\").read()).decode())",
        &ok);
    ASSERT_TRUE(ok);
    std::string b64 = fa.readBinaryToEncoded(path("bin").c_str(), "base64");
    // Line breaks are taken out because only the encoded characters are compared: 300 bytes make
    // 400 of them, with no padding.
    b64.erase(std::remove_if(b64.begin(), b64.end(), [](char c) { return c == '\r' || c == '\n'; }), b64.end());
    EXPECT_EQ(b64, pyB64);
    std::string hex = fa.readBinaryToEncoded(path("bin").c_str(), "hex");
    // The letter case of the library's hex is left open, while toHex gives lower case. The cast
    // matters because tolower is undefined for negative values other than EOF.
    for (char& c : hex)
        c = (char)tolower((unsigned char)c);
    EXPECT_EQ(hex, vorntest::toHex(reinterpret_cast<const unsigned char*>(bin.data()), bin.size()));
    // An unknown encoding is empty text, not a failure.
    VnString enc;
    EXPECT_TRUE(fa.ReadBinaryToEncoded(path("bin").c_str(), "no-such-encoding", enc));
    EXPECT_STREQ(enc.getUtf8(), "");
    EXPECT_FALSE(fa.ReadBinaryToEncoded(path("missing").c_str(), "base64", enc));
    EXPECT_NE(log().find("Failed."), std::string::npos);
}

// ---------------------------------------------------------------------------
// Tests and comparisons

TEST_F(FileAccessTest, ExistenceAndSizesLeaveTheSuccessFlagCleared)
{
    spit(path("f"), "12345");
    ASSERT_EQ(::mkdir(path("d").c_str(), 0755), 0);
    struct Case {
        std::string target;
        bool exists;
        int exists3;
        int size;
    };
    // The size of a directory depends on the file system, so its row holds a negative number that
    // makes the loop skip FileSize. A missing file gives 0, the size an empty file has, so
    // FileSize alone does not show whether a file is there.
    const Case cases[] = {
        {path("f"), true, 1, 5},
        {path("d"), true, 1, -2},
        {path("missing"), false, 0, 0},
    };
    for (const Case& c : cases) {
        // Set by hand first, so that finding it false proves this call cleared it. The flag is
        // false even when the answer is true, so for these calls it says nothing about the
        // outcome.
        fa.put_LastMethodSuccess(true);
        EXPECT_EQ(fa.FileExists(c.target.c_str()), c.exists) << c.target;
        EXPECT_FALSE(fa.get_LastMethodSuccess());
        EXPECT_NE(log().find("retval"), std::string::npos);
        fa.put_LastMethodSuccess(true);
        EXPECT_EQ(fa.FileExists3(c.target.c_str()), c.exists3) << c.target;
        EXPECT_FALSE(fa.get_LastMethodSuccess());
        if (c.size >= 0) {
            EXPECT_EQ(fa.FileSize(c.target.c_str()), c.size) << c.target;
        }
    }
}

TEST_F(FileAccessTest, ContentsEqual)
{
    std::string big(40000, 'q');
    std::string bigOther = big;
    // Only the last of 40000 bytes differs and the sizes are equal, so a comparison that stopped
    // after a first block would wrongly say equal.
    bigOther[39999] = 'r';
    spit(path("e1"), "");
    spit(path("e2"), "");
    spit(path("b1"), big);
    spit(path("b2"), big);
    spit(path("b3"), bigOther);
    spit(path("short"), "qq");
    struct Case {
        const char* a;
        const char* b;
        bool equal;
        const char* logText;
    };
    // Two empty files are equal. A different size is reported in the log as the reason, and a file
    // missing on either side gives false.
    const Case cases[] = {
        {"e1", "e2", true, nullptr},
        {"b1", "b2", true, nullptr},
        {"b1", "b3", false, nullptr},
        {"b1", "short", false, "File sizes are different."},
        {"b1", "missing", false, nullptr},
        {"missing", "b1", false, nullptr},
    };
    for (const Case& c : cases) {
        fa.put_LastMethodSuccess(true);
        EXPECT_EQ(fa.FileContentsEqual(path(c.a).c_str(), path(c.b).c_str()), c.equal) << c.a << " " << c.b;
        EXPECT_FALSE(fa.get_LastMethodSuccess());
        if (c.logText) {
            EXPECT_NE(log().find(c.logText), std::string::npos) << c.a << " " << c.b;
        }
    }
}

// ---------------------------------------------------------------------------
// Files and directories

TEST_F(FileAccessTest, CopyRenameDeleteAndDirectories)
{
    spit(path("src"), "payload");
    // The last argument forbids replacing an existing target. This copy succeeds because dst is
    // not there yet; the same call repeated below fails.
    ASSERT_TRUE(fa.FileCopy(path("src").c_str(), path("dst").c_str(), true));
    EXPECT_EQ(slurp(path("dst")), "payload");
    EXPECT_FALSE(fa.FileCopy(path("src").c_str(), path("dst").c_str(), true));
    EXPECT_NE(log().find("Failed to copy file"), std::string::npos);
    // The source changes first, so "other" in dst can only come from the copy that overwrites.
    // With the old content a copy that did nothing would pass.
    spit(path("src"), "other");
    ASSERT_TRUE(fa.FileCopy(path("src").c_str(), path("dst").c_str(), false));
    EXPECT_EQ(slurp(path("dst")), "other");
    EXPECT_FALSE(fa.FileCopy(path("missing").c_str(), path("x").c_str(), false));

    ASSERT_TRUE(fa.FileRename(path("dst").c_str(), path("moved").c_str()));
    EXPECT_FALSE(exists(path("dst")));
    EXPECT_EQ(slurp(path("moved")), "other");
    ASSERT_TRUE(fa.FileDelete(path("moved").c_str()));
    EXPECT_FALSE(exists(path("moved")));
    EXPECT_FALSE(fa.FileDelete(path("moved").c_str()));

    ASSERT_TRUE(fa.DirCreate(path("one").c_str()));
    // A directory that already exists counts as success. DirCreate makes a single level, so
    // "a/b/c" fails while "a" is missing; DirEnsureExists makes all three.
    EXPECT_TRUE(fa.DirCreate(path("one").c_str()));
    EXPECT_FALSE(fa.DirCreate(path("a/b/c").c_str()));
    ASSERT_TRUE(fa.DirEnsureExists(path("a/b/c").c_str()));
    EXPECT_TRUE(exists(path("a/b/c")));
    // Only the parent directories of a file path, with backslashes as "/".
    ASSERT_TRUE(fa.DirAutoCreate((dir + "\\p\\q/file.txt").c_str()));
    EXPECT_TRUE(exists(path("p/q")));
    EXPECT_FALSE(exists(path("p/q/file.txt")));
    // A bare name has no directory part, so there is nothing to create and the call succeeds.
    EXPECT_TRUE(fa.DirAutoCreate("bare-name.txt"));

    // DirDelete refuses a directory that is not empty, and "a" still holds "b". Removing the empty
    // "c" next leaves "a/b" for the tree test.
    EXPECT_FALSE(fa.DirDelete(path("a").c_str()));
    ASSERT_TRUE(fa.DirDelete(path("a/b/c").c_str()));
    // One file a level down and one whose name starts with a dot: the tree can go only if both are
    // removed first, since a directory with entries left in it cannot be deleted.
    spit(path("a/b/f1"), "1");
    spit(path("a/.hidden"), "2");
    EXPECT_TRUE(fa.TreeDelete(path("a").c_str()));
    EXPECT_FALSE(exists(path("a")));
    // Deleting a tree that is already gone is a success, unlike FileDelete on a missing file.
    EXPECT_TRUE(fa.TreeDelete(path("a").c_str()));
    // A wildcard gives true as well but deletes nothing, as "one" below shows. The log is where
    // the refusal can be seen.
    EXPECT_TRUE(fa.TreeDelete(path("*").c_str()));
    EXPECT_NE(log().find("Cannot use wildcards when deleting a directory tree."), std::string::npos);
    EXPECT_TRUE(exists(path("one")));
}

TEST_F(FileAccessTest, CurrentDirectory)
{
    // The current directory belongs to the whole process, so it is put back at the end. Otherwise
    // later tests would run in a directory that TearDown has removed.
    std::string before = fa.currentDir();
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(fa.SetCurrentDir(dir.c_str()));
    char buf[4096];
    // Compared with getcwd and not with dir, because the system gives the path with symbolic links
    // resolved, which may be spelled differently.
    ASSERT_NE(::getcwd(buf, sizeof(buf)), nullptr);
    EXPECT_STREQ(fa.currentDir(), buf);
    EXPECT_FALSE(fa.SetCurrentDir(path("missing").c_str()));
    EXPECT_TRUE(fa.SetCurrentDir(before.c_str()));
}

// A name that begins with the UTF-8 byte-order mark is a name like any
// other: given relative to the current directory, through both faces, it
// names the file of that name on disk. A text file's own mark is the
// document's, and reading it as text drops it.
TEST_F(FileAccessTest, NamesBeginningWithAByteOrderMarkKeepIt)
{
    const std::string bom = "\xEF\xBB\xBF";
    const std::string before = fa.currentDir();
    // The names below are relative so that the mark is the very first thing in the string passed.
    // In an absolute path it would follow a slash, and dropping a mark at the start of the string
    // would go unnoticed.
    ASSERT_TRUE(fa.SetCurrentDir(dir.c_str()));
    // Restores the old directory from its destructor, which also runs when an ASSERT returns
    // early. The fixture outlives the test body, so the reference to fa is still valid then.
    struct Restore {
        VnFileAccess& fa;
        std::string dir;
        ~Restore() { fa.SetCurrentDir(dir.c_str()); }
    } restore{fa, before};

    ASSERT_TRUE(fa.WriteEntireTextFile((bom + "t.txt").c_str(), "text", "utf-8", true)) << log();
    // Read through the absolute path with plain file streams, so the check does not depend on how
    // the library treats names. The name and the content each have a mark of their own.
    EXPECT_EQ(slurp(path(bom + "t.txt")), bom + "text");
    EXPECT_FALSE(exists(path("t.txt")));
    EXPECT_TRUE(fa.FileExists((bom + "t.txt").c_str()));
    EXPECT_FALSE(fa.FileExists("t.txt"));
    // 3 bytes of mark and 4 of "text": the size counts the document's mark even though reading it
    // as text leaves it out.
    EXPECT_EQ(fa.FileSize((bom + "t.txt").c_str()), 7);
    VnString text;
    ASSERT_TRUE(fa.ReadEntireTextFile((bom + "t.txt").c_str(), "utf-8", text)) << log();
    EXPECT_EQ(std::string(text.getUtf8()), "text") << "the document's own mark is not text";
    VnByteData raw;
    ASSERT_TRUE(fa.ReadEntireFile((bom + "t.txt").c_str(), raw));
    EXPECT_EQ(bytesStr(raw), bom + "text");

    // The target name is the mark and nothing else; if it were dropped, no name would be left.
    ASSERT_TRUE(fa.FileCopy((bom + "t.txt").c_str(), bom.c_str(), true)) << log();
    EXPECT_EQ(slurp(path(bom)), bom + "text");
    ASSERT_TRUE(fa.FileRename(bom.c_str(), (bom + "moved").c_str())) << log();
    EXPECT_EQ(slurp(path(bom + "moved")), bom + "text");
    ASSERT_TRUE(fa.DirCreate((bom + "d").c_str())) << log();
    // The mark also begins the second component, so it has to survive in the middle of a path as
    // well.
    ASSERT_TRUE(fa.DirEnsureExists((bom + "d/" + bom + "e").c_str())) << log();
    struct stat st;
    ASSERT_EQ(::stat(path(bom + "d/" + bom + "e").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    ASSERT_TRUE(fa.OpenForWrite((bom + "d/" + bom + "e/f").c_str())) << log();
    ASSERT_TRUE(fa.FileWrite(bytesOf("w")));
    fa.FileClose();
    EXPECT_EQ(slurp(path(bom + "d/" + bom + "e/f")), "w");

    // In wide text the name begins with the single character U+FEFF. The file was made through the
    // 8-bit face, so finding it here shows that both faces mean the same name.
    VnFileAccessW w;
    XString wideName;
    wideName.setFromUtf8((bom + "moved").c_str());
    EXPECT_TRUE(w.FileExists(wideName.getWideStr()));
    ASSERT_TRUE(w.FileDelete(wideName.getWideStr()));
    EXPECT_FALSE(exists(path(bom + "moved")));

    ASSERT_TRUE(fa.FileDelete((bom + "t.txt").c_str())) << log();
    EXPECT_FALSE(exists(path(bom + "t.txt")));
    ASSERT_TRUE(fa.TreeDelete((bom + "d").c_str())) << log();
    EXPECT_FALSE(exists(path(bom + "d")));
}

TEST_F(FileAccessTest, TemporaryNames)
{
    struct Case {
        const char* prefix;
        const char* start;
        const char* end;
    };
    // The extension of the prefix moves to the end of the name. Without one ".tmp" is used, and an
    // empty prefix becomes "x".
    const Case cases[] = {{"abc.dat", "abc_", ".dat"}, {"", "x_", ".tmp"}, {"noext", "noext_", ".tmp"}};
    for (const Case& c : cases) {
        std::string a = fa.getTempFilename(dir.c_str(), c.prefix);
        std::string b = fa.tempFilename(dir.c_str(), c.prefix);
        for (const std::string& name : {a, b}) {
            ASSERT_EQ(name.compare(0, dir.size() + 1, dir + "/"), 0) << name;
            std::string base = name.substr(dir.size() + 1);
            EXPECT_EQ(base.compare(0, strlen(c.start), c.start), 0) << base;
            // Four characters stand between the two fixed parts, so "abc.dat" gives 4 + 4 + 4 =
            // 12. What those characters are is not checked.
            EXPECT_EQ(base.size(), strlen(c.start) + 4 + strlen(c.end)) << base;
            EXPECT_EQ(base.compare(base.size() - strlen(c.end), std::string::npos, c.end), 0) << base;
            // The calls only make up a name; creating the file is left to the caller.
            EXPECT_FALSE(exists(name));
        }
    }
}

TEST_F(FileAccessTest, FileTimes)
{
    spit(path("t"), "x");
    VnDateTime mod;
    mod.SetFromUnixTime(false, 1700000000);
    // Set to true so that the check below shows SetLastModified clearing the flag although it
    // returns true.
    fa.put_LastMethodSuccess(true);
    ASSERT_TRUE(fa.SetLastModified(path("t").c_str(), mod));
    EXPECT_FALSE(fa.get_LastMethodSuccess());
    EXPECT_NE(log().find("lastModifiedTime"), std::string::npos);
    struct stat st;
    ASSERT_EQ(::stat(path("t").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1700000000);
    // SetLastModified moves the access time too. Nothing opens the file before stat, since a read
    // could change st_atime.
    EXPECT_EQ(st.st_atime, 1700000000);

    // Three different times, so that a swap of access and modification would show. These stat
    // fields hold no creation time, so the value of create is passed but not checked.
    VnDateTime create, access;
    create.SetFromUnixTime(false, 1500000000);
    access.SetFromUnixTime(false, 1600000000);
    mod.SetFromUnixTime(false, 1650000000);
    ASSERT_TRUE(fa.SetFileTimes(path("t").c_str(), create, access, mod));
    ASSERT_EQ(::stat(path("t").c_str(), &st), 0);
    EXPECT_EQ(st.st_atime, 1600000000);
    EXPECT_EQ(st.st_mtime, 1650000000);
    EXPECT_FALSE(fa.SetLastModified(path("missing").c_str(), mod));
    EXPECT_NE(log().find("Failed."), std::string::npos);
}

// ---------------------------------------------------------------------------
// Content operations

TEST_F(FileAccessTest, ReplaceStrings)
{
    struct Case {
        const char* name;
        std::string before;
        const char* charset;
        const char* find;
        const char* repl;
        int count;
        std::string after;
        const char* logText;
    };
    const std::string py16 = pyEncode("xa\\u00e9ya\\u00e9", "utf-16-le");
    // The search goes on behind each match, so "aa" is found twice in "aaaa" and not three times.
    // A count of 0 means no match; -1 means the call failed.
    const Case cases[] = {
        {"twice", "abab", "utf-8", "ab", "x", 2, "xx", nullptr},
        {"noOverlap", "aaaa", "utf-8", "aa", "b", 2, "bb", nullptr},
        {"remove", "a-b-c", "utf-8", "-", "", 2, "abc", nullptr},
        {"absent", "hello", "utf-8", "zz", "y", 0, "hello", nullptr},
        {"caseMatters", "ABab", "utf-8", "ab", "_", 1, "AB_", nullptr},
        {"emptyFind", "abab", "utf-8", "", "x", -1, "abab", "str1 is empty."},
        {"utf16", py16, "utf-16le", "a\xC3\xA9", "!", 2, pyEncode("x!y!", "utf-16-le"), nullptr},
    };
    for (const Case& c : cases) {
        std::string p = path(std::string("r-") + c.name);
        spit(p, c.before);
        EXPECT_EQ(fa.ReplaceStrings(p.c_str(), c.charset, c.find, c.repl), c.count) << c.name;
        EXPECT_EQ(slurp(p), c.after) << c.name;
        if (c.logText) {
            EXPECT_NE(log().find(c.logText), std::string::npos) << c.name;
        }
    }
    EXPECT_EQ(fa.ReplaceStrings(path("missing").c_str(), "utf-8", "a", "b"), -1);
    EXPECT_FALSE(exists(path("missing")));
}

TEST_F(FileAccessTest, ReplaceStringsLeavesUntouchedFileAlone)
{
    std::string p = path("stable");
    spit(p, "nothing to see");
    // A time far in the past makes any rewrite visible, since writing would set the modification
    // time to now. Comparing the content alone would miss a rewrite with the same bytes.
    struct utimbuf old = {1000000000, 1000000000};
    ASSERT_EQ(::utime(p.c_str(), &old), 0);
    struct Case {
        const char* find;
        const char* repl;
        int count;
    };
    // No match, or a failure before the load: the file is not rewritten.
    const Case cases[] = {{"zzz", "y", 0}, {"", "y", -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(fa.ReplaceStrings(p.c_str(), "utf-8", c.find, c.repl), c.count) << c.find;
        struct stat st;
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, 1000000000) << c.find;
        EXPECT_EQ(slurp(p), "nothing to see");
    }
}

TEST_F(FileAccessTest, SplitAndReassembleSmallFile)
{
    spit(path("ten.bin"), "0123456789");
    ASSERT_EQ(::mkdir(path("parts").c_str(), 0755), 0);
    // Parts are named from the prefix, a number counted from 1 and the extension. Ten bytes in
    // parts of 4 make 4, 4 and 2, so there is no p4.
    ASSERT_TRUE(fa.SplitFile(path("ten.bin").c_str(), "p", ".bin", 4, path("parts").c_str()));
    EXPECT_EQ(slurp(path("parts/p1.bin")), "0123");
    EXPECT_EQ(slurp(path("parts/p2.bin")), "4567");
    EXPECT_EQ(slurp(path("parts/p3.bin")), "89");
    EXPECT_FALSE(exists(path("parts/p4.bin")));
    // The extension is "bin" here and ".bin" in the split above; both lead to p1.bin, so the
    // leading dot is optional.
    ASSERT_TRUE(fa.ReassembleFile(path("parts").c_str(), "p", "bin", path("joined").c_str()));
    EXPECT_EQ(slurp(path("joined")), "0123456789");
    EXPECT_TRUE(fa.FileContentsEqual(path("ten.bin").c_str(), path("joined").c_str()));

    // Exact multiple of the part size.
    ASSERT_TRUE(fa.SplitFile(path("ten.bin").c_str(), "q", "", 5, path("parts").c_str()));
    // An empty extension still leaves the dot in the name.
    EXPECT_EQ(slurp(path("parts/q1.")), "01234");
    EXPECT_EQ(slurp(path("parts/q2.")), "56789");
    // 10 / 5 comes out even, and no empty third part is written after the last full one.
    EXPECT_FALSE(exists(path("parts/q3.")));

    // Blanks around the prefix and extension are trimmed.
    ASSERT_TRUE(fa.SplitFile(path("ten.bin").c_str(), " part\t", ".spl \r\n", 100, path("parts").c_str()));
    EXPECT_EQ(slurp(path("parts/part1.spl")), "0123456789");
}

TEST_F(FileAccessTest, SplitAndReassembleEdges)
{
    ASSERT_EQ(::mkdir(path("parts").c_str(), 0755), 0);
    spit(path("empty"), "");
    // An empty input is a success that writes no part, so a true result does not promise that part
    // 1 exists.
    EXPECT_TRUE(fa.SplitFile(path("empty").c_str(), "e", "x", 4, path("parts").c_str()));
    EXPECT_FALSE(exists(path("parts/e1.x")));

    EXPECT_FALSE(fa.SplitFile(path("missing").c_str(), "m", "x", 4, path("parts").c_str()));
    EXPECT_NE(log().find("Failed to open input file."), std::string::npos);

    // A part size below 1 ends the call instead of making empty parts.
    spit(path("ten"), "0123456789");
    for (int size : {0, -5}) {
        EXPECT_FALSE(fa.SplitFile(path("ten").c_str(), "z", "x", size, path("parts").c_str())) << size;
        // Part 2 is the one to look for: if the call went on making empty parts, it would be
        // there.
        EXPECT_FALSE(exists(path("parts/z2.x"))) << size;
    }
    EXPECT_FALSE(fa.SplitFile(path("ten").c_str(), "n", "x", 4, path("no/such/dir").c_str()));
    EXPECT_NE(log().find("Failed to open output file."), std::string::npos);

    // No part 1: false, with an empty output file left behind.
    EXPECT_FALSE(fa.ReassembleFile(path("parts").c_str(), "none", "x", path("out0").c_str()));
    // Needed beside the slurp below, which would also give an empty string if the file were
    // missing.
    EXPECT_TRUE(exists(path("out0")));
    EXPECT_EQ(slurp(path("out0")), "");

    // A gap ends the join.
    spit(path("parts/g1.x"), "A");
    spit(path("parts/g2.x"), "B");
    spit(path("parts/g4.x"), "D");
    // The join counts up from 1 and stops at the missing g3, so "D" is left out. The result is
    // still true, and a caller cannot tell from it that a part was missing.
    ASSERT_TRUE(fa.ReassembleFile(path("parts").c_str(), "g", ".x", path("out1").c_str()));
    EXPECT_EQ(slurp(path("out1")), "AB");
    EXPECT_FALSE(fa.ReassembleFile(path("parts").c_str(), "g", "x", path("no/dir/out").c_str()));
}

// ---------------------------------------------------------------------------
// The other faces

TEST_F(FileAccessTest, WideFaceWithCharactersAboveBmp)
{
    VnFileAccessW w;
    // Widens byte by byte, which is right as long as the path of the temporary directory is ASCII.
    std::wstring wdir(dir.begin(), dir.end());
    // On Linux wchar_t has 32 bits, so U+1F600 is one character here and four bytes in the UTF-8
    // file name.
    std::wstring name = wdir + L"/caf\u00e9-\U0001F600.txt";
    ASSERT_TRUE(w.WriteEntireTextFile(name.c_str(), L"\U0001F600 ok", L"utf-8", false));
    EXPECT_EQ(slurp(dir + "/caf\xC3\xA9-\xF0\x9F\x98\x80.txt"), "\xF0\x9F\x98\x80 ok");
    EXPECT_TRUE(w.FileExists(name.c_str()));
    const wchar_t* back = w.readEntireTextFile(name.c_str(), L"utf-8");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::wstring(back), L"\U0001F600 ok");
    // FileSize counts bytes: 4 for the emoji and 3 for " ok".
    EXPECT_EQ(w.FileSize(name.c_str()), 7);
}

TEST_F(FileAccessTest, AnsiFace)
{
    // The code page is set through a static call and not on fa, so the old value is kept and put
    // back for the tests that follow.
    unsigned saved = Psdk::getAnsiCodePage();
    Psdk::setAnsiCodePage(1252);
    fa.put_Utf8(false);
    // Latin-1 bytes in, as the ANSI code page reads them.
    std::string latin = dir + "/ansi-\xE9.txt";
    // Two settings are at work: Utf8 set to false governs how the char arguments are read, while
    // the "utf-8" argument governs the bytes in the file. So E9 in the name and the text becomes
    // C3 A9 on disk, and reading gives E9 back.
    ASSERT_TRUE(fa.WriteEntireTextFile(latin.c_str(), "\xE9t\xE9", "utf-8", false));
    EXPECT_EQ(slurp(dir + "/ansi-\xC3\xA9.txt"), "\xC3\xA9t\xC3\xA9");
    EXPECT_STREQ(fa.readEntireTextFile(latin.c_str(), "utf-8"), "\xE9t\xE9");
    Psdk::setAnsiCodePage(saved);
}

}  // namespace

namespace {

// Moves on by one character after a match, so overlapping matches count as well: "aa" occurs twice
// in "aaa".
int countOf(const std::string& hay, const std::string& needle)
{
    int n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
        ++n;
    return n;
}

// A copy loop calls FileRead and FileWrite many times; whatever the library
// does to keep that cheap, the log must read as if each call began anew.
TEST_F(FileAccessTest, RepeatedReadsAndWritesLogLikeSingleCalls)
{
    spit(path("src"), std::string(100, 'a'));
    ASSERT_TRUE(fa.OpenForRead(path("src").c_str()));
    VnByteData out;
    ASSERT_TRUE(fa.FileRead(4, out));
    // The pattern for the exact comparisons below. All reads measured against it return a full 4
    // bytes, far from the end of the 100, so nothing about the data gives their logs a reason to
    // differ.
    const std::string single = log();
    EXPECT_NE(single.find("FileRead"), std::string::npos);
    EXPECT_EQ(single.find("OpenForRead"), std::string::npos);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(fa.FileRead(4, out));
        EXPECT_EQ(log(), single) << i;
    }

    // An error is logged in the call that makes it, and gone after the next.
    EXPECT_TRUE(fa.FileRead(0, out));
    EXPECT_NE(log().find("Requested number of bytes is zero"), std::string::npos);
    ASSERT_TRUE(fa.FileRead(4, out));
    EXPECT_EQ(log(), single);

    // Another method in between leaves its own log, and the next read its.
    ASSERT_TRUE(fa.FileSeek(0, 0));
    EXPECT_NE(log().find("FileSeek"), std::string::npos);
    ASSERT_TRUE(fa.FileRead(4, out));
    EXPECT_EQ(log(), single);
    EXPECT_FALSE(fa.OpenForRead(path("missing").c_str()));
    // src was open until the failed open just above. An open that fails still gives up the earlier
    // file, so this read has none.
    EXPECT_FALSE(fa.FileRead(4, out));
    std::string failed = log();
    EXPECT_NE(failed.find("FileRead"), std::string::npos);
    EXPECT_EQ(failed.find("OpenForRead"), std::string::npos);
    EXPECT_NE(failed.find("No file is open."), std::string::npos);

    // Writes the same way, on their own object.
    VnFileAccess w;
    ASSERT_TRUE(w.OpenForWrite(path("dst").c_str()));
    VnByteData chunk = bytesOf("xyz");
    ASSERT_TRUE(w.FileWrite(chunk));
    const std::string oneWrite = w.lastErrorText();
    ASSERT_TRUE(w.FileWrite(chunk));
    EXPECT_EQ(std::string(w.lastErrorText()), oneWrite);
    w.FileClose();
    // Two writes have just succeeded on this object. Whatever was kept from them must not outlast
    // the close, and the final content shows that this third chunk was not written.
    EXPECT_FALSE(w.FileWrite(chunk));
    EXPECT_NE(std::string(w.lastErrorText()).find("File not open"), std::string::npos);
    EXPECT_EQ(slurp(path("dst")), "xyzxyz");
}

TEST_F(FileAccessTest, RepeatedReadsReachTheDebugFileAndVerboseLog)
{
    spit(path("src"), std::string(100, 'a'));
    std::string debugFile = path("debug.log");
    fa.put_DebugLogFilePath(debugFile.c_str());
    ASSERT_TRUE(fa.OpenForRead(path("src").c_str()));
    VnByteData out;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(fa.FileRead(4, out));
    // One entry per read is expected. The open is logged to the same file but does not disturb the
    // count, because "OpenForRead" does not contain "FileRead".
    EXPECT_EQ(countOf(slurp(debugFile), "FileRead"), 3);
    fa.put_DebugLogFilePath("");

    // The switch is made between two calls of the same method, where reused log state would show.
    // The next read must already follow the new setting, and after switching back the log must
    // settle again.
    fa.put_VerboseLogging(true);
    ASSERT_TRUE(fa.FileRead(4, out));
    std::string verbose = log();
    ASSERT_TRUE(fa.FileRead(4, out));
    EXPECT_NE(log().find("FileRead"), std::string::npos);
    fa.put_VerboseLogging(false);
    ASSERT_TRUE(fa.FileRead(4, out));
    std::string quiet = log();
    EXPECT_NE(quiet, verbose);
    ASSERT_TRUE(fa.FileRead(4, out));
    EXPECT_EQ(log(), quiet);
}

}  // namespace
