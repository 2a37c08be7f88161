/*
 * Codes a byte stream as adaptive LZW and decodes it again. Both directions pull input from a
 * DataSource in 512-byte steps and push results to an Output; the buffer and file entry points
 * wrap their arguments in such a pair and call the same two routines. The encoder finds strings in
 * a hash table and sends codes through CodeWriter, while the decoder rebuilds the same strings
 * from the codes alone. Code numbering, the moment the width grows and the padding to a group
 * boundary must therefore match on both sides: a change to one loop needs its counterpart in the
 * other.
 */
#include "compress/VornLzw.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "io/DataSource.h"
#include "io/FileDataSource.h"
#include "io/MemoryDataSource.h"
#include "io/Output.h"
#include "io/OutputDataBuffer.h"
#include "io/OutputFile.h"

namespace {

const unsigned int kMagic0 = 0x1F;
const unsigned int kMagic1 = 0x9D;
const unsigned int kBlockModeFlag = 0x80;
const unsigned int kBitsMask = 0x1F;
const int kMaxBits = 16;
// Nine bits is the smallest width that can hold the CLEAR code 256 next to the 256 literals.
const int kInitBits = 9;
const unsigned int kClear = 256;
const unsigned int kFirst = 257;
// Twice the 65536 possible codes, so at least half the slots stay empty and a probe for an absent
// string ends. It must stay a power of two, because slots are wrapped with a mask and the odd
// steps rely on it.
const unsigned int kHashSize = 1u << 17;
const unsigned int kIoStep = 512;
const unsigned int kCheckGap = 10000;

// ---------------------------------------------------------------------------
// Encoder
// ---------------------------------------------------------------------------

// Secondary probe steps, one prime per byte value; any odd step visits every
// slot of a power-of-two table.
struct ProbeSteps {
    unsigned int step[256];
    ProbeSteps()
    {
        // Trial division by odd numbers, starting at 1031: step[0] is 1031, step[1] is 1033,
        // step[2] is 1039. Since the candidates are all odd, the primes found are odd too.
        unsigned int n = 0;
        for (unsigned int c = 1031; n < 256; c += 2) {
            bool prime = true;
            for (unsigned int d = 3; d * d <= c; d += 2) {
                if (c % d == 0) {
                    prime = false;
                    break;
                }
            }
            if (prime)
                step[n++] = c;
        }
    }
};

const ProbeSteps& probeSteps()
{
    // Built on the first call and shared by later ones; nothing writes to it after construction.
    static const ProbeSteps steps;
    return steps;
}

// Bit window: codes are packed LSB first; positions are absolute bit counts
// from the start of the stream, so group alignment survives window flushes.
class CodeWriter {
public:
    // The window is checked after a write, so the buffer needs space behind it. A code touches at
    // most three bytes (7 offset bits plus 16 code bits) and padding skips fewer than 16 bytes,
    // well within the 64 that flushFull carries over.
    static const unsigned int kWindow = 512;
    static const unsigned int kRoom = kWindow + 64;

    CodeWriter(Output& out, ProgressMonitor* pm, LogBase& log)
        : m_out(out), m_pm(pm), m_log(log), m_bitPos(0), m_groupStart(0), m_base(0),
          m_bytesOut(0)
    {
        // Codes are ORed in and group padding is never written, so bytes ahead of the write
        // position must already be zero.
        std::memset(m_buf, 0, sizeof(m_buf));
    }

    // Stores a whole byte, so it may be called only before the first code, while the position is
    // byte aligned. Moving m_groupStart keeps the header out of the group arithmetic.
    void putHeaderByte(unsigned char b)
    {
        m_buf[(m_bitPos >> 3) - m_base] = b;
        m_bitPos += 8;
        m_groupStart = m_bitPos;
    }

    // Shifts the code to the current bit offset and spreads it over up to three bytes. After a
    // lone settings byte, the 9-bit codes 97 and 98 start at bits 8 and 17: the first puts 0x61 in
    // byte 1, the second has offset 1 and puts 98 << 1 = 0xC4 in byte 2. The code must fit in
    // width bits, or it would spill into its successor.
    bool putCode(unsigned int code, int width)
    {
        unsigned int idx = static_cast<unsigned int>((m_bitPos >> 3) - m_base);
        unsigned int r = static_cast<unsigned int>(m_bitPos & 7);
        uint32_t v = static_cast<uint32_t>(code) << r;
        m_buf[idx] |= static_cast<unsigned char>(v);
        m_buf[idx + 1] |= static_cast<unsigned char>(v >> 8);
        m_buf[idx + 2] |= static_cast<unsigned char>(v >> 16);
        m_bitPos += static_cast<unsigned int>(width);
        return flushFull();
    }

    // Leaves the rest of the current group as zero bits; the next code
    // starts a new group.
    bool skipToGroupEnd(int width)
    {
        // Eight codes of one width fill exactly width bytes. At width 16 a group has 128 bits;
        // with 5 codes in it, 80 are used and 48 are skipped. A position already on the boundary
        // skips nothing.
        uint64_t g = static_cast<uint64_t>(width) * 8;
        uint64_t used = m_bitPos - m_groupStart;
        uint64_t rem = used % g;
        if (rem)
            m_bitPos += g - rem;
        m_groupStart = m_bitPos;
        return flushFull();
    }

    // Output bytes so far, including those still in the window.
    uint64_t bytesOut() const { return m_bytesOut + ((m_bitPos >> 3) - m_base); }

    // Rounds up so that a partly filled last byte goes out with zero high bits. It has to be the
    // last call: m_base then lies past that byte, and a further code would be indexed in front of
    // the buffer.
    bool finish()
    {
        unsigned int n = static_cast<unsigned int>(((m_bitPos + 7) >> 3) - m_base);
        if (n == 0)
            return true;
        if (!m_out.writeUBytes(m_buf, n, m_pm, m_log))
            return false;
        m_bytesOut += n;
        m_base += n;
        return true;
    }

private:
    bool flushFull()
    {
        // The shift counts completed bytes, so a byte still being filled stays in the window. The
        // tail moves to the front and the space behind it is zeroed again for the OR in putCode.
        while ((m_bitPos >> 3) - m_base >= kWindow) {
            if (!m_out.writeUBytes(m_buf, kWindow, m_pm, m_log))
                return false;
            m_bytesOut += kWindow;
            m_base += kWindow;
            std::memmove(m_buf, m_buf + kWindow, kRoom - kWindow);
            std::memset(m_buf + (kRoom - kWindow), 0, kWindow);
        }
        return true;
    }

    Output& m_out;
    ProgressMonitor* m_pm;
    LogBase& m_log;
    uint64_t m_bitPos;
    uint64_t m_groupStart;
    uint64_t m_base;   // absolute byte index of m_buf[0]
    uint64_t m_bytesOut;
    unsigned char m_buf[kRoom + kWindow];
};

// Decoded-string stack and prefix/suffix tables of the decoder.
struct DecodeTables {
    // Code n stands for the string of code prefix[n] followed by the byte suffix[n]. Codes end at
    // 65535, so 16 bits hold a prefix.
    uint16_t prefix[kHashSize];
    unsigned char suffix[kHashSize];
    // Filled from the top down: walking the prefixes gives a string's bytes last to first, and
    // they then lie in reading order from the lowest used index.
    unsigned char stack[kHashSize];
};

struct EncodeTables {
    int32_t key[kHashSize];     // -1 empty, else (byte << 16) | prefix
    uint16_t code[kHashSize];
};

void clearHash(EncodeTables& t)
{
    // Resetting the keys is enough, since code[] is read only in a slot whose key matched.
    for (unsigned int i = 0; i < kHashSize; ++i)
        t.key[i] = -1;
}

}  // namespace

bool VornLzw::compressLzwSource(DataSource& src, Output& out, bool withMagic, LogBase& log,
                                ProgressMonitor* pm)
{
    // The tables take 768 KiB, too much for many thread stacks, hence the heap.
    std::unique_ptr<EncodeTables> tab(new (std::nothrow) EncodeTables);
    std::unique_ptr<CodeWriter> wr(new (std::nothrow) CodeWriter(out, pm, log));
    if (!tab || !wr)
        return false;
    clearHash(*tab);
    const ProbeSteps& steps = probeSteps();

    if (withMagic) {
        wr->putHeaderByte(static_cast<unsigned char>(kMagic0));
        wr->putHeaderByte(static_cast<unsigned char>(kMagic1));
    }
    // Gives 0x80 | 16 = 0x90. An empty source still gets this header, followed by no codes.
    wr->putHeaderByte(static_cast<unsigned char>(kBlockModeFlag | kMaxBits));

    int width = kInitBits;
    unsigned int freeEnt = kFirst;
    // The encoder adds a string with each code it sends, the decoder only once it has the
    // following code, so the encoder runs one entry ahead. Its limit is 513 where the decoder
    // widens at 512; without the extra one the two would change width at different codes.
    uint64_t changePoint = (1u << kInitBits) + 1;   // 513
    bool filling = true;
    uint64_t checkPoint = kCheckGap;
    uint64_t lastRatio = 0;
    uint64_t bytesIn = 0;
    bool haveEnt = false;
    unsigned int ent = 0;

    unsigned char inBuf[kIoStep];
    for (;;) {
        unsigned int got = 0;
        bool eof = false;
        if (!src.readSource2(reinterpret_cast<char*>(inBuf), kIoStep, got, eof, pm, log))
            return false;
        // The end is taken from an empty read, not from eof, so data delivered together with eof
        // is still coded.
        if (got == 0)
            break;
        unsigned int i = 0;
        if (!haveEnt) {
            ent = inBuf[0];
            haveEnt = true;
            ++bytesIn;
            i = 1;
        }
        for (; i < got; ++i) {
            unsigned int c = inBuf[i];
            ++bytesIn;
            // Byte and prefix give a unique non-negative key: prefix 97 with byte 98 is 0x620061.
            // The largest is 0xFFFFFF, so no key equals the empty mark -1.
            int32_t key = static_cast<int32_t>((c << 16) | ent);
            unsigned int h = ((c << 9) ^ ent) & (kHashSize - 1);
            unsigned int step = steps.step[c];
            bool hit = false;
            // Ends on the matching string or on an empty slot; in the second case h is where the
            // new string is stored below.
            while (tab->key[h] != -1) {
                if (tab->key[h] == key) {
                    hit = true;
                    break;
                }
                h = (h + step) & (kHashSize - 1);
            }
            if (hit) {
                // The longer string is known, so nothing is sent yet; ent holds the longest match
                // so far. For "aaa" the output is 97, which defines 257 as "aa", and then 257.
                ent = tab->code[h];
                continue;
            }
            if (!wr->putCode(ent, width))
                return false;
            if (filling && freeEnt < (1u << kMaxBits)) {
                tab->key[h] = key;
                tab->code[h] = static_cast<uint16_t>(freeEnt);
                ++freeEnt;
            }
            ent = c;
            // Width changes and ratio checks happen right after a code went
            // out (the decoder widens before reading the following code), so
            // also before the final code.
            if (freeEnt >= changePoint) {
                if (width < kMaxBits) {
                    if (!wr->skipToGroupEnd(width))
                        return false;
                    ++width;
                    // Width 10 lasts until 1025. At 16 bits no wider code exists, so the limit
                    // becomes 65536, where the table is full and filling stops.
                    changePoint = (width < kMaxBits) ? (1u << width) + 1 : (1u << kMaxBits);
                } else {
                    changePoint = UINT64_MAX;
                    filling = false;
                }
            }
            // Compression is judged only with a full table, at least 10000 input bytes apart; a
            // table still filling is left to grow.
            if (!filling && bytesIn >= checkPoint) {
                checkPoint = bytesIn + kCheckGap;
                uint64_t outBytes = wr->bytesOut();
                uint64_t ratio;
                // The ratio is input over output times 256: 1,000,000 bytes in and 400,000 out
                // give 640, meaning 2.5 to 1. For larger inputs the output is divided by 256
                // instead of scaling the input.
                if (bytesIn <= 0x7FFFFF) {
                    ratio = outBytes ? (bytesIn << 8) / outBytes : 0x7FFFFFFF;
                } else {
                    uint64_t d = outBytes >> 8;
                    ratio = d ? bytesIn / d : 0x7FFFFFFF;
                }
                if (ratio >= lastRatio) {
                    lastRatio = ratio;
                } else {
                    // Compression got worse: start a fresh table.
                    if (!wr->putCode(kClear, width))
                        return false;
                    clearHash(*tab);
                    // The padding must be computed with the old width, because the decoder reads
                    // CLEAR and skips its group at that width before it returns to 9 bits. The
                    // pending ent is a single byte here, so it remains valid with the emptied
                    // table.
                    if (!wr->skipToGroupEnd(width))
                        return false;
                    width = kInitBits;
                    freeEnt = kFirst;
                    changePoint = (1u << kInitBits) + 1;
                    filling = true;
                    lastRatio = 0;
                }
            }
        }
    }
    // The last match has no following byte to push it out. The width is already right for it, as
    // changes are made directly after the previous code.
    if (haveEnt && !wr->putCode(ent, width))
        return false;
    return wr->finish();
}

bool VornLzw::decompressLzwSource(DataSource& src, Output& out, bool withMagic, LogBase& log,
                                  ProgressMonitor* pm)
{
    std::unique_ptr<DecodeTables> tab(new (std::nothrow) DecodeTables);
    if (!tab)
        return false;

    // Unconsumed input: inBuf[0] is the byte at absolute index inBase.
    const unsigned int kInRoom = 4 * kIoStep;
    unsigned char inBuf[kInRoom];
    unsigned int have = 0;
    uint64_t inBase = 0;
    bool srcEnded = false;

    // Appends up to 512 bytes behind the unread ones. An eof that arrives with data still lets
    // that data be decoded. For the header the caller writes the error message, so the details are
    // left out.
    auto readMore = [&](bool header) -> bool {
        unsigned int got = 0;
        bool eof = false;
        bool ok = src.readSource2(reinterpret_cast<char*>(inBuf + have), kIoStep, got, eof, pm,
                                  log);
        if (!ok) {
            if (!header) {
                log.LogError("Failed to read more from LZW source.");
                log.LogDataLong("eof", eof ? 1 : 0);
                log.LogDataLong("readSuccess", 0);
                log.LogDataLong("numBytesReceived", static_cast<long>(got));
            }
            return false;
        }
        have += got;
        if (got == 0 || eof)
            srcEnded = true;
        return true;
    };

    // The header: 1F 9D and the settings byte, or the settings byte alone.
    const unsigned int hdrLen = withMagic ? 3 : 1;
    // One read may bring fewer bytes than the header needs, hence the loop. Code bytes that arrive
    // with it stay in inBuf for getCode.
    while (have < hdrLen && !srcEnded) {
        if (!readMore(true)) {
            log.LogError("Failed to read header.");
            return false;
        }
    }
    if (have < hdrLen) {
        log.LogError("Failed to read header.");
        return false;
    }
    if (withMagic && (inBuf[0] != kMagic0 || inBuf[1] != kMagic1)) {
        log.LogError("Invalid header.");
        return false;
    }
    unsigned int settings = inBuf[hdrLen - 1];
    int maxBits = static_cast<int>(settings & kBitsMask);
    bool blockMode = (settings & kBlockModeFlag) != 0;
    // The prefix table stores 16-bit codes and getCode assembles 24 bits, enough for 16 plus an
    // offset of up to 7.
    if (maxBits > kMaxBits) {
        log.LogError("maxbits too large.");
        log.LogDataLong("maxbits", maxBits);
        return false;
    }
    const uint64_t maxMaxCode = 1u << maxBits;

    uint64_t bitPos = static_cast<uint64_t>(hdrLen) * 8;
    uint64_t groupStart = bitPos;
    int width = kInitBits;
    uint64_t maxCode = (width == maxBits) ? maxMaxCode : (1u << width) - 1;
    // Without block mode there is no CLEAR code, and 256 is the first ordinary string.
    unsigned int freeEnt = blockMode ? kFirst : 256;

    unsigned char outBuf[kIoStep];
    unsigned int outLen = 0;
    // Collects output into 512-byte writes. When decoding stops with an error, the bytes still
    // waiting here are not written.
    auto emit = [&](const unsigned char* p, unsigned int n) -> bool {
        while (n) {
            unsigned int take = kIoStep - outLen;
            if (take > n)
                take = n;
            std::memcpy(outBuf + outLen, p, take);
            outLen += take;
            p += take;
            n -= take;
            if (outLen == kIoStep) {
                if (!out.writeUBytes(outBuf, outLen, pm, log)) {
                    log.LogError("Failed to write more to LZW output.");
                    return false;
                }
                outLen = 0;
            }
        }
        return true;
    };

    // Counterpart of skipToGroupEnd. Without block mode the first widening comes after 257 codes:
    // 2313 bits, 9 of them in a new 72-bit group, so 63 are skipped.
    auto skipGroup = [&]() {
        uint64_t g = static_cast<uint64_t>(width) * 8;
        uint64_t rem = (bitPos - groupStart) % g;
        if (rem)
            bitPos += g - rem;
        groupStart = bitPos;
    };

    // Next code at the current width; false at the end of the input (or a
    // read failure, flagged through readFailed).
    bool readFailed = false;
    auto getCode = [&](unsigned int& code) -> bool {
        // A code is taken only when the byte with its last bit has arrived. Leftover bits too few
        // for a whole code end the stream without an error.
        uint64_t lastByte = (bitPos + static_cast<unsigned int>(width) - 1) >> 3;
        while (lastByte >= inBase + have) {
            if (srcEnded)
                return false;
            // Drop consumed bytes (skipped ones included) before refilling.
            uint64_t keepFrom = bitPos >> 3;
            // A group skip can put the position beyond everything read so far; the buffer is then
            // emptied and the loop reads on until it catches up.
            if (keepFrom >= inBase + have) {
                inBase += have;
                have = 0;
            } else if (keepFrom > inBase) {
                unsigned int drop = static_cast<unsigned int>(keepFrom - inBase);
                std::memmove(inBuf, inBuf + drop, have - drop);
                have -= drop;
                inBase = keepFrom;
            }
            if (!readMore(false)) {
                readFailed = true;
                return false;
            }
        }
        unsigned int idx = static_cast<unsigned int>((bitPos >> 3) - inBase);
        unsigned int r = static_cast<unsigned int>(bitPos & 7);
        uint32_t v = inBuf[idx];
        if (idx + 1 < have)
            v |= static_cast<uint32_t>(inBuf[idx + 1]) << 8;
        if (idx + 2 < have)
            v |= static_cast<uint32_t>(inBuf[idx + 2]) << 16;
        code = (v >> r) & ((1u << width) - 1);
        bitPos += static_cast<unsigned int>(width);
        return true;
    };

    bool first = true;
    unsigned int oldCode = 0;
    unsigned char finChar = 0;
    for (;;) {
        // Done before reading, since the next code already has the new width. At the largest width
        // maxCode equals the entry limit itself, which freeEnt cannot exceed, so the width stops
        // there.
        if (freeEnt > maxCode) {
            skipGroup();
            ++width;
            maxCode = (width == maxBits) ? maxMaxCode : (1u << width) - 1;
        }
        unsigned int code = 0;
        if (!getCode(code)) {
            if (readFailed)
                return false;
            break;
        }
        if (first) {
            // A stream starts with a literal; anything else names no string.
            if (code > 255) {
                log.LogError("Internal LZW failure.");
                log.LogDataLong("code", static_cast<long>(code));
                return false;
            }
            // The first code defines no string, because there is no previous one to extend;
            // freeEnt stays put.
            first = false;
            oldCode = code;
            finChar = static_cast<unsigned char>(code);
            if (!emit(&finChar, 1))
                return false;
            continue;
        }
        if (blockMode && code == kClear) {
            // Restarts at 256, not 257: the next code has no valid predecessor, yet the code below
            // will add an entry for it. That entry lands on 256, which block mode never looks up,
            // and real strings begin at 257 again.
            freeEnt = 256;
            skipGroup();
            width = kInitBits;
            maxCode = (width == maxBits) ? maxMaxCode : (1u << width) - 1;
            continue;
        }
        if (code > freeEnt) {
            log.LogError("Internal LZW failure.");
            log.LogDataLong("code", static_cast<long>(code));
            return false;
        }
        unsigned int inCode = code;
        unsigned int sp = kHashSize;
        // The encoder can use a string right after defining it. For "aaa" the codes are 97 and
        // 257: 257 is not in the table yet, so finChar 'a' is pushed and code 97 supplies the
        // other 'a', giving "aa".
        if (code == freeEnt) {
            // The string being defined: the previous one plus its first byte.
            tab->stack[--sp] = finChar;
            code = oldCode;
        }
        while (code >= 256) {
            // Bounds the prefix walk by the stack size, so a chain that is too long becomes an
            // error instead of a write in front of the array.
            if (sp == 0) {
                log.LogError("Internal LZW failure.");
                return false;
            }
            tab->stack[--sp] = tab->suffix[code];
            code = tab->prefix[code];
        }
        if (sp == 0) {
            log.LogError("Internal LZW failure.");
            return false;
        }
        finChar = static_cast<unsigned char>(code);
        tab->stack[--sp] = finChar;
        if (!emit(tab->stack + sp, kHashSize - sp))
            return false;
        // The new entry is the previous string plus the first byte of the current one, which is
        // known only now. A full table stays as it is, and decoding goes on with it until a CLEAR.
        if (freeEnt < maxMaxCode) {
            tab->prefix[freeEnt] = static_cast<uint16_t>(oldCode);
            tab->suffix[freeEnt] = finChar;
            ++freeEnt;
        }
        // Uses inCode because the walk has reduced code to the string's first byte.
        oldCode = inCode;
    }
    if (outLen && !out.writeUBytes(outBuf, outLen, pm, log)) {
        log.LogError("Failed to write final amount to LZW output.");
        return false;
    }
    return true;
}

bool VornLzw::CompressLzw(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm)
{
    return compressLzwSource(src, out, false, log, pm);
}

bool VornLzw::UncompressLzw(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm)
{
    // Input that begins with the magic does not fit here: 0x1F would be read as the settings byte,
    // giving 31 maximum bits, and be refused.
    return decompressLzwSource(src, out, false, log, pm);
}

bool VornLzw::CompressDb(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    // Without this test an empty buffer would produce a lone settings byte.
    if (in.getSize() == 0)
        return true;
    MemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    OutputDataBuffer sink(&out);
    return compressLzwSource(src, sink, false, log, pm);
}

bool VornLzw::UncompressDb(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    // Empty input succeeds here, whereas decompressLzwSource fails when the settings byte is
    // absent.
    if (in.getSize() == 0)
        return true;
    MemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    OutputDataBuffer sink(&out);
    return decompressLzwSource(src, sink, false, log, pm);
}

namespace {

// The input first, then the output (replacing an existing file).
OutputFile* openLzwFilePair(XString& inPath, XString& outPath, FileDataSource& src,
                            LogBase& log, ProgressMonitor* pm)
{
    // With this order an input that cannot be opened leaves an existing output file untouched.
    if (!src.openDataSourceFile(inPath, log))
        return nullptr;
    if (pm) {
        long long size = src.getFileSize64(&log);
        // An unknown size, reported as negative, becomes a progress total of 0.
        pm->progressReset(size < 0 ? 0 : size, log);
    }
    bool ok = false;
    int errCode = 0;
    OutputFile* dst = new (std::nothrow) OutputFile(outPath.getUtf8(), 1, ok, errCode, log);
    if (!dst) {
        log.MemoryAllocFailed(41, static_cast<unsigned int>(sizeof(OutputFile)));
        return nullptr;
    }
    // The constructor reports failure through ok, so an object can exist without a usable file; it
    // is deleted here. On success the caller owns the result.
    if (!ok) {
        delete dst;
        return nullptr;
    }
    return dst;
}

}  // namespace

bool VornLzw::CompressFileLzw(XString& inPath, XString& outPath, LogBase& log,
                              ProgressMonitor* pm)
{
    FileDataSource src;
    // A null result covers failure of either file, and nothing has been coded by then.
    std::unique_ptr<OutputFile> dst(openLzwFilePair(inPath, outPath, src, log, pm));
    if (!dst)
        return false;
    return compressLzwSource(src, *dst, false, log, pm);
}

bool VornLzw::UncompressFileLzw(XString& inPath, XString& outPath, LogBase& log,
                                ProgressMonitor* pm)
{
    FileDataSource src;
    std::unique_ptr<OutputFile> dst(openLzwFilePair(inPath, outPath, src, log, pm));
    if (!dst)
        return false;
    return decompressLzwSource(src, *dst, false, log, pm);
}
