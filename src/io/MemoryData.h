// Random access to bytes held either in memory or in a file read on demand
// through a one-window cache; the ZIP reader finds its records in it by
// their 32-bit signatures.
#pragma once

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/VornObject.h"
#include "io/FileAccess.h"

class LogBase;

class MemoryData : public VornObject {
public:
    MemoryData();
    ~MemoryData() override;

    // Memory mode over data; whether it is freed (delete[]) by clear and
    // reset follows setOwnership2 (owned by default).
    void setDataFromMemory2(unsigned char* data, unsigned int n);
    void setOwnership2(bool owns) { m_ownsMemory = owns; }
    bool setDataFromFileUtf8(const char* path, LogBase& log);
    const char* getFilenameUtf8() const { return m_path.getString(); }
    bool isFromFile() const { return m_fromFile; }

    // Back to empty memory mode, owning by default.
    void clearMemoryData();
    // Releases the content but keeps the mode.
    void reset();

    long long getSize64();

    // Exactly n bytes at offset, or null.
    const unsigned char* getMemData64(long long offset, unsigned int n, LogBase& log);
    const unsigned char* getMemData32(unsigned int offset, unsigned int n, LogBase& log);
    // As many of the n bytes as exist (avail), or null.
    const unsigned char* getMemDataZ64(long long offset, unsigned int n, unsigned int& avail,
                                       LogBase& log);
    bool getMemUint32(long long offset, unsigned int& v, LogBase& log);
    // Frees the bytes last read from the file (a member read whole is
    // not kept for the archive's lifetime).
    void releaseWindow();

    // From pos on, the 4 bytes equal (host order) to v; pos becomes their
    // offset.
    const unsigned char* scanForLong_64(long long& pos, unsigned int v);
    const unsigned char* scanFor2Longs_64(long long& pos, unsigned int first, unsigned int second);

private:
    void releaseBlock();
    void dropWindow();
    const unsigned char* scanMemory(long long& pos, unsigned int first, unsigned int second);

    bool m_fromFile;
    bool m_ownsMemory;
    unsigned char* m_data;
    unsigned int m_size;
    long long m_windowOffset;
    unsigned int m_windowLength;
    DataBuffer m_window;
    StringBuffer m_path;
    FileAccess m_file;
};
