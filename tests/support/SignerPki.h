// A throw-away PKI for signed data and signed mail, made by
// tests/data/pkcs/make_signer_pki.sh (openssl) in a temporary directory
// once per test program. Its root, "Vorn Mail Root CA", is trusted only
// where a test activates it (SignerRootScope). Header-only.
#pragma once

#include <string>

#include "TestPki.h"
#include "VnCert.h"
#include "VnTrustedRoots.h"

namespace vorntest {

class SignerPki {
public:
    // The directory of the PKI, or empty when openssl could not make it.
    static const std::string& dir()
    {
        static PkiDir pki(VORN_SOURCE_DIR "/tests/data/pkcs/make_signer_pki.sh", "vornsigners");
        return pki.dir();
    }
    static std::string path(const char* name) { return dir() + "/" + name; }
    static bool ok() { return !dir().empty(); }
    // The PFX bundles' password.
    static const char* password() { return "secret"; }
};

// The PKI's root activated in VnTrustedRoots for the life of the object,
// the process's trusted roots emptied again at its end.
class SignerRootScope {
public:
    SignerRootScope()
    {
        VnCert root;
        m_ok = root.LoadFromFile(SignerPki::path("root.pem").c_str()) && m_roots.AddCert(root) && m_roots.Activate();
    }
    ~SignerRootScope() { m_roots.Deactivate(); }
    SignerRootScope(const SignerRootScope&) = delete;
    SignerRootScope& operator=(const SignerRootScope&) = delete;

    bool ok() const { return m_ok; }

private:
    VnTrustedRoots m_roots;
    bool m_ok = false;
};

}  // namespace vorntest
