// gzip file format (RFC 1952): writes one member around a raw deflate
// stream and reads the first member of a stream from a source, a buffer, a
// file, or in place in a file. Stateless: every operation is static.
#pragma once

class DataBuffer;
class DataSource;
class LogBase;
class Output;
class ProgressMonitor;
class VornFileTime;
class XString;

class Gzip {
public:
    // One member: header (FEXTRA/FNAME/FCOMMENT for the non-empty ones,
    // MTIME only when includeTime), raw deflate at level, CRC32 and ISIZE.
    // Fails on extra data longer than XLEN can hold (65,535 bytes).
    static bool gzipSource(DataSource& src, int level, Output& out, XString& fileName,
                           bool includeTime, VornFileTime& fileTime, DataBuffer& extra,
                           XString& comment, LogBase& log, ProgressMonitor* pm);
    // A member with no name, time, extra data or comment; appends to out.
    static bool gzipDb(DataBuffer& in, int level, DataBuffer& out, LogBase& log,
                       ProgressMonitor* pm);
    // Raw deflate of src; crc and size cover the bytes read from src (both 0
    // on failure). Switches on the source's CRC-32 option.
    static bool gzDeflate64(DataSource& src, int level, Output& out, unsigned int& crc,
                            long long& size, LogBase& log, ProgressMonitor* pm);

    // Decodes the first member; its CRC32 and ISIZE trailer must match.
    static bool unGzipSource(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm);
    // Replaces out with the decoded first member of in.
    static bool unGzipData(const DataBuffer& in, DataBuffer& out, LogBase& log,
                           ProgressMonitor* pm);
    // path is UTF-8; out is replaced.
    static bool unGzipFile(const char* path, DataBuffer& out, LogBase& log,
                           ProgressMonitor* pm);
    // The file becomes its first beginIndex bytes followed by the decoded
    // member that starts there; unchanged on failure.
    static bool inPlaceUnGzipFile(const char* path, long long beginIndex, LogBase& log,
                                  ProgressMonitor* pm);

private:
    Gzip() = delete;
};
