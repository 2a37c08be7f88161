// Boundaries of multipart bodies (MIME entities, e-mail, HTTP form uploads):
// twelve '-' then twelve pairs of '0' and a random decimal digit; and the
// checks that a boundary, chosen here or given by a program, stands only
// where the writer puts it.
#pragma once

#include <functional>

class LogBase;
class MimeHeader;
class StringBuffer;

class BoundaryGen {
public:
    BoundaryGen() {}
    virtual ~BoundaryGen() {}

    // Replaces out with a new boundary.
    static void generateBoundary(StringBuffer& out);
    static void generateBoundary2(StringBuffer& out);

    // One to 70 characters of RFC 2046's bchars (letters, digits and
    // '()+_,-./:=? and the blank, not last): what a program may set.
    static bool isValidBoundary(const char* boundary);
    // Whether "--" and the boundary occur in data followed by its end, CR,
    // LF, a blank, a TAB or "--": a line a reader would take for a
    // delimiter. Any position counts, not only a line start (a soft line
    // break may start a line anywhere, and some readers search the bytes).
    static bool delimiterOccursIn(const unsigned char* data, unsigned n, const char* boundary, unsigned boundaryLen);
    static bool delimiterOccursIn(const StringBuffer& text, const StringBuffer& boundary);
    // Whether the delimiter lines of a nested multipart whose boundary is
    // inner read as delimiters of boundary.
    static bool innerDelimitersHold(const StringBuffer& inner, const StringBuffer& boundary);
    // The writers' repair of a multipart's boundary before its header goes
    // out: when the parts' text holds it (held says so) or it holds a line
    // break, a new one that they do not hold replaces it in boundary and in
    // the Content-Type field of header, and the change is logged. True when
    // it changed.
    static bool keepOutOfParts(StringBuffer& boundary, MimeHeader& header,
                               const std::function<bool(const StringBuffer&)>& held, LogBase& log);
};
