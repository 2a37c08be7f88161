#include "io/vnFilePath.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/StringBuffer.h"
#include "core/XString.h"

namespace {

bool isWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

void _vnFilePath::GetFinalFilenamePart(XString& path, XString& out)
{
    const char* p = path.getUtf8();
    const char* slash = std::strrchr(p, '/');
    // path and out may be the same object.
    StringBuffer part(slash ? slash + 1 : p);
    out.setFromSbUtf8(part);
}

void _vnFilePath::RemoveFilenamePart(XString& path)
{
    StringBuffer& sb = path.getUtf8Sb_rw();
    const char* slash = sb.findLastChar('/');
    unsigned keep = slash ? (unsigned)(slash - sb.getString()) + 1 : 0;
    if (keep == sb.getSize())
        return;
    sb.shorten(sb.getSize() - keep);
}

// The path's UTF-8 bytes are what every other file operation passes to the
// system, so they are what is resolved here too.
void _vnFilePath::GetFullPathname(XString& path, XString& out)
{
    StringBuffer in(path.getUtf8());
    char* resolved = realpath(in.getString(), nullptr);
    if (!resolved) {
        out.setFromSbUtf8(in);
        return;
    }
    out.setFromUtf8(resolved);
    std::free(resolved);
}

void _vnFilePath::buildLongPath(XString& path, XString& out)
{
    if (&path != &out)
        out.copyFromX(path);
}

bool _vnFilePath::IsAbsolutePath(const char* path)
{
    if (!path)
        return false;
    while (isWhite(*path))
        ++path;
    return *path == '/' || *path == '\\';
}

void _vnFilePath::AbsoluteToRelative(XString& path)
{
    const char* p = path.getUtf8();
    unsigned n = 0;
    while (p[n] == '/')
        ++n;
    if (n == 0)
        return;
    StringBuffer& sb = path.getUtf8Sb_rw();
    sb.removeChunk(0, n);
}

bool _vnFilePath::UpOneDir(XString& path)
{
    StringBuffer& sb = path.getUtf8Sb_rw();
    sb.trim2();
    if (sb.getSize() == 0)
        return true;
    StringBuffer work(sb.getString());
    if (work.lastChar() == '/')
        work.shorten(1);
    const char* slash = work.findLastChar('/');
    if (!slash) {
        // No parent named in the path ("abc", "abc/"): left as it is.
        if (work.getSize() == 0)
            sb.clear();
        return true;
    }
    work.shorten(work.getSize() - (unsigned)(slash - work.getString()));
    work.appendChar('/');
    sb.setString(work);
    return true;
}

void _vnFilePath::CombineDirAndFilename(XString& dir, XString& file, XString& out)
{
    XString name;
    GetFinalFilenamePart(file, name);
    StringBuffer sb(dir.getUtf8());
    sb.trim2();
    if (sb.getSize() == 0) {
        out.copyFromX(name);
        return;
    }
    if (sb.lastChar() != '/')
        sb.appendChar('/');
    sb.append(name.getUtf8());
    out.setFromSbUtf8(sb);
}

void _vnFilePath::CombineDirAndFilepath(XString& dir, XString& filepath, XString& out)
{
    StringBuffer fp(filepath.getUtf8());
    StringBuffer sb(dir.getUtf8());
    sb.trim2();
    bool dot = fp.equals(".");
    bool dotdot = fp.equals("..");
    if (sb.getSize() == 0) {
        if (dot || dotdot)
            out.clear();
        else
            out.setFromSbUtf8(fp);
        return;
    }
    if (dot) {
        out.setFromSbUtf8(sb);
        return;
    }
    if (dotdot) {
        out.setFromSbUtf8(sb);
        UpOneDir(out);
        return;
    }
    if (sb.lastChar() != '/')
        sb.appendChar('/');
    const char* rel = fp.getString();
    while (*rel == '/')
        ++rel;
    sb.append(rel);
    out.setFromSbUtf8(sb);
}

void _vnFilePath::CombineDirAndFilepathSkipAbs(XString& dir, XString& filepath, XString& out)
{
    if (IsAbsolutePath(filepath.getUtf8())) {
        if (&filepath != &out)
            out.copyFromX(filepath);
        return;
    }
    CombineDirAndFilepath(dir, filepath, out);
}

unsigned _vnFilePath::MaxNameBytes()
{
#ifdef NAME_MAX
    return NAME_MAX;
#else
    return 255;
#endif
}

void _vnFilePath::MakeFileNameFit(StringBuffer& name)
{
    unsigned n = name.getSize();
    char* p = name.pCharAt(0);
    for (unsigned i = 0; p && i < n; ++i) {
        unsigned char c = (unsigned char)p[i];
        if (c < 0x20 || c == 0x7F)
            p[i] = '_';
    }
    ShortenKeepingExtension(name, MaxNameBytes());
}

void _vnFilePath::ShortenKeepingExtension(StringBuffer& name, unsigned maxBytes)
{
    unsigned n = name.getSize();
    if (n <= maxBytes)
        return;
    const char* s = name.getString();
    unsigned dot = n;
    for (unsigned i = n; i > 1; --i) {
        if (s[i - 1] == '.') {
            dot = i - 1;
            break;
        }
    }
    unsigned extLen = n - dot;
    if (dot == n || extLen >= maxBytes)
        extLen = 0;
    unsigned keep = maxBytes - extLen;
    // A continuation byte (10xxxxxx) at the cut belongs to the character
    // before it, which goes too.
    while (keep > 0 && ((unsigned char)s[keep] & 0xC0) == 0x80)
        --keep;
    StringBuffer out;
    out.appendN(s, keep);
    if (extLen)
        out.appendN(s + n - extLen, extLen);
    name.setString(out);
}
