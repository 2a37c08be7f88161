// The disk cache behind the HTTP class (CacheDir set, nginx on 127.0.0.1):
// a fresh entry answers without the server, an expired one is revalidated
// with its ETag (304 keeps the body and refreshes the expiry, 200 replaces
// it), and the public members read and delete what the HTTP engine stored.
#include <gtest/gtest.h>

#include <string>

#include "../http/HttpTestSupport.h"
#include "VornTestSupport.h"
#include "core/XString.h"
#include "http/ClsHttp.h"
#include "io/DateParser.h"
#include "io/VornSysTime.h"
#include "web/ClsCache.h"

namespace {

struct X : XString {
    explicit X(const std::string& s) { setFromUtf8(s.c_str()); }
};

class CacheHttp : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!vorn_test::haveNginx())
            GTEST_SKIP() << "nginx missing";
        ASSERT_TRUE(m_site.start());
        m_dir = vorntest::makeTempDir("vn-cache-http");
        m_http = ClsHttp::createNewCls();
        m_cache = ClsCache::createNewCls();
        X root(m_dir + "/cache");
        m_http->SetCacheDir(root);
        X root2(m_dir + "/cache");
        m_cache->AddRoot(root2);
        m_http->put_FetchFromCache(true);
        m_http->put_UpdateCache(true);
    }
    void TearDown() override
    {
        if (m_http)
            m_http->decRefCount();
        if (m_cache)
            m_cache->decRefCount();
        if (!m_dir.empty())
            vorntest::removeTree(m_dir);
    }
    // Writes the page with a fixed old modification time, so that nginx's
    // ETag (time and size) changes only with the size.
    void writePage(const std::string& text)
    {
        std::string path = m_site.www() + "/page.txt";
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        vorntest::runCommand("touch -d '2020-01-01 00:00:00' '" + path + "'");
    }
    std::string get(bool* hit = nullptr)
    {
        X url(m_site.url("/page.txt"));
        XString out;
        EXPECT_TRUE(m_http->QuickGetStr(url, out, nullptr));
        if (hit)
            *hit = m_http->get_LastWasCacheHit();
        return out.getUtf8();
    }
    void expireEntry()
    {
        X key(m_site.url("/page.txt")), past("Mon, 01 Jan 2001 00:00:00 GMT");
        ASSERT_TRUE(m_cache->UpdateExpirationStr(key, past));
    }
    double expiryOle()
    {
        X key(m_site.url("/page.txt"));
        VornSysTime t;
        EXPECT_TRUE(m_cache->GetExpiration(key, t));
        return ClsCache::toOleDate(t);
    }
    double nowOle()
    {
        VornSysTime now;
        now.getCurrentLocal();
        return ClsCache::toOleDate(now);
    }

    vorn_test::NginxServer m_site;
    std::string m_dir;
    ClsHttp* m_http = nullptr;
    ClsCache* m_cache = nullptr;
};

TEST_F(CacheHttp, ServesFreshEntriesRevalidatesExpiredOnesAndDeletes)
{
    writePage("version 1");
    bool hit = true;
    EXPECT_EQ(get(&hit), "version 1");
    EXPECT_FALSE(hit);
    X key(m_site.url("/page.txt"));
    ASSERT_TRUE(m_cache->IsCached(key));
    XString etag;
    ASSERT_TRUE(m_cache->GetEtag(key, etag));
    EXPECT_EQ(etag.getUtf8()[0], '"') << "nginx's ETag: " << etag.getUtf8();
    EXPECT_GT(expiryOle(), nowOle()) << "fresh for a part of the page's age";

    // Same size and time: the same ETag. A fresh entry does not ask nginx.
    writePage("version 2");
    EXPECT_EQ(get(&hit), "version 1");
    EXPECT_TRUE(hit);

    // Expired: If-None-Match gets 304, the cached body stays and the expiry
    // moves into the future again.
    expireEntry();
    EXPECT_LT(expiryOle(), nowOle());
    EXPECT_EQ(get(&hit), "version 1");
    EXPECT_TRUE(hit) << "answered from the cache after the 304";
    EXPECT_GT(expiryOle(), nowOle());

    // A changed page (new size, new ETag) replaces the entry.
    writePage("version three");
    expireEntry();
    EXPECT_EQ(get(&hit), "version three");
    EXPECT_FALSE(hit);
    DataBuffer entry;
    ASSERT_TRUE(m_cache->FetchFromCache(key, entry));
    std::string stored((const char*)entry.getData2(), entry.getSize());
    EXPECT_NE(stored.find("version three"), std::string::npos);
    EXPECT_NE(stored.find("HTTP/1.1 200"), std::string::npos) << "the engine's record: header, then body";

    EXPECT_EQ(m_cache->DeleteAll(), 1);
    EXPECT_FALSE(m_cache->IsCached(key));
    writePage("version four!");
    EXPECT_EQ(get(&hit), "version four!");
    EXPECT_FALSE(hit);
}

}  // namespace
