// One file or directory of an SCP conversation, read from a local file or
// from the server's T, C, D and E lines, and the lines it is sent as.
#pragma once

#include "core/StringBuffer.h"
#include "core/VornObject.h"
#include "io/VornFileTime.h"

class ExtPtrArraySb;
class LogBase;

class ScpFileInfo : public NonRefCountedObj {
public:
    // The largest mode a C or D line carries: four octal digits.
    static constexpr unsigned kMaxMode = 07777;
    // Longest response line read from a server (a C or D line holds one
    // name, an error line one message).
    static constexpr unsigned kMaxLineLen = 8192;

    ScpFileInfo();
    ~ScpFileInfo() override;

    // Both flags false, mode 0644, no times, size 0; the name and relative
    // path stay.
    void resetScpFi();
    // A new copy of every field; null when memory fails.
    ScpFileInfo* cloneScpFi() const;
    // The relative path from the stack of directory names, position 0 being
    // the root of the conversation: never begins with "/".
    bool contructRPath(ExtPtrArraySb& dirStack, LogBase& log);

    // ---- the server's lines ----
    // A C or D line ("C0644 12 name", the final LF optional): the letter,
    // 1 to 4 octal digits of mode, a blank, the decimal size, a blank and
    // one name. The size must fit a signed 64-bit count, and the name must
    // be one path component by RemoteName's rule: not empty, ".", "..",
    // nor holding "/", "\\" or a NUL. A single transfer, which names the
    // local file itself (nameIsPath false), lets a "\\" stand, as a name on
    // the server may hold it. False (logged) otherwise, with nothing of the
    // item changed but the flags.
    bool parseItemLine(const StringBuffer& line, bool nameIsPath, LogBase& log);
    // "T<mtime> <usec> <atime> <usec>": both times set and the times flag;
    // false leaves the item without times.
    bool parseTimesLine(const StringBuffer& line);

    // ---- the lines this item is sent as (each ending in LF) ----
    void timesLine(StringBuffer& out) const;
    // "C%04o size name" with the mode masked to 0777, stored back.
    void fileLine(StringBuffer& out);
    void dirLine(StringBuffer& out);
    // A name with a line break cannot be sent: it would end its line early
    // and the rest would be read as another line.
    static bool nameHasLineBreak(const char* name);

    bool m_isDirectory;
    bool m_isEndOfDir;
    unsigned m_mode;
    VornFileTime m_lastMod;
    VornFileTime m_lastAccess;
    bool m_hasTimes;
    StringBuffer m_name;
    long long m_size;
    StringBuffer m_relativePath;
};
