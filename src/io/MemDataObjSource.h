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
    // Shows the rest of the range in place to a consumer that takes it whole
    // (peekMemoryRest): the archive's own bytes in memory, or a file's read
    // in one piece when they are at most kMaxFileRest long. Off by default:
    // a consumer that may not use them would read a file's bytes twice.
    static constexpr long long kMaxFileRest = 64ll << 20;
    void offerMemoryRest(bool on) { m_offerRest = on; }

    bool _readSource(char* buf, unsigned int max, unsigned int& got, bool& eof,
                     ProgressMonitor* pm, LogBase& log) override;
    bool _endOfStream() override;
    bool _fseekAbsolute64(long long pos, LogBase& log) override;
    bool _fseekRelative64(long long delta, LogBase& log) override;
    long long _getCurIdx64() override;
    void _rewindDataSource() override;
    bool _scanForLong(unsigned int value, LogBase& log) override;
    bool _discard64(long long n, ProgressMonitor* pm, LogBase& log) override;
    bool _memoryRest(const unsigned char*& p, unsigned long long& n) override;
    void _skipMemory(unsigned long long n) override;

private:
    MemoryData* m_memData;
    long long m_start;
    long long m_length;
    long long m_remaining;
    long long m_current;
    bool m_offerRest;
    // A file's rest was read whole into the MemoryData's window.
    bool m_readFileRest;
};
