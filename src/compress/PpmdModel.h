// The model of the second PPMd engine: the records, heap and coder of the
// variant I engine, with its own rules for binary contexts, secondary
// escape estimation, successor creation, symbol adding, rescaling and the
// cut-back of an exhausted heap (a spare unit lets the units area shrink
// from below; list 38 holds the blocks given up while cutting). Its streams
// and the variant I engine's are not interchangeable.
#pragma once

#include <cstdint>

#include "compress/PpmdCommon.h"

struct PpmdState;

struct PpmdSee2Context : ppmd::See2Context {
    void init(unsigned int initVal);
    unsigned int getMean();
    void update();
    void setShift_rare();
};

struct PpmdContext : ppmd::Context {
    using STATE = ppmd::State;

    void rescale(PpmdState& st);
    // The context itself, where it lives now, or null when it was removed.
    PpmdContext* cutOff(PpmdState& st, int order);
    void encodeSymbol2(PpmdState& st, int symbol);
    void decodeSymbol2(PpmdState& st);
};

// 39 free lists: 0-37 by unit count, 38 for blocks given up in a cut-off.
struct PpmdSubAllocState : ppmd::SubAlloc {
    static const unsigned int kCutList = ppmd::kNumIndexes;

    PpmdSubAllocState();
    uint32_t allocUnitsRare(unsigned int indx) override;

    uint32_t glueExp = 0;       // gluings since the model was started or cut back
    uint32_t spareUnit = 0;     // a unit for the context at the units start; unitsStart: none
};

struct PpmdState {
    PpmdContext::STATE* foundState = nullptr;
    uint32_t lastBinProb = 0;
    int orderFall = 0, runLength = 0, initRL = 0, maxOrder = 0;
    unsigned char charMask[256] = {};
    unsigned char numMasked = 0, prevSuccess = 0, escCount = 0, printCount = 0;
    uint16_t binSumm[25][64] = {};
    bool cutOff = false;
    PpmdContext* maxContext = nullptr;
    PpmdSee2Context see2Cont[23][32] = {};
    PpmdSee2Context dummySee2Cont = {};
    uint32_t lowCount = 0, highCount = 0, scale = 0;
    ppmd::RangeEncoder enc;
    ppmd::RangeDecoder dec;
    // Code bytes of a chunked decode that wait for the next chunk (-1: past the end).
    static const int kPendingSlots = 32;
    int pending[kPendingSlots] = {};
    int pendingCount = 0;
    PpmdSubAllocState subAlloc;

    PpmdContext* ctx(uint32_t r) const { return static_cast<PpmdContext*>(subAlloc.ctx(r)); }
    PpmdContext* suffix(const ppmd::Context& c) const { return ctx(c.Suffix); }
    PpmdContext::STATE* stats(const ppmd::Context& c) const { return subAlloc.states(c.Stats); }
    uint32_t ref(const void* p) const { return subAlloc.ref(p); }
};

// The process-wide tables of this engine, filled when the library loads.
const unsigned char* PpmdIndx2Units();
const unsigned char* PpmdUnits2Indx();
const unsigned char* PpmdNS2BSIndx();
const unsigned char* PpmdQTable();

// ---- model operations ----
// Order 2-16 starts a new model in the heap; below 2 goes on with the model there is.
void StartModelRare(PpmdState& st, int order, bool cutOff);
void UpdateModel(PpmdState& st, PpmdContext* minContext);
PpmdContext* CreateSuccessors(PpmdState& st, bool skip, PpmdContext::STATE* p, PpmdContext* pc);
uint32_t GetUsedMemory(PpmdSubAllocState& sa);
void ExpandTextArea(PpmdSubAllocState& sa);
uint32_t AllocUnitsRare(PpmdSubAllocState& sa, unsigned int indx);

// ---- one symbol through the coder: the binary, first and masked rules ----
// The symbol (-1: the end mark) from st's current minimum context on;
// returns false at the end mark (the escape out of the root).
bool PpmdEncodeSymbol(PpmdState& st, PpmdContext*& minContext, int symbol,
                      void (*put)(void*, int), void* putArg);
// -1 at the end mark.
int PpmdDecodeSymbol(PpmdState& st, PpmdContext*& minContext, int (*get)(void*), void* getArg);
