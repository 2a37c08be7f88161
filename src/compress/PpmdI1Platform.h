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
enum MR_METHOD : int { MRM_RESTART = 0, MRM_CUT_OFF = 1, MRM_FREEZE = 2 };

using PpmdI1State = ppmd::State;
using PpmdI1Context = ppmd::Context;
using PpmdI1See2Context = ppmd::See2Context;
using PpmdI1MemBlk = ppmd::MemBlk;
using PpmdI1BlkNode = ppmd::BlkNode;

// The variant I rules of the sub-allocator: 38 lists; when none has a
// block, glue every 8192 failures and take units below the units area.
class PpmdI1Heap : public ppmd::SubAlloc {
public:
    PpmdI1Heap();
    uint32_t allocUnitsRare(unsigned int indx) override;
    // During a cut-off: an array low in the units area moves up into a
    // free block of its size.
    uint32_t moveUnitsUp(uint32_t oldPtr, unsigned int nu);
    // A unit at the units start joins the text area, any other list 0.
    void specialFreeUnit(uint32_t ptr);
    // Free blocks at the bottom of the units area join the text area.
    void expandTextArea();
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

    // ---- references ----
    PpmdI1Context* ctx(uint32_t r) const { return m_heap.ctx(r); }
    PpmdI1State* states(uint32_t r) const { return m_heap.states(r); }
    uint32_t ref(const void* p) const { return m_heap.ref(p); }
    static PpmdI1State* oneState(PpmdI1Context& pc) { return ppmd::oneState(pc); }
    PpmdI1State* stats(PpmdI1Context& pc) const { return states(pc.Stats); }
    PpmdI1Context* suffix(PpmdI1Context& pc) const { return ctx(pc.Suffix); }

    // 1. coder sub-range of the symbol being coded
    uint32_t m_lowCount, m_highCount, m_scale;
    // 2. coder registers
    ppmd::RangeEncoder m_enc;
    ppmd::RangeDecoder m_dec;
    // 3, 4. sub-allocator and its free lists
    PpmdI1Heap m_heap;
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
