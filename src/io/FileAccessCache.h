// One-window read cache over FileAccess: requests that fall inside the last
// window read are served from memory.
#pragma once

#include "core/VornObject.h"
#include "core/DataBuffer.h"
#include "io/FileAccess.h"

class LogBase;

class FileAccessCache : public VornObject {
public:
    FileAccessCache();
    ~FileAccessCache() override;

    bool openFileUtf8(const char* path, LogBase& log);
    // Points at n bytes of the file at pos (got = n), or at the got bytes
    // that remain before the end; null on failure or for n = 0. Valid until
    // the next call.
    const unsigned char* getData64(long long pos, unsigned int n, unsigned int& got, LogBase& log);

private:
    long long m_windowStart;
    DataBuffer m_window;
    FileAccess m_file;
};
