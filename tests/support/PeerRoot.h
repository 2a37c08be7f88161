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

// The root's path when it is complete and this process may chroot into it
// (root); "" otherwise, and the tests that need it skip.
inline std::string peerRoot()
{
    std::string root;
    if (const char* env = std::getenv("VORN_PEER_ROOT"))
        root = env;
    if (root.empty()) {
        const char* cache = std::getenv("XDG_CACHE_HOME");
        const char* home = std::getenv("HOME");
        if (cache && *cache)
            root = std::string(cache) + "/vorn/trixie";
        else if (home && *home)
            root = std::string(home) + "/.cache/vorn/trixie";
        else
            return "";
    }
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
