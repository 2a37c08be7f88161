// The multi-entry cache file and the cache-control record: the directory of
// ten slots and its start-over rule, entries read back whole, the bzip2
// header and content read by python's bz2, failed-attempt records.
#include <gtest/gtest.h>

#include <string>

#include "FileFixtures.h"
#include "RecordingLog.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "io/MemoryData.h"
#include "io/VornSysTime.h"
#include "web/CacheControl.h"
#include "web/CacheEntry.h"
#include "web/CacheFile.h"

namespace {

uint32_t le32At(const std::vector<unsigned char>& f, size_t at)
{
    return (uint32_t)f[at] | ((uint32_t)f[at + 1] << 8) | ((uint32_t)f[at + 2] << 16) | ((uint32_t)f[at + 3] << 24);
}

class CacheFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = vorntest::makeTempDir("vn-cachefile");
        m_path = m_dir + "/sub/dir/entries.cf";
    }
    void TearDown() override { vorntest::removeTree(m_dir); }
    bool add(const std::string& url, const std::string& content, bool failed = false, const char* header = "H: v")
    {
        StringBuffer u(url.c_str()), h(header), e("\"tag\"");
        DataBuffer c;
        c.append(content.data(), (unsigned)content.size());
        return CacheFile::AddNewEntry(m_path.c_str(), u, h, c, failed, 7, 0x10, 0x20, e, m_log);
    }
    std::string m_dir, m_path;
    RecordingLog m_log;
};

TEST(CacheControlRecord, DefaultsAndCopy)
{
    CacheControl cc;
    EXPECT_TRUE(cc.UpdateCache);
    EXPECT_TRUE(cc.FetchFromCache);
    EXPECT_FALSE(cc.IgnoreNoCache);
    EXPECT_FALSE(cc.IgnoreMustRevalidate);
    EXPECT_EQ(cc.DefaultFreshPeriod, 10080);
    EXPECT_EQ(cc.FreshnessAlgorithm, 1);
    EXPECT_EQ(cc.LMFactor, 25);
    EXPECT_EQ(cc.MaxFreshPeriod, 525600);
    EXPECT_EQ(cc.MinFreshPeriod, 30);
    CacheControl other;
    other.UpdateCache = false;
    other.IgnoreNoCache = true;
    other.LMFactor = 3;
    other.MinFreshPeriod = 9;
    cc.CopyFrom(other);
    EXPECT_FALSE(cc.UpdateCache);
    EXPECT_TRUE(cc.IgnoreNoCache);
    EXPECT_EQ(cc.LMFactor, 3);
    EXPECT_EQ(cc.MinFreshPeriod, 9);
}

TEST_F(CacheFileTest, TenEntriesFillTheDirectoryAndTheEleventhStartsOver)
{
    ASSERT_TRUE(add("http://a.test/0", "content 0")) << m_log.text;
    std::vector<unsigned char> f = vorntest::readFile(m_path);
    ASSERT_GE(f.size(), 88u + 32);
    EXPECT_EQ(le32At(f, 0), 10u);
    EXPECT_EQ(le32At(f, 4), 1u);
    EXPECT_EQ(le32At(f, 8), 88u);
    EXPECT_EQ(le32At(f, 12), CacheEntry::crcOf("http://a.test/0", 15));
    for (size_t at = 16; at < 88; ++at)
        EXPECT_EQ(f[at], 0) << "slot byte " << at;
    VornSysTime now;
    now.getCurrentGmt();
    EXPECT_EQ(f[88 + 12], (unsigned char)(now.m_year - 2000)) << "save date year byte";

    for (int i = 1; i < 10; ++i)
        ASSERT_TRUE(add("http://a.test/" + std::to_string(i), "content " + std::to_string(i)));
    f = vorntest::readFile(m_path);
    EXPECT_EQ(le32At(f, 4), 10u);
    for (int i = 0; i < 10; ++i) {
        StringBuffer url(("http://a.test/" + std::to_string(i)).c_str());
        bool failedOnly = true;
        CacheEntrySummary s;
        CacheEntry* e = CacheFile::LookupUrl(m_path.c_str(), url, failedOnly, s, m_log);
        ASSERT_NE(e, nullptr) << i;
        EXPECT_FALSE(failedOnly);
        StringBuffer content, header;
        e->get_ContentAsString(content);
        e->get_Header(header);
        EXPECT_STREQ(content.getString(), ("content " + std::to_string(i)).c_str());
        EXPECT_STREQ(header.getString(), "H: v");
        EXPECT_STREQ(e->GetUrl(), url.getString());
        EXPECT_EQ(e->get_Rank(), 7);
        EXPECT_EQ(e->get_UserFlags(), 0x20);
        EXPECT_EQ(e->get_Flags(), 0x10 | CacheEntry::kFlagCompressed);
        EXPECT_EQ(e->get_EtagCrc(), CacheEntry::crcOf("\"tag\"", 5));
        EXPECT_TRUE(e->IsAvailable());
        delete e;
    }
    ASSERT_TRUE(add("http://a.test/10", "content 10"));
    f = vorntest::readFile(m_path);
    EXPECT_EQ(le32At(f, 4), 1u) << "a full file starts over";
    EXPECT_EQ(le32At(f, 8), 88u);
    StringBuffer first("http://a.test/0"), last("http://a.test/10");
    bool failedOnly = false;
    CacheEntrySummary s;
    EXPECT_EQ(CacheFile::LookupUrl(m_path.c_str(), first, failedOnly, s, m_log), nullptr);
    CacheEntry* e = CacheFile::LookupUrl(m_path.c_str(), last, failedOnly, s, m_log);
    ASSERT_NE(e, nullptr);
    delete e;

    MemoryData md;
    ASSERT_TRUE(md.setDataFromFileUtf8(m_path.c_str(), m_log));
    CacheFileDir dir;
    ASSERT_TRUE(dir.LoadDir(md, m_log));
    EXPECT_EQ(dir.get_NumEntries(), 1u);
    EXPECT_EQ(dir.GetPosition(1), 0u);
    EXPECT_EQ(dir.GetCrc(1), 0u);
}

TEST_F(CacheFileTest, StoredHeaderAndContentAreBzip2StreamsPythonReads)
{
    std::string big(5000, 'z');
    ASSERT_TRUE(add("http://a.test/page.html", big, false, "Content-Type: text/html"));
    ASSERT_TRUE(add("http://a.test/IMAGE.GIF", "GIF89a raw", false));
    std::vector<unsigned char> f = vorntest::readFile(m_path);
    // The first entry at 88: U, C, D at +20, +24, +28.
    uint32_t u = le32At(f, 88 + 20), c = le32At(f, 88 + 24), d = le32At(f, 88 + 28);
    EXPECT_EQ(u, 24u);
    EXPECT_LT(d, 5000u) << "compressed";
    std::string file(f.begin(), f.end());
    size_t headerAt = 88 + 32 + u;
    bool ok = false;
    std::string py = vorntest::runPython(
        "import bz2,sys\n"
        "d=open(\"" + m_path + "\",\"rb\").read()\n"
        "h=d[" + std::to_string(headerAt) + ":" + std::to_string(headerAt + c) + "]\n"
        "b=d[" + std::to_string(headerAt + c) + ":" + std::to_string(headerAt + c + d) + "]\n"
        "print(repr(bz2.decompress(h[8:])), len(bz2.decompress(b[8:])))\n", &ok);
    ASSERT_TRUE(ok) << py;
    EXPECT_EQ(py, "b'Content-Type: text/html\\x00' 5000");

    uint32_t second = le32At(f, 16);
    EXPECT_EQ(f[second + 9] & CacheEntry::kFlagCompressed, 0) << ".GIF in capitals is stored as it is";
    uint32_t u2 = le32At(f, second + 20), c2 = le32At(f, second + 24), d2 = le32At(f, second + 28);
    EXPECT_EQ(file.substr(second + 32 + u2 + c2, d2), "GIF89a raw");
}

TEST_F(CacheFileTest, AFailedAttemptIsFoundButNotAvailable)
{
    ASSERT_TRUE(add("http://a.test/down", "", true));
    StringBuffer url("http://a.test/down");
    bool failedOnly = false;
    CacheEntrySummary s;
    EXPECT_EQ(CacheFile::LookupUrl(m_path.c_str(), url, failedOnly, s, m_log), nullptr);
    EXPECT_TRUE(failedOnly);
    EXPECT_EQ(s.numFailedAttempts, 1);
    unsigned offset = 0;
    EXPECT_TRUE(CacheFile::EntryExists(m_path.c_str(), url, offset, s, m_log));
    EXPECT_EQ(offset, 88u);
    StringBuffer other("http://a.test/other");
    EXPECT_FALSE(CacheFile::EntryExists(m_path.c_str(), other, offset, s, m_log));

    StringBuffer h("X: 1"), e("");
    DataBuffer c;
    c.append("now up", 6);
    ASSERT_TRUE(CacheFile::UpdateEntry(m_path.c_str(), url, h, c, false, 0, 0, 0, e, m_log));
    CacheEntry* entry = CacheFile::LookupUrl(m_path.c_str(), url, failedOnly, s, m_log);
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(failedOnly);
    EXPECT_EQ(entry->get_NumFailedAttempts(), 0);
    delete entry;
    std::vector<unsigned char> f = vorntest::readFile(m_path);
    EXPECT_EQ(le32At(f, 4), 1u) << "an update leaves one entry";
}

TEST_F(CacheFileTest, DamagedFilesFailTheLookups)
{
    ASSERT_TRUE(add("http://a.test/x", "data"));
    std::vector<unsigned char> f = vorntest::readFile(m_path);
    std::string good(f.begin(), f.end());
    StringBuffer url("http://a.test/x");
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string manyEntries = good;
    manyEntries[4] = (char)0xFF;  // N claims 255 entries
    std::string offsetPastEnd = good;
    offsetPastEnd[8] = (char)0xF0;
    offsetPastEnd[9] = (char)0xFF;
    std::string hugeLengths = good;
    for (int i = 0; i < 4; ++i)
        hugeLengths[88 + 24 + i] = (char)0xFF;  // C
    std::vector<Case> cases = {
        {"empty", ""},
        {"directory-only-half", good.substr(0, 6)},
        {"more-entries-than-the-file-holds", manyEntries},
        {"entry-offset-past-end", offsetPastEnd},
        {"header-length-past-end", hugeLengths},
        {"truncated-entry", good.substr(0, good.size() - 3)},
    };
    for (const Case& c : cases) {
        writeBytes(m_path, c.bytes);
        bool failedOnly = false;
        CacheEntrySummary s;
        RecordingLog log;
        EXPECT_EQ(CacheFile::LookupUrl(m_path.c_str(), url, failedOnly, s, log), nullptr) << c.name;
    }
}

TEST(CacheFileKnownAnswer, ReadsAFileWrittenWithPythonsBz2)
{
    // tests/data/web/make_multi_entry.py wrote it.
    std::string path = vorntest::dataPath("web/multi-entry-python.cf");
    RecordingLog log;
    StringBuffer page("http://a.test/page.html"), logo("http://a.test/logo.gif");
    bool failedOnly = true;
    CacheEntrySummary s;
    CacheEntry* e = CacheFile::LookupUrl(path.c_str(), page, failedOnly, s, log);
    ASSERT_NE(e, nullptr) << log.text;
    EXPECT_FALSE(failedOnly);
    StringBuffer header, content;
    e->get_Header(header);
    e->get_ContentAsString(content);
    EXPECT_STREQ(header.getString(), "Content-Type: text/html");
    std::string expected;
    for (int i = 0; i < 20; ++i)
        expected += "<p>python page</p>";
    EXPECT_EQ(std::string(content.getString()), expected);
    EXPECT_EQ(e->get_ContentCrc(), CacheEntry::crcOf(expected.data(), (unsigned)expected.size()));
    EXPECT_EQ(e->get_EtagCrc(), CacheEntry::crcOf("\"p1\"", 4));
    EXPECT_EQ(e->get_Rank(), 5);
    EXPECT_EQ(e->get_UserFlags(), 9);
    EXPECT_EQ(e->saveDate()[0], 26);
    delete e;
    EXPECT_EQ(CacheFile::LookupUrl(path.c_str(), logo, failedOnly, s, log), nullptr);
    EXPECT_TRUE(failedOnly) << "the logo was recorded as a failed attempt";
    EXPECT_EQ(s.numFailedAttempts, 1);
}

}  // namespace
