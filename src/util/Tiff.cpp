/*
 * Reads a TIFF from an ImageSource, collects its XMP packets, and rebuilds the file in memory with
 * changed, removed or added packets. loadTiff walks the chain of directories (IFDs) and fills an
 * array of items; writeTiff walks the same chain and takes packets from such an array in order.
 * Since values move, readWriteIfd writes a directory's values first, then goes back for the
 * directory itself, then appends image data and sub-directories and patches the offsets that point
 * to them. Both passes start with readHeader, which reads at the source's current position and
 * sets the byte order used by later reads and writes. The sets of visited offsets are cleared at
 * the start of a pass and stop looping files.
 */
#include "util/Tiff.h"

#include <cstring>
#include <new>
#include <vector>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "util/ImageSource.h"
#include "util/XmpContainer.h"

namespace {

constexpr unsigned kTagXmp = 700;
constexpr unsigned kTagIptc = 33723;
constexpr unsigned kTagStripOffsets = 273;
constexpr unsigned kTagStripByteCounts = 279;
constexpr unsigned kTagTileOffsets = 324;
constexpr unsigned kTagTileByteCounts = 325;
constexpr unsigned kTypeByte = 1;
constexpr unsigned kTypeShort = 3;
constexpr unsigned kTypeLong = 4;
constexpr unsigned kTypeIfd = 13;
// Largest piece copyBytes holds in memory at a time, so the size of a copied value or strip
// doesn't decide the size of its buffer.
constexpr uint32_t kCopyChunk = 65536;
// Deepest nesting moveSubIfd accepts; a sub-directory pointed to from a main IFD counts as depth
// 1.
constexpr unsigned kSubIfdDepth = 4;

// Sub-directories without image data: the EXIF, GPS and Interoperability
// IFDs, reached from an entry whose value is their offset.
bool isSubIfdPointer(unsigned tag, unsigned type, uint32_t count)
{
    // A count of 1 matters: the single offset then sits in the entry's own field, so Entry::field
    // can be used directly as the place of the sub-directory.
    return (tag == 34665 || tag == 34853 || tag == 40965) && (type == kTypeLong || type == kTypeIfd) && count == 1;
}

// One directory entry as read from the source.
struct Entry {
    unsigned tag = 0;
    unsigned type = 0;
    uint32_t count = 0;
    // The four field bytes decoded in the file's byte order. It is an offset into the source when
    // size() is over 4; for a smaller value the bytes in raw are what counts.
    uint32_t field = 0;
    // The same four bytes in file order, kept so an inline value can be written back unchanged or
    // unpacked element by element.
    unsigned char raw[4] = {0, 0, 0, 0};
    // The packet that replaces an XMP value.
    bool hasNew = false;
    StringBuffer newData;
    // Where the value went in the output.
    uint32_t newField = 0;
    // True while the value is written from raw in the directory itself; cleared once the value has
    // been given a place of its own, and newField then goes into the directory.
    bool inlineValue = true;
    bool leftOut = false;
    // Where the entry's field was written in the output directory.
    uint32_t fieldPos = 0;

    // The product needs 64 bits. A LONG entry with count 0x40000001 takes 0x100000004 bytes; cut
    // to 32 bits that would be 4, and the entry would pass for an inline value.
    uint64_t size() const { return static_cast<uint64_t>(Tiff::typeSize(type)) * count; }
};

}  // namespace

// The rebuilt file in memory: writes at a position that may move back over
// what is written, the gap from a seek past the end filled with zeros.
struct Tiff::Writer {
    // Positions are counted from the buffer's size at construction, so bytes already in it stay in
    // front and offsets written to the TIFF are relative to its own header.
    Writer(DataBuffer& db, bool le) : m_db(db), m_base(db.getSize()), m_pos(0), m_le(le) {}

    uint32_t pos() const { return m_pos; }
    uint32_t end() const { return m_db.getSize() - m_base; }
    void seek(uint32_t p) { m_pos = p; }
    void seekEnd() { m_pos = end(); }

    bool put(const void* p, uint32_t n)
    {
        // Summed in 64 bits so the limit check can't wrap; below the limit, the 32-bit positions
        // and the buffer size hold the result.
        uint64_t stop = static_cast<uint64_t>(m_base) + m_pos + n;
        if (stop > 0xFFFFFFF0u)
            return false;
        uint32_t have = m_db.getSize();
        uint32_t at = m_base + m_pos;
        // Fills the gap left by a seek past the end, so that the write below starts no later than
        // the buffer's end.
        if (at > have && !m_db.appendCharN(0, at - have))
            return false;
        have = m_db.getSize();
        // Splits the write into a part that overwrites and a part that appends. With 10 bytes
        // present, writing 6 at position 8 overwrites 2 and appends 4; at the very end the overlap
        // is 0 and the whole piece is appended.
        uint32_t over = at < have ? (have - at < n ? have - at : n) : 0;
        if (over)
            std::memcpy(m_db.getData2() + at, p, over);
        if (n > over && !m_db.append(static_cast<const unsigned char*>(p) + over, n - over))
            return false;
        m_pos += n;
        return true;
    }
    bool putShort(unsigned v)
    {
        unsigned char b[2];
        if (m_le) {
            b[0] = static_cast<unsigned char>(v);
            b[1] = static_cast<unsigned char>(v >> 8);
        } else {
            b[0] = static_cast<unsigned char>(v >> 8);
            b[1] = static_cast<unsigned char>(v);
        }
        return put(b, 2);
    }
    bool putLong(uint32_t v)
    {
        unsigned char b[4];
        for (int i = 0; i < 4; ++i)
            b[m_le ? i : 3 - i] = static_cast<unsigned char>(v >> (8 * i));
        return put(b, 4);
    }
    // One 0x00 when the position is odd: every value starts at an even offset.
    bool padEven()
    {
        static const unsigned char zero = 0;
        return (m_pos & 1) == 0 || put(&zero, 1);
    }

    DataBuffer& m_db;
    uint32_t m_base;
    uint32_t m_pos;
    bool m_le;
};

Tiff::Tiff() : m_littleEndian(true) {}

// Bytes per element of a field type. Together with the count this decides where a value lives: up
// to 4 bytes stay in the entry, more go to an offset. Two SHORTs fill the field exactly, while one
// 8-byte RATIONAL needs a place outside. Types not listed count as one byte per element.
unsigned Tiff::typeSize(unsigned type)
{
    switch (type) {
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
    case 11:
        return 4;
    case 5:
    case 10:
    case 12:
        return 8;
    default:
        return 1;
    }
}

// Needs m_littleEndian set by readHeader first. A failed read returns 0 with ok false, so callers
// must test ok, as 0 is also a valid value.
uint16_t Tiff::inputShort(ImageSource& src, bool& ok) const
{
    unsigned char b[2];
    ok = src.read(b, 2);
    if (!ok)
        return 0;
    return m_littleEndian ? static_cast<uint16_t>(b[0] | (b[1] << 8)) : static_cast<uint16_t>((b[0] << 8) | b[1]);
}

uint32_t Tiff::inputLong(ImageSource& src, bool& ok) const
{
    unsigned char b[4];
    ok = src.read(b, 4);
    if (!ok)
        return 0;
    uint32_t v = 0;
    // Byte i of the result, counted from the lowest, comes from b[i] in little-endian files and
    // from b[3 - i] in big-endian ones. The cast before the shift keeps the top byte out of signed
    // arithmetic.
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(b[m_littleEndian ? i : 3 - i]) << (8 * i);
    return v;
}

namespace {

// The numbers of a SHORT or LONG array, from the entry's own field when
// they fit there, else from the file.
bool readNumbers(const Tiff& tiff, ImageSource& src, const Entry& e, std::vector<uint32_t>& out, LogBase& log)
{
    out.clear();
    if (e.type != kTypeShort && e.type != kTypeLong) {
        log.LogError("TIFF strip offsets and byte counts must be SHORT or LONG.");
        log.LogDataLong("fieldType", static_cast<long>(e.type));
        return false;
    }
    const unsigned width = Tiff::typeSize(e.type);
    const uint64_t size = e.size();
    std::vector<unsigned char> bytes;
    // Small arrays are unpacked from raw rather than from field, because the elements lie in file
    // order whatever the byte order. Big-endian bytes 00 08 00 10 as two SHORTs give 8 and 16.
    if (size <= 4) {
        bytes.assign(e.raw, e.raw + size);
    } else {
        // Comes before the resize, so a false count can't ask for more memory than the source has
        // bytes. The seek moves the source, so a caller must have finished reading the directory
        // by then.
        if (!src.within(e.field, size) || !src.seek(e.field)) {
            log.LogError("TIFF strip table lies outside the file.");
            return false;
        }
        bytes.resize(static_cast<size_t>(size));
        if (!src.read(bytes.data(), static_cast<uint32_t>(size))) {
            log.LogError("TIFF read failure (29)");
            return false;
        }
    }
    out.reserve(e.count);
    for (uint32_t i = 0; i < e.count; ++i) {
        const unsigned char* p = bytes.data() + static_cast<size_t>(i) * width;
        uint32_t v = 0;
        for (unsigned k = 0; k < width; ++k)
            v |= static_cast<uint32_t>(p[tiff.m_littleEndian ? k : width - 1 - k]) << (8 * k);
        out.push_back(v);
    }
    return true;
}

// The image data of an IFD, as strips or as tiles: where each piece lies,
// how long it is, and where its offsets table goes in the output.
struct DataRuns {
    // The two tags decide which kind of image data this is; name is used as the log label for a
    // piece that lies outside the source.
    DataRuns(unsigned off, unsigned cnt, const char* n) : offsetsTag(off), countsTag(cnt), name(n) {}
    unsigned offsetsTag;
    unsigned countsTag;
    const char* name;
    // Matched by index: piece i lies at offsets[i] in the source and is counts[i] bytes long.
    // copyRuns requires equal sizes.
    std::vector<uint32_t> offsets, counts;
    bool haveOffsets = false;
    // Set when there is a single offset, which then sits in the directory entry itself instead of
    // in a separate table.
    bool offsetsInline = false;
    // Position of the first offset to patch: the entry's field when offsetsInline is set,
    // otherwise the start of the table among the out-of-line values.
    uint32_t offsetsPos = 0;
};

// n bytes from the source's current position to the output.
bool copyBytes(ImageSource& src, Tiff::Writer& out, uint64_t n, const char* readErr, const char* writeErr,
               LogBase& log);

}  // namespace

bool Tiff::visit(uint32_t offset, LogBase& log)
{
    // Directory offsets come from the file and may point backwards, so without this a chain that
    // returns to an earlier IFD would keep loadTiff and writeTiff running forever. The set must be
    // cleared before a new pass, or the first IFD would already count as seen.
    if (!m_visited.insert(offset).second) {
        log.LogError("TIFF IFD chain loops back to an IFD already read.");
        log.LogDataUint32("ifdOffset", offset);
        return false;
    }
    // Bounds a chain that doesn't loop but is made very long.
    if (m_visited.size() > kMaxIfds) {
        log.LogError("Too many IFDs in TIFF file.");
        return false;
    }
    return true;
}

bool Tiff::readHeader(ImageSource& src, uint32_t& firstIfd, LogBase& log)
{
    int b1 = src.getByte();
    if (b1 < 0) {
        log.LogError("Failed to input 1st byte of TIFF file");
        return false;
    }
    if (src.getByte() < 0) {
        log.LogError("Failed to input 2nd byte of TIFF file");
        return false;
    }
    // The first byte alone picks the order: 'I' is little-endian, any other value big-endian. This
    // must be set before the 42 is read, since inputShort depends on it.
    m_littleEndian = b1 == 'I';
    bool ok = false;
    unsigned magic = inputShort(src, ok);
    if (!ok) {
        log.LogError("Failed to input 2nd word of TIFF file");
        return false;
    }
    if (magic != 42) {
        log.LogError("Invalid TIFF file.  Did not find 42.");
        return false;
    }
    firstIfd = inputLong(src, ok);
    if (!ok) {
        log.LogError("Failed to input 1st IFD offset");
        return false;
    }
    return true;
}

// Appends an item to the array for each XMP packet it can store, in chain order and then entry
// order. writeTiff hands packets back to XMP entries in array order, so that order must be kept.
// On failure, items from earlier directories remain in the array.
bool Tiff::loadTiff(ImageSource& src, ExtPtrArray& items, LogBase& log)
{
    LogContextExitor ctx(log, "loadTiff");
    m_visited.clear();
    uint32_t offset = 0;
    if (!readHeader(src, offset, log))
        return false;
    if (!src.seek(offset)) {
        log.LogError("Failed to seek to 1st IFD offset");
        return false;
    }
    for (;;) {
        if (!visit(offset, log))
            return false;
        bool hasNext = false;
        // offset is also the output argument: after the call it holds the next directory's offset,
        // which is used only when hasNext is true.
        if (!readIfd(src, items, log, hasNext, offset))
            return false;
        if (!hasNext)
            return true;
        if (!src.seek(offset)) {
            log.LogError("Failed to seek to next IFD offset");
            return false;
        }
    }
}

bool Tiff::readIfd(ImageSource& src, ExtPtrArray& items, LogBase& log, bool& hasNext, uint32_t& nextOffset)
{
    LogContextExitor ctx(log, "readIfd");
    hasNext = false;
    nextOffset = 0;
    bool ok = false;
    unsigned n = inputShort(src, ok);
    if (!ok) {
        log.LogError("Failed to read num entries in IFD");
        return false;
    }
    // An empty directory ends the walk with success, because hasNext is still false. readWriteIfd,
    // in contrast, refuses such a directory.
    if (n == 0)
        return true;
    log.LogDataLong("numIfdEntries", static_cast<long>(n));
    // An entry takes 12 bytes and the next-IFD offset 4, so 10 entries need 124 bytes after the
    // count.
    if (!src.within(src.position(), 12ull * n + 4)) {
        log.LogError("TIFF IFD lies outside the file.");
        return false;
    }

    // A value to read once the directory is done. count is in bytes, and is 64 bits wide because
    // the IPTC count is multiplied by 4 first.
    struct Row {
        uint64_t count;
        uint32_t offset;
    };
    // Values are only noted in the entry loop and read afterwards; reading one at once would move
    // the source away from the next entry.
    std::vector<Row> xmp, iptc;
    for (unsigned i = 0; i < n; ++i) {
        LogContextExitor ectx(log, "ifdEntry", log.m_verbose);
        unsigned tag = inputShort(src, ok);
        if (!ok) {
            log.LogError("Failed to read tag in IFD");
            return false;
        }
        inputShort(src, ok);
        if (!ok) {
            log.LogError("Failed to field type in IFD");
            return false;
        }
        uint32_t count = inputLong(src, ok);
        if (!ok) {
            log.LogError("Failed to count in IFD");
            return false;
        }
        uint32_t field = inputLong(src, ok);
        if (!ok) {
            log.LogError("Failed to offset in IFD");
            return false;
        }
        if (log.m_verbose) {
            log.LogDataLong("tag", static_cast<long>(tag));
            log.LogDataUint32("count", count);
            log.LogDataUint32("offset", field);
        }
        // The XMP count is taken as bytes, the IPTC count as units of 4 bytes. Entries beyond
        // kMaxRows of a kind in one directory are passed over without an error.
        if (tag == kTagXmp && xmp.size() < kMaxRows)
            xmp.push_back({count, field});
        else if (tag == kTagIptc && iptc.size() < kMaxRows)
            iptc.push_back({static_cast<uint64_t>(count) * 4, field});
    }
    nextOffset = inputLong(src, ok);
    if (!ok) {
        log.LogError("Failed to input next IFD offset");
        return false;
    }
    if (nextOffset != 0) {
        log.LogDataUint32("NextIfdOffset", nextOffset);
        hasNext = true;
    }

    // The byte count is checked against the file before anything is
    // allocated for it.
    auto readValue = [&](const Row& r, const char* what, DataBuffer& out) -> bool {
        StringBuffer msg;
        if (r.count >= kMaxValueBytes) {
            msg.append("Invalid ");
            msg.append(what);
            msg.append(" byte count");
            log.LogError(msg.getString());
            return false;
        }
        if (!src.within(r.offset, r.count) || !src.seek(r.offset)) {
            msg.append("Failed to seek to ");
            msg.append(what);
            msg.append(" offset");
            log.LogError(msg.getString());
            return false;
        }
        if (!out.ensureBuffer(static_cast<unsigned>(r.count) + 32)) {
            msg.append("Failed to allocate ");
            msg.append(what);
            msg.append(" buffer");
            log.LogError(msg.getString());
            return false;
        }
        // The size is set before the bytes arrive so that the read can go straight into the
        // buffer. If the read fails the contents are meaningless, and the caller drops the buffer.
        out.setDataSize_CAUTION(static_cast<unsigned>(r.count));
        if (!src.read(out.getData2(), static_cast<uint32_t>(r.count))) {
            msg.append("Failed to read ");
            msg.append(what);
            msg.append(" data.");
            log.LogError(msg.getString());
            return false;
        }
        return true;
    };
    for (const Row& r : xmp) {
        DataBuffer bytes;
        if (!readValue(r, "XMP", bytes))
            return false;
        _vnXmpItem* item = _vnXmpItem::createNewObject();
        // The item stays with the array only if the whole chain succeeds. Otherwise it is deleted
        // below, and the load goes on without that packet.
        if (item && item->m_packet.takeConvertedOutput(bytes) && items.appendObject(item))
            continue;
        delete item;
    }
    for (const Row& r : iptc) {
        DataBuffer bytes;
        if (!readValue(r, "IPTC", bytes))
            return false;
    }
    return true;
}

namespace {

// The caller must have checked the range and moved the source to its start. A length of 150000 is
// copied as 65536, 65536 and 18928 bytes; a length of 0 succeeds without reading or writing.
bool copyBytes(ImageSource& src, Tiff::Writer& out, uint64_t n, const char* readErr, const char* writeErr,
               LogBase& log)
{
    std::vector<unsigned char> buf(static_cast<size_t>(n < kCopyChunk ? n : kCopyChunk));
    while (n > 0) {
        uint32_t take = static_cast<uint32_t>(n < kCopyChunk ? n : kCopyChunk);
        if (!src.read(buf.data(), take)) {
            log.LogError(readErr);
            return false;
        }
        if (!out.put(buf.data(), take)) {
            log.LogError(writeErr);
            return false;
        }
        n -= take;
    }
    return true;
}

}  // namespace

namespace {

// The strips (or tiles) of an IFD after everything else of it, each at an
// even offset, and their new offsets patched into the table. Counts that do
// not match the offsets copy nothing (logged); a piece outside the source
// fails the write.
bool copyRuns(ImageSource& src, Tiff::Writer& out, DataRuns& r, LogBase& log)
{
    if (r.counts.empty())
        return true;
    if (!r.haveOffsets || r.counts.size() != r.offsets.size()) {
        log.LogError(r.offsetsTag == kTagStripOffsets ? "TIFF strip counts do not match!"
                                                      : "TIFF tile counts do not match!");
        return true;
    }
    // New positions are gathered first and written in one go afterwards, because the writer has a
    // single position and must stay at the end while pieces are appended.
    std::vector<uint32_t> moved(r.offsets.size());
    for (size_t i = 0; i < r.offsets.size(); ++i) {
        if (!out.padEven()) {
            log.LogError("TIFF write failure (12)");
            return false;
        }
        // Taken after the padding. If a 5-byte strip starts at 200 and ends at 205, one zero
        // follows and the next strip is recorded at 206.
        moved[i] = out.pos();
        // Each piece is checked against the file before it is read.
        if (!src.within(r.offsets[i], r.counts[i]) || !src.seek(r.offsets[i])) {
            log.LogError("TIFF write failure (14)");
            log.LogError(r.offsetsTag == kTagStripOffsets ? "TIFF strip lies outside the file."
                                                          : "TIFF tile lies outside the file.");
            log.LogDataLong(r.name, static_cast<long>(i));
            return false;
        }
        if (!copyBytes(src, out, r.counts[i], "TIFF read failure (13)", "TIFF write failure (12)", log))
            return false;
    }
    // The room here was filled earlier with the old offsets as LONGs, one per piece, so the new
    // ones overwrite exactly those bytes.
    out.seek(r.offsetsPos);
    for (uint32_t v : moved)
        if (!out.putLong(v)) {
            log.LogError("TIFF write failure (11)");
            return false;
        }
    // Returns to the end so that what follows is appended instead of overwriting the values after
    // the table.
    out.seekEnd();
    return true;
}

}  // namespace

// Copies a sub-directory with its values to the end of the output, then sets the four bytes at
// pointerPos to its new place. pointerPos must be the field of an entry already written, so the
// parent directory has to be complete before the call.
bool Tiff::moveSubIfd(ImageSource& src, Writer& out, uint32_t srcOffset, uint32_t pointerPos, unsigned depth,
                      LogBase& log)
{
    LogContextExitor ctx(log, "subIfd");
    log.LogDataUint32("srcOffset", srcOffset);
    // The set lasts for the whole write, across main IFDs, so a second pointer to the same
    // sub-directory fails as well as a true loop. The depth limit also bounds the recursion.
    if (depth > kSubIfdDepth || !m_subVisited.insert(srcOffset).second) {
        log.LogError("TIFF sub-IFDs nest too deep or loop.");
        return false;
    }
    bool ok = false;
    if (!src.seek(srcOffset)) {
        log.LogError("TIFF sub-IFD lies outside the file.");
        return false;
    }
    const unsigned n = inputShort(src, ok);
    if (!ok || !src.within(src.position(), 12ull * n)) {
        log.LogError("TIFF sub-IFD lies outside the file.");
        return false;
    }
    std::vector<Entry> entries(n);
    for (Entry& e : entries) {
        e.tag = inputShort(src, ok);
        e.type = ok ? inputShort(src, ok) : 0;
        e.count = ok ? inputLong(src, ok) : 0;
        if (!ok || !src.read(e.raw, 4)) {
            log.LogError("Failed to read sub-IFD entry");
            return false;
        }
        for (int i = 0; i < 4; ++i)
            e.field |= static_cast<uint32_t>(e.raw[m_littleEndian ? i : 3 - i]) << (8 * i);
    }
    // The writer may stand in the middle of the output, for instance after a sibling's pointer was
    // patched.
    out.seekEnd();
    if (!out.padEven()) {
        log.LogError("TIFF write failure (37)");
        return false;
    }
    // Leaves room for the count (2), the entries (12 each) and the closing offset (4). With dirPos
    // 1000 and 3 entries the values start at 1042. If nothing is stored out of line, the directory
    // written below ends exactly there.
    const uint32_t dirPos = out.pos();
    // Directory first (filled in below), then the values out of line.
    out.seek(dirPos + 2 + 12 * n + 4);
    for (Entry& e : entries) {
        const uint64_t size = e.size();
        if (size <= 4)
            continue;
        if (!src.within(e.field, size) || !src.seek(e.field)) {
            log.LogError("TIFF value lies outside the file.");
            log.LogDataLong("tag", static_cast<long>(e.tag));
            return false;
        }
        if (!out.padEven()) {
            log.LogError("TIFF write failure (37)");
            return false;
        }
        e.inlineValue = false;
        e.newField = out.pos();
        if (!copyBytes(src, out, size, "TIFF read failure (29)", "TIFF write failure (10)", log))
            return false;
    }
    out.seek(dirPos);
    bool wrote = out.putShort(n);
    for (Entry& e : entries) {
        wrote = wrote && out.putShort(e.tag) && out.putShort(e.type) && out.putLong(e.count);
        // Noted before the field is written, since a nested sub-directory is patched in at this
        // position later.
        e.fieldPos = out.pos();
        wrote = wrote && (e.inlineValue ? out.put(e.raw, 4) : out.putLong(e.newField));
    }
    // The copy is closed with a next offset of 0; a chain after a sub-directory in the source
    // isn't followed.
    wrote = wrote && out.putLong(0);
    out.seek(pointerPos);
    if (!wrote || !out.putLong(dirPos)) {
        log.LogError("TIFF write failure (37)");
        return false;
    }
    // Nested directories come last: their pointers must already be in the output, and each copy
    // starts at the end, behind this directory and its values.
    for (const Entry& e : entries)
        if (isSubIfdPointer(e.tag, e.type, e.count) && !moveSubIfd(src, out, e.field, e.fieldPos, depth + 1, log))
            return false;
    out.seekEnd();
    return true;
}

// Appends the rebuilt file to outDb in the source's byte order. The source must stand at the TIFF
// header. On failure outDb may hold part of a file, so its contents must not be used. Rendering
// changes the items' packets, so the array isn't left untouched.
bool Tiff::writeTiff(ImageSource& src, DataBuffer& outDb, ExtPtrArray& items, LogBase& log)
{
    LogContextExitor ctx(log, "writeTiff");
    m_visited.clear();
    m_subVisited.clear();
    const int numItems = items.getSize();
    log.LogDataLong("numXmpItems", numItems);
    for (int i = 0; i < numItems; ++i) {
        const _vnXmpItem* item = static_cast<const _vnXmpItem*>(items.elementAt(i));
        if (!item)
            continue;
        log.LogDataLong("xmpItemSize", static_cast<long>(item->m_packet.getSize()));
        log.LogDataLong("xmpItemRemoved", item->m_removed ? 1 : 0);
    }

    uint32_t offset = 0;
    if (!readHeader(src, offset, log))
        return false;
    Writer out(outDb, m_littleEndian);
    const unsigned char order[2] = {static_cast<unsigned char>(m_littleEndian ? 'I' : 'M'),
                                    static_cast<unsigned char>(m_littleEndian ? 'I' : 'M')};
    if (!out.put(order, 2)) {
        log.LogError("Failed to write byte-order to TIFF file");
        return false;
    }
    if (!out.putShort(42)) {
        log.LogError("Failed to write 42 to TIFF file");
        return false;
    }
    // The first directory directly follows the header: 2 bytes of order mark, 2 for the 42 and 4
    // for this offset.
    if (!out.putLong(8)) {
        log.LogError("Failed to write 1st offset to TIFF file");
        return false;
    }
    if (!src.seek(offset)) {
        log.LogError("Failed to seek to 1st IFD offset");
        return false;
    }
    // Shared by the directories of the chain, so a packet used in one IFD isn't used again in the
    // next.
    int xmpIdx = 0;
    for (;;) {
        if (!visit(offset, log))
            return false;
        bool hasNext = false;
        // On return with hasNext set, both source and output already stand at the next directory;
        // that is why there is no seek in this loop.
        if (!readWriteIfd(src, out, items, xmpIdx, log, hasNext, offset))
            return false;
        if (!hasNext)
            return true;
    }
}

// Expects the source at a directory's entry count and the output at its end, on an even position.
// The source directory is read completely before values are fetched, and the output directory is
// written after them, when their positions are known.
bool Tiff::readWriteIfd(ImageSource& src, Writer& out, ExtPtrArray& items, int& xmpIdx, LogBase& log, bool& hasNext,
                        uint32_t& nextOffset)
{
    LogContextExitor ctx(log, "readWriteIfd");
    hasNext = false;
    // The header or the previous directory already points here, so the entry count must be written
    // at exactly this position.
    const uint32_t ifdPos = out.pos();
    log.LogDataUint32("curOutputIfdLoc", ifdPos);

    bool ok = false;
    unsigned n = inputShort(src, ok);
    if (!ok) {
        log.LogError("Failed to read num entries in IFD.");
        return false;
    }
    log.LogDataLong("numIfdEntries", static_cast<long>(n));
    if (n == 0) {
        log.LogError("TIFF IFD has no entries.");
        return false;
    }
    if (!src.within(src.position(), 12ull * n + 4)) {
        log.LogError("TIFF IFD lies outside the file.");
        return false;
    }

    const int numItems = items.getSize();
    auto itemAt = [&](int i) { return static_cast<_vnXmpItem*>(items.elementAt(i)); };
    std::vector<Entry> entries(n);
    for (Entry& e : entries) {
        e.tag = inputShort(src, ok);
        if (!ok) {
            log.LogError("Failed to read tag in IFD");
            return false;
        }
        e.type = inputShort(src, ok);
        if (!ok) {
            log.LogError("Failed to field type in IFD");
            return false;
        }
        e.count = inputLong(src, ok);
        if (!ok) {
            log.LogError("Failed to count in IFD");
            return false;
        }
        if (!src.read(e.raw, 4)) {
            log.LogError("Failed to offset in IFD");
            return false;
        }
        for (int i = 0; i < 4; ++i)
            e.field |= static_cast<uint32_t>(e.raw[m_littleEndian ? i : 3 - i]) << (8 * i);
        if (e.tag != kTagXmp)
            continue;
        // The next packet not removed takes this entry; removed ones are
        // stepped over, not left as a gap.
        while (xmpIdx < numItems && (!itemAt(xmpIdx) || itemAt(xmpIdx)->m_removed))
            ++xmpIdx;
        // Advancing the index uses the packet up, so it is neither given to a later XMP entry nor
        // counted among the extra ones.
        if (xmpIdx < numItems) {
            _vnXmpItem* item = itemAt(xmpIdx++);
            // Must come before m_packet is copied, so that the entry gets the rendered text.
            item->renderForWrite(log);
            e.hasNew = true;
            e.newData.append(item->m_packet);
        } else {
            // Only this entry is dropped, not the directory: hasNew stays false, and the value
            // pass below marks the entry as left out.
            log.LogInfo("This IFD will be skipped because the XMP no longer exists.");
        }
    }
    nextOffset = inputLong(src, ok);
    if (!ok) {
        log.LogError("Failed to input next IFD offset");
        return false;
    }
    log.LogDataUint32("nextSrcIfdOffset", nextOffset);

    // Packets added by the application go into the last IFD.
    std::vector<_vnXmpItem*> extra;
    // Only the last directory can tell which packets found no entry, because earlier ones leave
    // the rest to those that follow.
    if (nextOffset == 0) {
        for (int i = xmpIdx; i < numItems; ++i) {
            _vnXmpItem* item = itemAt(i);
            // Takes an item only if it has something to write, either XML or a packet that isn't
            // empty.
            if (item && !item->m_removed && (item->m_xml || item->m_packet.getSize()))
                extra.push_back(item);
        }
        if (extra.size() > kMaxRows) {
            log.LogError("Too many XMP packets to add to one TIFF file.");
            log.LogDataLong("numExtraXmp", static_cast<long>(extra.size()));
            return false;
        }
        log.LogDataLong("numExtraXmp", static_cast<long>(extra.size()));
    }

    // The 6 is the entry count (2) plus the next-IFD offset (4). With ifdPos 8, 10 entries and 1
    // added packet, the values start at 8 + 132 + 6 = 146. Entries left out later are still
    // counted here, so the directory may end before the values begin but can't run into them.
    uint64_t valueStart = static_cast<uint64_t>(ifdPos) + 12ull * (n + extra.size()) + 6;
    if (valueStart & 1)
        ++valueStart;
    if (valueStart > 0xFFFF0000u) {
        log.LogError("TIFF output too large.");
        return false;
    }
    log.LogDataUint32("nonImageDataStart", static_cast<uint32_t>(valueStart));
    // Skips the directory's room. It is filled with zeros by the first value written, or directly
    // by the directory if there are no values.
    out.seek(static_cast<uint32_t>(valueStart));

    // Out-of-line values, in entry order, each at an even offset. The strip
    // (and tile) offsets are always written as LONGs (the data moves beyond
    // what a SHORT can address), at the place remembered for the final patch.
    DataRuns runs[2] = {DataRuns(kTagStripOffsets, kTagStripByteCounts, "strip"),
                        DataRuns(kTagTileOffsets, kTagTileByteCounts, "tile")};
    // Finds the strip or tile record an offsets or counts tag belongs to, null for other tags. The
    // entries of a pair may come in either order, as the data is copied only after the whole
    // directory.
    auto runsOf = [&](unsigned tag) -> DataRuns* {
        for (DataRuns& r : runs)
            if (tag == r.offsetsTag || tag == r.countsTag)
                return &r;
        return nullptr;
    };
    unsigned leftOut = 0;
    for (unsigned i = 0; i < n; ++i) {
        Entry& e = entries[i];
        LogContextExitor ectx(log, "ifdEntry", log.m_verbose);
        if (e.hasNew) {
            e.inlineValue = false;
            e.newField = out.pos();
            if (!out.put(e.newData.getString(), e.newData.getSize())) {
                log.LogError("TIFF write failure (32)");
                return false;
            }
            log.LogInfo("Writing XMP IFD entry.");
            log.LogDataLong("ifdIndex", static_cast<long>(i));
        } else if (e.tag == kTagXmp) {
            log.LogInfo("Skipping XMP IFD entry.");
            log.LogDataLong("ifdIndex", static_cast<long>(i));
            e.leftOut = true;
            ++leftOut;
            // Leaves before padding, as nothing was written. The directory pass skips the entry
            // too, and numOut is lowered by leftOut.
            continue;
        } else if (DataRuns* r = runsOf(e.tag); r && e.tag == r->offsetsTag) {
            if (!readNumbers(*this, src, e, r->offsets, log))
                return false;
            r->haveOffsets = true;
            r->offsetsInline = e.count == 1;
            // Widening can push a table out of the entry: two SHORT offsets fit the source's
            // 4-byte field, but as LONGs they take 8 bytes. This must follow readNumbers, which
            // needs the source's type to unpack them.
            e.type = kTypeLong;
            if (r->offsetsInline)
                continue;
            e.inlineValue = false;
            e.newField = out.pos();
            // The old offsets written next only hold the place; copyRuns comes back here with the
            // new ones.
            r->offsetsPos = out.pos();
            for (uint32_t v : r->offsets)
                if (!out.putLong(v)) {
                    log.LogError("TIFF write failure (10)");
                    return false;
                }
        } else {
            if (DataRuns* r = runsOf(e.tag); r && e.tag == r->countsTag && !readNumbers(*this, src, e, r->counts, log))
                return false;
            const uint64_t size = e.size();
            // Inline values are written from raw in the directory pass.
            if (size <= 4)
                continue;
            // The value is checked against the file before it is read, and
            // copied in chunks: a huge count allocates nothing.
            if (!src.within(e.field, size) || !src.seek(e.field)) {
                log.LogError("TIFF write failure (30)");
                log.LogError("TIFF value lies outside the file.");
                log.LogDataLong("tag", static_cast<long>(e.tag));
                return false;
            }
            e.inlineValue = false;
            e.newField = out.pos();
            if (!copyBytes(src, out, size, "TIFF read failure (29)", "TIFF write failure (10)", log))
                return false;
        }
        // Keeps the next value at an even offset. The first one starts even because valueStart was
        // rounded up.
        if (!out.padEven()) {
            log.LogError("TIFF write failure (28)");
            return false;
        }
    }

    struct Added {
        uint32_t offset;
        uint32_t size;
    };
    std::vector<Added> added;
    // Added packets follow the existing values. The room for their directory entries was already
    // counted in valueStart.
    for (_vnXmpItem* item : extra) {
        LogContextExitor xctx(log, "extraXmps", log.m_verbose);
        log.LogInfo("writing new XMP...");
        Added a{out.pos(), 0};
        // Rendering can change the packet, so its size is read afterwards.
        item->renderForWrite(log);
        a.size = item->m_packet.getSize();
        if (!out.put(item->m_packet.getString(), a.size)) {
            log.LogError("TIFF write failure (27)");
            return false;
        }
        if (!out.padEven()) {
            log.LogError("TIFF write failure (26)");
            return false;
        }
        added.push_back(a);
    }
    log.LogDataUint32("nonImageDataEnd", out.pos());
    log.LogDataUint32("fpAfterWritingNonImageData", out.pos());
    log.LogInfo("Re-writing the IFD...");
    log.LogInfo("Seeking to current IFD location in output.");
    out.seek(ifdPos);

    // May be smaller than the number of entries reserved: 12 entries with one left out and none
    // added give 11, and 12 bytes before the values go unused.
    const unsigned numOut = n - leftOut + static_cast<unsigned>(added.size());
    log.LogDataLong("numOutputEntries", static_cast<long>(numOut));
    if (!out.putShort(numOut)) {
        log.LogError("TIFF write failure (24)");
        return false;
    }
    log.LogDataLong("numExtraXmp", static_cast<long>(added.size()));
    // TIFF 6.0 keeps a directory's entries in ascending tag order: added
    // packets stand where tag 700 belongs.
    size_t nextAdded = 0;
    auto writeAdded = [&](unsigned beforeTag) -> bool {
        // Writes out the remaining added packets as soon as a tag above 700 is due. Existing 700
        // entries don't trigger it, so added ones come after them. Once done, nextAdded keeps
        // later calls from writing them again.
        for (; nextAdded < added.size() && beforeTag > kTagXmp; ++nextAdded) {
            if (!out.putShort(kTagXmp)) {
                log.LogError("TIFF write failure (19)");
                return false;
            }
            if (!out.putShort(kTypeByte)) {
                log.LogError("TIFF write failure (18)");
                return false;
            }
            if (!out.putLong(added[nextAdded].size)) {
                log.LogError("TIFF write failure (17)");
                return false;
            }
            if (!out.putLong(added[nextAdded].offset)) {
                log.LogError("TIFF write failure (16)");
                return false;
            }
        }
        return true;
    };
    for (unsigned i = 0; i < n; ++i) {
        Entry& e = entries[i];
        if (e.leftOut) {
            log.LogDataLong("skippingXmpIfdIndex", static_cast<long>(i));
            continue;
        }
        if (!writeAdded(e.tag))
            return false;
        if (!out.putShort(e.tag)) {
            log.LogError("TIFF write failure (23)");
            return false;
        }
        if (!out.putShort(e.type)) {
            log.LogError("TIFF write failure (22)");
            return false;
        }
        // Counts are in elements, so the widened offsets table keeps its source count. A replaced
        // packet gets its new length in bytes.
        if (!out.putLong(e.hasNew ? e.newData.getSize() : e.count)) {
            log.LogError("TIFF write failure (21)");
            return false;
        }
        bool fieldOk;
        // moveSubIfd patches sub-directory pointers at this position, so it must be taken before
        // the field is written.
        e.fieldPos = out.pos();
        DataRuns* r = runsOf(e.tag);
        // The entry itself is the table here, so copyRuns is pointed at its field; the old offset
        // stays there until then.
        if (r && e.tag == r->offsetsTag && r->offsetsInline) {
            r->offsetsPos = out.pos();
            fieldOk = out.putLong(r->offsets.empty() ? 0 : r->offsets[0]);
        } else if (e.inlineValue) {
            // No conversion is needed, since the output has the source's byte order.
            fieldOk = out.put(e.raw, 4);
        } else {
            fieldOk = out.putLong(e.newField);
        }
        if (!fieldOk) {
            log.LogError("TIFF write failure (20)");
            return false;
        }
    }
    // 0x10000 is above any 16-bit tag, so this writes the added packets when no entry had a tag
    // over 700.
    if (!writeAdded(0x10000))
        return false;

    const uint32_t nextPtrPos = out.pos();
    log.LogDataUint32("nextOutIfdPtrOffset", nextPtrPos);
    // 0 marks the last directory and stays if no other follows; otherwise it is overwritten below.
    if (!out.putLong(0)) {
        log.LogError("TIFF write failure (35)");
        return false;
    }
    hasNext = nextOffset != 0;

    // The writer stands right behind the directory, where the values may begin, so image data must
    // not be written before moving to the end.
    out.seekEnd();
    log.LogDataUint32("writingImageDataLoc", out.pos());
    log.LogDataLong("numStrips1", static_cast<long>(runs[0].counts.size()));
    // Tiled images move their tiles the way striped ones move their strips.
    for (DataRuns& r : runs)
        if (!copyRuns(src, out, r, log))
            return false;
    // The EXIF, GPS and Interoperability directories move too, and their
    // pointers are set to where they went.
    for (const Entry& e : entries)
        if (!e.leftOut && isSubIfdPointer(e.tag, e.type, e.count) &&
            !moveSubIfd(src, out, e.field, e.fieldPos, 1, log))
            return false;
    out.seekEnd();
    log.LogDataUint32("outLocAfterImageData", out.pos());

    if (!hasNext)
        return true;
    if (!out.padEven()) {
        log.LogError("TIFF write failure (36)");
        return false;
    }
    // Taken after padding, at the end of the output, so the next directory starts on an even
    // offset. The pointer is patched now, and the writer is brought back here because the next
    // call takes its position as ifdPos.
    const uint32_t nextIfdPos = out.pos();
    out.seek(nextPtrPos);
    if (!out.putLong(nextIfdPos)) {
        log.LogError("TIFF write failure (36)");
        return false;
    }
    out.seek(nextIfdPos);
    // Values, strips and sub-directories have moved the source, so it must be set to the next
    // directory before writeTiff loops.
    if (!src.seek(nextOffset)) {
        log.LogError("Failed to seek to next source IFD offset.");
        return false;
    }
    return true;
}
