// Read-ahead buffer in front of a DataSource, for coders that pull their
// input a byte at a time (PPMd, LZMA).
#pragma once

#include "core/DataBuffer.h"

class DataSource;
class LogBase;
class ProgressMonitor;

class BufferedSource {
public:
    BufferedSource();
    virtual ~BufferedSource();

    // A different source clears the end and failure flags.
    void put_DataSource(DataSource* src);
    DataSource* get_DataSource() const { return m_source; }
    // At least 100.
    void put_BufSize(unsigned int n);

    bool readSource2(char* buf, unsigned int n, unsigned int& got, bool& eof,
                     ProgressMonitor* pm, LogBase& log);
    // -1 at the end.
    int getChar(LogBase& log, ProgressMonitor* pm);

    bool atEnd() const { return m_atEnd; }
    bool failed() const { return m_failed; }
    unsigned long long charCount() const { return m_charCount; }

private:
    BufferedSource(const BufferedSource&) = delete;
    BufferedSource& operator=(const BufferedSource&) = delete;

    bool fill(ProgressMonitor* pm, LogBase& log);

    unsigned int m_bufSize;
    unsigned int m_readIndex;
    DataBuffer m_buffer;
    DataSource* m_source;
    bool m_atEnd;
    unsigned long long m_charCount;
    bool m_failed;
};
