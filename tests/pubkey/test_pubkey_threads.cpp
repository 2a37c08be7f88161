// Keys used from several threads at once: one RSA record signing on four
// threads (its blinding pair is shared state), RSA-2048 and -3072 on the
// IFMA code's scalar model, and ECDSA and ECDH on one curve whose tables
// are built by whichever thread comes first.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "crypto/vnPrngR250.h"
#include "pubkey/Rsa2.h"
#include "pubkey/VornMont.h"
#include "pubkey/rsa_key.h"
#include "pubkey/vnEccKey.h"
#include "pubkey_test_util.h"

using namespace pktest;

TEST(PubkeyThreads, OneRsaRecordSignsOnFourThreads)
{
    _vnPublicKey holder;
    LogNull log;
    ASSERT_TRUE(loadKeyFile(fixture("rsa1024.pem"), holder, true, log));
    rsa_key& key = *holder.getRsaKey_careful();
    const unsigned char in[4] = { 4, 3, 2, 1 };
    DataBuffer want;
    ASSERT_TRUE(Rsa2::exptmod(in, 4, 1, key, false, want, log));
    const std::string wantHex = vorntest::hexOf(want);
    std::atomic<int> wrong(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            LogNull quiet;
            for (int i = 0; i < 3 * rsa_key::kBlindingUses; ++i) {
                DataBuffer out;
                if (!Rsa2::exptmod(in, 4, 1, key, false, out, quiet) || vorntest::hexOf(out) != wantHex)
                    ++wrong;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Signing (both CRT halves at once) and verifying (the public modulus's
// constants in each thread's cache) on four threads with the IFMA code on
// its model, against the signature the CPU's own path makes.
TEST(PubkeyThreads, RsaOnFourThreadsOnTheIfmaModel)
{
    for (const char* name : { "rsa2048.pem", "rsa3072.pem" }) {
        SCOPED_TRACE(name);
        _vnPublicKey holder;
        LogNull log;
        ASSERT_TRUE(loadKeyFile(fixture(name), holder, true, log));
        rsa_key& key = *holder.getRsaKey_careful();
        const unsigned char in[4] = { 4, 3, 2, 1 };
        DataBuffer want;
        ASSERT_TRUE(Rsa2::exptmod(in, 4, 1, key, false, want, log));
        const std::string wantHex = vorntest::hexOf(want);
        struct Model {
            Model() { VornMont::emulateIfmaForTests(true); }
            ~Model() { VornMont::emulateIfmaForTests(false); }
        } model;
        std::atomic<int> wrong(0);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                LogNull quiet;
                for (int i = 0; i < 3; ++i) {
                    DataBuffer sig, back;
                    if (!Rsa2::exptmod(in, 4, 1, key, false, sig, quiet) || vorntest::hexOf(sig) != wantHex ||
                        !Rsa2::exptmod(sig.getData2(), sig.getSize(), 0, key, false, back, quiet) ||
                        vorntest::hexOf(back) != "04030201")
                        ++wrong;
                }
            });
        }
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(wrong.load(), 0);
    }
}

TEST(PubkeyThreads, EccOnFourThreads)
{
    std::atomic<int> wrong(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            LogNull log;
            _vnPrngR250 prng;
            const char* curve = t % 2 ? "secp384r1" : "secp256k1";
            for (int i = 0; i < 8; ++i) {
                _vnEccKey a, b;
                DataBuffer sig, ab, ba;
                bool valid = false;
                const unsigned char hash[32] = { (unsigned char)i, 1, 2, 3 };
                if (!a.generateNewKey(StringBuffer(curve), prng, log) ||
                    !b.generateNewKey(StringBuffer(curve), prng, log) || !a.signHash(hash, 32, prng, sig, log) ||
                    !a.verifyHash(sig.getData2(), sig.getSize(), hash, 32, valid, log) || !valid ||
                    !a.sharedSecret(b, ab, log) || !b.sharedSecret(a, ba, log) ||
                    vorntest::hexOf(ab) != vorntest::hexOf(ba))
                    ++wrong;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}
