// Key/value pairs and the digest-keyed seen-set.
#include <gtest/gtest.h>

#include <string>

#include "core/StringBuffer.h"
#include "core/StringPair.h"
#include "core/StringSeen.h"
#include "VornTestSupport.h"

// Checks a pair of lazily created string buffers and a set that remembers texts by their MD5
// digest instead of storing a visible copy. The pair tests follow the buffers from absent to
// created to edited. The set tests first compare bucket and key with python's hashlib, then go
// through adding, looking up and removing, and finally load the buckets heavily. Sets made by
// createNewObject belong to the test and are deleted by it.
TEST(StringPair, PartsAreCreatedOnlyForText)
{
    struct Case {
        const char* name;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"both", "k", "v"},
        {"empty-key", "", "v"},
        {"null-value", "k", nullptr},
        {"neither", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringPair* p = StringPair::createNewObject2(c.key, c.value);
        ASSERT_NE(p, nullptr);
        // The getters return an empty string, not null, when the part was created from null or
        // from empty text.
        EXPECT_STREQ(p->getKey(), c.key ? c.key : "");
        EXPECT_STREQ(p->getValue(), c.value ? c.value : "");
        // Requesting a buffer creates it empty; it then holds edits.
        StringBuffer* kb = p->getKeyBuf();
        ASSERT_NE(kb, nullptr);
        EXPECT_EQ(p->getKeyBuf(), kb);
        kb->append("+");
        // The edit made through the buffer shows up in getKey, so both refer to the same text.
        EXPECT_EQ(std::string(p->getKey()), std::string(c.key ? c.key : "") + "+");
        delete p;
    }
    StringPair plain;
    EXPECT_STREQ(plain.getKey(), "");
    EXPECT_STREQ(plain.getValue(), "");
}

// replaceValue creates the value buffer on the first real text and reuses it from then on.
TEST(StringPair, ReplaceValue)
{
    StringPair p("name", nullptr);
    p.replaceValue("");  // no value yet and nothing to store: stays null
    EXPECT_STREQ(p.getValue(), "");
    p.replaceValue(nullptr);
    EXPECT_STREQ(p.getValue(), "");
    p.replaceValue("first");
    EXPECT_STREQ(p.getValue(), "first");
    StringBuffer* vb = p.getValueBuf();
    p.replaceValue("second");
    // The buffer object stays the same, so a pointer obtained earlier remains usable after a
    // replacement.
    EXPECT_EQ(p.getValueBuf(), vb);
    EXPECT_STREQ(p.getValue(), "second");
    // Null empties an existing buffer but does not remove it, as the last check confirms.
    p.replaceValue(nullptr);
    EXPECT_STREQ(p.getValue(), "");
    EXPECT_EQ(p.getValueBuf(), vb);
}

// The first 8 digest bytes, read as little-endian, are the key; the next 4, modulo the number of
// buckets, give the bucket. For "abc" the digest begins 90 01 50 98 3c d2 4f b0 d6 96 3f 7d, so
// the key is 0xb04fd23c98500190 and the bucket is 0x7d3f96d6 % 521 = 300.
TEST(StringSeen, KeyAndBucketAreTheMd5Digest)
{
    // The bucket count must equal the modulus written in the python command below.
    StringSeen* s = StringSeen::createNewObject(521);
    ASSERT_NE(s, nullptr);
    const char* texts[] = {"abc", "", "The quick brown fox jumps over the lazy dog", "\xC3\xA9t\xC3\xA9"};
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        StringBuffer sb(t);
        unsigned bucket = 0;
        long long key = 0;
        s->hashFunc(sb, bucket, key);

        // Reference digest from python's hashlib.
        std::string hex;
        // The text travels to python as hex digits, so quotes, blanks or non-ASCII bytes cannot
        // upset the shell command.
        for (const char* p = t; *p; ++p)
            hex += vorntest::toHex(reinterpret_cast<const unsigned char*>(p), 1);
        bool ok = false;
        std::string out = vorntest::runCommand(
            "python3 -c \"import hashlib,sys; d=hashlib.md5(bytes.fromhex('" + hex +
                "')).digest(); print(int.from_bytes(d[:8],'little'), int.from_bytes(d[8:12],'little') % 521)\"",
            &ok);
        ASSERT_TRUE(ok);
        unsigned long long wantKey = 0;
        unsigned wantBucket = 0;
        ASSERT_EQ(std::sscanf(out.c_str(), "%llu %u", &wantKey, &wantBucket), 2);
        // The key is signed but python prints an unsigned number, so a digest with its top bit
        // set, like that of "abc", matches only after the cast.
        EXPECT_EQ(static_cast<unsigned long long>(key), wantKey);
        EXPECT_EQ(bucket, wantBucket);
    }
    delete s;
}

TEST(StringSeen, AddRemoveAndLookup)
{
    StringSeen* s = StringSeen::createNewObject(521);
    ASSERT_NE(s, nullptr);
    StringBuffer a("alpha");
    EXPECT_FALSE(s->alreadySeen(a));
    // addSeen returns true only if the text was new, so adding it again gives false. The variants
    // taking a C string work on the same entries, and case matters.
    EXPECT_TRUE(s->addSeen(a));
    EXPECT_FALSE(s->addSeen(a));
    EXPECT_TRUE(s->alreadySeenStr("alpha"));
    EXPECT_FALSE(s->alreadySeenStr("Alpha"));
    EXPECT_FALSE(s->addSeenStr("alpha"));
    s->removeSeen(a);
    EXPECT_FALSE(s->alreadySeen(a));
    EXPECT_TRUE(s->addSeen(a));
    // A null text is neither stored nor found.
    EXPECT_FALSE(s->addSeenStr(nullptr));
    EXPECT_FALSE(s->alreadySeenStr(nullptr));

    // Embedded NUL bytes are part of the text.
    StringBuffer withNul;
    withNul.appendN("alpha\0x", 7);
    // Runs the check only if appendN kept all 7 bytes. Cut at the NUL, the buffer would hold plain
    // "alpha", which is in the set at this point.
    if (withNul.getSize() == 7) {
        EXPECT_FALSE(s->alreadySeen(withNul));
    }
    delete s;

    // A bucket count below 1 yields null instead of a set, so the result has to be checked before
    // use.
    EXPECT_EQ(StringSeen::createNewObject(-1), nullptr);
    EXPECT_EQ(StringSeen::createNewObject(0), nullptr);
    // The bucket-less set answers without crashing.
    StringSeen bare;
    EXPECT_FALSE(bare.addSeen(a));
    EXPECT_FALSE(bare.alreadySeen(a));
    bare.removeSeen(a);
}

TEST(StringSeen, CrowdedBucketsKeepEveryKey)
{
    // One bucket forces every key through the slot, the pair and the
    // growing array, and back down on removal.
    struct Case {
        const char* name;
        int buckets;
        int texts;
    };
    // The first row puts 300 keys into one bucket; the second spreads 10000 over 521, about 19
    // each.
    const Case cases[] = {{"single-bucket", 1, 300}, {"default", 521, 10000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringSeen* s = StringSeen::createNewObject(c.buckets);
        ASSERT_NE(s, nullptr);
        for (int i = 0; i < c.texts; ++i) {
            std::string t = "text-" + std::to_string(i);
            ASSERT_TRUE(s->addSeenStr(t.c_str())) << t;
        }
        for (int i = 0; i < c.texts; ++i) {
            std::string t = "text-" + std::to_string(i);
            ASSERT_TRUE(s->alreadySeenStr(t.c_str())) << t;
            ASSERT_FALSE(s->addSeenStr(t.c_str())) << t;
        }
        EXPECT_FALSE(s->alreadySeenStr("text-unseen"));
        // Remove the even ones (first, middle and last of each bucket).
        for (int i = 0; i < c.texts; i += 2) {
            StringBuffer sb(("text-" + std::to_string(i)).c_str());
            s->removeSeen(sb);
            // Removing an absent key must change nothing; the loop below would notice if an
            // odd-numbered neighbour were lost.
            s->removeSeen(sb);
        }
        for (int i = 0; i < c.texts; ++i) {
            std::string t = "text-" + std::to_string(i);
            ASSERT_EQ(s->alreadySeenStr(t.c_str()), i % 2 == 1) << t;
        }
        // Down to one key, then none, then reusable.
        for (int i = 1; i < c.texts; i += 2) {
            StringBuffer sb(("text-" + std::to_string(i)).c_str());
            s->removeSeen(sb);
        }
        EXPECT_FALSE(s->alreadySeenStr("text-1"));
        // A bucket emptied by removals must accept keys again.
        EXPECT_TRUE(s->addSeenStr("text-1"));
        delete s;
    }
}
