// Every digest against python3's hashlib (and MD4 against the openssl tool)
// for all lengths 0..300, fed in one call and split at every offset.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/vnBufferSet.h"
#include "crypto/Md4.h"
#include "crypto/Md5.h"
#include "crypto/Sha1.h"
#include "crypto/Sha2.h"
#include "crypto/vnHash.h"

namespace {

// Compares the digest engines with digests computed by outside tools over messages that both sides
// build from one formula. The fixture runs python3 once for the suite and keeps the digests by
// algorithm and length; its tests then use the message length as the index. The engine table ties
// python's algorithm name to the registry id and to a function that feeds the engine in two calls.
// MD4 has its own test through the openssl tool. When a tool can't deliver, the tests skip instead
// of failing. The limit is inclusive, so each algorithm has 301 digests.
const int kMaxLen = 300;

// Message of length n; the same formula is used by the python side.
std::vector<unsigned char> message(int n)
{
    std::vector<unsigned char> v((size_t)n);
    // The length is part of the formula, so a shorter message is not a prefix of a longer one. For
    // n = 3 the bytes are 58, 189 and 64 (320 & 255).
    for (int i = 0; i < n; ++i)
        v[(size_t)i] = (unsigned char)((i * 131 + n * 17 + 7) & 0xFF);
    return v;
}

// Must stay in step with message(), or the comparisons that use it fail. It uses the variable n of
// the script around it, and it may hold no single quote because the shell command wraps the script
// in them.
const char* kPythonMessage = "bytes(((i*131+n*17+7)&255) for i in range(n))";

// alg -> digests by length, from one python run.
std::map<std::string, std::vector<std::string>> referenceDigests(bool* ok)
{
    std::string script = std::string("import hashlib\n"
                                     "for a in (\"md5\",\"sha1\",\"sha256\",\"sha384\",\"sha512\"):\n"
                                     "  for n in range(") +
                         std::to_string(kMaxLen + 1) + "):\n    print(a, n, hashlib.new(a, " + kPythonMessage +
                         ").hexdigest())\n";
    std::string out = vorntest::runCommand("python3 -c '" + script + "'", ok);
    std::map<std::string, std::vector<std::string>> ref;
    std::istringstream is(out);
    std::string alg, digest;
    int n;
    // Each output line gives a name, a length and a hex digest; reading stops at the first one
    // that does not parse.
    while (is >> alg >> n >> digest) {
        auto& v = ref[alg];
        // A digest is stored only when its length is the next index, so ref[alg][n] belongs to
        // length n. If the line for 5 were lost, the vector would stay at 5 entries and the size
        // check in SetUp would report it.
        if ((int)v.size() == n)
            v.push_back(digest);
    }
    return ref;
}

std::string hex(const unsigned char* p, size_t n) { return vorntest::toHex(p, n); }
std::string hex(const DataBuffer& db) { return vorntest::toHex(db.getData2(), db.getSize()); }

// One engine fed as [0, split) then [split, n).
struct Engine {
    const char* alg;
    int hashId;
    std::string (*twoCalls)(const unsigned char* p, int n, int split);
};

std::string md5Two(const unsigned char* p, int n, int split)
{
    Md5 m;
    // With split 0 the first call is empty, with split n the second one is; neither may disturb
    // the state. No initialize call comes first, so this also relies on the constructor's reset.
    m.update(p, (unsigned)split);
    m.update(p + split, (unsigned)(n - split));
    unsigned char d[16];
    m.final(d);
    return hex(d, 16);
}

std::string sha1Two(const unsigned char* p, int n, int split)
{
    Sha1 s;
    s.initialize();
    s.process(p, (unsigned)split);
    s.process(p + split, (unsigned)(n - split));
    unsigned char d[20];
    s.finalize(d);
    return hex(d, 20);
}

template <int Bits>
std::string sha2Two(const unsigned char* p, int n, int split)
{
    Sha2 s(Bits);
    s.AddData((const char*)p, (unsigned)split);
    s.AddData((const char*)p + split, (unsigned)(n - split));
    // 64 bytes hold the longest of the three digests, SHA-512; digestLen() then limits the hex to
    // the bytes that belong to this variant.
    unsigned char d[64];
    s.FinalDigest((char*)d);
    return hex(d, (size_t)s.digestLen());
}

// The names are keys into the reference map, so they must be spelled as in the python script's
// list.
const Engine kEngines[] = {
    { "md5", 5, md5Two },
    { "sha1", 1, sha1Two },
    { "sha256", 7, sha2Two<256> },
    { "sha384", 2, sha2Two<384> },
    { "sha512", 3, sha2Two<512> },
};

class HashlibReference : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One python process produces all 1505 digests; starting one for each message would be far
        // slower.
        bool ok = false;
        s_ref = referenceDigests(&ok);
        s_ok = ok;
    }
    void SetUp() override
    {
        if (!s_ok)
            GTEST_SKIP() << "python3 with hashlib is not available";
        // The tests index these vectors by length without a bounds check, so a short one has to
        // stop them here. An algorithm with no output shows up as size 0, because operator[]
        // creates an empty entry.
        for (const Engine& e : kEngines)
            ASSERT_EQ(s_ref[e.alg].size(), (size_t)kMaxLen + 1) << e.alg;
    }
    // Static because gtest builds a new fixture object for each test, while the digests must last
    // for the whole suite.
    static std::map<std::string, std::vector<std::string>> s_ref;
    static bool s_ok;
};

std::map<std::string, std::vector<std::string>> HashlibReference::s_ref;
bool HashlibReference::s_ok = false;

}  // namespace

TEST_F(HashlibReference, OneCallThroughTheRegistry)
{
    for (const Engine& e : kEngines) {
        for (int n = 0; n <= kMaxLen; ++n) {
            auto msg = message(n);
            DataBuffer out;
            _vnHash::doHash(msg.data(), n, e.hashId, out);
            ASSERT_EQ(hex(out), s_ref[e.alg][(size_t)n]) << e.alg << " length " << n;
        }
    }
}

TEST_F(HashlibReference, TwoCallsSplitAtEveryOffset)
{
    for (const Engine& e : kEngines) {
        for (int n = 0; n <= kMaxLen; ++n) {
            auto msg = message(n);
            // Both ends are included, so a message of n bytes has n + 1 splits, which makes 45451
            // for each engine.
            for (int split = 0; split <= n; ++split)
                ASSERT_EQ(e.twoCalls(msg.data(), n, split), s_ref[e.alg][(size_t)n])
                    << e.alg << " length " << n << " split " << split;
        }
    }
}

TEST_F(HashlibReference, ByteRangeSetsOfSmallPieces)
{
    // Each message cut into ranges of 1..9 bytes (the last up to 256 ranges).
    for (const Engine& e : kEngines) {
        for (int n = 0; n <= kMaxLen; n += 7) {
            auto msg = message(n);
            _vnBufferSet set;
            int off = 0, i = 0;
            while (off < n && i < 256) {
                // Range sizes cycle through 1..9, 45 bytes a round, and the last is cut to what is
                // left. The longest message here, 294 bytes, needs 61 ranges, so the limit of 256
                // is not reached.
                int len = std::min(1 + i % 9, n - off);
                set.m_data[i] = msg.data() + off;
                set.m_len[i] = (uint32_t)len;
                off += len;
                ++i;
            }
            // For n = 0 the set has no ranges at all and must still give the digest of the empty
            // message.
            set.m_count = (uint32_t)i;
            DataBuffer out;
            _vnHash::doHashBs(set, e.hashId, out);
            ASSERT_EQ(hex(out), s_ref[e.alg][(size_t)n]) << e.alg << " length " << n;
        }
    }
}

// hashlib has no MD4 here; the openssl tool's legacy provider does.
TEST(OpensslReference, Md4AcrossBlockBoundaries)
{
    // MD4 padding needs at least one byte plus an 8-byte length. So 55 bytes still fit one 64-byte
    // block and 56 need a second; 119 and 120 are the same edge one block later.
    const int lengths[] = { 0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 200, 300 };
    std::string script = "import subprocess\n"
                         "for n in (";
    for (int n : lengths)
        script += std::to_string(n) + ",";
    // The script exits with 1 as soon as openssl fails, which is how a build without MD4 leads to
    // the skip below. With -r the digest is the first word of the output.
    script += std::string("):\n"
                          "  r = subprocess.run([\"openssl\",\"dgst\",\"-md4\",\"-r\",\"-provider\",\"legacy\","
                          "\"-provider\",\"default\"], input=") +
              kPythonMessage +
              ", capture_output=True)\n"
              "  if r.returncode: raise SystemExit(1)\n"
              "  print(n, r.stdout.decode().split()[0])\n";
    bool ok = false;
    std::string out = vorntest::runCommand("python3 -c '" + script + "' 2>/dev/null", &ok);
    if (!ok)
        GTEST_SKIP() << "openssl with the legacy MD4 provider is not available";
    std::istringstream is(out);
    int n, seen = 0;
    std::string digest;
    while (is >> n >> digest) {
        ++seen;
        auto msg = message(n);
        for (int split = 0; split <= n; ++split) {
            Md4 m;
            m.update(msg.data(), (unsigned)split);
            m.update(msg.data() + split, (unsigned)(n - split));
            unsigned char d[16];
            m.final(d);
            ASSERT_EQ(hex(d, 16), digest) << "length " << n << " split " << split;
        }
    }
    // Without this count, empty or cut-off output would let the loop above pass with nothing
    // compared.
    EXPECT_EQ(seen, (int)(sizeof(lengths) / sizeof(lengths[0])));
}
