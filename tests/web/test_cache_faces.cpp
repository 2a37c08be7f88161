// The C++ faces of the disk cache: LastMethodSuccess rules of the 8-bit face,
// dates as local SYSTEMTIME and date objects, the text forms, and the wide
// twin over the same files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "VnByteData.h"
#include "VnCache.h"
#include "VnCacheW.h"
#include "VnDateTime.h"
#include "VnString.h"
#include "TzScope.h"
#include "VornTestSupport.h"

namespace {

class CacheFaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = vorntest::makeTempDir("vn-cache-faces");
        m_cache.AddRoot(m_dir.c_str());
    }
    void TearDown() override { vorntest::removeTree(m_dir); }
    std::string m_dir;
    VnCache m_cache;
};

TEST_F(CacheFaces, SuccessFlagsFollowTheFaceRules)
{
    VnCache fresh;
    EXPECT_FALSE(fresh.IsCached("k"));
    EXPECT_FALSE(fresh.get_LastMethodSuccess());
    EXPECT_FALSE(fresh.SaveTextNoExpire("k", "", "x"));
    EXPECT_NE(std::string(fresh.lastErrorText()).find(
                  "No cache roots have been set.  Need to call AddRoot at least once."),
              std::string::npos);
    fresh.AddRoot(m_dir.c_str());
    EXPECT_TRUE(fresh.get_LastMethodSuccess()) << "AddRoot sets it";
    EXPECT_EQ(fresh.get_NumRoots(), 1);
    EXPECT_STREQ(fresh.root(0), (m_dir + "/").c_str());
    EXPECT_EQ(fresh.getRoot(1), nullptr);

    ASSERT_TRUE(m_cache.SaveTextNoExpire("k", "tag", "text"));
    EXPECT_TRUE(m_cache.IsCached("k"));
    EXPECT_FALSE(m_cache.get_LastMethodSuccess()) << "IsCached leaves it false";
    EXPECT_STREQ(m_cache.fetchText("k"), "text");
    EXPECT_FALSE(m_cache.get_LastHitExpired());
    EXPECT_STREQ(m_cache.lastKeyFetched(), "k");
    EXPECT_STREQ(m_cache.lastEtagFetched(), "tag");
    EXPECT_STREQ(m_cache.etag("k"), "tag");
    EXPECT_TRUE(m_cache.DeleteFromCache("never saved"));
    EXPECT_EQ(m_cache.DeleteOlderStr("not a date"), -1);
}

TEST_F(CacheFaces, DatesCrossAsLocalTimeAndDateObjects)
{
    // The expiration's text is in local time: GMT here.
    TzScope utc("UTC");
    // An entry without expiry reads back as OLE date 0.0: 30 December 1899.
    ASSERT_TRUE(m_cache.SaveTextNoExpire("never", "", "x"));
    _SYSTEMTIME st;
    ASSERT_TRUE(m_cache.GetExpiration("never", st));
    EXPECT_EQ(st.wYear, 1899);
    EXPECT_EQ(st.wMonth, 12);
    EXPECT_EQ(st.wDay, 30);

    VnDateTime dt;
    ASSERT_TRUE(dt.SetFromRfc822("Thu, 05 Mar 2099 10:20:30 GMT"));
    VnByteData data;
    data.appendStr("bytes");
    ASSERT_TRUE(m_cache.SaveToCacheDt("dated", dt, "", data));
    VnDateTime* back = m_cache.GetExpirationDt("dated");
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(m_cache.get_LastMethodSuccess());
    EXPECT_STREQ(back->getAsRfc822(false), "Thu, 05 Mar 2099 10:20:30 GMT");
    delete back;
    EXPECT_STREQ(m_cache.expirationStr("dated"), "Thu, 05 Mar 2099 10:20:30 GMT");

    // Expired a year ago, as SYSTEMTIME local time.
    VnDateTime now;
    now.SetFromCurrentSystemTime();
    _SYSTEMTIME past;
    now.GetAsSystemTime(true, past);
    past.wYear -= 1;
    ASSERT_TRUE(m_cache.SaveToCache("past", past, "", data));
    VnByteData got;
    ASSERT_TRUE(m_cache.FetchFromCache("past", got));
    EXPECT_EQ(std::string((const char*)got.getData(), got.getSize()), "bytes");
    EXPECT_TRUE(m_cache.get_LastHitExpired());

    // Text that is not a date changes nothing.
    std::string before = vorntest::runCommand("md5sum '" + std::string(m_cache.filename("dated")) + "'");
    EXPECT_FALSE(m_cache.UpdateExpirationStr("dated", "soon"));
    EXPECT_EQ(vorntest::runCommand("md5sum '" + std::string(m_cache.filename("dated")) + "'"), before);
    EXPECT_FALSE(m_cache.SaveTextStr("bad", "whenever", "", "x"));
    EXPECT_FALSE(m_cache.IsCached("bad"));
    EXPECT_EQ(m_cache.DeleteAllExpired(), 1);
    EXPECT_EQ(m_cache.DeleteAll(), 2);
}

TEST_F(CacheFaces, WideFaceSharesTheFiles)
{
    VnCacheW w;
    w.AddRoot(std::wstring(m_dir.begin(), m_dir.end()).c_str());
    w.put_Level(2);
    m_cache.put_Level(2);
    ASSERT_TRUE(w.SaveTextNoExpire(L"http://a.test/\u00e9", L"\"e\"", L"caf\u00e9"));
    EXPECT_STREQ(m_cache.fetchText("http://a.test/\xc3\xa9"), "caf\xc3\xa9");
    EXPECT_STREQ(w.fetchText(L"http://a.test/\u00e9"), L"caf\u00e9");
    EXPECT_STREQ(w.lastEtagFetched(), L"\"e\"");
    EXPECT_EQ(std::wstring(w.filename(L"")).substr(m_dir.size()),
              L"/29/140/D41D8CD98F00B204E9800998ECF8427E.dat");
    EXPECT_EQ(w.DeleteAll(), 1);
}

}  // namespace
