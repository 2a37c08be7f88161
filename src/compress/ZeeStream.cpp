#include "compress/ZeeStream.h"

#include <zlib.h>

#include <cstring>
#include <new>

#include "compress/Adler32.h"
#include "frame/LogBase.h"

namespace {
// zlib's defaults for raw deflate: 32 KiB window, memory level 8.
const int kWindowBits = -15;
const int kMemLevel = 8;
// Per-message steps: stored blocks up to this size, else the fast matcher.
const unsigned int kStoredMessageMax = 63;
const int kFastLevel = 3;
}  // namespace

ZeeStream::ZeeStream()
    : m_status(kStatusBusy),
      m_core(nullptr),
      m_zlib(false),
      m_adler(1),
      next_in(nullptr),
      avail_in(0),
      total_in(0),
      next_out(nullptr),
      avail_out(0),
      total_out(0),
      m_level(6),
      m_heldPos(0)
{
}

ZeeStream::~ZeeStream()
{
    if (m_core) {
        deflateEnd(m_core);
        delete m_core;
    }
}

bool ZeeStream::zeeStreamInitialize(int level, bool zlib)
{
    if (m_core) {
        deflateEnd(m_core);
        delete m_core;
        m_core = nullptr;
    }
    if (level < 0 || level > 9)
        level = 6;
    z_stream* core = new (std::nothrow) z_stream;
    if (!core)
        return false;
    std::memset(core, 0, sizeof(*core));
    if (deflateInit2(core, level, Z_DEFLATED, kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
        delete core;
        return false;
    }
    m_core = core;
    m_zlib = zlib;
    m_level = level;
    m_status = kStatusBusy;
    m_adler = 1;
    m_held.clear();
    m_heldPos = 0;
    return true;
}

void ZeeStream::foldConsumed(const unsigned char* from, unsigned int n)
{
    if (m_zlib && from && n)
        m_adler = Adler32::update_adler32(m_adler, from, n);
}

void ZeeStream::flush_pending()
{
    unsigned int left = m_held.getSize() - m_heldPos;
    unsigned int n = left < avail_out ? left : avail_out;
    if (n && next_out) {
        std::memcpy(next_out, m_held.getData2() + m_heldPos, n);
        next_out += n;
        avail_out -= n;
        total_out += n;
        m_heldPos += n;
    }
    if (m_heldPos >= m_held.getSize()) {
        m_held.clear();
        m_heldPos = 0;
    }
}

bool ZeeStream::NextIteration(bool finish, bool& done)
{
    done = false;
    if (!m_core)
        return false;
    if (m_status == kStatusFinished && !finish)
        return false;
    if (!next_out || (!next_in && avail_in) || avail_out == 0)
        return false;

    if (m_heldPos < m_held.getSize()) {
        flush_pending();
        if (avail_out == 0)
            return true;
    }

    m_core->next_in = const_cast<Bytef*>(next_in);
    m_core->avail_in = avail_in;
    m_core->next_out = next_out;
    m_core->avail_out = avail_out;
    int rc = deflate(m_core, finish ? Z_FINISH : Z_NO_FLUSH);

    unsigned int consumed = avail_in - m_core->avail_in;
    unsigned int produced = avail_out - m_core->avail_out;
    foldConsumed(next_in, consumed);
    if (next_in)
        next_in += consumed;
    avail_in -= consumed;
    total_in += consumed;
    next_out += produced;
    avail_out -= produced;
    total_out += produced;

    if (finish && rc != Z_STREAM_ERROR)
        m_status = kStatusFinished;
    if (rc == Z_STREAM_END) {
        done = true;
        return true;
    }
    // Z_BUF_ERROR: nothing could be done (no input, nothing pending, no
    // stronger flush than the last step); Z_STREAM_ERROR: misuse.
    return rc == Z_OK;
}

bool ZeeStream::setCoreLevel(int level)
{
    if (!m_core)
        return false;
    if (level == m_level)
        return true;
    // Changing the matcher may emit what the core still buffers; keep it.
    unsigned int have = m_held.getSize();
    if (!m_held.ensureBuffer(have + 64))
        return false;
    unsigned int space = m_held.getBufSize() - have;
    m_core->next_in = nullptr;
    m_core->avail_in = 0;
    m_core->next_out = m_held.getData2() + have;
    m_core->avail_out = space;
    int rc = deflateParams(m_core, level, Z_DEFAULT_STRATEGY);
    m_held.setDataSize_CAUTION(have + (space - m_core->avail_out));
    if (rc != Z_OK)
        return false;
    m_level = level;
    return true;
}

void ZeeStream::put_CLevel(int level)
{
    if (level < 0 || level > 9)
        level = 6;
    setCoreLevel(level);
}

bool ZeeStream::NextZlibIteration(bool storeOnly, LogBase& log)
{
    if (!m_core)
        return false;
    if (!next_out || (!next_in && avail_in) || avail_out == 0)
        return false;

    // Output of the previous message first.
    if (m_heldPos < m_held.getSize()) {
        flush_pending();
        if (avail_out == 0)
            return true;
    }
    // Each step completes its message, so no input means nothing is open.
    if (avail_in == 0)
        return true;
    if (m_status == kStatusFinished) {
        log.LogError("Zlib compression stream error (2).");
        return false;
    }

    // Small messages skip match searching; the level only changes here, at a
    // flush point, where the core holds nothing.
    setCoreLevel((storeOnly || avail_in <= kStoredMessageMax) ? 0 : kFastLevel);

    // The whole message with its full flush goes into the held buffer, which
    // keeps "flush complete" unambiguous whatever the caller's window size.
    unsigned int chunk = static_cast<unsigned int>(deflateBound(m_core, avail_in)) + 64;
    for (;;) {
        unsigned int have = m_held.getSize();
        if (chunk > 0xFFFFFFFFu - have || !m_held.ensureBuffer(have + chunk)) {
            log.MemoryAllocFailed(10, chunk);
            return false;
        }
        unsigned int space = m_held.getBufSize() - have;
        m_core->next_in = const_cast<Bytef*>(next_in);
        m_core->avail_in = avail_in;
        m_core->next_out = m_held.getData2() + have;
        m_core->avail_out = space;
        int rc = deflate(m_core, Z_FULL_FLUSH);

        unsigned int consumed = avail_in - m_core->avail_in;
        foldConsumed(next_in, consumed);
        next_in += consumed;
        avail_in -= consumed;
        total_in += consumed;
        m_held.setDataSize_CAUTION(have + (space - m_core->avail_out));

        if (rc != Z_OK) {
            log.LogError("Zlib compression stream error (1).");
            return false;
        }
        if (m_core->avail_out != 0 && avail_in == 0)
            break;
        chunk = 65536;
    }
    flush_pending();
    return true;
}
