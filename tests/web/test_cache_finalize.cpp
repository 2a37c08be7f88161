// After cleanupMemory the lock table is gone for good: saves, fetches and
// expiry updates fail, while existence tests and header queries still work.
// Its own program, since finalising is process-wide and final.
#include <gtest/gtest.h>

#include "RecordingLog.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "io/VornSysTime.h"
#include "web/ClsCache.h"

TEST(CacheFinalize, LockingOperationsFailAfterCleanup)
{
    std::string dir = vorntest::makeTempDir("vn-cache-fin");
    ClsCache* c = ClsCache::createNewCls();
    XString root, key, tag;
    root.setFromUtf8(dir.c_str());
    c->AddRoot(root);
    key.setFromUtf8("k");
    tag.setFromUtf8("t");
    DataBuffer d;
    d.append("x", 1);
    VornSysTime never;
    never.clear();
    RecordingLog log;
    ASSERT_TRUE(c->saveToCache2(key, never, tag, d, log)) << log.text;
    ClsCache::cleanupMemory();
    ClsCache::cleanupMemory();
    EXPECT_TRUE(ClsCache::isFinalized());
    const std::string finalized = "Cannot lock cache file -- already finalized.";
    RecordingLog a, b, e;
    EXPECT_FALSE(c->saveToCache2(key, never, tag, d, a));
    EXPECT_NE(a.text.find(finalized), std::string::npos) << a.text;
    DataBuffer out;
    EXPECT_FALSE(c->fetchFromCache("k", out, b));
    EXPECT_NE(b.text.find(finalized), std::string::npos) << b.text;
    EXPECT_FALSE(c->updateExpiration("k", never, e));
    EXPECT_NE(e.text.find(finalized), std::string::npos) << e.text;
    EXPECT_TRUE(c->isCachedUtf8("k"));
    XString etag;
    EXPECT_TRUE(c->GetEtag(key, etag));
    EXPECT_STREQ(etag.getUtf8(), "t");
    c->decRefCount();
    vorntest::removeTree(dir);
}
