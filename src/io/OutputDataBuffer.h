// Output into a caller's DataBuffer, optionally moved to a file once the
// result grows past a threshold.
#pragma once

#include "core/XString.h"
#include "io/Output.h"

class DataBuffer;
class OutputFile;

class OutputDataBuffer : public Output {
public:
    OutputDataBuffer();
    // Writes append to what db already holds.
    explicit OutputDataBuffer(DataBuffer* db);
    ~OutputDataBuffer() override;

    // From now on positions (ftell64, fseekAbsolute64) count from where the
    // buffer ended when this is called, so that a record written after bytes
    // already there sees its own offsets (a ZIP archive appended to a
    // buffer). Not for a rerouted output.
    void setPositionsFromHere();

    // threshold 0 never reroutes.
    void setReroute(unsigned int threshold, const char* pathUtf8);
    bool wasRerouted() const { return m_rerouted; }
    // Closes the rerouted file (it stays on disk).
    void closeRerouted();

    DataBuffer* getBuffer_BECAREFUL();
    // An invalid buffer is not taken.
    void setBuffer_BECAREFUL(DataBuffer* db);
    bool ensureBuffer(unsigned int n);
    bool getDataAlreadyWritten(DataBuffer& out);

    bool _writeBytes(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log) override;
    bool seekToEnd(LogBase& log) override;
    bool fseekAbsolute64(long long pos, LogBase& log) override;
    long long ftell64() override;
    bool resetOutput(LogBase& log) override;
    unsigned char* _directRoom(unsigned long long n, const void* avoid) override;
    void _directCommit(unsigned int n) override;

private:
    // The target when its tag is good; a bad one is forgotten.
    DataBuffer* validTarget();
    bool rerouteToFile(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log);

    DataBuffer* m_target;
    unsigned int m_writeIndex;
    unsigned int m_positionBase;
    bool m_allocFailed;
    unsigned int m_rerouteThreshold;
    XString m_reroutePath;
    bool m_rerouted;
    OutputFile* m_reroutedFile;
    bool m_rerouteFailed;
};
