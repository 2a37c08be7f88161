// Helpers of the FTP listing fuzz targets: the input after its selector
// byte becomes listing lines as the listing fetch makes them, and the
// entries a parser leaves must hold together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "ftp/FtpDirEntries.h"
#include "ftp/FtpMainframeParser.h"
#include "io/vnFileInfo.h"

namespace vfuzz {

// The text split at every LF, pieces untrimmed, the piece after the last
// LF always present; NUL bytes are blanks, as the fetch leaves them.
class ListingLines {
public:
    ListingLines(const uint8_t* p, size_t n)
    {
        size_t start = 0;
        for (size_t i = 0; i <= n; ++i) {
            if (i < n && p[i] != '\n')
                continue;
            StringBuffer* sb = StringBuffer::createNewSB();
            if (!sb)
                break;
            for (size_t k = start; k < i; ++k)
                sb->appendChar(p[k] ? (char)p[k] : ' ');
            m_lines.appendSb(sb);
            start = i + 1;
        }
    }
    ~ListingLines() { m_lines.removeAllSbs(); }
    ExtPtrArraySb& get() { return m_lines; }

    // What the Unix detector leaves of lines it refuses: those of 12 bytes
    // or more trimmed.
    void trimLongLines()
    {
        for (int i = 0; i < m_lines.getSize(); ++i) {
            StringBuffer* sb = m_lines.sbAt(i);
            if (sb && sb->getSize() >= 12)
                sb->trim2();
        }
    }

private:
    ExtPtrArraySb m_lines;
};

// Every entry has one kind, no negative size, and is found by its own
// name (the exact key of a repeated name goes to its last entry, which
// carries the same name).
inline void checkEntries(FtpDirEntries& dir)
{
    int n = dir.getNumEntries();
    for (int i = 0; i < n; ++i) {
        vnFileInfo* fi = dir.entryAt(i);
        if (!fi) abort();
        if (fi->isDirectory && fi->knownNotDir) abort();
        if (fi->isSymlink && fi->isDirectory) abort();
        if (fi->size < 0) abort();
        int pos = dir.dirHashLookup(fi->filename.getString());
        if (pos < 0 || pos >= n) abort();
        vnFileInfo* found = dir.entryAt(pos);
        if (!found || !found->filename.equals(fi->filename)) abort();
    }
}

struct Dialect {
    bool (*detect)(ExtPtrArraySb&, LogBase&);
    void (*parse)(FtpDirEntries&, ExtPtrArraySb&, LogBase&, bool);
};

// One of six dialects, picked by the low bits of the first byte: bit 3
// lets the OpenVMS detector, which runs before all the others in the
// fetch, see the lines first, bit 4 turns the trace log on. The dialect's
// detector runs, then its parser whatever the detector said.
inline int runDialect(const Dialect (&dialects)[6], const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    uint8_t sel = data[0];
    const Dialect& d = dialects[(sel & 7) % 6];
    ListingLines lines(data + 1, size - 1);
    lines.trimLongLines();
    FtpDirEntries dir;
    LogNull log;
    if (sel & 0x08)
        FtpMainframeParser::isType_openVms(lines.get(), log);
    d.detect(lines.get(), log);
    d.parse(dir, lines.get(), log, (sel & 0x10) != 0);
    checkEntries(dir);
    return 0;
}

}  // namespace vfuzz
