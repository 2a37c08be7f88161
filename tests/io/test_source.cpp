// Data sources over memory: reads and the end flag, seeks, signature scans,
// the delivery steps (count, CRC-32, decoder, progress and abort), bulk
// copies into an Output, the CRC scan, discarding, and the read-ahead
// stage BufferedSource.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "frame/ProgressEvent.h"
#include "frame/ProgressMonitor.h"
#include "io/BufferedSource.h"
#include "io/DataSource.h"
#include "io/DataTransform.h"
#include "io/MemoryDataSource.h"
#include "io/Output.h"
#include "RecordingLog.h"
#include "FileFixtures.h"

namespace {

// Collects what reaches _writeBytes; can be told to fail a given write.
class RecordingOutput : public Output {
public:
    bool _writeBytes(const char* d, unsigned int n, ProgressMonitor*, LogBase&) override
    {
        ++calls;
        // Calls are counted from 1, so the default of 0 never fails. A refused write is counted
        // but leaves no data and no size behind.
        if (failAt && calls == failAt)
            return false;
        data.append(d, n);
        sizes.push_back(n);
        return true;
    }
    std::string data;
    std::vector<unsigned int> sizes;
    int calls = 0;
    int failAt = 0;
};

// XOR with a position-dependent key so that a skipped or repeated chunk
// shows up in the result.
class XorTransform : public DataTransform {
public:
    // The counter is optional. When given, it must outlive the transform, because the destructor
    // adds to it.
    explicit XorTransform(int* deleted = nullptr) : m_deleted(deleted) {}
    ~XorTransform() override
    {
        if (m_deleted)
            ++*m_deleted;
    }
    bool _transformDecode(unsigned char* b, unsigned int n, LogBase&) override
    {
        // The key depends on a position that carries over from one call to the next, so the result
        // does not depend on how the data is split into chunks, as long as they arrive once and in
        // order.
        for (unsigned int i = 0; i < n; ++i)
            b[i] ^= (unsigned char)(0x5A + m_pos++);
        return true;
    }
    unsigned int m_pos = 0;
    int* m_deleted;
};

// Applies the same key in a single pass from position 0, which is what a chunked decode must add
// up to.
std::string xorExpected(const std::string& s)
{
    std::string r = s;
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = (char)(r[i] ^ (unsigned char)(0x5A + (unsigned int)i));
    return r;
}

std::string pseudoRandom(size_t n, unsigned seed = 7)
{
    std::string s(n, '\0');
    unsigned x = seed;
    for (size_t i = 0; i < n; ++i) {
        // A linear congruential step; unsigned overflow wraps by definition, so a seed gives the
        // same bytes on each run. The byte is taken from bit 16 upwards because the lowest bits of
        // such a generator repeat after very short periods.
        x = x * 1103515245u + 12345u;
        s[i] = (char)(x >> 16);
    }
    return s;
}

// CRC-32 of the bytes as computed by python3's zlib.
unsigned long pythonCrc32(const std::string& bytes) { return pythonZlibChecksum("crc32", bytes); }

// An application that answers "abort" from its abortAt-th callback on.
struct AbortingEvent : public ProgressEvent {
    // Both callbacks share one counter, so abortAt counts questions to the application whichever
    // way they are asked. Once reached, the answer stays "abort".
    void pevAbortCheck(bool& abort) override { abort = ++calls >= abortAt; }
    void pevPercentDone(int, bool& abort) override { abort = ++calls >= abortAt; }
    int calls = 0;
    int abortAt = 1;
};

uint32_t g_fakeTick = 1000;
uint32_t fakeTick()
{
    return g_fakeTick += 1000;
}

// The fake clock is installed before the monitor takes its first tick, and
// moves a second per reading, so every heartbeat check asks the application.
struct FakeClock {
    FakeClock() { ProgressMonitor::setTickSource(fakeTick); }
    // Removes the fake clock again so that it does not carry over into later tests.
    ~FakeClock() { ProgressMonitor::setTickSource(nullptr); }
};

// The order here matters. The base class is built before the members, so the clock is in place
// when the monitor starts, and the event is declared before the monitor that receives its address.
// Destruction runs the other way round.
class AbortMonitor : private FakeClock {
public:
    AbortMonitor() : pm(&ev, 1, 100, 1000000) {}
    AbortingEvent ev;
    ProgressMonitor pm;
};

// Hands out at most `piece` bytes per read and keeps no seek of its own,
// so the base-class discard and copies are what is exercised.
class ChunkySource : public DataSource {
public:
    ChunkySource(const std::string& s, unsigned int piece) : m_data(s), m_piece(piece) {}
    bool _readSource(char* buf, unsigned int max, unsigned int& got, bool& eof, ProgressMonitor*,
                     LogBase&) override
    {
        got = 0;
        eof = false;
        size_t left = m_data.size() - m_pos;
        // The smallest of the caller's room, the piece size and the remaining bytes. The position
        // therefore never passes the end, and the subtraction above cannot wrap.
        unsigned int k = (unsigned int)std::min<size_t>(std::min<size_t>(max, m_piece), left);
        std::memcpy(buf, m_data.data() + m_pos, k);
        m_pos += k;
        got = k;
        // The end is reported together with the last bytes, not by an extra empty read, which is
        // also how the memory source behaves.
        eof = m_pos >= m_data.size();
        return true;
    }
    bool _endOfStream() override { return m_pos >= m_data.size(); }
    std::string m_data;
    size_t m_pos = 0;
    unsigned int m_piece;
};

std::string readAll(DataSource& src, unsigned int piece, LogBase& log)
{
    std::string out;
    std::vector<char> buf(piece);
    // The bound ends the loop even if a source never reports its end, so such a mistake shows up
    // as wrong data and not as a hanging test.
    for (int guard = 0; guard < 100000; ++guard) {
        unsigned int got = 0;
        bool eof = false;
        if (!src.readSource2(buf.data(), piece, got, eof, nullptr, log))
            break;
        // The bytes are appended before the end flag is looked at, because the final read can
        // bring both.
        out.append(buf.data(), got);
        if (eof)
            break;
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// memory source reads

TEST(MemorySource, ReadsInPiecesAndFlagsTheEndWithTheLastBytes)
{
    std::string data = "0123456789abcdefghij";  // 20 bytes
    MemoryDataSource src;
    src.initializeMemSource(data.data(), (unsigned int)data.size());
    LogNull log;
    char buf[8];
    unsigned int got = 0;
    // Starts as true so that the first read has to clear it: 20 bytes in pieces of 8 arrive as 8,
    // 8 and 4, and the flag belongs to the third read alone.
    bool eof = true;
    ASSERT_TRUE(src.readSource2(buf, 8, got, eof, nullptr, log));
    EXPECT_EQ(8u, got);
    EXPECT_FALSE(eof);
    ASSERT_TRUE(src.readSource2(buf, 8, got, eof, nullptr, log));
    EXPECT_EQ(8u, got);
    EXPECT_FALSE(eof);
    ASSERT_TRUE(src.readSource2(buf, 8, got, eof, nullptr, log));
    EXPECT_EQ(4u, got);
    EXPECT_TRUE(eof) << "the read that reaches the size sets the end flag";
    EXPECT_EQ(std::string("ghij"), std::string(buf, 4));
    EXPECT_TRUE(src.endOfStream());
    // Past the end is success with nothing and the end flag, not a failure.
    ASSERT_TRUE(src.readSource2(buf, 8, got, eof, nullptr, log));
    EXPECT_EQ(0u, got);
    EXPECT_TRUE(eof);
    // The empty read past the end adds nothing to the count.
    EXPECT_EQ(20, src.getByteCount64());
}

TEST(MemorySource, BadArgumentsAndEmptySources)
{
    LogNull log;
    char buf[4];
    // Nonzero at the start, so the check for 0 below proves that the read sets it.
    unsigned int got = 9;
    bool eof = true;
    // A source that was never given any data behaves as an empty one: the read succeeds with no
    // bytes and the end flag.
    MemoryDataSource empty;
    EXPECT_TRUE(empty.readSource2(buf, 4, got, eof, nullptr, log));
    EXPECT_EQ(0u, got);
    EXPECT_TRUE(eof);
    EXPECT_TRUE(empty.endOfStream());

    MemoryDataSource src;
    src.initializeMemSource("abc", 3);
    EXPECT_FALSE(src.readSource2(nullptr, 4, got, eof, nullptr, log));
    EXPECT_FALSE(src.readSource2(buf, 0, got, eof, nullptr, log));
    // Refused reads neither move the source nor count.
    EXPECT_EQ(0, src.getByteCount64());
}

TEST(MemorySource, GetCharReturnsEveryByteThenMinusOne)
{
    // 0xFF is the critical byte: returned as a signed char it would be -1 and look like the end of
    // the data. The zero shows that a NUL does not end the source either.
    const char data[] = {'A', (char)0xFF, 0, 'z'};
    MemoryDataSource src;
    src.initializeMemSource(data, 4);
    LogNull log;
    EXPECT_EQ('A', src.getChar(nullptr, log));
    EXPECT_EQ(0xFF, src.getChar(nullptr, log)) << "bytes are returned unsigned";
    EXPECT_EQ(0, src.getChar(nullptr, log));
    EXPECT_EQ('z', src.getChar(nullptr, log)) << "the last byte is delivered";
    EXPECT_EQ(-1, src.getChar(nullptr, log));
    EXPECT_EQ(4, src.getByteCount64());
}

TEST(MemorySource, ReadingIntoItsOwnBlockCountsTheWholeBlockWithoutCopying)
{
    char block[16];
    std::memcpy(block, "0123456789ABCDEF", 16);
    MemoryDataSource src;
    src.initializeMemSource(block, 16);
    LogNull log;
    unsigned int got = 0;
    bool eof = false;
    // Source and target are the same address here, and the read still reports all 16 bytes and
    // reaches the end.
    ASSERT_TRUE(src.readSource2(block, 16, got, eof, nullptr, log));
    EXPECT_EQ(16u, got);
    EXPECT_TRUE(src.endOfStream());
    // From position 3 the remaining bytes would have to move inside the block they are read from,
    // so the same call is now refused.
    src.fseekAbsolute64(3, log);
    EXPECT_FALSE(src.readSource2(block, 16, got, eof, nullptr, log))
        << "away from the start the block cannot be handed out whole";
    EXPECT_EQ(0u, got);
}

// A seek outside the data succeeds and stops at the nearest end, so callers cannot detect an
// overshoot from the return value. The two extreme steps matter because adding LLONG_MAX to
// position 4 would overflow a signed 64-bit value; the clamp has to hold there as well.
TEST(MemorySource, SeeksClampToTheData)
{
    MemoryDataSource src;
    src.initializeMemSource("0123456789", 10);
    LogNull log;
    struct Case {
        const char* name;
        bool absolute;
        long long start;
        long long arg;
        long long expect;
    } cases[] = {
        {"absolute inside", true, 0, 4, 4},
        {"absolute negative", true, 5, -3, 0},
        {"absolute past the end", true, 0, 1000, 10},
        {"relative forward", false, 2, 3, 5},
        {"relative backward", false, 7, -4, 3},
        {"relative before start", false, 3, -10, 0},
        {"relative past end", false, 8, 5, 10},
        {"relative by the largest step", false, 4, LLONG_MAX, 10},
        {"relative by the smallest step", false, 4, LLONG_MIN, 0},
    };
    for (const Case& c : cases) {
        // Each case sets its own starting position, so no case depends on where the one before it
        // stopped.
        src.fseekAbsolute64(c.start, log);
        bool ok = c.absolute ? src.fseekAbsolute64(c.arg, log) : src.fseekRelative64(c.arg, log);
        EXPECT_TRUE(ok) << c.name;
        EXPECT_EQ(c.expect, src._getCurIdx64()) << c.name;
    }
    src.rewindDataSource();
    EXPECT_EQ(0, src._getCurIdx64());
    EXPECT_EQ('0', src.getChar(nullptr, log));
}

TEST(MemorySource, ScanForLongFindsHostOrderValues)
{
    unsigned int sig = 0x04034B50;
    std::string data = "xxxxx";
    // Copies the value's own memory, so the test expects the byte order of the machine it runs on.
    // The data is 5 + 4 + 2 + 4 = 15 bytes, with matches at 5 and 11, and the scan stops at 9 and
    // then at 15.
    data.append(reinterpret_cast<const char*>(&sig), 4);
    data += "yy";
    data.append(reinterpret_cast<const char*>(&sig), 4);  // at the very end
    LogNull log;
    MemoryDataSource src;
    src.initializeMemSource(data.data(), (unsigned int)data.size());

    EXPECT_TRUE(src.scanForLong(sig, log));
    EXPECT_EQ(9, src._getCurIdx64()) << "just after the first match";
    EXPECT_TRUE(src.scanForLong(sig, log));
    EXPECT_EQ((long long)data.size(), src._getCurIdx64()) << "a match at the very end leaves position at size";
    EXPECT_FALSE(src.scanForLong(sig, log));
    EXPECT_EQ((long long)data.size(), src._getCurIdx64());

    // A scan starts at the current position, so without the rewind this one would fail merely for
    // lack of data.
    src.rewindDataSource();
    EXPECT_FALSE(src.scanForLong(0x11223344, log));
    EXPECT_EQ((long long)data.size(), src._getCurIdx64()) << "no match also leaves position at size";

    MemoryDataSource tiny;
    tiny.initializeMemSource("abc", 3);
    // On a little-endian machine this value is "abc" followed by a NUL, just what the literal
    // holds in memory. A scan that looked one byte past the given size of 3 would find it.
    EXPECT_FALSE(tiny.scanForLong(0x00636261, log));
    MemoryDataSource none;
    EXPECT_FALSE(none.scanForLong(sig, log));
}

TEST(MemorySource, TakesBuffersWithOwnership)
{
    LogNull log;
    DataBuffer db;
    db.append("payload", 7);
    MemoryDataSource src;
    // The source takes the content over and leaves the buffer empty, so the bytes have a single
    // owner.
    src.takeDataBuffer(db);
    EXPECT_EQ(0u, db.getSize());
    EXPECT_EQ(std::string("payload"), readAll(src, 3, log));

    StringBuffer sb("text body");
    // Taking new data replaces the old and starts again at the beginning, although the source
    // stood at its end.
    src.takeStringBuffer(sb);
    EXPECT_EQ(0u, sb.getSize());
    EXPECT_EQ(std::string("text body"), readAll(src, 100, log));

    DataBuffer empty;
    src.takeDataBuffer(empty);
    EXPECT_EQ(0ull, src.getSize64());
    EXPECT_TRUE(src.endOfStream());

    // Re-initialising with the block it owns keeps it owned (no leak, no
    // double free under the sanitizers).
    char* owned = new char[4];
    std::memcpy(owned, "wxyz", 4);
    src.initializeWithOwnership(owned, 4);
    // The pointer is the one already owned, so it must not be freed as old data before being used
    // again. The smaller size limits reading to "wx".
    src.initializeMemSource(owned, 2);
    EXPECT_EQ(std::string("wx"), readAll(src, 10, log));
    // Releases the block that the source still owns; the test must not delete it itself.
    src.disposeSrc();
    EXPECT_EQ(0ull, src.getSize64());
}

// ---------------------------------------------------------------------------
// delivery steps

TEST(SourceDelivery, CrcCoversRawBytesWhileTheOutputGetsDecodedBytes)
{
    std::string raw = pseudoRandom(50000);
    MemoryDataSource src;
    src.initializeMemSource(raw.data(), (unsigned int)raw.size());
    src.m_computeCrc = true;
    // The source becomes the owner of the decoder, so the test keeps no pointer to delete.
    src.setDecoder(new XorTransform());
    RecordingOutput out;
    long long copied = 0;
    LogNull log;
    ASSERT_TRUE(src.copyToOutput(out, copied, nullptr, log));
    EXPECT_EQ(50000, copied);
    EXPECT_EQ(50000, src.getByteCount64());
    EXPECT_EQ((std::vector<unsigned int>{20000, 20000, 10000}), out.sizes) << "bulk copies move 20,000-byte chunks";
    EXPECT_EQ(xorExpected(raw), out.data);
    // The checksum matches the raw bytes although the output received decoded ones, so it has to
    // be updated before the decoder changes the chunk.
    EXPECT_EQ(pythonCrc32(raw), (unsigned long)src.getFinalCrc());
    EXPECT_EQ(pythonCrc32(raw), (unsigned long)src.getFinalCrc()) << "reading the CRC does not reset it";
}

TEST(SourceDelivery, EveryReadFormFeedsCountAndCrc)
{
    std::string raw = "The quick brown fox jumps over the lazy dog";
    MemoryDataSource src;
    src.initializeMemSource(raw.data(), (unsigned int)raw.size());
    src.m_computeCrc = true;
    LogNull log;
    char buf[64];
    unsigned int got = 0;
    ASSERT_TRUE(src.readSource(buf, 10, got, nullptr, log));
    EXPECT_EQ(10u, src.readBytes(buf, 10, nullptr, log));
    // The two reads of 10 have consumed indexes 0 to 19, and index 20 of the sentence is the j of
    // "jumps". That leaves 43 - 21 = 22 bytes for the larger request that follows.
    EXPECT_EQ((int)'j', src.getChar(nullptr, log));
    EXPECT_EQ(22u, src.readBytes(buf, 64, nullptr, log));
    EXPECT_EQ(43, src.getByteCount64());
    EXPECT_EQ(0x414FA339u, src.getFinalCrc());  // CRC-32 of the pangram
    EXPECT_EQ(0u, src.readBytes(buf, 64, nullptr, log));
}

TEST(SourceDelivery, CrcIsOnlyKeptWhenAsked)
{
    MemoryDataSource src;
    src.initializeMemSource("abc", 3);
    LogNull log;
    char buf[8];
    src.readBytes(buf, 8, nullptr, log);
    // With m_computeCrc left at its default the checksum stays 0, while the byte count is kept all
    // the same.
    EXPECT_EQ(0u, src.getFinalCrc());
    EXPECT_EQ(3, src.getByteCount64());
}

TEST(SourceDelivery, DecoderOwnership)
{
    // Declared outside the inner block, because the last decoder is deleted by the source's
    // destructor and still writes to it.
    int deleted = 0;
    {
        MemoryDataSource src;
        XorTransform* a = new XorTransform(&deleted);
        src.setDecoder(a);
        // Deleting the old decoder without comparing pointers would leave the source holding a
        // freed object here.
        src.setDecoder(a);
        EXPECT_EQ(0, deleted) << "installing the same decoder again keeps it";
        src.setDecoder(new XorTransform(&deleted));
        EXPECT_EQ(1, deleted) << "a different decoder replaces and deletes the old one";
        XorTransform* c = new XorTransform(&deleted);
        src.setDecoder(c);
        EXPECT_EQ(2, deleted);
        src.dropDecoder();
        EXPECT_EQ(2, deleted) << "dropping hands the decoder back undeleted";
        // After the drop the source no longer knows this decoder, so deleting it is up to the
        // caller.
        delete c;
        EXPECT_EQ(3, deleted);
        src.setDecoder(new XorTransform(&deleted));
    }
    EXPECT_EQ(4, deleted) << "the destructor deletes the installed decoder";
}

TEST(SourceDelivery, ConsumeProgressReachesTheMonitor)
{
    std::string raw = pseudoRandom(45000);
    MemoryDataSource src;
    src.initializeMemSource(raw.data(), (unsigned int)raw.size());
    src.m_consumeProgress = true;
    ProgressMonitor pm(nullptr, 0, 100, 45000);
    RecordingOutput out;
    long long copied = 0;
    LogNull log;
    ASSERT_TRUE(src.copyToOutput(out, copied, &pm, log));
    EXPECT_EQ(45000, pm.amountConsumed_64());

    // A second source with the flag left off shows that the flag belongs to the source and not to
    // the monitor: the same bytes are copied, but none are reported as consumed.
    MemoryDataSource quiet;
    quiet.initializeMemSource(raw.data(), (unsigned int)raw.size());
    ProgressMonitor pm2(nullptr, 0, 100, 45000);
    ASSERT_TRUE(quiet.copyToOutput(out, copied, &pm2, log));
    EXPECT_EQ(0, pm2.amountConsumed_64()) << "without consumeProgress only abort checks are made";
}

TEST(SourceDelivery, AbortsAreFailuresWithTheirOwnMessages)
{
    std::string raw = pseudoRandom(30000);
    struct Case {
        const char* name;
        const char* message;
        int op;
    } cases[] = {
        {"readSource2", "E:Source read aborted by application callback.", 0},
        {"readBytes", "E:Read source bytes aborted by application callback.", 1},
        {"copyToOutput", "E:Copy-to-output aborted in application event callback.", 2},
        {"copyNToOutput", "E:Input aborted by application callback.", 3},
    };
    for (const Case& c : cases) {
        // An abort can be noticed while progress is being reported or in a plain abort check. Both
        // ways have to end in the same message.
        for (bool consume : {false, true}) {
            // Built anew for each run, because the callback count and the monitor's aborted state
            // would otherwise carry over.
            AbortMonitor am;
            // The copies hand the monitor to the output first, which makes
            // its own check; the second answer is the source's.
            am.ev.abortAt = c.op >= 2 ? 2 : 1;
            MemoryDataSource src;
            src.initializeMemSource(raw.data(), (unsigned int)raw.size());
            src.m_consumeProgress = consume;
            RecordingLog log;
            RecordingOutput out;
            char buf[100];
            unsigned int got = 0;
            bool eof = false;
            long long copied = 0;
            switch (c.op) {
            case 0:
                EXPECT_FALSE(src.readSource2(buf, 100, got, eof, &am.pm, log)) << c.name;
                break;
            case 1:
                EXPECT_EQ(0u, src.readBytes(buf, 100, &am.pm, log)) << c.name;
                break;
            case 2:
                EXPECT_FALSE(src.copyToOutput(out, copied, &am.pm, log)) << c.name;
                EXPECT_EQ(20000u, out.data.size()) << c.name << ": the chunk read before the abort is written";
                break;
            default:
                EXPECT_FALSE(src.copyNToOutput(out, 25000, &am.pm, log)) << c.name;
                // The bounded copy reports the shortfall in addition to the abort, so an abort
                // leaves two errors in the log.
                EXPECT_TRUE(log.has("E:Data source did not contain the full amount expected.")) << c.name;
                break;
            }
            EXPECT_TRUE(log.has(c.message)) << c.name << (consume ? " (consume)" : " (abort check)");
        }
    }
}

// ---------------------------------------------------------------------------
// bulk copies

TEST(SourceCopy, EmptySourceCopiesNothing)
{
    MemoryDataSource src;
    RecordingOutput out;
    // A nonzero start value shows that the copy resets the total even when there is nothing to
    // move.
    long long copied = 99;
    LogNull log;
    EXPECT_TRUE(src.copyToOutput(out, copied, nullptr, log));
    EXPECT_EQ(0, copied);
    EXPECT_EQ(0, out.calls);
}

TEST(SourceCopy, CopyNWritesExactlyN)
{
    std::string raw = pseudoRandom(50000);
    MemoryDataSource src;
    src.initializeMemSource(raw.data(), (unsigned int)raw.size());
    RecordingOutput out;
    LogNull log;
    // 41,234 is no multiple of the 20,000-byte chunk, so the last read must be limited to what is
    // still wanted. Otherwise the source would end up beyond n.
    ASSERT_TRUE(src.copyNToOutput(out, 41234, nullptr, log));
    EXPECT_EQ(raw.substr(0, 41234), out.data);
    EXPECT_EQ(41234, src._getCurIdx64()) << "nothing beyond n is consumed";
    EXPECT_EQ(41234, src.getByteCount64());

    // A small caller buffer splits the copy into its size.
    RecordingOutput out2;
    char small[1000];
    // Continues where the first copy stopped, at 41,234. The caller's buffer sets the chunk size,
    // so 2,500 bytes go out as 1,000, 1,000 and 500.
    ASSERT_TRUE(src.copyNToOutput2(out2, 2500, small, sizeof(small), nullptr, log));
    EXPECT_EQ((std::vector<unsigned int>{1000, 1000, 500}), out2.sizes);
    EXPECT_EQ(raw.substr(41234, 2500), out2.data);

    EXPECT_TRUE(src.copyNToOutput(out2, 0, nullptr, log));
    EXPECT_TRUE(src.copyNToOutput2(out2, 10, nullptr, 100, nullptr, log));
    EXPECT_TRUE(src.copyNToOutput2(out2, 10, small, 0, nullptr, log));
    EXPECT_EQ(3, out2.calls) << "degenerate copies write nothing";
}

TEST(SourceCopy, CopyNFromAShortSourceFails)
{
    MemoryDataSource src;
    src.initializeMemSource("12345", 5);
    RecordingOutput out;
    RecordingLog log;
    EXPECT_FALSE(src.copyNToOutput(out, 10, nullptr, log));
    // The available bytes are written before the shortfall is known, so a failed copy can leave
    // partial output behind.
    EXPECT_EQ(std::string("12345"), out.data);
    EXPECT_TRUE(log.has("E:Data source did not contain the full amount expected."));
}

TEST(SourceCopy, CopyNRetriesShortReads)
{
    std::string raw = pseudoRandom(1000);
    // Seven bytes per read means 1,000 bytes need 143 reads, the last of 6. A short read must not
    // be taken for the end of the data.
    ChunkySource src(raw, 7);
    RecordingOutput out;
    LogNull log;
    ASSERT_TRUE(src.copyNToOutput(out, 1000, nullptr, log));
    EXPECT_EQ(raw, out.data);
}

TEST(SourceCopy, WriteFailuresAreReported)
{
    std::string raw = pseudoRandom(50000);
    {
        MemoryDataSource src;
        src.initializeMemSource(raw.data(), (unsigned int)raw.size());
        RecordingOutput out;
        // The first chunk is accepted and the second refused, which shows that a failure in the
        // middle of a copy is reported too.
        out.failAt = 2;
        RecordingLog log;
        long long copied = 0;
        EXPECT_FALSE(src.copyToOutput(out, copied, nullptr, log));
        EXPECT_TRUE(log.has("E:Failed to write data to output."));
        EXPECT_TRUE(out.getFailed());
    }
    {
        MemoryDataSource src;
        src.initializeMemSource(raw.data(), (unsigned int)raw.size());
        RecordingOutput out;
        out.failAt = 1;
        RecordingLog log;
        EXPECT_FALSE(src.copyNToOutput(out, 30000, nullptr, log));
        EXPECT_TRUE(log.has("E:Failed to write data to output."));
        // As with an abort, the bounded copy adds the message about the missing amount to the one
        // about the write.
        EXPECT_TRUE(log.has("E:Data source did not contain the full amount expected."));
    }
}

// ---------------------------------------------------------------------------
// CRC scan and discard

TEST(SourceScanCrc, MatchesZlibAndLeavesTheRunningStateAlone)
{
    std::string raw = pseudoRandom(64000, 3);
    MemoryDataSource src;
    src.initializeMemSource(raw.data(), (unsigned int)raw.size());
    src.m_computeCrc = true;
    // Installed so that a scan which decoded its bytes by mistake would produce a different
    // checksum.
    src.setDecoder(new XorTransform());
    LogNull log;
    char head[1000];
    ASSERT_EQ(1000u, src.readBytes(head, 1000, nullptr, log));
    unsigned int crc = 0;
    long long count = 0;
    // Starts at the current position, so the 1,000 bytes already read are left out and 63,000
    // remain. The scan's results go to its own two outputs; the source's running count and
    // checksum still describe the first 1,000 bytes.
    ASSERT_TRUE(src.scanForCrc(crc, count, nullptr, log));
    EXPECT_EQ(63000, count);
    EXPECT_EQ(pythonCrc32(raw.substr(1000)), (unsigned long)crc) << "the raw bytes, never decoded";
    EXPECT_EQ(1000, src.getByteCount64());
    EXPECT_EQ(pythonCrc32(raw.substr(0, 1000)), (unsigned long)src.getFinalCrc());
}

TEST(SourceScanCrc, StopsAtAnAbortWithWhatCameBefore)
{
    std::string raw = pseudoRandom(30000);
    MemoryDataSource src;
    src.initializeMemSource(raw.data(), (unsigned int)raw.size());
    AbortMonitor am;
    // Brings the monitor into the aborted state before the scan begins, so nothing at all should
    // be read.
    am.pm.fireAbortCheck();
    ASSERT_TRUE(am.pm.get_Aborted());
    unsigned int crc = 1;
    long long count = 1;
    LogNull log;
    // An abort still returns true here. Whoever needs to tell a complete scan from a stopped one
    // has to ask the monitor or compare the count.
    EXPECT_TRUE(src.scanForCrc(crc, count, &am.pm, log));
    EXPECT_EQ(0, count);
    EXPECT_EQ(0u, crc);
}

TEST(SourceDiscard, BaseDiscardReadsAndDropsWithoutCounting)
{
    std::string raw = pseudoRandom(50000);
    LogNull log;
    struct Case {
        const char* name;
        unsigned int piece;
        long long n;
        bool expect;
        size_t expectPos;
    } cases[] = {
        {"within one chunk", 100000, 1500, true, 1500},
        {"across chunks", 100000, 45000, true, 45000},
        {"short reads still discard everything", 7, 1000, true, 1000},
        {"more than the source holds", 100000, 90000, true, 50000},
        {"nothing", 100000, 0, true, 0},
    };
    for (const Case& c : cases) {
        // A piece of 100,000 is larger than the data and so sets no limit, while 7 forces many
        // short reads before the discard is complete.
        ChunkySource src(raw, c.piece);
        src.m_computeCrc = true;
        // Asking for 90,000 of 50,000 bytes succeeds and stops at the end. Discarded bytes enter
        // neither the count nor the checksum, even with the checksum switched on.
        EXPECT_EQ(c.expect, src.discard64(c.n, nullptr, log)) << c.name;
        EXPECT_EQ(c.expectPos, src.m_pos) << c.name;
        EXPECT_EQ(0, src.getByteCount64()) << c.name;
        EXPECT_EQ(0u, src.getFinalCrc()) << c.name;
    }
}

TEST(SourceDiscard, MemorySourceDiscardsBySeeking)
{
    MemoryDataSource src;
    src.initializeMemSource("0123456789", 10);
    LogNull log;
    EXPECT_TRUE(src.discard64(4, nullptr, log));
    EXPECT_EQ('4', src.getChar(nullptr, log));
    EXPECT_TRUE(src.discard64(100, nullptr, log));
    EXPECT_TRUE(src.endOfStream());
    // The single counted byte is the one getChar returned; the bytes skipped by the two discards
    // are not counted.
    EXPECT_EQ(1, src.getByteCount64());
}

TEST(SourceBase, EmptyBaseBehaviour)
{
    // The base class can be used by itself and acts as an empty source: reads succeed with the end
    // flag, while seeking and scanning report failure because it has no position to move.
    DataSource src;
    LogNull log;
    char buf[4];
    unsigned int got = 5;
    bool eof = false;
    EXPECT_TRUE(src.readSource2(buf, 4, got, eof, nullptr, log));
    EXPECT_EQ(0u, got);
    EXPECT_TRUE(eof);
    EXPECT_TRUE(src.endOfStream());
    EXPECT_FALSE(src.fseekAbsolute64(0, log));
    EXPECT_FALSE(src.fseekRelative64(1, log));
    EXPECT_FALSE(src.scanForLong(1, log));
    EXPECT_EQ(0, src._getCurIdx64());
    EXPECT_EQ(-1, src.getChar(nullptr, log));
    EXPECT_EQ(0u, src.m_sourceKind);
    EXPECT_EQ(1u, MemoryDataSource().m_sourceKind);
}

// ---------------------------------------------------------------------------
// read-ahead stage

TEST(BufferedSourceTest, GetCharWalksTheSourceAndEndsWithMinusOne)
{
    std::string raw = pseudoRandom(9001);
    MemoryDataSource src;
    src.initializeMemSource(raw.data(), (unsigned int)raw.size());
    BufferedSource bs;
    bs.put_DataSource(&src);
    LogNull log;
    std::string got;
    for (;;) {
        // The argument order differs from the source's own getChar: here the log comes first and
        // the monitor second.
        int c = bs.getChar(log, nullptr);
        if (c < 0)
            break;
        got.push_back((char)c);
    }
    EXPECT_EQ(raw, got);
    EXPECT_TRUE(bs.atEnd());
    // A result of -1 can mean the end or a failure, so callers need atEnd and failed to tell them
    // apart.
    EXPECT_FALSE(bs.failed());
    EXPECT_EQ(9001ull, bs.charCount());
    EXPECT_EQ(9001, src.getByteCount64()) << "the source counts what was read ahead";
}

TEST(BufferedSourceTest, ReadSource2ServesBufferedBytesThenReadsDirectly)
{
    std::string raw = pseudoRandom(1000);
    MemoryDataSource src;
    src.initializeMemSource(raw.data(), (unsigned int)raw.size());
    BufferedSource bs;
    bs.put_BufSize(10);  // raised to 100
    bs.put_DataSource(&src);
    LogNull log;
    // Asking for one character reads a whole buffer of 100 bytes from the source, so the source's
    // position runs ahead of what the caller has received.
    ASSERT_EQ((unsigned char)raw[0], bs.getChar(log, nullptr));
    EXPECT_EQ(100, src._getCurIdx64()) << "one fill of bufSize bytes";

    std::vector<char> buf(500);
    unsigned int got = 0;
    bool eof = true;
    ASSERT_TRUE(bs.readSource2(buf.data(), 50, got, eof, nullptr, log));
    EXPECT_EQ(50u, got);
    EXPECT_EQ(raw.substr(1, 50), std::string(buf.data(), 50));
    EXPECT_EQ(100, src._getCurIdx64()) << "served from the buffer alone";

    // After 1 + 50 bytes, 49 are left in the buffer. They are served first and the other 251 come
    // straight from the source, which keeps the bytes in order across the change.
    ASSERT_TRUE(bs.readSource2(buf.data(), 300, got, eof, nullptr, log));
    EXPECT_EQ(300u, got);
    EXPECT_EQ(raw.substr(51, 300), std::string(buf.data(), 300)) << "buffered bytes followed by direct ones";
    EXPECT_FALSE(eof);

    ASSERT_TRUE(bs.readSource2(buf.data(), 500, got, eof, nullptr, log));
    EXPECT_EQ(500u, got);
    // So far 1 + 50 + 300 + 500 = 851 bytes were delivered, so this read gets the last 149 of
    // 1,000 together with the end flag.
    ASSERT_TRUE(bs.readSource2(buf.data(), 500, got, eof, nullptr, log));
    EXPECT_EQ(149u, got);
    EXPECT_TRUE(eof);
    EXPECT_TRUE(bs.atEnd());
    EXPECT_EQ(-1, bs.getChar(log, nullptr));

    EXPECT_FALSE(bs.readSource2(nullptr, 5, got, eof, nullptr, log));
    // A request for zero bytes succeeds here, whereas the memory source refuses one.
    EXPECT_TRUE(bs.readSource2(buf.data(), 0, got, eof, nullptr, log));
}

TEST(BufferedSourceTest, NoSourceAndSwitchingSources)
{
    BufferedSource bs;
    LogNull log;
    EXPECT_EQ(-1, bs.getChar(log, nullptr));
    // Having no source counts as a failure and not as an empty stream, so the -1 above comes with
    // the failed flag.
    EXPECT_TRUE(bs.failed());
    char buf[4];
    unsigned int got = 0;
    bool eof = false;
    EXPECT_FALSE(bs.readSource2(buf, 4, got, eof, nullptr, log));

    MemoryDataSource a;
    a.initializeMemSource("AAAAAAAAAA", 10);
    MemoryDataSource b;
    b.initializeMemSource("BBB", 3);
    bs.put_DataSource(&a);
    EXPECT_FALSE(bs.failed()) << "a different source clears the flags";
    // One character is delivered, but the fill has read ahead all ten, so nine are waiting in the
    // buffer when the source is switched. They have to be dropped, or the next character would be
    // an A.
    EXPECT_EQ('A', bs.getChar(log, nullptr));
    bs.put_DataSource(&b);
    EXPECT_EQ('B', bs.getChar(log, nullptr)) << "bytes read ahead from the old source are not served";
}
