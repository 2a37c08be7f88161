// Documents that several public objects view at once (an XML tree, a MIME
// tree) are reached through a pointer held by the node an object stands on.
// Another thread may move that node into another document, under the locks
// of both, and then free the document it left. A reader therefore guards the
// record it read (a record's destructor waits until no thread guards it),
// locks it, and checks that the node still names it: only then are the
// node's links and the record's reference count its to read and change.
#pragma once

#include <atomic>

class SharedDocGuard {
public:
    // Reads the record ref names and guards it in this thread's slot (0 or
    // 1): the record stays allocated until unguard(slot). Null (no guard)
    // when ref names none.
    template <class Rec>
    static Rec* guard(const std::atomic<Rec*>& ref, int slot)
    {
        std::atomic<const void*>* g = slotOf(slot);
        if (!g)
            return nullptr;
        Rec* rec = ref.load(std::memory_order_acquire);
        for (;;) {
            if (!rec) {
                g->store(nullptr, std::memory_order_release);
                return nullptr;
            }
            // The guard must be visible before the pointer is read again: a
            // record freed in between is then no longer the one named.
            g->store(rec, std::memory_order_seq_cst);
            Rec* again = ref.load(std::memory_order_seq_cst);
            if (again == rec)
                return rec;
            rec = again;
        }
    }

    static void unguard(int slot);

    // Locks the record ref names, checked once its lock is held, and returns
    // it; null (nothing locked) when ref names none or a dead one. Rec is a
    // recursive lock (enter/leaveCriticalSection) with isValid().
    template <class Rec>
    static Rec* lock(const std::atomic<Rec*>& ref)
    {
        for (;;) {
            Rec* rec = guard(ref, 0);
            if (!rec || !rec->isValid()) {
                unguard(0);
                return nullptr;
            }
            rec->enterCriticalSection();
            // Stable now: re-pointing ref away from rec needs rec's lock.
            if (ref.load(std::memory_order_relaxed) == rec) {
                unguard(0);
                return rec;
            }
            rec->leaveCriticalSection();
            unguard(0);
        }
    }

    // For a record's destructor, once no node names it any more: returns
    // when no thread guards it.
    static void waitUntilUnguarded(const void* rec);

private:
    // This thread's guard slot, claimed on first use; null for a bad index.
    static std::atomic<const void*>* slotOf(int slot);
};
