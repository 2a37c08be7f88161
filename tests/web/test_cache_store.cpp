// The disk cache store: key-to-path mapping (checked against python's
// hashlib), the cache-file layout, fetches of good and damaged files, expiry,
// the process-wide lock table and the delete walks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "FileFixtures.h"
#include "RecordingLog.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "io/DateParser.h"
#include "io/VornSysTime.h"
#include "web/ClsCache.h"

using vorntest::makeTempDir;
using vorntest::removeTree;
using vorntest::runPython;

namespace {

// The bytes pass through a vector into the string by range, so NUL bytes in a cache file are kept
// and size() is the true file size. The layout test relies on both.
std::string readAll(const std::string& path)
{
    std::vector<unsigned char> v = vorntest::readFile(path);
    return std::string(v.begin(), v.end());
}

// A file counts as existing when it can be opened for reading, so the check leaves the file
// unchanged.
bool exists(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f)
        std::fclose(f);
    return f != nullptr;
}

// Now plus hours, as local time.
void hoursFromNow(double hours, VornSysTime& t)
{
    // The shift is done on a day count held in a double: hours / 24.0 is added and the sum is
    // turned back into a date. Two hours ago is a shift of -2 / 24, about -0.083 days, so crossing
    // midnight or a month end needs no code of its own.
    VornSysTime now;
    now.getCurrentLocal();
    DateParser dp;
    double ole = dp.SystemTimeToVariant(now) + hours / 24.0;
    dp.VariantToSystemTime(ole, t);
    // The day count carries no time zone, so the result is marked local by hand.
    t.m_isLocal = true;
}

// Gives a test its own temporary directory and its own cache object. No root is set in advance: a
// test that needs a path or a save calls addRoot first, because a cache without roots cannot map a
// key.
class CacheStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = makeTempDir("vn-cache");
        m_cache = ClsCache::createNewCls();
        ASSERT_NE(m_cache, nullptr);
    }
    void TearDown() override
    {
        // The object came from createNewCls and is released through its reference count, not with
        // delete.
        m_cache->decRefCount();
        removeTree(m_dir);
    }
    // The directory itself is not created here. Tests that save straight afterwards depend on
    // saveToCache2 to make what is missing.
    void addRoot(const std::string& sub)
    {
        XString r;
        r.setFromUtf8((m_dir + "/" + sub).c_str());
        m_cache->AddRoot(r);
    }
    // Maps with the level and roots in force at the moment of the call, so the path of an entry
    // saved earlier comes out right only while these stay the same.
    std::string pathOf(const char* key)
    {
        XString p;
        EXPECT_TRUE(m_cache->getFilenameUtf8_noLog(key, p));
        return p.getUtf8();
    }
    // Returns the result instead of asserting it, so a test can also expect a refusal. Without an
    // expire argument a cleared time is passed, which the file stores as 0.0. The data goes in by
    // length and may hold NUL bytes, while the ETag ends at its first NUL.
    bool save(const char* key, const std::string& data, VornSysTime* expire = nullptr, const char* etag = "")
    {
        XString k, e;
        k.setFromUtf8(key);
        e.setFromUtf8(etag);
        DataBuffer d;
        d.append(data.data(), (unsigned)data.size());
        VornSysTime never;
        never.clear();
        return m_cache->saveToCache2(k, expire ? *expire : never, e, d, m_log);
    }
    std::string m_dir;
    ClsCache* m_cache = nullptr;
    RecordingLog m_log;
};

TEST_F(CacheStore, LevelIsClampedAndRootsAreKeptOnceIgnoringCase)
{
    // Values outside 0 to 2 move to the nearer end instead of being refused: 5 becomes 2 and -1
    // becomes 0.
    m_cache->put_Level(5);
    EXPECT_EQ(m_cache->get_Level(), 2);
    m_cache->put_Level(-1);
    EXPECT_EQ(m_cache->get_Level(), 0);
    XString a, b;
    a.setFromUtf8((m_dir + "/Root").c_str());
    m_cache->AddRoot(a);
    EXPECT_EQ(std::string(a.getUtf8()), m_dir + "/Root/") << "the caller's text gets the slash";
    // Differs from the first root in case and already ends in a slash. It is taken as the same
    // root, so the count stays 1 and the first spelling is the one kept.
    b.setFromUtf8((m_dir + "/ROOT/").c_str());
    m_cache->AddRoot(b);
    EXPECT_EQ(m_cache->get_NumRoots(), 1);
    XString out;
    EXPECT_TRUE(m_cache->GetRoot(0, out));
    EXPECT_EQ(std::string(out.getUtf8()), m_dir + "/Root/");
    // The variable still holds the first root from the call above, so finding it empty shows that
    // an index past the end clears it.
    EXPECT_FALSE(m_cache->GetRoot(1, out));
    EXPECT_TRUE(out.isEmpty());
}

TEST_F(CacheStore, KeysMapByTheirMd5AsPythonComputesIt)
{
    // The empty key's digest D41D8CD9...: byte 0 (212) mod 3 picks the third
    // root, bytes 1 and 2 (29, 140) name the level directories.
    addRoot("r0");
    addRoot("r1");
    addRoot("r2");
    m_cache->put_Level(2);
    EXPECT_EQ(pathOf(""), m_dir + "/r2/29/140/D41D8CD98F00B204E9800998ECF8427E.dat");
    // Python rebuilds the path on its own: digest byte 0 modulo 3 picks the root, and the next
    // bytes, as many as the level, become directories written in decimal. The key travels as hex,
    // so quotes and non-ASCII bytes reach the hash unchanged.
    for (int level : {0, 1, 2}) {
        m_cache->put_Level(level);
        for (const char* key : {"http://a.test/x", "https://b.test/\xc3\xa9t\xc3\xa9?q=1", "Key"}) {
            bool ok = false;
            std::string py = runPython(
                "import hashlib\n"
                "d=hashlib.md5(bytes.fromhex(\"" + vorntest::toHex((const unsigned char*)key, std::strlen(key)) +
                "\")).digest()\n"
                "roots=[\"r0\",\"r1\",\"r2\"]\n"
                "p=roots[d[0]%3]+\"/\"+\"\".join(str(b)+\"/\" for b in d[1:1+" + std::to_string(level) + "])\n"
                "print(p+d.hex().upper()+\".dat\")\n", &ok);
            ASSERT_TRUE(ok);
            // Python's print ends the line, which is not part of the path.
            while (!py.empty() && (py.back() == '\n' || py.back() == '\r'))
                py.pop_back();
            EXPECT_EQ(pathOf(key), m_dir + "/" + py) << key << " level " << level;
        }
    }
    // A fresh cache has no roots, so there is nothing to map the key into and the call fails with
    // a message.
    ClsCache* none = ClsCache::createNewCls();
    XString p;
    RecordingLog log;
    EXPECT_FALSE(none->getFilenameUtf8("x", p, log));
    EXPECT_EQ(log.errors.at(0), "No cache roots have been set.  Need to call AddRoot at least once.");
    none->decRefCount();
}

TEST_F(CacheStore, SavedFileHasTheDocumentedLayout)
{
    addRoot("c");
    m_cache->put_Level(1);
    ASSERT_TRUE(save("k1", "payload", nullptr, "\"etag-1\"")) << m_log.text;
    std::string f = readAll(pathOf("k1"));
    // The fixed part takes 21 bytes, the ETag with its quotes 8 and the data 7, so 36 in all.
    ASSERT_EQ(f.size(), 21u + 8 + 7);
    const unsigned char* p = (const unsigned char*)f.data();
    // The number is put together byte by byte, lowest first, so the check does not depend on the
    // byte order of the machine running the test.
    EXPECT_EQ(p[0] | (p[1] << 8) | (p[2] << 16) | (p[3] << 24), 21 + 8) << "H = 21 + ETag length";
    EXPECT_EQ(p[4] | (p[5] << 8), 1) << "version";
    EXPECT_EQ(p[6], 0x9A);
    EXPECT_EQ(p[7], 0xFE);
    EXPECT_EQ(p[8] | p[9], 0);
    EXPECT_EQ(f.substr(10, 8), std::string(8, '\0')) << "no expiry is 0.0";
    // The ETag length sits at offset 18 and the text starts at 20. With 8 bytes of text the
    // closing NUL is at 28 and the data begins at 29, which is the header length stored in the
    // first four bytes.
    EXPECT_EQ(p[18] | (p[19] << 8), 8);
    EXPECT_EQ(f.substr(20, 8), "\"etag-1\"");
    EXPECT_EQ(p[28], 0);
    EXPECT_EQ(f.substr(29), "payload");

    // Empty ETag and empty data: a file of exactly H = 21 bytes that fetches.
    ASSERT_TRUE(save("empty", ""));
    EXPECT_EQ(readAll(pathOf("empty")).size(), 21u);
    DataBuffer out;
    // Old content is put in the buffer so that a size of 0 afterwards proves the fetch replaces
    // the buffer instead of appending to it.
    out.append("junk", 4);
    ASSERT_TRUE(m_cache->fetchFromCache("empty", out, m_log));
    EXPECT_EQ(out.getSize(), 0u);
    StringBuffer etag;
    EXPECT_TRUE(m_cache->get_LastEtagFetchedSb(etag));
    EXPECT_EQ(etag.getSize(), 0u);
    EXPECT_FALSE(m_cache->get_LastHitExpired());
    VornSysTime exp;
    EXPECT_TRUE(m_cache->get_LastExpirationFetched(exp));
    EXPECT_EQ(exp.m_year, 0) << "a never-expiring entry gives the cleared date";
}

TEST_F(CacheStore, FetchReturnsDataAndDescribesTheEntry)
{
    addRoot("c");
    VornSysTime future;
    hoursFromNow(1, future);
    // The explicit length of 7 keeps the NUL in the middle. A conversion from a plain C string
    // would stop after three bytes.
    ASSERT_TRUE(save("http://a.test/p", std::string("bin\0ary", 7), &future, "W/\"x\""));
    EXPECT_TRUE(m_cache->isCachedUtf8("http://a.test/p"));
    DataBuffer out;
    ASSERT_TRUE(m_cache->fetchFromCache("http://a.test/p", out, m_log)) << m_log.text;
    EXPECT_EQ(std::string((const char*)out.getData2(), out.getSize()), std::string("bin\0ary", 7));
    XString key, etag;
    // The last-fetched getters describe the latest fetch made on this object, so they have to be
    // read before the next one.
    EXPECT_TRUE(m_cache->get_LastKeyFetched(key));
    EXPECT_STREQ(key.getUtf8(), "http://a.test/p");
    EXPECT_TRUE(m_cache->get_LastEtagFetched(etag));
    EXPECT_STREQ(etag.getUtf8(), "W/\"x\"");
    EXPECT_FALSE(m_cache->get_LastHitExpired());
    VornSysTime got;
    ASSERT_TRUE(m_cache->get_LastExpirationFetched(got));
    // Seconds are not compared: the expiry goes to disk and back as a day count in a double.
    EXPECT_EQ(got.m_hour, future.m_hour);
    EXPECT_EQ(got.m_minute, future.m_minute);

    VornSysTime past;
    hoursFromNow(-1, past);
    ASSERT_TRUE(save("old", "x", &past));
    ASSERT_TRUE(m_cache->fetchFromCache("old", out, m_log));
    EXPECT_TRUE(m_cache->get_LastHitExpired()) << "an expired entry is still returned";

    // A key never saved: false, nothing logged, last-fetched fields empty.
    RecordingLog quiet;
    EXPECT_FALSE(m_cache->fetchFromCache("never", out, quiet));
    EXPECT_TRUE(quiet.lines.empty()) << quiet.text;
    // The fetch of the expired entry had set both the key and the expired flag. The miss resets
    // them, so a caller does not see details of an earlier hit.
    EXPECT_FALSE(m_cache->get_LastKeyFetched(key));
    EXPECT_FALSE(m_cache->get_LastHitExpired());
}

TEST_F(CacheStore, UpdateExpirationRewritesOnlyTheExpiry)
{
    addRoot("c");
    ASSERT_TRUE(save("k", "data", nullptr, "tag"));
    std::string before = readAll(pathOf("k"));
    VornSysTime zero;
    zero.clear();
    // The date is cleared like the one save() passes for no expiry, but it is marked local. It is
    // stored as 2.0, a real date long past, so the entry counts as expired from then on.
    zero.m_isLocal = true;
    ASSERT_TRUE(m_cache->updateExpiration("k", zero, m_log)) << m_log.text;
    std::string after = readAll(pathOf("k"));
    double ole;
    std::memcpy(&ole, after.data() + 10, 8);
    EXPECT_EQ(ole, 2.0) << "an all-zero local date is converted, to 1 January 1900";
    // The expiry is the 8-byte double at offsets 10 to 17. Comparing the bytes before 10 and from
    // 18 on shows that header, ETag and data stay as they were.
    EXPECT_EQ(after.substr(0, 10), before.substr(0, 10));
    EXPECT_EQ(after.substr(18), before.substr(18));
    DataBuffer out;
    ASSERT_TRUE(m_cache->fetchFromCache("k", out, m_log));
    EXPECT_TRUE(m_cache->get_LastHitExpired());

    RecordingLog log;
    // An update does not create an entry; with no file under the key it fails at the open.
    EXPECT_FALSE(m_cache->updateExpiration("missing", zero, log));
    EXPECT_EQ(log.errors.at(0), "Failed to open file");
}

// The name serves both as the cache key and as the label in failure messages. Two error texts are
// kept because the fetch and GetEtag number the bad-marker message differently.
struct DamagedFile {
    const char* name;
    std::string bytes;
    const char* fetchError;   // expected among the fetch's errors
    const char* headerError;  // expected among GetEtag's errors
};

TEST_F(CacheStore, DamagedFilesAreRejectedWithTheirReason)
{
    addRoot("c");
    // The damaged files are written directly and not through saveToCache2, so the test makes the
    // root directory itself.
    vorntest::runCommand("mkdir -p '" + m_dir + "/c'");
    auto le32 = [](uint32_t v) { return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)}; };
    // The smallest valid file: 4 bytes of header length, 6 for version, marker and zeros, 8 of
    // expiry, then a zero ETag length and the closing NUL, 21 together. The explicit lengths keep
    // the NUL bytes in the strings.
    std::string good = le32(21) + std::string("\x01\x00\x9A\xFE\x00\x00", 6) + std::string(8, '\0') +
                       std::string("\x00\x00\x00", 3);
    std::string swapped = good;
    swapped[6] = (char)0xFE;
    swapped[7] = (char)0x9A;
    std::string wrong = good;
    wrong[6] = 'x';
    std::string etagPastHeader = good;
    // An ETag of 5 bytes needs 20 + 5 + 1 = 26 header bytes, but the header still says 21.
    etagPastHeader[18] = 5;
    // The header length is tested on both sides: 4 is too short for the fixed fields, and 8001 is
    // refused although the file really holds that many bytes. A length of 100 passes the range
    // check and fails on reading, as just 5 more bytes follow.
    std::vector<DamagedFile> cases = {
        {"wrong-marker", wrong + "data", "Not a valid cache file. (1)", "Not a valid cache file. (2)"},
        {"header-length-4", le32(4) + "rest", "Invalid header size", "Invalid header size"},
        {"header-length-8001", le32(8001) + std::string(8001, 'a'), "Invalid header size", "Invalid header size"},
        {"too-small", "ab", "File is empty or too small", "File is empty or too small"},
        {"header-past-end", le32(100) + "short", "Failed to read the entire header",
         "Failed to read the entire header"},
        {"etag-past-header", etagPastHeader, "Cache file header too short for its ETag.",
         "Cache file header too short for its ETag."},
    };
    for (const DamagedFile& c : cases) {
        writeBytes(pathOf(c.name), c.bytes);
        DataBuffer out;
        RecordingLog log;
        EXPECT_FALSE(m_cache->fetchFromCache(c.name, out, log)) << c.name;
        EXPECT_NE(log.text.find(c.fetchError), std::string::npos) << c.name << "\n" << log.text;
        XString key, etag;
        EXPECT_FALSE(m_cache->get_LastKeyFetched(key)) << c.name;
        // The key variable was last passed to the getter, so it is set again before GetEtag and
        // getExpiration use it.
        key.setFromUtf8(c.name);
        EXPECT_FALSE(m_cache->GetEtag(key, etag)) << c.name;
        XString err;
        // GetEtag takes no log argument; its reason is read from the object's own last error text.
        m_cache->get_LastErrorText(err);
        EXPECT_NE(std::string(err.getUtf8()).find(c.headerError), std::string::npos) << c.name << "\n"
                                                                                    << err.getUtf8();
        VornSysTime t;
        RecordingLog hlog;
        EXPECT_FALSE(m_cache->getExpiration(key, t, hlog)) << c.name;
    }
    writeBytes(pathOf("swapped"), swapped + "ok");
    DataBuffer out;
    EXPECT_TRUE(m_cache->fetchFromCache("swapped", out, m_log)) << "either byte order of the marker";
    EXPECT_EQ(std::string((const char*)out.getData2(), out.getSize()), "ok");
    // getExpiration reads the header too and reports a bad marker under its own number, 3.
    writeBytes(pathOf("wrong3"), wrong);
    XString k;
    k.setFromUtf8("wrong3");
    VornSysTime t;
    RecordingLog log3;
    EXPECT_FALSE(m_cache->getExpiration(k, t, log3));
    EXPECT_NE(log3.text.find("Not a valid cache file. (3)"), std::string::npos) << log3.text;
}

TEST_F(CacheStore, AnOverlongEtagIsRefusedBeforeAnythingIsWritten)
{
    addRoot("c");
    // The longest allowed ETag and one byte more mark the limit from both sides. The long one must
    // leave no file at all, not even an empty one.
    std::string tag(ClsCache::kMaxEtagSize, 'e');
    ASSERT_TRUE(save("fits", "d", nullptr, tag.c_str()));
    DataBuffer out;
    ASSERT_TRUE(m_cache->fetchFromCache("fits", out, m_log)) << "the longest ETag still reads back";
    tag += "e";
    EXPECT_FALSE(save("long", "d", nullptr, tag.c_str()));
    EXPECT_FALSE(exists(pathOf("long")));
}

TEST_F(CacheStore, AHeldLockTableEntryMakesASaveWaitAndFail)
{
    addRoot("c");
    std::string path = pathOf("busy");
    RecordingLog holderLog;
    // The entry is taken straight from the process-wide table, under the same path text the save
    // will use. No other thread is needed to make the key look busy.
    ASSERT_TRUE(ClsCache::lockCacheFile(path.c_str(), holderLog));
    EXPECT_FALSE(save("busy", "x")) << "about 5 seconds of waiting";
    EXPECT_NE(m_log.text.find("Cache file locked."), std::string::npos) << m_log.text;
    EXPECT_TRUE(ClsCache::unlockCacheFile(path.c_str(), holderLog));
    EXPECT_TRUE(save("busy", "x")) << m_log.text;
}

TEST_F(CacheStore, ConcurrentSavesOfOneKeyFromTwoObjectsLeaveAWholeFile)
{
    addRoot("c");
    ClsCache* other = ClsCache::createNewCls();
    // Copying the settings gives the second object the same roots and level, so both map the key
    // to one file.
    other->CopyFrom(*m_cache);
    // The two contents differ in both letter and length. A mix of them, or a short write over a
    // long one, would match neither string.
    std::string a(200000, 'a'), b(300000, 'b');
    std::atomic<int> failures(0);
    auto writer = [&](ClsCache* c, const std::string& data) {
        for (int i = 0; i < 20; ++i) {
            XString k, e;
            k.setFromUtf8("shared");
            DataBuffer d;
            d.append(data.data(), (unsigned)data.size());
            VornSysTime never;
            never.clear();
            // Each save logs to its own object, so the two threads do not share m_log.
            LogNull quiet;
            if (!c->saveToCache2(k, never, e, d, quiet))
                ++failures;
        }
    };
    std::thread t1(writer, m_cache, a), t2(writer, other, b);
    t1.join();
    t2.join();
    EXPECT_EQ(failures.load(), 0);
    DataBuffer out;
    ASSERT_TRUE(m_cache->fetchFromCache("shared", out, m_log));
    std::string got((const char*)out.getData2(), out.getSize());
    EXPECT_TRUE(got == a || got == b) << "size " << got.size();
    other->decRefCount();
}

TEST_F(CacheStore, DeleteWalksVisitOnlyTheirLevel)
{
    addRoot("c");
    // At level 1 the entries lie one directory below the root. The stray file is placed in the
    // root itself, where this level's walks do not look.
    m_cache->put_Level(1);
    VornSysTime past, future;
    hoursFromNow(-2, past);
    hoursFromNow(2, future);
    ASSERT_TRUE(save("expired", "1", &past));
    ASSERT_TRUE(save("fresh", "2", &future));
    ASSERT_TRUE(save("forever", "3"));
    writeBytes(m_dir + "/c/stray.txt", "not visited at level 1");
    EXPECT_EQ(m_cache->DeleteAllExpired(), 1);
    EXPECT_FALSE(exists(pathOf("expired")));
    EXPECT_TRUE(exists(pathOf("fresh")));
    EXPECT_TRUE(exists(pathOf("forever")));

    // Older than an hour ago: nothing (the files are new); older than an hour
    // ahead: both.
    VornSysTime hourAgo, hourAhead;
    hoursFromNow(-1, hourAgo);
    hoursFromNow(1, hourAhead);
    EXPECT_EQ(m_cache->DeleteOlder(hourAgo), 0);
    // DeleteOlder goes by the age of the file, not by the stored expiry, so the entry without an
    // expiry goes along with the fresh one.
    EXPECT_EQ(m_cache->DeleteOlder(hourAhead), 2);
    ASSERT_TRUE(save("again", "4"));
    EXPECT_EQ(m_cache->DeleteAll(), 1);
    EXPECT_TRUE(exists(m_dir + "/c/stray.txt")) << "a file directly in a level-1 root is not touched";
    // At level 0 the walk covers the root directory itself, and it removes and counts the stray
    // file although it is no cache entry.
    m_cache->put_Level(0);
    EXPECT_EQ(m_cache->DeleteAll(), 1);
    EXPECT_FALSE(exists(m_dir + "/c/stray.txt"));
}

}  // namespace
