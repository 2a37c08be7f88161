// The XmlCertVault class: certificates and private keys gathered once and
// lent to other objects. A message is encrypted for a certificate (a PKCS#7
// envelope, Crypt2's "pki" algorithm); a second Crypt2 object that knows no
// key of its own opens it with the key it takes from a vault filled from a
// PFX file (examples/data/example-signer.pfx).
#include <cstdio>
#include <string>

#include "VnByteData.h"
#include "VnCert.h"
#include "VnCrypt2.h"
#include "VnXmlCertVault.h"

#ifndef VORN_EXAMPLE_DATA
#define VORN_EXAMPLE_DATA "examples/data"
#endif

int main()
{
    std::printf("XmlCertVault example: a PKCS#7 envelope opened with a key lent by a certificate vault\n");

    std::string pfx = std::string(VORN_EXAMPLE_DATA) + "/example-signer.pfx";
    VnXmlCertVault vault;
    if (!vault.AddPfxFile(pfx.c_str(), "example")) {
        std::printf("AddPfxFile failed:\n%s\n", vault.lastErrorText());
        return 1;
    }
    std::printf("vault: %d certificates from the PFX\n", vault.get_NumCerts());

    // The sender has the recipient's certificate only, without its key.
    VnCert fromPfx, recipient;
    VnByteData der;
    if (!fromPfx.LoadPfxFile(pfx.c_str(), "example") || !fromPfx.ExportCertDer(der) ||
        !recipient.LoadFromBinary(der)) {
        std::printf("the recipient's certificate did not load:\n%s\n", recipient.lastErrorText());
        return 1;
    }
    VnCrypt2 sender;
    sender.put_CryptAlgorithm("pki");
    sender.put_Pkcs7CryptAlg("aes");
    sender.put_KeyLength(256);
    VnByteData message, envelope, opened;
    message.append2("for the vault's key only", 24);
    if (!sender.SetEncryptCert(recipient) || !sender.EncryptBytes(message, envelope)) {
        std::printf("EncryptBytes failed:\n%s\n", sender.lastErrorText());
        return 1;
    }
    std::printf("envelope for %s: %lu bytes\n", recipient.subjectCN(), envelope.getSize());

    VnCrypt2 reader;
    reader.put_CryptAlgorithm("pki");
    if (reader.DecryptBytes(envelope, opened)) {
        std::printf("unexpected: opened without a key\n");
        return 1;
    }
    std::printf("without the vault: no key to open it\n");
    if (!reader.UseCertVault(vault) || !reader.DecryptBytes(envelope, opened)) {
        std::printf("DecryptBytes failed:\n%s\n", reader.lastErrorText());
        return 1;
    }
    std::printf("with the vault: \"%.*s\"\n", (int)opened.getSize(), (const char*)opened.getData());
    return 0;
}
