/*
 * Codes one symbol at a time against an adaptive tree of contexts in a fixed heap, changing the
 * model the same way when encoding and decoding so that both sides stay in step.
 * PpmdEncodeSymbol() and PpmdDecodeSymbol() start in minContext and, on an escape, climb the
 * Suffix links until the symbol is found or no context is left. The sub-range reaches the coder
 * through lowCount, highCount and scale; a null foundState means the last result was an escape. A
 * Successor below unitsStart is a text position or 0, one at or above it a context.
 * StartModelRare() with an order of at least 2 must come first; when the heap runs out,
 * restoreModel() prunes the tree or starts over.
 */
#include "compress/PpmdModel.h"

#include <cstring>

using namespace ppmd;
using STATE = PpmdContext::STATE;

namespace {

unsigned char Indx2Units[kNumIndexes];
unsigned char Units2Indx[128];
unsigned char NS2BSIndx[256];
unsigned char QTable[260];

// Escape frequency given to a context that takes its second symbol, indexed by the quantized
// lastBinProb: the surer the last binary prediction was, the smaller the value.
const unsigned char ExpEscape[16] = {51, 43, 18, 12, 11, 9, 8, 7, 6, 5, 4, 3, 3, 2, 2, 2};
// Six pairs, one for each bit of the column number in binSumm; StartModelRare() adds one value
// from each pair, the second when the bit is set.
const signed char EscCoef[12] = {16, -10, 1, 51, 14, 89, 23, 35, 64, 26, -42, 43};
const uint32_t kCutWindow = 128 * 1024;   // how far above the units start a cut-off moves arrays

// The library's only work at load: this engine's tables.
struct PpmdStartUp {
    // Runs as a static constructor. The table addresses are valid before that, but static
    // initialisers in other translation units cannot count on the contents being filled yet.
    PpmdStartUp()
    {
        fillUnitTables(Indx2Units, Units2Indx);
        // Maps a suffix's NumStats to 0 (value 0), 2 (1-2), 4 (3-28) or 6 (29-255). The results
        // are even because bit 0 of the column in binSumm() belongs to prevSuccess.
        NS2BSIndx[0] = 2 * 0;
        std::memset(NS2BSIndx + 1, 2 * 1, 2);
        std::memset(NS2BSIndx + 3, 2 * 2, 26);
        std::memset(NS2BSIndx + 29, 2 * 3, 256 - 29);
        fillQTable(QTable);
    }
} PPMd_StartUp;

inline void swapStates(STATE& a, STATE& b)
{
    STATE t = a;
    a = b;
    b = t;
}

inline PpmdContext* asCtx(Context* c) { return static_cast<PpmdContext*>(c); }

}  // namespace

const unsigned char* PpmdIndx2Units() { return Indx2Units; }
const unsigned char* PpmdUnits2Indx() { return Units2Indx; }
const unsigned char* PpmdNS2BSIndx() { return NS2BSIndx; }
const unsigned char* PpmdQTable() { return QTable; }

// ---------------------------------------------------------------------------
// SEE records

void PpmdSee2Context::init(unsigned int initVal)
{
    Shift = kPeriodBits - 4;
    Summ = static_cast<uint16_t>(initVal << Shift);
    Count = 7;
}

// Takes the mean out of Summ as it is read; on an escape the caller adds the whole scale back, so
// Summ follows a running average. A mean of 0 is returned as 1, because an escape with an empty
// range could not be coded.
unsigned int PpmdSee2Context::getMean()
{
    unsigned int r = Summ >> Shift;
    Summ = static_cast<uint16_t>(Summ - r);
    return r + (r == 0);
}

void PpmdSee2Context::update()
{
    if (--Count == 0)
        setShift_rare();
}

void PpmdSee2Context::setShift_rare()
{
    // Moves Shift at most one step per call towards a target set by the mean: 7 up to 40, 6 up to
    // 280, 5 up to 1020, else 4. Summ is halved or doubled along with it, so that Summ >> Shift
    // stays about the same.
    unsigned int i = Summ >> Shift;
    unsigned int target = 7 - (i > 40) - (i > 280) - (i > 1020);
    if (target < Shift) {
        Summ = static_cast<uint16_t>(Summ >> 1);
        --Shift;
    } else if (target > Shift) {
        Summ = static_cast<uint16_t>(Summ << 1);
        ++Shift;
    }
    // A larger Shift means a longer wait before the next adjustment: 48 for Shift 3, 192 for 5.
    // Only the low byte is kept, so 6 << 6 = 384 is stored as 128.
    Count = static_cast<unsigned char>(6u << Shift);
}

// ---------------------------------------------------------------------------
// Sub-allocator

PpmdSubAllocState::PpmdSubAllocState() : SubAlloc(Indx2Units, Units2Indx, kNumIndexes + 1) {}

uint32_t PpmdSubAllocState::allocUnitsRare(unsigned int indx)
{
    return AllocUnitsRare(*this, indx);
}

// The search begins at indx + 1, so the caller must already have found list indx empty. Returns 0
// when nothing can be had. The loop ends by its second round at the latest, because gluing leaves
// glueCount non-zero.
uint32_t AllocUnitsRare(PpmdSubAllocState& sa, unsigned int indx)
{
    for (;;) {
        for (unsigned int i = indx + 1; i < kNumIndexes; ++i) {
            if (sa.avail(i)) {
                uint32_t r = sa.remove(i);
                sa.splitBlock(r, i, indx);
                return r;
            }
        }
        // While the countdown runs, units come from just below the units area. The strict
        // comparison keeps pText below unitsStart: with a gap of 24 bytes, a request for 24 fails.
        if (sa.glueCount) {
            sa.glueCount--;
            uint32_t n = SubAlloc::U2B(sa.I2U(indx));
            return (sa.unitsStart - sa.pText > n) ? (sa.unitsStart -= n) : 0;
        }
        sa.glueFreeBlocks();
        // Gluing grows rarer with each run: the next one comes after 8192 failures, then 16384 and
        // so on, with the shift capped at 31 to stay within 32 bits.
        unsigned int shift = 13 + sa.glueExp;
        sa.glueCount = 1u << (shift < 31 ? shift : 31);
        sa.glueExp++;
        if (sa.avail(indx))
            return sa.remove(indx);
    }
}

uint32_t GetUsedMemory(PpmdSubAllocState& sa)
{
    return sa.usedMemory();
}

void ExpandTextArea(PpmdSubAllocState& sa)
{
    if (sa.spareUnit != sa.unitsStart) {
        // A spare holding a context means the unit at the units start was
        // copied out; an unused one goes back.
        if (sa.blk(sa.spareUnit)->Stamp != 0xFFFFFFFFu)
            sa.unitsStart += kUnitSize;
        else
            sa.insert(0, sa.spareUnit, 1);
        sa.spareUnit = sa.unitsStart;
    }
    // Clears the first byte of the unused gap between loUnit and hiUnit, so that leftover bytes
    // there do not pass for a free block's stamp and the walk below stops at the gap.
    if (sa.loUnit != sa.hiUnit)
        *sa.at(sa.loUnit) = 0;
    unsigned int count[kNumIndexes];
    std::memset(count, 0, sizeof(count));
    while (sa.unitsStart < sa.hiUnit && sa.blk(sa.unitsStart)->Stamp == 0xFFFFFFFFu) {
        MemBlk* pm = sa.blk(sa.unitsStart);
        // A zero size would not move unitsStart and the walk would never end.
        if (pm->NU == 0)
            break;
        // The block is still linked in some free list at this point. Stamp 0 marks it for removal
        // and count[] records how many such blocks each size has, so the lists can be walked
        // afterwards.
        pm->Stamp = 0;
        count[sa.U2I(pm->NU)]++;
        sa.unitsStart += SubAlloc::U2B(pm->NU);
    }
    // Cleared blocks leave list 38 first, then their size lists.
    auto drop = [&sa, &count](unsigned int list, unsigned int* counted) {
        uint32_t* link = &sa.freeList[list].Next;
        while (*link) {
            MemBlk* b = sa.blk(*link);
            unsigned int& c = counted ? *counted : count[sa.U2I(b->NU)];
            if (b->Stamp == 0 && c != 0) {
                *link = b->Next;
                sa.freeList[list].Stamp--;
                --c;
            } else {
                link = &b->Next;
            }
            if (counted && *counted == 0)
                break;
        }
    };
    // With no fixed counter, each block found here lowers the count of its own size. Size lists
    // whose cleared blocks were all on this list then need no walk.
    drop(PpmdSubAllocState::kCutList, nullptr);
    for (unsigned int i = 0; i < kNumIndexes; ++i)
        if (count[i])
            drop(i, &count[i]);
}

namespace {

// A cut-off array low in the units area moves up into a free block of its
// size; the old one joins list 38.
uint32_t moveUnitsUp(PpmdSubAllocState& sa, uint32_t oldPtr, unsigned int nu)
{
    unsigned int indx = sa.U2I(nu);
    // The head of an empty list is 0, so this test also covers the case of no free block.
    // Otherwise the head lies at or above oldPtr, and data only move up, away from the end that is
    // to become text.
    if (oldPtr > sa.unitsStart + kCutWindow || oldPtr > sa.freeList[indx].Next)
        return oldPtr;
    uint32_t ptr = sa.remove(indx);
    std::memcpy(sa.at(ptr), sa.at(oldPtr), SubAlloc::U2B(nu));
    sa.insert(PpmdSubAllocState::kCutList, oldPtr, sa.I2U(indx));
    return ptr;
}

// A context removed in a cut-off: far above the units start it is reused
// soon (list 0), near it it may join the text area (list 38).
void freeCutContext(PpmdSubAllocState& sa, uint32_t r)
{
    sa.insert(r > sa.unitsStart + kCutWindow ? 0 : PpmdSubAllocState::kCutList, r, 1);
}

// There is no end check, so sym must be present. Callers rely on a rule of the tree: a symbol seen
// in a context is also held by every suffix of that context.
STATE* findState(PpmdState& st, Context& pc, unsigned char sym)
{
    STATE* p = st.stats(pc);
    while (p->Symbol != sym)
        ++p;
    return p;
}

// Used when the found state has no successor. Climbs the suffixes, pointing each successor-less
// state of the symbol at the current text position and adding 1 to orderFall for each, until a
// state with a successor or the root is met. Returns the context to continue from, or null when
// memory or the order limit runs out.
PpmdContext* reduceOrder(PpmdState& st, STATE* p, PpmdContext* pc)
{
    STATE* ps[kMaxOrder];
    STATE** pps = ps;
    PpmdContext* pc1 = pc;
    SubAlloc& sa = st.subAlloc;
    uint32_t upBranch = sa.pText;
    unsigned char sym = st.foundState->Symbol;
    *pps++ = st.foundState;
    st.foundState->Successor = upBranch;
    st.orderFall++;
    // UpdateModel() has already found and counted p in the first suffix; jumping into the loop
    // keeps its frequency from being raised a second time.
    if (p) {
        pc = st.suffix(*pc);
        goto LOOP_ENTRY;
    }
    for (;;) {
        if (!pc->Suffix)
            return pc;
        pc = st.suffix(*pc);
        if (pc->NumStats) {
            p = findState(st, *pc, sym);
            if (p->Freq < 121) {
                p->Freq = static_cast<unsigned char>(p->Freq + 2);
                pc->SummFreq = static_cast<uint16_t>(pc->SummFreq + 2);
            }
        } else {
            p = oneState(*pc);
            p->Freq = static_cast<unsigned char>(p->Freq + (p->Freq < 11));
        }
    LOOP_ENTRY:
        if (p->Successor)
            break;
        if (pps == ps + kMaxOrder)
            return nullptr;
        *pps++ = p;
        p->Successor = upBranch;
        st.orderFall++;
    }
    if (p->Successor <= upBranch) {
        // This successor is only a text position, so a real context must be built.
        // CreateSuccessors() takes symbol and text position from foundState, which is therefore
        // switched to p for the call and put back.
        STATE* p1 = st.foundState;
        st.foundState = p;
        p->Successor = st.ref(CreateSuccessors(st, false, nullptr, pc));
        st.foundState = p1;
    }
    // Only the found state was without a successor, so it can take the context directly and the
    // text byte just written by UpdateModel() is given back. UpdateModel() does not take it back
    // again, as maxContext equals minContext here.
    if (st.orderFall == 1 && pc1 == st.maxContext) {
        st.foundState->Successor = p->Successor;
        sa.pText--;
    }
    return st.ctx(p->Successor);
}

// The heap is exhausted: cut the tree back when that is asked for and
// enough is in use, else start over.
void restoreModel(PpmdState& st, PpmdContext* pc1)
{
    PpmdSubAllocState& sa = st.subAlloc;
    sa.pText = 0;
    // Less than a quarter in use means there is too little to prune. After a restart, escCount 0
    // makes advance() set it to 1 and clear the symbol mask.
    if (!st.cutOff || GetUsedMemory(sa) < (sa.size >> 2)) {
        StartModelRare(st, st.maxOrder, st.cutOff);
        st.escCount = 0;
        st.printCount = 0xFF;
        return;
    }
    // Two-symbol contexts that just took their second symbol give it up.
    for (PpmdContext* pc = st.maxContext;
         pc->NumStats == 1 && pc != pc1 && st.stats(*pc)[1].Successor < sa.unitsStart;
         pc = st.maxContext = st.suffix(*pc)) {
        // The reference and the first state are copied out before the single state is written,
        // because that state is stored inside the context record, over the fields it replaces.
        uint32_t arr = pc->Stats;
        STATE one = *st.stats(*pc);
        pc->Flags = static_cast<unsigned char>((pc->Flags & 0x10) + 0x08 * (one.Symbol >= 0x40));
        one.Freq = static_cast<unsigned char>((one.Freq + 1) >> 1);
        pc->NumStats = 0;
        *oneState(*pc) = one;
        sa.freeUnits(arr, 1);
    }
    // Pruning walks the whole tree, so it has to start at the root, which is also where coding
    // resumes.
    while (st.maxContext->Suffix)
        st.maxContext = st.suffix(*st.maxContext);
    sa.spareUnit = sa.unitsStart;
    ExpandTextArea(sa);
    // Each pass strips the outermost level. A state whose context was removed holds 0, which
    // counts as below unitsStart, so the next pass can remove its owner too. Passes repeat until
    // at most three quarters of the heap are in use.
    do {
        // A spare unit for the context that may lie at the units start.
        uint32_t spare = 0;
        if (sa.loUnit != sa.hiUnit)
            spare = (sa.hiUnit -= kUnitSize);
        else if (sa.avail(0))
            spare = sa.remove(0);
        else
            spare = AllocUnitsRare(sa, 0);
        if (!spare) {
            spare = sa.unitsStart;
        } else if (spare == sa.unitsStart) {
            // Taken from just below the units area: give it back.
            sa.unitsStart += kUnitSize;
            spare = sa.unitsStart;
        } else {
            // Marked as a free block so that ExpandTextArea() can tell whether cutOff() has copied
            // a context into it: a context overwrites the stamp.
            sa.blk(spare)->Stamp = 0xFFFFFFFFu;
            sa.blk(spare)->NU = 1;
        }
        sa.spareUnit = spare;
        st.maxContext->cutOff(st, 0);
        ExpandTextArea(sa);
    } while (GetUsedMemory(sa) > 3 * (sa.size >> 2));
    // The next allocation that finds no block glues the free blocks at once, and the interval
    // starts again from 8192.
    sa.glueCount = 0;
    sa.glueExp = 0;
    st.orderFall = st.maxOrder;
}

}  // namespace

// ---------------------------------------------------------------------------
// Model

void StartModelRare(PpmdState& st, int order, bool cutOff)
{
    std::memset(st.charMask, 0, sizeof(st.charMask));
    st.escCount = st.printCount = 1;
    // An order below 2 keeps the existing model and only recomputes orderFall from the depth of
    // maxContext: with maxOrder 8 and three suffix links, it becomes 5.
    if (order < 2) {
        st.orderFall = st.maxOrder;
        for (PpmdContext* pc = st.maxContext; pc && pc->Suffix; pc = st.suffix(*pc))
            st.orderFall--;
        return;
    }
    PpmdSubAllocState& sa = st.subAlloc;
    st.orderFall = st.maxOrder = order;
    st.cutOff = cutOff;
    sa.init();
    sa.glueExp = 0;
    sa.spareUnit = sa.unitsStart;
    st.runLength = st.initRL = -((order < 12) ? order : 13);
    st.maxContext = st.ctx(sa.allocContext());
    st.maxContext->Suffix = 0;
    // NumStats holds the number of symbols less one, so 255 stands for all 256. SummFreq is 256
    // frequencies of 1 plus 1 for the escape; two states share a unit, so the array takes 128
    // units.
    st.maxContext->NumStats = 255;
    st.maxContext->Flags = 0;
    st.maxContext->SummFreq = 255 + 2;
    st.maxContext->Stats = sa.allocUnits(256 / 2);
    STATE* s = st.stats(*st.maxContext);
    for (int i = 0; i < 256; ++i) {
        s[i].Symbol = static_cast<unsigned char>(i);
        s[i].Freq = 1;
        s[i].Successor = 0;
    }
    st.prevSuccess = 0;
    st.foundState = nullptr;
    // Starting probabilities for one-symbol contexts. Column 0 sums to 16 + 1 + 14 + 23 + 64 - 42
    // = 76; column 63 sums to 234 and is limited to 224. The escape share sum * 128 / (i + 1)
    // shrinks in later rows, where i, and so the symbol's frequency, is higher.
    for (int k = 0; k < 64; ++k) {
        int sum = 0;
        for (int j = 0; j < 6; ++j)
            sum += EscCoef[2 * j + ((k >> j) & 1)];
        sum = sum < 32 ? 32 : (sum > 224 ? 224 : sum);
        for (int i = 0, m = 0; m < 25; ++m) {
            while (QTable[i] == m)
                ++i;
            st.binSumm[m][k] = static_cast<uint16_t>(kBinScale - (sum * 128) / (i + 1));
        }
    }
    for (int r = 0; r < 23; ++r)
        for (int k = 0; k < 32; ++k)
            st.see2Cont[r][k].init(static_cast<unsigned int>(8 * r + 5));
    // Contexts with all 256 symbols use this record with a fixed scale of 1, and its mean is not
    // read. It still goes through update(), so it needs a usable Shift and Count.
    st.dummySee2Cont.Summ = 0;
    st.dummySee2Cont.Shift = kPeriodBits;
    st.dummySee2Cont.Count = 64;
}

// Turns a text position into contexts. First it collects the states of the found symbol along the
// suffixes that still point at upBranch, then it builds one single-symbol context for each,
// shortest first. Returns the longest, or null when memory runs out. With skip set, the caller
// links the found state itself.
PpmdContext* CreateSuccessors(PpmdState& st, bool skip, STATE* p, PpmdContext* pc)
{
    SubAlloc& sa = st.subAlloc;
    uint32_t upBranch = st.foundState->Successor;
    STATE* ps[kMaxOrder];
    STATE** pps = ps;
    unsigned char sym = st.foundState->Symbol;
    if (!skip) {
        *pps++ = st.foundState;
        if (!pc->Suffix)
            goto NO_LOOP;
    }
    if (p) {
        pc = st.suffix(*pc);
        goto LOOP_ENTRY;
    }
    do {
        pc = st.suffix(*pc);
        if (pc->NumStats) {
            p = findState(st, *pc, sym);
            if (p->Freq < kMaxFreq) {
                p->Freq = static_cast<unsigned char>(p->Freq + 1);
                pc->SummFreq = static_cast<uint16_t>(pc->SummFreq + 1);
            }
        } else {
            p = oneState(*pc);
            if (p->Freq < 11 && !st.suffix(*pc)->NumStats)
                p->Freq = static_cast<unsigned char>(p->Freq + 1);
        }
    LOOP_ENTRY:
        // A different successor means the context for this order already exists; it becomes the
        // suffix of the shortest new one.
        if (p->Successor != upBranch) {
            pc = st.ctx(p->Successor);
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
        // The text position is just after the symbol, so the byte there is what followed it last
        // time. It becomes the only symbol of each new context, whose own successor is the next
        // text position.
        unsigned char upSym = *sa.at(upBranch);
        unsigned char flags =
            static_cast<unsigned char>(0x10 * (sym >= 0x40) + 0x08 * (upSym >= 0x40));
        unsigned int upFreq;
        if (pc->NumStats) {
            STATE* s = findState(st, *pc, upSym);
            // Estimates the starting frequency, 1 to 7, from how dominant upSym is in the shorter
            // context. With Freq 11, NumStats 3 and SummFreq 23, cf is 10 and s0 is 10, so the
            // result is 1 + (10 + 20) / 10 = 4.
            unsigned int cf = s->Freq - 1u;
            unsigned int s0 = pc->SummFreq + 1u - (pc->NumStats + s->Freq);
            if (!s0)
                s0 = 1;
            upFreq = 1 + ((2 * cf > s0) ? (cf + 2 * s0) / s0 : (12 * cf > s0 ? 1 : 0));
            if (upFreq > 7)
                upFreq = 7;
        } else {
            upFreq = oneState(*pc)->Freq;
        }
        // ps is emptied from its end, so every new context finds its suffix already built. If an
        // allocation fails midway, the contexts linked so far are complete.
        do {
            PpmdContext* pc1 = st.ctx(sa.allocContext());
            if (!pc1)
                return nullptr;
            pc1->NumStats = 0;
            pc1->Flags = flags;
            STATE* one = oneState(*pc1);
            one->Symbol = upSym;
            one->Freq = static_cast<unsigned char>(upFreq);
            one->Successor = upBranch + 1;
            pc1->Suffix = st.ref(pc);
            (*--pps)->Successor = st.ref(pc1);
            pc = pc1;
        } while (pps != ps);
    }
    return pc;
}

// Runs after a symbol was found in minContext. It raises the symbol's count in the next shorter
// context, adds the symbol to every context from maxContext down to, but not including,
// minContext, and sets maxContext for the next symbol. Every failure to get memory ends in
// restoreModel().
void UpdateModel(PpmdState& st, PpmdContext* minContext)
{
    SubAlloc& sa = st.subAlloc;
    STATE* p = nullptr;
    PpmdContext* pc1 = st.maxContext;
    const unsigned int fFreq = st.foundState->Freq;
    const unsigned char fSymbol = st.foundState->Symbol;
    uint32_t fSuccessor = st.foundState->Successor;
    uint32_t successor;
    unsigned int ns, s0;
    unsigned char flag;
    PpmdContext* pc = st.suffix(*minContext);
    if (pc) {
        if (pc->NumStats) {
            p = st.stats(*pc);
            // When the first symbol is not the one sought, the match has a predecessor, so p[-1]
            // is valid in the swap that keeps frequent symbols near the front.
            if (p->Symbol != fSymbol) {
                p = findState(st, *pc, fSymbol);
                if (p[0].Freq >= p[-1].Freq) {
                    swapStates(p[0], p[-1]);
                    --p;
                }
            }
            if (p->Freq < kMaxFreq) {
                unsigned int cf = (fFreq < 32) + 1u;
                p->Freq = static_cast<unsigned char>(p->Freq + cf);
                pc->SummFreq = static_cast<uint16_t>(pc->SummFreq + cf);
            }
        } else {
            p = oneState(*pc);
            p->Freq = static_cast<unsigned char>(p->Freq + (p->Freq < 11));
        }
    }
    // The symbol was coded at full order, so no context lacks it. Only its text position has to be
    // replaced by a real context, and no text byte is written.
    if (!st.orderFall && fSuccessor) {
        uint32_t r = st.ref(CreateSuccessors(st, true, p, minContext));
        st.foundState->Successor = r;
        if (!r)
            goto RESTORE;
        st.maxContext = st.ctx(r);
        return;
    }
    *sa.at(sa.pText++) = fSymbol;
    // Taken after the increment: new states point at the place where the next symbol will be
    // stored. This also keeps a position from being 0, which means none.
    successor = sa.pText;
    if (sa.pText >= sa.unitsStart)
        goto RESTORE;
    if (fSuccessor) {
        if (fSuccessor < sa.unitsStart)
            fSuccessor = st.ref(CreateSuccessors(st, false, p, minContext));
    } else {
        fSuccessor = st.ref(reduceOrder(st, p, minContext));
    }
    if (!fSuccessor)
        goto RESTORE;
    // Back at full order, the new states link straight to a context, so the text byte is dropped.
    // With maxContext equal to minContext no state is added, and reduceOrder() may already have
    // dropped it.
    if (!--st.orderFall) {
        successor = fSuccessor;
        sa.pText -= (st.maxContext != minContext);
    }
    ns = minContext->NumStats;
    s0 = minContext->SummFreq - fFreq;
    flag = static_cast<unsigned char>(0x08 * (fSymbol >= 0x40));
    for (; pc1 != minContext; pc1 = st.suffix(*pc1)) {
        unsigned int ns1 = pc1->NumStats;
        if (ns1 != 0) {
            // An odd ns1 means an even number of symbols, so the last unit is full: ns1 = 3 is
            // four states in two units, and a fifth needs a third unit.
            if ((ns1 & 1) != 0) {
                uint32_t r = sa.expandUnits(pc1->Stats, (ns1 + 1) >> 1);
                if (!r)
                    goto RESTORE;
                pc1->Stats = r;
            }
            pc1->SummFreq = static_cast<uint16_t>(pc1->SummFreq + (QTable[ns + 4] >> 3));
        } else {
            uint32_t r = sa.allocUnits(1);
            if (!r)
                goto RESTORE;
            STATE one = *oneState(*pc1);
            p = sa.states(r);
            *p = one;
            pc1->Stats = r;
            // The lone symbol's count is nearly doubled to suit a context with a total: 5 becomes
            // 9, 41 becomes 81, and anything above gives 109.
            p->Freq = static_cast<unsigned char>(p->Freq <= 41 ? 2 * p->Freq - 1 : 109);
            pc1->SummFreq = static_cast<uint16_t>(p->Freq + (ns > 1) +
                                                  ExpEscape[QTable[st.lastBinProb >> 8]]);
        }
        // The newcomer's frequency follows its share in minContext. With fFreq 5, s0 30 and
        // SummFreq 20, cf is 240 and sf 50: not above 300 but above 150, so it starts at 3 and
        // SummFreq grows by 4. With fFreq 10 and s0 10, 480 exceeds 13 * 30 and it starts at 7.
        unsigned int cf = 2 * fFreq * (pc1->SummFreq + 4u);
        unsigned int sf = s0 + pc1->SummFreq;
        if (cf > 6 * sf) {
            cf = 4 + (cf > 8 * sf) + (cf > 10 * sf) + (cf > 13 * sf);
            pc1->SummFreq = static_cast<uint16_t>(pc1->SummFreq + cf);
        } else {
            cf = 1 + (cf > sf) + (cf > 3 * sf);
            pc1->SummFreq = static_cast<uint16_t>(pc1->SummFreq + 4);
        }
        p = st.stats(*pc1) + (++pc1->NumStats);
        p->Successor = successor;
        p->Symbol = fSymbol;
        p->Freq = static_cast<unsigned char>(cf);
        pc1->Flags |= flag;
    }
    st.maxContext = st.ctx(fSuccessor);
    return;
RESTORE:
    restoreModel(st, pc1);
}

// ---------------------------------------------------------------------------
// Records

void PpmdContext::rescale(PpmdState& st)
{
    STATE* const first = st.stats(*this);
    const bool wasHalved = (Flags & 0x04) != 0;
    const unsigned int sOld = SummFreq;
    for (STATE* p = st.foundState; p != first; --p)
        swapStates(p[0], p[-1]);
    const unsigned int fOld = first->Freq;
    Flags &= 0x14;
    // At full order the halving rounds down, so a frequency of 1 becomes 0 and the symbol is
    // dropped; otherwise it rounds up and all symbols stay.
    unsigned int adder = st.orderFall != 0 ? 1u : 0u;
    unsigned int escFreq = sOld - first->Freq;
    first->Freq = static_cast<unsigned char>((first->Freq + adder) >> 1);
    unsigned int summ = first->Freq;
    unsigned char high = 0;
    unsigned int i = NumStats;
    STATE* p = first;
    do {
        // The old frequency is subtracted before it is halved, so that escFreq ends up as the part
        // of the old total that belonged to the escape.
        escFreq -= (++p)->Freq;
        p->Freq = static_cast<unsigned char>((p->Freq + adder) >> 1);
        summ += p->Freq;
        if (p->Freq && p->Symbol >= 0x40)
            high = 0x08;
        if (p[0].Freq > p[-1].Freq) {
            STATE tmp = *p;
            STATE* p1 = p;
            do
                p1[0] = p1[-1];
            while (--p1 != first && tmp.Freq > p1[-1].Freq);
            *p1 = tmp;
        }
    } while (--i);
    // The re-sorting has put zero frequencies at the end, so checking the last state is enough.
    // Each dropped symbol adds 1 to the escape frequency.
    if (p->Freq == 0) {
        do {
            ++i;
        } while ((--p)->Freq == 0);
        escFreq += i;
        unsigned int oldNU = (NumStats + 2u) >> 1;
        NumStats = static_cast<unsigned char>(NumStats - i);
        if (NumStats == 0) {
            STATE tmp = *first;
            // One symbol is left, and the context goes back to the single-state form. Its count is
            // twice its weight against the escape, rounded up and at most 41: escFreq 10 and Freq
            // 62 give (9 + 124) / 10 = 13.
            unsigned int f = (escFreq - 1 + 2u * tmp.Freq) / (escFreq ? escFreq : 1);
            tmp.Freq = static_cast<unsigned char>(f > 41 ? 41 : f);
            st.subAlloc.freeUnits(Stats, oldNU);
            *oneState(*this) = tmp;
            Flags = static_cast<unsigned char>((Flags & 0x10) | high);
            st.foundState = oneState(*this);
            return;
        }
        Stats = st.subAlloc.shrinkUnits(Stats, oldNU, (NumStats + 2u) >> 1);
    }
    // Read again because shrinkUnits() may have returned a different place for the array.
    STATE* const s = st.stats(*this);
    const unsigned int e = escFreq;
    summ += (e + 1) >> 1;
    unsigned int boost = 2;
    if (!(st.orderFall == 0 && wasHalved)) {
        // Keeps the first symbol's share of the total near what it was.
        uint32_t d = sOld - e - fOld;
        if (d) {
            // Solves (Freq + b) / (summ + b) = fOld / (sOld - e) for b, rounded up. With fOld 125,
            // sOld 225, e 20, a halved Freq of 62 and summ 112, d is 80 and b is 1369 / 80 = 17;
            // 79 / 129 is close to 125 / 205.
            uint32_t b = (d + fOld * summ - 1 - s->Freq * (sOld - e)) / d;
            boost = b < 2 ? 2 : (b > 44 ? 44 : b);
        }
    }
    s->Freq = static_cast<unsigned char>(s->Freq + boost);
    SummFreq = static_cast<uint16_t>(summ + boost);
    Flags = static_cast<unsigned char>(Flags | high | 0x04);
    st.foundState = s;
}

// Prunes the subtree below this context and returns where the context now lives, or null if it was
// removed. The caller must store the result as its Successor, as the record may have moved.
PpmdContext* PpmdContext::cutOff(PpmdState& st, int order)
{
    PpmdSubAllocState& sa = st.subAlloc;
    if (!NumStats) {
        STATE* p = oneState(*this);
        if (p->Successor < sa.unitsStart) {
            freeCutContext(sa, st.ref(this));
            return nullptr;
        }
        if (order < st.maxOrder)
            p->Successor = st.ref(st.ctx(p->Successor)->cutOff(st, order + 1));
        else
            p->Successor = 0;
        // Deep contexts that lost their successor go at once; those below order 9 stay until a
        // later pass finds the 0.
        if (!p->Successor && order >= 9) {
            freeCutContext(sa, st.ref(this));
            return nullptr;
        }
    } else {
        int tmp = (NumStats + 2) >> 1;
        Stats = moveUnitsUp(sa, Stats, static_cast<unsigned int>(tmp));
        int i = NumStats;
        STATE* const s = st.stats(*this);
        // Goes from the last state to the first and swaps each dead one with the end of the live
        // part. What is swapped in was already visited, so afterwards s[0] to s[i] are the states
        // to keep.
        for (STATE* p = s + i; p >= s; --p) {
            if (p->Successor < sa.unitsStart) {
                p->Successor = 0;
                swapStates(*p, s[i--]);
            } else if (order < st.maxOrder) {
                p->Successor = st.ref(st.ctx(p->Successor)->cutOff(st, order + 1));
            } else {
                p->Successor = 0;
            }
        }
        // The root, order 0, keeps all its symbols even without successors, since every byte must
        // remain codable. Elsewhere i is -1 when nothing survived and 0 when one state is left.
        if (i != NumStats && order) {
            NumStats = static_cast<unsigned char>(i);
            if (i < 0) {
                sa.freeUnits(st.ref(s), static_cast<unsigned int>(tmp));
                freeCutContext(sa, st.ref(this));
                return nullptr;
            }
            if (i == 0) {
                STATE one = *s;
                int f = one.Freq, rest = SummFreq - f;
                Flags = static_cast<unsigned char>((Flags & 0x10) + 0x08 * (one.Symbol >= 0x40));
                // Turns a share of a total into a single-state count: f = 20 out of SummFreq 30
                // leaves rest 10, so 38 / 10 + 1 = 4.
                int nf = (2 * f - 2) / (rest > 0 ? rest : 1) + 1;
                one.Freq = static_cast<unsigned char>(nf < 1 ? 1 : (nf > 196 ? 196 : nf));
                sa.freeUnits(st.ref(s), static_cast<unsigned int>(tmp));
                *oneState(*this) = one;
            } else {
                refreshContext(sa, *this, tmp, SummFreq > 16 * i);
            }
        }
    }
    // A kept context at the units start moves into the spare unit, and a
    // kept context whose suffix lies there follows it.
    if (Suffix == sa.unitsStart)
        Suffix = sa.spareUnit;
    if (st.ref(this) == sa.unitsStart && sa.spareUnit != sa.unitsStart) {
        std::memcpy(sa.at(sa.spareUnit), this, kUnitSize);
        return st.ctx(sa.spareUnit);
    }
    return this;
}

// ---------------------------------------------------------------------------
// Coding one symbol

namespace {

// Picks the adaptive escape estimate by the number of symbols and a 5-bit column: Flags fill bits
// 2 to 4, the two comparisons bits 1 and 0. It leaves only the escape frequency in scale; the
// caller adds the unmasked symbols.
PpmdSee2Context* makeEscFreq2(PpmdState& st, PpmdContext& pc)
{
    unsigned int n = pc.NumStats;
    if (n == 255) {
        st.scale = 1;
        return &st.dummySee2Cont;
    }
    PpmdContext* sfx = st.suffix(pc);
    unsigned int sn = sfx ? sfx->NumStats : 0;
    PpmdSee2Context* see = &st.see2Cont[QTable[n + 3] - 4]
                                       [(pc.Flags + 2 * (2 * n < st.numMasked + sn) + (pc.SummFreq > 10 * (n + 1))) & 31];
    st.scale = see->getMean();
    return see;
}

// Returns a reference into the table so that binSymbol() can adapt the entry in place. The row
// comes from the symbol's count, the column from the suffix size, the last success, Flags and the
// sign of runLength.
uint16_t& binSumm(PpmdState& st, PpmdContext& pc)
{
    STATE* rs = oneState(pc);
    PpmdContext* sfx = st.suffix(pc);
    unsigned int col = NS2BSIndx[sfx ? sfx->NumStats : 0] + st.prevSuccess + pc.Flags +
                       (st.runLength < 0 ? 32u : 0u);
    return st.binSumm[QTable[rs->Freq - 1]][col & 63];
}

void binSymbol(PpmdState& st, STATE* rs, uint16_t& bs, bool hit)
{
    unsigned int prob = bs;
    st.lastBinProb = prob;
    // Each use takes off about 1/128, and a hit adds 128. From 8192, the entry goes to 8256 on a
    // hit and 8128 on a miss. The coder's bounds come from bs before it is overwritten.
    prob -= (prob + 16) >> 7;
    if (hit) {
        st.foundState = rs;
        rs->Freq = static_cast<unsigned char>(rs->Freq + (rs->Freq < 196));
        st.lowCount = 0;
        st.highCount = bs;
        bs = static_cast<uint16_t>(prob + 128);
        st.prevSuccess = 1;
        st.runLength++;
    } else {
        st.lowCount = bs;
        st.highCount = kBinScale;
        bs = static_cast<uint16_t>(prob);
        st.charMask[rs->Symbol] = st.escCount;
        st.numMasked = st.prevSuccess = 0;
        st.foundState = nullptr;
    }
}

void firstSymbol(PpmdState& st, PpmdContext& pc, STATE* p)
{
    // highCount takes the frequency before the increment below, because the decoder derives the
    // range from the old value too. The symbol counts as a success when it holds more than half of
    // the total.
    st.prevSuccess = (2 * (st.highCount = p->Freq) > st.scale);
    (st.foundState = p)->Freq = static_cast<unsigned char>(p->Freq + 4);
    pc.SummFreq = static_cast<uint16_t>(pc.SummFreq + 4);
    if (p->Freq > kMaxFreq)
        pc.rescale(st);
    st.lowCount = 0;
}

// last must be the final state of the array. All symbols are masked so that shorter contexts leave
// them out, and the escape gets the range from loCnt up to scale.
void escapeAll(PpmdState& st, PpmdContext& pc, STATE* last, unsigned int loCnt)
{
    st.lowCount = loCnt;
    st.charMask[last->Symbol] = st.escCount;
    unsigned int i = st.numMasked = pc.NumStats;
    st.foundState = nullptr;
    do {
        st.charMask[(--last)->Symbol] = st.escCount;
    } while (--i);
    st.highCount = st.scale;
}

void update1(PpmdState& st, PpmdContext& pc, STATE* p)
{
    (st.foundState = p)->Freq = static_cast<unsigned char>(p->Freq + 4);
    pc.SummFreq = static_cast<uint16_t>(pc.SummFreq + 4);
    // p[-1] exists because the first state is handled by firstSymbol().
    if (p[0].Freq > p[-1].Freq) {
        swapStates(p[0], p[-1]);
        st.foundState = --p;
        if (p->Freq > kMaxFreq)
            pc.rescale(st);
    }
}

void update2(PpmdState& st, PpmdContext& pc, STATE* p)
{
    (st.foundState = p)->Freq = static_cast<unsigned char>(p->Freq + 4);
    pc.SummFreq = static_cast<uint16_t>(pc.SummFreq + 4);
    if (p->Freq > kMaxFreq)
        pc.rescale(st);
    // Changing the counter voids the whole mask without touching the table, as an entry counts
    // only when it equals escCount. When the counter comes round to 0, advance() clears the table.
    st.escCount++;
    st.runLength = st.initRL;
}

void encodeSymbol1(PpmdState& st, PpmdContext& pc, int symbol)
{
    STATE* p = st.stats(pc);
    st.scale = pc.SummFreq;
    if (p->Symbol == symbol) {
        firstSymbol(st, pc, p);
        return;
    }
    unsigned int loCnt = p->Freq;
    unsigned int i = pc.NumStats;
    st.prevSuccess = 0;
    while ((++p)->Symbol != symbol) {
        loCnt += p->Freq;
        if (--i == 0) {
            escapeAll(st, pc, p, loCnt);
            return;
        }
    }
    st.highCount = (st.lowCount = loCnt) + p->Freq;
    update1(st, pc, p);
}

void decodeSymbol1(PpmdState& st, PpmdContext& pc)
{
    STATE* p = st.stats(pc);
    st.scale = pc.SummFreq;
    unsigned int count = st.dec.count(st.scale);
    unsigned int hiCnt = p->Freq;
    if (count < hiCnt) {
        firstSymbol(st, pc, p);
        return;
    }
    st.prevSuccess = 0;
    unsigned int i = pc.NumStats;
    while ((hiCnt += (++p)->Freq) <= count) {
        if (--i == 0) {
            escapeAll(st, pc, p, hiCnt);
            return;
        }
    }
    st.lowCount = (st.highCount = hiCnt) - p->Freq;
    update1(st, pc, p);
}

// After a symbol: on to its successor, or update the model.
void advance(PpmdState& st, PpmdContext*& minContext)
{
    if (!st.orderFall && st.foundState->Successor >= st.subAlloc.unitsStart) {
        st.maxContext = st.ctx(st.foundState->Successor);
    } else {
        UpdateModel(st, minContext);
        if (st.escCount == 0) {
            st.escCount = 1;
            std::memset(st.charMask, 0, sizeof(st.charMask));
            ++st.printCount;
        }
    }
    minContext = st.maxContext;
}

}  // namespace

// Codes in a context reached by an escape, leaving out masked symbols. At least one unmasked state
// must exist, which the callers ensure by skipping contexts whose NumStats equals numMasked.
void PpmdContext::encodeSymbol2(PpmdState& st, int symbol)
{
    PpmdSee2Context* see = makeEscFreq2(st, *this);
    unsigned int loCnt = 0, i = NumStats - st.numMasked;
    STATE* p = st.stats(*this) - 1;
    do {
        do {
            ++p;
        } while (st.charMask[p->Symbol] == st.escCount);
        st.charMask[p->Symbol] = st.escCount;
        if (p->Symbol == symbol) {
            st.lowCount = loCnt;
            st.highCount = (loCnt += p->Freq);
            // The coder needs the total, so the unmasked states after the match are summed as
            // well.
            for (STATE* p1 = p; --i;) {
                do {
                    ++p1;
                } while (st.charMask[p1->Symbol] == st.escCount);
                loCnt += p1->Freq;
            }
            st.scale += loCnt;
            see->update();
            // Comes after the bounds are set, because the update raises the frequency and may
            // rescale and move the states.
            update2(st, *this, p);
            return;
        }
        loCnt += p->Freq;
    } while (--i);
    st.highCount = (st.scale += (st.lowCount = loCnt));
    // An escape feeds the full total back into the record, which raises later escape estimates; a
    // hit leaves Summ lowered by getMean().
    see->Summ = static_cast<uint16_t>(see->Summ + st.scale);
    st.numMasked = NumStats;
}

void PpmdContext::decodeSymbol2(PpmdState& st)
{
    PpmdSee2Context* see = makeEscFreq2(st, *this);
    unsigned int hiCnt = 0, i = NumStats - st.numMasked;
    // The total must be known before the coder can be asked, so the unmasked states are only
    // collected first and are masked later, if the result is an escape.
    STATE* ps[256];
    STATE** pps = ps;
    STATE* p = st.stats(*this) - 1;
    do {
        do {
            ++p;
        } while (st.charMask[p->Symbol] == st.escCount);
        hiCnt += p->Freq;
        *pps++ = p;
    } while (--i);
    st.scale += hiCnt;
    unsigned int count = st.dec.count(st.scale);
    pps = ps;
    p = *pps;
    if (count < hiCnt) {
        hiCnt = 0;
        while ((hiCnt += p->Freq) <= count)
            p = *++pps;
        st.lowCount = (st.highCount = hiCnt) - p->Freq;
        see->update();
        update2(st, *this, p);
    } else {
        st.lowCount = hiCnt;
        st.highCount = st.scale;
        // Counts with the old numMasked, so this has to come before it is overwritten below.
        i = NumStats - st.numMasked;
        --pps;
        do {
            st.charMask[(*++pps)->Symbol] = st.escCount;
        } while (--i);
        see->Summ = static_cast<uint16_t>(see->Summ + st.scale);
        st.numMasked = NumStats;
    }
}

// Returns false when no context holds the symbol: the escapes then run past the root, which is how
// a value outside 0-255 writes the end mark. minContext is null after that.
bool PpmdEncodeSymbol(PpmdState& st, PpmdContext*& minContext, int symbol,
                      void (*put)(void*, int), void* putArg)
{
    auto putc = [put, putArg](int c) { put(putArg, c); };
    if (minContext->NumStats) {
        encodeSymbol1(st, *minContext, symbol);
        st.enc.encode(st.lowCount, st.highCount, st.scale);
    } else {
        binSymbol(st, oneState(*minContext), binSumm(st, *minContext),
                  oneState(*minContext)->Symbol == symbol);
        st.enc.encodeShift(st.lowCount, st.highCount, kTotBits);
    }
    while (!st.foundState) {
        st.enc.normalize(putc);
        do {
            st.orderFall++;
            minContext = st.suffix(*minContext);
            // A suffix holds all symbols of the longer context, so an equal count means the same
            // set. Such a context has nothing left to code and is passed over without an escape.
            if (!minContext)
                return false;   // the end mark
        } while (minContext->NumStats == st.numMasked);
        minContext->encodeSymbol2(st, symbol);
        st.enc.encode(st.lowCount, st.highCount, st.scale);
    }
    advance(st, minContext);
    st.enc.normalize(putc);
    return true;
}

// Mirrors PpmdEncodeSymbol() step by step, as any difference in the updates would put the two
// models out of step. Returns -1 both for the end mark and when the coder cannot get input, so the
// result alone does not tell them apart.
int PpmdDecodeSymbol(PpmdState& st, PpmdContext*& minContext, int (*get)(void*), void* getArg)
{
    auto getc = [get, getArg]() { return get(getArg); };
    if (minContext->NumStats) {
        decodeSymbol1(st, *minContext);
    } else {
        uint16_t& bs = binSumm(st, *minContext);
        binSymbol(st, oneState(*minContext), bs, st.dec.countShift(kTotBits) < bs);
    }
    st.dec.remove(st.lowCount, st.highCount);
    while (!st.foundState) {
        if (!st.dec.normalize(getc))
            return -1;
        do {
            st.orderFall++;
            minContext = st.suffix(*minContext);
            if (!minContext)
                return -1;   // the end mark
        } while (minContext->NumStats == st.numMasked);
        minContext->decodeSymbol2(st);
        st.dec.remove(st.lowCount, st.highCount);
    }
    // Read before advance(), which can move states in the heap or restart the model.
    int sym = st.foundState->Symbol;
    advance(st, minContext);
    if (!st.dec.normalize(getc))
        return -1;
    return sym;
}
