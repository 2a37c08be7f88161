// Throw-away PKIs made by openssl scripts in temporary directories: each
// made once per test program, removed at exit. TestPki is the one of
// tests/tls/peers/make_pki.sh. Header-only.
#pragma once

#include <cstdlib>
#include <string>

#include "VornTestSupport.h"

namespace vorntest {

// The directory a PKI script (given a directory and the fixed keys of
// tests/data/tls) filled, or empty when it failed.
class PkiDir {
public:
    PkiDir(const char* script, const char* prefix)
    {
        std::string d = makeTempDir(prefix);
        bool ran = false;
        runCommand(std::string("bash '") + script + "' '" + d + "' '" VORN_TEST_DATA_DIR "/tls' 2>&1", &ran);
        if (ran)
            m_dir = d;
        else
            removeTree(d);
    }
    ~PkiDir()
    {
        if (!m_dir.empty())
            removeTree(m_dir);
    }
    PkiDir(const PkiDir&) = delete;
    PkiDir& operator=(const PkiDir&) = delete;
    const std::string& dir() const { return m_dir; }

private:
    std::string m_dir;
};

class TestPki {
public:
    // The directory of the PKI, or empty when openssl could not make it.
    static const std::string& dir()
    {
        static PkiDir pki(VORN_SOURCE_DIR "/tests/tls/peers/make_pki.sh", "vornpki");
        return pki.dir();
    }
    static std::string path(const char* name) { return dir() + "/" + name; }
    static bool ok() { return !dir().empty(); }
};

// The chains of tests/tls/peers/make_sig_pki.sh: Ed25519, ECDSA and
// RSASSA-PSS signatures and keys all the way to their roots.
class SigPki {
public:
    static const std::string& dir()
    {
        static PkiDir pki(VORN_SOURCE_DIR "/tests/tls/peers/make_sig_pki.sh", "vornsigpki");
        return pki.dir();
    }
    static std::string path(const char* name) { return dir() + "/" + name; }
    static bool ok() { return !dir().empty(); }
};

}  // namespace vorntest
