// Byte-level transcoders between Shift-JIS and the other Japanese forms:
// ISO-2022-JP (7-bit, escape-switched, with the half-width katakana of the
// ESC ( I and SO/SI variants accepted on input) and EUC-JP. They work on a
// byte range, append to the output and never fail: bytes that do not fit
// are copied or dropped, a truncated pair or escape at the end is dropped.
#pragma once

class DataBuffer;
class LogBase;

class Japanese {
public:
    Japanese() {}
    virtual ~Japanese() {}

    // The log parameters are accepted for symmetry with the converter and
    // receive nothing.
    void ShiftJisToIso2022(const unsigned char* p, int n, DataBuffer& out, LogBase& log);
    void Iso2022ToShiftJis(const unsigned char* p, int n, DataBuffer& out, LogBase& log);
    void ShiftJisToEuc(const unsigned char* p, int n, DataBuffer& out, bool toFullWidth, LogBase& log);
    void EucToShiftJis(const unsigned char* p, int n, DataBuffer& out, bool toFullWidth, LogBase& log);

    // On entry *c1 is a half-width katakana (0xA1-0xDF); on return *c1, *c2
    // are the full-width Shift-JIS code, combined with a voiced or
    // semi-voiced mark that follows at next (sourceKind 5: one Shift-JIS
    // byte; 4: EUC-JP 0x8E and the mark). Returns the mark bytes consumed.
    static int HanToZen(const unsigned char* next, int remaining, int* c1, int* c2, int sourceKind);

    // Shift-JIS codes (2 bytes per cell, 376 cells) of JIS rows 0x79-0x7C,
    // the NEC-selected IBM extensions, mapped into the IBM area FA40-FC4B.
    // Built on first use by any thread; null only when memory is short.
    static const unsigned char* GetSjisFrom2022_LastBlock();
    // Frees the last-block table; only while no conversion runs.
    static void cleanupMemory();
};
