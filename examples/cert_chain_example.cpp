// The CertChain class: the certificate chain of a PKCS#7 signer. A
// signature is made with a certificate a private CA issued through an
// intermediate (examples/data/example-signer.pfx, which carries both CA
// certificates) and verified by another Crypt2 object, which trusts the
// CA's root; the signer's chain comes back as a CertChain, leaf first, and
// is walked up to its root.
#include <cstdio>
#include <string>

#include "VnByteData.h"
#include "VnCert.h"
#include "VnCertChain.h"
#include "VnCrypt2.h"
#include "VnTrustedRoots.h"

#ifndef VORN_EXAMPLE_DATA
#define VORN_EXAMPLE_DATA "examples/data"
#endif

int main()
{
    std::printf("CertChain example: a signer's certificate chain, leaf to root\n");

    VnCert signer;
    std::string pfx = std::string(VORN_EXAMPLE_DATA) + "/example-signer.pfx";
    if (!signer.LoadPfxFile(pfx.c_str(), "example")) {
        std::printf("LoadPfxFile failed:\n%s\n", signer.lastErrorText());
        return 1;
    }
    // The signature carries the signer's chain (IncludeCertChain is on by
    // default), so the verifier needs no certificates of its own.
    VnCrypt2 signing;
    signing.put_HashAlgorithm("sha256");
    VnByteData data, sig;
    data.append2("a signed statement", 18);
    if (!signing.SetSigningCert(signer) || !signing.SignBytes(data, sig)) {
        std::printf("signing failed:\n%s\n", signing.lastErrorText());
        return 1;
    }

    // A signature passes only when its signer's chain reaches a trusted
    // root: the verifier trusts the private CA's root.
    VnCert root;
    VnTrustedRoots roots;
    std::string ca = std::string(VORN_EXAMPLE_DATA) + "/example-ca.pem";
    if (!root.LoadFromFile(ca.c_str()) || !roots.AddCert(root) || !roots.Activate()) {
        std::printf("trusting the example root failed:\n%s\n", roots.lastErrorText());
        return 1;
    }
    VnCrypt2 verifying;
    if (!verifying.VerifyBytes(data, sig)) {
        std::printf("VerifyBytes failed:\n%s\n", verifying.lastErrorText());
        return 1;
    }
    VnCertChain* chain = verifying.GetSignerCertChain(0);
    if (!chain) {
        std::printf("GetSignerCertChain failed:\n%s\n", verifying.lastErrorText());
        return 1;
    }
    std::printf("%d certificates, reaching a root: %s\n", chain->get_NumCerts(),
                chain->get_ReachesRoot() ? "yes" : "no");
    for (int i = 0; i < chain->get_NumCerts(); ++i) {
        VnCert* cert = chain->GetCert(i);
        if (!cert)
            break;
        std::printf("  %d: %s (issued by %s)%s\n", i, cert->subjectCN(), cert->issuerCN(),
                    cert->get_SelfSigned() ? ", self-signed" : "");
        delete cert;
    }
    delete chain;
    return 0;
}
