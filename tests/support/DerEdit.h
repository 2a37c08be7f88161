// A few DER edits for forging test input from files the system tools made:
// split an element into its children, rebuild one with new content, and
// build small elements. Definite lengths only; header-only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vorntest {

using Der = std::vector<unsigned char>;

// The header length and content length of the element at p[0..n); false
// when it does not fit.
inline bool derHeader(const unsigned char* p, size_t n, size_t& header, size_t& length)
{
    if (n < 2)
        return false;
    header = 2;
    length = p[1];
    if (length & 0x80) {
        size_t k = length & 0x7f;
        if (k == 0 || k > 4 || n < 2 + k)
            return false;
        length = 0;
        for (size_t i = 0; i < k; ++i)
            length = (length << 8) | p[2 + i];
        header += k;
    }
    return header + length <= n;
}

// The content octets of one element.
inline Der derContent(const Der& e)
{
    size_t h = 0, l = 0;
    if (!derHeader(e.data(), e.size(), h, l))
        return {};
    return Der(e.begin() + (long)h, e.begin() + (long)(h + l));
}

// The elements one after another in bytes (a constructed element's content).
inline std::vector<Der> derSplit(const Der& bytes)
{
    std::vector<Der> out;
    size_t i = 0, h = 0, l = 0;
    while (i < bytes.size() && derHeader(bytes.data() + i, bytes.size() - i, h, l)) {
        out.emplace_back(bytes.begin() + (long)i, bytes.begin() + (long)(i + h + l));
        i += h + l;
    }
    return out;
}

// The children of a constructed element.
inline std::vector<Der> derChildren(const Der& e) { return derSplit(derContent(e)); }

// One element of the tag (a single identifier octet) around the content.
inline Der derElement(unsigned char tag, const Der& content)
{
    Der out{ tag };
    size_t n = content.size();
    if (n < 0x80) {
        out.push_back((unsigned char)n);
    } else {
        Der len;
        for (size_t v = n; v; v >>= 8)
            len.insert(len.begin(), (unsigned char)(v & 0xff));
        out.push_back((unsigned char)(0x80 | len.size()));
        out.insert(out.end(), len.begin(), len.end());
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

inline Der derElement(unsigned char tag, const std::string& content)
{
    return derElement(tag, Der(content.begin(), content.end()));
}

inline Der derJoin(const std::vector<Der>& parts)
{
    Der out;
    for (const Der& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A constructed element with the tag of e (its first octet) around children.
inline Der derRebuild(const Der& e, const std::vector<Der>& children)
{
    return derElement(e.empty() ? 0x30 : e[0], derJoin(children));
}

}  // namespace vorntest
