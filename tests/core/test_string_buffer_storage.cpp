// StringBuffer storage: inline area, heap growth, clearing, transfer of
// content and appending.
#include <gtest/gtest.h>

#include "VornTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/OptionalSb.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"

// ---- observing freed blocks ----
// secureClear must wipe a key before its block goes back to the allocator;
// the only place to see that is operator delete[] itself.
namespace {
// Set by a test that wants to inspect one array block at the moment it is freed: address, number
// of bytes to record, the recorded bytes, and whether the block was seen. These are plain globals
// because operator delete[] has no other way to reach the test.
const void* g_watchBlock = nullptr;
size_t g_watchLen = 0;
std::vector<unsigned char> g_seenAtFree;
bool g_watchFired = false;

// Runs before std::free, while the bytes may still be read. Recording does not come back in here,
// since the vector gets its storage from plain operator new and delete, not the array forms
// replaced below.
void inspectFree(void* p)
{
    if (p && p == g_watchBlock) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        g_seenAtFree.assign(b, b + g_watchLen);
        g_watchFired = true;
        // One record per arming. The allocator may hand out the same address again, and a later
        // free of that new block would otherwise overwrite the recorded bytes.
        g_watchBlock = nullptr;
    }
}
}  // namespace

// The matching allocators, so every array block this program frees came
// from malloc (the sanitizers check that new[] and delete[] pair up).
void* operator new[](size_t n)
{
    // malloc(0) may return null, which would look like a failed allocation; new[] of zero elements
    // has to give a non-null pointer, so one byte is requested instead.
    void* p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

// Blocks made with new (std::nothrow) end in the same operator delete[], so they have to come from
// malloc too. Failure is reported as null here, not as an exception.
void* operator new[](size_t n, const std::nothrow_t&) noexcept
{
    return std::malloc(n ? n : 1);
}

void operator delete[](void* p) noexcept
{
    inspectFree(p);
    std::free(p);
}

// Compilers may call this sized form when sized deallocation is in use. It has to inspect as well,
// or a watched block released this way would go unnoticed.
void operator delete[](void* p, size_t) noexcept
{
    inspectFree(p);
    std::free(p);
}

namespace {

// Builds the string from the stored size, not up to the first NUL, so comparisons also cover NUL
// bytes inside the content and a wrong size shows up as a mismatch.
std::string contentOf(const StringBuffer& sb)
{
    return std::string(sb.getString(), sb.getSize());
}

// ---- growth ----

TEST(StringBufferGrowth, ByteAtATimeFollowsTheStepRule)
{
    struct Step {
        unsigned atLength;  // length after which the next byte forces growth
        unsigned capacity;  // capacity after that byte
        unsigned step;      // extend step after that byte
    };
    // New capacity is needed length + current step + 1 for the terminator. The 82nd byte gives 82
    // + 202 + 1 = 285 and leaves the step at 202. The 285th gives 285 + 202 + 1 = 488, and the
    // step becomes half of that, 244. The 488th gives 488 + 244 + 1 = 733 and a step of 366.
    const Step steps[] = {{81, 285, 202}, {284, 488, 244}, {487, 733, 366}};

    StringBuffer sb;
    EXPECT_EQ(sb.getExtendSize(), 202u);
    size_t next = 0;
    // Stops at 730 bytes, short of the 733-byte block filling up, so exactly the three growths in
    // the table are expected.
    for (unsigned len = 0; len < 730; ++len) {
        unsigned capBefore = sb.getCapacity();
        ASSERT_TRUE(sb.appendChar('a' + len % 26));
        // Up to 81 characters plus the terminator fit in the object itself; a capacity of 0 is how
        // the buffer reports that it has no heap block.
        if (len < 81) {
            ASSERT_TRUE(sb.isInline()) << "length " << len + 1;
            ASSERT_EQ(sb.getCapacity(), 0u);
        }
        if (sb.getCapacity() != capBefore) {
            // Checked before indexing, so a surplus growth fails the test instead of reading past
            // the table.
            ASSERT_LT(next, sizeof(steps) / sizeof(steps[0])) << "unexpected growth at " << len;
            EXPECT_EQ(len, steps[next].atLength);
            EXPECT_EQ(sb.getCapacity(), steps[next].capacity);
            EXPECT_EQ(sb.getExtendSize(), steps[next].step);
            ++next;
        }
    }
    EXPECT_EQ(next, 3u);
    EXPECT_EQ(sb.getSize(), 730u);
    EXPECT_EQ(std::strlen(sb.getString()), 730u);
}

// Walks through the limits of the step: kept on leaving the inline area, then half the block but
// held to 500000, then a quarter of the block once that is larger.
TEST(StringBufferGrowth, StepIsCappedThenGrowsWithTheBlock)
{
    StringBuffer sb;
    ASSERT_TRUE(sb.appendCharN('x', 1000000));
    // Leaving the inline area keeps the step.
    EXPECT_EQ(sb.getCapacity(), 1000000u + 202 + 1);
    EXPECT_EQ(sb.getExtendSize(), 202u);
    ASSERT_TRUE(sb.appendCharN('y', 300));
    EXPECT_EQ(sb.getCapacity(), 1000300u + 202 + 1);
    // Half of the new 1000503-byte block would be 500251, so the cap of 500000 applies.
    EXPECT_EQ(sb.getExtendSize(), 500000u);
    ASSERT_TRUE(sb.appendCharN('z', 300000));
    EXPECT_EQ(sb.getCapacity(), 1300300u + 500000 + 1);
    // The block is now 1800301 bytes. A quarter of it is 450075, still under the cap, so the step
    // stays at 500000.
    EXPECT_EQ(sb.getExtendSize(), 500000u);
    EXPECT_EQ(sb.getSize(), 1300300u);
    EXPECT_EQ(sb.charAt(1300299), 'z');
    // Past a few megabytes the step is a quarter of the block, so the
    // number of reallocations stays logarithmic in the final size.
    ASSERT_TRUE(sb.appendCharN('w', 600000));
    // This append needs 1900300 bytes of text, so the block becomes 1900300 + 500000 + 1 = 2400301
    // and its quarter, 600075, now exceeds the cap.
    EXPECT_EQ(sb.getExtendSize(), sb.getCapacity() / 4);
}

// Guards the cost of building a large text in small pieces. With the step stuck at 500000,
// 67108864 bytes would take over 130 reallocations, each able to copy the whole content; a step
// that grows with the block stays well under the limit of 60.
TEST(StringBufferGrowth, AppendingManyMegabytesReallocatesRarely)
{
    StringBuffer sb;
    char piece[1024];
    std::memset(piece, 'a', sizeof piece);
    unsigned moves = 0;
    unsigned cap = sb.getCapacity();
    for (int i = 0; i < 64 * 1024; ++i) {
        ASSERT_TRUE(sb.appendN(piece, sizeof piece));
        if (sb.getCapacity() != cap) {
            ++moves;
            cap = sb.getCapacity();
        }
    }
    EXPECT_EQ(sb.getSize(), 64u * 1024 * 1024);
    EXPECT_LT(moves, 60u);
}

TEST(StringBufferGrowth, ChosenFirstStepAndExactCopies)
{
    // The unsigned argument selects the overload that sets the first extend step; it is not a text
    // or an initial size. The 100 characters below then get a block of 100 + 1000 + 1 bytes.
    StringBuffer* sb = StringBuffer::createNewSB(1000u);
    ASSERT_NE(sb, nullptr);
    EXPECT_EQ(sb->getExtendSize(), 1000u);
    ASSERT_TRUE(sb->appendCharN('q', 100));
    EXPECT_EQ(sb->getCapacity(), 100u + 1000 + 1);

    StringBuffer* copy = StringBuffer::createNewSB(*sb);
    ASSERT_NE(copy, nullptr);
    // A copy takes a block that just fits, 100 characters plus the terminator, and starts again
    // with the default step instead of inheriting 1000.
    EXPECT_EQ(copy->getCapacity(), 101u);
    EXPECT_EQ(copy->getExtendSize(), 202u);
    EXPECT_EQ(contentOf(*copy), std::string(100, 'q'));

    StringBuffer* small = StringBuffer::createNewSB("short");
    ASSERT_NE(small, nullptr);
    EXPECT_TRUE(small->isInline());
    EXPECT_STREQ(small->getString(), "short");

    StringBuffer* fromNull = StringBuffer::createNewSB((const char*)nullptr);
    ASSERT_NE(fromNull, nullptr);
    EXPECT_EQ(fromNull->getSize(), 0u);

    StringBuffer::deleteSb(sb);
    StringBuffer::deleteSb(copy);
    StringBuffer::deleteSb(small);
    StringBuffer::deleteSb(fromNull);
    // Deleting null has to be accepted as a no-op, like delete itself.
    StringBuffer::deleteSb(nullptr);
}

TEST(StringBufferGrowth, AppendMinSizeGrowsExactlyAndRestoresStep)
{
    StringBuffer sb;
    // Fills the inline area to its last character, so the next append has to move to the heap.
    sb.appendCharN('a', 81);
    ASSERT_TRUE(sb.appendMinSize("0123456789"));
    // No spare room is added: 81 + 10 + 1 = 92. The step is 0 in effect for this one growth, yet
    // reads 202 again afterwards, so later plain appends grow as usual.
    EXPECT_EQ(sb.getCapacity(), 92u);
    EXPECT_EQ(sb.getExtendSize(), 202u);

    StringBuffer other;
    other.appendCharN('b', 20);
    ASSERT_TRUE(sb.appendMinSize(other));
    // 91 characters present, 20 added and one terminator make 112; the block is full again.
    EXPECT_EQ(sb.getCapacity(), 112u);
    EXPECT_EQ(sb.getSize(), 111u);
}

// Random appends of every kind against std::string as the reference.
TEST(StringBufferGrowth, MixedAppendsMatchStdString)
{
    // A fixed seed keeps the sequence repeatable from run to run, so a failure can be reproduced.
    std::mt19937 rng(12345);
    StringBuffer sb;
    std::string ref;
    for (int i = 0; i < 4000; ++i) {
        std::string piece(rng() % 300, 'a' + rng() % 26);
        switch (rng() % 6) {
        case 0:
            ASSERT_TRUE(sb.append(piece.c_str()));
            ref += piece;
            break;
        case 1:
            ASSERT_TRUE(sb.appendChar('#'));
            ref += '#';
            break;
        case 2:
            ASSERT_TRUE(sb.appendChar3('x', 'y', 'z'));
            ref += "xyz";
            break;
        case 3:
            ASSERT_TRUE(sb.appendCharN('-', (unsigned)piece.size()));
            ref.append(piece.size(), '-');
            break;
        case 4:
            ASSERT_TRUE(sb.appendN(piece.data(), (unsigned)piece.size()));
            ref += piece;
            break;
        case 5:
            ASSERT_TRUE(sb.prepend("<"));
            ref.insert(0, "<");
            break;
        }
        ASSERT_EQ(sb.getSize(), ref.size());
        // The terminator has to be in place after every operation, not just at the end, since
        // callers read getString() as a C string at any time.
        ASSERT_EQ(sb.getString()[sb.getSize()], 0);
    }
    EXPECT_EQ(contentOf(sb), ref);
    EXPECT_GE(sb.getCapacity(), sb.getSize() + 1);
}

// ---- NUL bytes inside the content ----

TEST(StringBufferAppend, NulBytes)
{
    StringBuffer a;
    ASSERT_TRUE(a.appendN("ab\0\0", 4));
    // appendN drops NULs from the end of its input, so the four bytes count as two.
    EXPECT_EQ(a.getSize(), 2u);
    EXPECT_STREQ(a.getString(), "ab");

    StringBuffer b;
    // appendChar does no such trimming: a NUL is stored and counted, although strlen of the text
    // is still 0.
    ASSERT_TRUE(b.appendChar(0));
    EXPECT_EQ(b.getSize(), 1u);
    EXPECT_STREQ(b.getString(), "");

    // A StringBuffer operand is appended whole, NULs included.
    StringBuffer c("x");
    ASSERT_TRUE(c.appendChar(0));
    ASSERT_TRUE(c.appendChar('y'));
    StringBuffer d;
    ASSERT_TRUE(d.append(c));
    EXPECT_EQ(contentOf(d), std::string("x\0y", 3));

    // Trailing NULs are trimmed from what appendN brings, never from what
    // was already there.
    StringBuffer e("k");
    e.appendChar(0);
    ASSERT_TRUE(e.appendN("\0\0", 2));
    // One 'k' and the NUL added by appendChar; the two NULs passed to appendN were trimmed away to
    // nothing.
    EXPECT_EQ(e.getSize(), 2u);
    ASSERT_TRUE(e.appendN(nullptr, 5));
    ASSERT_TRUE(e.appendN("zz", 0));
    EXPECT_EQ(e.getSize(), 2u);
}

TEST(StringBufferAppend, AppendCharNLimit)
{
    StringBuffer sb;
    // A count above 0xC00000 is ignored as a whole, not shortened to the limit, and the call still
    // returns true. Callers cannot tell from the result that nothing was added.
    EXPECT_TRUE(sb.appendCharN('x', 0xC00001));
    EXPECT_EQ(sb.getSize(), 0u);
    EXPECT_TRUE(sb.appendCharN('x', 0xC00000));
    EXPECT_EQ(sb.getSize(), 0xC00000u);
    EXPECT_EQ(sb.charAt(0xBFFFFF), 'x');
}

// Null and empty operands count as success and leave the text alone. In append2 a null second part
// does not stop the first from being added, hence the single dash in the result.
TEST(StringBufferAppend, NullAndEmptyArguments)
{
    StringBuffer sb("base");
    EXPECT_TRUE(sb.append((const char*)nullptr));
    EXPECT_TRUE(sb.append(""));
    EXPECT_TRUE(sb.prepend(nullptr));
    EXPECT_TRUE(sb.prepend(""));
    EXPECT_TRUE(sb.append2("-", nullptr));
    EXPECT_TRUE(sb.append3("1", "2", "3"));
    EXPECT_TRUE(sb.appendChar2('<', '>'));
    EXPECT_TRUE(sb.appendUChar(0xE9));
    EXPECT_EQ(contentOf(sb), "base-123<>\xE9");

    StringBuffer empty;
    EXPECT_TRUE(empty.prepend("p"));
    EXPECT_STREQ(empty.getString(), "p");
}

TEST(StringBufferAppend, PrependAcrossTheInlineBoundary)
{
    StringBuffer sb;
    sb.appendCharN('b', 80);
    // 80 + 4 = 84 characters exceed the 81 that fit inline, so the old text has to move to the
    // heap and shift up by four in the same call.
    ASSERT_TRUE(sb.prepend("aaaa"));
    EXPECT_FALSE(sb.isInline());
    EXPECT_EQ(contentOf(sb), std::string(4, 'a') + std::string(80, 'b'));
}

// Appending a text that lives in the buffer itself must survive the
// reallocation that the append triggers.
TEST(StringBufferAppend, OwnContentAsArgument)
{
    struct Case {
        const char* name;
        unsigned initial;
    };
    // Doubling the text gives 40, 120 and 800 characters, which covers a source that stays put,
    // one in the inline area while the content leaves it, and one in a heap block that gets
    // replaced.
    const Case cases[] = {{"inline stays inline", 20}, {"inline to heap", 60}, {"heap grows", 400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string ref;
        for (unsigned i = 0; i < c.initial; ++i)
            ref += char('a' + i % 26);

        StringBuffer s1(ref.c_str());
        ASSERT_TRUE(s1.append(s1.getString()));
        EXPECT_EQ(contentOf(s1), ref + ref);

        StringBuffer s2(ref.c_str());
        ASSERT_TRUE(s2.append(s2));
        EXPECT_EQ(contentOf(s2), ref + ref);

        StringBuffer s3(ref.c_str());
        // The source starts in the middle of the buffer, so recognising just the pointer returned
        // by getString() would not be enough.
        ASSERT_TRUE(s3.appendN(s3.getString() + 5, 10));
        EXPECT_EQ(contentOf(s3), ref + ref.substr(5, 10));

        StringBuffer s4(ref.c_str());
        // Prepending is the harder case: the existing text shifts up to make room, and the operand
        // shifts with it even when no block is replaced.
        ASSERT_TRUE(s4.prepend(s4.getString() + 3));
        EXPECT_EQ(contentOf(s4), ref.substr(3) + ref);
    }
}

TEST(StringBufferAppend, StaleOperandIsRefused)
{
    if (vorntest::underSanitizer())
        GTEST_SKIP() << "calls into a destroyed object on purpose";
    // The object is built in local storage so that running its destructor does not release the
    // memory; its bytes can still be examined by the calls below.
    alignas(StringBuffer) unsigned char storage[sizeof(StringBuffer)];
    StringBuffer* gone = new (storage) StringBuffer("payload");
    gone->~StringBuffer();

    StringBuffer sb("x");
    // A destroyed operand makes the append return false with the target unchanged, whereas calling
    // a method on a destroyed object ends the process, as the death test further down expects.
    EXPECT_FALSE(sb.append(*gone));
    EXPECT_FALSE(sb.appendMinSize(*gone));
    EXPECT_STREQ(sb.getString(), "x");
}

TEST(StringBufferAppend, FromDataBuffer)
{
    DataBuffer db;
    ASSERT_TRUE(db.append("abc\0\0", 5));
    StringBuffer sb("[");
    // Goes by the same rule as appendN: the two trailing NULs of the five bytes are dropped.
    ASSERT_TRUE(sb.append(db));
    EXPECT_EQ(contentOf(sb), "[abc");
}

// ---- access ----

TEST(StringBufferAccess, Bounds)
{
    StringBuffer sb("abc");
    EXPECT_EQ(sb.charAt(0), 'a');
    EXPECT_EQ(sb.charAt(2), 'c');
    // Reading at or past the end yields 0 instead of failing, so scanning loops may look one
    // character ahead.
    EXPECT_EQ(sb.charAt(3), 0);
    EXPECT_EQ(sb.charAt(1000), 0);
    // The terminator's position is still a valid address; one further gives null.
    ASSERT_NE(sb.pCharAt(3), nullptr);
    EXPECT_EQ(*sb.pCharAt(3), 0);
    EXPECT_EQ(sb.pCharAt(4), nullptr);
    EXPECT_EQ(sb.lastChar(), 'c');

    StringBuffer empty;
    EXPECT_NE(empty.getString(), nullptr);
    EXPECT_STREQ(empty.getString(), "");
    EXPECT_EQ(empty.lastChar(), 0);
    EXPECT_TRUE(empty.isValidObject());

    StringBuffer big;
    big.appendCharN('x', 200);
    EXPECT_EQ(big.getMemUsage(), sizeof(StringBuffer) + big.getCapacity());
}

// Records every call as one line of text, so a test can compare names, values and nesting order in
// a single vector comparison.
class CapturingLog : public LogBase {
public:
    bool EnterContext(const char* name, bool) override
    {
        lines.push_back(std::string("enter:") + name);
        return true;
    }
    bool LeaveContext() override
    {
        lines.push_back("leave");
        return true;
    }
    bool LogData(const char* name, const char* value) override
    {
        lines.push_back(std::string(name) + "=" + value);
        return true;
    }
    std::vector<std::string> lines;
};

TEST(StringBufferAccess, LogsItsMemoryUsage)
{
    StringBuffer sb;
    sb.appendCharN('m', 100);
    CapturingLog log;
    sb.logSbMemUsage(log);
    // bufSize is the heap block, 100 + 202 + 1 = 303 bytes, not the length of the text. The
    // entries are compared in order, with the context opened first and closed last.
    std::vector<std::string> want = {"enter:sbMemUsage", "bufSize=303", "dataSize=100",
                                     "str=" + std::string(100, 'm'), "leave"};
    EXPECT_EQ(log.lines, want);
}

// ---- clearing ----

TEST(StringBufferClear, WeakClearKeepsTheBlockClearFreesIt)
{
    StringBuffer sb;
    sb.appendCharN('x', 500);
    // An unusual step makes it visible that clearing also resets the step to the default of 202.
    sb.setExtendSize(7);
    unsigned cap = sb.getCapacity();
    const char* block = sb.getString();
    sb.weakClear();
    EXPECT_EQ(sb.getSize(), 0u);
    EXPECT_EQ(sb.getCapacity(), cap);
    // The same address proves that the block was kept for reuse rather than freed and allocated
    // anew.
    EXPECT_EQ(sb.getString(), block);
    EXPECT_STREQ(sb.getString(), "");
    EXPECT_EQ(sb.getExtendSize(), 202u);

    sb.append("again");
    EXPECT_EQ(sb.getString(), block);

    sb.setExtendSize(9);
    sb.clear();
    EXPECT_EQ(sb.getCapacity(), 0u);
    EXPECT_TRUE(sb.isInline());
    EXPECT_EQ(sb.getExtendSize(), 202u);
    EXPECT_STREQ(sb.getString(), "");

    // These two also release the heap block, as clear() does.
    for (void (StringBuffer::*op)() : {&StringBuffer::strongClear, &StringBuffer::cleanup}) {
        StringBuffer t;
        t.appendCharN('y', 300);
        (t.*op)();
        EXPECT_EQ(t.getCapacity(), 0u);
        EXPECT_EQ(t.getSize(), 0u);
    }
}

TEST(StringBufferClear, SecureClearWipesBeforeFreeing)
{
    StringBuffer sb;
    sb.appendCharN('K', 300);
    // weakClear resets the length but leaves the old bytes, so after "abc" and its terminator most
    // of the block still holds 'K'. Wiping up to the current length would miss them.
    sb.weakClear();
    sb.append("abc");  // older key bytes stay in the block past the length
    // Armed after the last append, because growth could replace the block and leave the watch on a
    // stale address. The full capacity is watched, not the text length.
    g_watchLen = sb.getCapacity();
    g_watchBlock = sb.getString();
    g_watchFired = false;
    sb.secureClear();
    // Without this check, a block that was never freed would leave the record empty and make the
    // comparison below misleading.
    ASSERT_TRUE(g_watchFired);
    EXPECT_EQ(g_seenAtFree, std::vector<unsigned char>(g_watchLen, 0));
    EXPECT_EQ(sb.getSize(), 0u);
    EXPECT_TRUE(sb.isInline());

    StringBuffer small("secret");
    small.secureClear();
    const char* p = small.getString();
    // The inline area is never passed to operator delete[], so it is read directly; all six
    // characters have to be zero, not just the first.
    EXPECT_EQ(std::memcmp(p, "\0\0\0\0\0\0", 6), 0);
}

TEST(StringBufferClear, MinimizeMemoryUsage)
{
    struct Case {
        const char* name;
        unsigned step;     // first step, so the block has a chosen size
        unsigned length;
        unsigned wantCap;  // 0: back inline
    };
    // The block is length + step + 1. The first case gets 300 + 699 + 1 = 1000 bytes with 699 to
    // spare and shrinks to 301; the second gets 500 with 199 to spare and is left alone. The third
    // has 81 characters, the most that fit inline.
    const Case cases[] = {
        {"shrinks a block with much spare room", 699, 300, 301},
        {"keeps a block with 256 or fewer spare bytes", 199, 300, 500},
        {"moves short content back inline", 202, 81, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer* sb = StringBuffer::createNewSB(c.step);
        ASSERT_NE(sb, nullptr);
        // Text this short would never reach the heap by itself. Filling to 200 first forces a
        // block, and weakClear keeps it for the short text that follows.
        if (c.length <= 81) {
            sb->appendCharN('z', 200);
            sb->weakClear();
        }
        sb->appendCharN('z', c.length);
        // weakClear has put the step back to the default, so it is set again here; the last check
        // then shows that minimizing leaves the step alone.
        sb->setExtendSize(c.step);
        ASSERT_FALSE(sb->isInline());
        sb->minimizeMemoryUsage();
        EXPECT_EQ(sb->getCapacity(), c.wantCap);
        EXPECT_EQ(sb->isInline(), c.wantCap == 0);
        EXPECT_EQ(contentOf(*sb), std::string(c.length, 'z'));
        EXPECT_EQ(sb->getExtendSize(), c.step);
        StringBuffer::deleteSb(sb);
    }
    StringBuffer inl("tiny");
    inl.minimizeMemoryUsage();
    EXPECT_STREQ(inl.getString(), "tiny");
}

// ---- assignment and transfer ----

TEST(StringBufferAssign, SetStringFromItsOwnContent)
{
    StringBuffer sb("abcdef");
    // Source and destination overlap, so the bytes have to be moved with care for the overlap, and
    // the source must not be cleared before it is read.
    ASSERT_TRUE(sb.setString(sb.getString() + 3));
    EXPECT_STREQ(sb.getString(), "def");

    std::string longText(300, 'L');
    longText += "tail";
    StringBuffer big(longText.c_str());
    const char* block = big.getString();
    ASSERT_TRUE(big.setString(big.getString() + 290));
    // Of the 304 characters the last 14 remain: ten 'L' and "tail". They would fit inline, but
    // setString keeps a block it already has.
    EXPECT_EQ(contentOf(big), longText.substr(290));
    EXPECT_EQ(big.getString(), block);  // the heap block is reused

    ASSERT_TRUE(big.setString(big));
    EXPECT_EQ(contentOf(big), longText.substr(290));

    // Null empties the text and reports success; the block is kept, as with weakClear.
    EXPECT_TRUE(big.setString((const char*)nullptr));
    EXPECT_EQ(big.getSize(), 0u);
    EXPECT_EQ(big.getString(), block);
}

TEST(StringBufferAssign, Operators)
{
    StringBuffer a("first");
    StringBuffer b("second");
    a = b;
    EXPECT_STREQ(a.getString(), "second");
    // Self-assignment must not clear the content before copying it.
    a = a;
    EXPECT_STREQ(a.getString(), "second");
    a = "third";  // replaces, unlike append
    EXPECT_STREQ(a.getString(), "third");
    StringBuffer c(a);
    EXPECT_STREQ(c.getString(), "third");
}

// For heap content the block changes owner without copying, together with its capacity and step.
// The source has to forget the block and return to an empty inline state, or both objects would
// free it.
TEST(StringBufferTransfer, TakeSbMovesTheBlock)
{
    StringBuffer src;
    src.appendCharN('h', 400);
    src.setExtendSize(55);
    const char* block = src.getString();
    unsigned cap = src.getCapacity();

    StringBuffer dst("old content");
    dst.takeSb(src);
    EXPECT_EQ(dst.getString(), block);
    EXPECT_EQ(dst.getCapacity(), cap);
    EXPECT_EQ(dst.getExtendSize(), 55u);
    EXPECT_EQ(contentOf(dst), std::string(400, 'h'));
    EXPECT_EQ(src.getSize(), 0u);
    EXPECT_TRUE(src.isInline());
    EXPECT_EQ(src.getExtendSize(), 202u);
    EXPECT_STREQ(src.getString(), "");

    StringBuffer small("inline text");
    // Inline text has no block to hand over, so it is copied, and the heap block dst held until
    // now is given up.
    dst.takeSb(small);
    EXPECT_STREQ(dst.getString(), "inline text");
    EXPECT_TRUE(dst.isInline());
    EXPECT_EQ(small.getSize(), 0u);

    // Taking from itself has to leave the content in place; the usual release of the old content
    // would destroy it.
    dst.takeSb(dst);
    EXPECT_STREQ(dst.getString(), "inline text");
}

TEST(StringBufferTransfer, TakeFromDb)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string want;
    };
    // Entries with NULs pass an explicit length, since a std::string built from a bare literal
    // would end at the first NUL.
    const std::vector<Case> cases = {
        {"several trailing NULs", std::string("abc\0\0\0", 6), "abc"},
        {"no NUL", "abc", "abc"},
        {"one NUL", std::string("xy\0", 3), "xy"},
        {"only NULs", std::string("\0\0", 2), ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataBuffer db;
        ASSERT_TRUE(db.append(c.bytes.data(), (unsigned)c.bytes.size()));
        StringBuffer sb("previous");
        ASSERT_TRUE(sb.takeFromDb(db));
        EXPECT_EQ(contentOf(sb), c.want);
        EXPECT_EQ(db.getSize(), 0u);
    }

    // A long text in a block it mostly fills is adopted, not copied; a short
    // one goes inline and one in a mostly empty block (a line cut from a
    // receive buffer) is copied to its own size.
    struct Adopt {
        const char* name;
        unsigned length;    // text bytes, NUL-terminated in the buffer
        unsigned capacity;  // the buffer's block
        bool adopted;
    };
    const std::vector<Adopt> adopts = {
        {"long text, tight block", 1000, 1001, true},
        {"long text, half-used block", 1000, 2000, true},
        {"short text goes inline", 40, 20000, false},
        {"line in a receive-sized block", 300, 65536, false},
    };
    for (const Adopt& a : adopts) {
        SCOPED_TRACE(a.name);
        DataBuffer db;
        // The block size is fixed before any data arrives, which sets how full the block is: 1001
        // of 2000 bytes is enough for adoption, 301 of 65536 is not.
        ASSERT_TRUE(db.ensureBuffer(a.capacity));
        std::string text(a.length, 'q');
        ASSERT_TRUE(db.append(text.data(), a.length));
        ASSERT_TRUE(db.appendChar(0));
        // Read after the last append, as an append may move the data.
        const unsigned char* mem = db.getData2();
        StringBuffer sb;
        ASSERT_TRUE(sb.takeFromDb(db));
        EXPECT_EQ(contentOf(sb), text);
        EXPECT_EQ(db.getSize(), 0u);
        EXPECT_EQ(reinterpret_cast<const unsigned char*>(sb.getString()) == mem, a.adopted);
        if (!a.adopted) {
            // A copied text may cost at most its length plus the terminator; short text in the
            // inline area adds nothing to the object's own size.
            EXPECT_LE(sb.getMemUsage(), sizeof(StringBuffer) + a.length + 1);
        }
    }

    // Borrowed memory still belongs to the caller: it is copied, never
    // adopted (adopting it would free the caller's array later).
    char callerMem[300];
    std::memset(callerMem, 'b', sizeof(callerMem));
    callerMem[299] = 0;
    {
        DataBuffer db;
        ASSERT_TRUE(db.borrowData(callerMem, sizeof(callerMem)));
        StringBuffer sb;
        ASSERT_TRUE(sb.takeFromDb(db));
        EXPECT_NE(sb.getString(), callerMem);
        EXPECT_EQ(contentOf(sb), std::string(299, 'b'));
        EXPECT_EQ(db.getSize(), 0u);
    }
    EXPECT_EQ(callerMem[0], 'b');
}

// The extract functions empty the buffer and give the caller an array to release with delete[].
// Heap content hands over its own block; inline content needs a newly allocated one.
TEST(StringBufferTransfer, ExtractAndCopy)
{
    StringBuffer heap;
    heap.appendCharN('e', 150);
    const char* block = heap.getString();
    unsigned cap = heap.getCapacity();
    unsigned len = 0, outCap = 0;
    char* p = heap.extractString2(len, outCap);
    EXPECT_EQ(p, block);
    EXPECT_EQ(len, 150u);
    EXPECT_EQ(outCap, cap);
    EXPECT_EQ(heap.getSize(), 0u);
    EXPECT_TRUE(heap.isInline());
    delete[] p;

    StringBuffer inl("inline");
    // A wrong starting value shows that the length is really written.
    len = 99;
    p = inl.extractString(&len);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "inline");
    EXPECT_EQ(len, 6u);
    EXPECT_EQ(inl.getSize(), 0u);
    delete[] p;
    StringBuffer inl2("ab");
    p = inl2.extractString2(len, outCap);
    // The fresh array for inline text is sized exactly: two characters plus the terminator.
    EXPECT_EQ(outCap, 3u);
    delete[] p;
    StringBuffer inl3("ab");
    p = inl3.extractString(nullptr);
    EXPECT_STREQ(p, "ab");
    delete[] p;

    StringBuffer src("abcdef");
    char dst[8];
    std::memset(dst, '#', sizeof(dst));
    // The size argument counts the terminator, so 4 leaves room for three characters; the return
    // value is the number of characters copied without it.
    EXPECT_EQ(src.copyToBuffer(dst, 4), 3u);
    EXPECT_STREQ(dst, "abc");
    EXPECT_EQ(src.copyToBuffer(dst, 8), 6u);
    EXPECT_STREQ(dst, "abcdef");
    EXPECT_EQ(src.copyToBuffer(nullptr, 4), 0u);
    dst[0] = '#';
    // With a size of 0 there is no room even for a terminator, so the destination must not be
    // touched.
    EXPECT_EQ(src.copyToBuffer(dst, 0), 0u);
    EXPECT_EQ(dst[0], '#');

    // Unlike extractString, this leaves the source as it was.
    p = src.copyString(&len);
    EXPECT_STREQ(p, "abcdef");
    EXPECT_EQ(len, 6u);
    EXPECT_STREQ(src.getString(), "abcdef");
    delete[] p;
}

// ---- fatal misuse ----

TEST(StringBufferDeathTest, DestroyedObjectStopsTheProcess)
{
    if (vorntest::underSanitizer())
        GTEST_SKIP() << "calls into a destroyed object on purpose";
    // Each death check runs its statement in a child process, so this process survives. The
    // threadsafe style starts the test program afresh for that child instead of continuing from a
    // bare fork, which matters if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    alignas(StringBuffer) unsigned char storage[sizeof(StringBuffer)];
    StringBuffer* gone = new (storage) StringBuffer("x");
    gone->~StringBuffer();
    EXPECT_FALSE(gone->isValidObject());
    // The empty pattern accepts whatever is printed on stderr; what counts is that the process
    // ends.
    EXPECT_DEATH(gone->append("more"), "");
    EXPECT_DEATH(gone->clear(), "");
    EXPECT_DEATH(gone->checkValidity(), "");
    EXPECT_DEATH(StringBuffer::deleteSb(gone), "");
}

}  // namespace

// A field that takes no StringBuffer until it is given text.
TEST(OptionalSb, ReadsEmptyUntilSetAndFreesOnClear)
{
    OptionalSb f;
    EXPECT_STREQ(f.getString(), "");
    EXPECT_EQ(f.getSize(), 0u);
    EXPECT_TRUE(f.get().getSize() == 0 && f.equalsIgnoreCase(""));
    EXPECT_FALSE(f.containsChar('a'));
    // Empty text makes nothing; reading through the const face neither.
    EXPECT_TRUE(f.setString(""));
    EXPECT_TRUE(f.setString(static_cast<const char*>(nullptr)));
    StringBuffer none;
    EXPECT_TRUE(f.setString(none));
    f.toLowerCase();
    EXPECT_EQ(f.trim2(), 0);
    // Binding the field to a const reference has to yield the shared empty text itself. A
    // conversion that returned a copy would give a different address.
    const StringBuffer& read = f;
    EXPECT_EQ(&read, &f.get());
    // A second, unrelated unset field returns the same address, which shows that none of the calls
    // above made a buffer for this one.
    EXPECT_EQ(&f.get(), &OptionalSb().get()) << "unset fields share one empty text";

    EXPECT_TRUE(f.setString("  Multipart/Signed "));
    f.trim2();
    f.toLowerCase();
    EXPECT_STREQ(f.getString(), "multipart/signed");
    EXPECT_TRUE(f.endsWithIgnoreCase("SIGNED"));
    EXPECT_TRUE(f.containsChar('/'));
    // Once text is set the field has its own buffer, so later changes cannot leak into the empty
    // text that other unset fields read.
    EXPECT_NE(&f.get(), &OptionalSb().get());
    f.sb().append("; x");
    EXPECT_STREQ(f.getString(), "multipart/signed; x");
    f.clear();
    EXPECT_STREQ(f.getString(), "");
    EXPECT_EQ(&f.get(), &OptionalSb().get()) << "a cleared field frees its text";
}
