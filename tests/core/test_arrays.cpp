// Pointer, string, reference-counted and integer arrays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ExtIntArray.h"
#include "core/ExtPtrArray.h"
#include "core/ExtPtrArrayRc.h"
#include "core/ExtPtrArraySb.h"
#include "core/ExtPtrArrayXs.h"
#include "core/RefCountedObject.h"
#include "core/StringBuffer.h"
#include "core/VornObject.h"
#include "core/XString.h"
#include "frame/LogBase.h"

namespace {

// Element that counts its own destruction.
struct Tracked : public NonRefCountedObj {
    explicit Tracked(int id, int* deaths) : m_id(id), m_deaths(deaths) {}
    ~Tracked() override { ++*m_deaths; }
    int m_id;
    int* m_deaths;
};

// Exposes the growth state that the public interface does not.
struct ProbeArray : public ExtPtrArray {
    ProbeArray() {}
    ProbeArray(int cap, int step) : ExtPtrArray(cap, step) {}
    int capacity() const { return m_capacity; }
    int step() const { return m_extendSize; }
};

struct Counted : public RefCountedObject {
    explicit Counted(int* deaths) : m_deaths(deaths) {}
    ~Counted() override { ++*m_deaths; }
    int* m_deaths;
};

// Corrupts an object's tag for the duration of a scope.
struct BadTag {
    explicit BadTag(VornObject* o) : m_obj(o) { o->m_objMagic = 0x12345678; }
    ~BadTag() { m_obj->m_objMagic = VornObject::kMagic; }
    VornObject* m_obj;
};

// Records every value entry.
struct RecordingLog : public LogBase {
    bool LogData(const char* name, const char* value) override
    {
        m_entries.push_back(std::string(name) + "=" + value);
        return true;
    }
    std::vector<std::string> m_entries;
};

std::vector<int> idsOf(const ExtPtrArray& a)
{
    std::vector<int> out;
    for (int i = 0; i < a.getSize(); ++i) {
        Tracked* t = static_cast<Tracked*>(a.elementAt(i));
        out.push_back(t ? t->m_id : -1);
    }
    return out;
}

std::vector<std::string> textsOf(const ExtPtrArraySb& a)
{
    std::vector<std::string> out;
    for (int i = 0; i < a.getSize(); ++i) {
        const char* s = a.strAt(i);
        out.push_back(s ? s : "<null>");
    }
    return out;
}

} // namespace

TEST(ExtPtrArray, GrowthFollowsCapacityUntilCeiling)
{
    int deaths = 0;
    ProbeArray a;
    a.m_ownsObjects = true;
    EXPECT_EQ(a.capacity(), 0);
    EXPECT_EQ(a.step(), 5);
    ASSERT_TRUE(a.appendObject(new Tracked(0, &deaths)));
    EXPECT_EQ(a.capacity(), 5);
    for (int i = 1; i < 6; ++i)
        ASSERT_TRUE(a.appendObject(new Tracked(i, &deaths)));
    // max(5 + 5, 5 + 2)
    EXPECT_EQ(a.capacity(), 10);
    EXPECT_EQ(a.step(), 10);
    for (int i = 6; i < 11; ++i)
        ASSERT_TRUE(a.appendPtr(nullptr));
    EXPECT_EQ(a.capacity(), 20);
    EXPECT_EQ(a.getSize(), 11);
    EXPECT_EQ(idsOf(a), (std::vector<int>{0, 1, 2, 3, 4, 5, -1, -1, -1, -1, -1}));

    // Past the ceiling the step stays at 100,000.
    ProbeArray big(150000, 200000);
    EXPECT_EQ(big.capacity(), 150000);
    for (int i = 0; i <= 150000; ++i)
        ASSERT_TRUE(big.appendPtr(nullptr));
    EXPECT_EQ(big.capacity(), 350000);
    EXPECT_EQ(big.step(), 200000);
    ProbeArray capped(99999, 99999);
    for (int i = 0; i <= 99999; ++i)
        ASSERT_TRUE(capped.appendPtr(nullptr));
    EXPECT_EQ(capped.capacity(), 199998);
    EXPECT_EQ(capped.step(), 100000);

    // Past twice the ceiling the step grows with half the capacity: three
    // million slots take a few dozen reallocations, not thirty of 100,000.
    ProbeArray longOne;
    int reallocs = 0, lastCap = 0;
    for (int i = 0; i < 3000000; ++i) {
        ASSERT_TRUE(longOne.appendPtr(nullptr));
        if (longOne.capacity() != lastCap) {
            ++reallocs;
            lastCap = longOne.capacity();
        }
    }
    EXPECT_LT(reallocs, 30);
    EXPECT_GT(longOne.step(), 1000000);
}

TEST(ExtPtrArray, SizedConstructorRepairsBadArguments)
{
    ProbeArray a(0, 0);
    EXPECT_EQ(a.capacity(), 5);
    EXPECT_EQ(a.step(), 5);
    EXPECT_EQ(a.getSize(), 0);
    EXPECT_EQ(a.elementAt(0), nullptr);
    ProbeArray b(12, 3);
    EXPECT_EQ(b.capacity(), 12);
    EXPECT_EQ(b.step(), 3);
    EXPECT_TRUE(b.checkInitialize());
    EXPECT_EQ(b.capacity(), 12);
}

TEST(ExtPtrArray, OutOfRangeAndBadTagReadsAreAbsent)
{
    int deaths = 0;
    ExtPtrArray a;
    EXPECT_EQ(a.elementAt(0), nullptr);
    EXPECT_EQ(a.lastElement(), nullptr);
    EXPECT_EQ(a.pop(), nullptr);
    EXPECT_EQ(a.removeAt(0), nullptr);

    Tracked t0(0, &deaths), t1(1, &deaths);
    ASSERT_TRUE(a.appendObject(&t0));
    ASSERT_TRUE(a.appendObject(&t1));
    EXPECT_EQ(a.elementAt(-1), nullptr);
    EXPECT_EQ(a.elementAt(2), nullptr);
    EXPECT_EQ(a.lastElement(), &t1);
    {
        BadTag bad(&t1);
        EXPECT_EQ(a.elementAt(1), nullptr);
        EXPECT_EQ(a.lastElement(), nullptr);
        // A bad-tag object is refused everywhere it could enter.
        EXPECT_FALSE(a.appendObject(&t1));
        EXPECT_FALSE(a.appendPtr(&t1));
        EXPECT_FALSE(a.insertAt(0, &t1));
        EXPECT_FALSE(a.setAt(0, &t1));
        EXPECT_EQ(a.getSize(), 2);
        EXPECT_EQ(a.elementAt(0), &t0);
    }
    EXPECT_EQ(a.elementAt(1), &t1);
}

TEST(ExtPtrArray, InsertSetRemoveSwapKeepOrder)
{
    int deaths = 0;
    std::vector<Tracked*> t;
    for (int i = 0; i < 6; ++i)
        t.push_back(new Tracked(i, &deaths));
    ExtPtrArray a;
    a.m_ownsObjects = true;

    ASSERT_TRUE(a.insertAt(5, t[1]));   // clamped to the end
    ASSERT_TRUE(a.insertAt(-3, t[0]));  // clamped to the front
    ASSERT_TRUE(a.insertAt(2, t[3]));
    ASSERT_TRUE(a.insertAt(2, t[2]));
    EXPECT_EQ(idsOf(a), (std::vector<int>{0, 1, 2, 3}));

    a.swap(0, 3);
    EXPECT_EQ(idsOf(a), (std::vector<int>{3, 1, 2, 0}));
    a.swap(0, 4);
    a.swap(-1, 0);
    a.swap(2, 2);
    EXPECT_EQ(idsOf(a), (std::vector<int>{3, 1, 2, 0}));

    EXPECT_EQ(a.removeAt(1), t[1]);
    EXPECT_EQ(idsOf(a), (std::vector<int>{3, 2, 0}));
    EXPECT_EQ(a.pop(), t[0]);
    EXPECT_EQ(idsOf(a), (std::vector<int>{3, 2}));
    EXPECT_EQ(deaths, 0);

    // setAt overwrites without deleting the old element.
    EXPECT_TRUE(a.setAt(0, t[4]));
    EXPECT_EQ(deaths, 0);
    EXPECT_FALSE(a.setAt(-1, t[5]));
    EXPECT_EQ(idsOf(a), (std::vector<int>{4, 2}));

    VornObject* copy[2] = {nullptr, nullptr};
    a.copyTo(copy);
    EXPECT_EQ(copy[0], t[4]);
    EXPECT_EQ(copy[1], t[2]);

    a.removeAll();
    EXPECT_EQ(a.getSize(), 0);
    EXPECT_EQ(deaths, 0);
    for (Tracked* p : t)
        VornObject::deleteObject(p);
    EXPECT_EQ(deaths, 6);
}

TEST(ExtPtrArray, SetAtBeyondCountPadsWithNulls)
{
    int deaths = 0;
    Tracked obj(7, &deaths);
    ExtPtrArray a;
    ASSERT_TRUE(a.setAt(3, &obj));
    EXPECT_EQ(a.getSize(), 4);
    EXPECT_EQ(idsOf(a), (std::vector<int>{-1, -1, -1, 7}));
    // Slots reused after a removal must come back null, not stale.
    a.removeAll();
    ASSERT_TRUE(a.setAt(1, nullptr));
    EXPECT_EQ(idsOf(a), (std::vector<int>{-1, -1}));
}

TEST(ExtPtrArray, RemoveAtBadTagRemovesSlotAndReturnsNull)
{
    int deaths = 0;
    Tracked t0(0, &deaths), t1(1, &deaths);
    ExtPtrArray a;
    a.appendObject(&t0);
    a.appendObject(&t1);
    {
        BadTag bad(&t0);
        EXPECT_EQ(a.removeAt(0), nullptr);
    }
    EXPECT_EQ(a.getSize(), 1);
    EXPECT_EQ(a.elementAt(0), &t1);
    EXPECT_EQ(a.pop(), &t1);
    EXPECT_EQ(a.getSize(), 0);
}

TEST(ExtPtrArray, OwnershipFlagsDecideDeletion)
{
    struct Case {
        const char* name;
        bool owns;
        bool doNotDelete;
        int deletedByDestructor;
        int deletedByRemoveAllObjects;
    };
    const Case cases[] = {
        {"plain", false, false, 0, 3},
        {"owner", true, false, 3, 3},
        {"owner-do-not-delete", true, true, 0, 0},
        {"do-not-delete", false, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int deaths = 0;
        std::vector<Tracked*> made;
        {
            ExtPtrArray a;
            a.m_ownsObjects = c.owns;
            a.m_doNotDelete = c.doNotDelete;
            for (int i = 0; i < 3; ++i) {
                made.push_back(new Tracked(i, &deaths));
                a.appendObject(made.back());
            }
            a.appendPtr(nullptr);
        }
        EXPECT_EQ(deaths, c.deletedByDestructor);
        if (deaths == 0) {
            for (Tracked* p : made)
                VornObject::deleteObject(p);
        }

        deaths = 0;
        made.clear();
        ExtPtrArray b;
        b.m_ownsObjects = c.owns;
        b.m_doNotDelete = c.doNotDelete;
        for (int i = 0; i < 3; ++i) {
            made.push_back(new Tracked(i, &deaths));
            b.appendObject(made.back());
        }
        b.appendPtr(nullptr);
        b.removeAllObjects();
        EXPECT_EQ(b.getSize(), 0);
        EXPECT_EQ(deaths, c.deletedByRemoveAllObjects);
        if (deaths == 0) {
            for (Tracked* p : made)
                VornObject::deleteObject(p);
        }
    }
}

TEST(ExtPtrArray, TransferPtrsMovesValidElementsOnly)
{
    int deaths = 0;
    Tracked* a0 = new Tracked(0, &deaths);
    Tracked* b1 = new Tracked(1, &deaths);
    Tracked* b2 = new Tracked(2, &deaths);
    Tracked bad(99, &deaths);

    ExtPtrArray dest;
    dest.m_ownsObjects = true;
    dest.appendObject(a0);
    ExtPtrArray src;
    src.m_ownsObjects = true;
    src.appendObject(b1);
    src.appendPtr(nullptr);
    src.appendObject(&bad);
    src.appendObject(b2);
    {
        BadTag corrupt(&bad);
        EXPECT_TRUE(dest.transferPtrs(src));
    }
    EXPECT_EQ(src.getSize(), 0);
    EXPECT_EQ(idsOf(dest), (std::vector<int>{0, 1, 2}));

    // Moving an array into itself keeps it intact.
    EXPECT_TRUE(dest.transferPtrs(dest));
    EXPECT_EQ(idsOf(dest), (std::vector<int>{0, 1, 2}));

    src.m_doNotDelete = true;
    EXPECT_TRUE(dest.transferPtrs(src));
    EXPECT_TRUE(dest.m_doNotDelete);
    dest.m_doNotDelete = false;
    dest.removeAllObjects();
    EXPECT_EQ(deaths, 3);
}

TEST(ExtPtrArraySb, SortsByteOrderBothWays)
{
    ExtPtrArraySb a;
    a.m_ownsObjects = true;
    const char* words[] = {"pear", "Apple", "apple", "banana", "\xC3\xA9t\xC3\xA9", "Zebra", "b"};
    for (const char* w : words)
        ASSERT_TRUE(a.appendString(w));
    a.sortSb(true);
    EXPECT_EQ(textsOf(a), (std::vector<std::string>{"Apple", "Zebra", "apple", "b", "banana", "pear",
                                                     "\xC3\xA9t\xC3\xA9"}));
    a.sortSb(false);
    EXPECT_EQ(textsOf(a), (std::vector<std::string>{"\xC3\xA9t\xC3\xA9", "pear", "banana", "b", "apple",
                                                     "Zebra", "Apple"}));
    ExtPtrArraySb empty;
    empty.sortSb(true);
    EXPECT_EQ(empty.getSize(), 0);
}

TEST(ExtPtrArraySb, LookupsAndContains)
{
    ExtPtrArraySb a;
    a.m_ownsObjects = true;
    a.appendString("Content-Type");
    a.appendPtr(nullptr);
    a.appendString("X-Mailer");

    struct Case {
        const char* name;
        const char* text;
        bool exact;
        bool noCase;
        bool sub;
        bool subNoCase;
    };
    const Case cases[] = {
        {"exact", "X-Mailer", true, true, true, true},
        {"other-case", "x-mailer", false, true, false, true},
        {"substring", "Type", false, false, true, true},
        {"substring-other-case", "type", false, false, false, true},
        {"absent", "Date", false, false, false, false},
        {"null", nullptr, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(a.containsString(c.text), c.exact);
        EXPECT_EQ(a.containsString(c.text, false), c.exact);
        EXPECT_EQ(a.containsString(c.text, true), c.noCase);
        EXPECT_EQ(a.containsSubString(c.text, false), c.sub);
        EXPECT_EQ(a.containsSubString(c.text, true), c.subNoCase);
    }

    EXPECT_STREQ(a.strAt(0), "Content-Type");
    EXPECT_EQ(a.strAt(1), nullptr);
    EXPECT_EQ(a.sbAt(3), nullptr);
    StringBuffer out("stale");
    EXPECT_TRUE(a.getStringSb(2, out));
    EXPECT_STREQ(out.getString(), "X-Mailer");
    EXPECT_FALSE(a.getStringSb(1, out));
    EXPECT_EQ(out.getSize(), 0u);
}

TEST(ExtPtrArraySb, AppendSbRefusesInvalidString)
{
    ExtPtrArraySb a;
    StringBuffer sb("x");
    {
        BadTag bad(&sb);
        EXPECT_FALSE(a.appendSb(&sb));
    }
    EXPECT_EQ(a.getSize(), 0);
    EXPECT_TRUE(a.appendSb(nullptr));
    EXPECT_TRUE(a.appendSb(&sb));
    EXPECT_EQ(a.sbAt(1), &sb);
    a.removeAll();
}

TEST(ExtPtrArraySb, RemoveAllSbsDeletesWhateverTheFlags)
{
    ExtPtrArraySb a;
    a.m_doNotDelete = true;
    a.appendString("one");
    a.appendString("two");
    a.removeAllSbs();
    EXPECT_EQ(a.getSize(), 0);
    EXPECT_EQ(a.strAt(0), nullptr);
}

TEST(ExtPtrArraySb, SplitAndAppendDropsEmptyPieces)
{
    struct Case {
        const char* name;
        const char* text;
        const char* boundary;
        std::vector<std::string> parts;
    };
    const std::vector<Case> cases = {
        {"runs-of-boundaries", "----a--b----", "--", {"a", "b"}},
        {"comma-list", "x,,y,", ",", {"x", "y"}},
        {"no-boundary-found", "abc", ";", {"abc"}},
        {"only-boundaries", ";;;", ";", {}},
        {"multi-byte-boundary", "one\r\ntwo\r\n\r\nthree", "\r\n", {"one", "two", "three"}},
        {"empty-boundary", "abc", "", {"abc"}},
        {"empty-text", "", ",", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExtPtrArraySb a;
        a.m_ownsObjects = true;
        a.appendString("kept");
        EXPECT_TRUE(a.splitAndAppend(c.text, c.boundary));
        std::vector<std::string> want = {"kept"};
        want.insert(want.end(), c.parts.begin(), c.parts.end());
        EXPECT_EQ(textsOf(a), want);
    }
}

TEST(ExtPtrArraySb, MemUsageCountsSlotsAndStrings)
{
    ExtPtrArraySb a;
    a.m_ownsObjects = true;
    EXPECT_EQ(a.getMemUsage(), 0u);
    a.appendString("short");
    a.appendPtr(nullptr);
    StringBuffer* s = a.sbAt(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(a.getMemUsage(), 5 * sizeof(void*) + s->getMemUsage());
}

TEST(ExtPtrArraySb, XStringResults)
{
    ExtPtrArraySb a;
    a.m_ownsObjects = true;
    a.appendString("caf\xC3\xA9");
    a.appendPtr(nullptr);
    a.appendString("b");
    a.appendString("");

    XString xs;
    xs.appendUtf8("stale");
    EXPECT_TRUE(a.getStringX(0, xs));
    EXPECT_STREQ(xs.getUtf8(), "caf\xC3\xA9");
    EXPECT_FALSE(a.getStringX(1, xs));
    EXPECT_STREQ(xs.getUtf8(), "");

    // Absent elements get no delimiter of their own.
    a.toDelimitedString(", ", xs);
    EXPECT_STREQ(xs.getUtf8(), "caf\xC3\xA9, b, ");
    ExtPtrArraySb none;
    xs.appendUtf8("stale");
    none.toDelimitedString(",", xs);
    EXPECT_STREQ(xs.getUtf8(), "");

    EXPECT_TRUE(a.popX(xs));
    EXPECT_STREQ(xs.getUtf8(), "");
    EXPECT_TRUE(a.popX(xs));
    EXPECT_STREQ(xs.getUtf8(), "b");
    EXPECT_FALSE(a.popX(xs));  // the null slot
    EXPECT_TRUE(a.popX(xs));
    EXPECT_STREQ(xs.getUtf8(), "caf\xC3\xA9");
    EXPECT_FALSE(a.popX(xs));
    EXPECT_EQ(a.getSize(), 0);
}

TEST(ExtPtrArraySb, LogStringsSkipsAbsentElements)
{
    ExtPtrArraySb a;
    a.m_ownsObjects = true;
    a.appendString("one");
    a.appendPtr(nullptr);
    a.appendString("two");
    RecordingLog log;
    a.logStrings(log, "header");
    EXPECT_EQ(log.m_entries, (std::vector<std::string>{"header=one", "header=two"}));
}

TEST(ExtPtrArrayXs, TypedAccess)
{
    ExtPtrArrayXs* a = ExtPtrArrayXs::createNewObject();
    ASSERT_NE(a, nullptr);
    a->m_ownsObjects = true;
    XString* x = XString::createNewObject();
    ASSERT_NE(x, nullptr);
    x->appendUtf8("dir/sub");
    ASSERT_TRUE(a->appendXs(x));
    ASSERT_TRUE(a->appendXs(nullptr));
    EXPECT_EQ(a->xsAt(0), x);
    EXPECT_EQ(a->xsAt(1), nullptr);
    EXPECT_EQ(a->xsAt(2), nullptr);
    XString local;
    {
        BadTag bad(&local);
        EXPECT_FALSE(a->appendXs(&local));
    }
    EXPECT_EQ(a->getSize(), 2);
    delete a;  // owns and deletes x
}

TEST(ExtPtrArrayRc, EachSlotOwnsOneReference)
{
    int deaths = 0;
    Counted* a = new Counted(&deaths);
    Counted* b = new Counted(&deaths);
    Counted* c = new Counted(&deaths);
    a->incRefCount();
    b->incRefCount();
    c->incRefCount();
    b->incRefCount();  // a second holder of b

    {
        ExtPtrArrayRc arr;
        EXPECT_FALSE(arr.appendRefCounted(nullptr));
        ASSERT_TRUE(arr.appendRefCounted(a));
        ASSERT_TRUE(arr.appendRefCounted(b));
        ASSERT_TRUE(arr.appendRefCounted(c));
        EXPECT_EQ(arr.getSize(), 3);
        EXPECT_EQ(a->getRefCount(), 1);  // handed over, not raised
        EXPECT_EQ(arr.elementAt(1), b);
        EXPECT_EQ(arr.elementAt(3), nullptr);
        EXPECT_EQ(arr.elementAt(-1), nullptr);

        // The removed slot's reference passes to the caller.
        EXPECT_EQ(arr.removeRefCountedAt(0), a);
        EXPECT_EQ(arr.removeRefCountedAt(5), nullptr);
        EXPECT_EQ(a->getRefCount(), 1);
        EXPECT_EQ(arr.getSize(), 2);
        EXPECT_EQ(arr.elementAt(0), b);
    }
    // The destructor released b once (still held elsewhere) and c to death.
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(b->getRefCount(), 1);

    ExtPtrArrayRc arr2;
    arr2.appendRefCounted(a);
    arr2.appendRefCounted(b);
    arr2.removeAllObjects();
    EXPECT_EQ(arr2.getSize(), 0);
    EXPECT_EQ(deaths, 3);
}

TEST(ExtIntArray, GrowthDoublesFromFifty)
{
    ExtIntArray a;
    EXPECT_EQ(a.getExtendSize(), 50);
    EXPECT_EQ(a.getMemoryPtr_careful(), nullptr);
    std::vector<int> reallocatedAt;
    const int* last = nullptr;
    for (int i = 1; i <= 401; ++i) {
        ASSERT_TRUE(a.append(i));
        if (a.getMemoryPtr_careful() != last) {
            reallocatedAt.push_back(i);
            last = a.getMemoryPtr_careful();
        }
    }
    // Capacities 50, 100, 200, 400, 800.
    EXPECT_EQ(reallocatedAt, (std::vector<int>{1, 51, 101, 201, 401}));
    EXPECT_EQ(a.getExtendSize(), 800);
    for (int i = 0; i < 401; ++i)
        ASSERT_EQ(a.elementAt(i), i + 1);

    // A step below 4 is raised before use.
    ExtIntArray tiny;
    tiny.setExtendSize(1);
    ASSERT_TRUE(tiny.append(9));
    EXPECT_EQ(tiny.getExtendSize(), 4);
}

TEST(ExtIntArray, InitAfterConstruct)
{
    ExtIntArray a;
    EXPECT_TRUE(a.initAfterConstruct(0, 7));
    EXPECT_EQ(a.getExtendSize(), 7);
    ASSERT_NE(a.getMemoryPtr_careful(), nullptr);
    const int* p = a.getMemoryPtr_careful();
    a.append(1);
    a.append(2);  // the two initial values hold both
    EXPECT_EQ(a.getMemoryPtr_careful(), p);
    a.append(3);
    EXPECT_NE(a.getMemoryPtr_careful(), p);
    // Existing values: only the step changes.
    p = a.getMemoryPtr_careful();
    EXPECT_TRUE(a.initAfterConstruct(1000, 9));
    EXPECT_EQ(a.getMemoryPtr_careful(), p);
    EXPECT_EQ(a.getExtendSize(), 9);
    EXPECT_EQ(a.getSize(), 3);
}

TEST(ExtIntArray, EditsAndSearches)
{
    ExtIntArray a;
    EXPECT_EQ(a.elementAt(0), 0);
    EXPECT_EQ(a.lastElement(), 0);
    EXPECT_EQ(a.peek(), 0);
    EXPECT_EQ(a.pop(), 0);
    EXPECT_EQ(a.firstOccurance(0), -1);
    EXPECT_EQ(a.findNext(0, 0), -1);

    ASSERT_TRUE(a.setAt(5, 7));
    EXPECT_EQ(a.getSize(), 6);
    std::vector<int> got(6);
    a.copyTo(got.data());
    EXPECT_EQ(got, (std::vector<int>{0, 0, 0, 0, 0, 7}));
    EXPECT_EQ(a.elementAt(6), 0);
    EXPECT_EQ(a.elementAt(-1), 0);
    EXPECT_EQ(a.findNext(7, 6), -1);
    EXPECT_EQ(a.findNext(7, -1), -1);
    EXPECT_EQ(a.findNext(7, 5), 5);
    EXPECT_FALSE(a.setAt(-1, 3));
    a.removeVal(0);
    EXPECT_EQ(a.getSize(), 1);
    EXPECT_EQ(a.elementAt(0), 7);

    ASSERT_TRUE(a.addToValue(2, -4));
    ASSERT_TRUE(a.addToValue(0, 3));
    EXPECT_FALSE(a.addToValue(-2, 1));
    ASSERT_TRUE(a.insertAt(1, 42));
    ASSERT_TRUE(a.insertAt(-9, -1));
    ASSERT_TRUE(a.insertAt(99, 42));
    // -1, 10, 42, 0, -4, 42
    EXPECT_EQ(a.getSize(), 6);
    EXPECT_EQ(a.firstOccurance(42), 2);
    EXPECT_EQ(a.findNext(42, 3), 5);
    EXPECT_EQ(a.numGreaterThan(0), 3);
    EXPECT_EQ(a.numGreaterThan(-5), 6);
    a.deleteAt(0);
    a.deleteAt(10);
    a.deleteAt(-1);
    EXPECT_EQ(a.elementAt(0), 10);
    EXPECT_EQ(a.lastElement(), 42);
    EXPECT_EQ(a.pop(), 42);
    EXPECT_EQ(a.peek(), -4);
    EXPECT_EQ(a.getSize(), 4);
    a.removeVal(99);
    EXPECT_EQ(a.getSize(), 4);
    a.clear();
    EXPECT_EQ(a.getSize(), 0);
    EXPECT_EQ(a.elementAt(0), 0);
}

TEST(ExtIntArray, CopyIntArrayCopiesStepAndValues)
{
    ExtIntArray src;
    for (int i = 0; i < 60; ++i)
        src.append(i * i);
    ExtIntArray dst;
    dst.append(-1);
    ASSERT_TRUE(dst.copyIntArray(src));
    EXPECT_EQ(dst.getSize(), 60);
    EXPECT_EQ(dst.getExtendSize(), src.getExtendSize());
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(dst.elementAt(i), i * i);
    // The copy is independent of its source.
    src.setAt(0, 5);
    EXPECT_EQ(dst.elementAt(0), 0);
    // A larger array keeps its memory when copying a smaller one.
    const int* p = dst.getMemoryPtr_careful();
    ExtIntArray small;
    small.append(3);
    ASSERT_TRUE(dst.copyIntArray(small));
    EXPECT_EQ(dst.getMemoryPtr_careful(), p);
    EXPECT_EQ(dst.getSize(), 1);
    EXPECT_EQ(dst.elementAt(0), 3);
    ExtIntArray empty;
    ASSERT_TRUE(dst.copyIntArray(empty));
    EXPECT_EQ(dst.getSize(), 0);
    dst.copyTo(nullptr);
}
