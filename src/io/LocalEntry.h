// The rules for an entry a walk of a local tree meets before a road sends
// it (an SFTP, SCP or FTP upload, a ZIP or TAR archive), and the log line
// of an entry it leaves out.
//
// Only regular files and directories are sent. Every other kind (a
// symbolic link, which no walk follows, a FIFO, a socket, a device) and an
// entry that cannot be read is left out by its path and the rule, and the
// call that walked the tree does not report plain success. A name is sent
// as the bytes the directory holds; only the roads whose names are lines
// refuse some: an FTP command line ends at CR LF, an SCP line at LF.
#pragma once

#include <cstddef>

class LogBase;
class StringBuffer;
class XString;

class LocalEntry {
public:
    // What lstat says of a path (a link is never followed).
    enum Kind { kMissing, kFile, kDirectory, kSymlink, kFifo, kSocket, kCharDevice, kBlockDevice, kOther };
    static Kind kindOf(const char* path);

    // Null for a file or a directory; otherwise why it is left out ("is a
    // FIFO", "is a symbolic link, which a tree walk does not follow", ...).
    static const char* kindRule(Kind kind);

    // Null when the file or directory at path can be read: a file opens for
    // reading (without following a link or waiting on it), a directory
    // opens for listing. Otherwise the rule, with the system's reason, in
    // rule ("cannot be read: Permission denied").
    static const char* unreadableRule(const char* path, bool isDir, StringBuffer& rule);

    // The rule that leaves out the entry at path, whatever it is: its kind,
    // then whether it can be read. Null when it can be sent.
    static const char* leftOutRule(const char* path, StringBuffer& rule);

    // The names a road whose names are lines cannot carry: null when the
    // bytes fit.
    static const char* ftpNameRule(const char* name, size_t n);
    static const char* scpNameRule(const char* name, size_t n);

    // An error line, the path shown safely (as a C string literal shows
    // it) as "localPath", and the rule as "reason".
    static void logLeftOut(LogBase& log, const char* path, size_t n, const char* rule);
    static void logLeftOut(LogBase& log, const StringBuffer& path, const char* rule);
    static void logLeftOut(LogBase& log, XString& path, const char* rule);
    // The closing error of a call that left entries out.
    static void logIncomplete(LogBase& log, int numLeftOut);

    // The permission bits an upload asks the server for: the local bits
    // without group and world write, set-user-id, set-group-id and sticky.
    static unsigned uploadMode(unsigned localMode) { return localMode & 0755; }
};
