// PPMd variant I revision 1 with its carry-less range coder, as ZIP
// compression method 98 fixes it: prediction by partial matching with
// secondary escape estimation over a sub-allocated heap of 12-byte units.
// Every reference inside the heap is a 32-bit offset from its start (0:
// none), so records keep their published sizes and a heap of a given size
// holds the same model on every machine.
#pragma once

#include <cstdint>

#include "compress/PpmdCommon.h"

class BufferedOutput;
class BufferedSource;
class DataBuffer;
class DataSource;
class LogBase;
class Output;
class ProgressMonitor;

// What happens when the heap is exhausted: start over, cut the tree back,
// or freeze the model (2 freezes; 3 and above: already frozen).
enum MR_METHOD { MRM_RESTART = 0, MRM_CUT_OFF = 1, MRM_FREEZE = 2 };

#pragma pack(push, 1)
struct PpmdI1State {
    unsigned char Symbol;
    unsigned char Freq;
    uint32_t Successor;     // a context, or a position in the text area
};

// One unit. A binary context keeps its single state in SummFreq and Stats.
struct PpmdI1Context {
    unsigned char NumStats;   // symbols - 1
    unsigned char Flags;      // 0x04 halved, 0x08 holds a symbol >= 0x40, 0x10 reached by one
    uint16_t SummFreq;
    uint32_t Stats;
    uint32_t Suffix;
};

struct PpmdI1See2Context {
    uint16_t Summ;
    unsigned char Shift;
    unsigned char Count;
};

struct PpmdI1MemBlk {       // a free block: stamp all ones, next, size in units
    uint32_t Stamp;
    uint32_t Next;
    uint32_t NU;
};
#pragma pack(pop)

struct PpmdI1BlkNode {      // a free list: its count and first block
    uint32_t Stamp;
    uint32_t Next;
};

class PpmdI1Platform {
public:
    PpmdI1Platform();
    virtual ~PpmdI1Platform();

    // One whole stream from src to out (method, order 2-16, memory in MiB).
    // False when the heap cannot be had, the parameters are refused, the
    // source fails or the output fails; damaged data are not detected.
    bool DecodeSourceToOutput(int restoreMethod, int order, int memMiB, DataSource& src,
                              Output& out, ProgressMonitor* pm, LogBase& log);
    // The coded bytes of in, decoded bytes appended to out.
    bool DecodeDb(int restoreMethod, int order, int memMiB, DataBuffer& in, DataBuffer& out,
                  ProgressMonitor* pm, LogBase& log);
    // All of in coded and appended to out (no property bytes).
    bool EncodeDb(int restoreMethod, int order, int memMiB, DataBuffer& in, DataBuffer& out,
                  ProgressMonitor* pm, LogBase& log);

    // The coding loops; the heap must be in place.
    bool DecodeStreaming(BufferedOutput& out, BufferedSource& src, int order, MR_METHOD method,
                         LogBase& log, ProgressMonitor* pm);
    bool EncodeStreaming(BufferedOutput& out, BufferedSource& src, int order, MR_METHOD method,
                         LogBase& log, ProgressMonitor* pm);

    // ---- heap ----
    bool StartSubAllocator(unsigned int memMiB);
    void StopSubAllocator();
    uint32_t GetUsedMemory();

    // The process-wide tables (filled by the first construction).
    static const unsigned char* indx2Units();
    static const unsigned char* units2Indx();
    static const unsigned char* ns2BSIndx();
    static const unsigned char* qTable();

private:
    PpmdI1Platform(const PpmdI1Platform&) = delete;
    PpmdI1Platform& operator=(const PpmdI1Platform&) = delete;

    enum { kDecode, kEncode };
    static bool ParamsOk(int order, int memMiB, LogBase& log);
    bool RunDb(int mode, int restoreMethod, int order, int memMiB, DataBuffer& in,
               DataBuffer& out, ProgressMonitor* pm, LogBase& log);
    bool RunStreams(int mode, int restoreMethod, int order, int memMiB, DataSource& src,
                    Output& out, ProgressMonitor* pm, LogBase& log);

    // ---- model ----
    void StartModelRare(int order, MR_METHOD method);
    void UpdateModel(PpmdI1Context* minContext);
    PpmdI1Context* CreateSuccessors(bool skip, PpmdI1State* p, PpmdI1Context* pc);
    PpmdI1Context* ReduceOrder(PpmdI1State* p, PpmdI1Context* pc);
    void RestoreModelRare(PpmdI1Context* pc1, PpmdI1Context* minContext,
                          PpmdI1Context* fSuccessor);
    void pc_rescale(PpmdI1Context& pc);
    void pc_refresh(PpmdI1Context& pc, int oldNU, bool scale);
    PpmdI1Context* pc_cutOff(PpmdI1Context& pc, int order);
    PpmdI1Context* pc_removeBinConts(PpmdI1Context& pc, int order);
    void pc_encodeSymbol1(PpmdI1Context& pc, int symbol);
    void pc_encodeSymbol2(PpmdI1Context& pc, int symbol);
    void pc_encodeBinSymbol(PpmdI1Context& pc, int symbol);
    void pc_decodeSymbol1(PpmdI1Context& pc);
    void pc_decodeSymbol2(PpmdI1Context& pc);
    void pc_decodeBinSymbol(PpmdI1Context& pc);
    void pc_update1(PpmdI1Context& pc, PpmdI1State* p);
    void pc_update2(PpmdI1Context& pc, PpmdI1State* p);
    PpmdI1See2Context* pc_makeEscFreq2(PpmdI1Context& pc);
    PpmdI1State* pc_nthState(PpmdI1Context& pc, unsigned int n);
    uint16_t& binSumm(PpmdI1Context& pc);
    void binSymbol(PpmdI1State* rs, uint16_t& bs, bool hit);
    void firstSymbol(PpmdI1Context& pc, PpmdI1State* p);
    void escapeAll(PpmdI1Context& pc, PpmdI1State* last, unsigned int loCnt);
    void clearMask();

    // ---- sub-allocator ----
    void InitSubAllocator();
    void GlueFreeBlocks();
    uint32_t AllocUnitsRare(unsigned int indx);
    uint32_t AllocUnits(unsigned int nu);
    uint32_t AllocContext();
    uint32_t ExpandUnits(uint32_t oldPtr, unsigned int oldNU);
    uint32_t ShrinkUnits(uint32_t oldPtr, unsigned int oldNU, unsigned int newNU);
    uint32_t MoveUnitsUp(uint32_t oldPtr, unsigned int nu);
    void FreeUnits(uint32_t ptr, unsigned int nu);
    void SpecialFreeUnit(uint32_t ptr);
    void ExpandTextArea();
    void SplitBlock(uint32_t ptr, unsigned int oldIndx, unsigned int newIndx);
    static bool bn_avail(const PpmdI1BlkNode& n) { return n.Next != 0; }
    void bn_link(PpmdI1BlkNode& n, uint32_t blk);
    void bn_unlink(PpmdI1BlkNode& n);
    uint32_t bn_remove(PpmdI1BlkNode& n);
    void bn_insert(PpmdI1BlkNode& n, uint32_t blk, int nu);

    // ---- references ----
    unsigned char* at(uint32_t r) const { return m_heapStart + r; }
    PpmdI1Context* ctx(uint32_t r) const
    {
        return r ? reinterpret_cast<PpmdI1Context*>(m_heapStart + r) : nullptr;
    }
    PpmdI1State* states(uint32_t r) const
    {
        return r ? reinterpret_cast<PpmdI1State*>(m_heapStart + r) : nullptr;
    }
    PpmdI1MemBlk* blk(uint32_t r) const { return reinterpret_cast<PpmdI1MemBlk*>(m_heapStart + r); }
    uint32_t ref(const void* p) const
    {
        return p ? static_cast<uint32_t>(static_cast<const unsigned char*>(p) - m_heapStart) : 0;
    }
    static PpmdI1State* oneState(PpmdI1Context& pc)
    {
        return reinterpret_cast<PpmdI1State*>(reinterpret_cast<unsigned char*>(&pc) + 2);
    }
    PpmdI1State* stats(PpmdI1Context& pc) const { return states(pc.Stats); }
    PpmdI1Context* suffix(PpmdI1Context& pc) const { return ctx(pc.Suffix); }

    // 1. coder sub-range of the symbol being coded
    uint32_t m_lowCount, m_highCount, m_scale;
    // 2. coder registers
    ppmd::RangeEncoder m_enc;
    ppmd::RangeDecoder m_dec;
    // 3. sub-allocator (offsets; heap size 0: no heap)
    unsigned char* m_heapStart;
    uint32_t m_pText, m_unitsStart, m_loUnit, m_hiUnit;
    uint32_t m_glueCount;
    uint32_t m_subAllocatorSize;
    // 4. free lists
    PpmdI1BlkNode m_freeList[ppmd::kNumIndexes];
    // 5. SEE contexts, and the one for contexts holding all 256 symbols
    PpmdI1See2Context m_see2Cont[24][32];
    PpmdI1See2Context m_dummySee2Cont;
    // 6. model position and counters
    PpmdI1Context* m_maxContext;
    PpmdI1State* m_foundState;
    int m_initEsc, m_orderFall, m_runLength, m_initRL, m_maxOrder;
    // 7. symbol mask
    unsigned char m_charMask[256];
    unsigned char m_numMasked, m_prevSuccess, m_escCount, m_printCount;
    // 8. binary SEE table
    uint16_t m_binSumm[25][64];
    // 9.
    int m_mrMethod;
};
