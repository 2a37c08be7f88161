// The ZipCrc object: the CRC-32 check value of "123456789", the same value
// through the stream in any split, empty inputs, files (missing, empty,
// against python's zlib) and the hexadecimal text.
#include <gtest/gtest.h>

#include "archive/ClsZipCrc.h"
#include "FileFixtures.h"
#include "zip_test_util.h"

using namespace ziptest;

namespace {

// Compares CRC-32 results for whole buffers, streams and files with known values and with python's
// zlib, then checks the hexadecimal text. A stream runs from BeginStream through the MoreData
// calls to EndStream. One object serves all the splits, so BeginStream must discard what the round
// before left behind.
TEST(ZipCrc, CheckValueWholeAndStreamed)
{
    ClsZipCrc* c = ClsZipCrc::createNewCls();
    DB nine(toBytes("123456789"));
    EXPECT_EQ(c->CalculateCrc(nine), 0xCBF43926ul);
    // Splits 0 and 9 make one of the two pieces empty, which must leave the running value
    // unchanged; split 4 feeds "1234" and then "56789".
    for (size_t split : {0u, 1u, 4u, 8u, 9u}) {
        c->BeginStream();
        DB a(toBytes(std::string("123456789").substr(0, split)));
        DB b(toBytes(std::string("123456789").substr(split)));
        c->MoreData(a);
        c->MoreData(b);
        EXPECT_EQ(c->EndStream(), 0xCBF43926ul) << split;
        EXPECT_EQ(c->EndStream(), 0xCBF43926ul) << "read twice";
    }
    DB empty;
    EXPECT_EQ(c->CalculateCrc(empty), 0ul);
    c->BeginStream();
    EXPECT_EQ(c->EndStream(), 0ul);
    c->deleteSelf();
}

TEST(ZipCrc, FilesAndHex)
{
    std::string dir = vorntest::makeTempDir("vn-zipcrc");
    ClsZipCrc* c = ClsZipCrc::createNewCls();
    XS missing(dir + "/missing");
    // A missing file and an empty one both return 0, so only the log text tells failure from
    // success.
    EXPECT_EQ(c->FileCrc(missing, nullptr), 0ul);
    EXPECT_NE(lastError(*c).find("Failed."), std::string::npos);
    writeFileBytes(dir + "/empty", Bytes());
    XS empty(dir + "/empty");
    EXPECT_EQ(c->FileCrc(empty, nullptr), 0ul);
    EXPECT_NE(lastError(*c).find("Success."), std::string::npos);
    const Bytes data = pseudoRandom(300000, 5);
    writeFileBytes(dir + "/data", data);
    XS path(dir + "/data");
    EXPECT_EQ(c->FileCrc(path, nullptr), pythonZlibChecksum("crc32", toStr(data)));

    XString hex;
    EXPECT_TRUE(c->ToHex(0, hex));
    EXPECT_STREQ(hex.getUtf8(), "00000000");
    EXPECT_TRUE(c->ToHex(255, hex));
    EXPECT_STREQ(hex.getUtf8(), "00000000000000FF");
    c->deleteSelf();
    vorntest::removeTree(dir);
}

}  // namespace
