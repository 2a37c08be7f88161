#include "core/SharedDocGuard.h"

#include <new>
#include <thread>

namespace {

// Per-thread guard slots naming the records a thread is about to lock.
// Slots are never freed: a thread that ends hands its slot to the next. A
// fixed set needs no allocation; more are allocated when many threads work
// on documents at once. A cache line each: every call writes its thread's.
struct alignas(64) GuardSlot {
    std::atomic<const void*> doc[2];
    std::atomic<bool> inUse;
    GuardSlot* next;
};

constexpr int kFixedSlots = 64;
GuardSlot g_fixedSlots[kFixedSlots];
std::atomic<GuardSlot*> g_extraSlots{nullptr};
std::atomic<unsigned> g_barrier{0};

bool claim(GuardSlot& s)
{
    bool expected = false;
    return !s.inUse.load(std::memory_order_relaxed) &&
           s.inUse.compare_exchange_strong(expected, true, std::memory_order_acq_rel);
}

GuardSlot* claimSlot()
{
    for (GuardSlot& s : g_fixedSlots)
        if (claim(s))
            return &s;
    for (GuardSlot* s = g_extraSlots.load(std::memory_order_acquire); s; s = s->next)
        if (claim(*s))
            return s;
    GuardSlot* s = new (std::nothrow) GuardSlot();
    if (!s)
        return nullptr;
    s->doc[0].store(nullptr, std::memory_order_relaxed);
    s->doc[1].store(nullptr, std::memory_order_relaxed);
    s->inUse.store(true, std::memory_order_relaxed);
    GuardSlot* head = g_extraSlots.load(std::memory_order_relaxed);
    do {
        s->next = head;
    } while (!g_extraSlots.compare_exchange_weak(head, s, std::memory_order_release, std::memory_order_relaxed));
    return s;
}

struct ThreadSlot {
    GuardSlot* slot = nullptr;
    ~ThreadSlot()
    {
        if (!slot)
            return;
        slot->doc[0].store(nullptr, std::memory_order_release);
        slot->doc[1].store(nullptr, std::memory_order_release);
        slot->inUse.store(false, std::memory_order_release);
        slot = nullptr;
    }
};

thread_local ThreadSlot t_slot;

GuardSlot* mySlot()
{
    GuardSlot* s = t_slot.slot;
    if (s)
        return s;
    // Only when every slot is taken and memory has run out: wait for a
    // thread to end.
    while (!(s = claimSlot()))
        std::this_thread::yield();
    t_slot.slot = s;
    return s;
}

bool guards(const GuardSlot& s, const void* rec)
{
    return s.doc[0].load(std::memory_order_seq_cst) == rec || s.doc[1].load(std::memory_order_seq_cst) == rec;
}

} // namespace

std::atomic<const void*>* SharedDocGuard::slotOf(int slot)
{
    if (slot < 0 || slot > 1)
        return nullptr;
    return &mySlot()->doc[slot];
}

void SharedDocGuard::unguard(int slot)
{
    if (slot < 0 || slot > 1)
        return;
    GuardSlot* s = t_slot.slot;
    if (s)
        s->doc[slot].store(nullptr, std::memory_order_release);
}

void SharedDocGuard::waitUntilUnguarded(const void* rec)
{
    // Full barrier (a read-modify-write, which thread sanitizers model): the
    // move that took the last node out of rec is ordered before the slots are
    // read, as a reader's guard is before its second read.
    g_barrier.fetch_add(1, std::memory_order_seq_cst);
    for (GuardSlot& s : g_fixedSlots)
        while (guards(s, rec))
            std::this_thread::yield();
    for (GuardSlot* s = g_extraSlots.load(std::memory_order_acquire); s; s = s->next)
        while (guards(*s, rec))
            std::this_thread::yield();
}
