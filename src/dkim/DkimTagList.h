// The tag=value lists of DKIM and DomainKeys (RFC 6376 section 3.2): the
// DKIM-Signature and DomainKey-Signature values and the key records in
// DNS. Each tag keeps where its value stands in the parsed text, so that
// the verifier can empty exactly the b= value of a signature field.
#pragma once

#include <string>
#include <vector>

class DkimTagList {
public:
    struct Tag {
        std::string name;
        // The value without the folding white space around it; white space
        // inside it stays as written.
        std::string value;
        // The value in the parsed text: from just after '=' to the end of
        // its last character (leading white space included, trailing not).
        size_t rawStart = 0;
        size_t rawEnd = 0;
    };

    DkimTagList() {}
    virtual ~DkimTagList() {}

    // Parses text[0, n). False for a malformed list: a tag without '=', a
    // name that is not ALPHA *(ALPHA / DIGIT / "_"), a value character
    // outside VALCHAR, or a name given twice. Names given twice are
    // compared ignoring ASCII case, so that "d=" and "D=" in one list are
    // refused rather than read one way here and another way by a reader
    // that folds case. An empty list (or white space alone) parses to no
    // tags.
    bool parse(const char* text, size_t n);

    // Tag names are case-sensitive (RFC 6376 section 3.2): "V=1" is not v=.
    const Tag* find(const char* name) const;
    bool has(const char* name) const { return find(name) != nullptr; }
    // The value, or empty when the tag is absent.
    std::string get(const char* name) const;
    const std::vector<Tag>& tags() const { return m_tags; }
    // What parse refused, for the log; empty after a good parse.
    const std::string& error() const { return m_error; }

    // Value with every space, tab, CR and LF removed (b=, bh=, p=).
    static std::string withoutWhiteSpace(const std::string& value);
    // A value of 1 to maxDigits decimal digits and nothing else (the l=, t=
    // and x= tags); out saturates at the largest unsigned 64-bit number.
    static bool decimal(const std::string& value, size_t maxDigits, unsigned long long& out);

private:
    std::vector<Tag> m_tags;
    std::string m_error;
};
