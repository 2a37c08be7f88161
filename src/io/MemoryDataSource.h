// DataSource over one block of memory, borrowed or owned.
#pragma once

#include "io/DataSource.h"

class DataBuffer;
class StringBuffer;

class MemoryDataSource : public DataSource {
public:
    MemoryDataSource();
    ~MemoryDataSource() override;

    // Borrows data (the caller keeps it alive).
    void initializeMemSource(const char* data, unsigned int n);
    // Takes data; it is freed with delete[].
    void initializeWithOwnership(char* data, unsigned int n);
    // Takes the buffer's memory; the buffer is left empty.
    void takeDataBuffer(DataBuffer& db);
    void takeStringBuffer(StringBuffer& sb);
    void clearMemSource();

    unsigned long long getSize64() const { return m_size; }
    unsigned long long getPosition64() const { return m_position; }

    bool _readSource(char* buf, unsigned int max, unsigned int& got, bool& eof,
                     ProgressMonitor* pm, LogBase& log) override;
    bool _endOfStream() override;
    bool _fseekAbsolute64(long long pos, LogBase& log) override;
    bool _fseekRelative64(long long delta, LogBase& log) override;
    long long _getCurIdx64() override;
    void _rewindDataSource() override;
    bool _scanForLong(unsigned int value, LogBase& log) override;
    bool _discard64(long long n, ProgressMonitor* pm, LogBase& log) override;
    void _disposeSrc() override;
    bool _memoryRest(const unsigned char*& p, unsigned long long& n) override;
    void _skipMemory(unsigned long long n) override;

private:
    void setBlock(const char* data, unsigned int n, bool owns);

    bool m_ownsData;
    const char* m_data;
    unsigned long long m_size;
    unsigned long long m_position;
};
