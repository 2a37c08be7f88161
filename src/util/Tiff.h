// XMP packets in a TIFF file: the value of tag 700 in an image file
// directory. Reading walks the IFD chain and collects the packets; writing
// rebuilds the file IFD by IFD (directory, out-of-line values, added
// packets, image strips), since moving one value moves everything after it,
// and rewrites every offset that points to data it moved.
#pragma once

#include <cstdint>
#include <set>

class DataBuffer;
class ExtPtrArray;
class ImageSource;
class LogBase;

class Tiff {
public:
    // The most IFDs one file may chain; a longer chain is refused.
    static constexpr unsigned kMaxIfds = 65535;
    // XMP and IPTC values of this many bytes or more are refused.
    static constexpr uint32_t kMaxValueBytes = 5000001;
    // Entries of one kind read per IFD, and packets added to one file.
    static constexpr unsigned kMaxRows = 256;

    Tiff();

    // Appends one item (_vnXmpItem) per XMP value found, in file order.
    bool loadTiff(ImageSource& src, ExtPtrArray& items, LogBase& log);
    // The rebuilt file, appended to out.
    bool writeTiff(ImageSource& src, DataBuffer& out, ExtPtrArray& items, LogBase& log);

    // Bytes per value of a TIFF 6.0 field type (1 for unknown types).
    static unsigned typeSize(unsigned type);

    uint16_t inputShort(ImageSource& src, bool& ok) const;
    uint32_t inputLong(ImageSource& src, bool& ok) const;

    bool m_littleEndian;

    // The rebuilt file in memory (Tiff.cpp).
    struct Writer;

private:
    bool readHeader(ImageSource& src, uint32_t& firstIfd, LogBase& log);
    // One IFD at the current position; false on a read failure or a value
    // outside the file.
    bool readIfd(ImageSource& src, ExtPtrArray& items, LogBase& log, bool& hasNext, uint32_t& nextOffset);
    bool readWriteIfd(ImageSource& src, Writer& out, ExtPtrArray& items, int& xmpIdx, LogBase& log, bool& hasNext,
                      uint32_t& nextOffset);
    // Remembers an IFD offset; false (logged) when the chain comes back to
    // one already visited or grows past kMaxIfds.
    bool visit(uint32_t offset, LogBase& log);
    // Copies the sub-IFD at srcOffset (and those it points to) behind what
    // is written, and sets the pointer at pointerPos to where it went.
    bool moveSubIfd(ImageSource& src, Writer& out, uint32_t srcOffset, uint32_t pointerPos, unsigned depth,
                    LogBase& log);

    std::set<uint32_t> m_visited;
    std::set<uint32_t> m_subVisited;
};
