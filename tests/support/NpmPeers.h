// The npm packages that scripts/npm-peers.sh installs once per machine
// (outside the repository) as independent peers, run under node: today
// @noble/post-quantum for ML-KEM. A script imports a package by the path
// of its module file, so it may live in any directory. Header-only.
#pragma once

#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "PeerRoot.h"
#include "VornTestSupport.h"

namespace vorn_test {

// The directory holding node_modules when the peers are installed and node
// runs; "" otherwise, and the tests that need them skip.
inline std::string npmPeersDir()
{
    static const std::string dir = [] {
        const std::string d = machineCacheDir("VORN_NPM_PEERS", "npm-peers");
        if (d.empty())
            return std::string();
        struct stat st;
        if (stat((d + "/.vorn-npm-peers").c_str(), &st) != 0)
            return std::string();
        bool ok = false;
        vorntest::runCommand("node --version >/dev/null 2>&1", &ok);
        return ok ? d : std::string();
    }();
    return dir;
}

// The path of a module file of an installed package, for an import.
inline std::string npmModule(const std::string& packageFile) { return npmPeersDir() + "/node_modules/" + packageFile; }

// Runs an ES module under node with the arguments (each quoted for the
// shell); stdout comes back, *ok says whether it exited with 0.
inline std::string runNodeModule(const std::string& code, const std::string& args, bool* ok)
{
    std::string dir = vorntest::makeTempDir("nodepeer");
    std::string path = dir + "/peer.mjs";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(code.data(), 1, code.size(), f);
        std::fclose(f);
    }
    std::string out = vorntest::runCommand("node '" + path + "' " + args + " 2>&1", ok);
    vorntest::removeTree(dir);
    return out;
}

}  // namespace vorn_test
