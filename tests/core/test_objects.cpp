// Object roots, recursive locks, reference counting, weak pointers and
// scope owners.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "core/RefCountedObject.h"
#include "core/ScopeOwners.h"
#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "core/VornObject.h"
#include "core/vnWeakPtr.h"

namespace {

using namespace std::chrono_literals;

// Records its own destruction so tests can tell "deleted" from "skipped".
struct Probe : NonRefCountedObj {
    explicit Probe(int* counter) : m_counter(counter) {}
    ~Probe() override { ++*m_counter; }
    int* m_counter;
};

struct CountedProbe : RefCountedObject {
    explicit CountedProbe(int* counter) : m_counter(counter) {}
    ~CountedProbe() override { ++*m_counter; }
    int* m_counter;
};

// Kept first: the id counter is process-wide and starts at 100.
TEST(VornObjectWithId, FirstIdsAre100Then101)
{
    VornObjectWithId a;
    VornObjectWithId b;
    EXPECT_EQ(a.getId(), 100u);
    EXPECT_EQ(b.getId(), 101u);
}

TEST(VornObjectWithId, IdsStayUniqueAcrossThreads)
{
    const int kThreads = 8, kPerThread = 2000;
    std::vector<std::vector<uint64_t>> ids(kThreads);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&ids, t] {
            for (int i = 0; i < kPerThread; ++i) {
                VornObjectWithId o;
                ids[t].push_back(o.getId());
            }
        });
    }
    for (auto& w : workers)
        w.join();
    std::set<uint64_t> all;
    for (auto& v : ids)
        for (uint64_t id : v) {
            EXPECT_NE(id, 0u);
            all.insert(id);
        }
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
}

TEST(VornObject, DeleteObjectDeletesOnlyValidObjects)
{
    VornObject::deleteObject(nullptr);  // must not crash

    int destroyed = 0;
    Probe* p = new Probe(&destroyed);
    p->m_objMagic = 0x12345678;
    VornObject::deleteObject(p);
    EXPECT_EQ(destroyed, 0) << "an object with a wrong tag must be left in place";

    p->m_objMagic = VornObject::kMagic;
    VornObject::deleteObject(p);
    EXPECT_EQ(destroyed, 1);
}

TEST(VornObject, FactoriesAndBoxedInt)
{
    VornInt* a = VornInt::createNewObject();
    VornInt* b = VornInt::createNewObject2(-42);
    NonRefCountedObj* n = NonRefCountedObj::_createNewNRF();
    ASSERT_TRUE(a && b && n);
    EXPECT_EQ(a->m_value, 0);
    EXPECT_EQ(b->m_value, -42);
    EXPECT_TRUE(n->isValidObject());
    VornObject::deleteObject(a);
    VornObject::deleteObject(b);
    VornObject::deleteObject(n);
}

TEST(VornQSorter, BaseComparesStringBufferSlots)
{
    StringBuffer sa("a"), sb("b");
    StringBuffer* slotA = &sa;
    StringBuffer* slotB = &sb;
    StringBuffer* slotNull = nullptr;
    VornQSorter q;
    struct Case {
        const char* name;
        int mode;
        const void* x;
        const void* y;
        int sign;
    } cases[] = {
        {"ascending b,a", 1, &slotB, &slotA, 1},
        {"ascending a,b", 1, &slotA, &slotB, -1},
        {"descending b,a", 2, &slotB, &slotA, -1},
        {"ascending equal", 1, &slotA, &slotA, 0},
        {"unknown mode", 0, &slotB, &slotA, 0},
        {"mode 3", 3, &slotB, &slotA, 0},
        {"null slot pointer", 1, nullptr, &slotA, 0},
        {"slot holding null", 1, &slotNull, &slotA, 0},
        {"slot holding null right", 2, &slotA, &slotNull, 0},
    };
    for (const Case& c : cases) {
        int r = q.qsortCompare(c.mode, c.x, c.y);
        int sign = (r > 0) - (r < 0);
        EXPECT_EQ(sign, c.sign) << c.name;
    }
}

TEST(RefCountedObject, CountingAndSelfDeletion)
{
    int destroyed = 0;
    CountedProbe* p = new CountedProbe(&destroyed);
    EXPECT_EQ(p->getRefCount(), 0);

    // A release at count 0 is refused: nothing is deleted, count unchanged.
    EXPECT_EQ(p->decRefCount(), 0);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(p->getRefCount(), 0);

    p->incRefCount(5);
    EXPECT_EQ(p->getRefCount(), 1) << "the argument must be ignored";
    p->incRefCount(0);
    EXPECT_EQ(p->decRefCount(), 1);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(p->decRefCount(), 0);
    EXPECT_EQ(destroyed, 1);
}

TEST(RefCountedObject, WrongTagSkipsCounting)
{
    int destroyed = 0;
    CountedProbe* p = new CountedProbe(&destroyed);
    p->incRefCount(0);
    p->m_rcMagic = 0;
    p->incRefCount(0);
    EXPECT_EQ(p->getRefCount(), 1);
    EXPECT_EQ(p->decRefCountBase(), 0);
    EXPECT_EQ(destroyed, 0);
    p->m_rcMagic = RefCountedObject::kRcMagic;
    EXPECT_EQ(p->decRefCount(), 0);
    EXPECT_EQ(destroyed, 1);
}

TEST(RefCountedObject, ConcurrentHoldersReleaseExactlyOnce)
{
    int destroyed = 0;
    CountedProbe* p = new CountedProbe(&destroyed);
    p->incRefCount(0);
    const int kThreads = 8, kRounds = 5000;
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t)
        ts.emplace_back([p] {
            for (int i = 0; i < kRounds; ++i) {
                p->incRefCount(0);
                p->decRefCount();
            }
        });
    for (auto& t : ts)
        t.join();
    EXPECT_EQ(p->getRefCount(), 1);
    EXPECT_EQ(destroyed, 0);
    p->decRefCount();
    EXPECT_EQ(destroyed, 1);
}

TEST(RefCountedObjectOwner, ReleasesTheReferenceItWasGiven)
{
    int destroyed = 0;
    CountedProbe* p = new CountedProbe(&destroyed);
    p->incRefCount(0);
    p->incRefCount(0);
    RefCountedObjectOwner* o = RefCountedObjectOwner::createRcOwner(p);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(p->getRefCount(), 2) << "handing over must not add a reference";
    VornObject::deleteObject(o);
    EXPECT_EQ(p->getRefCount(), 1);
    EXPECT_EQ(destroyed, 0);
    p->decRefCount();
    EXPECT_EQ(destroyed, 1);
}

// True when another thread can take the lock right now.
bool otherThreadCanLock(VornCritSec* cs)
{
    bool got = false;
    std::thread t([&] {
        if (cs->tryEnterCriticalSection()) {
            got = true;
            cs->leaveCriticalSection();
        }
    });
    t.join();
    return got;
}

TEST(VornCritSec, RecursiveLockMustBeLeftAsOftenAsEntered)
{
    VornCritSec cs;
    cs.enterCriticalSection();
    cs.enterCriticalSection();

    std::atomic<bool> acquired{false};
    std::thread other([&] {
        cs.enterCriticalSection();
        acquired = true;
        cs.leaveCriticalSection();
    });

    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(acquired);
    cs.leaveCriticalSection();
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(acquired) << "one leave of two entries must keep the lock";
    cs.leaveCriticalSection();
    other.join();
    EXPECT_TRUE(acquired);
}

TEST(VornCritSec, WrongTagTouchesNoMutex)
{
    VornCritSec* cs = VornCritSec::createNewCritSec();
    ASSERT_NE(cs, nullptr);
    cs->m_csMagic = 0;
    cs->enterCriticalSection();
    EXPECT_FALSE(cs->tryEnterCriticalSection());
    cs->m_csMagic = VornCritSec::kMagic;
    EXPECT_TRUE(otherThreadCanLock(cs));
    delete cs;
}

// Many threads, each entering twice and leaving twice around a plain
// counter: every increment survives, and a waiter that slept is woken
// (the counts only add up if each handoff publishes the counter).
TEST(VornCritSec, ContendedEntriesLoseNoUpdate)
{
    VornCritSec cs;
    long counter = 0;
    constexpr int kThreads = 8, kRounds = 20000;
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t)
        ts.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                CritSecExitor outer(&cs);
                cs.enterCriticalSection();
                long v = counter;
                if (i % 512 == 0)
                    std::this_thread::yield();
                counter = v + 1;
                cs.leaveCriticalSection();
            }
        });
    for (auto& t : ts)
        t.join();
    EXPECT_EQ(counter, (long)kThreads * kRounds);
    EXPECT_TRUE(otherThreadCanLock(&cs));
}

// A thread leaving a lock another thread holds changes nothing.
TEST(VornCritSec, LeaveByAnotherThreadIsIgnored)
{
    VornCritSec cs;
    cs.enterCriticalSection();
    std::thread([&] { cs.leaveCriticalSection(); }).join();
    EXPECT_FALSE(otherThreadCanLock(&cs));
    EXPECT_TRUE(cs.tryEnterCriticalSection()) << "the holder enters again without waiting";
    cs.leaveCriticalSection();
    cs.leaveCriticalSection();
    EXPECT_TRUE(otherThreadCanLock(&cs));
}

TEST(CritSecExitor, HoldsTheLockForItsScope)
{
    VornCritSec cs;
    {
        CritSecExitor guard(&cs);
        EXPECT_FALSE(otherThreadCanLock(&cs));
    }
    EXPECT_TRUE(otherThreadCanLock(&cs));

    // Null lock and default construction: nothing is locked or unlocked.
    { CritSecExitor none(nullptr); }
    { CritSecExitor none; }
    EXPECT_TRUE(otherThreadCanLock(&cs));
}

TEST(VnWeakPtr, DetachWaitsForARunningUse)
{
    int target = 7;
    _vnWeakPtr* w = _vnWeakPtr::createNewObject(&target);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->getRefCount(), 1);

    void* p = w->lockPointer();
    ASSERT_EQ(p, &target);

    std::atomic<bool> detached{false};
    std::thread owner([&] {
        w->setPointer(nullptr);
        detached = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(detached) << "setPointer must wait while the pointer is in use";
    EXPECT_EQ(*static_cast<int*>(p), 7);
    w->unlockPointer();
    owner.join();
    EXPECT_TRUE(detached);

    // Detached: null, and the lock is not left held.
    EXPECT_EQ(w->lockPointer(), nullptr);
    EXPECT_TRUE(otherThreadCanLock(w));

    EXPECT_EQ(w->decRefCount(), 0);
}

TEST(VnWeakPtr, WorkersAndOwnerRace)
{
    std::atomic<int> live{1};
    int target = 1;
    _vnWeakPtr* w = _vnWeakPtr::createNewObject(&target);
    ASSERT_NE(w, nullptr);
    std::atomic<bool> badUse{false};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
        w->incRefCount(0);
        workers.emplace_back([&] {
            for (int k = 0; k < 2000; ++k) {
                if (void* q = w->lockPointer()) {
                    if (live.load() != 1 || q != &target)
                        badUse = true;
                    w->unlockPointer();
                }
            }
            w->decRefCount();
        });
    }
    std::this_thread::sleep_for(5ms);
    w->setPointer(nullptr);
    live = 0;  // the owner's object "dies" only after detaching
    for (auto& t : workers)
        t.join();
    EXPECT_FALSE(badUse);
    EXPECT_EQ(w->getRefCount(), 1);
    w->decRefCount();
}

TEST(ScopeOwners, FreeWhatTheyHold)
{
    int destroyed = 0;
    {
        ObjectOwner owner;
        owner.m_obj = new Probe(&destroyed);
    }
    EXPECT_EQ(destroyed, 1);
    { ObjectOwner empty; }

    {
        ByteArrayOwner bytes(new unsigned char[16]);
        ByteArrayOwner none;
    }
}

TEST(Utf8StringOwner, TakeEmptiesTheSourceAndCopyDoesNot)
{
    Utf8StringOwner owner;
    StringBuffer sb("h\xC3\xA9llo");
    owner.takeUtf8String(sb);
    EXPECT_EQ(sb.getSize(), 0u);
    ASSERT_NE(owner.getUtf8(), nullptr);
    EXPECT_STREQ(owner.getUtf8(), "h\xC3\xA9llo");

    StringBuffer other("second");
    owner.copyUtf8String(other);
    EXPECT_STREQ(owner.getUtf8(), "second");
    EXPECT_STREQ(other.getString(), "second");

    StringBuffer empty;
    owner.copyUtf8String(empty);
    ASSERT_NE(owner.getUtf8(), nullptr);
    EXPECT_STREQ(owner.getUtf8(), "");

    owner.clear();
    EXPECT_EQ(owner.getUtf8(), nullptr);
}

}  // namespace
