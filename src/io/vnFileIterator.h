// Directory cursor used by tree walks and uploads: the directory path gets a
// trailing "/" before it is opened.
#pragma once

#include "io/vnFindFile.h"

class LogBase;
class XString;

class _vnFileIterator : public _vnFindFile {
public:
    _vnFileIterator() {}
    ~_vnFileIterator() override {}

    // Null when memory is exhausted.
    static _vnFileIterator* createNewObject();

    bool openDirectory(XString& dir, LogBase& log);
    // The same for a directory found during a walk: a link there is refused.
    bool openDirectoryNoFollow(XString& dir, LogBase& log);
    bool advanceToNext(LogBase& log);
    bool noMoreDirEntries() const { return !m_hasEntry; }
    void closeDirectory() { ffCloseDir2(); }
};
