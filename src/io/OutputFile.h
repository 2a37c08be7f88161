// Output into a file.
#pragma once

#include <cstdio>

#include "core/XString.h"
#include "io/Output.h"
#include "io/VornHandle.h"

class VornFileTime;

class OutputFile : public Output {
public:
    OutputFile();
    explicit OutputFile(const char* path);
    // Takes fp.
    OutputFile(const char* path, FILE* fp);
    // Takes the open file out of h.
    OutputFile(const char* path, VornHandle& h);
    // mode 1: recreated and opened read-write; 2: read-write (created when
    // missing) positioned at the end; otherwise append ("a+").
    OutputFile(const char* path, int mode, bool& ok, int& errCode, LogBase& log);
    ~OutputFile() override;

    // ---- factories: a new object or null ----
    static OutputFile* createFileUtf8(const char* path, LogBase& log);
    static OutputFile* openForWriteUtf8(const char* path, bool hidden, LogBase& log);
    static OutputFile* openForAppendUtf8(const char* path, LogBase& log);
    static OutputFile* openExistingUtf8(const char* path, LogBase& log);

    // Sets the path, closes, deletes and recreates the file.
    bool createFileUtf8_CAREFUL(const char* path, LogBase& log);

    bool _writeBytes(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log) override;
    bool seekToEnd(LogBase& log) override;
    bool fseekAbsolute64(long long pos, LogBase& log) override;
    long long ftell64() override;
    // Recreates the file when anything was written.
    bool resetOutput(LogBase& log) override;

    bool truncate(long long size, LogBase& log);
    long long fileSizeViaHandle64(LogBase* log);
    bool isHandleOpen() const { return m_handle.isHandleOpen(); }
    void closeHandle() { m_handle.closeHandle(); }
    VornHandle& getHandle() { return m_handle; }
    const char* getPathUtf8() { return m_path.getUtf8(); }
    unsigned long long getBytesWritten() const { return m_bytesWritten; }

    // Only on a closed file: access and modification times.
    bool setFileTimeUtc(VornFileTime& t, LogBase* log);
    bool setFileTimeUtc_3(VornFileTime& create, VornFileTime& access, VornFileTime& modify,
                          LogBase* log);

private:
    bool openCreatedNew(LogBase& log, int& errCode);

    VornHandle m_handle;
    XString m_path;
    unsigned long long m_bytesWritten;
};
