/*
 * Packs strings into one byte buffer, with two parallel int arrays giving each string's start and
 * length. Appending is the single way in: splitting text and loading a file both feed their pieces
 * through it, so empty pieces never become entries. Reading by index, searching and saving all go
 * through the one bounds-checked pointer lookup. The entry count, the buffer and the two arrays
 * must change together, and no lock is taken here.
 */
#include "core/vnStringTable.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/ExtPtrArraySb.h"
#include "core/XString.h"

namespace {

// Room for kMaxPiece + 1 bytes, the size passed to fgets: 3,997 bytes of text and the closing NUL
// make 3,998.
const unsigned kLineBufSize = 4000;
// fgets stores at most size - 1 bytes; pieces are capped at 3,997 bytes.
const int kMaxPiece = 3997;

unsigned char foldAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

// Byte search that allows NULs on both sides.
bool occursIn(const char* hay, unsigned hayLen, const char* needle, unsigned n, bool caseSensitive)
{
    // An empty needle matches nothing, and n <= hayLen guarantees at least one start position: 5
    // bytes searched for 3 tries i = 0, 1 and 2.
    if (n == 0 || n > hayLen)
        return false;
    for (unsigned i = 0; i + n <= hayLen; ++i) {
        unsigned j = 0;
        if (caseSensitive) {
            while (j < n && hay[i + j] == needle[j])
                ++j;
        } else {
            while (j < n && foldAscii(static_cast<unsigned char>(hay[i + j])) ==
                                foldAscii(static_cast<unsigned char>(needle[j])))
                ++j;
        }
        if (j == n)
            return true;
    }
    return false;
}

} // namespace

_vnStringTable::_vnStringTable() : m_count(0) {}

_vnStringTable::~_vnStringTable() {}

_vnStringTable* _vnStringTable::createNewObject()
{
    return new (std::nothrow) _vnStringTable();
}

bool _vnStringTable::appendToTable(const StringBuffer& s)
{
    if (s.getSize() == 0)
        return false;
    unsigned start = m_storage.getSize();
    // Index entries first: once the bytes are in, nothing can fail.
    if (!m_offsets.append(static_cast<int>(start)))
        return false;
    // The length is a placeholder until the bytes are stored; a failure here must undo the offset
    // so both arrays keep equal sizes.
    if (!m_lengths.append(0)) {
        m_offsets.pop();
        return false;
    }
    // A buffer that did not grow counts as failure too, since an entry may not be empty.
    if (!m_storage.append(s) || m_storage.getSize() == start) {
        m_offsets.pop();
        m_lengths.pop();
        return false;
    }
    // The length is the measured growth: going from 5 to 8 bytes stores offset 5 and length 3.
    m_lengths.setAt(m_lengths.getSize() - 1, static_cast<int>(m_storage.getSize() - start));
    ++m_count;
    return true;
}

void _vnStringTable::preAllocate(unsigned bytes, unsigned extend)
{
    m_storage.expectNumBytes(bytes);
    m_offsets.setExtendSize(static_cast<int>(extend));
    m_lengths.setExtendSize(static_cast<int>(extend));
}

// Returns true for an index past the end as well; out is then empty.
bool _vnStringTable::getString(unsigned i, StringBuffer& out) const
{
    out.clear();
    unsigned len = 0;
    const char* p = getStringPtrN(i, len);
    if (len)
        out.appendN(p, len);
    return true;
}

// A refused index gives the buffer's start with len 0, so callers test len and not the pointer. A
// later append may move the buffer, so do not keep the result across one.
const char* _vnStringTable::getStringPtrN(unsigned i, unsigned& len) const
{
    const char* base = m_storage.getString();
    len = 0;
    if (i >= m_count || i > 0x7FFFFFFFu)
        return base;
    unsigned off = static_cast<unsigned>(m_offsets.elementAt(static_cast<int>(i)));
    unsigned n = static_cast<unsigned>(m_lengths.elementAt(static_cast<int>(i)));
    unsigned size = m_storage.getSize();
    // Comparing with size - off avoids a wrapping off + n: size 10, offset 8 and length 3 is
    // refused because 3 > 2.
    if (off > size || n > size - off)
        return base;
    len = n;
    return base + off;
}

// The table's entries are the needles and text is searched; the earliest added match wins. With
// entries "cat" and "at", the text "flat" gives "at".
bool _vnStringTable::findSubstring(const StringBuffer& text, bool caseSensitive, StringBuffer& out) const
{
    out.clear();
    for (unsigned i = 0; i < m_count; ++i) {
        unsigned n = 0;
        const char* p = getStringPtrN(i, n);
        if (occursIn(text.getString(), text.getSize(), p, n, caseSensitive)) {
            out.appendN(p, n);
            return true;
        }
    }
    return false;
}

void _vnStringTable::splitToTable(const char* text, char delim, bool quotes, bool escapes)
{
    if (!text)
        return;
    StringBuffer whole(text);
    ExtPtrArraySb parts;
    parts.m_ownsObjects = true;
    whole.split(parts, delim, quotes, escapes);
    for (int i = 0; i < parts.getSize(); ++i) {
        StringBuffer* sb = parts.sbAt(i);
        if (sb)
            appendToTable(*sb);
    }
}

bool _vnStringTable::loadFromFile(XString& path)
{
    FILE* f = std::fopen(path.getUtf8(), "rb");
    if (!f)
        return false;
    char* line = new (std::nothrow) char[kLineBufSize];
    if (!line) {
        std::fclose(f);
        return false;
    }
    StringBuffer piece;
    // A line longer than kMaxPiece becomes several entries: 5,000 bytes are read as 3,997 and then
    // 1,003. Pieces left empty by the trim are dropped by appendToTable.
    while (std::fgets(line, kMaxPiece + 1, f)) {
        piece.weakClear();
        piece.append(line);
        piece.trim2();
        appendToTable(piece);
    }
    delete[] line;
    std::fclose(f);
    return true;
}

bool _vnStringTable::saveToFile(XString& path)
{
    const char* p = path.getUtf8();
    if (!p || !*p)
        return false;
    // Mode "w" discards the file's earlier content.
    FILE* f = std::fopen(p, "w");
    if (!f)
        return false;
    for (unsigned i = 0; i < m_count; ++i) {
        unsigned n = 0;
        const char* s = getStringPtrN(i, n);
        // Written as C strings: an embedded NUL ends the line's text.
        size_t len = strnlen(s, n);
        if (len)
            std::fwrite(s, 1, len, f);
        std::fputc('\n', f);
    }
    std::fclose(f);
    return true;
}
