// Random-access reader over one file. It remembers where the file position
// is so that sequential requests cost one read and no seek, and it can scan
// forward for 32-bit signatures (archive record markers).
#pragma once

#include "io/VornHandle.h"

class DataBuffer;
class LogBase;

class FileAccess {
public:
    FileAccess();
    virtual ~FileAccess();

    FileAccess(const FileAccess&) = delete;
    FileAccess& operator=(const FileAccess&) = delete;

    bool openFileUtf8(const char* path, LogBase* log);
    void close();
    bool isOpen() const { return m_handle.isHandleOpen(); }
    // -1 when not open.
    long long getSize64();
    long long getPosition() const { return m_position; }

    bool setFilePointer64(long long pos, LogBase* log);

    // Exactly n bytes at pos.
    bool access64_1(long long pos, unsigned int n, DataBuffer& out, LogBase& log);
    // Up to n bytes at pos; eof tells whether the end of the file was met.
    bool access64_2(long long pos, unsigned int n, DataBuffer& out, bool& eof, LogBase& log);
    // As many as possible of n bytes at pos.
    bool accessAMAP_64(long long pos, unsigned int n, DataBuffer& out, LogBase& log);

    // From pos on, the next 4 bytes that in host byte order equal value (or
    // either value); pos becomes the match's offset and out its 4 bytes.
    bool scanForLong_64(long long& pos, unsigned int value, DataBuffer& out);
    bool scanFor2Longs_64(long long& pos, unsigned int first, unsigned int second, DataBuffer& out);

private:
    bool readAt(long long pos, unsigned int n, DataBuffer& out, bool& eof, LogBase& log, int allocCode);
    bool scanImpl(long long& pos, unsigned int first, unsigned int second, bool two, DataBuffer& out);

    VornHandle m_handle;
    long long m_position;
};
