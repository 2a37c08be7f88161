#include "io/vnFileIterator.h"

#include <new>

#include "core/XString.h"

_vnFileIterator* _vnFileIterator::createNewObject()
{
    return new (std::nothrow) _vnFileIterator();
}

namespace {

// An empty path stays empty (and fails to open) rather than becoming "/",
// which would put the whole file system under the walk.
void withTrailingSlash(XString& dir, XString& out)
{
    out.copyFromX(dir);
    if (out.isEmpty())
        return;
    const StringBuffer& sb = out.getUtf8Sb();
    char last = sb.lastChar();
    if (last != '/' && last != '\\')
        out.appendUtf8("/");
}

}  // namespace

bool _vnFileIterator::openDirectory(XString& dir, LogBase& log)
{
    XString path;
    withTrailingSlash(dir, path);
    return ffOpenDir2(path, false, log);
}

bool _vnFileIterator::openDirectoryNoFollow(XString& dir, LogBase& log)
{
    XString path;
    withTrailingSlash(dir, path);
    return ffOpenDir2(path, true, log);
}

bool _vnFileIterator::advanceToNext(LogBase& log)
{
    bool unused = false;
    return ffNextDirEntry2(unused, log);
}
