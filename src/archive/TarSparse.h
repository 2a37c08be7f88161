// The file a sparse TAR member stands for, rebuilt from its stored data:
// the segments arrive back to back and each goes to its offset, the holes
// between them and after the last are zeros, up to the real size. A pax 1.0
// member's data starts with its map as decimal text ("count\n" and
// "offset\nlength\n" per segment), padded to a whole block.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/TarHeader.h"
#include "core/StringBuffer.h"
#include "io/Output.h"

class OutputFile;

class TarSparseOutput : public Output {
public:
    // target receives the file's bytes; when file is given (the same sink),
    // holes are made by seeking and the end by truncating, else written as
    // zeros.
    TarSparseOutput(Output& target, OutputFile* file, const TarHeader& h);
    ~TarSparseOutput() override;

    // False (with a log entry) when the map given in the header cannot
    // describe the file; a pax 1.0 map is checked when it has been read.
    bool begin(LogBase& log);
    bool _writeBytes(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log) override;
    // The hole after the last segment; false when the stored data did not
    // match the map (too little, too much, or a map out of order).
    bool finish(ProgressMonitor* pm, LogBase& log);

    // A map that cannot describe a file of the real size: segments out of
    // order, overlapping, or past the end.
    static bool mapIsSound(const std::vector<TarSparseSegment>& map, int64_t realSize, LogBase& log);

private:
    // Takes bytes of a pax 1.0 map from the front of p; false for a
    // malformed map.
    bool readMapText(const unsigned char*& p, unsigned int& n, LogBase& log);
    bool moveTo(int64_t filePos, ProgressMonitor* pm, LogBase& log);

    Output& m_target;
    OutputFile* m_file;
    std::vector<TarSparseSegment> m_map;
    int64_t m_realSize;
    // pax 1.0: still in the map text (or the rest of its last block).
    bool m_readingMap;
    bool m_mapDone;
    StringBuffer m_mapLine;
    int64_t m_mapNumbers;
    int64_t m_mapCount;
    int64_t m_mapBytes;
    int64_t m_mapSkip;
    // The segment being written and how much of it came already.
    size_t m_seg;
    int64_t m_segDone;
    int64_t m_filePos;
    bool m_bad;
};
