/*
 * Splits a tag=value list in one pass over the text, recording for each tag its trimmed value and
 * the offsets of that value, and offers lookups and value helpers on top. The first error stops
 * the parse with a reason in m_error, and tags read before it stay in m_tags, so the tags are
 * meaningful only after parse returns true.
 */
#include "dkim/DkimTagList.h"

namespace {

bool isFws(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isAlpha(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isNameChar(unsigned char c)
{
    return isAlpha(c) || (c >= '0' && c <= '9') || c == '_';
}

// VALCHAR (%x21-3A / %x3C-7E) and, for internationalized domains and
// identities, bytes of UTF-8 sequences.
bool isValChar(unsigned char c)
{
    // '=' is inside the range, so base64 padding stays part of a value; only ';' ends one.
    return (c >= 0x21 && c <= 0x7E && c != ';') || c >= 0x80;
}

bool equalsNoCase(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size(); ++i) {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        if (!y)
            return false;
        if (x >= 'A' && x <= 'Z')
            x = (unsigned char)(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = (unsigned char)(y + 32);
        if (x != y)
            return false;
    }
    return b[i] == 0;
}

}  // namespace

bool DkimTagList::parse(const char* text, size_t n)
{
    m_tags.clear();
    m_error.clear();
    if (!text)
        n = 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    for (;;) {
        while (i < n && isFws(s[i]))
            ++i;
        // This also accepts one final ';': "a=1;" gives one tag, while "a=1;;" fails because the
        // second ';' cannot begin a name.
        if (i >= n)
            return true;
        // tag-name
        size_t nameStart = i;
        if (!isAlpha(s[i])) {
            m_error = "A tag name must begin with a letter.";
            return false;
        }
        while (i < n && isNameChar(s[i]))
            ++i;
        Tag tag;
        tag.name.assign(text + nameStart, i - nameStart);
        while (i < n && isFws(s[i]))
            ++i;
        if (i >= n || s[i] != '=') {
            m_error = "Tag without '=': " + tag.name;
            return false;
        }
        ++i;
        tag.rawStart = i;
        while (i < n && isFws(s[i]))
            ++i;
        size_t valueStart = i, valueEnd = i;
        while (i < n && s[i] != ';') {
            if (isValChar(s[i]))
                valueEnd = i + 1;
            else if (!isFws(s[i])) {
                m_error = "Invalid character in the value of tag " + tag.name;
                return false;
            }
            ++i;
        }
        tag.value.assign(text + valueStart, valueEnd - valueStart);
        // In "a=1; b= xy ;" the tag b gets rawStart 7, rawEnd 10 and the value "xy". For an empty
        // value both offsets stand just after the '='.
        tag.rawEnd = valueEnd > valueStart ? valueEnd : tag.rawStart;
        for (const Tag& t : m_tags) {
            if (equalsNoCase(t.name, tag.name.c_str())) {
                m_error = "Duplicate tag: " + tag.name;
                return false;
            }
        }
        m_tags.push_back(tag);
        if (i >= n)
            return true;
        ++i;  // the ';'
    }
}

const DkimTagList::Tag* DkimTagList::find(const char* name) const
{
    if (!name)
        return nullptr;
    for (const Tag& t : m_tags)
        if (t.name == name)
            return &t;
    return nullptr;
}

std::string DkimTagList::get(const char* name) const
{
    const Tag* t = find(name);
    return t ? t->value : std::string();
}

std::string DkimTagList::withoutWhiteSpace(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    for (char c : value)
        if (!isFws((unsigned char)c))
            out += c;
    return out;
}

bool DkimTagList::decimal(const std::string& value, size_t maxDigits, unsigned long long& out)
{
    // out is written while the digits are read, so it counts only when the result is true.
    out = 0;
    if (value.empty() || value.size() > maxDigits)
        return false;
    for (char c : value) {
        if (c < '0' || c > '9')
            return false;
        unsigned d = (unsigned)(c - '0');
        // The test runs before the multiplication, so nothing wraps. With out at
        // 1844674407370955161, a next digit 5 gives exactly the 64-bit maximum, while 6 exceeds
        // the bound and saturates. Once saturated, further digits leave it there.
        out = out > (~0ULL - d) / 10 ? ~0ULL : out * 10 + d;
    }
    return true;
}
