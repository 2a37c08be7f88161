// Known-answer records of the cipher, MAC, key-derivation and one-time
// password tests under tests/data/crypto/: one record a line, fields split
// by '|' and trimmed, '#' lines and blank lines skipped. Each file fixes its
// own columns in its header comment. Header-only, like DigestVectors.h.
#pragma once

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"

namespace vorntest {

using VectorRecord = std::vector<std::string>;

inline std::string trimField(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t");
    size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Every record of the file with exactly `columns` fields (0: any number).
inline std::vector<VectorRecord> loadVectorRecords(const std::string& rel, size_t columns = 0)
{
    std::vector<VectorRecord> out;
    std::ifstream in(dataPath(rel));
    std::string line;
    while (std::getline(in, line)) {
        std::string t = trimField(line);
        if (t.empty() || t[0] == '#')
            continue;
        VectorRecord rec;
        size_t start = 0;
        for (;;) {
            size_t bar = t.find('|', start);
            rec.push_back(trimField(t.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
        if (columns == 0 || rec.size() == columns)
            out.push_back(rec);
    }
    return out;
}

// A byte field: "-" is empty, "text" in double quotes is its ASCII bytes,
// anything else hex, where a trailing *N repeats the bytes N times
// ("aa*80" is eighty 0xaa bytes).
inline std::vector<unsigned char> fieldBytes(const std::string& f)
{
    if (f.empty() || f == "-")
        return {};
    if (f.size() >= 2 && f.front() == '"' && f.back() == '"')
        return std::vector<unsigned char>(f.begin() + 1, f.end() - 1);
    size_t star = f.rfind('*');
    if (star != std::string::npos) {
        std::vector<unsigned char> unit = fromHex(f.substr(0, star));
        long n = std::strtol(f.c_str() + star + 1, nullptr, 10);
        std::vector<unsigned char> v;
        for (long i = 0; i < n; ++i)
            v.insert(v.end(), unit.begin(), unit.end());
        return v;
    }
    return fromHex(f);
}

inline std::string fieldText(const std::string& f)
{
    std::vector<unsigned char> b = fieldBytes(f);
    return std::string(b.begin(), b.end());
}

// Replaces the buffer's content with the bytes; returns the buffer.
inline DataBuffer& fillBuffer(DataBuffer& db, const std::vector<unsigned char>& v)
{
    db.clear();
    db.append(v.data(), (unsigned)v.size());
    return db;
}

// Reproducible pseudo-random bytes for the cross-checks.
inline std::vector<unsigned char> randomBytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<unsigned char> v(n);
    for (auto& b : v)
        b = static_cast<unsigned char>(gen() & 0xFF);
    return v;
}

}  // namespace vorntest
