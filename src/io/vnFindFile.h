// Cursor over the entries of one open directory. Only directories and
// regular files become current ("." and ".." included); links, devices,
// sockets and other kinds are passed over, so nothing that walks through
// this cursor ever follows a symbolic link. A cursor asked to report links
// makes them current too, as links (never as what they point to).
#pragma once

#include <dirent.h>

#include "core/VornObject.h"
#include "core/XString.h"

class LogBase;
class VornFileTime;

class _vnFindFile : public NonRefCountedObj {
public:
    // Kinds returned by entryKind.
    static constexpr int kKindOther = 0;
    static constexpr int kKindDirectory = 1;
    static constexpr int kKindFile = 2;

    _vnFindFile();
    ~_vnFindFile() override;

    _vnFindFile(const _vnFindFile&) = delete;
    _vnFindFile& operator=(const _vnFindFile&) = delete;

    // Opens dir and makes its first directory or regular file current. True
    // also for a directory without such an entry (no entry is current then).
    bool ffOpenDir2(XString& dir, LogBase& log);
    // With noFollow a symbolic link at dir itself is refused (ELOOP), for
    // directories a walk found on its own and must not leave the tree by.
    bool ffOpenDir2(XString& dir, bool noFollow, LogBase& log);
    // False at the end of the directory; the bool is not used.
    bool ffNextDirEntry2(bool& unused, LogBase& log);
    // Moves to the next usable entry without touching the current-entry flag.
    bool advancePositionLinux(const char* unused, LogBase& log);
    void ffCloseDir2();
    // Symbolic links become current entries (off by default).
    void setReportLinks(bool report) { m_reportLinks = report; }
    // Every other kind (links unless reported as links, FIFOs, devices,
    // sockets) becomes a current entry too, for callers that say what they
    // leave out (off by default).
    void setReportOthers(bool report) { m_reportOthers = report; }

    bool hasCurrentEntry() const { return m_hasEntry; }
    // The current entry's name, byte for byte as the directory holds it;
    // empty without a current entry.
    void getFilename(XString& out);
    // The same name as a C string (null without an entry).
    const char* getRawFilename() const;
    bool isDirectory() const;
    // The current entry is a symbolic link (only with setReportLinks).
    bool isSymlink() const { return m_hasEntry && m_entry && m_entryIsLink; }
    // The current entry is none of file, directory or reported link (only
    // with setReportOthers).
    bool isOther() const { return m_hasEntry && m_entry && m_entryIsOther; }
    // 0x10 for a directory, else 0.
    unsigned int getAttributes() const;
    // stat of the entry; 0 when it cannot be read.
    long long getFileSize64();
    // Whole seconds of the modification time; t unchanged on failure.
    bool getLastWriteTime(VornFileTime& t);
    // No creation time here: the modification time.
    bool getCreateTime(VornFileTime& t);

    // The kind of a directory entry from its d_type. File systems that do not
    // fill d_type (DT_UNKNOWN) are asked with lstat of dir/name, which does
    // not follow a link either.
    static int entryKind(unsigned char dtype, const char* dir, const char* name);
    // Whether an entry of kind other is a symbolic link, asked the same way.
    static bool isLinkEntry(unsigned char dtype, const char* dir, const char* name);

protected:
    // Reads to the next directory or regular file; false at the end.
    bool readToUsable();
    // dirPath + "/" + raw name.
    void entryPath(StringBuffer& out) const;
    bool statEntry(void* st);

    struct dirent* m_entry;
    DIR* m_stream;
    XString m_dirPath;
    bool m_hasEntry;
    // Resolved kind of m_entry (d_type may be DT_UNKNOWN).
    bool m_entryIsDir;
    bool m_entryIsLink;
    bool m_entryIsOther;
    bool m_reportLinks;
    bool m_reportOthers;
};
