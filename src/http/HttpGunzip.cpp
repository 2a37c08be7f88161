/*
 * Decodes a gzip response body while it is being written, and passes a body that is not gzip
 * through unchanged. Bytes enter at _writeBytes, which runs a state machine from sniffing through
 * member header, deflate data and trailer; decoded bytes go through m_crc and m_blocks to keep.
 * For a memory target keep holds them in blocks until finish, while other targets receive them at
 * once. The caller must call finish after the last write, because only then is a truncated body
 * noticed and a held result delivered.
 */
#include "http/HttpGunzip.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "compress/Gzip.h"
#include "compress/InflateState.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "io/FileDataSource.h"
#include "io/FileSys.h"
#include "io/OutputDataBuffer.h"
#include "io/OutputFile.h"

namespace {

// A memory output holds at most this many bytes.
constexpr uint64_t kMaxMemoryBody = 0xFFFFFFF0ull;

}  // namespace

HttpGunzip::HttpGunzip(Output& target, uint64_t maxDecoded)
    : m_target(target), m_maxDecoded(maxDecoded), m_state(State::Sniff), m_head(), m_headCount(0),
      m_field(Field::Fixed), m_fieldPos(0), m_flags(0), m_extraLeft(0), m_trailer(), m_trailerCount(0),
      m_blocks(*this), m_crc(m_blocks), m_decodedCount(0)
{
}

HttpGunzip::~HttpGunzip() {}

bool HttpGunzip::Blocks::_writeBytes(const char* data, unsigned int n, ProgressMonitor*, LogBase& log)
{
    return m_owner.keep(data, n, log);
}

// Makes the failure lasting: later writes that carry data, and finish, return false. A null reason
// logs only the general line.
bool HttpGunzip::fail(const char* why, LogBase& log)
{
    m_state = State::Failed;
    log.LogError("Failed to ungzip response data.");
    if (why)
        log.LogError(why);
    return false;
}

// Takes decoded bytes, not compressed ones, so the limit also stops a small body that expands
// enormously. The count is raised before the test and nothing of the offending piece is stored:
// with a limit of 100 and 90 bytes so far, a piece of 20 makes 110 and fails, while a piece of 10
// is accepted. A limit of 0 means none.
bool HttpGunzip::keep(const char* data, unsigned n, LogBase& log)
{
    m_decodedCount += n;
    if (m_maxDecoded != 0 && m_decodedCount > m_maxDecoded) {
        log.LogError("Response body larger than MaxResponseSize property set by application.");
        log.LogDataInt64("MaxResponseSize", (int64_t)m_maxDecoded);
        log.LogDataInt64("decodedSoFar", (int64_t)m_decodedCount);
        return false;
    }
    // Kind 1 is the memory output, which finish casts to OutputDataBuffer. Other targets are
    // written directly, so they keep what they received if the stream fails later.
    if (m_target.m_outputKind != 1)
        return m_target.writeBytes(data, n, nullptr, log);
    if (m_decodedCount > kMaxMemoryBody) {
        log.LogError("Response is too large for memory.");
        log.LogDataInt64("responseSize", (int64_t)m_decodedCount);
        return false;
    }
    while (n > 0) {
        if (m_decoded.empty() || m_decoded.back()->getSize() >= kBlockSize) {
            std::unique_ptr<DataBuffer> b(new (std::nothrow) DataBuffer());
            // The first block grows with the body; later ones are taken whole.
            if (!b || (!m_decoded.empty() && !b->ensureBuffer(kBlockSize))) {
                log.LogError("Memory allocation failed.");
                return false;
            }
            try {
                m_decoded.push_back(std::move(b));
            } catch (const std::bad_alloc&) {
                log.LogError("Memory allocation failed.");
                return false;
            }
        }
        DataBuffer& b = *m_decoded.back();
        // A piece may straddle blocks: with 10 bytes free in the last one, a piece of 25 puts 10
        // there and the loop opens a new block for the rest.
        unsigned take = kBlockSize - b.getSize();
        if (take > n)
            take = n;
        if (!b.append(data, take)) {
            log.LogError("Memory allocation failed.");
            return false;
        }
        data += take;
        n -= take;
    }
    return true;
}

bool HttpGunzip::_writeBytes(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    if (!p)
        n = 0;
    // The handlers take p and n by reference and step them past what they used, so one write can
    // cross several states and the remainder goes to the next handler.
    while (n > 0) {
        switch (m_state) {
        case State::Sniff:
            if (!sniff(p, n, pm, log))
                return false;
            break;
        case State::PassThrough:
            return m_target.writeUBytes(p, n, pm, log);
        case State::Header:
            if (!header(p, n, log))
                return false;
            break;
        case State::Deflate:
            if (!inflate(p, n, pm, log))
                return false;
            break;
        case State::Trailer:
            if (!trailer(p, n, log))
                return false;
            break;
        case State::Done:
            // Bytes after the first member are not part of it.
            return true;
        case State::Failed:
            return false;
        }
    }
    return true;
}

// Holds the first 11 bytes until they show whether the body is gzip data.
bool HttpGunzip::sniff(const unsigned char*& p, unsigned& n, ProgressMonitor* pm, LogBase& log)
{
    while (n > 0 && m_headCount < sizeof(m_head)) {
        m_head[m_headCount++] = *p++;
        --n;
        // Tested byte by byte, so a body that is not gzip is not held back. For "<html>" the first
        // byte already differs, it alone is written from m_head, and the caller's loop sends the
        // other five through PassThrough.
        if ((m_headCount == 1 && m_head[0] != 0x1F) || (m_headCount == 2 && m_head[1] != 0x8B)) {
            m_state = State::PassThrough;
            return m_target.writeUBytes(m_head, m_headCount, pm, log);
        }
    }
    if (m_headCount < sizeof(m_head))
        return true;
    log.LogInfo("decompressing GZIP response...");
    if (pm)
        pm->progressInfo("HttpInfo", "UnGzipping response data");
    m_inflate.reset(new (std::nothrow) InflateState());
    if (!m_inflate) {
        log.LogError("Memory allocation failed.");
        m_state = State::Failed;
        return false;
    }
    // Gzip wraps raw deflate data without a zlib header, so decoding begins directly at a block
    // header.
    m_inflate->startAtBlockHeader();
    m_state = State::Header;
    // The held bytes are already gone from p, so they are replayed from m_head with their own
    // pointer and count. The fixed header takes ten; without optional fields the eleventh goes to
    // inflate, otherwise to the first such field.
    const unsigned char* h = m_head;
    unsigned hn = m_headCount;
    while (hn > 0 && m_state != State::Failed) {
        bool ok = true;
        if (m_state == State::Header)
            ok = header(h, hn, log);
        else if (m_state == State::Deflate)
            ok = inflate(h, hn, pm, log);
        else
            ok = trailer(h, hn, log);
        if (!ok)
            return false;
    }
    return true;
}

// The field after the current one that the flags announce.
void HttpGunzip::nextField()
{
    m_fieldPos = 0;
    // The cases fall through in the order the fields have in the header, so the search starts
    // after the current field and stops at the first one announced. With only name and header CRC
    // flagged, the path is Fixed, Name, Hcrc1, Hcrc2, End.
    switch (m_field) {
    case Field::Fixed:
        if (m_flags & Gzip::kFextra) {
            m_field = Field::XlenLow;
            return;
        }
        // fall through
    case Field::XlenLow:
    case Field::XlenHigh:
    case Field::Extra:
        if (m_flags & Gzip::kFname) {
            m_field = Field::Name;
            return;
        }
        // fall through
    case Field::Name:
        if (m_flags & Gzip::kFcomment) {
            m_field = Field::Comment;
            return;
        }
        // fall through
    case Field::Comment:
        if (m_flags & Gzip::kFhcrc) {
            m_field = Field::Hcrc1;
            return;
        }
        // fall through
    default:
        m_field = Field::End;
    }
}

// The member header, read as it arrives: the stored name, comment and
// extra data are skipped, never kept, so their length costs no memory.
bool HttpGunzip::header(const unsigned char*& p, unsigned& n, LogBase& log)
{
    while (n > 0 && m_field != Field::End) {
        unsigned char c = *p;
        switch (m_field) {
        case Field::Fixed:
            // Offsets 0 and 1 were checked by sniff. Offset 2 is the method, where 8 means
            // deflate, and offset 3 holds the flags that nextField reads; the other bytes are only
            // counted.
            if (m_fieldPos == 2 && c != 8)
                return fail("Invalid GZip compression method", log);
            if (m_fieldPos == 3)
                m_flags = c;
            ++p;
            --n;
            if (++m_fieldPos == 10)
                nextField();
            break;
        case Field::XlenLow:
            m_extraLeft = c;
            ++p;
            --n;
            m_field = Field::XlenHigh;
            break;
        case Field::XlenHigh:
            // The length is stored low byte first: 0x34 followed by 0x12 gives 0x1234, or 4660
            // bytes to skip.
            m_extraLeft |= (unsigned)c << 8;
            ++p;
            --n;
            m_field = Field::Extra;
            // An empty extra field ends here, without waiting for another byte to arrive.
            if (m_extraLeft == 0)
                nextField();
            break;
        case Field::Extra: {
            unsigned skip = n < m_extraLeft ? n : m_extraLeft;
            p += skip;
            n -= skip;
            m_extraLeft -= skip;
            if (m_extraLeft == 0)
                nextField();
            break;
        }
        case Field::Name:
        case Field::Comment: {
            const void* z = std::memchr(p, 0, n);
            // The terminating zero is skipped too: for "a.txt" it lies at offset 5, so 6 bytes go.
            // Without a zero in this piece everything is skipped and the field stays current for
            // the next write.
            unsigned skip = z ? (unsigned)(static_cast<const unsigned char*>(z) - p) + 1 : n;
            p += skip;
            n -= skip;
            if (z)
                nextField();
            break;
        }
        case Field::Hcrc1:
            ++p;
            --n;
            m_field = Field::Hcrc2;
            break;
        case Field::Hcrc2:
            ++p;
            --n;
            nextField();
            break;
        case Field::End:
            break;
        }
    }
    // Tested after the loop, so the state changes even when the header's last byte was also the
    // last of this write.
    if (m_field == Field::End)
        m_state = State::Deflate;
    return true;
}

bool HttpGunzip::inflate(const unsigned char*& p, unsigned& n, ProgressMonitor* pm, LogBase& log)
{
    int unused = 0;
    if (!m_inflate->inflateBlock(p, (int)n, unused, m_crc, pm, log)) {
        // The limit has logged its own line; a damaged stream logs here.
        m_state = State::Failed;
        if (m_maxDecoded == 0 || m_decodedCount <= m_maxDecoded)
            log.LogError("Failed to ungzip response data.");
        return false;
    }
    if (!m_inflate->isFinished()) {
        p += n;
        n = 0;
        return true;
    }
    // Input behind the end of the deflate data belongs to the trailer. With n at 100 and 30
    // unused, p moves on by 70 and the 30 remain for the next state.
    p += n - (unsigned)unused;
    n = (unsigned)unused;
    m_state = State::Trailer;
    return true;
}

bool HttpGunzip::trailer(const unsigned char*& p, unsigned& n, LogBase& log)
{
    // The trailer can be split over several writes, so it is gathered in a member and checked once
    // full.
    while (n > 0 && m_trailerCount < sizeof(m_trailer)) {
        m_trailer[m_trailerCount++] = *p++;
        --n;
    }
    if (m_trailerCount < sizeof(m_trailer))
        return true;
    if (!m_crc.checkTrailer(m_trailer, log))
        return fail(nullptr, log);
    m_state = State::Done;
    // Drops whatever follows the trailer in this write; the Done state ignores later writes.
    n = 0;
    return true;
}

bool HttpGunzip::finish(ProgressMonitor* pm, LogBase& log)
{
    switch (m_state) {
    case State::Sniff:
        // Too short to be gzip data: the body stands as it came.
        m_state = State::PassThrough;
        // An empty body succeeds without writing anything.
        return m_headCount == 0 || m_target.writeUBytes(m_head, m_headCount, pm, log);
    case State::PassThrough:
        return true;
    case State::Failed:
        return false;
    case State::Header:
    case State::Deflate:
    case State::Trailer:
        return fail("The gzip data ends before its member does.", log);
    case State::Done:
        break;
    }
    // Room for the whole result at once, so moving the blocks in copies
    // nothing twice.
    if (m_target.m_outputKind == 1) {
        DataBuffer* db = static_cast<OutputDataBuffer&>(m_target).getBuffer_BECAREFUL();
        // Counts what the buffer already holds as well. The sum is 64 bits wide and cannot wrap;
        // if it exceeds 32 bits, no room is reserved and the writes below decide the outcome.
        uint64_t need = (db ? db->getSize() : 0) + m_decodedCount + 8;
        if (db && need <= 0xFFFFFFFFull && !db->ensureBuffer((unsigned)need)) {
            log.LogError("Memory allocation failed.");
            return false;
        }
    }
    for (std::unique_ptr<DataBuffer>& b : m_decoded) {
        if (!m_target.writeDb(*b, nullptr, log))
            return false;
        // Each block is released once copied, so memory use falls as the loop goes on. For targets
        // other than memory the list is empty.
        b.reset();
    }
    m_decoded.clear();
    if (pm)
        pm->progressInfoInt64("UnGzippedLength", (int64_t)m_decodedCount);
    return true;
}

bool HttpGunzip::unGzipFileInPlace(const char* path, long long beginIndex, uint64_t maxDecoded, ProgressMonitor* pm,
                                   LogBase& log)
{
    return Gzip::rewriteFileThrough(
        path, beginIndex,
        [&](DataSource& src, Output& out) {
            HttpGunzip g(out, maxDecoded);
            long long copied = 0;
            // finish runs only if the whole copy succeeded, and its result decides the outcome, so
            // a file that ends inside its gzip member is reported as a failure.
            return src.copyToOutput(g, copied, pm, log) && g.finish(pm, log);
        },
        pm, log);
}
