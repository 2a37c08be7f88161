#include "io/SavedNames.h"

#include <cstring>
#include <sys/stat.h>

#include "core/StringBuffer.h"
#include "encoding/Utf.h"
#include "io/FileSys.h"
#include "io/vnFilePath.h"

namespace {

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// One segment by the rule; false when nothing usable is left.
bool cleanSegment(const char* p, unsigned n, StringBuffer& out)
{
    out.clear();
    StringBuffer text;
    Utf::appendUtf8Replacing(reinterpret_cast<const unsigned char*>(p), n, text);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.getString());
    const unsigned len = text.getSize();
    for (unsigned i = 0; i < len;) {
        unsigned char c = s[i];
        if (c >= 0x80) {
            // Well-formed from here on: the lead byte gives the length.
            unsigned k = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            if (c == 0xC2 && i + 1 < len && s[i + 1] <= 0x9F)
                out.appendChar('_');  // U+0080-U+009F, the C1 controls
            else
                out.appendN(reinterpret_cast<const char*>(s + i), k);
            i += k;
            continue;
        }
        if (c < 0x20 || c == 0x7F || c == '|')
            out.appendChar('_');
        else if (c != '<' && c != '>' && c != '*' && c != '?')
            out.appendChar((char)c);
        ++i;
    }
    // Spaces around a name do not survive a header field (an attachment's
    // name, a recorded one), which would then name another file. TAB, CR
    // and LF are '_' by now, so only spaces are trimmed.
    out.trim2();
    const char* o = out.getString();
    const char* colon = std::strchr(o, ':');
    if (colon && !(colon == o + 1 && isAsciiLetter(o[0])))
        out.replaceCharAnsi(':', '_');
    if (out.getSize() == 0 || out.equals(".") || out.equals("..")) {
        out.clear();
        return false;
    }
    _vnFilePath::ShortenKeepingExtension(out, _vnFilePath::MaxNameBytes());
    return true;
}

// '\' read as '/', empty and "." segments gone, ASCII letters in lower case:
// one spelling for every way of naming the same file in one folder.
std::string keyOf(const std::string& path)
{
    std::string key;
    if (!path.empty() && isSeparator(path[0]))
        key.push_back('/');
    size_t i = 0;
    while (i < path.size()) {
        size_t j = i;
        while (j < path.size() && !isSeparator(path[j]))
            ++j;
        std::string seg = path.substr(i, j - i);
        if (!seg.empty() && seg != ".") {
            if (!key.empty() && key.back() != '/')
                key.push_back('/');
            for (char& c : seg) {
                if (c >= 'A' && c <= 'Z')
                    c = (char)(c - 'A' + 'a');
            }
            key += seg;
        }
        i = j + 1;
    }
    return key;
}

std::string joined(const char* dir, const char* prefix, const StringBuffer& name)
{
    std::string path(dir ? dir : "");
    if (!path.empty() && !isSeparator(path.back()))
        path.push_back('/');
    path += prefix ? prefix : "";
    path.append(name.getString(), name.getSize());
    return path;
}

}  // namespace

SavedNames::SavedNames() {}

SavedNames::~SavedNames() {}

bool SavedNames::cleanFileName(const char* name, unsigned n, StringBuffer& out)
{
    if (!name)
        n = 0;
    unsigned start = 0;
    for (unsigned i = 0; i < n; ++i) {
        if (isSeparator(name[i]))
            start = i + 1;
    }
    return cleanSegment(name + start, n - start, out);
}

bool SavedNames::cleanFileName(const StringBuffer& name, StringBuffer& out)
{
    StringBuffer in(name);
    return cleanFileName(in.getString(), in.getSize(), out);
}

bool SavedNames::cleanRelativePath(const StringBuffer& path, StringBuffer& out)
{
    StringBuffer in(path);
    out.clear();
    const char* p = in.getString();
    const unsigned n = in.getSize();
    unsigned i = 0;
    for (;;) {
        unsigned j = i;
        while (j < n && !isSeparator(p[j]))
            ++j;
        StringBuffer seg;
        bool usable = cleanSegment(p + i, j - i, seg);
        if (j == n) {
            out.append(seg);
            return usable;
        }
        if (usable) {
            out.append(seg);
            out.appendChar('/');
        }
        i = j + 1;
    }
}

void SavedNames::generatedName(const char* stem, const char* ext, StringBuffer& out)
{
    out.setString(stem ? stem : "");
    out.appendChar('_');
    FileSys::AppendRandomStr(out);
    out.append(ext ? ext : "");
}

void SavedNames::numberedForm(const StringBuffer& name, unsigned n, unsigned max, StringBuffer& out)
{
    StringBuffer suffix("_");
    suffix.append(n);
    const char* s = name.getString();
    const unsigned len = name.getSize();
    // Before the first '.' that ends a stem (image.min.js becomes
    // image_1.min.js); the last one when the text from the first leaves no
    // room; at the end when neither does.
    unsigned at = len;
    const char* first = len > 1 ? std::strchr(s + 1, '.') : nullptr;
    const char* last = len > 1 ? name.findLastChar('.') : nullptr;
    if (last == s)
        last = nullptr;
    if (first && len - (unsigned)(first - s) + suffix.getSize() < max)
        at = (unsigned)(first - s);
    else if (last && len - (unsigned)(last - s) + suffix.getSize() < max)
        at = (unsigned)(last - s);
    unsigned extLen = len - at;
    unsigned stemLen = at;
    if (stemLen + suffix.getSize() + extLen > max) {
        stemLen = max - suffix.getSize() - extLen;
        // Not inside a UTF-8 sequence.
        while (stemLen > 0 && ((unsigned char)s[stemLen] & 0xC0) == 0x80)
            --stemLen;
    }
    out.clear();
    out.appendN(s, stemLen);
    out.append(suffix);
    out.appendN(s + at, extLen);
}

void SavedNames::reserve(const char* path)
{
    if (!path)
        return;
    m_taken.insert(keyOf(path));
    struct stat st;
    if (::stat(path, &st) == 0)
        m_reservedFiles.insert({(unsigned long long)st.st_dev, (unsigned long long)st.st_ino});
}

bool SavedNames::isFree(const std::string& path, const std::string& key) const
{
    if (m_taken.count(key))
        return false;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return true;
    return !S_ISDIR(st.st_mode) &&
           !m_reservedFiles.count({(unsigned long long)st.st_dev, (unsigned long long)st.st_ino});
}

bool SavedNames::claim(const char* dir, const char* prefix, StringBuffer& name)
{
    std::string path = joined(dir, prefix, name);
    std::string key = keyOf(path);
    if (isFree(path, key)) {
        m_taken.insert(key);
        return false;
    }
    // Only the file name is numbered; directories of a relative path stay.
    const char* s = name.getString();
    unsigned k = name.getSize();
    while (k > 0 && !isSeparator(s[k - 1]))
        --k;
    StringBuffer dirs, file;
    dirs.appendN(s, k);
    file.appendN(s + k, name.getSize() - k);
    // The prefix shares the component with the name.
    const unsigned prefixLen = prefix ? (unsigned)std::strlen(prefix) : 0;
    const unsigned max = _vnFilePath::MaxNameBytes();
    const unsigned room = prefixLen + 16 < max ? max - prefixLen : 16;
    unsigned& next = m_next[key];
    if (next == 0)
        next = 1;
    for (;; ++next) {
        StringBuffer numbered, candidate(dirs);
        numberedForm(file, next, room, numbered);
        candidate.append(numbered);
        std::string cpath = joined(dir, prefix, candidate);
        std::string ckey = keyOf(cpath);
        if (isFree(cpath, ckey)) {
            m_taken.insert(ckey);
            name.setString(candidate);
            ++next;
            return true;
        }
    }
}
