/*
 * Builds the constant tables and runs the heap of 12-byte units in which the PPMd model's records
 * live. start takes the memory and init lays it out, so both come before any allocation. Unit
 * blocks come from the free list of their size class, then from loUnit at the bottom of the gap;
 * contexts try hiUnit at its top first. When neither list nor gap can serve, allocUnitsRare
 * decides. Freed blocks carry an all-ones stamp, by which glueFreeBlocks recognises neighbours it
 * can join.
 */
#include "compress/PpmdCommon.h"

#include <cstring>

#include "core/vnHelpers.h"

namespace ppmd {

void fillUnitTables(unsigned char* indx2Units, unsigned char* units2Indx)
{
    unsigned int i = 0, k = 1;
    for (; i < 4; ++i, k += 1)
        indx2Units[i] = static_cast<unsigned char>(k);
    for (++k; i < 8; ++i, k += 2)
        indx2Units[i] = static_cast<unsigned char>(k);
    for (++k; i < 12; ++i, k += 3)
        indx2Units[i] = static_cast<unsigned char>(k);
    for (++k; i < kNumIndexes; ++i, k += 4)
        indx2Units[i] = static_cast<unsigned char>(k);
    // i only moves up when its class is too small for k + 1 units: a count of 5 passes the class
    // of 4 and gets index 4, which holds 6 units.
    for (k = i = 0; k < 128; ++k) {
        i += (indx2Units[i] < k + 1);
        units2Indx[k] = static_cast<unsigned char>(i);
    }
}

void fillQTable(unsigned char* qTable)
{
    unsigned int i = 0;
    for (; i < 5; ++i)
        qTable[i] = static_cast<unsigned char>(i);
    for (unsigned int m = 5, k = 1, step = 1; i < 260; ++i) {
        qTable[i] = static_cast<unsigned char>(m);
        if (--k == 0) {
            k = ++step;
            ++m;
        }
    }
}

bool SubAlloc::start(unsigned int memMiB)
{
    // memMiB must stay below 4096, as 4096 << 20 wraps to 0 in 32 bits. A heap that is kept still
    // holds its old contents until init and the model start over.
    uint32_t n = memMiB << 20;
    if (size == n && heapStart)
        return true;
    stop();
    // One unit more: gluing reads the stamp just past the last block.
    heapStart = vnNewUnsignedChar(n + kUnitSize);
    if (!heapStart)
        return false;
    std::memset(heapStart + n, 0, kUnitSize);
    size = n;
    return true;
}

void SubAlloc::stop()
{
    delete[] heapStart;
    heapStart = nullptr;
    size = 0;
}

void SubAlloc::init()
{
    std::memset(freeList, 0, sizeof(freeList));
    pText = 0;
    hiUnit = size;
    // Dividing first keeps the units area a whole number of units, so loUnit and hiUnit can meet
    // exactly. For 1 MiB this gives 12 * (10922 * 7) = 917448 bytes of units and 131128 of text.
    uint32_t diff = kUnitSize * (size / 8 / kUnitSize * 7);
    loUnit = unitsStart = hiUnit - diff;
    glueCount = 0;
}

uint32_t SubAlloc::usedMemory() const
{
    uint32_t used = size - (hiUnit - loUnit) - (unitsStart - pText);
    for (unsigned int i = 0; i < kNumIndexes; ++i)
        used -= kUnitSize * I2U(i) * freeList[i].Stamp;
    return used;
}

void SubAlloc::insert(unsigned int list, uint32_t b, unsigned int nu)
{
    MemBlk* m = blk(b);
    m->Next = freeList[list].Next;
    freeList[list].Next = b;
    m->Stamp = 0xFFFFFFFFu;
    m->NU = nu;
    freeList[list].Stamp++;
}

uint32_t SubAlloc::remove(unsigned int list)
{
    uint32_t b = freeList[list].Next;
    freeList[list].Next = blk(b)->Next;
    freeList[list].Stamp--;
    return b;
}

void SubAlloc::splitBlock(uint32_t ptr, unsigned int oldIndx, unsigned int newIndx)
{
    unsigned int uDiff = I2U(oldIndx) - I2U(newIndx);
    uint32_t p = ptr + U2B(I2U(newIndx));
    unsigned int i = U2I(uDiff);
    // A tail that matches no class is cut in two: shrinking 15 units to 10 leaves 5, filed as a
    // block of 4 and one of 1.
    if (I2U(i) != uDiff) {
        unsigned int k = I2U(--i);
        insert(i, p, k);
        p += U2B(k);
        uDiff -= k;
    }
    insert(U2I(uDiff), p, uDiff);
}

void SubAlloc::glueFreeBlocks()
{
    // A stale stamp at the start of the gap would let a block below it grow into the gap. With no
    // gap left, this position may belong to a record in use and must not be written.
    if (loUnit != hiUnit)
        *at(loUnit) = 0;
    // Every free block, in list order, joined with the free blocks after it.
    uint32_t head = 0;
    uint32_t* tail = &head;
    for (unsigned int i = 0; i < m_lists; ++i) {
        while (avail(i)) {
            uint32_t p = remove(i);
            if (!blk(p)->NU)
                continue;
            uint32_t p1;
            while (blk(p1 = p + U2B(blk(p)->NU))->Stamp == 0xFFFFFFFFu) {
                blk(p)->NU += blk(p1)->NU;
                blk(p1)->NU = 0;
            }
            *tail = p;
            tail = &blk(p)->Next;
        }
    }
    *tail = 0;
    // The chain is followed before insert overwrites Next. A chained block that was joined later
    // stands ahead of the block that took it in, so it is passed before its bytes are reused.
    while (head) {
        uint32_t p = head;
        head = blk(p)->Next;
        unsigned int sz = blk(p)->NU;
        if (sz == 0)
            continue;   // joined into a block before it
        for (; sz > 128; sz -= 128, p += U2B(128))
            insert(kNumIndexes - 1, p, 128);
        unsigned int i = U2I(sz);
        // The remainder k is 1 to 3 units, and index k - 1 holds exactly k: 13 units become 12 and
        // 1.
        if (I2U(i) != sz) {
            unsigned int k = sz - I2U(--i);
            insert(k - 1, p + U2B(sz - k), k);
        }
        insert(i, p, I2U(i));
    }
}

uint32_t SubAlloc::allocUnits(unsigned int nu)
{
    unsigned int indx = U2I(nu);
    if (avail(indx))
        return remove(indx);
    uint32_t r = loUnit;
    loUnit += U2B(I2U(indx));
    if (loUnit <= hiUnit)
        return r;
    loUnit -= U2B(I2U(indx));
    return allocUnitsRare(indx);
}

uint32_t SubAlloc::allocContext()
{
    if (hiUnit != loUnit)
        return (hiUnit -= kUnitSize);
    if (avail(0))
        return remove(0);
    return allocUnitsRare(0);
}

uint32_t SubAlloc::expandUnits(uint32_t oldPtr, unsigned int oldNU)
{
    // Blocks are really as large as their class, so growing from 5 to 6 units stays in place. A
    // return of 0 leaves the old block untouched.
    unsigned int i0 = U2I(oldNU), i1 = U2I(oldNU + 1);
    if (i0 == i1)
        return oldPtr;
    uint32_t ptr = allocUnits(oldNU + 1);
    if (ptr) {
        std::memcpy(at(ptr), at(oldPtr), U2B(oldNU));
        insert(i0, oldPtr, I2U(i0));
    }
    return ptr;
}

uint32_t SubAlloc::shrinkUnits(uint32_t oldPtr, unsigned int oldNU, unsigned int newNU)
{
    unsigned int i0 = U2I(oldNU), i1 = U2I(newNU);
    if (i0 == i1)
        return oldPtr;
    // Moving into a ready block of the smaller class frees the old one whole; otherwise the block
    // is split where it lies, so shrinking cannot fail.
    if (avail(i1)) {
        uint32_t ptr = remove(i1);
        std::memcpy(at(ptr), at(oldPtr), U2B(newNU));
        insert(i0, oldPtr, I2U(i0));
        return ptr;
    }
    splitBlock(oldPtr, i0, i1);
    return oldPtr;
}

void SubAlloc::freeUnits(uint32_t ptr, unsigned int nu)
{
    unsigned int indx = U2I(nu);
    insert(indx, ptr, I2U(indx));
}

// Needs at least two states, since the loop steps to the second before testing i. Two 6-byte
// states fill a unit, hence (i + 2) >> 1. Halving rounds up, so a frequency of 1 stays 1:
// frequencies 5 and 2 with SummFreq 10 leave an escape share of 3 and become 3, 1 and 2, a new
// SummFreq of 6.
void refreshContext(SubAlloc& sa, Context& pc, int oldNU, bool scale)
{
    int i = pc.NumStats;
    unsigned int sc = scale ? 1u : 0u;
    pc.Stats = sa.shrinkUnits(pc.Stats, static_cast<unsigned int>(oldNU),
                              static_cast<unsigned int>((i + 2) >> 1));
    State* p = sa.states(pc.Stats);
    pc.Flags = static_cast<unsigned char>((pc.Flags & (0x10 + 0x04 * sc)) + 0x08 * (p->Symbol >= 0x40));
    int escFreq = pc.SummFreq - p->Freq;
    p->Freq = static_cast<unsigned char>((p->Freq + sc) >> sc);
    unsigned int summ = p->Freq;
    do {
        escFreq -= (++p)->Freq;
        p->Freq = static_cast<unsigned char>((p->Freq + sc) >> sc);
        summ += p->Freq;
        pc.Flags |= static_cast<unsigned char>(0x08 * (p->Symbol >= 0x40));
    } while (--i);
    summ += static_cast<unsigned int>((escFreq + static_cast<int>(sc)) >> sc);
    pc.SummFreq = static_cast<uint16_t>(summ);
}

}  // namespace ppmd
