// Digests, HMACs and CRC-32 of the Crypt2 object: the published known
// answers, openssl dgst / openssl mac and python's zlib.crc32 on random
// bytes, strings and files, in one call and in pieces; and the rules for
// names, ids and slots.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <string>

#include "Crypt2Fixture.h"
#include "DigestVectors.h"
#include "OpensslPeer.h"

using namespace crypt2test;
using vorntest::toHex;

namespace {

// Tied to the scope of the test: a failed ASSERT or an early return still removes the directory.
struct TempDir {
    std::string path = vorntest::makeTempDir("crypt2hash");
    ~TempDir() { vorntest::removeTree(path); }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// The stream's destructor flushes and closes the file, so openssl and python, which run as
// separate processes, see all of it.
void writeFile(const std::string& path, const Bytes& data)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), (std::streamsize)data.size());
}

void setHash(ClsCrypt2& c, const std::string& name)
{
    X n(name);
    c.put_HashAlgorithm(n);
}

// openssl dgst's hex digest of a file.
std::string opensslDigest(const std::string& alg, const std::string& path, bool* ok)
{
    // With -r the tool prints the digest, a space and then the file name, so the part before the
    // first space is the digest. The legacy provider is loaded for old algorithms such as MD4.
    std::string out = vorntest::runCommand("openssl dgst -provider legacy -provider default -" + alg + " -r " + path +
                                               " 2>/dev/null",
                                           ok);
    return out.substr(0, out.find(' '));
}

// Feeds the message through begin, more and final. Ten bytes in pieces of 4 go in as 4, 4 and 2.
// An empty message makes one begin call with no data and no more call, and must still give the
// digest of the empty message.
Bytes digestInPieces(ClsCrypt2& c, const Bytes& m, size_t piece)
{
    D first(Bytes(m.begin(), m.begin() + (long)std::min(piece, m.size())));
    c.HashBeginBytes(first);
    for (size_t off = std::min(piece, m.size()); off < m.size(); off += piece) {
        D more(Bytes(m.begin() + (long)off, m.begin() + (long)std::min(off + piece, m.size())));
        c.HashMoreBytes(more);
    }
    D out;
    c.HashFinal(out);
    return out.bytes();
}

}  // namespace

// The published test messages of every digest: one call and in pieces.
TEST(Crypt2Hash, KnownAnswers)
{
    // kat names the file of test messages and name is what the object is given. rounds and
    // keyLength matter for HAVAL; the other digests get fixed values.
    struct Alg {
        const char* kat;
        const char* name;
        int rounds;
        int keyLength;
    };
    // Some names are spelled with a hyphen or in capitals, "sha-256", "SHA384" and "ripemd-160",
    // so the table also checks that such spellings are understood.
    std::vector<Alg> algs = {{"md2", "md2", 3, 128},          {"md4", "md4", 3, 128},
                             {"md5", "md5", 3, 128},          {"sha1", "sha1", 3, 128},
                             {"sha256", "sha-256", 3, 128},   {"sha384", "SHA384", 3, 128},
                             {"sha512", "sha512", 3, 128},    {"ripemd128", "ripemd128", 3, 128},
                             {"ripemd160", "ripemd-160", 3, 128}, {"ripemd256", "ripemd256", 3, 128},
                             {"ripemd320", "ripemd320", 3, 128}};
    static const char* kHaval[] = {"haval3-128", "haval3-160", "haval3-192", "haval3-224", "haval3-256",
                                   "haval4-128", "haval4-160", "haval4-192", "haval4-224", "haval4-256",
                                   "haval5-128", "haval5-160", "haval5-192", "haval5-224", "haval5-256"};
    // Takes the parameters from the name: in "haval3-160" the character at index 5 is '3', which
    // gives 3 rounds, and the text from index 7 is "160", the digest size in bits, which is passed
    // as KeyLength.
    for (const char* h : kHaval) algs.push_back({h, "haval", h[5] - '0', std::stoi(h + 7)});
    for (const Alg& a : algs) {
        auto kats = vorntest::loadDigestKat(a.kat);
        // Without this an empty list would make the loop below do nothing, and the digest would
        // count as tested.
        ASSERT_FALSE(kats.empty()) << a.kat;
        for (const auto& k : kats) {
            SCOPED_TRACE(std::string(a.kat) + " " + k.name);
            Crypt c;
            setHash(*c, a.name);
            c->put_HavalRounds(a.rounds);
            c->put_KeyLength(a.keyLength);
            Bytes m(k.message.begin(), k.message.end());
            D in(m), out;
            ASSERT_TRUE(c->HashBytes(in, out));
            EXPECT_EQ(toHex(out.bytes()), k.digest);
            // Each piece is one public call; the million-byte messages go in
            // larger pieces.
            for (size_t piece : {size_t(1), size_t(7), size_t(64), size_t(1000)}) {
                // Limits the number of calls. A message of 1,000,000 bytes in pieces of 1 would
                // need a million, so the piece becomes 1,000,000 / 97 = 10,309; pieces of 64 need
                // 15,625 calls and stay. The replaced piece cannot be 0, since the message is then
                // longer than 20,000 bytes.
                if (m.size() / piece > 20000) piece = m.size() / 97;
                EXPECT_EQ(toHex(digestInPieces(*c, m, piece)), k.digest) << piece;
            }
        }
    }
}

// Random bytes, text and files against openssl dgst, and through the
// ENC forms.
TEST(Crypt2Hash, AgreeWithOpensslOnRandomInput)
{
    // MD4 and RIPEMD-160 come from openssl's legacy provider, and one missing algorithm would fail
    // the whole comparison.
    if (!vorntest::haveOpensslLegacy()) GTEST_SKIP() << "openssl with its legacy provider is needed";
    TempDir dir;
    unsigned seed = 5;
    for (const char* alg : {"sha1", "sha256", "sha384", "sha512", "md5", "md4", "ripemd160"}) {
        // 55 is the longest message whose padding still fits one 64-byte block, since 55 + 1 + 8 =
        // 64. 64 fills a block exactly and forces a second one for the padding. The largest size
        // makes many blocks and leaves a remainder.
        for (size_t n : {size_t(0), size_t(55), size_t(64), size_t(1000), size_t(70001)}) {
            SCOPED_TRACE(std::string(alg) + " " + std::to_string(n));
            Bytes m = vorntest::randomBytes(n, seed++);
            writeFile(dir.file("m"), m);
            bool ok = false;
            std::string ref = opensslDigest(alg, dir.file("m"), &ok);
            ASSERT_TRUE(ok);
            Crypt c;
            setHash(*c, alg);
            D in(m), out;
            c->HashBytes(in, out);
            EXPECT_EQ(toHex(out.bytes()), ref);
            // 333 is a multiple of neither 64 nor 128, so pieces end inside a block and the rest
            // has to be carried to the next call.
            EXPECT_EQ(toHex(digestInPieces(*c, m, 333)), ref);
            X path(dir.file("m"));
            D fileDigest;
            ASSERT_TRUE(c->HashFile(path, fileDigest, nullptr));
            EXPECT_EQ(toHex(fileDigest.bytes()), ref);
            X hex("hex"), enc;
            c->put_EncodingMode(hex);
            ASSERT_TRUE(c->HashFileENC(path, enc, nullptr));
            std::string lower;
            // openssl prints lower-case digits, so the encoded digest is brought to lower case
            // before comparing. The cast is needed because tolower is undefined for a negative
            // char.
            for (char ch : enc.str()) lower += (char)std::tolower((unsigned char)ch);
            EXPECT_EQ(lower, ref);
        }
    }
    // Text through Charset: the digest of its UTF-8 bytes.
    Crypt c;
    // The text is given as UTF-8 bytes, and python gets the same characters as escapes and encodes
    // them itself, so the two agree only if Charset led to UTF-8.
    X utf8("utf-8"), text("h\xc3\xa9llo w\xc3\xb6rld"), b64("base64"), enc;
    c->put_Charset(utf8);
    setHash(*c, "sha256");
    c->put_EncodingMode(b64);
    ASSERT_TRUE(c->HashStringENC(text, enc));
    bool ok = false;
    std::string ref = vorntest::runPython(
        "import hashlib,base64;print(base64.b64encode(hashlib.sha256(\"h\\u00e9llo w\\u00f6rld\".encode()).digest())"
        ".decode())",
        &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(enc.str(), ref);
    // The same text through begin and final has to use Charset and EncodingMode just as the
    // one-shot call does.
    ASSERT_TRUE(c->HashBeginString(text));
    ASSERT_TRUE(c->HashFinalENC(enc));
    EXPECT_EQ(enc.str(), ref);
}

TEST(Crypt2Hash, NamesIdsAndSlots)
{
    Crypt c;
    X s;
    setHash(*c, "SHA-256");
    c->get_HashAlgorithm(s);
    EXPECT_EQ(s.str(), "sha256");
    // A name that is not known falls back to sha1. It does not keep the sha256 set before.
    setHash(*c, "whirlpool");
    c->get_HashAlgorithm(s);
    EXPECT_EQ(s.str(), "sha1");
    // GOST has no engine: SHA-1, and the one-shot digest says so afterwards;
    // the file digest leaves the id alone.
    TempDir dir;
    writeFile(dir.file("abc"), Bytes{'a', 'b', 'c'});
    setHash(*c, "gost");
    c->get_HashAlgorithm(s);
    EXPECT_EQ(s.str(), "GOST R 34.11-94");
    X path(dir.file("abc"));
    D fileDigest;
    ASSERT_TRUE(c->HashFile(path, fileDigest, nullptr));
    // The SHA-1 of "abc", the same value that the other SHA-1 checks in this test expect.
    EXPECT_EQ(toHex(fileDigest.bytes()), "a9993e364706816aba3e25717850c26c9cd0d89d");
    c->get_HashAlgorithm(s);
    EXPECT_EQ(s.str(), "GOST R 34.11-94");
    D abc(Bytes{'a', 'b', 'c'}), out;
    // HashBytes has a side effect the file call lacks: it replaces the id, so the name read
    // afterwards is sha1. A change that moves this step would alter what the getter reports.
    c->HashBytes(abc, out);
    EXPECT_EQ(toHex(out.bytes()), "a9993e364706816aba3e25717850c26c9cd0d89d");
    c->get_HashAlgorithm(s);
    EXPECT_EQ(s.str(), "sha1");

    // No hash in progress: an empty digest, twice.
    D fin;
    // Finishing without a begin counts as success and yields no bytes. It does not give the digest
    // of an empty message, which would be 20 bytes for SHA-1.
    EXPECT_TRUE(c->HashFinal(fin));
    EXPECT_TRUE(fin.bytes().empty());
    D a(Bytes{'a'}), bc(Bytes{'b', 'c'});
    c->HashBeginBytes(a);
    c->HashMoreBytes(bc);
    c->HashFinal(fin);
    EXPECT_EQ(toHex(fin.bytes()), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // The first HashFinal ended the hash and dropped its state, so a second one is the same as
    // finishing with none in progress.
    c->HashFinal(fin);
    EXPECT_TRUE(fin.bytes().empty());

    // A SHA-384 in progress stays SHA-384 when the name changes within the slot.
    setHash(*c, "sha384");
    c->HashBeginBytes(a);
    // The two share one slot, and the running hash decides how the data goes on. 48 bytes is the
    // SHA-384 size; SHA-256 would give 32.
    setHash(*c, "sha256");
    c->HashMoreBytes(bc);
    c->HashFinal(fin);
    EXPECT_EQ(fin.b.getSize(), 48u);
    // Slots of different families run side by side.
    setHash(*c, "md5");
    c->HashBeginBytes(a);
    setHash(*c, "sha1");
    // Begins a second hash while MD5 is still open. HashMoreBytes and HashFinal act on the family
    // whose name is set at that moment, so the name has to be switched back before each hash is
    // continued.
    c->HashBeginBytes(a);
    c->HashMoreBytes(bc);
    setHash(*c, "md5");
    c->HashMoreBytes(bc);
    c->HashFinal(fin);
    // The MD5 of "abc". It would differ if the SHA-1 begin had reset this slot or if the "bc"
    // meant for SHA-1 had gone into it.
    EXPECT_EQ(toHex(fin.bytes()), "900150983cd24fb0d6963f7d28e17f72");
    setHash(*c, "sha1");
    c->HashFinal(fin);
    EXPECT_EQ(toHex(fin.bytes()), "a9993e364706816aba3e25717850c26c9cd0d89d");

    // HAVAL's size follows KeyLength.
    setHash(*c, "haval");
    c->put_KeyLength(200);
    c->HashBytes(abc, out);
    // 24 bytes are 192 bits: 200 is not a HAVAL size and goes down to the next one below. A value
    // above the range, such as 1000, gives the largest size, 256 bits or 32 bytes.
    EXPECT_EQ(out.b.getSize(), 24u);
    c->put_KeyLength(1000);
    c->HashBytes(abc, out);
    EXPECT_EQ(out.b.getSize(), 32u);

    // A missing file: false and nothing out.
    X missing(dir.file("none"));
    EXPECT_FALSE(c->HashFile(missing, fileDigest, nullptr));
    // fileDigest still held the 20 bytes of the earlier file, so an empty result shows that the
    // failed call cleared it.
    EXPECT_TRUE(fileDigest.bytes().empty());
}

TEST(Crypt2Hash, HmacKnownAnswersAndOpenssl)
{
    auto rows = vorntest::loadVectorRecords("crypto/hmac_kat.txt", 5);
    ASSERT_FALSE(rows.empty());
    for (const auto& r : rows) {
        Crypt c;
        // The second field of a row is a number for the algorithm: 5, 1, 7 and 2 select md5, sha1,
        // sha256 and sha384, and anything else is taken as sha512.
        c->put_HashAlgorithmUtf8(std::stoi(r[1]) == 5 ? "md5" : std::stoi(r[1]) == 1 ? "sha1"
                                 : std::stoi(r[1]) == 7 ? "sha256" : std::stoi(r[1]) == 2 ? "sha384" : "sha512");
        D key(vorntest::fieldBytes(r[2])), data(vorntest::fieldBytes(r[3])), mac;
        c->SetHmacKeyBytes(key);
        ASSERT_TRUE(c->HmacBytes(data, mac));
        // Compares as many digits as the row holds, since an expected value may be cut short. A
        // row with 32 digits checks the first 16 bytes of the MAC.
        EXPECT_EQ(toHex(mac.bytes()).substr(0, r[4].size()), r[4]) << r[0];
    }
    // Ids without an HMAC of their own give HMAC-SHA-1.
    Crypt a, b;
    D key(Bytes(20, 0x0b)), data(Bytes{'H', 'i', ' ', 'T', 'h', 'e', 'r', 'e'}), m1, m2;
    a->put_HashAlgorithmUtf8("ripemd160");
    b->put_HashAlgorithmUtf8("sha1");
    a->SetHmacKeyBytes(key);
    b->SetHmacKeyBytes(key);
    // Both objects have the same key and data, so equal results show that ripemd160 was not used
    // as the inner hash.
    a->HmacBytes(data, m1);
    b->HmacBytes(data, m2);
    EXPECT_EQ(m1.bytes(), m2.bytes());
    // A plain return and not a skip, because the known answers above have already been checked by
    // then.
    if (!vorntest::haveOpensslTool()) return;
    TempDir dir;
    unsigned seed = 77;
    for (const char* alg : {"SHA1", "SHA256", "SHA384", "SHA512", "MD5"}) {
        // HMAC hashes a key that is longer than the block of its digest. 100 bytes is longer than
        // the 64-byte block of MD5, SHA-1 and SHA-256 but fits the 128 bytes of SHA-384 and
        // SHA-512; 200 is longer than both, and 16 is padded in every case.
        for (size_t keyLen : {size_t(0), size_t(16), size_t(100), size_t(200)}) {
            Bytes k = vorntest::randomBytes(keyLen, seed++), m = vorntest::randomBytes(500, seed++);
            writeFile(dir.file("m"), m);
            bool ok = false;
            std::string ref = vorntest::runCommand("openssl mac -digest " + std::string(alg) + " -macopt hexkey:" +
                                                       (keyLen ? toHex(k) : std::string("00")) + " -in " +
                                                       dir.file("m") + " HMAC 2>/dev/null",
                                                   &ok);
            if (keyLen == 0) continue;  // openssl refuses an empty hex key
            ASSERT_TRUE(ok);
            std::string lower;
            for (char ch : ref)
                if (std::isxdigit((unsigned char)ch)) lower += (char)std::tolower((unsigned char)ch);
            // Keeps just the hex digits, which drops the line end of the tool's output.
            Crypt c;
            c->put_HashAlgorithmUtf8(alg);
            D kb(k), mb(m), mac;
            c->SetHmacKeyBytes(kb);
            c->HmacBytes(mb, mac);
            EXPECT_EQ(toHex(mac.bytes()), lower) << alg << " key " << keyLen;
            X hex("hex"), enc, keyText(toHex(k));
            // Sets the same key again, this time decoded from hex text, so the encoded and the
            // binary setter are held to one reference value.
            c->SetHmacKeyEncoded(keyText, hex);
            c->put_EncodingMode(hex);
            c->HmacBytesENC(mb, enc);
            std::string encLower;
            for (char ch : enc.str()) encLower += (char)std::tolower((unsigned char)ch);
            EXPECT_EQ(encLower, lower);
        }
    }
    // A text key and text data in Charset.
    Crypt c;
    X utf8("utf-8"), key2("k\xc3\xa9y"), text("d\xc3\xa4ta"), hex("hex"), enc;
    c->put_Charset(utf8);
    c->put_HashAlgorithmUtf8("sha256");
    c->put_EncodingMode(hex);
    c->SetHmacKeyString(key2);
    ASSERT_TRUE(c->HmacStringENC(text, enc));
    bool ok = false;
    // upper() is needed because the object's hex output has upper-case digits, and here the two
    // strings are compared as they are.
    std::string ref = vorntest::runPython(
        "import hmac,hashlib;print(hmac.new(\"k\\u00e9y\".encode(),\"d\\u00e4ta\".encode(),hashlib.sha256).hexdigest()"
        ".upper())",
        &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(enc.str(), ref);
}

TEST(Crypt2Hash, Crc32AgreesWithZlib)
{
    TempDir dir;
    Crypt c;
    X name("crc32"), other("anything");
    D nine(Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9'}), empty;
    // The algorithm name given here is not a known one, and the result is CRC-32 all the same.
    EXPECT_EQ(c->CrcBytes(other, nine), 0xCBF43926ul);
    // The CRC-32 of no data is 0, the same number that a missing file gives below, so the return
    // value alone does not tell the two apart.
    EXPECT_EQ(c->CrcBytes(name, empty), 0ul);
    unsigned seed = 9;
    // Sizes from a single byte to one well beyond 65,536, so that the file form has to carry the
    // CRC over from one read to the next.
    for (size_t n : {size_t(1), size_t(100), size_t(65536), size_t(300001)}) {
        Bytes m = vorntest::randomBytes(n, seed++);
        writeFile(dir.file("m"), m);
        bool ok = false;
        std::string ref = vorntest::runPython(
            "import zlib;print(zlib.crc32(open(\"" + dir.file("m") + "\",\"rb\").read()))", &ok);
        ASSERT_TRUE(ok);
        D in(m);
        // python prints the CRC as an unsigned decimal number, so the value is turned into decimal
        // text and not into hex.
        EXPECT_EQ(std::to_string(c->CrcBytes(name, in)), ref) << n;
        X path(dir.file("m"));
        EXPECT_EQ(std::to_string(c->CrcFile(name, path, nullptr)), ref) << n;
    }
    X missing(dir.file("none"));
    EXPECT_EQ(c->CrcFile(name, missing, nullptr), 0ul);
}
