// Runs a python script with Debian's own interpreter (/usr/bin/python3, whose
// modules the reference checks use) and hands tables of texts to and from
// it. A table crosses as one line per row, each cell "x" + the hex of its
// bytes, cells separated by one space (so empty cells and line breaks in
// cells survive).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "VornTestSupport.h"

namespace pyscript {

using Table = std::vector<std::vector<std::string>>;

// Writes code to dir/name.py and runs it with the arguments (each quoted
// for the shell); stdout comes back, *ok says whether it exited with 0.
inline std::string run(const std::string& dir, const std::string& name, const std::string& code,
                       const std::vector<std::string>& args, bool* ok)
{
    std::string path = dir + "/" + name + ".py";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(code.data(), 1, code.size(), f);
        std::fclose(f);
    }
    std::string cmd = "/usr/bin/python3 '" + path + "'";
    for (const std::string& a : args)
        cmd += " '" + a + "'";
    return vorntest::runCommand(cmd + " 2>&1", ok);
}

inline std::string encodeTable(const Table& t)
{
    std::string out;
    for (const auto& row : t) {
        for (size_t i = 0; i < row.size(); ++i) {
            if (i)
                out += ' ';
            out += 'x';
            out += vorntest::toHex(reinterpret_cast<const unsigned char*>(row[i].data()), row[i].size());
        }
        out += '\n';
    }
    return out;
}

inline Table decodeTable(const std::string& text)
{
    Table t;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        t.emplace_back();
        size_t p = 0;
        while (p < line.size()) {
            size_t q = line.find(' ', p);
            if (q == std::string::npos)
                q = line.size();
            std::vector<unsigned char> bytes = vorntest::fromHex(line.substr(p + 1, q - p - 1));
            t.back().emplace_back(bytes.begin(), bytes.end());
            p = q + 1;
        }
    }
    return t;
}

// Runs code with the arguments and, last, the path of a file that holds one
// input a line ("x" + hex); the script prints one such line an input. The
// outputs in order, an empty one for each missing line; *ok as for run.
inline std::vector<std::string> mapBytes(const std::string& name, const std::string& code,
                                         std::vector<std::string> args, const std::vector<std::string>& inputs,
                                         bool* ok)
{
    std::string dir = vorntest::makeTempDir("vorn-" + name);
    std::string path = dir + "/inputs";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        for (const std::string& in : inputs) {
            std::string line =
                "x" + vorntest::toHex(reinterpret_cast<const unsigned char*>(in.data()), in.size()) + "\n";
            std::fwrite(line.data(), 1, line.size(), f);
        }
        std::fclose(f);
    }
    args.push_back(path);
    std::string text = run(dir, name, code, args, ok);
    vorntest::removeTree(dir);
    std::vector<std::string> out;
    for (const auto& row : decodeTable(text))
        out.push_back(row.empty() ? std::string() : row[0]);
    if (*ok && out.size() != inputs.size())
        *ok = false;
    out.resize(inputs.size());
    return out;
}

// The python side of the same format.
inline const char* tableCodec()
{
    return "def read_table(path):\n"
           "    rows = []\n"
           "    for line in open(path, encoding='ascii').read().split('\\n')[:-1]:\n"
           "        rows.append([bytes.fromhex(c[1:]).decode('utf-8') for c in line.split(' ')] if line else [])\n"
           "    return rows\n"
           "def write_table(rows):\n"
           "    import sys\n"
           "    for r in rows:\n"
           "        sys.stdout.write(' '.join('x' + c.encode('utf-8').hex() for c in r) + '\\n')\n";
}

}  // namespace pyscript
