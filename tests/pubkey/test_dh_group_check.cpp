// Diffie-Hellman primes a peer sends: the published groups are known as
// openssl names them; any other number is tested with random bases, so
// openssl's primes pass and a strong pseudoprime to the first eleven prime
// bases does not; an answer is remembered for the process, for a fixed
// number of numbers, and threads asking at once agree.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "pubkey/DhGroupCheck.h"
#include "pubkey/VornMp.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The first INTEGER openssl asn1parse prints: p of DH parameters.
Bytes firstInteger(const std::string& asn1parse)
{
    // Past the tag, the value begins at the next colon. "prim: INTEGER" is 13 characters and has a
    // colon of its own after "prim", so the search for the value's colon starts at 14, beyond the
    // tag.
    size_t at = asn1parse.find("prim: INTEGER");
    // Text without an INTEGER, such as the output of a failed command, gives no bytes. Callers
    // that need a prime assert on the size.
    if (at == std::string::npos)
        return {};
    size_t colon = asn1parse.find(':', at + 14);
    // If the value ends the text without a newline, end is npos and the length becomes huge, which
    // substr cuts to what is left.
    size_t end = asn1parse.find('\n', colon);
    return vorntest::fromHex(asn1parse.substr(colon + 1, end - colon - 1));
}

Bytes groupPrime(const std::string& name)
{
    // Both commands drop their error text, so a group name that openssl does not know ends as an
    // empty result here and not as noise to parse.
    return firstInteger(vorntest::runCommand("openssl genpkey -genparam -algorithm DH -pkeyopt group:" + name +
                                             " 2>/dev/null | openssl asn1parse 2>/dev/null"));
}

// p of a DH parameter file made by openssl dhparam.
Bytes filePrime(const char* name)
{
    return firstInteger(
        vorntest::runCommand(std::string("openssl asn1parse -in '" VORN_TEST_DATA_DIR "/tls/") + name + ".pem'"));
}

// A new random prime of that many bits from openssl.
Bytes freshPrime(int bits)
{
    std::string hex = vorntest::runCommand("openssl prime -generate -hex -bits " + std::to_string(bits));
    // The line end has to go before the digits are counted, or the parity test below would count
    // it as a digit.
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r'))
        hex.pop_back();
    // An odd number of digits gets a leading 0 so that each byte has two: "ABC" becomes "0ABC",
    // the bytes 0A BC.
    return vorntest::fromHex(hex.size() % 2 ? "0" + hex : hex);
}

Bytes toBytes(const mp_int& v)
{
    DataBuffer b;
    VornMp::append_to_db(v, b);
    return Bytes(b.getData2(), b.getData2() + b.getSize());
}

Bytes product(const Bytes& a, const Bytes& b)
{
    // The EXPECT records a failed multiplication but does not stop, so z is returned either way
    // and the test goes on already marked as failed.
    _vnMpInt x, y, z;
    VornMp::from_bytes(x, a.data(), (unsigned)a.size());
    VornMp::from_bytes(y, b.data(), (unsigned)b.size());
    EXPECT_EQ(mp_mul(x, y, z), MP_OKAY);
    return toBytes(z);
}

Bytes plus(const Bytes& a, unsigned k)
{
    _vnMpInt x;
    VornMp::from_bytes(x, a.data(), (unsigned)a.size());
    EXPECT_EQ(mp_add_d(x, k, x), MP_OKAY);
    return toBytes(x);
}

DhGroupCheck::Result check(const Bytes& p, bool* tested = nullptr)
{
    return DhGroupCheck::checkPrime(p.data(), (unsigned)p.size(), tested);
}

}  // namespace

TEST(DhGroupCheck, PublishedGroupsAreKnownAsOpensslNamesThem)
{
    for (const char* name : { "ffdhe2048", "ffdhe3072", "ffdhe4096", "ffdhe6144", "ffdhe8192", "modp_1536", "modp_2048",
                              "modp_3072", "modp_4096", "modp_6144", "modp_8192" }) {
        SCOPED_TRACE(name);
        Bytes p = groupPrime(name);
        // 192 bytes is 1536 bits, the smallest group in the list. An empty result stops here,
        // before the byte edits below index into it.
        ASSERT_GE(p.size(), 192u) << "openssl gave no prime";
        EXPECT_TRUE(DhGroupCheck::isKnownGroup(p.data(), (unsigned)p.size()));
        // Starts as true, so the expectation of false holds only if checkPrime writes the flag.
        bool tested = true;
        EXPECT_EQ(check(p, &tested), DhGroupCheck::kPrime);
        EXPECT_FALSE(tested) << "a published group needs no test";
        Bytes withZero = p;
        // A leading zero byte, as signed big-endian encodings put before a number whose top bit is
        // set, must not hide the group.
        withZero.insert(withZero.begin(), 0);
        EXPECT_TRUE(DhGroupCheck::isKnownGroup(withZero.data(), (unsigned)withZero.size()));
        Bytes other = p;
        // One bit in the middle is flipped. Length and both ends stay right, and the published
        // primes share their all-ones ends, so only a comparison of the inner bytes can tell this
        // number apart.
        other[other.size() / 2] ^= 0x10;
        EXPECT_FALSE(DhGroupCheck::isKnownGroup(other.data(), (unsigned)other.size()));
        other = p;
        // A prefix of a known prime, one byte short, must not match either.
        other.pop_back();
        EXPECT_FALSE(DhGroupCheck::isKnownGroup(other.data(), (unsigned)other.size()));
    }
    // Safe primes of no published group.
    for (const char* file : { "dh1024", "dh2048" }) {
        Bytes p = filePrime(file);
        EXPECT_FALSE(DhGroupCheck::isKnownGroup(p.data(), (unsigned)p.size())) << file;
    }
}

TEST(DhGroupCheck, TestSaysWhatOpensslMade)
{
    Bytes p1024 = filePrime("dh1024"), p1024b = filePrime("dh1024b"), p2048 = filePrime("dh2048");
    ASSERT_FALSE(p1024.empty());
    ASSERT_FALSE(p2048.empty());
    _vnMpInt q;
    VornMp::from_bytes(q, p2048.data(), (unsigned)p2048.size());
    // Halving drops the low bit of the odd p, which gives (p - 1) / 2; 23 would give 11. For a
    // safe prime that is again a prime, yet not a safe one, so the check must ask for primality
    // alone.
    ASSERT_EQ(mp_div_2(q, q), MP_OKAY);
    // The rows go from real key sizes down to the edges. 561 is 3 * 11 * 17, which a plain Fermat
    // test passes for bases that share no factor with it. 1621 squared is 2627641, or 0x281839,
    // and has no smaller prime factor to find. The row for 3 carries a leading zero byte, and 0, 1
    // and no bytes at all count as composite.
    struct Case {
        const char* name;
        Bytes n;
        DhGroupCheck::Result expect;
    } cases[] = {
        { "safe prime of 512 bits", filePrime("dh512"), DhGroupCheck::kPrime },
        { "safe prime of 1023 bits", filePrime("dh1023"), DhGroupCheck::kPrime },
        { "safe prime of 1024 bits", p1024, DhGroupCheck::kPrime },
        { "safe prime of 2048 bits", p2048, DhGroupCheck::kPrime },
        { "(p - 1) / 2 of the safe prime", toBytes(q), DhGroupCheck::kPrime },
        { "product of two 1024-bit primes", product(p1024, p1024b), DhGroupCheck::kComposite },
        { "square of a prime", product(p1024, p1024), DhGroupCheck::kComposite },
        { "2048-bit prime plus 2", plus(p2048, 2), DhGroupCheck::kComposite },
        // 149491 * 747451 * 34233211: passes Miller-Rabin to each of the
        // bases 2 to 31, and no prime below 1620 divides it.
        { "strong pseudoprime to bases 2 to 31", vorntest::fromHex("351591274F9AF9FB"), DhGroupCheck::kComposite },
        { "Carmichael number 561", { 0x02, 0x31 }, DhGroupCheck::kComposite },
        { "prime 1621 above the trial divisors", { 0x06, 0x55 }, DhGroupCheck::kPrime },
        { "1621 squared", { 0x28, 0x18, 0x39 }, DhGroupCheck::kComposite },
        { "2", { 2 }, DhGroupCheck::kPrime },
        { "3", { 0, 3 }, DhGroupCheck::kPrime },
        { "4", { 4 }, DhGroupCheck::kComposite },
        { "1", { 1 }, DhGroupCheck::kComposite },
        { "0", { 0 }, DhGroupCheck::kComposite },
        { "no bytes", {}, DhGroupCheck::kComposite },
    };
    for (const Case& c : cases)
        EXPECT_EQ(check(c.n), c.expect) << c.name;
}

TEST(DhGroupCheck, AnAnswerIsRememberedAndTheOldestGivesWay)
{
    // Fresh random numbers, because the memory lasts for the whole process: a fixture prime could
    // already have been answered by another test, and the first check below must be a real one.
    Bytes prime = freshPrime(1024);
    ASSERT_GE(prime.size(), 127u) << "openssl prime gave nothing";
    Bytes composite = product(prime, freshPrime(512));
    for (const Bytes* n : { &prime, &composite }) {
        DhGroupCheck::Result expect = n == &prime ? DhGroupCheck::kPrime : DhGroupCheck::kComposite;
        // The first check must turn the flag to true and the second must turn it back, so both
        // values are seen to be written.
        bool tested = false;
        EXPECT_EQ(check(*n, &tested), expect);
        EXPECT_TRUE(tested);
        EXPECT_EQ(check(*n, &tested), expect);
        EXPECT_FALSE(tested) << "the second check is remembered";
    }
    // As many other numbers as are remembered push the first out.
    for (int i = 1; i <= DhGroupCheck::kRemembered; ++i) {
        // The composite is odd, so adding 2, 4, 6 and so on gives distinct odd numbers that were
        // not asked before. Their answers do not matter, only that each takes a place. With room
        // for four, say, the order prime, composite, c1 to c4 leaves just c1 to c4.
        bool tested = false;
        check(plus(composite, 2 * i), &tested);
        EXPECT_TRUE(tested) << i;
    }
    bool tested = false;
    EXPECT_EQ(check(prime, &tested), DhGroupCheck::kPrime);
    EXPECT_TRUE(tested) << "the oldest answer was given up";
}

TEST(DhGroupCheck, ThreadsAskingAtOnceAgree)
{
    // A new prime has no remembered answer, so the threads can meet in the middle of the first
    // test and not just read a stored result.
    Bytes prime = freshPrime(1024);
    Bytes composite = product(prime, freshPrime(1024));
    ASSERT_FALSE(prime.empty());
    std::vector<std::thread> threads;
    // One counter for each thread: no two threads write the same element, so the counts need no
    // lock.
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 4; ++i) {
                if (check(prime) != DhGroupCheck::kPrime)
                    ++wrong[t];
                if (check(composite) != DhGroupCheck::kComposite)
                    ++wrong[t];
            }
        });
    // The counters are read only after the joins, which also order the threads' writes before the
    // reads.
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(wrong[t], 0) << t;
    // After the race the answer must have been stored: this check has to find it and set the flag
    // to false.
    bool tested = true;
    EXPECT_EQ(check(prime, &tested), DhGroupCheck::kPrime);
    EXPECT_FALSE(tested);
}
