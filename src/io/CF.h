// Logged fopen/fclose for code that works with plain FILE* streams.
#pragma once

#include <cstdio>

class LogBase;
class VornHandle;

class CF {
public:
    virtual ~CF() {}

    // Null for a null or empty path or mode.
    static FILE* cffopen(const char* path, const char* mode, LogBase* log);
    static void cffclose(FILE* fp, LogBase* log);
    static void cfCloseHandle(VornHandle& h, LogBase* log);
};
