// An open file: one owned C stream with 64-bit positions and sizes, chunked
// reads and writes that report the end of the file, times and mode bits from
// fstat, and a log line for each failure. Moved between owners, never shared.
#pragma once

#include <cstdio>

class LogBase;
class VornFileTime;
class VornSysTime;

class VornHandle {
public:
    VornHandle();
    virtual ~VornHandle();

    VornHandle(const VornHandle&) = delete;
    VornHandle& operator=(const VornHandle&) = delete;

    // Null when allocation fails.
    static VornHandle* createNewObject();

    bool isHandleOpen() const { return m_fp != nullptr; }
    FILE* getFp() const { return m_fp; }

    // Closes what this handle held, then takes the other's stream.
    void takeHandle(VornHandle& other);
    void takeFp(FILE* fp);
    // Gives a stream that has not been read or written yet a 32 KiB buffer
    // owned by this handle. With the C library's 4 KiB default, each
    // 20,000-byte chunk of a bulk copy costs two system calls per side and
    // a partial copy through the buffer; with 32 KiB the calls are few and
    // large. False (the default buffer stays) when memory is short.
    bool useLargeBuffer();
    static constexpr unsigned kStreamBufSize = 32768;
    void closeHandle();
    void closeHandle2(LogBase& log);
    void logHandle(LogBase& log);

    // A null log records nothing.
    bool setFilePointerToEnd(LogBase* log);
    bool setFilePointerAbsolute(long long pos, LogBase* log);
    bool setFilePointerRelative(long long delta, LogBase* log);
    // -1 when empty or failing.
    long long ftell64(LogBase* log);
    // 0xFFFFFFFF when empty or failing.
    unsigned int ftell32(LogBase* log);
    // -1 / 0xFFFFFFFF when empty or failing.
    long long fileSize64(LogBase* log);
    unsigned int fileSize32(LogBase* log);

    // Whole seconds; the creation time is the modification time here.
    bool getFileLastModTime(VornFileTime& t, LogBase* log);
    bool getFileCreateTime(VornFileTime& t, LogBase* log);
    bool getFileLastModSysTime(VornSysTime& st, LogBase* log);
    bool getFileTime(VornFileTime& create, VornFileTime& access, VornFileTime& modify);
    // mode is 0644 unless fstat gives the real type and permission bits.
    bool getUnixMode(unsigned int& mode);

    bool truncate(long long size, LogBase* log);

    // Reaching the end of the file is success with eof set; a read error is
    // failure.
    bool readBytesToBuf32(void* buf, unsigned int n, unsigned int& got, bool& eof, LogBase* log);
    // written (optional) counts the bytes actually written.
    bool writeFile64(const void* data, long long n, long long* written, LogBase* log);

private:
    bool readPiece(void* buf, unsigned int n, unsigned int& got, LogBase* log);
    bool statTimes(long long& mtime, long long& atime, LogBase* log);

    FILE* m_fp;
    // Set by useLargeBuffer; freed after the stream is closed.
    char* m_streamBuf;
};
