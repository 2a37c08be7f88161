// The ring buffer StreamingBuffer: capacity limits, wrapping writes and
// reads, the two readable chunks, discards and clearing.
#include <gtest/gtest.h>

#include <string>

#include "io/StreamingBuffer.h"

TEST(RingBuffer, InitialisationAndLimits)
{
    StreamingBuffer rb;
    char buf[16];
    // Before initialisation the capacity is zero, so writes and reads move nothing and return 0
    // instead of failing in some other way.
    EXPECT_EQ(0u, rb.writeData("abc", 3)) << "nothing fits before initialisation";
    EXPECT_EQ(0u, rb.readData(buf, 3));
    EXPECT_FALSE(rb.initializeStreamingBuf(0));
    ASSERT_TRUE(rb.initializeStreamingBuf(8));
    EXPECT_EQ(8u, rb.getNumFreeBytes());
    EXPECT_EQ(0u, rb.getNumDataBytes());
    // A write larger than the free space is cut, not refused: of ten bytes the first eight go in.
    // Callers have to use the returned count to know what is still unsent.
    EXPECT_EQ(8u, rb.writeData("0123456789", 10)) << "only the free bytes are taken";
    EXPECT_EQ(0u, rb.getNumFreeBytes());
    EXPECT_EQ(0u, rb.writeData("x", 1));
    EXPECT_EQ(8u, rb.readData(buf, 16));
    EXPECT_EQ(std::string("01234567"), std::string(buf, 8));
    EXPECT_EQ(0u, rb.readData(buf, 16));
    EXPECT_EQ(0u, rb.writeData(nullptr, 3));
}

TEST(RingBuffer, WrapsAndReportsTwoChunks)
{
    StreamingBuffer rb;
    ASSERT_TRUE(rb.initializeStreamingBuf(8));
    char buf[16];
    ASSERT_EQ(8u, rb.writeData("ABCDEFGH", 8));
    ASSERT_EQ(4u, rb.readData(buf, 4));
    // The buffer was full and four bytes were read, so reading now stands at index 4 and writing
    // has wrapped to index 0. The two new bytes land in indexes 0 and 1, giving 4 + 2 readable
    // bytes.
    ASSERT_EQ(2u, rb.writeData("ij", 2));
    EXPECT_EQ(6u, rb.getNumDataBytes());
    EXPECT_EQ(2u, rb.getNumFreeBytes());

    char* first = nullptr;
    char* second = nullptr;
    unsigned int firstLen = 0, secondLen = 0;
    rb.getChunks(&first, &firstLen, &second, &secondLen);
    ASSERT_EQ(4u, firstLen);
    ASSERT_EQ(2u, secondLen);
    EXPECT_EQ(std::string("EFGH"), std::string(first, firstLen)) << "from index 4";
    EXPECT_EQ(std::string("ij"), std::string(second, secondLen)) << "then from index 0";
    // Both chunks point into the one ring block, four bytes apart at their starts, so they are
    // views of the stored data and not copies.
    EXPECT_EQ(first - 4, second);

    ASSERT_EQ(6u, rb.readData(buf, 16));
    EXPECT_EQ(std::string("EFGHij"), std::string(buf, 6));

    // An emptied buffer starts again at index 0: one chunk.
    ASSERT_EQ(3u, rb.writeData("xyz", 3));
    rb.getChunks(&first, &firstLen, &second, &secondLen);
    EXPECT_EQ(3u, firstLen);
    EXPECT_EQ(0u, secondLen);
    EXPECT_EQ(nullptr, second);
}

TEST(RingBuffer, LongRunKeepsOrder)
{
    StreamingBuffer rb;
    ASSERT_TRUE(rb.initializeStreamingBuf(13));
    std::string in, out;
    unsigned int counter = 0;
    char buf[13];
    for (int step = 0; step < 500; ++step) {
        // Writes offer 0 to 10 bytes and reads ask for 0 to 8. Writes average more than reads, so
        // the ring fills up and the loop also covers writes that are cut short.
        unsigned int w = (step * 7) % 11;
        char chunk[11];
        for (unsigned int i = 0; i < w; ++i)
            chunk[i] = (char)('a' + (counter + i) % 26);
        unsigned int took = rb.writeData(chunk, w);
        in.append(chunk, took);
        // The counter moves by what was taken, not by what was offered, so letters that did not
        // fit are offered again in the next step and the sequence has no gap.
        counter += took;
        unsigned int got = rb.readData(buf, (step * 5) % 9);
        out.append(buf, got);
        EXPECT_EQ(13u, rb.getNumFreeBytes() + rb.getNumDataBytes());
    }
    // At most 13 bytes can remain after the loop, so one read of the full capacity drains the ring
    // before the two strings are compared.
    unsigned int got = rb.readData(buf, 13);
    out.append(buf, got);
    EXPECT_EQ(in, out);
}

TEST(RingBuffer, DiscardAndClear)
{
    StreamingBuffer rb;
    ASSERT_TRUE(rb.initializeStreamingBuf(6));
    char buf[8];
    ASSERT_EQ(6u, rb.writeData("abcdef", 6));
    rb.discard(2);
    EXPECT_EQ(4u, rb.getNumDataBytes());
    ASSERT_EQ(2u, rb.readData(buf, 2));
    EXPECT_EQ(std::string("cd"), std::string(buf, 2));
    // Two bytes are left, so a discard of 100 is limited to them and leaves the ring empty.
    rb.discard(100);
    EXPECT_EQ(0u, rb.getNumDataBytes());
    EXPECT_EQ(6u, rb.getNumFreeBytes());

    ASSERT_EQ(3u, rb.writeData("xyz", 3));
    rb.discard();
    EXPECT_EQ(0u, rb.getNumDataBytes());
    EXPECT_EQ(6u, rb.getNumFreeBytes());

    // Clearing gives up the capacity as well as the data: free space drops to 0 and writes take
    // nothing until the buffer is initialised again.
    rb.clear();
    EXPECT_EQ(0u, rb.getNumFreeBytes());
    EXPECT_EQ(0u, rb.writeData("a", 1));
    ASSERT_TRUE(rb.initializeStreamingBuf(4)) << "usable again after clearing";
    EXPECT_EQ(4u, rb.writeData("abcdef", 6));
}
