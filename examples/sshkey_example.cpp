// SSH keys with the SshKey class: a new RSA key given a comment and a pass
// phrase, its OpenSSH public line and fingerprint, its private key as an
// encrypted PEM and a PuTTY file, and the PuTTY file read back.
#include <cstdio>
#include <string>

#include "VnSshKey.h"

int main()
{
    std::printf("SSH key forms with the SshKey class:\n");
    VnSshKey key;
    if (!key.GenerateRsaKey(2048, 65537)) {
        std::printf("GenerateRsaKey failed:\n%s\n", key.lastErrorText());
        return 1;
    }
    key.put_Comment("example@vorn");
    key.put_Password("correct horse");

    // The line for a server's authorized_keys file.
    const char* line = key.toOpenSshPublicKey();
    std::printf("authorized_keys line:\n%s\n", line ? line : "(failed)");
    const char* fp = key.genFingerprint();
    std::printf("Fingerprint: %s\n", fp ? fp : "(failed)");

    // ssh-keygen and OpenSSH read this encrypted PEM with the pass phrase.
    const char* pem = key.toOpenSshPrivateKey(true);
    std::printf("%s", pem ? pem : "(failed)\n");

    const char* ppk = key.toPuttyPrivateKey(true);
    if (!ppk) {
        std::printf("ToPuttyPrivateKey failed:\n%s\n", key.lastErrorText());
        return 1;
    }
    std::printf("%s", ppk);

    VnSshKey back;
    back.put_Password("correct horse");
    if (!back.FromPuttyPrivateKey(ppk)) {
        std::printf("FromPuttyPrivateKey failed:\n%s\n", back.lastErrorText());
        return 1;
    }
    std::printf("Read back: private %s, comment \"%s\", same fingerprint %s\n",
                back.get_IsPrivateKey() ? "yes" : "no", back.comment(),
                fp && back.genFingerprint() && std::string(fp) == back.genFingerprint() ? "yes" : "no");

    VnSshKey wrong;
    wrong.put_Password("wrong");
    std::printf("Wrong pass phrase loads: %s\n", wrong.FromPuttyPrivateKey(ppk) ? "yes" : "no");
    return 0;
}
