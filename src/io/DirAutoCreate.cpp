/*
 * Creates the missing directories of a path, or of the path leading to a file. The whole path is
 * tried first, and only if that fails are its prefixes made one by one from the left, so a parent
 * exists before its child. A caller that passes a list gets one entry for each directory made,
 * parents first. Directories made before a failure stay in place and stay listed.
 */
#include "io/DirAutoCreate.h"

#include <new>

#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "io/FileSys.h"

namespace {

// Record of a created directory: its path followed by "D".
void recordCreated(ExtPtrArraySb* list, const char* path)
{
    if (!list)
        return;
    StringBuffer* rec = StringBuffer::createNewSB(path);
    if (!rec)
        return;
    rec->appendChar('D');
    // The list takes over the record only when the append succeeds; otherwise it is freed here.
    if (!list->appendSb(rec))
        delete rec;
}

// Checks and creates one prefix; a failure logs msg with the whole path.
bool ensureOne(const char* prefix, const StringBuffer& whole, ExtPtrArraySb* list, const char* msg,
               LogBase& log)
{
    bool created = false;
    if (!DirAutoCreate::checkCreateFinalUtf8(prefix, created, log)) {
        log.LogError(msg);
        log.LogData("path", whole.getString());
        return false;
    }
    if (created)
        recordCreated(list, prefix);
    return true;
}

}  // namespace

bool DirAutoCreate::checkCreateFinalUtf8(const char* path, bool& created, LogBase& log)
{
    // Tells a directory made by this call from one that was already there, since both return true.
    created = false;
    // Null, empty and "." name nothing to create and count as success.
    if (!path || !*path || (path[0] == '.' && path[1] == 0))
        return true;
    if (FileSys::fileExistsUtf8(path, &log))
        return true;
    XString xp;
    xp.setFromUtf8(path);
    bool ok = FileSys::createDirLinux(xp, &log);
    created = ok;
    return ok;
}

bool DirAutoCreate::ensureDirUtf8(const char* path, LogBase& log)
{
    return ensureDirUtf8_2(path, nullptr, log);
}

bool DirAutoCreate::ensureDirUtf8_2(const char* path, ExtPtrArraySb* created, LogBase& log)
{
    LogContextExitor ctx(log, "ensureDir");
    StringBuffer p(path ? path : "");
    p.trim2();
    if (p.getSize() == 0)
        return true;
    p.replaceCharAnsi('\\', '/');

    bool made = false;
    // Enough when at most the last component is missing.
    if (checkCreateFinalUtf8(p.getString(), made, log)) {
        if (made)
            recordCreated(created, p.getString());
        return true;
    }

    const char* s = p.getString();
    unsigned len = p.getSize();
    unsigned i = 0;
    // Leading slashes and the first component are passed over, so the first prefix is never empty:
    // "/a/b/c" gives "/a", then "/a/b", and the call after the loop makes "/a/b/c".
    while (i < len && s[i] == '/')
        ++i;
    while (i < len && s[i] != '/')
        ++i;
    // A single component has no parent to make, so the failed attempt above was final.
    if (i >= len) {
        log.LogError("Cannot ensure directory existence (1)");
        log.LogData("path", s);
        return false;
    }
    StringBuffer prefix;
    for (; i < len; ++i) {
        if (s[i] != '/')
            continue;
        prefix.clear();
        prefix.appendN(s, i);
        if (!ensureOne(prefix.getString(), p, created, "Cannot ensure directory existence (2)", log))
            return false;
    }
    return ensureOne(s, p, created, "Cannot ensure directory existence (3)", log);
}

bool DirAutoCreate::ensureFileUtf8(const char* filePath, StringBuffer& dirOut, LogBase& log)
{
    return ensureFileUtf8_2(filePath, dirOut, nullptr, log);
}

bool DirAutoCreate::ensureFileUtf8_2(const char* filePath, StringBuffer& dirOut, ExtPtrArraySb* created,
                                     LogBase& log)
{
    LogContextExitor ctx(log, "ensureFile");
    if (!filePath) {
        log.LogError("No filePath");
        return false;
    }
    dirOut.setString(filePath);
    dirOut.replaceCharAnsi('\\', '/');
    dirOut.trim2();
    const char* s = dirOut.getString();
    const char* last = dirOut.findLastChar('/');
    // A bare file name, or a file directly under the root, needs no directory.
    if (!last || last == s)
        return true;
    // Cuts from the last slash on: "a/b/f.txt" has 9 characters and its last slash at 3, so 6 go
    // and "a/b" is left.
    dirOut.shorten(dirOut.getSize() - (unsigned)(last - s));
    if (dirOut.getSize() == 0)
        return true;
    return ensureDirUtf8_2(dirOut.getString(), created, log);
}
