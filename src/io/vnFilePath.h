// Path rules shared by everything that builds local paths: "/" is the
// separator, a path is absolute when it begins with one, and joining never
// doubles it. Joining does not resolve ".." inside a file path; callers that
// join names from outside (archive entries, attachment names) remove ".."
// segments first.
#pragma once

class XString;

class _vnFilePath {
public:
    virtual ~_vnFilePath() {}

    // The part after the last "/"; the whole path when there is none.
    static void GetFinalFilenamePart(XString& path, XString& out);
    // Keeps the trailing "/".
    static void RemoveFilenamePart(XString& path);
    // realpath; the path unchanged when it cannot be resolved.
    static void GetFullPathname(XString& path, XString& out);
    static void buildLongPath(XString& path, XString& out);
    static bool IsAbsolutePath(const char* path);
    // Removes all leading "/".
    static void AbsoluteToRelative(XString& path);
    // /a/b/ and /a/b both become /a/; a lone "/" becomes empty.
    static bool UpOneDir(XString& path);
    // dir + the final part of file.
    static void CombineDirAndFilename(XString& dir, XString& file, XString& out);
    // dir + filepath with its leading "/" removed; "." and ".." as such.
    static void CombineDirAndFilepath(XString& dir, XString& filepath, XString& out);
    // An absolute filepath is kept as it is.
    static void CombineDirAndFilepathSkipAbs(XString& dir, XString& filepath, XString& out);
};
