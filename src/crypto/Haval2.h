// HAVAL (the 1992 definition, version 1) with 3, 4 or 5 passes and a 128-,
// 160-, 192-, 224- or 256-bit output, both chosen at run time. The owner
// sets the output size and m_numPasses before haval_start.
#pragma once

#include <cstdint>

class DataSource;
class LogBase;
class ProgressMonitor;

class Haval2 {
public:
    // Output 256 bits, 3 passes; not started.
    Haval2();
    virtual ~Haval2();

    // Null when memory is short.
    static Haval2* createNewObject();

    // 128, 160, 192, 224 or 256.
    void setNumBits(int bits) { m_outputBits = bits; }
    int getNumBits() const { return m_outputBits; }

    void haval_start();
    void haval_hash(const unsigned char* data, unsigned int len);
    // Writes output size / 8 bytes; a null digest does nothing at all.
    void haval_end(unsigned char* digest);

    // Start, feed, finish. Null data with a non-zero length does nothing.
    void haval_data(const char* data, unsigned int len, unsigned char* digest);
    // Nothing for a null text.
    void haval_string(const char* text, unsigned char* digest);
    // 1 when the file cannot be opened, else 0.
    int haval_file2(const char* path, unsigned char* digest);
    // False when memory fails or on an abort ("Haval hash aborted by
    // application"); a failed read ends the input.
    bool haval_dataSource(DataSource& source, unsigned char* digest, ProgressMonitor* monitor, LogBase& log);
    void haval_print(unsigned char*) {}

    // 3, 4 or 5; read at every block and when finishing.
    int m_numPasses;

private:
    void haval_hash_block(const unsigned char* block);
    void haval_tailor();

    uint32_t m_count[2];        // bits fed, low word first
    uint32_t m_fingerprint[8];
    unsigned char m_block[128];  // the current incomplete block
    int m_outputBits;
};
