// File helpers several test programs share: writing a file from bytes,
// listing the names in a directory and asking python3's zlib for a
// reference checksum of bytes.
#pragma once

#include <dirent.h>

#include <cstdio>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "VornTestSupport.h"

// Writes bytes to path (creating or truncating it); fails the test when the
// file cannot be written.
inline void writeBytes(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) {
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
}

// The names in a directory, "." and ".." left out; empty when it cannot be
// read.
inline std::set<std::string> namesInDir(const std::string& dir)
{
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..")
                names.insert(n);
        }
        closedir(d);
    }
    return names;
}

// zlib.<func>(bytes) as python3 computes it (func is "crc32" or "adler32").
inline unsigned long pythonZlibChecksum(const std::string& func, const std::string& bytes)
{
    std::string dir = vorntest::makeTempDir("vn-zlib-" + func);
    std::string path = dir + "/data.bin";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    bool ok = false;
    std::string out = vorntest::runCommand(
        "python3 -c \"import zlib,sys; print(zlib." + func + "(open(sys.argv[1],'rb').read()))\" " + path, &ok);
    vorntest::removeTree(dir);
    EXPECT_TRUE(ok);
    return std::stoul(out);
}
