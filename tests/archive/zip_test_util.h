// Helpers of the ZIP tests on top of the TAR tests' generic ones (trees,
// snapshots, XString and DataBuffer shorthands): running the reference
// tools (Info-ZIP zip/unzip, 7z, bsdtar, python's zipfile), writing and
// reading whole files, and building archive bytes by hand for the forged
// cases.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tar_test_util.h"

namespace ziptest {

using namespace tartest;

// Runs a shell command with stderr folded into stdout; ok tells whether it
// exited with 0.
inline std::string sh(const std::string& cmd, bool* ok = nullptr)
{
    return vorntest::runCommand("(" + cmd + ") 2>&1", ok);
}

// True when the command exits with 0; its output goes into the failure
// message otherwise.
inline ::testing::AssertionResult shOk(const std::string& cmd)
{
    bool ok = false;
    std::string out = sh(cmd, &ok);
    if (ok)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << cmd << "\n" << out;
}

// Debian's python3 (with zipfile and zlib); the python3 first on PATH may be
// another build.
inline std::string pyRun(const std::string& dir, const std::string& code, bool* ok = nullptr)
{
    std::string path = dir + "/script.py";
    writeFileBytes(path, Bytes(code.begin(), code.end()));
    return sh("/usr/bin/python3 " + q(path), ok);
}

inline Bytes readAll(const std::string& path)
{
    return vorntest::readFile(path);
}

inline Bytes toBytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

inline std::string toStr(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

// Little-endian field writers for archives built by hand.
inline void le16(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
inline void le32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
inline void le64(Bytes& b, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
inline void put32at(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
inline uint32_t get32at(const Bytes& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
inline uint16_t get16at(const Bytes& b, size_t at)
{
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
inline void append(Bytes& b, const std::string& s)
{
    b.insert(b.end(), s.begin(), s.end());
}

// The offset of the first occurrence of a signature, or npos.
inline size_t findSig(const Bytes& b, uint32_t sig, size_t from = 0)
{
    for (size_t i = from; i + 4 <= b.size(); ++i)
        if (get32at(b, i) == sig)
            return i;
    return std::string::npos;
}

// The offset of the last occurrence of a signature, or npos.
inline size_t findLastSig(const Bytes& b, uint32_t sig)
{
    if (b.size() < 4)
        return std::string::npos;
    for (size_t i = b.size() - 4;; --i) {
        if (get32at(b, i) == sig)
            return i;
        if (i == 0)
            return std::string::npos;
    }
}

// Text with numbers, as logs are.
inline Bytes textOf(size_t n, uint32_t seed)
{
    static const char* words[] = {"member", "header", "central", "record", "deflate", "window",
                                  "length", "distance", "block", "value", "the", "of"};
    std::string s;
    uint32_t x = seed * 2654435761u + 7;
    while (s.size() < n) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s += std::to_string(x % 100000);
        for (int w = 0; w < 6; ++w) {
            s += ' ';
            s += words[(x >> (w * 4)) % 12];
        }
        s += '\n';
    }
    s.resize(n);
    return Bytes(s.begin(), s.end());
}

}  // namespace ziptest
