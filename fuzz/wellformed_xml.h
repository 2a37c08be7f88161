// A strict, independent check that text is a well-formed XML 1.0 document
// (UTF-8, no DTD-declared entities): one root element, matched and
// properly nested tags, legal names, quoted attribute values without '<'
// and without repeated names, references to legal characters or to the
// five predefined entities only, comments without "--", no "]]>" in
// character data, and only characters XML allows. For the fuzz targets of
// the writers that promise well-formed output; shared by several of them.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace wellformed {

// What may be relaxed: text made from bytes that were not UTF-8 is read
// byte by byte, and names may be taken as any run of bytes that cannot end
// or split the markup.
struct Options {
    bool utf8 = true;
    bool xmlChars = true;
    bool xmlNames = true;
};

class Checker {
public:
    Checker(const char* p, size_t n, Options opts)
        : m_p(reinterpret_cast<const unsigned char*>(p)), m_n(n), m_opts(opts)
    {
    }

    // Empty when the text is well-formed, else what is wrong and where.
    std::string check()
    {
        if ((m_opts.utf8 || m_opts.xmlChars) && !utf8Chars()) return m_err;
        if (startsWith("\xEF\xBB\xBF")) m_i = 3;
        if (startsWith("<?xml") && m_i + 5 < m_n && isSpace(m_p[m_i + 5]) && !xmlDecl()) return m_err;
        if (!misc()) return m_err;
        if (startsWith("<!DOCTYPE")) {
            if (!doctype()) return m_err;
            if (!misc()) return m_err;
        }
        if (m_i >= m_n || m_p[m_i] != '<') return fail("no root element");
        if (!element()) return m_err;
        if (!misc()) return m_err;
        if (m_i != m_n) return fail("content after the root element");
        return std::string();
    }

private:
    static constexpr size_t npos = static_cast<size_t>(-1);

    std::string fail(const char* what)
    {
        if (m_err.empty()) m_err = std::string(what) + " at byte " + std::to_string(m_i);
        return m_err;
    }
    bool bad(const char* what)
    {
        fail(what);
        return false;
    }

    bool startsWith(const char* s) const
    {
        size_t k = strlen(s);
        return m_i + k <= m_n && memcmp(m_p + m_i, s, k) == 0;
    }
    size_t find(const char* s) const
    {
        size_t k = strlen(s);
        for (size_t j = m_i; j + k <= m_n; ++j)
            if (memcmp(m_p + j, s, k) == 0) return j;
        return npos;
    }
    static bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    void skipSpace()
    {
        while (m_i < m_n && isSpace(m_p[m_i])) ++m_i;
    }

    // Strict UTF-8 of characters XML allows, checked once for the whole text.
    bool utf8Chars()
    {
        size_t i = 0;
        while (i < m_n) {
            uint32_t cp;
            size_t len = decode(i, cp);
            if (!len) {
                m_i = i;
                return bad("malformed UTF-8");
            }
            if (m_opts.xmlChars && !isXmlChar(cp)) {
                m_i = i;
                return bad("character XML does not allow");
            }
            i += len;
        }
        return true;
    }
    size_t decode(size_t i, uint32_t& cp) const
    {
        unsigned char c = m_p[i];
        if (!m_opts.utf8 && c >= 0x80) {
            size_t len = strictDecode(i, cp);
            if (len) return len;
            cp = 0xFFFD;  // one byte taken as some character
            return 1;
        }
        return strictDecode(i, cp);
    }
    size_t strictDecode(size_t i, uint32_t& cp) const
    {
        unsigned char c = m_p[i];
        size_t len;
        uint32_t min;
        if (c < 0x80) {
            cp = c;
            return 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, cp = c & 0x07, min = 0x10000;
        } else {
            return 0;
        }
        if (i + len > m_n) return 0;
        for (size_t k = 1; k < len; ++k) {
            if ((m_p[i + k] & 0xC0) != 0x80) return 0;
            cp = (cp << 6) | (m_p[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
        return len;
    }
    static bool isXmlChar(uint32_t c)
    {
        return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
               (c >= 0x10000 && c <= 0x10FFFF);
    }
    static bool isNameStart(uint32_t c)
    {
        return c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
               (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
               (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
               (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
    }
    static bool isNameChar(uint32_t c)
    {
        return isNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
               (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
    }

    static bool isMarkupByte(uint32_t c)
    {
        return c < 0x21 || c == '<' || c == '>' || c == '/' || c == '=' || c == '"' || c == '\'' || c == '&' ||
               c == ';';
    }
    bool name(std::string& out)
    {
        size_t start = m_i;
        bool first = true;
        while (m_i < m_n) {
            uint32_t cp;
            size_t len = decode(m_i, cp);
            bool ok = m_opts.xmlNames ? (first ? isNameStart(cp) : isNameChar(cp)) : !isMarkupByte(cp);
            if (!len || !ok) break;
            m_i += len;
            first = false;
        }
        if (first) return bad("name expected");
        out.assign(reinterpret_cast<const char*>(m_p + start), m_i - start);
        return true;
    }

    bool reference()
    {
        ++m_i;  // '&'
        if (m_i < m_n && m_p[m_i] == '#') {
            ++m_i;
            bool hex = m_i < m_n && m_p[m_i] == 'x';
            if (hex) ++m_i;
            uint32_t v = 0;
            size_t digits = 0;
            while (m_i < m_n && m_p[m_i] != ';') {
                unsigned char c = m_p[m_i];
                int d;
                if (c >= '0' && c <= '9') d = c - '0';
                else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
                else return bad("bad character reference");
                if (v <= 0x10FFFF) v = v * (hex ? 16 : 10) + d;
                ++digits;
                ++m_i;
            }
            if (!digits || m_i >= m_n) return bad("bad character reference");
            if (m_opts.xmlChars && !isXmlChar(v)) return bad("reference to a character XML does not allow");
            ++m_i;
            return true;
        }
        std::string n;
        if (!name(n)) return false;
        if (m_i >= m_n || m_p[m_i] != ';') return bad("entity reference without ';'");
        ++m_i;
        if (n != "lt" && n != "gt" && n != "amp" && n != "quot" && n != "apos") return bad("undeclared entity");
        return true;
    }

    // One pseudo-attribute of the declaration: its name, '=', a quoted value.
    bool declValue(const char* want, std::string& value)
    {
        skipSpace();
        size_t k = strlen(want);
        if (m_i + k > m_n || memcmp(m_p + m_i, want, k) != 0) return false;
        m_i += k;
        skipSpace();
        if (m_i >= m_n || m_p[m_i] != '=') return bad("declaration value without '='");
        ++m_i;
        skipSpace();
        if (m_i >= m_n || (m_p[m_i] != '"' && m_p[m_i] != '\'')) return bad("unquoted declaration value");
        unsigned char q = m_p[m_i++];
        size_t start = m_i;
        while (m_i < m_n && m_p[m_i] != q) ++m_i;
        if (m_i >= m_n) return bad("unterminated declaration value");
        value.assign(reinterpret_cast<const char*>(m_p + start), m_i - start);
        ++m_i;
        return true;
    }

    // <?xml version="1.x" encoding="EncName" standalone="yes|no"?>
    bool xmlDecl()
    {
        m_i += 5;
        std::string v;
        if (!declValue("version", v)) return bad("XML declaration without a version");
        if (v.size() < 3 || v.compare(0, 2, "1.") != 0 || v.find_first_not_of("0123456789", 2) != std::string::npos)
            return bad("bad version in the XML declaration");
        size_t at = m_i;
        if (declValue("encoding", v)) {
            bool ok = !v.empty() && ((v[0] | 0x20) >= 'a' && (v[0] | 0x20) <= 'z');
            for (char c : v)
                ok = ok && (isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-');
            if (!ok) return bad("encoding name in the XML declaration is not an encoding name");
        } else if (!m_err.empty()) {
            return false;
        } else {
            m_i = at;
        }
        at = m_i;
        if (declValue("standalone", v)) {
            if (v != "yes" && v != "no") return bad("bad standalone value in the XML declaration");
        } else if (!m_err.empty()) {
            return false;
        } else {
            m_i = at;
        }
        skipSpace();
        if (!startsWith("?>")) return bad("unterminated XML declaration");
        m_i += 2;
        return true;
    }

    bool comment()
    {
        m_i += 4;
        size_t e = find("--");
        if (e == npos) return bad("unterminated comment");
        if (e + 2 >= m_n || m_p[e + 2] != '>') {
            m_i = e;
            return bad("\"--\" inside a comment");
        }
        m_i = e + 3;
        return true;
    }

    bool pi()
    {
        m_i += 2;
        std::string target;
        if (!name(target)) return false;
        if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l')
            return bad("processing instruction named xml");
        size_t e = find("?>");
        if (e == npos) return bad("unterminated processing instruction");
        if (e != m_i && !isSpace(m_p[m_i])) return bad("processing instruction target not followed by a blank");
        m_i = e + 2;
        return true;
    }

    bool misc()
    {
        for (;;) {
            skipSpace();
            if (startsWith("<!--")) {
                if (!comment()) return false;
            } else if (startsWith("<?")) {
                if (!pi()) return false;
            } else {
                return true;
            }
        }
    }

    bool doctype()
    {
        m_i += 9;
        if (m_i >= m_n || !isSpace(m_p[m_i])) return bad("DOCTYPE without a blank");
        skipSpace();
        std::string n;
        if (!name(n)) return false;
        char quote = 0;
        int bracket = 0;
        while (m_i < m_n) {
            char c = static_cast<char>(m_p[m_i++]);
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++bracket;
            } else if (c == ']') {
                --bracket;
            } else if (c == '>' && bracket <= 0) {
                return true;
            }
        }
        return bad("unterminated DOCTYPE");
    }

    bool attributes(bool& empty)
    {
        std::set<std::string> seen;
        for (;;) {
            bool blank = m_i < m_n && isSpace(m_p[m_i]);
            skipSpace();
            if (m_i >= m_n) return bad("unterminated start tag");
            if (m_p[m_i] == '>') {
                ++m_i;
                empty = false;
                return true;
            }
            if (startsWith("/>")) {
                m_i += 2;
                empty = true;
                return true;
            }
            if (!blank) return bad("attribute not preceded by a blank");
            std::string n;
            if (!name(n)) return false;
            if (!seen.insert(n).second) return bad("repeated attribute");
            skipSpace();
            if (m_i >= m_n || m_p[m_i] != '=') return bad("attribute without '='");
            ++m_i;
            skipSpace();
            if (m_i >= m_n || (m_p[m_i] != '"' && m_p[m_i] != '\'')) return bad("unquoted attribute value");
            unsigned char q = m_p[m_i++];
            while (m_i < m_n && m_p[m_i] != q) {
                if (m_p[m_i] == '<') return bad("'<' in an attribute value");
                if (m_p[m_i] == '&') {
                    if (!reference()) return false;
                } else {
                    ++m_i;
                }
            }
            if (m_i >= m_n) return bad("unterminated attribute value");
            ++m_i;
        }
    }

    bool element()
    {
        std::vector<std::string> open;
        for (;;) {
            // At '<' of a start tag.
            ++m_i;
            std::string n;
            if (!name(n)) return false;
            bool empty = false;
            if (!attributes(empty)) return false;
            if (!empty) open.push_back(n);
            // Content up to the next start tag or the end of this element.
            while (!open.empty()) {
                if (m_i >= m_n) return bad("unclosed element");
                unsigned char c = m_p[m_i];
                if (c == '&') {
                    if (!reference()) return false;
                } else if (c != '<') {
                    if (startsWith("]]>")) return bad("\"]]>\" in character data");
                    ++m_i;
                } else if (startsWith("</")) {
                    m_i += 2;
                    std::string e;
                    if (!name(e)) return false;
                    if (e != open.back()) return bad("end tag does not match its start tag");
                    skipSpace();
                    if (m_i >= m_n || m_p[m_i] != '>') return bad("unterminated end tag");
                    ++m_i;
                    open.pop_back();
                } else if (startsWith("<!--")) {
                    if (!comment()) return false;
                } else if (startsWith("<![CDATA[")) {
                    m_i += 9;
                    size_t e = find("]]>");
                    if (e == npos) return bad("unterminated CDATA section");
                    m_i = e + 3;
                } else if (startsWith("<?")) {
                    if (!pi()) return false;
                } else if (startsWith("<!")) {
                    return bad("markup declaration inside an element");
                } else {
                    break;  // a child's start tag
                }
            }
            if (open.empty()) return true;
        }
    }

    const unsigned char* m_p;
    size_t m_n;
    Options m_opts;
    size_t m_i = 0;
    std::string m_err;
};

// Empty when text is a well-formed document, else the first fault found.
inline std::string check(const char* p, size_t n, Options opts = Options())
{
    return Checker(p, n, opts).check();
}

}  // namespace wellformed
