// Reader of the NIST CAVP response format (tests/data/crypto/cavp/): lines
// "NAME = value" make up a record, a blank line ends it, "[SECTION]" lines
// name the section the records after them belong to, '#' lines are
// comments. Header-only: the tests that read such files include it.
#pragma once

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "VornTestSupport.h"

namespace vorntest {

struct CavpRecord {
    std::string section;  // e.g. "ENCRYPT", "L = 32"
    std::map<std::string, std::string> fields;
    int line = 0;  // line of the record's first field, for failure messages

    bool has(const std::string& k) const { return fields.count(k) != 0; }
    const std::string& get(const std::string& k) const
    {
        static const std::string none;
        auto it = fields.find(k);
        return it == fields.end() ? none : it->second;
    }
};

inline std::string cavpTrim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// The NIST and RFC vector files of Debian's python3-cryptography-vectors.
inline std::string debianVectorsDir() { return "/usr/lib/python3/dist-packages/cryptography_vectors"; }

// Every record of the file at path, in order; empty when it cannot be read.
inline std::vector<CavpRecord> loadCavpFile(const std::string& path)
{
    std::vector<CavpRecord> out;
    std::ifstream f(path);
    std::string raw, section;
    CavpRecord cur;
    int lineNo = 0;
    auto flush = [&] {
        if (!cur.fields.empty())
            out.push_back(cur);
        cur = CavpRecord();
        cur.section = section;
    };
    while (std::getline(f, raw)) {
        ++lineNo;
        std::string line = cavpTrim(raw);
        if (line.empty()) {
            flush();
            continue;
        }
        if (line[0] == '#')
            continue;
        if (line[0] == '[') {
            flush();
            section = cavpTrim(line.substr(1, line.find(']') - 1));
            cur.section = section;
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        if (cur.fields.empty())
            cur.line = lineNo;
        cur.fields[cavpTrim(line.substr(0, eq))] = cavpTrim(line.substr(eq + 1));
    }
    flush();
    return out;
}

// The same for a file under tests/data.
inline std::vector<CavpRecord> loadCavp(const std::string& relPath) { return loadCavpFile(dataPath(relPath)); }

}  // namespace vorntest
