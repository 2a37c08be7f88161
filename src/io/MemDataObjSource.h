// DataSource over one range of a MemoryData, such as the compressed bytes
// of one archive entry. The MemoryData must outlive it.
#pragma once

#include "io/DataSource.h"

class MemoryData;

class MemDataObjSource : public DataSource {
public:
    MemDataObjSource();
    ~MemDataObjSource() override;

    void setSource64(MemoryData& md, long long start, long long length);

    bool _readSource(char* buf, unsigned int max, unsigned int& got, bool& eof,
                     ProgressMonitor* pm, LogBase& log) override;
    bool _endOfStream() override;
    bool _fseekAbsolute64(long long pos, LogBase& log) override;
    bool _fseekRelative64(long long delta, LogBase& log) override;
    long long _getCurIdx64() override;
    void _rewindDataSource() override;
    bool _scanForLong(unsigned int value, LogBase& log) override;
    bool _discard64(long long n, ProgressMonitor* pm, LogBase& log) override;

private:
    MemoryData* m_memData;
    long long m_start;
    long long m_length;
    long long m_remaining;
    long long m_current;
};
