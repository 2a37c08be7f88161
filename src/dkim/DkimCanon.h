// Canonical forms of header fields and bodies: DKIM simple and relaxed
// (RFC 6376 section 3.4) and DomainKeys simple and nofws (RFC 4870 section
// 3.4.2). A body is the bytes after the empty line that ends the header; a
// field is one whole field as written, continuation lines and line end
// included.
#pragma once

#include <string>

class DkimCanon {
public:
    DkimCanon() {}
    virtual ~DkimCanon() {}

    // DKIM relaxed field: name in small letters without the blanks before
    // the colon, ':', the value unfolded, its runs of blanks made one space
    // and trimmed, then CR LF.
    static std::string relaxedHeader(const std::string& field);

    // DKIM simple body: the empty lines at the end dropped so that it ends
    // with one CR LF; a body without a line break at its end gets one, and
    // an empty body is CR LF.
    static std::string simpleBody(const unsigned char* body, size_t n);
    // DKIM relaxed body: blanks at the end of each line dropped, runs of
    // blanks inside made one space, the empty lines at the end dropped; a
    // last line without a line break gets CR LF. A body made only of empty
    // lines (or nothing) is the empty string (RFC 6376 section 3.4.4).
    static std::string relaxedBody(const unsigned char* body, size_t n);

    // DomainKeys nofws field: every space, tab, CR and LF removed.
    static std::string noFws(const std::string& text);
    // DomainKeys field: simple drops its trailing CR and LF bytes, nofws its
    // every space, tab, CR and LF.
    static std::string domainKeyHeader(const std::string& field, bool nofws);
    // DomainKeys body: simple is the body with its empty lines at the end
    // dropped; nofws first removes every space and tab. A body of empty
    // lines only gives the empty string.
    static std::string domainKeyBody(const unsigned char* body, size_t n, bool nofws);
};
