// The table classes and the table-text decoder: HashConvert's slots,
// removal, reversal, its direct index and serialized image, and buildHash
// over hand-made texts of both forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "compress/VornBzip2.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "encoding/HashConvert.h"
#include "encoding/UnicodeLookup.h"
#include "frame/LogBase.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes lookup(const HashConvert& h, const Bytes& key)
{
    unsigned char v[255];
    int n = -1;
    bool found = h.HashLookup(key.data(), (int)key.size(), v, n);
    EXPECT_EQ(found, n > 0);
    return Bytes(v, v + (n > 0 ? n : 0));
}

void insert(HashConvert& h, const Bytes& k, const Bytes& v) { h.HashInsert(k.data(), (int)k.size(), v.data(), (int)v.size()); }

TEST(HashConvert, InsertLookupRemove)
{
    HashConvert h;
    // Without slots nothing is stored or found.
    insert(h, {0x41}, {0x41, 0x00});
    EXPECT_TRUE(lookup(h, {0x41}).empty());
    EXPECT_EQ(h.getSlotSize(0), 0);

    h.Initialize(7);
    ASSERT_EQ(h.get_NumSlots(), 7);
    insert(h, {0x81, 0x40}, {0x00, 0x30});
    insert(h, {0x81, 0x40}, {0x01, 0x30});     // same key again: the first stays in front
    insert(h, {0x81}, {0x99, 0x99});           // another length, maybe the same slot
    EXPECT_EQ(lookup(h, {0x81, 0x40}), (Bytes{0x00, 0x30}));
    EXPECT_EQ(lookup(h, {0x81}), (Bytes{0x99, 0x99}));
    EXPECT_TRUE(lookup(h, {0x81, 0x40, 0x00}).empty());
    EXPECT_TRUE(lookup(h, {0x40}).empty());

    // The slot of a key is its first four bytes, little-endian, modulo 7.
    unsigned slot = (0x81u | 0x40u << 8) % 7;
    EXPECT_EQ(h.getSlotCount((int)slot), 2 + (0x81 % 7 == slot ? 1 : 0));
    int size2 = h.getSlotSize((int)slot);
    EXPECT_EQ(size2, 2 * (1 + 2 + 1 + 2) + (0x81 % 7 == slot ? 1 + 1 + 1 + 2 : 0) + 1);

    h.HashRemove(Bytes{0x81, 0x40}.data(), 2);
    EXPECT_TRUE(lookup(h, {0x81, 0x40}).empty());
    EXPECT_EQ(lookup(h, {0x81}), (Bytes{0x99, 0x99}));
    h.HashRemove(Bytes{0x81}.data(), 1);
    EXPECT_EQ(h.getSlotSize((int)(0x81 % 7)), 0);
    EXPECT_EQ(h.getSlotCount((int)(0x81 % 7)), 0);
    insert(h, {0x81}, {0x12, 0x34});
    EXPECT_EQ(lookup(h, {0x81}), (Bytes{0x12, 0x34}));

    h.Clear();
    EXPECT_EQ(h.get_NumSlots(), 0);
    EXPECT_TRUE(lookup(h, {0x81}).empty());
}

TEST(HashConvert, ReverseAndDirectIndex)
{
    HashConvert from;
    from.Initialize(269);
    // Two units written as the same byte; the reverse keeps the first met.
    insert(from, {0xAC, 0x20}, {0x80});
    insert(from, {0x60, 0x01}, {0x8A});
    insert(from, {0x00, 0x4E}, {0x88, 0xEA});
    HashConvert to;
    to.Initialize(283);
    from.BuildReverse(to);
    EXPECT_EQ(lookup(to, {0x80}), (Bytes{0xAC, 0x20}));
    EXPECT_EQ(lookup(to, {0x88, 0xEA}), (Bytes{0x00, 0x4E}));

    ASSERT_TRUE(from.buildDirectIndex(true));
    EXPECT_EQ(from.direct2(0x20AC), 0x80);
    EXPECT_EQ(from.direct2(0x4E00), 0x88EA);
    EXPECT_EQ(from.direct2(0x4E01), 0);
    EXPECT_EQ(from.direct2(0xFFFF), 0);
    ASSERT_TRUE(to.buildDirectIndex(false));
    EXPECT_EQ(to.direct1(0x80), 0x20AC);
    EXPECT_EQ(to.direct2(0x88EA), 0x4E00);
    EXPECT_EQ(to.direct2(0x88EB), 0);
    // A three-byte key has no place in the index: lookups use the slots.
    insert(to, {0x8F, 0xA1, 0xA1}, {0x01, 0x00});
    EXPECT_FALSE(to.buildDirectIndex(false));
    EXPECT_FALSE(to.hasDirectIndex());
}

TEST(HashConvert, SerializedImage)
{
    HashConvert h;
    DataBuffer out;
    out.append("junk", 4);
    EXPECT_TRUE(h.Serialize(out));
    EXPECT_EQ(out.getSize(), 0u);

    h.Initialize(5);
    insert(h, {0x01}, {0x41, 0x00});  // slot 1
    insert(h, {0x03}, {0x42, 0x00});  // slot 3
    ASSERT_TRUE(h.Serialize(out));
    VornBzip2 bz;
    DataBuffer image;
    ASSERT_TRUE(bz.unBzipWithHeader(out, image, nullptr));
    // count; then index, size (with the 0), bytes of each non-empty slot.
    EXPECT_EQ(vorntest::hexOf(image), "05000000"
                                      "0100" "06000000" "0101024100" "00"
                                      "0300" "06000000" "0103024200" "00");
    // The compressed part is a plain bzip2 stream.
    bool ok = false;
    std::string py = vorntest::runPython("import bz2; print(bz2.decompress(bytes.fromhex(\"" +
                                             vorntest::hexOf(out).substr(16) + "\")).hex())",
                                         &ok);
    if (ok) {
        EXPECT_EQ(py, vorntest::hexOf(image));
    }
}

// A text of type 'x' (raw) or 'c' (headed bzip2) around table data.
std::string makeText(const Bytes& data, bool compressed)
{
    DataBuffer in;
    in.append(data.data(), (unsigned)data.size());
    DataBuffer packed;
    if (compressed) {
        VornBzip2 bz;
        EXPECT_TRUE(bz.bzipWithHeader(in, packed));
    } else {
        packed.append(in);
    }
    StringBuffer b64;
    ContentCoding::encodeBase64_noCrLf(packed.getData2(), packed.getSize(), b64);
    return std::string(compressed ? "c" : "x") + b64.getString();
}

TEST(HashConvert, BuildHashFromTexts)
{
    // Complete, not lower-ASCII: 0x41 <-> U+00C1 and 0x43 <-> U+00C3 (steps
    // 0x41/0x00C1 then 2/2), then 0x8140 <-> U+3000 and 0x8141 <-> U+3001.
    Bytes complete = {'x', 'u', 0x41, 0xC1, 0x00, 0x02, 0x02, 0x00, 0x00,
                      0x40, 0x81, 0x00, 0x30, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00};
    for (bool compressed : {false, true}) {
        std::string text = makeText(complete, compressed);
        LogNull log;
        HashConvert to, from;
        to.Initialize(283);
        from.Initialize(269);
        ASSERT_TRUE(EncodingConvert::buildHash(text.c_str(), to, false, log)) << compressed;
        ASSERT_TRUE(EncodingConvert::buildHash(text.c_str(), from, true, log)) << compressed;
        EXPECT_FALSE(to.get_IsLowerAscii());
        EXPECT_EQ(lookup(to, {0x43}), (Bytes{0xC3, 0x00}));
        EXPECT_EQ(lookup(to, {0x81, 0x41}), (Bytes{0x01, 0x30}));
        EXPECT_EQ(lookup(from, {0xC1, 0x00}), (Bytes{0x41}));
        EXPECT_EQ(lookup(from, {0x00, 0x30}), (Bytes{0x81, 0x40}));

        UnicodeLookup direct;
        EncodingConvert::buildSingleByteLookup(to, direct, log);
        EXPECT_EQ(direct.m_units[0x41], 0x00C1);
        EXPECT_EQ(direct.m_units[0x42], 0);
        EXPECT_FALSE(direct.m_asciiIdentity);

        // Difference: drop U+3001, U+00C1 -> 0x42, U+3000 -> 0x8145.
        Bytes diff = {'a', 'd', 0x01, 0x30, 0x00, 0x00, 0x42, 0xC1, 0x00, 0x00, 0x81, 0x45, 0x00, 0x30, 0x00, 0x00};
        std::string dtext = makeText(diff, compressed);
        ASSERT_TRUE(EncodingConvert::buildHash(dtext.c_str(), from, true, log));
        EXPECT_TRUE(from.get_IsLowerAscii());
        EXPECT_TRUE(lookup(from, {0x01, 0x30}).empty());
        EXPECT_EQ(lookup(from, {0xC1, 0x00}), (Bytes{0x42}));
        EXPECT_EQ(lookup(from, {0x00, 0x30}), (Bytes{0x81, 0x45}));
        EXPECT_EQ(lookup(from, {0xC3, 0x00}), (Bytes{0x43}));
        // A difference text leaves a to-Unicode table alone.
        EXPECT_TRUE(EncodingConvert::buildHash(dtext.c_str(), to, false, log));
        EXPECT_EQ(lookup(to, {0x81, 0x41}), (Bytes{0x01, 0x30}));
    }

    // Lower ASCII: the direct table reads 0x01-0x7F as themselves.
    Bytes lower = {'a', 'u', 0x20, 0xA0, 0x00, 0x00, 0x00, 0x00};
    std::string text = makeText(lower, false);
    LogNull log;
    HashConvert to;
    to.Initialize(283);
    ASSERT_TRUE(EncodingConvert::buildHash(text.c_str(), to, false, log));
    UnicodeLookup direct;
    EncodingConvert::buildSingleByteLookup(to, direct, log);
    EXPECT_EQ(direct.m_units[0x20], 0x20);
    EXPECT_EQ(direct.m_units[0x7F], 0x7F);
    EXPECT_EQ(direct.m_units[0x80], 0);
    EXPECT_TRUE(direct.m_asciiIdentity);
}

TEST(HashConvert, BrokenTextsLeaveTheTableAlone)
{
    const std::string truncated = makeText({'x', 'u', 0x41, 0xC1}, false);   // section cut short
    const std::string badBzip = "c" + makeText({1, 2, 3, 4, 5, 6, 7, 8, 9}, false).substr(1);
    const char* cases[] = {"", "x", "x!!!!", "cAAAA", truncated.c_str(), badBzip.c_str()};
    for (const char* t : cases) {
        LogNull log;
        HashConvert h;
        h.Initialize(7);
        insert(h, {0x41}, {0x41, 0x00});
        EncodingConvert::buildHash(t, h, false, log);
        EXPECT_EQ(lookup(h, {0x41}), (Bytes{0x41, 0x00})) << t;
    }
    LogNull log;
    HashConvert h;
    EXPECT_FALSE(EncodingConvert::buildHash(nullptr, h, false, log));
}

}  // namespace
