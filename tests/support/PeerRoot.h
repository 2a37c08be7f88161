// The Debian 13 root that scripts/peer-root.sh makes once per machine: its
// OpenSSH 10 and OpenSSL 3.5 are the peers for the algorithms Debian 12's
// tools lack (mlkem768x25519-sha256, X25519MLKEM768, ML-KEM-768). A peer
// runs by chroot; its files (configs, keys, certificates) go in a directory
// under the root's /tmp, which the peer sees as /tmp/<name>. Header-only.
#pragma once

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vorn_test {

// Where the scripts keep what they make once per machine: the directory
// named by the environment variable env, else <name> in the user's cache
// ("" without a cache directory).
inline std::string machineCacheDir(const char* env, const char* name)
{
    if (const char* set = std::getenv(env))
        if (*set)
            return set;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    if (cache && *cache)
        return std::string(cache) + "/vorn/" + name;
    if (home && *home)
        return std::string(home) + "/.cache/vorn/" + name;
    return "";
}

// The root's path when it is complete and this process may chroot into it
// (root); "" otherwise, and the tests that need it skip.
inline std::string peerRoot()
{
    const std::string root = machineCacheDir("VORN_PEER_ROOT", "trixie");
    if (root.empty())
        return "";
    struct stat st;
    if (geteuid() != 0 || stat((root + "/.vorn-peer-root").c_str(), &st) != 0)
        return "";
    return root;
}

// The command line that runs argv inside the root: "chroot ROOT argv...".
inline std::string inPeerRoot(const std::string& command)
{
    return "chroot '" + peerRoot() + "' " + command;
}

}  // namespace vorn_test
