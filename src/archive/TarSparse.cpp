/*
 * Rebuilds a sparse file while its stored bytes stream through. begin() comes first and finish()
 * last; between them _writeBytes() takes the data in pieces of any size, reads off a leading text
 * map if there is one, then walks the segments, with moveTo() making the hole before each. The
 * place in the map (m_seg, m_segDone) and in the rebuilt file (m_filePos) carries over from call
 * to call. A bad map or surplus data sets m_bad, after which writes and finish() fail.
 */
#include "archive/TarSparse.h"

#include <cstring>

#include "frame/LogBase.h"
#include "io/OutputFile.h"

namespace {

const int64_t kBlock = TarHeader::kBlockSize;
// Longest line of a pax 1.0 map: a 64-bit decimal number and its newline.
const unsigned int kMaxMapLine = 24;
// Largest file rebuilt into memory (its holes are written out as zeros).
const uint64_t kMaxInMemory = 0x7FFFFFFFu;

}  // namespace

TarSparseOutput::TarSparseOutput(Output& target, OutputFile* file, const TarHeader& h)
    : m_target(target),
      m_file(file),
      m_map(h.m_sparseMapInData ? std::vector<TarSparseSegment>() : h.m_sparseMap),
      m_realSize(h.m_realSize),
      m_readingMap(h.m_sparseMapInData),
      m_mapDone(false),
      m_mapNumbers(0),
      m_mapCount(0),
      m_mapBytes(0),
      m_mapSkip(0),
      m_seg(0),
      m_segDone(0),
      m_filePos(0),
      m_bad(false)
{
}

TarSparseOutput::~TarSparseOutput() {}

bool TarSparseOutput::begin(LogBase& log)
{
    // Holes written as zeros into memory: the file must fit a buffer, and
    // a few stored bytes must not claim gigabytes of it.
    if (!m_file && m_realSize > static_cast<int64_t>(kMaxInMemory)) {
        log.LogError("The sparse TAR member is too large to rebuild in memory.");
        log.LogDataInt64("realSize", m_realSize);
        m_bad = true;
    }
    if (!m_bad && !m_readingMap && !mapIsSound(m_map, m_realSize, log))
        m_bad = true;
    return !m_bad;
}

bool TarSparseOutput::mapIsSound(const std::vector<TarSparseSegment>& map, int64_t realSize, LogBase& log)
{
    int64_t end = 0;
    for (const TarSparseSegment& s : map) {
        // The length is checked first so that realSize - length cannot overflow, and offset +
        // length is never formed for an unchecked segment. With a real size of 100, {0,10} then
        // {10,5} passes, as touching segments are allowed, while {0,10} then {8,5} fails because 8
        // is below the end 10.
        if (s.offset < end || s.length < 0 || s.length > realSize || s.offset > realSize - s.length) {
            log.LogError("The sparse map of a TAR member is out of order or runs past the file's end.");
            log.LogDataInt64("segmentOffset", s.offset);
            log.LogDataInt64("segmentLength", s.length);
            log.LogDataInt64("realSize", realSize);
            return false;
        }
        end = s.offset + s.length;
    }
    return true;
}

bool TarSparseOutput::readMapText(const unsigned char*& p, unsigned int& n, LogBase& log)
{
    // A number may be split between two calls: its digits wait in m_mapLine until the newline
    // arrives.
    while (n > 0 && !m_mapDone) {
        const unsigned char c = *p++;
        --n;
        ++m_mapBytes;
        if (c != '\n') {
            if (c < '0' || c > '9' || m_mapLine.getSize() >= kMaxMapLine) {
                log.LogError("Malformed sparse map at the start of a TAR member's data.");
                return false;
            }
            m_mapLine.appendChar(static_cast<char>(c));
            continue;
        }
        if (m_mapLine.getSize() == 0) {
            log.LogError("Malformed sparse map at the start of a TAR member's data.");
            return false;
        }
        int64_t v = 0;
        for (const char* d = m_mapLine.getString(); *d; ++d) {
            // Keeps v * 10 + 9 within int64_t, so the next digit cannot overflow whatever it is.
            if (v > (INT64_MAX - 9) / 10) {
                log.LogError("Number too large in a sparse map.");
                return false;
            }
            v = v * 10 + (*d - '0');
        }
        m_mapLine.clear();
        if (m_mapNumbers == 0) {
            if (v > static_cast<int64_t>(TarHeader::kMaxSparseSegments)) {
                log.LogError("Too many segments in a sparse TAR member.");
                return false;
            }
            m_mapCount = v;
        } else if (m_mapNumbers % 2 == 1) {
            m_map.push_back(TarSparseSegment{v, 0});
        } else {
            m_map.back().length = v;
        }
        ++m_mapNumbers;
        // One count plus two numbers per segment. The map "2\n0\n5\n100\n3\n" is complete after
        // its fifth number; it took 12 bytes, so with 512-byte blocks 500 bytes of padding follow.
        // A count of 0 completes the map at once.
        if (m_mapNumbers == 1 + 2 * m_mapCount) {
            m_mapDone = true;
            if (!mapIsSound(m_map, m_realSize, log))
                return false;
            // The map fills whole blocks of the data.
            m_mapSkip = (kBlock - m_mapBytes % kBlock) % kBlock;
        }
    }
    if (m_mapDone) {
        // The padding can also span calls, so m_readingMap stays set until the last of it is
        // dropped. What is left in n is then segment data.
        unsigned int k = m_mapSkip < n ? static_cast<unsigned int>(m_mapSkip) : n;
        p += k;
        n -= k;
        m_mapSkip -= k;
        if (m_mapSkip == 0)
            m_readingMap = false;
    }
    return true;
}

bool TarSparseOutput::moveTo(int64_t filePos, ProgressMonitor* pm, LogBase& log)
{
    // Nothing to do inside a segment or between touching ones. A sound map never asks to go back.
    if (filePos <= m_filePos)
        return true;
    if (m_file) {
        if (!m_file->fseekAbsolute64(filePos, log))
            return false;
        m_filePos = filePos;
        return true;
    }
    static const char kZeros[4096] = {0};
    // A hole of 10000 bytes goes out as 4096, 4096 and 1808 zeros.
    while (m_filePos < filePos) {
        int64_t k = filePos - m_filePos;
        if (k > static_cast<int64_t>(sizeof(kZeros)))
            k = sizeof(kZeros);
        if (!m_target.writeBytes(kZeros, static_cast<unsigned int>(k), pm, log))
            return false;
        m_filePos += k;
    }
    return true;
}

bool TarSparseOutput::_writeBytes(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    if (m_bad)
        return false;
    if (m_readingMap) {
        if (!readMapText(p, n, log)) {
            m_bad = true;
            return false;
        }
        if (m_readingMap)
            return true;
    }
    while (n > 0) {
        // A loop, not a single test, because a map may hold several empty segments in a row.
        // Afterwards the current segment still wants at least one byte, so each pass below makes
        // progress.
        while (m_seg < m_map.size() && m_segDone == m_map[m_seg].length) {
            ++m_seg;
            m_segDone = 0;
        }
        if (m_seg >= m_map.size()) {
            log.LogError("A sparse TAR member holds more data than its map describes.");
            m_bad = true;
            return false;
        }
        const TarSparseSegment& s = m_map[m_seg];
        if (!moveTo(s.offset + m_segDone, pm, log))
            return false;
        int64_t k = s.length - m_segDone;
        if (k > n)
            k = n;
        if (!m_target.writeBytes(reinterpret_cast<const char*>(p), static_cast<unsigned int>(k), pm, log))
            return false;
        p += k;
        n -= static_cast<unsigned int>(k);
        m_segDone += k;
        m_filePos += k;
    }
    return true;
}

bool TarSparseOutput::finish(ProgressMonitor* pm, LogBase& log)
{
    if (m_bad)
        return false;
    // Empty segments at the end of the map get no data, so no write steps past them; without this
    // they would count as missing data.
    while (m_seg < m_map.size() && m_segDone == m_map[m_seg].length) {
        ++m_seg;
        m_segDone = 0;
    }
    if (m_readingMap || m_seg < m_map.size()) {
        log.LogError("A sparse TAR member ends before the data its map describes.");
        return false;
    }
    if (m_file) {
        // Seeking past the end does not lengthen a file by itself, so a trailing hole is made by
        // setting the size.
        if (m_filePos < m_realSize && !m_file->truncate(m_realSize, log))
            return false;
        m_filePos = m_realSize;
        return true;
    }
    return moveTo(m_realSize, pm, log);
}
