// String-keyed tables of owned and of reference-counted values.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/ExtPtrArraySb.h"
#include "core/HashMap.h"
#include "core/HashMapRc.h"
#include "core/RefCountedObject.h"
#include "core/StringBuffer.h"
#include "core/VornObject.h"

namespace {

struct Tracked : public NonRefCountedObj {
    explicit Tracked(int* deaths) : m_deaths(deaths) {}
    ~Tracked() override { ++*m_deaths; }
    int* m_deaths;
};

struct Counted : public RefCountedObject {
    explicit Counted(int* deaths) : m_deaths(deaths) {}
    ~Counted() override { ++*m_deaths; }
    int* m_deaths;
};

std::vector<std::pair<std::string, std::string>> g_seen;

void collect(const char* key, NonRefCountedObj* value)
{
    StringBuffer* sb = dynamic_cast<StringBuffer*>(value);
    g_seen.emplace_back(key ? key : "<null>", sb ? sb->getString() : "<none>");
}

std::string lookupText(const HashMap& m, const char* key)
{
    StringBuffer sb;
    return m.hashLookupString(key, sb) ? sb.getString() : "<absent>";
}

// Two keys that land in the same bucket, found by the map's own function.
std::pair<std::string, std::string> collidingKeys(const HashMap& m)
{
    std::map<unsigned, std::string> firstIn;
    for (int i = 0;; ++i) {
        std::string k = "k" + std::to_string(i);
        unsigned b = m.hashFunc(k.c_str());
        auto it = firstIn.find(b);
        if (it != firstIn.end())
            return {it->second, k};
        firstIn[b] = k;
    }
}

} // namespace

TEST(HashMap, BucketCountsAndHashFunction)
{
    struct Case {
        const char* name;
        int requested;
        const char* key;
        unsigned bucket;
    };
    const Case cases[] = {
        {"default-a", 0, "a", 9},            // 177670 mod 521
        {"small-request", 50, "a", 11},      // 101 buckets
        {"request-100", 100, "a", 11},       // still 101 buckets
        {"large-request", 1000, "a", 670},   // taken as given
        {"signed-byte", 0, "\xE9", 410},     // 0xE9 adds -23
        {"empty-key", 0, "", 171},           // 5381 mod 521
        {"longer-key", 0, "hello world", 467},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HashMap* m = HashMap::createNewObject(c.requested);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->hashFunc(c.key), c.bucket);
        delete m;
    }
    HashMap plain;
    EXPECT_EQ(plain.hashFunc("a"), 9u);
}

TEST(HashMap, InsertReplaceLookupDelete)
{
    int deaths = 0;
    HashMap m;
    Tracked* first = new Tracked(&deaths);
    Tracked* second = new Tracked(&deaths);
    EXPECT_FALSE(m.hashInsert(nullptr, first));
    ASSERT_TRUE(m.hashInsert("Key", first));
    EXPECT_EQ(m.hashLookup("Key"), first);
    // Case matters.
    EXPECT_EQ(m.hashLookup("key"), nullptr);
    EXPECT_FALSE(m.hashContains("KEY"));

    // Re-inserting the same pointer keeps it alive.
    ASSERT_TRUE(m.hashInsert("Key", first));
    EXPECT_EQ(deaths, 0);
    // A new value replaces and deletes the old one; one entry remains.
    ASSERT_TRUE(m.hashInsert("Key", second));
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(m.hashLookup("Key"), second);

    StringBuffer key("Key");
    EXPECT_TRUE(m.hashContainsSb(key));
    EXPECT_EQ(m.hashLookupSb(key), second);
    EXPECT_TRUE(m.hashDeleteSb(key));
    EXPECT_EQ(deaths, 2);
    EXPECT_FALSE(m.hashDeleteSb(key));
    EXPECT_FALSE(m.hashDelete(nullptr));
    EXPECT_EQ(m.hashLookup(nullptr), nullptr);
    EXPECT_FALSE(m.hashContains(nullptr));

    // A missed insert leaves the value with the caller.
    Tracked mine(&deaths);
    EXPECT_FALSE(m.hashInsert(nullptr, &mine));
}

// A map that never gets a key answers every call as empty, and its first
// insert makes the buckets (an unused map costs only the object).
TEST(HashMap, UnusedMapAnswersAsEmpty)
{
    HashMap m(1000);
    EXPECT_FALSE(m.hashContains("k"));
    EXPECT_EQ(m.hashLookup("k"), nullptr);
    EXPECT_FALSE(m.hashDelete("k"));
    m.hashClear();
    ExtPtrArraySb keys, values;
    keys.m_ownsObjects = values.m_ownsObjects = true;
    EXPECT_TRUE(m.toParallelArrays(keys, values));
    EXPECT_EQ(keys.getSize(), 0);
    g_seen.clear();
    m.hashTraverse(collect);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(m.hashFunc("abc"), m.hashFunc("abc"));
    ASSERT_TRUE(m.hashInsertString("k", "v"));
    EXPECT_EQ(lookupText(m, "k"), "v");
    ASSERT_TRUE(m.toParallelArrays(keys, values));
    EXPECT_EQ(keys.getSize(), 1);
}

TEST(HashMap, KeysWithoutValues)
{
    HashMap m;
    ASSERT_TRUE(m.hashInsertString("k", "v"));
    EXPECT_EQ(lookupText(m, "k"), "v");
    ASSERT_TRUE(m.hashAddKey("k"));  // drops the value of the existing key
    EXPECT_TRUE(m.hashContains("k"));
    EXPECT_EQ(m.hashLookup("k"), nullptr);
    EXPECT_EQ(lookupText(m, "k"), "<absent>");
    EXPECT_FALSE(m.hashAddKey(nullptr));
    EXPECT_FALSE(m.hashInsertString(nullptr, "x"));

    StringBuffer out("stale");
    EXPECT_FALSE(m.hashLookupString("missing", out));
    EXPECT_EQ(out.getSize(), 0u);
}

TEST(HashMap, LookupStringIgnoresValuesThatAreNotStrings)
{
    int deaths = 0;
    HashMap m;
    ASSERT_TRUE(m.hashInsert("obj", new Tracked(&deaths)));
    EXPECT_EQ(lookupText(m, "obj"), "<absent>");
    ExtPtrArraySb keys, values;
    keys.m_ownsObjects = values.m_ownsObjects = true;
    EXPECT_FALSE(m.toParallelArrays(keys, values));
    EXPECT_EQ(keys.getSize(), values.getSize());
}

TEST(HashMap, ManyKeysInFewBuckets)
{
    HashMap m(101);
    for (int i = 0; i < 5000; ++i) {
        std::string k = "key-" + std::to_string(i);
        ASSERT_TRUE(m.hashInsertString(k.c_str(), std::to_string(i * 7).c_str()));
    }
    for (int i = 0; i < 5000; i += 97) {
        std::string k = "key-" + std::to_string(i);
        ASSERT_EQ(lookupText(m, k.c_str()), std::to_string(i * 7));
    }
    for (int i = 0; i < 5000; i += 2) {
        std::string k = "key-" + std::to_string(i);
        ASSERT_TRUE(m.hashDelete(k.c_str()));
    }
    EXPECT_FALSE(m.hashContains("key-10"));
    EXPECT_TRUE(m.hashContains("key-11"));
    m.hashClear();
    EXPECT_FALSE(m.hashContains("key-11"));
    // Buckets survive a clear.
    ASSERT_TRUE(m.hashInsertString("key-11", "again"));
    EXPECT_EQ(lookupText(m, "key-11"), "again");
}

TEST(HashMap, TraversalOrderIsBucketThenNewestFirst)
{
    HashMap m(101);
    auto keys = collidingKeys(m);
    ASSERT_TRUE(m.hashInsertString(keys.first.c_str(), "older"));
    ASSERT_TRUE(m.hashInsertString(keys.second.c_str(), "newer"));
    // "a" sits in bucket 11, "b" (177671) in bucket 12.
    ASSERT_TRUE(m.hashInsertString("b", "B"));
    ASSERT_TRUE(m.hashInsertString("a", "A"));
    unsigned collisionBucket = m.hashFunc(keys.first.c_str());

    std::vector<std::pair<std::string, std::string>> want;
    std::vector<std::pair<unsigned, std::pair<std::string, std::string>>> entries = {
        {11, {"a", "A"}}, {12, {"b", "B"}}};
    // Newest first inside the shared bucket.
    entries.push_back({collisionBucket, {keys.second, "newer"}});
    entries.push_back({collisionBucket, {keys.first, "older"}});
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    for (auto& e : entries)
        want.push_back(e.second);

    g_seen.clear();
    m.hashTraverse(collect);
    EXPECT_EQ(g_seen, want);
    m.hashTraverse(nullptr);

    ExtPtrArraySb ks, vs;
    ks.m_ownsObjects = vs.m_ownsObjects = true;
    ASSERT_TRUE(m.toParallelArrays(ks, vs));
    ASSERT_EQ(ks.getSize(), static_cast<int>(want.size()));
    ASSERT_EQ(vs.getSize(), static_cast<int>(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(ks.strAt(static_cast<int>(i)), want[i].first);
        EXPECT_EQ(vs.strAt(static_cast<int>(i)), want[i].second);
    }
}

TEST(HashMap, DestructorDeletesValues)
{
    int deaths = 0;
    {
        HashMap m;
        m.hashInsert("one", new Tracked(&deaths));
        m.hashInsert("two", new Tracked(&deaths));
        m.hashAddKey("three");
    }
    EXPECT_EQ(deaths, 2);
}

TEST(HashMapRc, HoldsOneReferencePerEntry)
{
    int deaths = 0;
    Counted* a = new Counted(&deaths);
    Counted* b = new Counted(&deaths);
    a->incRefCount();
    b->incRefCount();
    b->incRefCount();  // kept by the test as well
    {
        HashMapRc m;
        EXPECT_FALSE(m.hashInsert(nullptr, a));
        EXPECT_FALSE(m.hashInsert("a", nullptr));
        ASSERT_TRUE(m.hashInsert("a", a));
        EXPECT_EQ(a->getRefCount(), 1);
        StringBuffer ka("a");
        EXPECT_EQ(m.hashLookupSb(ka), a);
        EXPECT_TRUE(m.hashContains("a"));

        // Replacing an entry releases the old object.
        ASSERT_TRUE(m.hashInsertSb(ka, b));
        EXPECT_EQ(deaths, 1);
        EXPECT_EQ(m.hashLookupSb(ka), b);
        EXPECT_TRUE(m.hashDeleteSb(ka));
        EXPECT_EQ(b->getRefCount(), 1);
        b->incRefCount();
        ASSERT_TRUE(m.hashInsert("b", b));
        StringBuffer missing("zz");
        EXPECT_EQ(m.hashLookupSb(missing), nullptr);
    }
    // The destructor released the table's reference of b.
    EXPECT_EQ(b->getRefCount(), 1);
    EXPECT_EQ(b->decRefCount(), 0);
    EXPECT_EQ(deaths, 2);
}
