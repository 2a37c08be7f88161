// The one rule for a file name that a document, a peer or an archive chose
// (an attachment's, a related item's, an MHT part's, an upload's, a gzip
// member's stored name) on its way into a folder the caller named, and the
// record of the names one call has written, so that no part of a document
// replaces another written by the same call. Files that were in the folder
// before the call are the caller's: whether they are replaced is the
// caller's setting, not this record's.
#pragma once

#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

class StringBuffer;

class SavedNames {
public:
    SavedNames();
    ~SavedNames();

    SavedNames(const SavedNames&) = delete;
    SavedNames& operator=(const SavedNames&) = delete;

    // One path component made of the text after the last '/' or '\' of the
    // n bytes: ill-formed UTF-8 shows as U+FFFD, control characters (C0,
    // DEL and C1) become '_', '|' becomes '_', '<', '>', '*' and '?' go,
    // spaces at either end go, and ':' stays only in a drive letter's place
    // ("C:x"), else every ':' becomes '_'; a name longer than one component
    // holds is shortened keeping its extension. False, with out empty, when
    // nothing usable is left: an empty name, "." or "..".
    static bool cleanFileName(const char* name, unsigned n, StringBuffer& out);
    static bool cleanFileName(const StringBuffer& name, StringBuffer& out);
    // A relative path kept inside the folder it is joined to: '/' and '\'
    // both separate, each segment follows the rule above, and empty, "."
    // and ".." segments are dropped. out receives the directories, each
    // followed by '/', then the file name; false when the last segment
    // leaves no usable name (out then holds the directories only).
    static bool cleanRelativePath(const StringBuffer& path, StringBuffer& out);
    // stem, '_', four random characters from A-Z and 0-9, then ext: the
    // name a part gets when its own leaves nothing usable.
    static void generatedName(const char* stem, const char* ext, StringBuffer& out);

    // Marks a file as taken for the rest of the call: a page written beside
    // its parts, the archive being read.
    void reserve(const char* path);
    // Takes dir + prefix + name for this call (dir empty: the current
    // directory; name a clean file name or relative path). When this call
    // already wrote that name (letter case aside, as a file system that
    // ignores case sees it), or a directory or a reserved file stands there,
    // the last segment of name gets "_N" before its extension, N counting
    // from 1 until the form is free. True when name was changed.
    bool claim(const char* dir, const char* prefix, StringBuffer& name);

    // The "_N" form of a file name, in at most max bytes.
    static void numberedForm(const StringBuffer& name, unsigned n, unsigned max, StringBuffer& out);

private:
    bool isFree(const std::string& path, const std::string& key) const;

    std::unordered_set<std::string> m_taken;
    // The next N to try per name, so that many parts of one name cost one
    // probe each.
    std::unordered_map<std::string, unsigned> m_next;
    std::set<std::pair<unsigned long long, unsigned long long>> m_reservedFiles;
};
