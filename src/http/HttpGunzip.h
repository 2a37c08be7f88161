// Undoes a gzip content coding (RFC 1952) while a response body arrives.
// The compressed bytes are decoded as they come and never kept whole, and
// the decoded bytes are counted against the caller's limit as they appear,
// so a small body cannot inflate past MaxResponseSize. The first member is
// decoded; what follows its trailer is dropped. A body of fewer than 11
// bytes, or one not beginning with 1F 8B, passes through as it came.
//
// For a memory target the decoded bytes are kept in blocks of kBlockSize,
// each reserved at its full size (large blocks are mapped, so their
// untouched pages take no memory) and moved into the target when the body
// ends: a growing output is never copied whole into a larger block, so the
// peak stays near the output size. Any other target (a file) gets the
// decoded bytes as they come.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "compress/Gzip.h"
#include "core/DataBuffer.h"
#include "io/Output.h"

class InflateState;

class HttpGunzip : public Output {
public:
    // Above the largest size malloc serves from its heap, so every block
    // after the first is a mapping of its own that returns its pages when
    // freed.
    static constexpr unsigned kBlockSize = (32u << 20) + (64u << 10);

    // maxDecoded 0 is no limit.
    HttpGunzip(Output& target, uint64_t maxDecoded);
    ~HttpGunzip() override;

    HttpGunzip(const HttpGunzip&) = delete;
    HttpGunzip& operator=(const HttpGunzip&) = delete;

    // Body bytes as they arrive; false (logged) on a damaged stream or when
    // the decoded bytes pass the limit.
    bool _writeBytes(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log) override;

    // After the last body byte: checks that the member ended and gives the
    // decoded bytes (or the body as it came) to the target.
    bool finish(ProgressMonitor* pm, LogBase& log);

    // The file's bytes from beginIndex on replaced by their decoding (the
    // body of a download), the decoded bytes held to maxDecoded (0: no
    // limit); the file is unchanged on failure.
    static bool unGzipFileInPlace(const char* path, long long beginIndex, uint64_t maxDecoded, ProgressMonitor* pm,
                                  LogBase& log);

    // The body was gzip data and has been decoded.
    bool decoded() const { return m_state == State::Done; }
    uint64_t decodedSize() const { return m_decodedCount; }

private:
    enum class State { Sniff, Header, Deflate, Trailer, Done, PassThrough, Failed };
    // The parts of the member header after the fixed 10 bytes.
    enum class Field { Fixed, XlenLow, XlenHigh, Extra, Name, Comment, Hcrc1, Hcrc2, End };

    // Collects decoded bytes into the blocks, counting them against the limit.
    class Blocks : public Output {
    public:
        explicit Blocks(HttpGunzip& owner) : m_owner(owner) {}
        bool _writeBytes(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log) override;

    private:
        HttpGunzip& m_owner;
    };

    bool sniff(const unsigned char*& p, unsigned& n, ProgressMonitor* pm, LogBase& log);
    bool header(const unsigned char*& p, unsigned& n, LogBase& log);
    bool inflate(const unsigned char*& p, unsigned& n, ProgressMonitor* pm, LogBase& log);
    bool trailer(const unsigned char*& p, unsigned& n, LogBase& log);
    bool keep(const char* data, unsigned n, LogBase& log);
    void nextField();
    bool fail(const char* why, LogBase& log);

    Output& m_target;
    uint64_t m_maxDecoded;
    State m_state;
    unsigned char m_head[11];
    unsigned m_headCount;
    Field m_field;
    unsigned m_fieldPos;
    unsigned char m_flags;
    unsigned m_extraLeft;
    unsigned char m_trailer[8];
    unsigned m_trailerCount;
    std::unique_ptr<InflateState> m_inflate;
    Blocks m_blocks;
    GzipCrcOutput m_crc;
    std::vector<std::unique_ptr<DataBuffer>> m_decoded;
    uint64_t m_decodedCount;
};
