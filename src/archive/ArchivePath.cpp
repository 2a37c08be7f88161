/*
 * Decides by text and by lstat whether an archive entry's path may be written below a target
 * directory.
 */
#include "archive/ArchivePath.h"

#include <sys/stat.h>

#include "core/StringBuffer.h"

// The terminating zero ends a segment just as "/" does, so "a/.." is caught as well as "a/../b",
// while "..a" and "a.." pass.
bool ArchivePath::hasDotDotSegment(const char* p)
{
    const char* seg = p;
    for (const char* c = p;; ++c) {
        if (*c == '/' || *c == 0) {
            if (c - seg == 2 && seg[0] == '.' && seg[1] == '.')
                return true;
            if (*c == 0)
                return false;
            seg = c + 1;
        }
    }
}

bool ArchivePath::runsThroughSymlink(const StringBuffer& root, const char* rel)
{
    StringBuffer p(root.getString());
    if (p.getSize() && p.lastChar() != '/')
        p.appendChar('/');
    const char* seg = rel;
    for (const char* c = rel; *c; ++c) {
        if (*c != '/')
            continue;
        // An empty segment, as in "a//b", is not looked up. With root "out" and rel "a/b/f" the
        // paths tested are "out/a" and "out/a/b"; "f" is left out, and so is root itself.
        if (c > seg) {
            p.appendN(seg, static_cast<unsigned int>(c - seg));
            struct stat st;
            if (lstat(p.getString(), &st) != 0)
                return false;   // missing: created below as a directory
            if (S_ISLNK(st.st_mode))
                return true;
        }
        p.appendChar('/');
        seg = c + 1;
    }
    return false;
}
