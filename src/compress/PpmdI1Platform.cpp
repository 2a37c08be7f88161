/*
 * Models bytes with a suffix-linked context tree kept in its own heap, and codes each symbol as a
 * low/high/scale range. The coding loops start at m_maxContext, step down Suffix links on each
 * escape, then either follow a ready successor context or call UpdateModel to grow the tree. Both
 * directions change the model through the same helpers, so any change to an update must reach
 * encoder and decoder alike, or their models part. Heap references below unitsStart point into raw
 * text and those from unitsStart up are contexts or state blocks; running out of heap leads to
 * RestoreModelRare.
 */
#include "compress/PpmdI1Platform.h"

#include <cstring>
#include <mutex>

#include "core/DataBuffer.h"
#include "core/vnHelpers.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "io/BufferedOutput.h"
#include "io/BufferedSource.h"
#include "io/DataSource.h"
#include "io/MemoryDataSource.h"
#include "io/OutputDataBuffer.h"

using namespace ppmd;

namespace {

// Lookup tables shared by all objects. They are filled once under the once_flag and only read
// afterwards, so separate objects need no lock for them.
unsigned char Indx2Units[kNumIndexes];
unsigned char Units2Indx[128];
unsigned char NS2BSIndx[256];
unsigned char QTable[260];
std::once_flag m_ppmdi_initialized;

// NS2BSIndx maps a suffix context's NumStats to a group: 0 gives 0, 1 gives 2, 2 to 10 give 4, and
// 11 to 255 give 6. The steps of two leave bit 0 free for m_prevSuccess in binSumm.
void InitializeConstants()
{
    fillUnitTables(Indx2Units, Units2Indx);
    NS2BSIndx[0] = 2 * 0;
    NS2BSIndx[1] = 2 * 1;
    std::memset(NS2BSIndx + 2, 2 * 2, 9);
    std::memset(NS2BSIndx + 11, 2 * 3, 256 - 11);
    fillQTable(QTable);
}

const uint16_t InitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
const unsigned char ExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
const int kOrderBound = 9;   // empty binary contexts above this order go in a cut-off


// Adds a quarter of the divisor before shifting, so the mean rounds up when its fraction is three
// quarters or more.
inline unsigned int getMean(unsigned int summ) { return (summ + (1u << (kPeriodBits - 2))) >> kPeriodBits; }

// The whole state moves, Successor included, so reordering a context's states leaves the tree
// links right. Pointers held to either state then see the other symbol and must be adjusted by the
// caller.
inline void swapStates(PpmdI1State& a, PpmdI1State& b)
{
    PpmdI1State t = a;
    a = b;
    b = t;
}

// Summ holds the estimate scaled by Shift, so the first seeGetMean gives back initVal itself. An
// initVal of 5 is read as 5 and then leaves Summ 5 smaller.
void seeInit(PpmdI1See2Context& s, unsigned int initVal)
{
    s.Shift = kPeriodBits - 4;
    s.Summ = static_cast<uint16_t>(initVal << s.Shift);
    s.Count = 7;
}

// Reading also takes the mean out of Summ. An escape later adds the whole scale back in
// pc_encodeSymbol2 or pc_decodeSymbol2, while a coded symbol adds nothing, so the escape estimate
// drifts down after successes. A mean of 0 is returned as 1, because the escape must keep a range
// of nonzero width.
unsigned int seeGetMean(PpmdI1See2Context& s)
{
    unsigned int r = s.Summ >> s.Shift;
    s.Summ = static_cast<uint16_t>(s.Summ - r);
    return r + (r == 0);
}

// Doubling Summ while Shift grows by one keeps the mean as it was but makes later changes weigh
// half as much. Count is worked out from the old Shift, so each adaptation step lasts longer than
// the one before. At kPeriodBits the context stops adapting, which is also how the dummy context
// stays out of this.
void seeUpdate(PpmdI1See2Context& s)
{
    if (s.Shift < kPeriodBits && --s.Count == 0) {
        s.Summ = static_cast<uint16_t>(s.Summ * 2);
        s.Count = static_cast<unsigned char>(3 << s.Shift++);
    }
}

}  // namespace

const unsigned char* PpmdI1Platform::indx2Units() { return Indx2Units; }
const unsigned char* PpmdI1Platform::units2Indx() { return Units2Indx; }
const unsigned char* PpmdI1Platform::ns2BSIndx() { return NS2BSIndx; }
const unsigned char* PpmdI1Platform::qTable() { return QTable; }

PpmdI1Platform::PpmdI1Platform()
    : m_lowCount(0),
      m_highCount(0),
      m_scale(0),
      m_maxContext(nullptr),
      m_foundState(nullptr),
      m_initEsc(0),
      m_orderFall(0),
      m_runLength(0),
      m_initRL(0),
      m_maxOrder(0),
      m_numMasked(0),
      m_prevSuccess(0),
      m_escCount(0),
      m_printCount(0),
      m_mrMethod(MRM_RESTART)
{
    // m_heap is constructed before this body runs, so the first object hands its heap the table
    // addresses while the tables are still zero. That holds up only as long as the heap reads them
    // no earlier than its first start.
    std::call_once(m_ppmdi_initialized, InitializeConstants);
    std::memset(m_see2Cont, 0, sizeof(m_see2Cont));
    std::memset(&m_dummySee2Cont, 0, sizeof(m_dummySee2Cont));
    std::memset(m_charMask, 0, sizeof(m_charMask));
    std::memset(m_binSumm, 0, sizeof(m_binSumm));
}

PpmdI1Platform::~PpmdI1Platform()
{
    StopSubAllocator();
}

// ---------------------------------------------------------------------------
// Sub-allocator

PpmdI1Heap::PpmdI1Heap() : SubAlloc(Indx2Units, Units2Indx, kNumIndexes) {}

bool PpmdI1Platform::StartSubAllocator(unsigned int memMiB)
{
    return m_heap.start(memMiB);
}

void PpmdI1Platform::StopSubAllocator()
{
    m_heap.stop();
}

uint32_t PpmdI1Platform::GetUsedMemory()
{
    return m_heap.usedMemory();
}

// Slow path when the list for indx is empty. With glueCount at 0 it first merges free blocks and
// tries the list again. Next it splits a block from a larger list, and when no list has one it
// lowers unitsStart into the gap above the text. The result is 0 when that gap is too small, which
// callers take as the sign to restore the model.
uint32_t PpmdI1Heap::allocUnitsRare(unsigned int indx)
{
    if (!glueCount) {
        glueFreeBlocks();
        // The next merge comes after 8192 more requests that found no larger block, since only
        // that path lowers glueCount here.
        glueCount = 1u << 13;
        if (avail(indx))
            return remove(indx);
    }
    unsigned int i = indx;
    do {
        if (++i == kNumIndexes) {
            glueCount--;
            uint32_t n = U2B(I2U(indx));
            return (unitsStart - pText > n) ? (unitsStart -= n) : 0;
        }
    } while (!avail(i));
    uint32_t r = remove(i);
    splitBlock(r, i, indx);
    return r;
}

// Copies a block to a free one of the same size class when that lies at a higher address, so that
// the space next to unitsStart empties and the text area can grow. Blocks more than 16 KiB above
// unitsStart stay put. An empty list has Next 0, which is below oldPtr, so the block then stays as
// well. Callers must use the returned reference, as the old block is given away.
uint32_t PpmdI1Heap::moveUnitsUp(uint32_t oldPtr, unsigned int nu)
{
    unsigned int indx = U2I(nu);
    if (oldPtr > unitsStart + 16 * 1024 || oldPtr > freeList[indx].Next)
        return oldPtr;
    uint32_t ptr = remove(indx);
    std::memcpy(at(ptr), at(oldPtr), U2B(nu));
    // The released size is that of the size class, which may be larger than the nu asked for;
    // using the smaller figure would lose the rest of the block.
    nu = I2U(indx);
    if (oldPtr != unitsStart)
        insert(indx, oldPtr, nu);
    else
        unitsStart += U2B(nu);
    return ptr;
}

// A unit lying exactly at unitsStart goes back to the gap by moving the boundary, and one
// elsewhere goes to the list of single units.
void PpmdI1Heap::specialFreeUnit(uint32_t ptr)
{
    if (ptr != unitsStart) {
        insert(0, ptr, 1);
    } else {
        blk(ptr)->Stamp = 0xFFFFFFFFu;
        unitsStart += kUnitSize;
    }
}

// Moves unitsStart over the run of free blocks that now begins there, giving their space to the
// text. Those blocks still hang in the free lists, so their stamps are cleared and counted per
// size class first, and the second pass unlinks them. Free blocks of 1 and 3 units at the front,
// for example, move unitsStart up by 4 units and take one block out of each of two lists.
void PpmdI1Heap::expandTextArea()
{
    unsigned int count[kNumIndexes];
    std::memset(count, 0, sizeof(count));
    // The untouched gap may hold what an earlier model left there.
    if (loUnit != hiUnit)
        blk(loUnit)->Stamp = 0;
    while (unitsStart < hiUnit && blk(unitsStart)->Stamp == 0xFFFFFFFFu) {
        MemBlk* pm = blk(unitsStart);
        // A block of length 0 would not move unitsStart, and the loop would not end.
        if (pm->NU == 0)
            break;
        unitsStart += U2B(pm->NU);
        count[U2I(pm->NU)]++;
        pm->Stamp = 0;
    }
    for (unsigned int i = 0; i < kNumIndexes; ++i) {
        // Walk the list, dropping the blocks whose stamp was cleared.
        uint32_t* link = &freeList[i].Next;
        // The count for this class lets the walk stop as soon as its last cleared block is
        // unlinked, without following the rest of the list.
        while (count[i] != 0 && *link) {
            if (blk(*link)->Stamp == 0) {
                *link = blk(*link)->Next;
                freeList[i].Stamp--;
                --count[i];
            } else {
                link = &blk(*link)->Next;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Model

void PpmdI1Platform::clearMask()
{
    // 1 is a value the zeroed mask cannot match, so no symbol counts as masked afterwards. With
    // m_escCount left at 0, each one would.
    m_escCount = 1;
    std::memset(m_charMask, 0, sizeof(m_charMask));
    ++m_printCount;
}

// Builds a fresh model whose root holds all 256 byte values with frequency 1. An order below 2
// instead keeps the existing tree and only recomputes m_orderFall: with m_maxOrder 4 and three
// Suffix links below m_maxContext it becomes 1.
void PpmdI1Platform::StartModelRare(int order, MR_METHOD method)
{
    std::memset(m_charMask, 0, sizeof(m_charMask));
    m_escCount = m_printCount = 1;
    if (order < 2) {
        // Go on with the model there is.
        m_orderFall = m_maxOrder;
        for (PpmdI1Context* pc = m_maxContext; pc && pc->Suffix; pc = suffix(*pc))
            m_orderFall--;
        return;
    }
    m_orderFall = m_maxOrder = order;
    m_mrMethod = method;
    m_heap.init();
    // The run length starts negative and grows with successes; binSumm looks at its sign. Order 4
    // gives -5, and order 12 or more gives -13.
    m_runLength = m_initRL = -((order < 12) ? order : 12) - 1;
    m_maxContext = ctx(m_heap.allocContext());
    m_maxContext->Suffix = 0;
    m_maxContext->NumStats = 255;
    m_maxContext->Flags = 0;
    // 256 symbols of frequency 1 make 256, and the one left over is the escape's share, the range
    // by which the end mark leaves the root.
    m_maxContext->SummFreq = 255 + 2;
    // Two states fit in one unit, so 256 states take 128 units. The same rule gives the (NumStats
    // + 2) >> 1 used elsewhere, NumStats being the number of symbols less one.
    m_maxContext->Stats = m_heap.allocUnits(256 / 2);
    PpmdI1State* s = stats(*m_maxContext);
    for (int i = 0; i < 256; ++i) {
        s[i].Symbol = static_cast<unsigned char>(i);
        s[i].Freq = 1;
        s[i].Successor = 0;
    }
    m_prevSuccess = 0;
    m_foundState = nullptr;
    // i moves to the first index whose QTable value is no longer m, so each row starts from a
    // frequency typical of its class: the higher the frequency, the smaller the escape part taken
    // from kBinScale. The eight values are then repeated over the 64 columns.
    for (int i = 0, m = 0; m < 25; ++m) {
        while (QTable[i] == m)
            ++i;
        for (int k = 0; k < 8; ++k)
            m_binSumm[m][k] = static_cast<uint16_t>(kBinScale - InitBinEsc[k] / (i + 1));
        for (int k = 8; k < 64; k += 8)
            std::memcpy(&m_binSumm[m][k], &m_binSumm[m][0], 8 * sizeof(uint16_t));
    }
    // Same walk over QTable, shifted by 3 to match the row that pc_makeEscFreq2 picks. All 32
    // columns of a row start alike and part as coding goes on.
    for (int i = 0, m = 0; m < 24; ++m) {
        while (QTable[i + 3] == m + 3)
            ++i;
        seeInit(m_see2Cont[m][0], static_cast<unsigned int>(2 * i + 5));
        for (int k = 1; k < 32; ++k)
            m_see2Cont[m][k] = m_see2Cont[m][0];
    }
    // Shift at kPeriodBits makes seeUpdate skip this context, and pc_makeEscFreq2 returns it with
    // a fixed scale of 1 rather than reading its Summ.
    m_dummySee2Cont.Summ = 0;
    m_dummySee2Cont.Shift = kPeriodBits;
    m_dummySee2Cont.Count = 64;
}

// n must lie in 0 to NumStats. A binary context keeps its one state inside itself, so n is ignored
// there.
PpmdI1State* PpmdI1Platform::pc_nthState(PpmdI1Context& pc, unsigned int n)
{
    return pc.NumStats ? stats(pc) + n : oneState(pc);
}

// oldNU is the size in units of the state block as it was before the caller changed NumStats.
void PpmdI1Platform::pc_refresh(PpmdI1Context& pc, int oldNU, bool scale)
{
    refreshContext(m_heap, pc, oldNU, scale);
}

// Halves the frequencies of a context once one has passed kMaxFreq. The coded state first moves to
// the front and gains 4, then the rest are halved and put back in descending order. States that
// reach 0 are dropped, and a context left with one symbol becomes binary. States may move or
// change block, so m_foundState is set again on both ways out.
void PpmdI1Platform::pc_rescale(PpmdI1Context& pc)
{
    unsigned int i = pc.NumStats;
    PpmdI1State* const first = stats(pc);
    PpmdI1State* p;
    for (p = m_foundState; p != first; --p)
        swapStates(p[0], p[-1]);
    // What SummFreq holds beyond the symbol frequencies is the escape's share. The loop below
    // subtracts each old frequency in turn until just that share is left.
    unsigned int escFreq = pc.SummFreq - p->Freq;
    p->Freq = static_cast<unsigned char>(p->Freq + 4);
    // With adder 1 a frequency of 1 stays (1 + 1) >> 1 = 1 and no symbol is lost. With 0, used at
    // full order while the model is not frozen, it becomes 0 and the symbol is removed.
    unsigned int adder = (m_orderFall != 0 || m_mrMethod > MRM_FREEZE) ? 1u : 0u;
    p->Freq = static_cast<unsigned char>((p->Freq + adder) >> 1);
    unsigned int summ = p->Freq;
    do {
        escFreq -= (++p)->Freq;
        p->Freq = static_cast<unsigned char>((p->Freq + adder) >> 1);
        summ += p->Freq;
        // Insertion into the part already sorted. Descending order puts the zero frequencies at
        // the tail, which the removal step relies on.
        if (p[0].Freq > p[-1].Freq) {
            PpmdI1State tmp = *p;
            PpmdI1State* p1 = p;
            do
                p1[0] = p1[-1];
            while (--p1 != first && tmp.Freq > p1[-1].Freq);
            *p1 = tmp;
        }
    } while (--i);
    if (p->Freq == 0) {
        do {
            ++i;
        } while ((--p)->Freq == 0);
        // i is 0 after the loop above and now counts the dropped states. Each gives 1 to the
        // escape's share, having had frequency 1 before halving.
        escFreq += i;
        unsigned int oldNU = (pc.NumStats + 2u) >> 1;
        pc.NumStats = static_cast<unsigned char>(pc.NumStats - i);
        if (pc.NumStats == 0) {
            PpmdI1State tmp = *first;
            // The lone symbol's frequency is twice its old one over the escape share, rounded up:
            // frequency 10 and escape 6 give (20 + 6 - 1) / 6 = 4.
            unsigned int f = (2 * tmp.Freq + escFreq - 1) / escFreq;
            if (f > kMaxFreq / 3)
                f = kMaxFreq / 3;
            tmp.Freq = static_cast<unsigned char>(f);
            // The single state is stored over SummFreq and Stats, so the block must be freed and
            // the state copied to tmp before it is written.
            m_heap.freeUnits(pc.Stats, oldNU);
            *oneState(pc) = tmp;
            pc.Flags = static_cast<unsigned char>((pc.Flags & 0x10) + 0x08 * (tmp.Symbol >= 0x40));
            m_foundState = oneState(pc);
            return;
        }
        pc.Stats = m_heap.shrinkUnits(pc.Stats, oldNU, (pc.NumStats + 2u) >> 1);
        pc.Flags &= static_cast<unsigned char>(~0x08);
        i = pc.NumStats;
        p = stats(pc);
        pc.Flags |= static_cast<unsigned char>(0x08 * (p->Symbol >= 0x40));
        do {
            pc.Flags |= static_cast<unsigned char>(0x08 * ((++p)->Symbol >= 0x40));
        } while (--i);
    }
    // The escape share is halved too, rounding up: 7 becomes 4.
    summ += (escFreq -= (escFreq >> 1));
    pc.SummFreq = static_cast<uint16_t>(summ);
    pc.Flags |= 0x04;
    m_foundState = stats(pc);
}

// Prunes the tree below pc, depth first, when the heap is full in cut-off mode. The return value
// is the context, or null when it was freed, and the parent must store it as its new Successor.
// Successors that point into the text are cleared, since the text is about to be written again
// from the start.
PpmdI1Context* PpmdI1Platform::pc_cutOff(PpmdI1Context& pc, int order)
{
    if (!pc.NumStats) {
        PpmdI1State* p = oneState(pc);
        if (p->Successor >= m_heap.unitsStart) {
            if (order < m_maxOrder)
                p->Successor = ref(pc_cutOff(*ctx(p->Successor), order + 1));
            else
                p->Successor = 0;
            if (!p->Successor && order > kOrderBound) {
                m_heap.specialFreeUnit(ref(&pc));
                return nullptr;
            }
            return &pc;
        }
        m_heap.specialFreeUnit(ref(&pc));
        return nullptr;
    }
    int tmp = (pc.NumStats + 2) >> 1;
    // The state block may move here, so s must be read from pc.Stats after this call.
    pc.Stats = m_heap.moveUnitsUp(pc.Stats, static_cast<unsigned int>(tmp));
    int i = pc.NumStats;
    PpmdI1State* const s = stats(pc);
    // Going from the tail, each state with no context behind it is swapped to the end of the part
    // still kept. With A B C D and both B and D to go, D stays last, C is kept, and B changes
    // places with C, giving A C B D with i at 1.
    for (PpmdI1State* p = s + i; p >= s; --p) {
        if (p->Successor < m_heap.unitsStart) {
            p->Successor = 0;
            swapStates(*p, s[i--]);
        } else if (order < m_maxOrder) {
            p->Successor = ref(pc_cutOff(*ctx(p->Successor), order + 1));
        } else {
            p->Successor = 0;
        }
    }
    // The root, at order 0, is left with its full set of symbols, so each byte value can still be
    // coded there.
    if (i != pc.NumStats && order) {
        pc.NumStats = static_cast<unsigned char>(i);
        PpmdI1State* p = s;
        if (i < 0) {
            m_heap.freeUnits(ref(p), static_cast<unsigned int>(tmp));
            m_heap.specialFreeUnit(ref(&pc));
            return nullptr;
        }
        if (i == 0) {
            pc.Flags = static_cast<unsigned char>((pc.Flags & 0x10) + 0x08 * (p->Symbol >= 0x40));
            PpmdI1State one = *p;
            m_heap.freeUnits(ref(p), static_cast<unsigned int>(tmp));
            *oneState(pc) = one;
            // The surviving symbol's confidence is cut to about an eighth: a frequency of 45
            // becomes 56 >> 3 = 7.
            oneState(pc)->Freq = static_cast<unsigned char>((oneState(pc)->Freq + 11) >> 3);
        } else {
            pc_refresh(pc, tmp, pc.SummFreq > 16 * i);
        }
    }
    return &pc;
}

// Run once when the model is about to freeze. Children go first, so a binary context whose
// successor has just been freed can go too. It is freed only if its suffix is itself binary or has
// Flags 0xFF; the parent stores the 0 in its place.
PpmdI1Context* PpmdI1Platform::pc_removeBinConts(PpmdI1Context& pc, int order)
{
    if (!pc.NumStats) {
        PpmdI1State* p = oneState(pc);
        if (p->Successor >= m_heap.unitsStart && order < m_maxOrder)
            p->Successor = ref(pc_removeBinConts(*ctx(p->Successor), order + 1));
        else
            p->Successor = 0;
        PpmdI1Context* sfx = suffix(pc);
        if (!p->Successor && sfx && (!sfx->NumStats || sfx->Flags == 0xFF)) {
            m_heap.freeUnits(ref(&pc), 1);
            return nullptr;
        }
        return &pc;
    }
    PpmdI1State* const s = stats(pc);
    for (PpmdI1State* p = s + pc.NumStats; p >= s; --p) {
        if (p->Successor >= m_heap.unitsStart && order < m_maxOrder)
            p->Successor = ref(pc_removeBinConts(*ctx(p->Successor), order + 1));
        else
            p->Successor = 0;
    }
    return &pc;
}

// Turns a text pointer into real contexts. It collects the states along the suffix chain that
// share m_foundState's text pointer, then builds one binary context for each, shortest first, so
// that every new one can take the previous one as Suffix. With skip set, m_foundState is left for
// the caller to link. p is the state UpdateModel already found in the suffix context, so the first
// step neither searches nor raises it again. Null means that the heap or the array of pending
// states ran out.
PpmdI1Context* PpmdI1Platform::CreateSuccessors(bool skip, PpmdI1State* p, PpmdI1Context* pc)
{
    uint32_t upBranch = m_foundState->Successor;
    PpmdI1State* ps[kMaxOrder];
    PpmdI1State** pps = ps;
    unsigned char sym = m_foundState->Symbol;
    if (!skip) {
        *pps++ = m_foundState;
        if (!pc->Suffix)
            goto NO_LOOP;
    }
    if (p) {
        pc = suffix(*pc);
        goto LOOP_ENTRY;
    }
    do {
        pc = suffix(*pc);
        if (pc->NumStats) {
            p = stats(*pc);
            if (p->Symbol != sym) {
                do {
                    ++p;
                } while (p->Symbol != sym);
            }
            unsigned int t = (p->Freq < kMaxFreq - 9);
            p->Freq = static_cast<unsigned char>(p->Freq + t);
            pc->SummFreq = static_cast<uint16_t>(pc->SummFreq + t);
        } else {
            p = oneState(*pc);
            p->Freq = static_cast<unsigned char>(p->Freq + (!suffix(*pc)->NumStats & (p->Freq < 24)));
        }
    LOOP_ENTRY:
        // A different successor means that this shorter context already has its own child, which
        // becomes the suffix of the contexts to build.
        if (p->Successor != upBranch) {
            pc = ctx(p->Successor);
            break;
        }
        if (pps == ps + kMaxOrder)
            return nullptr;
        *pps++ = p;
    } while (pc->Suffix);
NO_LOOP:
    if (pps == ps)
        return pc;
    {
        // The new contexts' single state: the symbol that followed in the text.
        unsigned char ctFlags = static_cast<unsigned char>(0x10 * (sym >= 0x40));
        // upBranch addresses the byte that followed the symbol in the text. That byte becomes the
        // new contexts' symbol, and upBranch + 1 its text successor.
        unsigned char upSym = *m_heap.at(upBranch);
        ctFlags = static_cast<unsigned char>(ctFlags | 0x08 * (upSym >= 0x40));
        unsigned char upFreq;
        if (pc->NumStats) {
            p = stats(*pc);
            if (p->Symbol != upSym) {
                do {
                    ++p;
                } while (p->Symbol != upSym);
            }
            // The starting frequency comes from how strongly the shorter context expects the
            // symbol. Freq 5, SummFreq 20 and NumStats 3 give cf 4 and s0 13, so 8 <= 13 and the
            // result is 1 + (20 > 13) = 2. Freq 11, SummFreq 18 and NumStats 2 give cf 10 and s0
            // 6, hence 1 + 19 / 6 = 4.
            unsigned int cf = p->Freq - 1u;
            unsigned int s0 = pc->SummFreq - pc->NumStats - cf;
            upFreq = static_cast<unsigned char>(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((cf + 2 * s0 - 3) / s0)));
        } else {
            upFreq = oneState(*pc)->Freq;
        }
        do {
            PpmdI1Context* pc1 = ctx(m_heap.allocContext());
            if (!pc1)
                return nullptr;
            pc1->NumStats = 0;
            pc1->Flags = ctFlags;
            PpmdI1State* one = oneState(*pc1);
            one->Symbol = upSym;
            one->Freq = upFreq;
            one->Successor = upBranch + 1;
            pc1->Suffix = ref(pc);
            (*--pps)->Successor = ref(pc1);
            pc = pc1;
        } while (pps != ps);
    }
    return pc;
}

// Handles a coded symbol whose state has no successor yet. Going down the suffix chain, each such
// state gets the current text position and raises m_orderFall, until a state with a successor or
// the root is met. The context reached is the next one to code from; null asks for a restore.
PpmdI1Context* PpmdI1Platform::ReduceOrder(PpmdI1State* p, PpmdI1Context* pc)
{
    PpmdI1State* ps[kMaxOrder];
    PpmdI1State** pps = ps;
    PpmdI1Context* pc1 = pc;
    uint32_t upBranch = m_heap.pText;
    unsigned char sym = m_foundState->Symbol;
    *pps++ = m_foundState;
    m_foundState->Successor = upBranch;
    m_orderFall++;
    if (p) {
        pc = suffix(*pc);
        goto LOOP_ENTRY;
    }
    for (;;) {
        if (!pc->Suffix) {
            // A frozen model stores no text, so the pending states are pointed straight at the
            // context reached instead of at a text position.
            if (m_mrMethod > MRM_FREEZE) {
            FROZEN:
                do {
                    (*--pps)->Successor = ref(pc);
                } while (pps != ps);
                m_heap.pText = 1;
                m_orderFall = 1;
            }
            return pc;
        }
        pc = suffix(*pc);
        if (pc->NumStats) {
            p = stats(*pc);
            if (p->Symbol != sym) {
                do {
                    ++p;
                } while (p->Symbol != sym);
            }
            unsigned int t = 2 * (p->Freq < kMaxFreq - 9);
            p->Freq = static_cast<unsigned char>(p->Freq + t);
            pc->SummFreq = static_cast<uint16_t>(pc->SummFreq + t);
        } else {
            p = oneState(*pc);
            p->Freq = static_cast<unsigned char>(p->Freq + (p->Freq < 32));
        }
    LOOP_ENTRY:
        if (p->Successor)
            break;
        if (pps == ps + kMaxOrder)
            return nullptr;
        *pps++ = p;
        p->Successor = upBranch;
        m_orderFall++;
    }
    if (m_mrMethod > MRM_FREEZE) {
        pc = ctx(p->Successor);
        goto FROZEN;
    }
    if (p->Successor <= upBranch) {
        // CreateSuccessors works on m_foundState, so p stands in for it during the call and the
        // real one is put back afterwards.
        PpmdI1State* p1 = m_foundState;
        m_foundState = p;
        p->Successor = ref(CreateSuccessors(false, nullptr, pc));
        m_foundState = p1;
    }
    // Only one order was lost, so m_foundState can take the successor directly. Its text pointer
    // is then not needed, and the byte UpdateModel wrote is given back.
    if (m_orderFall == 1 && pc1 == m_maxContext) {
        m_foundState->Successor = p->Successor;
        m_heap.pText--;
    }
    return ctx(p->Successor);
}

// Repairs the model after UpdateModel ran out of space. The contexts from m_maxContext down to pc1
// had already taken the new symbol, and pc1 marks where that stopped. After the repair, m_mrMethod
// decides whether the model is pruned and frozen, started again or cut down.
void PpmdI1Platform::RestoreModelRare(PpmdI1Context* pc1, PpmdI1Context* minContext,
                                      PpmdI1Context* fSuccessor)
{
    m_heap.pText = 0;
    PpmdI1Context* pc = m_maxContext;
    // The contexts that took the new symbol give it up again.
    for (; pc != pc1; pc = suffix(*pc)) {
        if (--(pc->NumStats) == 0) {
            uint32_t statsRef = pc->Stats;
            PpmdI1State one = *states(statsRef);
            pc->Flags = static_cast<unsigned char>((pc->Flags & 0x10) + 0x08 * (one.Symbol >= 0x40));
            *oneState(*pc) = one;
            m_heap.specialFreeUnit(statsRef);
            oneState(*pc)->Freq = static_cast<unsigned char>((oneState(*pc)->Freq + 11) >> 3);
        } else {
            // NumStats is already one lower, hence the 3: a drop from 5 to 4 gives (4 + 3) >> 1 =
            // 3 units, the size that held the six states.
            pc_refresh(*pc, (pc->NumStats + 3) >> 1, false);
        }
    }
    for (; pc != minContext; pc = suffix(*pc)) {
        if (!pc->NumStats) {
            PpmdI1State* one = oneState(*pc);
            one->Freq = static_cast<unsigned char>(one->Freq - (one->Freq >> 1));
        } else if ((pc->SummFreq = static_cast<uint16_t>(pc->SummFreq + 4)) > 128 + 4 * pc->NumStats) {
            pc_refresh(*pc, (pc->NumStats + 2) >> 1, true);
        }
    }
    if (m_mrMethod > MRM_FREEZE) {
        // A frozen model goes on from the context reached, or from the root
        // when there is none.
        if (fSuccessor && ref(fSuccessor) >= m_heap.unitsStart) {
            m_maxContext = fSuccessor;
        } else {
            while (m_maxContext->Suffix)
                m_maxContext = suffix(*m_maxContext);
        }
        m_heap.glueCount += !(m_heap.freeList[1].Stamp & 1);
    } else if (m_mrMethod == MRM_FREEZE) {
        while (m_maxContext->Suffix)
            m_maxContext = suffix(*m_maxContext);
        pc_removeBinConts(*m_maxContext, 0);
        // Steps past MRM_FREEZE, and from then on the tests for a greater value keep the model
        // from growing.
        m_mrMethod = m_mrMethod + 1;
        m_heap.glueCount = 0;
        m_orderFall = m_maxOrder;
    } else if (m_mrMethod == MRM_RESTART || GetUsedMemory() < (m_heap.size >> 1)) {
        // Cut-off also starts afresh when less than half of the heap is in use, as pruning would
        // win little there. With a size of 8 MiB that is below 4 MiB; otherwise the loop further
        // down prunes until no more than 6 MiB is used.
        StartModelRare(m_maxOrder, static_cast<MR_METHOD>(m_mrMethod));
        // Overrides the 1 set by StartModelRare, so that the coding loop sees 0 after UpdateModel
        // and calls clearMask.
        m_escCount = 0;
        m_printCount = 0xFF;
    } else {
        while (m_maxContext->Suffix)
            m_maxContext = suffix(*m_maxContext);
        do {
            pc_cutOff(*m_maxContext, 0);
            m_heap.expandTextArea();
        } while (GetUsedMemory() > 3 * (m_heap.size >> 2));
        m_heap.glueCount = 0;
        m_orderFall = m_maxOrder;
    }
}

// Teaches the model the symbol just coded in minContext. It raises the symbol in the suffix
// context, finds or builds the next context, and adds the symbol to each longer context that
// escaped, from m_maxContext down to minContext. Failed allocations jump to RESTART_MODEL with pc1
// at the first context not yet extended.
void PpmdI1Platform::UpdateModel(PpmdI1Context* minContext)
{
    PpmdI1State* p = nullptr;
    PpmdI1Context* pc1 = m_maxContext;
    // Taken before the calls below, because ReduceOrder overwrites m_foundState's Successor.
    const unsigned int fFreq = m_foundState->Freq;
    const unsigned char fSymbol = m_foundState->Symbol;
    uint32_t fSuccessor = m_foundState->Successor;
    PpmdI1Context* pc = suffix(*minContext);
    if (fFreq < kMaxFreq / 4 && pc) {
        if (pc->NumStats) {
            p = stats(*pc);
            if (p->Symbol != fSymbol) {
                do {
                    ++p;
                } while (p->Symbol != fSymbol);
                if (p[0].Freq >= p[-1].Freq) {
                    swapStates(p[0], p[-1]);
                    --p;
                }
            }
            unsigned int cf = 2 * (p->Freq < kMaxFreq - 9);
            p->Freq = static_cast<unsigned char>(p->Freq + cf);
            pc->SummFreq = static_cast<uint16_t>(pc->SummFreq + cf);
        } else {
            p = oneState(*pc);
            p->Freq = static_cast<unsigned char>(p->Freq + (p->Freq < 32));
        }
    }
    uint32_t successor;
    unsigned int ns, s0;
    unsigned char flag;
    // At full order no context has escaped, so nothing needs the new symbol; it is enough to turn
    // the text pointer into contexts and move there.
    if (!m_orderFall && fSuccessor) {
        uint32_t r = ref(CreateSuccessors(true, p, minContext));
        m_foundState->Successor = r;
        if (!r)
            goto RESTART_MODEL;
        m_maxContext = ctx(r);
        return;
    }
    *m_heap.at(m_heap.pText++) = fSymbol;
    // The position after the stored byte: the next symbol will be written there, so a state
    // holding this pointer can later learn what followed it.
    successor = m_heap.pText;
    if (m_heap.pText >= m_heap.unitsStart)
        goto RESTART_MODEL;
    if (fSuccessor) {
        if (fSuccessor < m_heap.unitsStart)
            fSuccessor = ref(CreateSuccessors(false, p, minContext));
    } else {
        fSuccessor = ref(ReduceOrder(p, minContext));
    }
    if (!fSuccessor)
        goto RESTART_MODEL;
    // Once the order is fully regained, the new states can point at a real context and the text
    // byte is not needed. Nothing is taken back when m_maxContext is minContext, so that a byte
    // ReduceOrder gave back in that case is not given back twice.
    if (!--m_orderFall) {
        successor = fSuccessor;
        m_heap.pText -= (m_maxContext != minContext);
    } else if (m_mrMethod > MRM_FREEZE) {
        successor = fSuccessor;
        m_heap.pText = 0;
        m_orderFall = 0;
    }
    ns = minContext->NumStats;
    s0 = minContext->SummFreq - ns - fFreq;
    flag = static_cast<unsigned char>(0x08 * (fSymbol >= 0x40));
    for (; pc1 != minContext; pc1 = suffix(*pc1)) {
        unsigned int ns1 = pc1->NumStats;
        if (ns1 != 0) {
            // An odd NumStats means an even number of states, which fills the block. NumStats 3 is
            // four states in 2 units, so a fifth needs a larger block.
            if ((ns1 & 1) != 0) {
                uint32_t r = m_heap.expandUnits(pc1->Stats, (ns1 + 1) >> 1);
                if (!r)
                    goto RESTART_MODEL;
                pc1->Stats = r;
            }
            pc1->SummFreq = static_cast<uint16_t>(pc1->SummFreq + (3 * ns1 + 1 < ns));
        } else {
            uint32_t r = m_heap.allocUnits(1);
            if (!r)
                goto RESTART_MODEL;
            PpmdI1State one = *oneState(*pc1);
            p = states(r);
            *p = one;
            pc1->Stats = r;
            if (p->Freq < kMaxFreq / 4 - 1)
                p->Freq = static_cast<unsigned char>(p->Freq * 2);
            else
                p->Freq = kMaxFreq - 4;
            // A binary context turning into a list has no escape share of its own yet; m_initEsc,
            // chosen from the probability at the last binary escape, supplies it.
            pc1->SummFreq = static_cast<uint16_t>(p->Freq + m_initEsc + (ns > 2));
        }
        // The new symbol's frequency follows its weight in minContext. With s0 20 and SummFreq 14,
        // sf is 34. An fFreq of 2 gives cf 80, under 204, so the frequency is 1 + 1 + 0 = 2. An
        // fFreq of 8 gives cf 320, so it is 4 + 1 + 0 + 0 = 5.
        unsigned int cf = 2 * fFreq * (pc1->SummFreq + 6u);
        unsigned int sf = s0 + pc1->SummFreq;
        if (cf < 6 * sf) {
            cf = 1 + (cf > sf) + (cf >= 4 * sf);
            pc1->SummFreq = static_cast<uint16_t>(pc1->SummFreq + 4);
        } else {
            cf = 4 + (cf > 9 * sf) + (cf > 12 * sf) + (cf > 15 * sf);
            pc1->SummFreq = static_cast<uint16_t>(pc1->SummFreq + cf);
        }
        // The new state goes behind the last one, in the room made above, and NumStats is raised
        // before the write that uses it.
        p = stats(*pc1) + (++pc1->NumStats);
        p->Successor = successor;
        p->Symbol = fSymbol;
        p->Freq = static_cast<unsigned char>(cf);
        pc1->Flags |= flag;
    }
    m_maxContext = ctx(fSuccessor);
    return;
RESTART_MODEL:
    RestoreModelRare(pc1, minContext, ctx(fSuccessor));
}

// ---------------------------------------------------------------------------
// Coding one symbol

uint16_t& PpmdI1Platform::binSumm(PpmdI1Context& pc)
{
    PpmdI1State* rs = oneState(pc);
    PpmdI1Context* sfx = suffix(pc);
    // Packs the conditions into separate bits: m_prevSuccess in bit 0, the suffix size group in
    // bits 1 and 2, Flags in bits 3 and 4, and the sign of m_runLength in bit 5. A group of 4, a
    // success, Flags 0x08 and a negative run give 4 + 1 + 8 + 32 = 45. The caller gets a
    // reference, as binSymbol adapts the entry in place.
    unsigned int indx = NS2BSIndx[sfx ? sfx->NumStats : 0] + m_prevSuccess + pc.Flags;
    return m_binSumm[QTable[rs->Freq - 1]][(indx + ((m_runLength >> 26) & 0x20)) & 63];
}

// Picks the adaptive escape estimate for a context met after an escape and leaves its mean in
// m_scale; callers then add the unmasked frequencies to it. A context with all 256 symbols uses a
// fixed escape frequency of 1.
PpmdI1See2Context* PpmdI1Platform::pc_makeEscFreq2(PpmdI1Context& pc)
{
    if (pc.NumStats == 0xFF) {
        m_scale = 1;
        return &m_dummySee2Cont;
    }
    PpmdI1Context* sfx = suffix(pc);
    unsigned int sfxStats = sfx ? sfx->NumStats : 0;
    // The column joins two tests with Flags. NumStats 3 with SummFreq 50 gives 50 > 44, so 1;
    // suffix NumStats 6 with one masked gives 6 < 7, so 2; with Flags 0x08 the column is 11.
    PpmdI1See2Context* see =
        &m_see2Cont[QTable[pc.NumStats + 2] - 3]
                   [((pc.SummFreq > 11 * (pc.NumStats + 1)) + 2 * (2 * pc.NumStats < sfxStats + m_numMasked) + pc.Flags) & 31];
    m_scale = seeGetMean(*see);
    return see;
}

// For a state other than the first, since p[-1] is read. Testing kMaxFreq only after the swap is
// enough while the state before p is itself within the limit: passing the limit then means passing
// that state too.
void PpmdI1Platform::pc_update1(PpmdI1Context& pc, PpmdI1State* p)
{
    (m_foundState = p)->Freq = static_cast<unsigned char>(p->Freq + 4);
    pc.SummFreq = static_cast<uint16_t>(pc.SummFreq + 4);
    if (p[0].Freq > p[-1].Freq) {
        swapStates(p[0], p[-1]);
        m_foundState = --p;
        if (p->Freq > kMaxFreq)
            pc_rescale(pc);
    }
}

void PpmdI1Platform::pc_update2(PpmdI1Context& pc, PpmdI1State* p)
{
    (m_foundState = p)->Freq = static_cast<unsigned char>(p->Freq + 4);
    pc.SummFreq = static_cast<uint16_t>(pc.SummFreq + 4);
    if (p->Freq > kMaxFreq)
        pc_rescale(pc);
    // Raising the counter unmasks all symbols at once, because marks carrying the old value no
    // longer match.
    m_escCount++;
    m_runLength = m_initRL;
}

// A binary context codes its one symbol or an escape; rs is its state, bs
// the probability of the symbol.
void PpmdI1Platform::binSymbol(PpmdI1State* rs, uint16_t& bs, bool hit)
{
    if (hit) {
        m_foundState = rs;
        // The cap keeps the byte from overflowing and the QTable index in binSumm small.
        rs->Freq = static_cast<unsigned char>(rs->Freq + (rs->Freq < 196));
        m_lowCount = 0;
        // The range must use the probability from before the update, since the other side has not
        // adapted its own yet.
        m_highCount = bs;
        bs = static_cast<uint16_t>(bs + kInterval - getMean(bs));
        m_prevSuccess = 1;
        m_runLength++;
    } else {
        m_lowCount = bs;
        bs = static_cast<uint16_t>(bs - getMean(bs));
        m_highCount = kBinScale;
        m_initEsc = ExpEscape[bs >> 10];
        m_charMask[rs->Symbol] = m_escCount;
        // 0 is also the NumStats of a binary context, so the coding loops step over further binary
        // contexts down the chain, which hold the same masked symbol.
        m_numMasked = m_prevSuccess = 0;
        m_foundState = nullptr;
    }
}

void PpmdI1Platform::pc_encodeBinSymbol(PpmdI1Context& pc, int symbol)
{
    PpmdI1State* rs = oneState(pc);
    binSymbol(rs, binSumm(pc), rs->Symbol == symbol);
}

void PpmdI1Platform::pc_decodeBinSymbol(PpmdI1Context& pc)
{
    uint16_t& bs = binSumm(pc);
    // countShift gives the coded value on the binary scale; below bs it falls in the symbol's
    // part, otherwise in the escape's. The test is made before binSymbol changes bs.
    binSymbol(oneState(pc), bs, m_dec.countShift(kTotBits) < bs);
}

// The first state of a multi-symbol context was coded.
void PpmdI1Platform::firstSymbol(PpmdI1Context& pc, PpmdI1State* p)
{
    // m_highCount takes the frequency from before the increase below. The hit counts as a success
    // when the symbol has at least half of the scale: 30 of 50 does, 20 of 50 does not. m_scale
    // must already be set by the caller.
    m_prevSuccess = (2 * (m_highCount = p->Freq) >= m_scale);
    m_runLength += m_prevSuccess;
    (m_foundState = p)->Freq = static_cast<unsigned char>(p->Freq + 4);
    pc.SummFreq = static_cast<uint16_t>(pc.SummFreq + 4);
    if (p->Freq > kMaxFreq)
        pc_rescale(pc);
    m_lowCount = 0;
}

// An escape from a multi-symbol context: every symbol of it is masked;
// last is its last state.
void PpmdI1Platform::escapeAll(PpmdI1Context& pc, PpmdI1State* last, unsigned int loCnt)
{
    m_lowCount = loCnt;
    m_charMask[last->Symbol] = m_escCount;
    // Starts at NumStats because last is marked above; the loop marks the remaining NumStats
    // states before it.
    unsigned int i = m_numMasked = pc.NumStats;
    m_foundState = nullptr;
    do {
        m_charMask[(--last)->Symbol] = m_escCount;
    } while (--i);
    m_highCount = m_scale;
}

// Adds up frequencies until the symbol is found. With frequencies 6, 3 and 1 and SummFreq 14, the
// second symbol gets the range 6 to 9, and an escape gets 10 to 14.
void PpmdI1Platform::pc_encodeSymbol1(PpmdI1Context& pc, int symbol)
{
    PpmdI1State* p = stats(pc);
    m_scale = pc.SummFreq;
    if (p->Symbol == symbol) {
        firstSymbol(pc, p);
        return;
    }
    unsigned int loCnt = p->Freq;
    unsigned int i = pc.NumStats;
    m_prevSuccess = 0;
    while ((++p)->Symbol != symbol) {
        loCnt += p->Freq;
        if (--i == 0) {
            escapeAll(pc, p, loCnt);
            return;
        }
    }
    m_highCount = (m_lowCount = loCnt) + p->Freq;
    pc_update1(pc, p);
}

// Inverse of pc_encodeSymbol1: the symbol is the one whose running total first exceeds count. With
// frequencies 6, 3 and 1, a count of 7 passes 6 but not 9, so the second symbol is taken with the
// range 6 to 9.
void PpmdI1Platform::pc_decodeSymbol1(PpmdI1Context& pc)
{
    PpmdI1State* p = stats(pc);
    m_scale = pc.SummFreq;
    unsigned int count = m_dec.count(m_scale);
    unsigned int hiCnt = p->Freq;
    if (count < hiCnt) {
        firstSymbol(pc, p);
        return;
    }
    m_prevSuccess = 0;
    unsigned int i = pc.NumStats;
    while ((hiCnt += (++p)->Freq) <= count) {
        if (--i == 0) {
            escapeAll(pc, p, hiCnt);
            return;
        }
    }
    m_lowCount = (m_highCount = hiCnt) - p->Freq;
    pc_update1(pc, p);
}

// Codes in a shorter context after an escape, leaving out the masked symbols. These must all occur
// in this context, because i counts just the unmasked ones and the inner search has no other
// bound.
void PpmdI1Platform::pc_encodeSymbol2(PpmdI1Context& pc, int symbol)
{
    PpmdI1See2Context* see = pc_makeEscFreq2(pc);
    unsigned int loCnt = 0, i = pc.NumStats - m_numMasked;
    PpmdI1State* p = stats(pc) - 1;
    do {
        do {
            ++p;
        } while (m_charMask[p->Symbol] == m_escCount);
        m_charMask[p->Symbol] = m_escCount;
        if (p->Symbol == symbol) {
            m_lowCount = loCnt;
            m_highCount = (loCnt += p->Freq);
            // The scale needs the frequencies behind the symbol as well, so the rest of the
            // unmasked states are added before m_scale is final.
            for (PpmdI1State* p1 = p; --i;) {
                do {
                    ++p1;
                } while (m_charMask[p1->Symbol] == m_escCount);
                loCnt += p1->Freq;
            }
            m_scale += loCnt;
            seeUpdate(*see);
            pc_update2(pc, p);
            return;
        }
        loCnt += p->Freq;
    } while (--i);
    // m_scale held the escape estimate until now. Unmasked frequencies 5 and 3 with an estimate of
    // 2 make the scale 10 and the escape range 8 to 10, and 10 is then added to the estimate's
    // sum.
    m_highCount = (m_scale += (m_lowCount = loCnt));
    see->Summ = static_cast<uint16_t>(see->Summ + m_scale);
    m_numMasked = pc.NumStats;
}

// The total must be known before the decoder can be asked for count, so a first pass collects the
// unmasked states in ps and a second finds the symbol among them. Symbols are masked only on an
// escape, after which the next shorter context leaves them out.
void PpmdI1Platform::pc_decodeSymbol2(PpmdI1Context& pc)
{
    PpmdI1See2Context* see = pc_makeEscFreq2(pc);
    unsigned int hiCnt = 0, i = pc.NumStats - m_numMasked;
    PpmdI1State* ps[256];
    PpmdI1State** pps = ps;
    PpmdI1State* p = stats(pc) - 1;
    do {
        do {
            ++p;
        } while (m_charMask[p->Symbol] == m_escCount);
        hiCnt += p->Freq;
        *pps++ = p;
    } while (--i);
    m_scale += hiCnt;
    unsigned int count = m_dec.count(m_scale);
    pps = ps;
    p = *pps;
    if (count < hiCnt) {
        hiCnt = 0;
        while ((hiCnt += p->Freq) <= count)
            p = *++pps;
        m_lowCount = (m_highCount = hiCnt) - p->Freq;
        seeUpdate(*see);
        pc_update2(pc, p);
    } else {
        m_lowCount = hiCnt;
        m_highCount = m_scale;
        i = pc.NumStats - m_numMasked;
        --pps;
        do {
            m_charMask[(*++pps)->Symbol] = m_escCount;
        } while (--i);
        see->Summ = static_cast<uint16_t>(see->Summ + m_scale);
        m_numMasked = pc.NumStats;
    }
}

// ---------------------------------------------------------------------------
// Coding loops

bool PpmdI1Platform::DecodeStreaming(BufferedOutput& out, BufferedSource& src, int order,
                                     MR_METHOD method, LogBase& log, ProgressMonitor* pm)
{
    auto getc = [&]() { return src.getChar(log, pm); };
    m_dec.init(getc);
    StartModelRare(order, method);
    PpmdI1Context* minContext = m_maxContext;
    for (;;) {
        if (minContext->NumStats)
            pc_decodeSymbol1(*minContext);
        else
            pc_decodeBinSymbol(*minContext);
        m_dec.remove(m_lowCount, m_highCount);
        while (!m_foundState) {
            if (!m_dec.normalize(getc) || src.failed())
                goto STOP;
            // Moves to the next shorter context that can offer a new symbol. One with NumStats
            // equal to m_numMasked holds only symbols already ruled out, and the encoder spends
            // nothing on it either.
            do {
                m_orderFall++;
                minContext = suffix(*minContext);
                if (!minContext)
                    goto STOP;   // the end mark
            } while (minContext->NumStats == m_numMasked);
            pc_decodeSymbol2(*minContext);
            m_dec.remove(m_lowCount, m_highCount);
        }
        // The symbol is written before the update, as a restart inside UpdateModel clears
        // m_foundState.
        out.putChar(m_foundState->Symbol, pm, log);
        if (out.get_BufFailed())
            break;
        // At full order with a real context behind the symbol, the tree needs no change and coding
        // simply moves on to it. A text pointer or 0 lies below unitsStart and goes through
        // UpdateModel.
        if (!m_orderFall && m_foundState->Successor >= m_heap.unitsStart) {
            m_maxContext = ctx(m_foundState->Successor);
        } else {
            UpdateModel(minContext);
            if (m_escCount == 0)
                clearMask();
        }
        minContext = m_maxContext;
        if (!m_dec.normalize(getc) || src.failed())
            break;
    }
STOP:
    out.flush(pm, log);
    return !src.failed() && !out.get_BufFailed();
}

bool PpmdI1Platform::EncodeStreaming(BufferedOutput& out, BufferedSource& src, int order,
                                     MR_METHOD method, LogBase& log, ProgressMonitor* pm)
{
    auto putc = [&](int c) { out.putChar(c, pm, log); };
    m_enc.init();
    StartModelRare(order, method);
    PpmdI1Context* minContext = m_maxContext;
    for (;;) {
        // A negative value means end or failure. Only a failure stops here; at the end it is coded
        // as a symbol that no context holds.
        int c = src.getChar(log, pm);
        if (c < 0 && src.failed())
            break;
        // At the end, -1 matches no symbol: escapes down through the root
        // are the end mark.
        if (minContext->NumStats) {
            pc_encodeSymbol1(*minContext, c);
            m_enc.encode(m_lowCount, m_highCount, m_scale);
        } else {
            pc_encodeBinSymbol(*minContext, c);
            m_enc.encodeShift(m_lowCount, m_highCount, kTotBits);
        }
        while (!m_foundState) {
            // The range of the escape just coded must be normalized before the next encode narrows
            // it again.
            m_enc.normalize(putc);
            do {
                m_orderFall++;
                minContext = suffix(*minContext);
                if (!minContext)
                    goto STOP;
            } while (minContext->NumStats == m_numMasked);
            pc_encodeSymbol2(*minContext, c);
            m_enc.encode(m_lowCount, m_highCount, m_scale);
        }
        if (!m_orderFall && m_foundState->Successor >= m_heap.unitsStart) {
            m_maxContext = ctx(m_foundState->Successor);
        } else {
            UpdateModel(minContext);
            if (m_escCount == 0)
                clearMask();
        }
        minContext = m_maxContext;
        m_enc.normalize(putc);
        if (out.get_BufFailed())
            break;
    }
STOP:
    // Reached on failure as well as after the end mark, so the coder's pending bytes are written
    // before the output is flushed.
    m_enc.flush(putc);
    out.flush(pm, log);
    return !src.failed() && !out.get_BufFailed();
}

// The lower bound on order matters beyond compression: StartModelRare takes an order below 2 as a
// request to keep the old model, which a newly started heap does not have. The upper bound matches
// the pending-state arrays in CreateSuccessors and ReduceOrder.
bool PpmdI1Platform::ParamsOk(int order, int memMiB, LogBase& log)
{
    if (order < 2 || order > kMaxOrder) {
        log.LogError("PPMd model order must be 2 to 16.");
        log.LogDataLong("maxModelOrder", order);
        return false;
    }
    if (memMiB < 1 || memMiB > 4095) {
        log.LogError("PPMd model memory must be 1 to 4095 MiB.");
        log.LogDataLong("subAllocatorSize", memMiB);
        return false;
    }
    return true;
}

// Common path of the public entries: checks the parameters, gets the heap, runs one whole coding
// and gives the heap back whether or not the coding succeeded. No model survives from one call to
// the next. A mode other than kDecode encodes.
bool PpmdI1Platform::RunStreams(int mode, int restoreMethod, int order, int memMiB,
                                DataSource& src, Output& out, ProgressMonitor* pm, LogBase& log)
{
    if (!ParamsOk(order, memMiB, log))
        return false;
    if (restoreMethod < 0) {
        log.LogError("PPMd restoration method must not be negative.");
        return false;
    }
    BufferedOutput bout;
    bout.put_Output(&out);
    BufferedSource bsrc;
    bsrc.put_DataSource(&src);
    if (!StartSubAllocator(static_cast<unsigned int>(memMiB)))
        return false;
    MR_METHOD method = static_cast<MR_METHOD>(restoreMethod);
    bool ok = mode == kDecode ? DecodeStreaming(bout, bsrc, order, method, log, pm)
                              : EncodeStreaming(bout, bsrc, order, method, log, pm);
    StopSubAllocator();
    if (mode == kDecode && pm && !ok && pm->get_Aborted())
        log.LogError("Aborted by application callback.");
    return ok;
}

// Puts memory-backed ends on RunStreams, so buffers and streams share one coding path.
bool PpmdI1Platform::RunDb(int mode, int restoreMethod, int order, int memMiB, DataBuffer& in,
                           DataBuffer& out, ProgressMonitor* pm, LogBase& log)
{
    MemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    OutputDataBuffer sink(&out);
    return RunStreams(mode, restoreMethod, order, memMiB, src, sink, pm, log);
}

bool PpmdI1Platform::DecodeSourceToOutput(int restoreMethod, int order, int memMiB,
                                          DataSource& src, Output& out, ProgressMonitor* pm,
                                          LogBase& log)
{
    return RunStreams(kDecode, restoreMethod, order, memMiB, src, out, pm, log);
}

bool PpmdI1Platform::DecodeDb(int restoreMethod, int order, int memMiB, DataBuffer& in,
                              DataBuffer& out, ProgressMonitor* pm, LogBase& log)
{
    return RunDb(kDecode, restoreMethod, order, memMiB, in, out, pm, log);
}

bool PpmdI1Platform::EncodeDb(int restoreMethod, int order, int memMiB, DataBuffer& in,
                              DataBuffer& out, ProgressMonitor* pm, LogBase& log)
{
    return RunDb(kEncode, restoreMethod, order, memMiB, in, out, pm, log);
}
