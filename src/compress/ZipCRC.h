// CRC-32 of ZIP, gzip and PNG (reflected polynomial 0xEDB88320, register
// preset to all ones, result inverted), on a buffer or incrementally.
#pragma once

#include <atomic>

class LogBase;
class ProgressMonitor;
class XString;

class ZipCRC {
public:
    // Makes sure the process-wide lookup table exists.
    ZipCRC();
    virtual ~ZipCRC();

    void beginStream();
    // Null data or 0 length changes nothing.
    void moreData(const unsigned char* data, unsigned int len);
    // The CRC of everything fed since beginStream; the register is kept, so
    // it may be read again while feeding continues.
    unsigned int endStream();

    // 0 for an empty buffer (isBinary is then left alone). When isBinary is
    // given it becomes 1 when the bytes look binary, 0 when they look like text.
    static unsigned int getCRC(const unsigned char* data, unsigned int len,
                               unsigned short* isBinary);

    // The CRC-32 of a whole file read as a FileDataSource; 0 when the file
    // cannot be opened or read (also the CRC of an empty file).
    static unsigned int fileCRC(XString& path, ProgressMonitor* pm, LogBase& log);
    static unsigned int fileCRC(XString& path);

    // Frees the shared table; the next use builds it again.
    static void cleanupMemory();

    // ---- the ways of folding bytes into a register ----
    // Tables, 16 bytes per step; on every machine.
    static unsigned int updatePortable(unsigned int reg, const unsigned char* data,
                                       unsigned int len);
    // Carry-less multiplication on the widest registers the CPU dispatch
    // allows (see carrylessPath); only when hasCarrylessMultiply() says so.
    static unsigned int updateCarryless(unsigned int reg, const unsigned char* data,
                                        unsigned int len);
    static bool hasCarrylessMultiply();

    // The road update takes on long buffers, as the dispatch stands now:
    // tables, or carry-less folds of 128 bits (PCLMULQDQ, eight lanes of
    // 128 bytes per step), 256 bits (AVX2 and VPCLMULQDQ) or 512 bits
    // (AVX-512 and VPCLMULQDQ), each 256 bytes per step.
    enum Path { PathTables, PathClmul128, PathClmul256, PathClmul512 };
    static Path carrylessPath();
    static const char* pathName(Path p);

    // The shared table, or null when it cannot be allocated (the CRC is then
    // computed bit by bit). Its first 256 entries are the byte table, which
    // the traditional ZIP cipher's key update also uses.
    static const unsigned int* table();

private:
    static unsigned int update(unsigned int reg, const unsigned char* data,
                               unsigned int len);

    unsigned int m_reg;

    static std::atomic<unsigned int*> m_crc32_table;
};
