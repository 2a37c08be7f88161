// Digest engines reading a DataSource: every engine over memory and file
// sources whose lengths straddle block and 20,000-byte piece boundaries,
// the copy buffer, the monitor's abort answer, and the registry's dispatch.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "RecordingLog.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "crypto/Md2.h"
#include "crypto/Md4.h"
#include "crypto/Md5.h"
#include "crypto/Ripemd128.h"
#include "crypto/Ripemd160.h"
#include "crypto/Ripemd256.h"
#include "crypto/Ripemd320.h"
#include "crypto/Sha1.h"
#include "crypto/Sha2.h"
#include "crypto/vnHash.h"
#include "frame/ProgressEvent.h"
#include "frame/ProgressMonitor.h"
#include "io/FileDataSource.h"
#include "io/MemoryDataSource.h"

namespace {

// Starts from a fixed value, so the same length gives the same bytes wherever it is called, and a
// shorter result is a prefix of a longer one. The files made by the fixture, the in-memory sources
// and the expected digests rely on this instead of sharing a buffer.
std::vector<unsigned char> pattern(size_t n)
{
    std::vector<unsigned char> v(n);
    uint32_t x = 0x9e3779b9;
    for (size_t i = 0; i < n; ++i) {
        // The multiplication wraps modulo 2^32, which is well defined for an unsigned type. The
        // top byte is used because the low bits of such a generator repeat after short periods.
        x = x * 1103515245u + 12345u;
        v[i] = (unsigned char)(x >> 24);
    }
    return v;
}

// Runs one digest over a source; returns the hex digest, "" when it failed.
using SourceDigest = std::function<bool(DataSource&, ProgressMonitor*, LogBase&, DataBuffer* copy, DataBuffer& out)>;

// Gives engines with different call shapes one form, so that a test can loop over them. Exactly
// one of hashlibName and oneShot is set in an entry; want() picks the reference by that, and an
// entry with neither would call an empty std::function, which throws.
struct Engine {
    const char* name;
    const char* hashlibName;  // null: hashlib lacks it, compare with the RFC-checked one-shot form
    // The id under which _vnHash::hashDataSource selects this engine; the direct and the registry
    // tests compare against the same reference through it.
    int registryId;
    SourceDigest run;
    std::function<std::string(const std::vector<unsigned char>&)> oneShot;
};

std::string hexOf(const DataBuffer& db) { return vorntest::toHex(db.getData2(), db.getSize()); }

// Adapts a RIPEMD class to SourceDigest; the engine takes out before copy, the common form has
// them the other way round. A new engine object per call keeps state from leaking between runs.
template <class R>
bool ripemdRun(DataSource& s, ProgressMonitor* pm, LogBase& log, DataBuffer* copy, DataBuffer& out)
{
    R r;
    return r.digestDataSource(s, pm, log, out, copy);
}

// Hashes the whole buffer in a single call, as the reference for variants without a hashlib name.
// Agreement shows that splitting the input into pieces does not change the digest.
template <class R>
std::string ripemdOneShot(const std::vector<unsigned char>& v)
{
    R r;
    DataBuffer out;
    r.digestBytes(v.data(), (unsigned)v.size(), out);
    return hexOf(out);
}

// The names double as keys of the message table in the abort test, so a new or renamed entry needs
// a matching row there or messages.at() throws.
std::vector<Engine> engines()
{
    std::vector<Engine> e;
    e.push_back({"MD5", "md5", 5,
                 [](DataSource& s, ProgressMonitor* pm, LogBase& log, DataBuffer* copy, DataBuffer& out) {
                     Md5 m;
                     unsigned char d[16];
                     // The digest goes to a local array and is appended only after success, so
                     // through this adapter a failed run leaves out untouched. MD4 below works the
                     // same way.
                     if (!m.digestDataSource(s, pm, log, d, copy))
                         return false;
                     return out.append(d, 16);
                 },
                 nullptr});
    e.push_back({"MD4", nullptr, 8,
                 [](DataSource& s, ProgressMonitor* pm, LogBase& log, DataBuffer* copy, DataBuffer& out) {
                     Md4 m;
                     unsigned char d[16];
                     if (!m.digestDataSource(s, pm, log, d, copy))
                         return false;
                     return out.append(d, 16);
                 },
                 [](const std::vector<unsigned char>& v) {
                     DataBuffer in, out;
                     in.append(v.data(), (unsigned)v.size());
                     Md4 m;
                     m.md4_db(in, out);
                     return hexOf(out);
                 }});
    e.push_back({"MD2", nullptr, 4,
                 [](DataSource& s, ProgressMonitor* pm, LogBase& log, DataBuffer* copy, DataBuffer& out) {
                     Md2 m;
                     // MD2 writes to the caller's buffer itself, so what remains there after an
                     // abort is up to the engine.
                     return m.digestDataSource(s, pm, log, out, copy);
                 },
                 [](const std::vector<unsigned char>& v) {
                     DataBuffer out;
                     Md2 m;
                     m.md2_bytes(v.data(), (unsigned)v.size(), out);
                     return hexOf(out);
                 }});
    e.push_back({"SHA-1", "sha1", 1,
                 [](DataSource& s, ProgressMonitor* pm, LogBase& log, DataBuffer* copy, DataBuffer& out) {
                     return Sha1::digestDataSource(s, pm, log, out, copy);
                 },
                 nullptr});
    e.push_back({"SHA-256", "sha256", 7,
                 [](DataSource& s, ProgressMonitor* pm, LogBase& log, DataBuffer* copy, DataBuffer& out) {
                     // The Sha2 functions take out as second argument and the copy buffer last,
                     // unlike Sha1, which takes out after the log.
                     return Sha2::calcSha256DataSource(s, out, pm, log, copy);
                 },
                 nullptr});
    e.push_back({"SHA-384", "sha384", 2,
                 [](DataSource& s, ProgressMonitor* pm, LogBase& log, DataBuffer* copy, DataBuffer& out) {
                     return Sha2::calcSha384DataSource(s, out, pm, log, copy);
                 },
                 nullptr});
    e.push_back({"SHA-512", "sha512", 3,
                 [](DataSource& s, ProgressMonitor* pm, LogBase& log, DataBuffer* copy, DataBuffer& out) {
                     return Sha2::calcSha512DataSource(s, out, pm, log, copy);
                 },
                 nullptr});
    // The RIPEMD family: RIPEMD-160 against hashlib, the others against their
    // own one-shot form (checked against the published vectors elsewhere).
    e.push_back({"RIPEMD-128", nullptr, 9, ripemdRun<Ripemd128>, ripemdOneShot<Ripemd128>});
    e.push_back({"RIPEMD-160", "ripemd160", 10, ripemdRun<Ripemd160>, nullptr});
    e.push_back({"RIPEMD-256", nullptr, 11, ripemdRun<Ripemd256>, ripemdOneShot<Ripemd256>});
    e.push_back({"RIPEMD-320", nullptr, 12, ripemdRun<Ripemd320>, ripemdOneShot<Ripemd320>});
    return e;
}

// 55 bytes is the longest message whose padding still fits one 64-byte block (55 + 1 + 8); 64
// fills a block and pushes the padding into another. 100000 is five pieces of 20,000 bytes.
const size_t kLengths[] = {0, 1, 55, 64, 1000, 100000};

// Files of every length, and hashlib's digests of them, made once.
class HashDataSourceTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The tests afterwards only look up the static
    // maps, so they do not depend on each other's order.
    static void SetUpTestSuite()
    {
        dir = vorntest::makeTempDir("hashsrc");
        for (size_t n : kLengths) {
            std::string path = dir + "/data" + std::to_string(n) + ".bin";
            std::vector<unsigned char> v = pattern(n);
            FILE* f = fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            // The data pointer of an empty vector may be null, so nothing is written for length 0;
            // fopen has already created the empty file.
            if (n)
                fwrite(v.data(), 1, n, f);
            // Closing flushes the data, which must happen before python opens the file below.
            fclose(f);
            paths[n] = path;
            // This list has to contain every hashlibName used in engines(). A name that is absent
            // would make want() return an empty string from the map.
            for (const char* alg : {"md5", "sha1", "sha256", "sha384", "sha512", "ripemd160"}) {
                bool ok = false;
                std::string hex = vorntest::runPython(
                    std::string("import hashlib;print(hashlib.new(\"") + alg + "\", open(\"" + path +
                        "\", \"rb\").read()).hexdigest())",
                    &ok);
                ASSERT_TRUE(ok) << alg;
                expected[alg][n] = hex;
            }
        }
    }
    static void TearDownTestSuite() { vorntest::removeTree(dir); }

    // Returns the reference digest in hex: a lookup for hashlib engines, a fresh one-shot
    // computation over the same pattern for the others. The length must be one of kLengths for the
    // lookup to find an entry.
    static std::string want(const Engine& e, size_t n)
    {
        if (e.hashlibName)
            return expected[e.hashlibName][n];
        return e.oneShot(pattern(n));
    }

    static std::string dir;
    static std::map<size_t, std::string> paths;
    static std::map<std::string, std::map<size_t, std::string>> expected;
};

std::string HashDataSourceTest::dir;
std::map<size_t, std::string> HashDataSourceTest::paths;
std::map<std::string, std::map<size_t, std::string>> HashDataSourceTest::expected;

// Aborts the first time progress is reported as a percentage.
struct AbortOnPercent : public ProgressEvent {
    // Counted so that a test can tell a stop at the first report from one that came after further
    // reads.
    int percentCalls = 0;
    void pevPercentDone(int, bool& abort) override
    {
        ++percentCalls;
        abort = true;
    }
    // Leaves the flag alone, so an abort can come only from a percentage report, that is, after a
    // piece has been consumed.
    void pevAbortCheck(bool&) override {}
};

TEST_F(HashDataSourceTest, MemoryAndFileSourcesMatchReference)
{
    for (const Engine& e : engines()) {
        for (size_t n : kLengths) {
            SCOPED_TRACE(std::string(e.name) + " over " + std::to_string(n) + " bytes");
            std::vector<unsigned char> v = pattern(n);
            std::string ref = want(e, n);
            // Catches an empty lookup in the expected map before it is compared with anything.
            ASSERT_FALSE(ref.empty());

            MemoryDataSource mem;
            mem.initializeMemSource((const char*)v.data(), (unsigned)n);
            RecordingLog log;
            DataBuffer out, copy;
            // Passes a copy buffer, which must end up with the complete input, including an empty
            // one for length 0.
            ASSERT_TRUE(e.run(mem, nullptr, log, &copy, out));
            EXPECT_EQ(hexOf(out), ref) << "memory";
            EXPECT_EQ(vorntest::bytesOf(copy), v) << "copy of memory source";

            FileDataSource file;
            ASSERT_TRUE(file.openDataSourceFileUtf8(paths[n].c_str(), log));
            DataBuffer fout;
            // The file run passes null for the copy buffer, showing that the copy is optional and
            // does not affect the digest.
            ASSERT_TRUE(e.run(file, nullptr, log, nullptr, fout));
            EXPECT_EQ(hexOf(fout), ref) << "file";
            EXPECT_TRUE(log.errors.empty());
        }
    }
}

TEST_F(HashDataSourceTest, RegistryDispatchesEveryComputedId)
{
    for (const Engine& e : engines()) {
        for (size_t n : kLengths) {
            SCOPED_TRACE(std::string(e.name) + " id " + std::to_string(e.registryId) + " over " +
                         std::to_string(n) + " bytes");
            std::vector<unsigned char> v = pattern(n);
            FileDataSource file;
            RecordingLog log;
            ASSERT_TRUE(file.openDataSourceFileUtf8(paths[n].c_str(), log));
            DataBuffer out, copy;
            // The registry must replace this text. The SHA-256 function called directly appends
            // instead, as a later test shows, so the clearing has to happen on the registry's
            // path.
            out.appendStr("stale bytes");
            ASSERT_TRUE(_vnHash::hashDataSource(file, e.registryId, &copy, out, nullptr, log));
            EXPECT_EQ(hexOf(out), want(e, n));
            EXPECT_EQ(vorntest::bytesOf(copy), v) << "copy receives every byte";
        }
    }
}

TEST_F(HashDataSourceTest, MonitorThatNeverAbortsCountsEveryByte)
{
    std::vector<unsigned char> v = pattern(100000);
    for (const Engine& e : engines()) {
        SCOPED_TRACE(e.name);
        MemoryDataSource mem;
        mem.initializeMemSource((const char*)v.data(), (unsigned)v.size());
        // No event object is attached, so nothing can request an abort. The total is ten times the
        // data size, which keeps the consumed amount distinct from the total when it is checked.
        ProgressMonitor pm(nullptr, 0, 100, 1000000);
        RecordingLog log;
        DataBuffer out;
        ASSERT_TRUE(e.run(mem, &pm, log, nullptr, out));
        EXPECT_EQ(hexOf(out), want(e, 100000));
        // Five pieces of 20,000 must add up to exactly 100,000; a piece counted twice or left out
        // would show here.
        EXPECT_EQ(pm.amountConsumed_64(), 100000);
    }
}

TEST_F(HashDataSourceTest, AbortThroughMonitorEndsWithFalse)
{
    // The wording differs between engines ("Digest MD5 aborted" but "MD4 aborted"), so the texts
    // are listed in full instead of being built from the name.
    const std::map<std::string, std::string> messages = {
        {"MD5", "Digest MD5 aborted by application"},  {"MD4", "MD4 aborted by application"},
        {"MD2", "Digest MD2 aborted by application"},  {"SHA-1", "Digest SHA1 aborted by application"},
        {"SHA-256", "SHA-256 aborted by application"}, {"SHA-384", "SHA-384 aborted by application"},
        {"SHA-512", "SHA-512 aborted by application"}, {"RIPEMD-128", "RIPEMD128 aborted by application"},
        {"RIPEMD-160", "RIPEMD160 aborted by application"}, {"RIPEMD-256", "RIPEMD256 aborted by application"},
        {"RIPEMD-320", "RIPEMD320 aborted by application"},
    };
    std::vector<unsigned char> v = pattern(100000);
    for (const Engine& e : engines()) {
        // Both routes must give the same error text, call count and copy size.
        for (bool viaRegistry : {false, true}) {
            SCOPED_TRACE(std::string(e.name) + (viaRegistry ? " through the registry" : " direct"));
            MemoryDataSource mem;
            mem.initializeMemSource((const char*)v.data(), (unsigned)v.size());
            AbortOnPercent ev;
            // The total equals the data size, so the first 20,000-byte piece is already 20 percent
            // and triggers a percentage report.
            ProgressMonitor pm(&ev, 0, 100, (int64_t)v.size());
            RecordingLog log;
            DataBuffer out, copy;
            bool ok = viaRegistry ? _vnHash::hashDataSource(mem, e.registryId, &copy, out, &pm, log)
                                  : e.run(mem, &pm, log, &copy, out);
            EXPECT_FALSE(ok);
            EXPECT_EQ(ev.percentCalls, 1) << "reading stops at the first abort";
            EXPECT_EQ(copy.getSize(), 20000u) << "only the first piece was read";
            // Exactly one entry: the engine logs the abort and the registry adds no second
            // message.
            ASSERT_EQ(log.errors.size(), 1u);
            EXPECT_EQ(log.errors[0], messages.at(e.name));
            // The SHA-1, MD2 and RIPEMD engines keep the digest of the bytes
            // consumed.
            if (viaRegistry && e.registryId != 1 && e.registryId != 4 && e.registryId < 9) {
                EXPECT_EQ(out.getSize(), 0u) << "no digest after an abort";
            }
        }
    }
}

TEST_F(HashDataSourceTest, Sha1AbortLeavesDigestOfConsumedPiece)
{
    std::vector<unsigned char> v = pattern(100000);
    MemoryDataSource mem;
    mem.initializeMemSource((const char*)v.data(), (unsigned)v.size());
    AbortOnPercent ev;
    ProgressMonitor pm(&ev, 0, 100, (int64_t)v.size());
    RecordingLog log;
    DataBuffer out;
    // The digest of the consumed piece must replace this text, even though the call reports
    // failure. A caller therefore cannot take a filled buffer as a sign of success and has to look
    // at the return value.
    out.appendStr("old");
    EXPECT_FALSE(Sha1::digestDataSource(mem, &pm, log, out, nullptr));
    DataBuffer ref;
    // The reference covers the first 20,000 bytes, the one piece read before the abort took
    // effect.
    Sha1::sha1_bytes(v.data(), 20000, ref);
    EXPECT_EQ(hexOf(out), hexOf(ref));
}

TEST_F(HashDataSourceTest, Sha2AbortEmptiesOutButSuccessAppends)
{
    std::vector<unsigned char> v = pattern(100000);
    {
        MemoryDataSource mem;
        mem.initializeMemSource((const char*)v.data(), (unsigned)v.size());
        AbortOnPercent ev;
        ProgressMonitor pm(&ev, 0, 100, (int64_t)v.size());
        RecordingLog log;
        DataBuffer out;
        // An abort clears the whole buffer, including bytes that were there before the call.
        out.appendStr("old");
        EXPECT_FALSE(Sha2::calcSha256DataSource(mem, out, &pm, log, nullptr));
        EXPECT_EQ(out.getSize(), 0u);
    }
    {
        MemoryDataSource mem;
        mem.initializeMemSource((const char*)v.data(), 1);
        RecordingLog log;
        DataBuffer out;
        // On success the 32 digest bytes follow the existing two, giving 34, and the hex still
        // starts with 6162 for "ab". Callers that reuse a buffer must empty it first if they want
        // the digest alone.
        out.appendStr("ab");
        ASSERT_TRUE(Sha2::calcSha256DataSource(mem, out, nullptr, log, nullptr));
        ASSERT_EQ(out.getSize(), 2u + 32u);
        EXPECT_EQ(hexOf(out).substr(0, 4), "6162");
    }
}

TEST(HashDataSourceEdges, Md4NullDigestFailsWithoutReading)
{
    std::vector<unsigned char> v = pattern(10);
    MemoryDataSource mem;
    mem.initializeMemSource((const char*)v.data(), 10);
    RecordingLog log;
    DataBuffer copy;
    Md4 m;
    // The null digest pointer is rejected before any input is consumed: the copy stays empty and
    // the source position stays at 0, so the source could still be read from its start.
    EXPECT_FALSE(m.digestDataSource(mem, nullptr, log, nullptr, &copy));
    EXPECT_EQ(copy.getSize(), 0u);
    EXPECT_EQ(mem.getPosition64(), 0u);
}

TEST(HashDataSourceEdges, EmptySourceGivesRfcEmptyDigests)
{
    struct Case {
        int id;
        const char* hex;
    };
    // The ids are those of the engines() table. With no input the digest depends on padding and
    // finalisation alone, so fixed values suffice and neither python nor a one-shot form is
    // needed.
    const Case cases[] = {
        {8, "31d6cfe0d16ae931b73c59d7e0c089c0"},  // RFC 1320
        {4, "8350e5a3e24c153df2275c9f80692773"},  // RFC 1319
        {5, "d41d8cd98f00b204e9800998ecf8427e"},  // RFC 1321
        {9, "cdf26213a150dc3ecb610f18f6b38b46"},  // RIPEMD-128
        {10, "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {11, "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
        {12, "22d65d5661536cdc75c1fdf5c6de7b41b9f27325ebc61e8557177d705a0ec880151c3a32a00899b8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Left without initializeMemSource, the source acts as an empty one, and hashing it has to
        // succeed.
        MemoryDataSource mem;
        RecordingLog log;
        DataBuffer out;
        ASSERT_TRUE(_vnHash::hashDataSource(mem, c.id, nullptr, out, nullptr, log));
        EXPECT_EQ(hexOf(out), c.hex);
    }
}

TEST(HashDataSourceEdges, RefusedIds)
{
    struct Case {
        const char* name;
        int id;
        const char* error;
        const char* hashAlg;
    };
    // The engines() table uses ids 1 to 12 except 6, so the cases cover the gap, the first id past
    // the end, zero and a negative value.
    const Case cases[] = {
        {"HAVAL", 6, "Invalid hash algorithm ID", "6"},
        {"GOST", 13, "Invalid hash algorithm ID", "13"},
        {"zero", 0, "Invalid hash algorithm ID", "0"},
        {"negative", -1, "Invalid hash algorithm ID", "-1"},
    };
    std::vector<unsigned char> v = pattern(100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDataSource mem;
        mem.initializeMemSource((const char*)v.data(), 100);
        RecordingLog log;
        DataBuffer out;
        // A refused id must also clear old content, so that it cannot be mistaken for a digest.
        out.appendStr("stale");
        EXPECT_FALSE(_vnHash::hashDataSource(mem, c.id, nullptr, out, nullptr, log));
        EXPECT_EQ(out.getSize(), 0u);
        ASSERT_EQ(log.errors.size(), 1u);
        EXPECT_EQ(log.errors[0], c.error);
        // The rejected id is logged under this tag in signed decimal, so -1 appears as "-1" and
        // not as a large unsigned number.
        EXPECT_EQ(log.value("hashAlg"), c.hashAlg);
    }
}

}  // namespace
