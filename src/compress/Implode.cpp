/*
 * Decodes a bit stream of literals and back-references and appends the bytes to a DataBuffer.
 * UnImplode2 loads two or three code trees from the head of the data that SetCompressedData
 * supplied, then reads symbols from the same stream until its bits run out. Decoded bytes wait in
 * a staging buffer until FlushOutput moves them to the output. The output doubles as the history
 * that matches copy from, so staged bytes must be flushed before a match is resolved.
 */
#include "compress/Implode.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "frame/LogBase.h"

namespace {
const unsigned int kLitTreeSize = 256;
const unsigned int kSmallTreeSize = 64;
const unsigned int kMaxBitLength = 16;
const unsigned int kLongLength = 63;    // a length-tree value followed by a raw byte
}  // namespace

Implode::Implode()
    : m_staging(new (std::nothrow) unsigned char[kBufSize]),
      m_matchBuf(new (std::nothrow) unsigned char[kBufSize]),
      m_stagePos(0),
      m_maxOut(0),
      m_produced(0),
      m_data(nullptr),
      m_size(0),
      m_readPos(0),
      m_litTree(),
      m_lengthTree(),
      m_distTree(),
      m_literalTree(false),
      m_dict8k(false),
      m_minMatch(2),
      m_distLowBits(6),
      m_bitBuf(0),
      m_bitCount(0),
      m_eof(false)
{
}

Implode::~Implode()
{
    delete[] m_staging;
    delete[] m_matchBuf;
}

void Implode::SetCompressedData(const unsigned char* data, unsigned int size)
{
    m_data = data;
    // Null data counts as empty input, so the first read reports the end instead of touching the
    // pointer.
    m_size = data ? size : 0;
    m_readPos = 0;
}

unsigned int Implode::FillBitBuffer(int nbits)
{
    // Each new byte goes above the bits already held. At most 15 + 8 = 23 bits are ever buffered
    // for a 16-bit request, so the 32-bit buffer cannot overflow.
    while (m_bitCount < nbits && m_readPos < m_size) {
        m_bitBuf |= static_cast<unsigned int>(m_data[m_readPos++]) << m_bitCount;
        m_bitCount += 8;
    }
    if (m_bitCount < nbits) {
        // The flag stays set until the next UnImplode2 call, so callers can do several reads and
        // test it once before using the values.
        m_eof = true;
        unsigned int v = m_bitBuf;
        m_bitBuf = 0;
        m_bitCount = 0;
        return v;
    }
    unsigned int v = m_bitBuf & ((1u << nbits) - 1u);
    m_bitBuf >>= nbits;
    m_bitCount -= nbits;
    return v;
}

bool Implode::ReadLengths(ShannonFanoTree& tree)
{
    unsigned int descBytes = FillBitBuffer(8) + 1;
    unsigned int n = 0;
    for (unsigned int i = 0; i < descBytes; ++i) {
        unsigned int b = FillBitBuffer(8);
        // The low nibble is a code length less one, the high nibble a repeat count less one: 0x23
        // gives three values in a row a length of 4.
        unsigned int len = (b & 15u) + 1;
        unsigned int run = (b >> 4) + 1;
        // The check comes before the run is written, since entries holds 256 and the data chooses
        // the run lengths.
        if (n + run > 256)
            return false;
        for (unsigned int k = 0; k < run; ++k, ++n) {
            tree.entries[n].value = static_cast<unsigned char>(n);
            tree.entries[n].bitLength = static_cast<unsigned char>(len);
            tree.entries[n].code = 0;
        }
    }
    tree.count = n;
    return true;
}

bool Implode::SortLengths(ShannonFanoTree& tree)
{
    if (tree.count > 256)
        return false;
    // Shell sort with halving gaps, by bit length, then by value.
    auto less = [](const ShannonFanoEntry& a, const ShannonFanoEntry& b) {
        // Shell sort is not stable, so ties need the value as a second key; GenerateTrees hands
        // out codes by position, and another order would give symbols the wrong codes.
        return a.bitLength != b.bitLength ? a.bitLength < b.bitLength : a.value < b.value;
    };
    unsigned int n = tree.count;
    for (unsigned int gap = n / 2; gap > 0; gap /= 2) {
        for (unsigned int i = gap; i < n; ++i) {
            ShannonFanoEntry t = tree.entries[i];
            unsigned int j = i;
            while (j >= gap && less(t, tree.entries[j - gap])) {
                tree.entries[j] = tree.entries[j - gap];
                j -= gap;
            }
            tree.entries[j] = t;
        }
    }
    unsigned int k = 0;
    // Lengths 1, 2, 2 give firstOfLength[1] = 0, [2] = 1 and [3] to [17] = 3. A length without
    // codes gets an empty range, and slot 17 closes the range of length 16.
    for (unsigned int len = 0; len <= kMaxBitLength + 1; ++len) {
        while (k < n && tree.entries[k].bitLength < len)
            ++k;
        tree.firstOfLength[len] = static_cast<unsigned short>(k);
    }
    return true;
}

void Implode::GenerateTrees(ShannonFanoTree& tree)
{
    // From the longest code to the shortest: each code is the previous one
    // plus 2^(16 - length of the previous run).
    unsigned int code = 0;
    unsigned int increment = 0;
    unsigned int lastLength = 0;
    for (unsigned int i = tree.count; i-- > 0;) {
        // The step added here still belongs to the entry handled before, so it must precede the
        // length change below. For sorted lengths 1, 2, 2 the codes from last to first are 0,
        // 0x4000 and 0x8000, left-aligned in 16 bits.
        code += increment;
        if (tree.entries[i].bitLength != lastLength) {
            lastLength = tree.entries[i].bitLength;
            increment = 1u << (16 - lastLength);
        }
        tree.entries[i].code = static_cast<unsigned short>(code);
    }
}

void Implode::ReverseBits(ShannonFanoTree& tree)
{
    for (unsigned int i = 0; i < tree.count; ++i) {
        unsigned int c = tree.entries[i].code, r = 0;
        // Reversing all 16 bits moves a left-aligned code down to bit 0: 0x4000 of length 2
        // becomes 2, which is what ReadTree2 holds after reading a 0 and then a 1.
        for (int b = 0; b < 16; ++b) {
            r = (r << 1) | (c & 1u);
            c >>= 1;
        }
        tree.entries[i].code = static_cast<unsigned short>(r);
    }
}

bool Implode::LoadTree(ShannonFanoTree& tree, unsigned int count, LogBase& log)
{
    (void)count;   // a description holds its own number of values
    if (!ReadLengths(tree)) {
        log.LogError("(Implode) ReadLengths failed.");
        return false;
    }
    if (!SortLengths(tree)) {
        log.LogError("(Implode) SortLengths failed.");
        return false;
    }
    GenerateTrees(tree);
    ReverseBits(tree);
    // A description cut off by the end of the data is no tree.
    return !m_eof;
}

bool Implode::LoadTrees(bool dict8k, bool literalTree, LogBase& log)
{
    m_literalTree = literalTree;
    m_dict8k = dict8k;
    m_minMatch = literalTree ? 3 : 2;
    m_distLowBits = dict8k ? 7 : 6;
    // The trees are read in the order they are stored. Without a literal tree m_litTree is left
    // untouched, and literals are read as 8 plain bits.
    if (literalTree && !LoadTree(m_litTree, kLitTreeSize, log)) {
        log.LogError("(Implode) Loading of LitTree failed.");
        return false;
    }
    if (!LoadTree(m_lengthTree, kSmallTreeSize, log)) {
        log.LogError("(Implode) Loading of LengthTree failed.");
        return false;
    }
    if (!LoadTree(m_distTree, kSmallTreeSize, log)) {
        log.LogError("(Implode) Loading of DistanceTree failed.");
        return false;
    }
    return true;
}

bool Implode::ReadTree2(ShannonFanoTree& tree, unsigned int& value)
{
    unsigned int bits = 0;
    for (unsigned int n = 1; n <= kMaxBitLength; ++n) {
        // The code grows upward one bit at a time, and at each length only the entries of that
        // length are compared, so a shorter code is found first.
        bits |= FillBitBuffer(1) << (n - 1);
        if (m_eof)
            return false;
        for (unsigned int i = tree.firstOfLength[n]; i < tree.firstOfLength[n + 1]; ++i) {
            if (tree.entries[i].code == bits) {
                value = tree.entries[i].value;
                return true;
            }
        }
    }
    return false;
}

bool Implode::FlushOutput(DataBuffer& out)
{
    if (m_stagePos == 0)
        return true;
    m_produced += m_stagePos;
    // The limit is tested before the append, so a batch that would cross it is dropped whole; 0
    // means no limit.
    if (m_maxOut && m_produced > m_maxOut) {
        m_stagePos = 0;
        return false;
    }
    bool ok = out.append(m_staging, m_stagePos);
    m_stagePos = 0;
    return ok;
}

bool Implode::OUTB(unsigned char c, DataBuffer& out)
{
    m_staging[m_stagePos++] = c;
    // Flushing as soon as the buffer fills keeps a free slot for the next call.
    return m_stagePos < kBufSize || FlushOutput(out);
}

bool Implode::UnImplode2(bool dict8k, bool literalTree, LogBase& log, DataBuffer& out)
{
    // The constructor allocates without throwing, so a failed allocation shows up here.
    if (!m_staging || !m_matchBuf)
        return false;
    // Decoding restarts at the first byte on each call, while the data, its size and the output
    // limit are kept.
    m_readPos = 0;
    m_bitBuf = 0;
    m_bitCount = 0;
    m_eof = false;
    m_stagePos = 0;
    m_produced = 0;
    if (!LoadTrees(dict8k, literalTree, log))
        return false;

    auto appendFailed = [&log]() {
        log.LogError("Failed to append implode output.");
        return false;
    };
    // A symbol the input ends inside is padding, not data.
    auto finish = [&]() { return FlushOutput(out) || appendFailed(); };

    for (;;) {
        unsigned int flag = FillBitBuffer(1);
        if (m_eof)
            return finish();
        if (flag) {
            unsigned int lit = 0;
            if (m_literalTree) {
                if (!ReadTree2(m_litTree, lit)) {
                    if (m_eof)
                        return finish();
                    log.LogError("Failed to read shannon-fano tree (1)");
                    return false;
                }
            } else {
                lit = FillBitBuffer(8);
            }
            if (m_eof)
                return finish();
            if (!OUTB(static_cast<unsigned char>(lit), out))
                return appendFailed();
            continue;
        }

        unsigned int low = FillBitBuffer(static_cast<int>(m_distLowBits));
        if (m_eof)
            return finish();
        unsigned int high = 0;
        if (!ReadTree2(m_distTree, high)) {
            if (m_eof)
                return finish();
            log.LogError("Failed to read shannon-fano tree (2)");
            return false;
        }
        unsigned int lenValue = 0;
        if (!ReadTree2(m_lengthTree, lenValue)) {
            if (m_eof)
                return finish();
            log.LogError("Failed to read shannon-fano tree (3)");
            return false;
        }
        unsigned int length = lenValue + m_minMatch;
        // The longest match is 63 + 3 + 255 = 321 bytes, far below kBufSize.
        if (lenValue == kLongLength)
            length += FillBitBuffer(8);
        if (m_eof)
            return finish();
        // With an 8 KiB dictionary, high 5 and low 3 give 5 * 128 + 3 = 643, a copy from 644 bytes
        // back.
        unsigned int dist = (high << m_distLowBits) | low;

        // Copied from dist + 1 bytes back; before the start of the output
        // the bytes are 0, and a copy may overlap what it produces.
        if (!FlushOutput(out))
            return appendFailed();
        const unsigned char* hist = out.getData2();
        long long n = out.getSize();
        long long start = n - static_cast<long long>(dist) - 1;
        for (unsigned int k = 0; k < length; ++k) {
            long long i = start + k;
            // Past the end of the history the source is the match itself. With dist 0 the first
            // byte is the last one of the output and each later one repeats it; i - n is below k,
            // so that byte is already written.
            m_matchBuf[k] = i < 0 ? 0 : (i < n ? hist[i] : m_matchBuf[i - n]);
        }
        // The flush above left the staging buffer empty, so the match can start at 0; it joins the
        // history at the next flush.
        std::memcpy(m_staging, m_matchBuf, length);
        m_stagePos = length;
    }
}
