#include "dkim/DkimCanon.h"

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Cuts the empty lines at the end so that the text ends with one CR LF (a
// text of empty lines only keeps one CR LF).
void dropTrailingEmptyLines(std::string& s)
{
    while (s.size() >= 4 && s.compare(s.size() - 4, 4, "\r\n\r\n") == 0)
        s.resize(s.size() - 2);
}

bool endsWithCrlf(const std::string& s)
{
    return s.size() >= 2 && s[s.size() - 2] == '\r' && s[s.size() - 1] == '\n';
}

}  // namespace

std::string DkimCanon::relaxedHeader(const std::string& field)
{
    std::string out;
    out.reserve(field.size());
    size_t colon = field.find(':');
    size_t nameEnd = colon == std::string::npos ? field.size() : colon;
    size_t e = nameEnd;
    while (e > 0 && isBlank(field[e - 1]))
        --e;
    for (size_t i = 0; i < e; ++i) {
        char c = field[i];
        out += (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c;
    }
    if (colon == std::string::npos) {
        out += "\r\n";
        return out;
    }
    out += ':';
    // Unfold (a line break before a blank goes, the blank stays), drop the
    // final line end, then make each run of blanks one space.
    std::string value;
    value.reserve(field.size() - colon);
    for (size_t i = colon + 1; i < field.size(); ++i) {
        char c = field[i];
        if (c == '\r' && i + 1 < field.size() && field[i + 1] == '\n')
            continue;
        if (c == '\n' && (i + 1 == field.size() || isBlank(field[i + 1]) || (i > 0 && field[i - 1] == '\r')))
            continue;
        value += c;
    }
    bool pendingSpace = false;
    bool any = false;
    for (char c : value) {
        if (isBlank(c)) {
            pendingSpace = any;
            continue;
        }
        if (pendingSpace)
            out += ' ';
        pendingSpace = false;
        out += c;
        any = true;
    }
    out += "\r\n";
    return out;
}

std::string DkimCanon::simpleBody(const unsigned char* body, size_t n)
{
    std::string out(reinterpret_cast<const char*>(body), body ? n : 0);
    if (!endsWithCrlf(out))
        out += "\r\n";
    dropTrailingEmptyLines(out);
    return out;
}

std::string DkimCanon::relaxedBody(const unsigned char* body, size_t n)
{
    std::string out;
    out.reserve(n + 2);
    const char* s = reinterpret_cast<const char*>(body);
    if (!s)
        n = 0;
    size_t i = 0;
    while (i < n) {
        // One line: its content, then CR LF, a bare LF, or nothing at the end.
        size_t j = i;
        while (j < n && s[j] != '\n')
            ++j;
        size_t contentEnd = j;
        bool crlf = false;
        if (j < n && contentEnd > i && s[contentEnd - 1] == '\r') {
            --contentEnd;
            crlf = true;
        }
        while (contentEnd > i && isBlank(s[contentEnd - 1]))
            --contentEnd;
        bool pendingSpace = false;
        for (size_t k = i; k < contentEnd; ++k) {
            if (isBlank(s[k])) {
                pendingSpace = true;
                continue;
            }
            if (pendingSpace)
                out += ' ';
            pendingSpace = false;
            out += s[k];
        }
        if (j < n)
            out += crlf ? "\r\n" : "\n";
        else
            out += "\r\n";
        i = j < n ? j + 1 : n;
    }
    dropTrailingEmptyLines(out);
    if (out == "\r\n")
        out.clear();
    return out;
}

std::string DkimCanon::noFws(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            out += c;
    return out;
}

std::string DkimCanon::domainKeyHeader(const std::string& field, bool nofws)
{
    if (nofws)
        return noFws(field);
    std::string out(field);
    while (!out.empty() && (out.back() == '\r' || out.back() == '\n'))
        out.pop_back();
    return out;
}

std::string DkimCanon::domainKeyBody(const unsigned char* body, size_t n, bool nofws)
{
    std::string out;
    const char* s = reinterpret_cast<const char*>(body);
    if (!s)
        n = 0;
    out.reserve(n + 2);
    for (size_t i = 0; i < n; ++i)
        if (!nofws || !isBlank(s[i]))
            out += s[i];
    if (out.empty())
        return out;
    if (!endsWithCrlf(out))
        out += "\r\n";
    dropTrailingEmptyLines(out);
    if (out == "\r\n")
        out.clear();
    return out;
}
