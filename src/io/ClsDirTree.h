// Walks the files and directories under a base directory one entry at a
// time, breadth-first: the subdirectories met in one directory are read
// after every directory queued before them. Only regular files and
// directories are reported (and, when asked, symbolic links as links, never
// entered); "." and ".." are skipped as the walk meets them.
#pragma once

#include "core/ExtPtrArraySb.h"
#include "core/XString.h"
#include "frame/ClsBase.h"
#include "frame/vnQueue.h"
#include "io/vnFindFile.h"

class ClsDirTree : public ClsBase {
public:
    ClsDirTree();
    ~ClsDirTree() override;

    // Null when memory is exhausted.
    static ClsDirTree* createNewCls();

    // Starts a new walk; true when a first entry exists.
    bool BeginIterate();
    // False when there is no further entry.
    bool AdvancePosition();

    // The walk for other parts of the library, logging into their log.
    // False only when the base directory cannot be read or memory runs out;
    // an empty base directory gives true with DoneIterating set.
    bool beginIterate(LogBase& log);
    bool advancePosition(LogBase& log);
    // Symbolic links become entries of their own (not followed, not
    // entered); off by default.
    void put_IncludeLinks(bool include);
    bool get_IsSymlink();
    // Every other kind (FIFOs, devices, sockets, and links unless they are
    // included as links) becomes an entry too, never entered, for walks
    // that name what they leave out; off by default.
    void put_IncludeOthers(bool include);
    bool get_IsOther();
    // Directories below the base that could not be opened in this walk
    // (their entries are missing from it).
    int get_NumUnreadableDirs() const { return m_numUnreadableDirs; }
    // The path of the i-th of them (empty out of range).
    void get_UnreadableDir(int i, XString& out) const;
    // The walk stopped because memory ran out.
    bool get_WalkFailed() const { return m_walkFailed; }

    void get_BaseDir(XString& out);
    // Stores the full path of the value (resolved when it exists).
    void put_BaseDir(XString& dir);
    bool get_Recurse() const { return m_recurse; }
    void put_Recurse(bool recurse) { m_recurse = recurse; }
    bool get_DoneIterating() const { return m_doneIterating; }

    bool get_IsDirectory();
    // 0 when done or when the size cannot be read.
    long long get_FileSize64();
    // 0 also when the size does not fit a signed 32-bit value.
    int get_FileSize32();
    // These three open their own log context, so reading one clears the log.
    void get_FullPath(XString& out);
    void get_FullUncPath(XString& out);
    // The entry's path below BaseDir ("sub/name").
    void get_RelativePath(XString& out);

private:
    bool startWalk(LogBase& log);
    bool openNextDir(LogBase& log);
    bool advance(LogBase& log);
    bool queueSubdir(LogBase& log);
    bool currentIsDotEntry();
    void clearQueue();
    void currentFullPath(XString& out);

    XString m_baseDir;
    bool m_recurse;
    bool m_doneIterating;
    _vnQueue m_dirQueue;
    _vnFindFile m_finder;
    bool m_dirOpen;
    XString m_currentDir;
    bool m_baseUnreadable;
    bool m_walkFailed;
    int m_numUnreadableDirs;
    ExtPtrArraySb m_unreadableDirs;
};
