// One object per Compression instance: holds one codec of each kind and
// routes one-shot, streaming and file operations to the selected one.
// Algorithms: 0 none, 1 raw deflate, 2 bzip2, 3 LZW (headerless .Z),
// 4 PPMd (unavailable), 5 zlib; any other number behaves as 4.
#pragma once

#include "compress/VornDeflate.h"
#include "compress/VornBzip2.h"
#include "compress/VornLzw.h"

class DataBuffer;
class LogBase;
class ProgressMonitor;
class XString;

class VornCompress {
public:
    VornCompress();
    explicit VornCompress(int algorithm);
    virtual ~VornCompress();

    void put_Algorithm(int algorithm) { m_algorithm = algorithm; }
    int get_Algorithm() const { return m_algorithm; }

    // ---- one shot; append to out ----
    bool Compress(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm);
    bool Decompress(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm);

    // ---- streaming compression ----
    bool BeginCompress(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm);
    bool MoreCompress(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm);
    bool EndCompress(DataBuffer& out, LogBase& log, ProgressMonitor* pm);
    bool BeginCompress(const unsigned char* data, unsigned int len, DataBuffer& out,
                       LogBase& log, ProgressMonitor* pm);
    bool MoreCompress(const unsigned char* data, unsigned int len, DataBuffer& out,
                      LogBase& log, ProgressMonitor* pm);

    // ---- streaming decompression ----
    bool BeginDecompress(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm);
    bool MoreDecompress(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm);
    bool EndDecompress(DataBuffer& out, LogBase& log, ProgressMonitor* pm);

    // ---- files (UTF-8 paths) ----
    bool CompressFile(XString& inPath, XString& outPath, LogBase& log, ProgressMonitor* pm);
    bool DecompressFile(XString& inPath, XString& outPath, LogBase& log, ProgressMonitor* pm);

private:
    VornCompress(const VornCompress&) = delete;
    VornCompress& operator=(const VornCompress&) = delete;
    bool compressPointer(bool begin, const unsigned char* data, unsigned int len, DataBuffer& out,
                         LogBase& log, ProgressMonitor* pm);

    int m_algorithm;
    VornDeflate m_deflate;
    VornBzip2 m_bzip2;
    VornLzw m_lzw;
    // Adler-32 of the data fed to the running zlib compression (trailer).
    unsigned int m_zlibAdler;
};
