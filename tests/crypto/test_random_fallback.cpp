// The random source without a readable random device: it still
// initialises (table from the C library generator) and draws.
#include <gtest/gtest.h>

#include <string>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "crypto/VornRand.h"
#include "crypto/vnEntropy.h"
#include "frame/LogBase.h"

// Takes the random source down its path without a device: unusable arguments first, then a device
// path that cannot be opened, then two draws, the counter and an empty reseed. devicePath is
// shared by the whole process, so it is changed before the first draw initialises the source and
// put back at the end.
TEST(RandomSourceFallback, WorksWithoutRandomDevice)
{
    LogNull log;
    unsigned char buf[16];
    EXPECT_FALSE(_vnEntropy::getEntropy(-1, false, buf, log));
    EXPECT_FALSE(_vnEntropy::getEntropy(4, false, nullptr, log));
    EXPECT_FALSE(_vnEntropy::getEntropy(0, false, buf, log)) << "no whole item of 0 bytes";
    EXPECT_TRUE(_vnEntropy::getEntropy(16, false, buf, log));

    _vnEntropy::devicePath = "/nonexistent/urandom";
    EXPECT_FALSE(_vnEntropy::getEntropy(16, false, buf, log));

    DataBuffer a, b;
    ASSERT_TRUE(VornRand::randomBytes(32, a));
    ASSERT_TRUE(VornRand::randomBytes(32, b));
    EXPECT_NE(vorntest::toHex(a.getData2(), 32), vorntest::toHex(b.getData2(), 32));
    // Holds only while nothing earlier in the process has taken a counter value.
    EXPECT_EQ(VornRand::getUniqueCounter32(), 1u);

    DataBuffer none;
    EXPECT_TRUE(VornRand::prngReseed(none));
    DataBuffer c;
    ASSERT_TRUE(VornRand::randomBytes(32, c));
    EXPECT_NE(vorntest::toHex(c.getData2(), 32), vorntest::toHex(b.getData2(), 32));
    _vnEntropy::devicePath = "/dev/urandom";
}
