// The object behind the public Bz2 class: one plain .bz2 stream made from a
// file or a byte buffer and written to a new file or appended to a buffer,
// and back. No settings of its own and no state between calls.
#pragma once

#include "frame/ClsBase.h"

class DataBuffer;
class DataSource;
class LogBase;
class Output;
class ProgressEvent;
class ProgressMonitor;
class XString;

class ClsBz2 : public ClsBase {
public:
    ClsBz2();
    ~ClsBz2() override;

    ClsBz2(const ClsBz2&) = delete;
    ClsBz2& operator=(const ClsBz2&) = delete;

    // One reference, owned by the caller; null when memory is exhausted.
    static ClsBz2* createNewCls();

    // Each destination file is created new (an existing one is replaced);
    // each output buffer is appended to. The progress event may be null.
    bool CompressFile(XString& srcPath, XString& destPath, ProgressEvent* progress);
    bool UncompressFile(XString& srcPath, XString& destPath, ProgressEvent* progress);
    bool CompressFileToMem(XString& srcPath, DataBuffer& out, ProgressEvent* progress);
    bool UncompressFileToMem(XString& srcPath, DataBuffer& out, ProgressEvent* progress);
    bool CompressMemToFile(const DataBuffer& in, XString& destPath, ProgressEvent* progress);
    bool UncompressMemToFile(const DataBuffer& in, XString& destPath, ProgressEvent* progress);
    bool CompressMemory(const DataBuffer& in, DataBuffer& out, ProgressEvent* progress);
    bool UncompressMemory(const DataBuffer& in, DataBuffer& out, ProgressEvent* progress);

    // One stream between src and out through a coder made for the call.
    static bool toBz2(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm);
    static bool unBz2(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm);

private:
    bool fileToFile(const char* name, bool compress, bool lookUpFirst, XString& srcPath,
                    XString& destPath, ProgressEvent* progress);
    bool fileToMem(const char* name, bool compress, XString& srcPath, DataBuffer& out,
                   ProgressEvent* progress);
    bool memToFile(const char* name, bool compress, DataBuffer& in, XString& destPath,
                   ProgressEvent* progress);
    bool memToMem(const char* name, bool compress, DataBuffer& in, DataBuffer& out,
                  ProgressEvent* progress);
};
