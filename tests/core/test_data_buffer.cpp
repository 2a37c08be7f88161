// Byte buffer: storage states, growth, editing, searching, cursor parsing,
// padding, hex output and UTF-16 unit appending.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/vnBufferSet.h"
#include "frame/LogBase.h"

namespace {

using Bytes = std::vector<unsigned char>;

using vorntest::bytesOf;
using vorntest::hexOf;

// Replaces the contents of db with the bytes spelled by hex, in which spaces between groups are
// allowed. The ASSERT inside ends only this helper: a failure marks the test as failed, but the
// caller goes on with whatever db holds.
void setHex(DataBuffer& db, const std::string& hex)
{
    Bytes b = vorntest::fromHex(hex);
    db.clear();
    ASSERT_TRUE(db.append(b.data(), (unsigned)b.size()));
}

// A buffer holding n bytes in a block of exactly n bytes.
void fillExact(DataBuffer& db, unsigned n)
{
    // clear() would keep a block the buffer owns, and a larger one left from before would satisfy
    // ensureBuffer(n) as it stands. Letting go of the block first is what makes the capacity come
    // out at exactly n.
    db.clearWithDeallocate();
    // With n of 0 the buffer is left with no block at all, which is the state the "on empty"
    // growth cases start from.
    if (n == 0)
        return;
    ASSERT_TRUE(db.ensureBuffer(n));
    std::vector<unsigned char> src(n, 'x');
    ASSERT_TRUE(db.append(src.data(), n));
    // Callers rely on the block being full: with even one spare byte, the next append would fit
    // and the growth step under test would not happen.
    ASSERT_EQ(db.getBufSize(), n);
}

// Runs code in Python and returns what it printed, to serve as an expected value worked out
// independently of the C++ code. Callers compare the text as it is, so it has to arrive without
// the newline that print adds. EXPECT is used because ASSERT cannot stand in a function that
// returns a value; a failed run still fails the test, even if two empty results then compare
// equal.
std::string python(const std::string& code)
{
    bool ok = false;
    std::string out = vorntest::runPython(code, &ok);
    EXPECT_TRUE(ok) << code;
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// growth

TEST(DataBufferGrowth, CapacityStepsFollowCurrentSizeAndRequest)
{
    // One growth step: fill a block exactly, run op once, then compare the new capacity.
    struct Case {
        const char* name;
        unsigned fill;  // bytes held in an exactly full block before the op
        std::function<bool(DataBuffer&)> op;
        unsigned expectCapacity;
    };
    const unsigned char ten[10] = {0};
    // Being static, big can be used by a lambda that captures nothing, while the local array ten
    // needs the [&] capture.
    static std::vector<unsigned char> big(60000, 1);
    // The new capacity is the largest of three values: 64, one and a half times the bytes held,
    // and the exact sum needed. So 100 held plus 10 gives 150 (110 would do), 100 plus 500 gives
    // 600 (150 is too little), and 10 held plus one 3-byte character gives 64 (15 is below the
    // floor). appendLowOverhead and prepend allocate just the sum, 110, while insertAt in the
    // middle grows as append does.
    const std::vector<Case> cases = {
        {"appendChar on empty", 0, [](DataBuffer& d) { return d.appendChar(1); }, 64},
        {"appendChar on full 64", 64, [](DataBuffer& d) { return d.appendChar(1); }, 96},
        {"appendChar on full 300", 300, [](DataBuffer& d) { return d.appendChar(1); }, 450},
        {"appendChar on full 2000", 2000, [](DataBuffer& d) { return d.appendChar(1); }, 3000},
        {"append 10 on empty", 0, [&](DataBuffer& d) { return d.append(ten, 10); }, 64},
        {"append 60000 on full 50000", 50000,
         [](DataBuffer& d) { return d.append(big.data(), 60000); }, 110000},
        {"append 10 on full 5,000,000", 5000000, [&](DataBuffer& d) { return d.append(ten, 10); },
         7500000},
        {"append 10 on full 150,000", 150000, [&](DataBuffer& d) { return d.append(ten, 10); }, 225000},
        {"append 10 on full 100", 100, [&](DataBuffer& d) { return d.append(ten, 10); }, 150},
        {"appendCharN 5 on empty", 0, [](DataBuffer& d) { return d.appendCharN('a', 5); }, 64},
        {"appendCharN 500 on full 100", 100, [](DataBuffer& d) { return d.appendCharN('a', 500); }, 600},
        {"appendUcs2AsUtf8 on full 10", 10, [](DataBuffer& d) { return d.appendUcs2AsUtf8(0x20AC); },
         64},
        {"appendUcs2AsUtf8 on full 1000", 1000, [](DataBuffer& d) { return d.appendUcs2AsUtf8(0x20AC); },
         1500},
        {"appendLowOverhead exact", 100, [&](DataBuffer& d) { return d.appendLowOverhead(ten, 10); },
         110},
        {"prepend exact", 100, [&](DataBuffer& d) { return d.prepend(ten, 10); }, 110},
        {"insertAt middle uses append steps", 100,
         [&](DataBuffer& d) { return d.insertAt(50, ten, 10); }, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataBuffer db;
        fillExact(db, c.fill);
        ASSERT_TRUE(c.op(db));
        EXPECT_EQ(db.getBufSize(), c.expectCapacity);
    }
}

// Appends 200,000 bytes one at a time, and counts how often the block changes and how many bytes
// those moves copy.
TEST(DataBufferGrowth, ManySmallAppendsKeepContentAndAmortise)
{
    DataBuffer db;
    std::string expect;
    unsigned reallocs = 0;
    unsigned lastCap = 0;
    unsigned long long moved = 0;  // bytes copied by reallocations
    for (unsigned i = 0; i < 200000; ++i) {
        // Read before the append, because the bytes held at that moment are the ones a
        // reallocation has to copy.
        unsigned held = db.getSize();
        // Since 7 and 256 share no factor, the values run through all 256 bytes before repeating,
        // so bytes moved to a slightly wrong place show up in the comparison at the end.
        unsigned char c = (unsigned char)(i * 7);
        // One append in three goes through appendChar and the others through append, so both entry
        // points meet full blocks during the growth.
        if (i % 3 == 0)
            ASSERT_TRUE(db.appendChar(c));
        else
            ASSERT_TRUE(db.append(&c, 1));
        expect.push_back((char)c);
        // A changed capacity stands for a new block. lastCap starts at 0, so the first allocation
        // counts as well, with held at 0 and nothing added to moved.
        if (db.getBufSize() != lastCap) {
            ++reallocs;
            moved += held;
            lastCap = db.getBufSize();
        }
    }
    ASSERT_EQ(db.getSize(), expect.size());
    EXPECT_EQ(0, std::memcmp(db.getData2(), expect.data(), expect.size()));
    // From 64 bytes in steps of one half, about 21 blocks are enough to pass 200,000, which leaves
    // room below 40. Growth by a fixed small amount would go far beyond it.
    EXPECT_LT(reallocs, 40u);
    // Geometric growth: each byte is moved a bounded number of times.
    EXPECT_LT(moved, 3ull * expect.size());
}

TEST(DataBufferGrowth, SizesThatWouldPass32BitsAreRefused)
{
    DataBuffer db;
    ASSERT_TRUE(db.appendStr("abc"));
    // Three bytes are held, so the true sum is 4,294,967,298, which wraps to 2 in 32 bits. A check
    // made on the wrapped sum would find the block large enough.
    EXPECT_FALSE(db.appendCharN('x', 0xFFFFFFFFu));
    // There is just one byte behind the pointer while the calls claim almost 4 GiB, so the refusal
    // has to come before anything is read from it.
    unsigned char b = 0;
    EXPECT_FALSE(db.append(&b, 0xFFFFFFFEu));
    EXPECT_FALSE(db.appendLowOverhead(&b, 0xFFFFFFFEu));
    EXPECT_FALSE(db.prepend(&b, 0xFFFFFFFEu));
    // The refused calls must also leave the old contents whole, with nothing partly written.
    EXPECT_EQ(hexOf(db), "616263");
}

TEST(DataBufferGrowth, AppendingOwnBytesSurvivesReallocation)
{
    DataBuffer db;
    fillExact(db, 8);
    // clear() keeps the 8-byte block, so the eight letters fill it exactly and the next append has
    // no room to spare.
    db.clear();
    ASSERT_TRUE(db.appendStr("abcdefgh"));
    ASSERT_EQ(db.getBufSize(), 8u);
    ASSERT_TRUE(db.append(db.getData2() + 2, 4));  // forces a move of the block
    EXPECT_EQ(std::string((const char*)db.getData2(), db.getSize()), "abcdefghcdef");
    // The source is "cdef" at offset 8, inside the bytes that a prepend moves up by four. Reading
    // it from the old offset after the move would pick up other letters.
    ASSERT_TRUE(db.prepend(db.getData2() + 8, 4));
    EXPECT_EQ(std::string((const char*)db.getData2(), db.getSize()), "cdefabcdefghcdef");
    // The source "cde" lies across the insertion point: 'c' at offset 0 stays while "de" moves up
    // by three. The result starts with "c", then the inserted "cde", then the old "de".
    ASSERT_TRUE(db.insertAt(1, db.getData2(), 3));
    EXPECT_EQ(std::string((const char*)db.getData2(), db.getSize()), "ccdedefabcdefghcdef");
    // The first three bytes "ccd" are read backwards, so "dcc" is added at the end.
    ASSERT_TRUE(db.appendReverse(db.getData2(), 3, true));
    EXPECT_EQ(std::string((const char*)db.getData2(), db.getSize()), "ccdedefabcdefghcdefdcc");
}

// ---------------------------------------------------------------------------
// storage states

TEST(DataBufferStorage, BorrowedMemoryIsNeverWrittenOrFreed)
{
    // An array on the stack, so a buffer that tried to free it would fail at once. orig keeps a
    // copy to show that no operation wrote to it.
    unsigned char mem[8] = {'a', 'b', 'c', 'a', 'e', 'f', 'g', 'h'};
    const Bytes orig(mem, mem + 8);
    struct Case {
        const char* name;
        std::function<void(DataBuffer&)> op;
        std::string expectHex;
    };
    // Each operation has to move to a block of its own before it changes anything. The second case
    // is the least obvious: shorten(5) leaves "abc" without writing, but "XY" would then fit in
    // place over the lender's 'a' and 'e'. chopAtFirstCharW(0x6665) finds the bytes 65 66 at
    // offset 4, as a little-endian unit, and keeps that unit as two zero bytes. Padding 8 bytes to
    // a block of 8 adds a whole block of 08.
    const std::vector<Case> cases = {
        {"append", [](DataBuffer& d) { d.appendChar('!'); }, "616263616566676821"},
        {"shorten then append", [](DataBuffer& d) { d.shorten(5); d.appendStr("XY"); }, "6162635859"},
        {"replaceChar", [](DataBuffer& d) { d.replaceChar('a', 'z'); }, "7a62637a65666768"},
        {"reverseBytes", [](DataBuffer& d) { d.reverseBytes(); }, "6867666561636261"},
        {"byteSwap21", [](DataBuffer& d) { d.byteSwap21(); }, "6261616366656867"},
        {"byteSwap4321", [](DataBuffer& d) { d.byteSwap4321(); }, "6163626168676665"},
        {"dropNullBytes", [](DataBuffer& d) { d.dropNullBytes(); }, "61636567"},
        {"removeHead", [](DataBuffer& d) { d.removeHead(3); }, "6165666768"},
        {"removeChunk", [](DataBuffer& d) { d.removeChunk(1, 2); }, "6161656667 68"},
        {"insertAt", [](DataBuffer& d) { d.insertAt(2, "--", 2); }, "61622d2d636165666768"},
        {"secureClear", [](DataBuffer& d) { d.secureClear(); }, ""},
        {"replaceAll", [](DataBuffer& d) { d.replaceAllOccurances((const unsigned char*)"a", 1,
                                                                   (const unsigned char*)"Q", 1); },
         "5162635165666768"},
        {"chopAtFirstCharW", [](DataBuffer& d) { d.chopAtFirstCharW(0x6665); }, "6162636100 00"},
        {"padForEncryption", [](DataBuffer& d) { d.padForEncryption(0, 8); },
         "61626361656667680808080808080808"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataBuffer db;
        // The cases share mem, so each one starts from the right bytes only if those before it
        // left the array alone. That is why it is compared after every case and not once at the
        // end.
        ASSERT_TRUE(db.borrowData(mem, 8));
        EXPECT_TRUE(db.isBorrowed());
        c.op(db);
        Bytes want = vorntest::fromHex(c.expectHex);
        EXPECT_EQ(bytesOf(db), want);
        EXPECT_EQ(Bytes(mem, mem + 8), orig);
    }
}

// clear() acts differently by owner: an owned block stays for reuse with its capacity, while a
// borrowed pointer is dropped, since keeping it would let later appends write into the lender's
// memory.
TEST(DataBufferStorage, ClearKeepsOwnedBlockAndDropsBorrowedOne)
{
    DataBuffer owned;
    ASSERT_TRUE(owned.appendStr("hello"));
    unsigned cap = owned.getBufSize();
    owned.clear();
    EXPECT_EQ(owned.getSize(), 0u);
    EXPECT_EQ(owned.getBufSize(), cap);
    EXPECT_NE(owned.getData2(), nullptr);

    char mem[4] = {'a', 'b', 'c', 'd'};
    DataBuffer borrowed;
    borrowed.borrowData(mem, 4);
    borrowed.clear();
    EXPECT_EQ(borrowed.getData2(), nullptr);
    EXPECT_EQ(borrowed.getBufSize(), 0u);
    EXPECT_FALSE(borrowed.isBorrowed());
}

// A view lends an engine that takes a DataBuffer& the bytes of a const
// buffer: whatever the engine does through DataBuffer's members (edit in
// place, grow, take the block over) lands in a block of its own, and the
// lender's bytes stay as they were.
TEST(DataBufferStorage, AViewNeverChangesTheBufferItShows)
{
    DataBuffer src;
    ASSERT_TRUE(src.appendStr("message"));
    const DataBuffer& lender = src;
    // Kept to tell by address, not just by content, whether a view reads in place and whether the
    // lender still has the same block.
    const unsigned char* bytes = lender.getData2();
    struct Edit {
        const char* name;
        void (*run)(DataBuffer&);
        const char* after;  // the view's bytes after the edit
    };
    // The padding case adds 16 - 7 = 9 bytes of value 9, which is the tab character, hence the
    // nine \t in the expected text.
    const Edit edits[] = {
        {"append", [](DataBuffer& v) { v.append("\r\n", 2); }, "message\r\n"},
        {"edit in place", [](DataBuffer& v) { v.replaceChar('s', 'S'); }, "meSSage"},
        {"pad", [](DataBuffer& v) { v.padForEncryption(0, 16); }, "message\t\t\t\t\t\t\t\t\t"},
        {"clear", [](DataBuffer& v) { v.clear(); }, ""},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        {
            // The view lives in an inner block so that it is destroyed before the lender is
            // checked. It is marked secure, so a wipe on destruction that reached the borrowed
            // bytes would show up below.
            DataBufferView view(lender);
            DataBuffer& v = view;
            EXPECT_EQ(v.getData2(), bytes) << "a view reads in place";
            EXPECT_TRUE(v.isSecure()) << "a copy the view makes is wiped when freed";
            e.run(v);
            EXPECT_EQ(std::string((const char*)v.getData2(), v.getSize()), e.after);
        }
        EXPECT_EQ(lender.getData2(), bytes);
        EXPECT_EQ(std::string((const char*)lender.getData2(), lender.getSize()), "message");
    }
    // Taking a view's block over copies it: the taker may outlive the lender.
    DataBuffer taker;
    {
        DataBufferView view(lender);
        ASSERT_TRUE(taker.takeData(view));
        EXPECT_EQ(static_cast<DataBuffer&>(view).getSize(), 0u);
    }
    EXPECT_FALSE(taker.isBorrowed());
    EXPECT_NE(taker.getData2(), bytes);
    EXPECT_EQ(std::string((const char*)taker.getData2(), taker.getSize()), "message");
    // The secure mark moves along with the bytes: the copy is wiped when the taker lets go of it,
    // although the taker was a plain buffer.
    EXPECT_TRUE(taker.isSecure());
}

// takeData_kb exchanges storage where it can: dst gets the bytes of src, and src gets the old
// block of dst, emptied but with its capacity, ready for reuse.
TEST(DataBufferStorage, TakeDataKbSwapsAndReturnsEmptyStorage)
{
    // Declared before the buffers so that it outlives them: after the exchange dst points straight
    // into this array.
    char mem[3] = {'x', 'y', 'z'};
    DataBuffer src;
    src.borrowData(mem, 3);
    DataBuffer dst;
    fillExact(dst, 100);
    unsigned char* oldBlock = dst.getData2();

    ASSERT_TRUE(dst.takeData_kb(src));
    // The borrowed state travels with the pointer. If dst took the array as its own, it would
    // later free stack memory.
    EXPECT_TRUE(dst.isBorrowed());
    EXPECT_EQ(dst.getData2(), (unsigned char*)mem);
    EXPECT_EQ(hexOf(dst), "78797a");
    EXPECT_FALSE(src.isBorrowed());
    EXPECT_EQ(src.getSize(), 0u);
    EXPECT_EQ(src.getBufSize(), 100u);
    EXPECT_EQ(src.getData2(), oldBlock);

    // A borrowed former block is not handed over.
    char mem2[2] = {'p', 'q'};
    DataBuffer third;
    third.borrowData(mem2, 2);
    DataBuffer fourth;
    ASSERT_TRUE(fourth.appendStr("r"));
    // Here the taker's former storage belongs to mem2, so it cannot be passed on as a reusable
    // block. fourth ends with no storage, while third owns the block that came from fourth.
    ASSERT_TRUE(third.takeData_kb(fourth));
    EXPECT_EQ(hexOf(third), "72");
    EXPECT_FALSE(third.isBorrowed());
    EXPECT_EQ(fourth.getData2(), nullptr);
    EXPECT_EQ(fourth.getBufSize(), 0u);
}

TEST(DataBufferStorage, OwnershipTransfers)
{
    DataBuffer a;
    ASSERT_TRUE(a.appendStr("payload"));
    DataBuffer b;
    ASSERT_TRUE(b.appendStr("old"));
    ASSERT_TRUE(b.takeData(a));
    EXPECT_EQ(hexOf(b), vorntest::toHex((const unsigned char*)"payload", 7));
    EXPECT_EQ(a.getData2(), nullptr);
    EXPECT_EQ(a.getBufSize(), 0u);

    // The size has to be read first, because removeData() leaves b with nothing and returns only
    // the bare pointer.
    unsigned n = b.getSize();
    unsigned char* p = b.removeData();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(b.getData2(), nullptr);
    DataBuffer c;
    // This form adopts the pointer, so c now frees the block. The pointer carries no capacity, so
    // the given length n is used for both size and capacity.
    ASSERT_TRUE(c.takeData(p, n));
    EXPECT_EQ(c.getBufSize(), n);
    EXPECT_EQ(std::string((const char*)c.getData2(), c.getSize()), "payload");

    // A borrowed block is handed out as a copy the caller may free.
    char mem[2] = {'h', 'i'};
    DataBuffer d;
    d.borrowData(mem, 2);
    unsigned char* q = d.removeData();
    ASSERT_NE(q, nullptr);
    EXPECT_NE((void*)q, (void*)mem);
    EXPECT_EQ(q[0], 'h');
    // A block handed out by removeData() belongs to the caller and is freed with delete[], which
    // is why a borrowed array has to be copied first.
    delete[] q;

    // takeDataPtr(null) acts as clear.
    ASSERT_TRUE(c.takeDataPtr(nullptr));
    EXPECT_EQ(c.getSize(), 0u);

    // The copy constructor copies bytes and the secure flag.
    DataBuffer s;
    s.setSecure();
    ASSERT_TRUE(s.appendStr("key"));
    DataBuffer s2(s);
    EXPECT_TRUE(s2.isSecure());
    EXPECT_TRUE(s2.equals(s));
    // The copy takes over the capacity as well as the bytes. It must still be a separate block, or
    // both destructors would free the same memory.
    EXPECT_EQ(s2.getBufSize(), s.getBufSize());
    EXPECT_NE(s2.getData2(), s.getData2());

    // Secure bytes moved into a plain buffer stay marked for wiping.
    DataBuffer plain;
    ASSERT_TRUE(plain.takeData(s2));
    EXPECT_TRUE(plain.isSecure());
    // The mark cannot be taken off again: after setSecure(false) the buffer still counts as
    // secure, so bytes that were secret keep their wipe.
    plain.setSecure(false);
    EXPECT_TRUE(plain.isSecure());
}

TEST(DataBufferStorage, StringHandOverAndNulTermination)
{
    StringBuffer sb;
    std::string text(300, 'k');
    ASSERT_TRUE(sb.append(text.c_str()));
    DataBuffer db;
    ASSERT_TRUE(db.takeString(sb));
    EXPECT_EQ(sb.getSize(), 0u);
    EXPECT_EQ(db.getSize(), 300u);
    // The string's block needs 301 bytes, 300 letters and the closing NUL. The NUL comes along in
    // the capacity but is not counted in the size.
    EXPECT_GE(db.getBufSize(), 301u);
    EXPECT_EQ(std::string((const char*)db.getData2(), db.getSize()), text);

    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"", "00"}, {"6162", "616200"}, {"61620000 00", "616200"}, {"00", "00"}, {"0000", "00"}};
    // prepForSbTake() leaves exactly one NUL at the end: it adds one when there is none, even to
    // an empty buffer, and cuts a run of them down to one, so 61 62 00 00 00 becomes 61 62 00.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        DataBuffer d;
        setHex(d, c.in);
        ASSERT_TRUE(d.prepForSbTake());
        // Sending the expected text through fromHex and toHex puts it in the same form as hexOf
        // gives, whatever spaces the table uses.
        EXPECT_EQ(hexOf(d), vorntest::toHex(vorntest::fromHex(c.out)));
    }
}

TEST(DataBufferStorage, CopyAndSizeHelpers)
{
    DataBuffer a;
    ASSERT_TRUE(a.appendStr("abcdef"));
    DataBuffer b;
    ASSERT_TRUE(b.copy(a));
    EXPECT_TRUE(b.equals(a));
    EXPECT_EQ(b.getBufSize(), a.getBufSize());
    // copyData makes a new block of just 3 bytes, yet its source lies in the block being replaced.
    // The bytes must be copied out before the old block goes.
    ASSERT_TRUE(b.copyData(b.getData2() + 2, 3));  // source inside itself
    EXPECT_EQ(std::string((const char*)b.getData2(), 3), "cde");
    EXPECT_EQ(b.getBufSize(), 3u);

    a.minimizeMemoryUsage();
    // Six bytes are held and the trimmed capacity is 10, so four spare bytes remain. The next
    // check depends on this number.
    EXPECT_EQ(a.getBufSize(), 10u);
    // The size is set without touching the bytes and is held to the capacity: 1000 becomes 10, and
    // the four bytes after "abcdef" now count as content without having been written.
    a.setDataSize_CAUTION(1000);
    EXPECT_EQ(a.getSize(), 10u);
    a.setDataSize_CAUTION(2);
    EXPECT_EQ(a.getSize(), 2u);

    DataBuffer e;
    // An empty buffer gets a 4-byte block here, so the caller has a valid pointer, but the size
    // stays 0.
    unsigned char* p = e.getDataSafe4();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(e.getBufSize(), 4u);
    EXPECT_EQ(e.getSize(), 0u);
    // Access goes by size and not by capacity: four bytes are allocated, yet index 0 is already
    // out of range. getDataAt2 answers with null and byteAt with 0.
    EXPECT_EQ(e.getDataAt2(0), nullptr);
    EXPECT_EQ(e.byteAt(3), 0);
    EXPECT_TRUE(e.ensureBuffer(0));
}

// ---------------------------------------------------------------------------
// queries

TEST(DataBufferQueries, ByteTests)
{
    struct Case {
        const char* name;
        const char* hex;
        // bareCrlf is true when a CR or LF lacks its partner. altNull is true when all bytes at
        // odd offsets are zero: 41 00 42 01 fails on its last byte, a single byte passes because
        // it has no odd offset, and an empty buffer gives false.
        bool is7bit, bareCrlf, altNull;
    } cases[] = {
        {"empty", "", true, false, false},
        {"ascii", "41424344", true, false, false},
        {"high byte", "4180", false, false, false},
        {"crlf pair", "410d0a42", true, false, false},
        {"bare lf", "410a42", true, true, false},
        {"bare cr", "410d42", true, true, false},
        {"cr at end", "410d", true, true, false},
        {"lf first", "0a", true, true, true},
        {"utf16le ascii", "41004200", true, false, true},
        {"utf16le non-ascii", "4100e900", false, false, true},
        {"odd byte set", "41004201", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataBuffer db;
        setHex(db, c.hex);
        // An argument of 0 means the whole buffer. Any other value limits the test to that many
        // leading bytes, as shown below with 41 42 ff: 2 passes and 3 reaches the ff.
        EXPECT_EQ(db.is7bit(0), c.is7bit);
        EXPECT_EQ(db.containsBareCRLF(), c.bareCrlf);
        EXPECT_EQ(db.altBytesNull(), c.altNull);
    }
    DataBuffer db;
    setHex(db, "4142ff");
    EXPECT_TRUE(db.is7bit(2));
    EXPECT_FALSE(db.is7bit(3));
    EXPECT_TRUE(db.containsChar(0xff));
    EXPECT_FALSE(db.containsChar(0));
    EXPECT_EQ(db.firstByte(), 0x41);
    EXPECT_EQ(db.lastByte(), 0xff);
    // Offset 3 is one past the end and reads as 0, which cannot be told from a stored zero byte;
    // the caller has to check the size.
    EXPECT_EQ(db.byteAt(3), 0);
    EXPECT_TRUE(db.equals2("AB\xff", 3));
    EXPECT_FALSE(db.equals2(nullptr, 3));
    DataBuffer empty;
    // A null pointer is accepted only with length 0, when it equals an empty buffer; with length 3
    // it is a plain mismatch.
    EXPECT_TRUE(empty.equals2(nullptr, 0));
    EXPECT_TRUE(empty.equals(DataBuffer()));
}

TEST(DataBufferQueries, Searching)
{
    DataBuffer db;
    ASSERT_TRUE(db.appendStr("the cat sat on the mat"));
    bool found = false;
    EXPECT_EQ(db.findBytesIdx("at", 2, found), 5u);
    EXPECT_TRUE(found);
    // On a miss the index is 0, which is also a valid position, so a caller has to look at found
    // before using it.
    EXPECT_EQ(db.findBytesIdx("dog", 3, found), 0u);
    EXPECT_FALSE(found);
    EXPECT_EQ(db.findBytes("mat", 3), db.getData2() + 19);
    // "mat" matches in the last three of the 22 bytes. The fourth character would have to be read
    // past the end, so the length has to be checked before the comparison.
    EXPECT_EQ(db.findBytes("mat!", 4), nullptr);
    EXPECT_EQ(db.findBytes("the cat sat on the mat and more", 31), nullptr);

    EXPECT_TRUE(db.beginsWith("the", 3));
    // A prefix of length 0 matches a buffer that holds bytes but not an empty one, and a negative
    // length is refused.
    EXPECT_TRUE(db.beginsWith("x", 0));
    EXPECT_FALSE(db.beginsWith("the", -1));
    EXPECT_FALSE(DataBuffer().beginsWith("x", 0));

    unsigned pos = 0;
    // The arguments are the start, the length of the window, with 0 for no limit, and the position
    // found. Starting at 1 skips the "the" at 0 and finds the one at 15.
    EXPECT_TRUE(db.containsSubstring2("the", 1, 0, pos));
    EXPECT_EQ(pos, 15u);
    EXPECT_FALSE(db.containsSubstring2("the", 1, 10, pos));  // window too short
    // On this miss pos holds the start of the search and not the earlier result 15, so it means
    // nothing unless the call returned true.
    EXPECT_EQ(pos, 1u);
    // The window of 7 from offset 4 covers offsets 4 to 10, and "sat" takes up 8 to 10: a match
    // that ends exactly on the window's last byte counts.
    EXPECT_TRUE(db.containsSubstring2("sat", 4, 7, pos));
    EXPECT_EQ(pos, 8u);
    EXPECT_FALSE(db.containsSubstring2("mat", 22, 0, pos));
    EXPECT_FALSE(db.containsSubstring2(nullptr, 0, 0, pos));
    EXPECT_TRUE(db.containsSubstring("on", 0));
    // The number given to containsSubstring limits the search to the leading bytes and is not a
    // start: "on" lies at offset 12, outside the first 5.
    EXPECT_FALSE(db.containsSubstring("on", 5));

    // Patterns that straddle the last byte and embedded NULs.
    DataBuffer bin;
    setHex(bin, "00 01 00 01 02");
    unsigned char pat[] = {0x01, 0x02};
    // The 01 at offset 1 is followed by 00, so the search has to go on after a half match, past a
    // zero byte, and match on the very last two bytes.
    EXPECT_EQ(bin.findBytes(pat, 2), bin.getData2() + 3);
}

// ---------------------------------------------------------------------------
// editing

TEST(DataBufferEdit, ReorderingAndDropping)
{
    struct Case {
        const char* name;
        const char* in;
        std::function<void(DataBuffer&)> op;
        const char* out;
    };
    // Counts beyond the end are cut down, not refused: removeHead(5) on two bytes empties the
    // buffer, and insertAt(9) appends. byteSwap4321 reverses each group of four and then the
    // shorter rest by itself, so 05 06 07 becomes 07 06 05. byteSwap21 leaves an odd last byte in
    // place.
    const std::vector<Case> cases = {
        {"byteSwap4321 with 3-byte rest", "01020304050607", [](DataBuffer& d) { d.byteSwap4321(); },
         "04030201070605"},
        {"byteSwap4321 with 2-byte rest", "010203040506", [](DataBuffer& d) { d.byteSwap4321(); },
         "040302010605"},
        {"byteSwap4321 with 1-byte rest", "0102030405", [](DataBuffer& d) { d.byteSwap4321(); },
         "0403020105"},
        {"byteSwap21 odd", "0102030405", [](DataBuffer& d) { d.byteSwap21(); }, "0201040305"},
        {"reverseBytes", "010203", [](DataBuffer& d) { d.reverseBytes(); }, "030201"},
        {"dropNullBytes", "41004200", [](DataBuffer& d) { d.dropNullBytes(); }, "4142"},
        {"dropNullBytes odd", "410042", [](DataBuffer& d) { d.dropNullBytes(); }, "4142"},
        {"replaceChar", "61626162", [](DataBuffer& d) { d.replaceChar('a', 'x'); }, "78627862"},
        {"removeHead", "0102030405", [](DataBuffer& d) { d.removeHead(2); }, "030405"},
        {"removeHead all", "0102", [](DataBuffer& d) { d.removeHead(5); }, ""},
        {"shorten", "0102030405", [](DataBuffer& d) { d.shorten(2); }, "010203"},
        {"shorten past start", "0102", [](DataBuffer& d) { d.shorten(9); }, ""},
        {"insertAt middle", "01020304", [](DataBuffer& d) { d.insertAt(2, "\xaa\xbb", 2); },
         "0102aabb0304"},
        {"insertAt past end", "0102", [](DataBuffer& d) { d.insertAt(9, "\xaa", 1); }, "0102aa"},
        {"prepend", "0102", [](DataBuffer& d) { d.prepend("\xaa", 1); }, "aa0102"},
        {"appendReverse", "", [](DataBuffer& d) { d.appendReverse("\x01\x02\x03", 3, true); }, "030201"},
        {"appendRange clipped", "", [](DataBuffer& d) {
             // Ten bytes are asked for from offset 4 of six, and appendRange gives the two that
             // exist, "ef".
             DataBuffer o; o.appendStr("abcdef"); EXPECT_TRUE(d.appendRange(o, 4, 10)); }, "6566"},
        {"appendRange2 exact", "", [](DataBuffer& d) {
             // appendRange2 does not shorten a range: 4 + 3 = 7 is more than 6, so it appends
             // nothing and returns false. appendRange also refuses when the start is at the end
             // and no byte is left to give. The expected "bc" shows that neither refused call
             // added anything.
             DataBuffer o; o.appendStr("abcdef"); EXPECT_FALSE(d.appendRange2(o, 4, 3));
             EXPECT_FALSE(d.appendRange(o, 6, 1)); EXPECT_TRUE(d.appendRange2(o, 1, 2)); }, "6263"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataBuffer db;
        setHex(db, c.in);
        c.op(db);
        EXPECT_EQ(hexOf(db), vorntest::toHex(vorntest::fromHex(c.out)));
    }
}

TEST(DataBufferEdit, RemoveChunk)
{
    struct Case {
        const char* name;
        // Signed, so that a negative index can be tested: that is the one input refused. An index
        // at or past the end, or a count of 0, succeeds and changes nothing.
        int index, count;
        bool ok;
        unsigned size;
        const char* text;
    } cases[] = {
        {"inside", 2, 3, true, 7, "01567890"},
        {"runs past end", 3, 100, true, 3, "012"},
        {"index at end", 10, 1, true, 10, "0123456789"},
        {"index past end", 12, 1, true, 10, "0123456789"},
        {"negative index", -1, 1, false, 10, "0123456789"},
        {"zero count", 2, 0, true, 10, "0123456789"},
        {"whole tail", 4, 6, true, 4, "0123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataBuffer db;
        ASSERT_TRUE(db.appendStr("0123456789"));
        EXPECT_EQ(db.removeChunk(c.index, c.count), c.ok);
        EXPECT_EQ(db.getSize(), c.size);
        // The table's text is cut to the expected size first, so "01567890" with size 7 is
        // compared as "0156789".
        EXPECT_EQ(std::string((const char*)db.getData2(), db.getSize()), std::string(c.text).substr(0, c.size));
    }
}

TEST(DataBufferEdit, ReplaceAllOccurances)
{
    struct Case {
        const char* name;
        const char* in;
        const char* find;
        const char* repl;
        // The number of matches replaced, which is 0 when none is found. After a match the scan
        // goes on behind it: "aaaaa" holds "aa" twice and leaves a single 'a', giving "bba".
        int count;
        const char* out;
    } cases[] = {
        {"shrinking", "abcabab", "ab", "x", 3, "xcxx"},
        {"none", "abcabab", "zz", "x", 0, "abcabab"},
        {"removal", "a-b-c", "-", "", 2, "abc"},
        {"non-overlapping scan", "aaaaa", "aa", "b", 2, "bba"},
        {"growing", "x.y.z", ".", "<dot>", 2, "x<dot>y<dot>z"},
        {"whole buffer", "abc", "abc", "", 1, ""},
        {"pattern longer than buffer", "ab", "abc", "x", 0, "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataBuffer db;
        ASSERT_TRUE(db.appendStr(c.in));
        // The lengths leave out the C string's NUL. An empty replacement therefore has length 0
        // and simply removes the match.
        int n = db.replaceAllOccurances((const unsigned char*)c.find, (unsigned)strlen(c.find),
                                        (const unsigned char*)c.repl, (unsigned)strlen(c.repl));
        EXPECT_EQ(n, c.count);
        EXPECT_EQ(std::string((const char*)db.getData2(), db.getSize()), c.out);
    }
    DataBuffer db;
    ASSERT_TRUE(db.appendStr("abc"));
    // A null or zero-length pattern matches nothing and returns 0, so the scan cannot get stuck on
    // a match that takes up no bytes.
    EXPECT_EQ(db.replaceAllOccurances(nullptr, 1, (const unsigned char*)"x", 1), 0);
    EXPECT_EQ(db.replaceAllOccurances((const unsigned char*)"a", 0, (const unsigned char*)"x", 1), 0);
}

TEST(DataBufferEdit, ExclusiveOr)
{
    DataBuffer a, b, out;
    setHex(a, "0ff0aa");
    setHex(b, "ff0faa");
    ASSERT_TRUE(out.exclusiveOr(a, b));
    EXPECT_EQ(hexOf(out), "f0ff00");
    // With the result going into its own operand, a must not be cleared or overwritten before its
    // bytes are read. The XOR byte by byte is 0f^ff = f0, f0^0f = ff, aa^aa = 00.
    ASSERT_TRUE(a.exclusiveOr(a, b));  // result into an operand
    EXPECT_EQ(hexOf(a), "f0ff00");
    setHex(b, "01");
    // Operands of different length, 3 and 1, are refused, and out keeps its earlier result. Two
    // empty operands are valid and leave out empty.
    EXPECT_FALSE(out.exclusiveOr(a, b));
    EXPECT_EQ(hexOf(out), "f0ff00");
    DataBuffer e1, e2;
    EXPECT_TRUE(out.exclusiveOr(e1, e2));
    EXPECT_EQ(out.getSize(), 0u);
}

TEST(DataBufferEdit, WideUnitEdits)
{
    // Writes each unit as its two bytes in the machine's own order, the form in which the wide
    // edits read them back.
    auto setUnits = [](DataBuffer& d, std::initializer_list<uint16_t> u) {
        d.clear();
        for (uint16_t x : u)
            d.append(&x, 2);
    };
    // An odd last byte is lost in the division by two, so tests where it matters check getSize()
    // as well. The copy through memcpy needs no alignment, and it is skipped for an empty buffer,
    // whose pointer may be null.
    auto unitsOf = [](const DataBuffer& d) {
        std::vector<uint16_t> v(d.getSize() / 2);
        if (!v.empty())
            std::memcpy(v.data(), d.getData2(), v.size() * 2);
        return v;
    };

    DataBuffer d;
    setUnits(d, {'a', 'b', 'a', 'c'});
    // Makes the size 9. Both 'a' units and this half unit go, which leaves two units, or 4 bytes.
    d.appendChar(0x7f);  // trailing odd byte is dropped
    d.removeCharOccurancesW('a');
    EXPECT_EQ(unitsOf(d), (std::vector<uint16_t>{'b', 'c'}));
    EXPECT_EQ(d.getSize(), 4u);

    setUnits(d, {'x', '/', 'y', '/'});
    // The unit found is replaced by a zero unit that stays within the size, so the result is 'x'
    // and 0 and not 'x' alone.
    EXPECT_TRUE(d.chopAtFirstCharW('/'));
    EXPECT_EQ(unitsOf(d), (std::vector<uint16_t>{'x', 0}));
    setUnits(d, {'x', 'y'});
    d.appendChar(1);
    EXPECT_FALSE(d.chopAtFirstCharW('/'));
    // Even when nothing is found and the call returns false, the buffer may change: the half unit
    // is cut off and 5 bytes become 4.
    EXPECT_EQ(d.getSize(), 4u);

    setUnits(d, {'a', 'b', 'a'});
    d.replaceCharW('a', 'z');
    EXPECT_EQ(unitsOf(d), (std::vector<uint16_t>{'z', 'b', 'z'}));
    // Zero is not accepted as a replacement; the call leaves the units as they were, since a zero
    // unit would end the text early.
    d.replaceCharW('z', 0);
    EXPECT_EQ(unitsOf(d), (std::vector<uint16_t>{'z', 'b', 'z'}));

    // A mix of ASCII, Latin-1 and Greek letters with a surrogate pair. The case change works on
    // single units, so the two halves of the pair must pass through untouched in both directions.
    setUnits(d, {'a', 'Z', 0xE9, 0x3B1, 0xD83D, 0xDE00});
    d.toUppercaseW();
    EXPECT_EQ(unitsOf(d), (std::vector<uint16_t>{'A', 'Z', 0xC9, 0x391, 0xD83D, 0xDE00}));
    d.toLowercaseW();
    EXPECT_EQ(unitsOf(d), (std::vector<uint16_t>{'a', 'z', 0xE9, 0x3B1, 0xD83D, 0xDE00}));
}

// ---------------------------------------------------------------------------
// numbers and cursor parsing

TEST(DataBufferNumbers, AppendInNamedByteOrder)
{
    DataBuffer db;
    db.appendUint16_le(0x0102);
    db.appendUint16_be(0x0102);
    db.appendUint32_le(0x01020304);
    db.appendUint32_be(0x01020304);
    db.appendInt64_le(-2);
    db.appendInt64_be(0x0102030405060708LL);
    db.appendDouble_le(-1.5e300);
    // Python's struct module packs the same values, with < for little-endian and > for big-endian,
    // so the expected bytes do not depend on the C++ code or on this machine's byte order.
    std::string want = python(
        "import struct;print((struct.pack(\"<H\",0x102)+struct.pack(\">H\",0x102)+struct.pack(\"<I\",0x1020304)"
        "+struct.pack(\">I\",0x1020304)+struct.pack(\"<q\",-2)+struct.pack(\">q\",0x102030405060708)"
        "+struct.pack(\"<d\",-1.5e300)).hex())");
    EXPECT_EQ(hexOf(db), want);

    DataBuffer w;
    const uint16_t u16[] = {'h', 'i', 0};
    w.appendNullTerminatedUtf16_xe(u16);
    // Two letters and the terminator, three units of 2 bytes. A null pointer adds the terminator
    // alone and takes the size to 8.
    EXPECT_EQ(w.getSize(), 6u);
    w.appendNullTerminatedUtf16_xe(nullptr);
    EXPECT_EQ(w.getSize(), 8u);
    w.appendNullTerminatedUtf32_xe(L"ok");
    // Three units of 4 bytes bring 8 to 20, which needs a wchar_t of 4 bytes, as on Linux.
    EXPECT_EQ(w.getSize(), 20u);
    // The cast settles the pointer type, since a bare nullptr would not tell a wchar_t string from
    // a uint32_t one.
    w.appendNullTerminatedUtf32_xe(static_cast<const uint32_t*>(nullptr));
    EXPECT_EQ(w.getSize(), 24u);
}

TEST(DataBufferNumbers, CursorParsing)
{
    DataBuffer db;
    // The fields take 4, 2, 8 and 8 bytes, 22 in all. The calls below read them in this order with
    // one shared cursor, so each result depends on the cursor left by the call before.
    setHex(db, "00000102 0102 0807060504030201 ffffffffffffffff");
    unsigned pos = 0;
    uint32_t v32 = 99;
    ASSERT_TRUE(db.parseUint32(pos, false, v32));
    EXPECT_EQ(v32, 258u);
    EXPECT_EQ(pos, 4u);
    pos = 0;
    // The flag selects little-endian: the same bytes 00 00 01 02 read as 258 without it and as
    // 0x02010000 with it.
    ASSERT_TRUE(db.parseUint32(pos, true, v32));
    EXPECT_EQ(v32, 0x02010000u);
    uint16_t v16 = 0;
    ASSERT_TRUE(db.parseUint16(pos, true, v16));
    EXPECT_EQ(v16, 0x0201);
    int64_t v64 = 0;
    ASSERT_TRUE(db.parseInt64(pos, true, v64));
    EXPECT_EQ(v64, 0x0102030405060708LL);
    ASSERT_TRUE(db.parseInt64(pos, false, v64));
    EXPECT_EQ(v64, -1);
    EXPECT_EQ(pos, db.getSize());

    // Failures leave the cursor and zero the value.
    pos = db.getSize() - 3;
    // Set to something other than 0, so the check below proves that the failed call wrote the
    // zero.
    v32 = 7;
    EXPECT_FALSE(db.parseUint32(pos, true, v32));
    EXPECT_EQ(v32, 0u);
    EXPECT_EQ(pos, db.getSize() - 3);
    pos = db.getSize();
    EXPECT_FALSE(db.parseUint16(pos, true, v16));
    // In 32 bits this cursor plus 8 wraps to 6, which is below the size of 22, so a bounds check
    // made by adding would let the read through.
    pos = 0xFFFFFFFEu;
    EXPECT_FALSE(db.parseInt64(pos, true, v64));

    pos = 0;
    StringBuffer sb;
    DataBuffer out;
    // A string of length 0 succeeds and does not move the cursor, which is why parseData still
    // reads from offset 0.
    EXPECT_TRUE(db.parseString(pos, 0, sb));
    ASSERT_TRUE(db.parseData(pos, 4, out));
    EXPECT_EQ(hexOf(out), "00000102");
    EXPECT_FALSE(db.parseData(pos, 100, out));
    EXPECT_EQ(pos, 4u);

    unsigned char buf[40];
    // With true the bytes come out as stored, 01 02, and with false reversed, 02 01. The count may
    // not exceed the 40 bytes of buf, so 41 is refused, as are a range past the end and a null
    // target.
    ASSERT_TRUE(db.getLittleEndian40(true, 2, 2, buf));
    EXPECT_EQ(vorntest::toHex(buf, 2), "0102");
    ASSERT_TRUE(db.getLittleEndian40(false, 2, 2, buf));
    EXPECT_EQ(vorntest::toHex(buf, 2), "0201");
    EXPECT_FALSE(db.getLittleEndian40(true, 0, 41, buf));
    EXPECT_FALSE(db.getLittleEndian40(true, db.getSize() - 1, 2, buf));
    EXPECT_FALSE(db.getLittleEndian40(true, 0, 2, nullptr));
}

// ---------------------------------------------------------------------------
// padding

TEST(DataBufferPadding, PadSchemes)
{
    struct Case {
        const char* name;
        unsigned size;
        int scheme, blockSize;
        // Schemes 0 and 1 add at least one byte, because the last byte holds the count: 16 bytes
        // become 32. The other schemes add nothing to a size that is already a multiple of the
        // block. A block size of 7 is treated as 16, so 5 bytes get 11.
        unsigned padLen;
        int padByte;  // -1: random, -2: random but the last byte is the count
    } cases[] = {
        {"pkcs7 aligned 16", 16, 0, 16, 16, 16},
        {"pkcs7 partial 8", 5, 0, 8, 3, 3},
        {"pkcs7 block 7 means 16", 5, 0, 7, 11, 11},
        {"zeros aligned", 8, 3, 8, 0, 0},
        {"zeros partial", 3, 3, 8, 5, 0},
        {"spaces block 16", 5, 4, 7, 11, ' '},
        {"fips81 aligned", 16, 1, 16, 16, -2},
        {"fips81 partial", 9, 1, 8, 7, -2},
        {"random aligned", 16, 2, 16, 0, -1},
        {"random partial", 10, 2, 16, 6, -1},
        {"unknown scheme", 10, 9, 16, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataBuffer db;
        ASSERT_TRUE(db.appendCharN('m', c.size));
        ASSERT_TRUE(db.padForEncryption(c.scheme, c.blockSize));
        ASSERT_EQ(db.getSize(), c.size + c.padLen);
        for (unsigned i = 0; i < c.padLen; ++i) {
            unsigned char b = db.byteAt(c.size + i);
            if (c.padByte >= 0) {
                EXPECT_EQ(b, c.padByte) << i;
            }
        }
        // The filler bytes cannot be predicted, but the last one must hold the count. For -1 only
        // the length can be checked.
        if (c.padByte == -2) {
            EXPECT_EQ(db.lastByte(), c.padLen);
        }
        // Only these two schemes store the length of the padding, so only they can be undone to
        // the original size.
        if (c.scheme == 0 || c.scheme == 1) {
            LogNull log;
            ASSERT_TRUE(db.unpadAfterDecryption(c.scheme, c.blockSize, log));
            EXPECT_EQ(db.getSize(), c.size);
        }
    }
}

TEST(DataBufferPadding, UnpadTrustsTheCountAndTlsCheck)
{
    DataBuffer db;
    ASSERT_TRUE(db.appendCharN('a', 99));
    ASSERT_TRUE(db.appendChar(200));
    LogNull log;
    ASSERT_TRUE(db.unpadAfterDecryption(0, 16, log));
    EXPECT_EQ(db.getSize(), 0u);
    ASSERT_TRUE(db.appendStr("abc"));
    // Scheme 3 stores no count, so nothing tells padding from data and all three bytes stay.
    ASSERT_TRUE(db.unpadAfterDecryption(3, 16));
    EXPECT_EQ(db.getSize(), 3u);

    // The last byte n must have n more bytes of the same value before it: six bytes of 05 pass and
    // five do not. A last byte of 00 needs none, so aa 00 passes. In 01 02 03 02 the two bytes
    // before the last are 02 and 03, and the 03 does not match.
    struct Case {
        const char* hex;
        bool ok;
    } cases[] = {{"050505050505", true}, {"0505050505", false}, {"", false},
                 {"aa00", true},         {"020202", true},      {"0102 0302", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        DataBuffer t;
        setHex(t, c.hex);
        EXPECT_EQ(t.verifyTlsPadding(), c.ok);
    }
}

TEST(DataBufferPadding, CopyAndPadUsesBlockSizeAsGiven)
{
    DataBuffer src;
    ASSERT_TRUE(src.appendStr("0123456789"));
    DataBuffer db;
    ASSERT_TRUE(db.appendStr("old"));
    ASSERT_TRUE(db.copyAndPadForEncryption(src, 0, 12));
    // A block size of 12 is used as it is, so 10 bytes get two bytes of 02; padForEncryption turns
    // a block size of 7 into 16. The old contents of db are replaced, not added to.
    EXPECT_EQ(hexOf(db), hexOf(src) + "0202");
    ASSERT_TRUE(db.copyAndPadForEncryption(src, 1, 4));
    EXPECT_EQ(db.getSize(), 12u);
    EXPECT_EQ(db.lastByte(), 2);
    ASSERT_TRUE(db.copyAndPadForEncryption(src, 2, 5));
    // Ten is already a multiple of 5, and scheme 2 adds no block to an aligned size.
    EXPECT_EQ(db.getSize(), 10u);
    // Other schemes leave the buffer as it was.
    ASSERT_TRUE(db.copyAndPadForEncryption(src, 3, 16));
    EXPECT_EQ(db.getSize(), 10u);
    // A block size of 0 would divide by zero: refused.
    EXPECT_FALSE(db.copyAndPadForEncryption(src, 0, 0));
    // Padding a buffer onto itself.
    ASSERT_TRUE(src.copyAndPadForEncryption(src, 0, 8));
    // Source and target are the same buffer here, so it must not be emptied before its bytes are
    // taken: 10 bytes are kept and 6 of padding bring them to 16.
    EXPECT_EQ(src.getSize(), 16u);
    EXPECT_EQ(src.lastByte(), 6);
}

// ---------------------------------------------------------------------------
// hex

TEST(DataBufferHex, MatchesPythonAcrossChunkBoundaries)
{
    // Five rounds of all 256 byte values, 1280 bytes giving 2560 digits, so each value is
    // converted at several offsets.
    DataBuffer db;
    for (int r = 0; r < 5; ++r)
        for (int i = 0; i < 256; ++i)
            db.appendChar((unsigned char)i);
    StringBuffer sb;
    // Text already in the string has to stay: toHexString appends to it and does not replace it.
    ASSERT_TRUE(sb.append("pre:"));
    ASSERT_TRUE(db.toHexString(sb));
    std::string want = "pre:" + python("print((bytes(range(256))*5).hex().upper())");
    EXPECT_EQ(std::string(sb.getString(), sb.getSize()), want);

    StringBuffer e;
    // A null pointer counts as nothing to convert, even with a length of 5: the call succeeds and
    // the string stays empty.
    EXPECT_TRUE(DataBuffer::toHexString2(nullptr, 5, e));
    EXPECT_EQ(e.getSize(), 0u);
}

// ---------------------------------------------------------------------------
// UTF-16 units to UTF-8

TEST(DataBufferUtf8, UnitsAppendedOneByOneMatchPython)
{
    // Text with 1-, 2-, 3- and 4-byte characters, including the highest
    // code point; fed to the buffer one UTF-16 unit per call.
    const std::string units = python(
        "import struct;s=\"A\\u00e9\\u20ac\\U0001F600z\\U0010FFFF\\U00010000\";"
        "b=s.encode(\"utf-16-le\");print(\" \".join(str(x) for x in struct.unpack(\"<%dH\"%(len(b)//2),b)))");
    // The same text as above, encoded as UTF-8 this time. The two literals have to be changed
    // together, or the comparison is between different texts.
    const std::string want = python(
        "s=\"A\\u00e9\\u20ac\\U0001F600z\\U0010FFFF\\U00010000\";print(s.encode(\"utf-8\").hex())");
    DataBuffer db;
    size_t i = 0;
    while (i < units.size()) {
        size_t j = units.find(' ', i);
        // The last number has no space after it. Setting j to the end of the text makes i pass it
        // below, which ends the loop.
        if (j == std::string::npos)
            j = units.size();
        // The call returns true for a high surrogate too, although it adds no bytes yet: U+1F600
        // arrives as D83D and DE00, and its four bytes appear with the second.
        ASSERT_TRUE(db.appendUcs2AsUtf8((unsigned short)std::stoul(units.substr(i, j - i))));
        i = j + 1;
    }
    EXPECT_EQ(hexOf(db), want);
}

TEST(DataBufferUtf8, UnpairedSurrogatesAreDropped)
{
    struct Case {
        const char* name;
        std::vector<unsigned> units;  // 0x10000 marks an appendChar('|') in between
        const char* hex;
    };
    // A high surrogate waits for the next call. A low one completes it as four bytes; anything
    // else drops it, and a low one with nothing waiting is dropped too. In D800 D83D DE00 the
    // first high gives way to the second, which then forms the pair. The last case takes the
    // values on either side of each change in encoded length, from 7F as one byte and 80 as two to
    // 800 as three.
    const std::vector<Case> cases = {
        {"euro", {0x20AC}, "e282ac"},
        {"pair", {0xD83D, 0xDE00}, "f09f9880"},
        {"lone high at end", {'a', 0xD83D}, "61"},
        {"high then ascii", {0xD83D, 'a'}, "61"},
        {"lone low", {0xDE00, 'b'}, "62"},
        {"high high low", {0xD800, 0xD83D, 0xDE00}, "f09f9880"},
        {"low high", {0xDE00, 0xD83D}, ""},
        {"other append breaks the pair", {0xD83D, 0x10000, 0xDE00}, "7c"},
        {"boundaries", {0x7F, 0x80, 0x7FF, 0x800, 0xFFFF}, "7fc280dfbfe0a080efbfbf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataBuffer db;
        for (unsigned u : c.units) {
            // The marker lies above the largest 16-bit unit, so it cannot be mistaken for one. Its
            // '|' goes through another append, which must also drop the waiting high surrogate.
            if (u == 0x10000)
                db.appendChar('|');
            else
                ASSERT_TRUE(db.appendUcs2AsUtf8((unsigned short)u));
        }
        EXPECT_EQ(hexOf(db), c.hex);
    }

    // A cleared buffer forgets a waiting high surrogate.
    DataBuffer db;
    db.appendUcs2AsUtf8(0xD83D);
    db.clear();
    db.appendUcs2AsUtf8(0xDE00);
    // Had the high surrogate survived clear(), the low one would have completed it and left four
    // bytes here.
    EXPECT_EQ(db.getSize(), 0u);
}

// ---------------------------------------------------------------------------
// byte-range set

TEST(BufferSet, StartsEmpty)
{
    // Declared without an initialiser, so the zeros checked below have to come from the type
    // itself. Every slot is checked, since a count of 0 alone would not show stale pointers or
    // lengths.
    _vnBufferSet set;
    EXPECT_EQ(set.m_count, 0u);
    for (unsigned i = 0; i < _vnBufferSet::kMaxRanges; ++i) {
        EXPECT_EQ(set.m_data[i], nullptr);
        EXPECT_EQ(set.m_len[i], 0u);
    }
}
