#include "io/CF.h"

#include "frame/LogBase.h"
#include "io/VornHandle.h"

FILE* CF::cffopen(const char* path, const char* mode, LogBase* log)
{
    if (!path || !*path || !mode || !*mode)
        return nullptr;
    FILE* fp = std::fopen(path, mode);
    if (!fp && log) {
        log->LogError("Failed to open file. (1)");
        log->LogData("filename", path);
    }
    return fp;
}

void CF::cffclose(FILE* fp, LogBase*)
{
    if (fp)
        std::fclose(fp);
}

void CF::cfCloseHandle(VornHandle& h, LogBase* log)
{
    if (log)
        h.closeHandle2(*log);
    else
        h.closeHandle();
}
