// Decoder of PKWARE implode data, ZIP compression method 6: a sliding
// dictionary of 4 KiB or 8 KiB (general-purpose bit 1) and two or three
// Shannon-Fano trees (bit 2 adds the literal tree), stored at the start of
// the data as run-length coded bit lengths.
#pragma once

class DataBuffer;
class LogBase;

struct ShannonFanoEntry {
    unsigned short code;        // bit-reversed, matched against bits read LSB first
    unsigned char value;
    unsigned char bitLength;
};

struct ShannonFanoTree {
    ShannonFanoEntry entries[256];
    unsigned int count;         // entries in use
    // Index of the first entry of each bit length once sorted (17: the end).
    unsigned short firstOfLength[18];
};

class Implode {
public:
    static constexpr unsigned int kBufSize = 32768;

    Implode();
    virtual ~Implode();

    // The compressed bytes (borrowed, not copied); the read position restarts.
    void SetCompressedData(const unsigned char* data, unsigned int size);
    // With n above 0, UnImplode2 fails as soon as it would append more than n
    // bytes, so a small input cannot fill memory.
    void setMaxOutput(unsigned int n) { m_maxOut = n; }

    // Decodes all of the compressed data and appends it to out, whose
    // content serves as the match history (expected empty). The end of the
    // data is the end of the input bits; a symbol cut off by that end is
    // not one. False with a logged reason when a tree or a code is bad.
    bool UnImplode2(bool dict8k, bool literalTree, LogBase& log, DataBuffer& out);

private:
    Implode(const Implode&) = delete;
    Implode& operator=(const Implode&) = delete;

    bool LoadTrees(bool dict8k, bool literalTree, LogBase& log);
    bool LoadTree(ShannonFanoTree& tree, unsigned int count, LogBase& log);
    bool ReadLengths(ShannonFanoTree& tree);
    bool SortLengths(ShannonFanoTree& tree);
    void GenerateTrees(ShannonFanoTree& tree);
    void ReverseBits(ShannonFanoTree& tree);
    // False when no code matches (or the input ended inside the code).
    bool ReadTree2(ShannonFanoTree& tree, unsigned int& value);
    // The next nbits (at most 16), least significant first; past the end
    // the missing bits read as 0 and the end-of-input flag is set.
    unsigned int FillBitBuffer(int nbits);
    bool OUTB(unsigned char c, DataBuffer& out);
    bool FlushOutput(DataBuffer& out);

    unsigned char* m_staging;   // output on its way to out, 32 KiB at a time
    unsigned char* m_matchBuf;  // the bytes of one match as they are produced
    unsigned int m_stagePos;
    unsigned int m_maxOut;
    unsigned long long m_produced;

    const unsigned char* m_data;
    unsigned int m_size;
    unsigned int m_readPos;

    ShannonFanoTree m_litTree;
    ShannonFanoTree m_lengthTree;
    ShannonFanoTree m_distTree;
    bool m_literalTree;
    bool m_dict8k;
    unsigned int m_minMatch;
    unsigned int m_distLowBits;

    unsigned int m_bitBuf;
    int m_bitCount;
    bool m_eof;
};
