// Write-behind stage: gathers many small writes (the single bytes of the
// PPMd and LZMA coders) and passes them to its target in blocks larger
// than bufSize. It does not flush when destroyed; its users call flush.
#pragma once

#include "core/DataBuffer.h"
#include "frame/LogBase.h"
#include "io/Output.h"

class BufferedOutput : public Output {
public:
    static constexpr unsigned int kStagingSize = 1024;

    BufferedOutput();
    ~BufferedOutput() override;

    // A different target clears the failure flag; not owned.
    void put_Output(Output* target);
    Output* get_Output() const { return m_target; }
    // At least 100.
    void put_BufSize(unsigned int n);

    int putChar(int c, ProgressMonitor* pm, LogBase& log);
    int putChar(int c, ProgressMonitor* pm);
    // count, or 0 when nothing could be taken.
    unsigned int fwrite2(const void* data, unsigned int size, unsigned int count,
                         ProgressMonitor* pm, LogBase& log);
    unsigned int fwrite2(const void* data, unsigned int size, unsigned int count,
                         ProgressMonitor* pm);
    bool flush(ProgressMonitor* pm, LogBase& log);
    bool flush(ProgressMonitor* pm);

    bool _writeBytes(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log) override;

    bool get_BufFailed() const { return m_bufFailed; }
    unsigned long long get_BytesAccepted() const { return m_bytesAccepted; }
    // Bytes held back: staged plus pending.
    unsigned int get_NumHeld() const { return m_stagedCount + m_pending.getSize(); }

private:
    bool moveStaged();

    unsigned char m_staging[kStagingSize];
    unsigned int m_stagedCount;
    unsigned int m_bufSize;
    DataBuffer m_pending;
    Output* m_target;
    LogNull m_nullLog;
    unsigned long long m_bytesAccepted;
    bool m_bufFailed;
};
