#include "dkim/DkimHeaderBlock.h"

#include <cstring>
#include <map>

namespace {

bool isBlank(unsigned char c)
{
    return c == ' ' || c == '\t';
}

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c;
}

}  // namespace

bool DkimHeaderBlock::load(const unsigned char* msg, size_t n)
{
    m_msg = msg;
    m_fields.clear();
    m_bodyOffset = 0;
    if (!msg)
        return false;
    size_t hend = 0;
    if (n >= 2 && msg[0] == '\r' && msg[1] == '\n') {
        // No header fields at all: the empty line comes first.
        m_bodyOffset = 2;
        return true;
    }
    bool found = false;
    for (size_t i = 0; i + 4 <= n; ++i) {
        if (msg[i] == '\r' && msg[i + 1] == '\n' && msg[i + 2] == '\r' && msg[i + 3] == '\n') {
            hend = i + 2;
            found = true;
            break;
        }
    }
    if (!found)
        return false;
    m_bodyOffset = hend + 2;
    size_t p = 0;
    while (p < hend) {
        const unsigned char* lf = static_cast<const unsigned char*>(std::memchr(msg + p, '\n', hend - p));
        size_t lineEnd = lf ? (size_t)(lf - msg) + 1 : hend;
        if (isBlank(msg[p]) && !m_fields.empty()) {
            m_fields.back().len = lineEnd - m_fields.back().start;
        } else {
            Field f;
            f.start = p;
            f.len = lineEnd - p;
            const unsigned char* colon = static_cast<const unsigned char*>(std::memchr(msg + p, ':', lineEnd - p));
            if (colon) {
                size_t e = (size_t)(colon - msg);
                while (e > p && isBlank(msg[e - 1]))
                    --e;
                f.name.assign(reinterpret_cast<const char*>(msg + p), e - p);
            }
            m_fields.push_back(f);
        }
        p = lineEnd;
    }
    return true;
}

std::string DkimHeaderBlock::text(const Field& f) const
{
    return std::string(reinterpret_cast<const char*>(m_msg + f.start), f.len);
}

bool DkimHeaderBlock::namesEqual(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

std::string DkimHeaderBlock::lower(const std::string& s)
{
    std::string out(s);
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

std::vector<size_t> DkimHeaderBlock::indicesOf(const std::string& name) const
{
    std::vector<size_t> out;
    if (name.empty())
        return out;
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (namesEqual(m_fields[i].name, name))
            out.push_back(i);
    return out;
}

int DkimHeaderBlock::count(const char* name) const
{
    return (int)indicesOf(name ? name : "").size();
}

long DkimHeaderBlock::nth(const char* name, int n) const
{
    if (n < 0)
        return -1;
    std::vector<size_t> all = indicesOf(name ? name : "");
    return (size_t)n < all.size() ? (long)all[(size_t)n] : -1;
}

std::vector<long> DkimHeaderBlock::selectDkim(const std::vector<std::string>& names) const
{
    std::vector<long> out;
    // Per name, how many of its fields earlier listings took, from the bottom.
    std::map<std::string, size_t> taken;
    for (const std::string& name : names) {
        std::vector<size_t> all = indicesOf(name);
        size_t& k = taken[lower(name)];
        if (k < all.size()) {
            out.push_back((long)all[all.size() - 1 - k]);
            ++k;
        } else {
            out.push_back(-1);
        }
    }
    return out;
}

std::vector<long> DkimHeaderBlock::selectDomainKeys(const std::vector<std::string>& names) const
{
    std::map<std::string, size_t> listed;
    for (const std::string& name : names)
        ++listed[lower(name)];
    std::vector<long> out;
    std::map<std::string, size_t> seen;
    for (const std::string& name : names) {
        std::vector<size_t> all = indicesOf(name);
        std::string key = lower(name);
        size_t k = listed[key];
        size_t j = seen[key]++;
        // Listing j of k takes field (count - k + j); with fewer fields than
        // listings the first listings take none.
        if (all.size() + j >= k)
            out.push_back((long)all[all.size() + j - k]);
        else
            out.push_back(-1);
    }
    return out;
}

std::vector<std::string> DkimHeaderBlock::domainKeysOrder(const std::vector<std::string>& wanted) const
{
    std::map<std::string, size_t> want;
    for (const std::string& name : wanted)
        ++want[lower(name)];
    std::map<std::string, size_t> total;
    for (const Field& f : m_fields)
        if (!f.name.empty())
            ++total[lower(f.name)];
    std::vector<std::string> out;
    std::map<std::string, size_t> seen;
    for (const Field& f : m_fields) {
        if (f.name.empty())
            continue;
        std::string key = lower(f.name);
        auto w = want.find(key);
        if (w == want.end())
            continue;
        size_t ordinal = seen[key]++;
        if (ordinal + w->second >= total[key])
            out.push_back(key);
    }
    return out;
}

std::vector<std::string> DkimHeaderBlock::splitNames(const std::string& list)
{
    std::vector<std::string> out;
    std::string cur;
    for (size_t i = 0; i <= list.size(); ++i) {
        char c = i < list.size() ? list[i] : ':';
        if (c == ':') {
            if (!cur.empty())
                out.push_back(cur);
            cur.clear();
        } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            cur += c;
        }
    }
    return out;
}
