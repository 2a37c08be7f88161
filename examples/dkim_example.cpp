// Signs a message with DKIM and DomainKeys and verifies both signatures,
// with a key made on the spot and its public half loaded as the signer's
// DNS record would give it.
#include <cstdio>
#include <string>

#include "VnByteData.h"
#include "VnDkim.h"
#include "VnRsa.h"
#include "VnString.h"

int main()
{
    std::printf("Dkim example: DKIM and DomainKeys signatures made and verified\n");
    VnRsa rsa;
    VnString priv, pub;
    if (!rsa.GenerateKey(2048) || !rsa.ExportPrivateKey(priv) || !rsa.ExportPublicKey(pub)) {
        std::printf("no key:\n%s\n", rsa.lastErrorText());
        return 1;
    }
    VnDkim dkim;
    dkim.LoadDkimPk(priv.getString(), "");
    dkim.LoadDomainKeyPk(priv.getString(), "");
    dkim.put_DkimDomain("example.com");
    dkim.put_DkimSelector("mail2024");
    dkim.put_DomainKeyDomain("example.com");
    dkim.put_DomainKeySelector("mail2024");
    // Verification asks DNS for mail2024._domainkey.example.com unless the
    // key is loaded in advance.
    dkim.LoadPublicKey("mail2024", "example.com", pub.getString());

    std::string msg = "From: Alice <alice@example.com>\r\nTo: bob@example.net\r\nSubject: Hello\r\n"
                      "Date: Mon, 01 Jan 2024 10:00:00 +0000\r\nMessage-ID: <1@example.com>\r\n\r\nHi Bob.\r\n";
    VnByteData in, dkimSigned, bothSigned;
    in.append2(msg.data(), msg.size());
    if (!dkim.AddDkimSignature(in, dkimSigned) || !dkim.AddDomainKeySignature(dkimSigned, bothSigned)) {
        std::printf("signing failed:\n%s\n", dkim.lastErrorText());
        return 1;
    }
    std::string text(reinterpret_cast<const char*>(bothSigned.getData()), bothSigned.getSize());
    std::printf("%s", text.substr(0, text.find("\r\n\r\n") + 2).c_str());
    std::printf("DKIM signatures: %d, DomainKeys signatures: %d\n", dkim.NumDkimSignatures(bothSigned),
                dkim.NumDomainKeySignatures(bothSigned));
    std::printf("DKIM signature %s\n", dkim.VerifyDkimSignature(0, bothSigned) ? "verifies" : "fails");
    std::printf("DomainKeys signature %s\n", dkim.VerifyDomainKeySignature(0, bothSigned) ? "verifies" : "fails");
    return 0;
}
