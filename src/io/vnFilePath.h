// Path rules shared by everything that builds local paths: "/" is the
// separator, a path is absolute when it begins with one, and joining never
// doubles it. Joining does not resolve ".." inside a file path; callers that
// join names from outside (archive entries, attachment names) remove ".."
// segments first.
#pragma once

class StringBuffer;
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

    // Bytes one path component may hold (NAME_MAX).
    static unsigned MaxNameBytes();
    // A name from outside (an attachment's, a part's) made into one path
    // component the file system takes: NUL and the other control bytes
    // become '_' rather than ending the name, so its extension stays the
    // one it showed; a name longer than MaxNameBytes() is shortened keeping
    // its extension. Separators are the caller's business.
    static void MakeFileNameFit(StringBuffer& name);
    // At most maxBytes, cut from the stem so the extension (from the last
    // '.', when the stem keeps a byte) stays, never inside a UTF-8 sequence.
    static void ShortenKeepingExtension(StringBuffer& name, unsigned maxBytes);
};
