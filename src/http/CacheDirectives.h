// The members of HTTP list fields (RFC 9110 5.6.1) and the directives of
// Cache-Control and Pragma built from them (RFC 9111 5.2, 5.4): one reader
// for every list the cache looks at (Cache-Control, Pragma, Vary, Age,
// Connection). Members are separated by commas outside quoted strings,
// optional white space around them is not part of them and empty members
// are skipped. A directive is a token, compared without case, with an
// optional argument after "=" that is a token or a quoted-string (RFC 9110
// 5.6.4), its quoted-pairs undone; recipients take both forms (RFC 9111
// 5.2). A member that breaks this grammar still names its directive, marked
// as malformed, so that a damaged max-age counts as invalid freshness
// rather than as no max-age at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CacheDirectives {
public:
    // A delta-seconds value beyond what can be held is taken as 2^31
    // (RFC 9111 1.2.2).
    static constexpr int64_t kMaxDelta = 2147483648LL;
    // Members read from one field line; the rest of a longer line is not
    // looked at (a header is itself bounded, this bounds the work), and
    // the reader says so.
    static constexpr size_t kMaxMembers = 256;

    struct Directive {
        std::string name;  // lower case
        std::string argument;
        bool hasArgument = false;
        bool wellFormed = true;
    };

    // The members of one field line, trimmed, in order, quoted strings
    // kept as they are written. False when the line holds more than
    // kMaxMembers: the first kMaxMembers are given.
    static bool splitMembers(const char* value, size_t n, std::vector<std::string>& out);
    static bool splitMembers(const std::string& value, std::vector<std::string>& out)
    {
        return splitMembers(value.data(), value.size(), out);
    }
    // 1*DIGIT, clamped at kMaxDelta; false for anything else (a sign, a
    // fraction, blanks, an empty text).
    static bool parseDelta(const std::string& text, int64_t& out);

    void clear()
    {
        m_list.clear();
        m_complete = true;
    }
    // Adds the directives of one field line after those already held.
    void addField(const char* value, size_t n);
    void addField(const std::string& value) { addField(value.data(), value.size()); }

    bool empty() const { return m_list.empty(); }
    // False when a line held more directives than were read.
    bool complete() const { return m_complete; }
    bool has(const char* name) const { return find(name) != nullptr; }
    // The first occurrence (RFC 9111 4.2.1: the first of several is used).
    const Directive* find(const char* name) const;
    // The first occurrence's delta-seconds. False when the directive is
    // absent; otherwise valid tells whether its argument was 1*DIGIT.
    bool deltaSeconds(const char* name, bool& valid, int64_t& seconds) const;
    const std::vector<Directive>& all() const { return m_list; }

private:
    std::vector<Directive> m_list;
    bool m_complete = true;
};
