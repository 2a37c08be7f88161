// The path rules every archive extractor applies before it writes below its
// target directory, kept once so that a mend reaches TAR and ZIP alike.
#pragma once

class StringBuffer;

class ArchivePath {
public:
    // True when a '/'-separated segment of p is "..".
    static bool hasDotDotSegment(const char* p);
    // True when some directory component of rel, taken below root, is an
    // existing symbolic link: writing through it could leave root. Only the
    // components followed by a '/' are looked at, so a caller that means the
    // last component as well ends rel with '/'.
    static bool runsThroughSymlink(const StringBuffer& root, const char* rel);
};
