// ML-KEM-768 under valgrind's memcheck with its secrets marked undefined
// (tests/support/CtGrind.h): the seed d and z, the message m, the
// decapsulation key, and what comes out of them until it is published
// (ek, ct) or handed back (the shared key). A branch or an address that
// depends on them fails the ctgrind run; run plainly, the cases check
// only that the operations agree. Each case runs on the portable code and
// on the fast path valgrind's CPU shows (AVX2; valgrind hides AVX-512).
#include <gtest/gtest.h>

#include <vector>

#include "CpuPaths.h"
#include "CtGrind.h"
#include "pubkey/MlKem768.h"

namespace {

using Bytes = std::vector<unsigned char>;

class MlKemSecretIndependence : public vorntest::CpuPathTest {};

TEST_P(MlKemSecretIndependence, KeyGenEncapsDecaps)
{
    Bytes seed = vorntest::randomBytes(64, 11), m = vorntest::randomBytes(32, 12);
    Bytes ek(MLKEM768_ENCAPS_KEY_LEN), dk(MLKEM768_DECAPS_KEY_LEN), ct(MLKEM768_CIPHERTEXT_LEN);
    Bytes key(32), back(32), reject(32);

    vorn_test::ctSecret(seed.data(), seed.size());
    mlKem768KeyGen(ek.data(), dk.data(), seed.data());
    vorn_test::ctPublic(ek.data(), ek.size());

    vorn_test::ctSecret(m.data(), m.size());
    ASSERT_TRUE(mlKem768Encaps(ct.data(), key.data(), ek.data(), ek.size(), m.data()));
    vorn_test::ctPublic(ct.data(), ct.size());

    vorn_test::ctSecret(dk.data(), dk.size());
    ASSERT_TRUE(mlKem768Decaps(back.data(), ct.data(), ct.size(), dk.data(), dk.size()));
    Bytes bad = ct;
    bad[100] ^= 0x04;
    ASSERT_TRUE(mlKem768Decaps(reject.data(), bad.data(), bad.size(), dk.data(), dk.size()));

    vorn_test::ctPublic(key.data(), key.size());
    vorn_test::ctPublic(back.data(), back.size());
    vorn_test::ctPublic(reject.data(), reject.size());
    EXPECT_EQ(back, key);
    EXPECT_NE(reject, key);
}

VORN_INSTANTIATE_CPU_PATHS(MlKemSecretIndependence);

}  // namespace
