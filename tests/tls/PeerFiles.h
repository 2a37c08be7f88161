// The files of an openssl peer of the tests: in a fresh temporary
// directory, or, for the OpenSSL 3.5 of the Debian 13 root, in one under
// the root's /tmp, where the chrooted peer sees it as /tmp/<name>. The
// directory goes with the object. Header-only.
#pragma once

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PeerRoot.h"
#include "TestPki.h"
#include "VornTestSupport.h"

namespace vorn_test {

struct PeerFiles {
    bool inRoot = false;
    // The directory as this process and as the peer sees it.
    std::string host, peer;
    bool make(bool root)
    {
        inRoot = root;
        if (!root) {
            host = peer = vorntest::makeTempDir("vornpeer");
            return !host.empty();
        }
        std::string tmpl = peerRoot() + "/tmp/vornpeer-XXXXXX";
        if (!mkdtemp(&tmpl[0]))
            return false;
        host = tmpl;
        peer = tmpl.substr(peerRoot().size());
        return true;
    }
    // Copies a file of the test PKI in; its path as the peer sees it.
    std::string put(const char* name)
    {
        std::vector<unsigned char> b = vorntest::readFile(vorntest::TestPki::path(name));
        std::ofstream(host + "/" + name, std::ios::binary).write((const char*)b.data(), (std::streamsize)b.size());
        return peer + "/" + name;
    }
    std::string read(const char* name) const
    {
        std::ifstream f(host + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    // The argv of "openssl <args>" (chrooted for the root) under sh, its
    // standard input the file in of the directory when given (a fifo).
    std::vector<std::string> command(const std::string& args, const char* in = nullptr) const
    {
        std::string cmd = "exec openssl " + args;
        if (in)
            cmd += " < '" + peer + "/" + in + "'";
        std::vector<std::string> argv = { "sh", "-c", cmd };
        if (inRoot)
            argv.insert(argv.begin(), { "chroot", peerRoot() });
        return argv;
    }
    ~PeerFiles()
    {
        if (!host.empty())
            vorntest::removeTree(host);
    }
};

}  // namespace vorn_test
