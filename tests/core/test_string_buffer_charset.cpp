// StringBuffer re-encoding between code pages, and loading/saving whole
// files (byte-order marks, failures, sizes past 4 GiB).
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"
#include "RecordingLog.h"
#include "FileFixtures.h"

namespace {

std::string bytesOf(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }

std::string hexOf(const std::string& s)
{
    return vorntest::toHex(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

std::string hexOf(const DataBuffer& db) { return vorntest::toHex(db.getData2(), db.getSize()); }

class CharsetEnv : public ::testing::Test {
protected:
    void SetUp() override
    {
        oldAnsi = Psdk::getAnsiCodePage();
        oldOem = Psdk::getOemCodePage();
        Psdk::setAnsiCodePage(1252);
        Psdk::setOemCodePage(437);
        dir = vorntest::makeTempDir("vn-sbcharset");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        Psdk::setAnsiCodePage(oldAnsi);
        Psdk::setOemCodePage(oldOem);
        vorntest::removeTree(dir);
    }
    std::string path(const char* n) const { return dir + "/" + n; }
    unsigned oldAnsi = 0, oldOem = 0;
    std::string dir;
};

}  // namespace

TEST_F(CharsetEnv, ConvertEncodingCases)
{
    struct Case {
        const char* name;
        int from, to;
        std::string in;
        std::string expectedHex;
    };
    const std::vector<Case> cases = {
        {"ASCII text as US-ASCII to UTF-8 untouched", 20127, 65001, "abc", "616263"},
        {"ASCII text as 1252 to UTF-8 untouched", 1252, 65001, "abc", "616263"},
        {"1252 e-acute to UTF-8", 1252, 65001, "\xE9", "c3a9"},
        {"UTF-8 to 1252", 65001, 1252, "caf\xC3\xA9 \xE2\x82\xAC", "636166e92080"},
        {"437 to UTF-8", 437, 65001, "\x82", "c3a9"},
        {"437 ASCII still converted, same text", 437, 65001, "ok", "6f6b"},
        {"same code page", 1252, 1252, "\xE9", "e9"},
        {"code page 0", 0, 65001, "\xE9", "e9"},
        // 7-bit text still needs converting into and out of UTF-16.
        {"ASCII UTF-8 to UTF-16LE", 65001, 1200, "ab", "61006200"},
        {"ASCII UTF-16LE to UTF-8", 1200, 65001, std::string("A\0B\0", 4), "4142"},
        {"ASCII UTF-8 to UTF-16BE", 65001, 1201, "a", "0061"},
        {"non-BMP UTF-8 to UTF-16LE", 65001, 1200, "\xF0\x9F\x98\x80", "3dd800de"},
        {"surrogate pair to one 4-byte sequence", 1200, 65001, std::string("\x3D\xD8\x00\xDE", 4), "f09f9880"},
        {"CESU-8 input is no text", 65001, 1200, "\xED\xA0\xBD\xED\xB8\x80", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if ((c.from && !EncodingConvert::isSupportedCodePage(c.from)) ||
            (c.to && !EncodingConvert::isSupportedCodePage(c.to)))
            continue;  // no table for this code page in this build
        StringBuffer sb;
        sb.appendN(c.in.data(), (unsigned)c.in.size());
        // appendN drops a trailing NUL of the UTF-16 inputs; keep it.
        if (sb.getSize() < c.in.size())
            sb.appendChar(0);
        ASSERT_EQ(sb.getSize(), c.in.size());
        LogNull log;
        EXPECT_TRUE(sb.convertEncoding(c.from, c.to, log));
        EXPECT_EQ(hexOf(bytesOf(sb)), c.expectedHex);
    }
}

TEST_F(CharsetEnv, EightBitPagesMatchPython)
{
    struct Case {
        int cp;
        const char* codec;
    };
    const Case cases[] = {{28591, "latin-1"}, {1252, "cp1252"}, {28592, "iso8859_2"}, {437, "cp437"}};
    int checked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        if (!EncodingConvert::isSupportedCodePage(c.cp))
            continue;
        bool ok = false;
        std::string ref = vorntest::runCommand(
            std::string("python3 -c \"import sys; sys.stdout.write(bytes(range(0xa0,0x100)).decode('") +
                c.codec + "').encode('utf-8').hex())\"",
            &ok);
        if (!ok)
            GTEST_SKIP() << "python3 not available";
        StringBuffer sb;
        for (int b = 0xA0; b <= 0xFF; ++b)
            sb.appendUChar((unsigned char)b);
        LogNull log;
        ASSERT_TRUE(sb.convertEncoding(c.cp, 65001, log));
        EXPECT_EQ(hexOf(bytesOf(sb)), ref);
        ASSERT_TRUE(sb.convertEncoding(65001, c.cp, log));
        ASSERT_EQ(sb.getSize(), 96u);
        EXPECT_EQ((unsigned char)sb.charAt(0), 0xA0);
        EXPECT_EQ((unsigned char)sb.charAt(95), 0xFF);
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST_F(CharsetEnv, AnsiAndOemConversions)
{
    StringBuffer sb("caf\xE9");
    LogNull log;
    ASSERT_TRUE(sb.cvAnsiToUtf8(log));
    EXPECT_EQ(bytesOf(sb), "caf\xC3\xA9");
    ASSERT_TRUE(sb.cvUtf8ToAnsi());
    EXPECT_EQ(bytesOf(sb), "caf\xE9");

    ASSERT_TRUE(sb.convertFromAnsi(65001));
    EXPECT_EQ(bytesOf(sb), "caf\xC3\xA9");
    ASSERT_TRUE(sb.convertToAnsi(65001));
    EXPECT_EQ(bytesOf(sb), "caf\xE9");

    // To UTF-16: the trailing NUL of the last unit stays content.
    ASSERT_TRUE(sb.convertFromAnsi(1200));
    EXPECT_EQ(hexOf(bytesOf(sb)), "630061006600e900");

    // The OEM page is the process setting, whatever it is.
    Psdk::setOemCodePage(28591);
    StringBuffer oem("\xE9t\xE9");
    ASSERT_TRUE(oem.convertFromOem(65001));
    EXPECT_EQ(bytesOf(oem), "\xC3\xA9t\xC3\xA9");
    ASSERT_TRUE(oem.convertToOem(65001));
    EXPECT_EQ(bytesOf(oem), "\xE9t\xE9");
    if (EncodingConvert::isSupportedCodePage(437)) {
        Psdk::setOemCodePage(437);
        StringBuffer dos("\x82");
        ASSERT_TRUE(dos.convertFromOem(65001));
        EXPECT_EQ(bytesOf(dos), "\xC3\xA9");
    }

    StringBuffer empty;
    EXPECT_TRUE(empty.cvAnsiToUtf8(log));
    EXPECT_EQ(empty.getSize(), 0u);
}

TEST_F(CharsetEnv, ConversionsIntoByteBuffers)
{
    DataBuffer out;
    out.append("old", 3);
    StringBuffer ansi("\xE9" "A");
    ASSERT_TRUE(ansi.cvAnsiToUnicode(out));
    EXPECT_EQ(hexOf(out), "e9004100");

    StringBuffer utf8("\xC3\xA9\xF0\x9F\x98\x80");
    ASSERT_TRUE(utf8.cvUtf8ToUnicode(out));
    EXPECT_EQ(hexOf(out), "e9003dd800de");

    StringBuffer empty;
    ASSERT_TRUE(empty.cvUtf8ToUnicode(out));
    EXPECT_EQ(out.getSize(), 0u);
}

TEST_F(CharsetEnv, AppendUtf16Units)
{
    StringBuffer sb("x=");
    const unsigned short w[] = {0x41, 0xE9, 0xD83D, 0xDE00, 0};
    ASSERT_TRUE(sb.appendNullTerminatedUnicodeAsUtf8(w));
    EXPECT_EQ(bytesOf(sb), "x=A\xC3\xA9\xF0\x9F\x98\x80");
    ASSERT_TRUE(sb.appendNullTerminatedUnicodeAsUtf8(nullptr));
    const unsigned short none[] = {0};
    ASSERT_TRUE(sb.appendNullTerminatedUnicodeAsUtf8(none));
    EXPECT_EQ(sb.getSize(), 9u);
}

TEST_F(CharsetEnv, ImprobableAnsiCounts)
{
    StringBuffer sb("\x80\x81\xE9 plain");
    unsigned high = 9, improbable = 9;
    sb.countImprobableAnsiChars(high, improbable);
    EXPECT_EQ(high, 3u);
    EXPECT_EQ(improbable, 1u);

    StringBuffer all;
    for (int b = 0x80; b <= 0xFF; ++b)
        all.appendUChar((unsigned char)b);
    all.countImprobableAnsiChars(high, improbable);
    EXPECT_EQ(high, 128u);
    // 0x81, 0x83, 0x85-0x8C, 0xA4-0xA8, 0xAA-0xAD, 0xAF, 0xB0-0xBF.
    EXPECT_EQ(improbable, 36u);
}

// ---------------------------------------------------------------------------
// Files

TEST_F(CharsetEnv, LoadDecodesByteOrderMarks)
{
    LogNull log;
    StringBuffer ref;
    ref.appendN("\xFF\xFE\x41", 3);
    ref.appendChar(0);
    ASSERT_TRUE(ref.convertEncoding(1200, 65001, log));

    struct Case {
        const char* name;
        std::string file;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"UTF-16LE with mark", std::string("\xFF\xFE\x41\x00", 4), bytesOf(ref)},
        {"UTF-16BE with mark", std::string("\xFE\xFF\x00\x41", 4), bytesOf(ref)},
        {"UTF-16LE non-BMP", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6),
         bytesOf(ref).substr(0, bytesOf(ref).size() - 1) + "\xF0\x9F\x98\x80"},
        {"UTF-8 mark dropped", "\xEF\xBB\xBF" "A", "A"},
        {"lone UTF-8 mark kept", "\xEF\xBB\xBF", "\xEF\xBB\xBF"},
        {"no mark", "plain\ntext", "plain\ntext"},
        {"embedded NULs kept", std::string("a\0b\0", 4), std::string("a\0b\0", 4)},
        {"empty file", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path("f"), c.file);
        XString p(path("f").c_str());
        StringBuffer sb;
        ASSERT_TRUE(sb.loadFromFile(p, nullptr));
        EXPECT_EQ(hexOf(bytesOf(sb)), hexOf(c.expected));
    }
}

TEST_F(CharsetEnv, LoadAppendsAndConvertsOnlyTheFile)
{
    writeBytes(path("le"), std::string("\xFF\xFE\x42\x00", 4));
    writeBytes(path("u8"), "\xEF\xBB\xBF" "Z");
    StringBuffer sb("pre:");
    XString le(path("le").c_str()), u8(path("u8").c_str());
    ASSERT_TRUE(sb.loadFromFile(u8, nullptr));
    EXPECT_EQ(bytesOf(sb), "pre:Z");
    ASSERT_TRUE(sb.loadFromFile(le, nullptr));
    std::string s = bytesOf(sb);
    ASSERT_EQ(s.compare(0, 5, "pre:Z"), 0);
    EXPECT_EQ(s.back(), 'B');
    EXPECT_EQ(s.find('\0'), std::string::npos);

    // ANSI path: windows-1252 \xE9 names the UTF-8 file é.
    writeBytes(dir + "/\xC3\xA9.txt", "ansi");
    StringBuffer a;
    ASSERT_TRUE(a.loadFromFileAnsi((dir + "/\xE9.txt").c_str(), nullptr));
    EXPECT_EQ(bytesOf(a), "ansi");
}

TEST_F(CharsetEnv, LoadFailuresLeaveContent)
{
    StringBuffer sb("keep");
    RecordingLog log;
    XString missing(path("missing").c_str());
    EXPECT_FALSE(sb.loadFromFile(missing, &log));
    EXPECT_EQ(bytesOf(sb), "keep");
    EXPECT_TRUE(log.has("E:Failed to open file."));

    // A directory opens but cannot be read.
    ASSERT_EQ(mkdir(path("d").c_str(), 0755), 0);
    XString d(path("d").c_str());
    struct stat st;
    ASSERT_EQ(stat(path("d").c_str(), &st), 0);
    if (st.st_size > 0) {
        RecordingLog dlog;
        EXPECT_FALSE(sb.loadFromFile(d, &dlog));
        EXPECT_TRUE(dlog.has("E:Failed to read data from file"));
        EXPECT_TRUE(dlog.has("D:filename=" + path("d")));
    }
    EXPECT_EQ(bytesOf(sb), "keep");
    EXPECT_FALSE(sb.loadFromFile(missing, nullptr));
}

TEST_F(CharsetEnv, FilesPastFourGiBAreRefused)
{
    // Sparse files; nothing is read or allocated for them.
    auto makeSparse = [&](long long size) {
        int fd = open(path("huge").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, (off_t)size), 0);
        close(fd);
    };
    XString p(path("huge").c_str());

    // Its size modulo 2^32 is 10: it must not load as 10 bytes.
    makeSparse(4LL * 1024 * 1024 * 1024 + 10);
    StringBuffer sb("x");
    RecordingLog llog;
    EXPECT_FALSE(sb.loadFromFile(p, &llog));
    EXPECT_TRUE(llog.has("E:Out of memory reading file into string m_buffer"));
    EXPECT_EQ(bytesOf(sb), "x");
    RecordingLog log;
    EXPECT_EQ(StringBuffer::createFromFile(p, &log), nullptr);
    EXPECT_TRUE(log.has("E:File too large to hold in memory"));

    // The smallest size createFromFile refuses (size + 200 no longer fits).
    makeSparse(0xFFFFFF38LL);
    RecordingLog log2;
    EXPECT_EQ(StringBuffer::createFromFile(p, &log2), nullptr);
    EXPECT_TRUE(log2.has("E:File too large to hold in memory"));
}

TEST_F(CharsetEnv, CreateFromFile)
{
    writeBytes(path("c"), "\xEF\xBB\xBF" "content");
    XString p(path("c").c_str());
    StringBuffer* sb = StringBuffer::createFromFile(p, nullptr);
    ASSERT_NE(sb, nullptr);
    EXPECT_EQ(bytesOf(*sb), "content");
    delete sb;
    sb = StringBuffer::createFromFileUtf8(path("c").c_str(), nullptr);
    ASSERT_NE(sb, nullptr);
    delete sb;
    RecordingLog log;
    EXPECT_EQ(StringBuffer::createFromFileUtf8(path("none").c_str(), &log), nullptr);
    EXPECT_EQ(StringBuffer::createFromFileUtf8(nullptr, nullptr), nullptr);
}

TEST_F(CharsetEnv, SaveAndCompareWithFile)
{
    StringBuffer sb;
    sb.appendN("a\0b", 3);
    ASSERT_EQ(sb.getSize(), 3u);
    writeBytes(path("s"), "much longer old content");
    ASSERT_TRUE(sb.saveToFileUtf8(path("s").c_str(), nullptr));
    auto back = vorntest::readFile(path("s"));
    EXPECT_EQ(std::string(back.begin(), back.end()), std::string("a\0b", 3));
    EXPECT_TRUE(sb.equalsFileContents(path("s").c_str()));

    StringBuffer other("a\x01" "b");
    EXPECT_FALSE(other.equalsFileContents(path("s").c_str()));
    StringBuffer shorter("a");
    EXPECT_FALSE(shorter.equalsFileContents(path("s").c_str()));
    EXPECT_FALSE(sb.equalsFileContents(path("none").c_str()));

    // A UTF-8 mark makes the file 3 bytes longer than the loaded text.
    writeBytes(path("bom"), "\xEF\xBB\xBF" "A");
    StringBuffer a("A");
    EXPECT_FALSE(a.equalsFileContents(path("bom").c_str()));
    StringBuffer withMark("\xEF\xBB\xBF" "A");
    EXPECT_FALSE(withMark.equalsFileContents(path("bom").c_str()));

    RecordingLog log;
    EXPECT_FALSE(sb.saveToFileUtf8((dir + "/no/such").c_str(), &log));
    EXPECT_TRUE(log.has("E:Failed to write complete file (7)"));
    StringBuffer empty;
    ASSERT_TRUE(empty.saveToFileUtf8(path("s").c_str(), nullptr));
    EXPECT_TRUE(vorntest::readFile(path("s")).empty());
    EXPECT_TRUE(empty.equalsFileContents(path("s").c_str()));
}
