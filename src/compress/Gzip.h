// gzip file format (RFC 1952): writes one member around a raw deflate
// stream and reads the first member of a stream from a source, a buffer, a
// file, or in place in a file. Stateless: every operation is static.
#pragma once

#include <functional>

#include "compress/ZipCRC.h"
#include "io/Output.h"

class DataBuffer;
class DataSource;
class StringBuffer;
class LogBase;
class ProgressMonitor;
class VornFileTime;
class XString;

// The error lines of the header fields after the fixed 10 bytes; each
// reader of gzip headers names the fields in its own words.
struct GzipFieldMessages {
    const char* xlen;
    const char* extra;
    const char* name;
    const char* comment;
    const char* crc;
};

// Passes every decoded byte on to the real output while summing the CRC-32
// and length a member's trailer must match.
class GzipCrcOutput : public Output {
public:
    explicit GzipCrcOutput(Output& target);
    bool _writeBytes(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log) override;
    // The target's room, when it counts no progress of its own (a commit
    // reaches it without the progress monitor).
    unsigned char* _directRoom(unsigned long long n, const void* avoid) override;
    void _directCommit(unsigned int n) override;
    // Compares the 8 trailer bytes (CRC32, ISIZE) with what passed through;
    // false, logged, on a mismatch.
    bool checkTrailer(const unsigned char* trailer, LogBase& log);
    unsigned long long count() const { return m_count; }

private:
    Output& m_target;
    ZipCRC m_crc;
    unsigned long long m_count;
    unsigned char* m_room;
};

class Gzip {
public:
    // FLG bits
    static constexpr unsigned char kFtext = 0x01;
    static constexpr unsigned char kFhcrc = 0x02;
    static constexpr unsigned char kFextra = 0x04;
    static constexpr unsigned char kFname = 0x08;
    static constexpr unsigned char kFcomment = 0x10;
    // Longest stored name or comment kept; the rest of a longer one is read
    // and dropped, so a header without its 0 byte cannot grow memory.
    static constexpr unsigned int kMaxTextKept = 65536;

    // The ISIZE at the end of the source when its rest lies in memory (the
    // size of a single member, a guess for several), else 0.
    static unsigned long long memorySizeHint(DataSource& src);

    // Reads until n bytes came or the source ends; the count read.
    static unsigned int readUpTo(DataSource& src, unsigned char* buf, unsigned int n,
                                 ProgressMonitor* pm, LogBase& log);

    // Reads the optional fields FLG announces, in their order (FEXTRA,
    // FNAME, FCOMMENT, FHCRC), appending the extra data, the name and the
    // comment (without its 0 byte) to the buffers given (null: skipped) and
    // the 2-byte header CRC to hcrc. False, with the field's message, when
    // the source ends inside a field.
    static bool readOptionalFields(DataSource& src, unsigned char flg,
                                   const GzipFieldMessages& msgs, DataBuffer* extra,
                                   StringBuffer* name, StringBuffer* comment, unsigned char* hcrc,
                                   ProgressMonitor* pm, LogBase& log);

    // One member: header (FEXTRA/FNAME/FCOMMENT for the non-empty ones,
    // MTIME only when includeTime), raw deflate at level, CRC32 and ISIZE.
    // Fails on extra data longer than XLEN can hold (65,535 bytes).
    static bool gzipSource(DataSource& src, int level, Output& out, XString& fileName,
                           bool includeTime, VornFileTime& fileTime, DataBuffer& extra,
                           XString& comment, LogBase& log, ProgressMonitor* pm);
    // A member with no name, time, extra data or comment; appends to out.
    static bool gzipDb(DataBuffer& in, int level, DataBuffer& out, LogBase& log,
                       ProgressMonitor* pm);
    // A file longer than this is compressed in blocks side by side.
    static constexpr long long kBlocksFrom = 4ll << 20;
    // Whether gzDeflate64 compresses what is left of src in blocks side by
    // side (ParallelDeflate): a file with more than kBlocksFrom bytes left.
    static bool compressesInBlocks(DataSource& src);

    // Raw deflate of src; crc and size cover the bytes read from src (both 0
    // on failure). Switches on the source's CRC-32 option. A long file goes
    // through ParallelDeflate on the machine's threads, a buffer in memory
    // whole through BufferDeflate, anything else through the streaming
    // deflater.
    static bool gzDeflate64(DataSource& src, int level, Output& out, unsigned int& crc,
                            long long& size, LogBase& log, ProgressMonitor* pm);

    // Inflates one member's deflate data into out and checks its trailer
    // (CRC32, ISIZE); false, logged, when the data is damaged or cut short.
    static bool inflateMemberChecked(DataSource& src, Output& out, ProgressMonitor* pm, LogBase& log);
    // After a member: 1 when another member's header follows (it is read,
    // up to its deflate data); 0 at the end of the data or when what follows
    // is not a gzip header (trailing bytes, left unread); -1, logged, for a
    // header cut short.
    static int readNextMemberHeader(DataSource& src, ProgressMonitor* pm, LogBase& log);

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
    // The file becomes its first beginIndex bytes followed by what decode
    // writes into out while reading the rest from src; it is replaced in
    // one rename, so it stays as it was on any failure.
    static bool rewriteFileThrough(const char* path, long long beginIndex,
                                   const std::function<bool(DataSource& src, Output& out)>& decode,
                                   ProgressMonitor* pm, LogBase& log);

private:
    Gzip() = delete;
};
