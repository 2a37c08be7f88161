// Unix compress (.Z): adaptive LZW, 9- to 16-bit codes, block mode with a
// CLEAR code, codes packed LSB first in groups of 8 per width. The full form
// starts with the magic 1F 9D; the headerless form starts at the settings
// byte. Stateless: every call owns its tables.
#pragma once

class DataBuffer;
class LogBase;
class ProgressMonitor;
class XString;
class DataSource;
class Output;

class VornLzw {
public:
    VornLzw() {}
    virtual ~VornLzw() {}

    static bool compressLzwSource(DataSource& src, Output& out, bool withMagic, LogBase& log,
                                  ProgressMonitor* pm);
    static bool decompressLzwSource(DataSource& src, Output& out, bool withMagic, LogBase& log,
                                    ProgressMonitor* pm);

    // Headerless form.
    static bool CompressLzw(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm);
    static bool UncompressLzw(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm);
    // Append to out; empty input appends nothing.
    static bool CompressDb(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm);
    static bool UncompressDb(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm);
    // Input opened first, then the output created (replacing an existing file).
    static bool CompressFileLzw(XString& inPath, XString& outPath, LogBase& log,
                                ProgressMonitor* pm);
    static bool UncompressFileLzw(XString& inPath, XString& outPath, LogBase& log,
                                  ProgressMonitor* pm);
};
