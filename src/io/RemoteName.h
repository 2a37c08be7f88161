// The rule for a name a peer chooses (an FTP listing line, an SFTP
// directory entry, an SCP C or D line) before it becomes one component of
// a local path, and the log line of an entry left out for breaking it.
//
// A usable name is one path component: not empty, not "." or "..", no
// "/" and no "\" (a separator on Windows, and a climb there), and no NUL,
// which would hide the rest of the name from every other test. The NUL is
// looked for first, so that the rule reported is about the whole name the
// peer sent, not about the part before the NUL.
#pragma once

#include <cstddef>

class LogBase;
class StringBuffer;

class RemoteName {
public:
    // Null when the bytes are one usable name; otherwise the rule they
    // break, a phrase for the log ("holds a NUL byte", "holds /", ...).
    // Without backslashSeparates a "\\" is an ordinary byte: for a name
    // that is only compared, never made into a local path.
    static const char* brokenRule(const char* bytes, size_t n, bool backslashSeparates = true);
    static const char* brokenRule(const StringBuffer& name);

    // The name between double quotes as a C string literal shows it: a
    // quote, a backslash, a control byte and a byte that is not part of
    // well-formed UTF-8 escaped (\", \\, \n, \xHH); other UTF-8 kept. Long
    // names are shown by their first kMaxShown bytes and "...".
    static void showSafely(const char* bytes, size_t n, StringBuffer& out);

    // Logs that a walk left an entry out for breaking the rule: an error
    // line, the name shown safely as "remoteName", and the rule as
    // "reason".
    static void logLeftOut(LogBase& log, const char* bytes, size_t n, const char* rule);
    static void logLeftOut(LogBase& log, const StringBuffer& name, const char* rule);
    // The same for an entry left out for what it is (a link, a device),
    // which no peer is wrong to list: an information line.
    static void logPassedOver(LogBase& log, const StringBuffer& name, const char* why);

    static constexpr size_t kMaxShown = 512;
};
