// A throw-away PKI made by tests/tls/peers/make_pki.sh (openssl) in a
// temporary directory: made once per test program, removed at exit.
// Header-only.
#pragma once

#include <cstdlib>
#include <string>

#include "VornTestSupport.h"

namespace vorntest {

class TestPki {
public:
    // The directory of the PKI, or empty when openssl could not make it.
    static const std::string& dir()
    {
        static TestPki pki;
        return pki.m_dir;
    }
    static std::string path(const char* name) { return dir() + "/" + name; }
    static bool ok() { return !dir().empty(); }

private:
    TestPki()
    {
        std::string d = makeTempDir("vornpki");
        bool ran = false;
        runCommand("bash '" VORN_SOURCE_DIR "/tests/tls/peers/make_pki.sh' '" + d + "' '" VORN_TEST_DATA_DIR
                   "/tls' 2>&1",
                   &ran);
        if (ran)
            m_dir = d;
        else
            removeTree(d);
    }
    ~TestPki()
    {
        if (!m_dir.empty())
            removeTree(m_dir);
    }
    std::string m_dir;
};

}  // namespace vorntest
