// SCP with the Scp class: log in to an SSH server with a private key, upload
// a text and read it back, download a file with its times and mode, and
// upload a small directory tree, all on one connection.
//
//     scp_example HOST PORT USER KEYFILE REMOTE_DIR HOSTKEY
//
// HOSTKEY is the server's public key line (as in its
// /etc/ssh/ssh_host_ed25519_key.pub, "ssh-ed25519 AAAA..."), whose type is
// then asked for first, or its SHA256: fingerprint (ssh-keygen -l). Without
// arguments it only says what it needs.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "VnScp.h"
#include "VnSsh.h"
#include "VnSshKey.h"

int main(int argc, char** argv)
{
    std::printf("SCP transfers with the Scp class:\n");
    if (argc < 7) {
        std::printf("usage: %s HOST PORT USER KEYFILE REMOTE_DIR HOSTKEY (nothing to do without a server)\n",
                    argv[0]);
        return 0;
    }
    const std::string remoteDir = argv[5];

    std::ifstream keyFile(argv[4]);
    std::stringstream keyText;
    keyText << keyFile.rdbuf();
    VnSshKey key;
    if (!key.FromOpenSshPrivateKey(keyText.str().c_str())) {
        std::printf("FromOpenSshPrivateKey failed:\n%s\n", key.lastErrorText());
        return 1;
    }

    // The Scp class works over this session: its pin covers every transfer.
    // A server showing another key fails Connect before the key signature
    // goes out.
    VnSsh ssh;
    ssh.put_KnownHostKey(argv[6]);
    if (!ssh.Connect(argv[1], std::atoi(argv[2])) || !ssh.AuthenticatePk(argv[3], key)) {
        std::printf("SSH login failed:\n%s\n", ssh.lastErrorText());
        return 1;
    }
    std::printf("Connected; host key %s\n", ssh.hostKeyFingerprint());

    VnScp scp;
    scp.UseSsh(ssh);
    const std::string remoteText = remoteDir + "/vorn-example.txt";
    if (!scp.UploadString(remoteText.c_str(), "Hello over SCP\n", "utf-8")) {
        std::printf("UploadString failed:\n%s\n", scp.lastErrorText());
        return 1;
    }
    const char* back = scp.downloadString(remoteText.c_str(), "utf-8");
    std::printf("Read back: %s", back ? back : "(failed)\n");

    // The local copy gets the server's modification time and permission bits.
    if (!scp.DownloadFile(remoteText.c_str(), "vorn-example-copy.txt"))
        std::printf("DownloadFile failed:\n%s\n", scp.lastErrorText());

    // Mode 2 sends what the server lacks or holds in an older version.
    if (scp.SyncTreeUpload(".", (remoteDir + "/vorn-example-tree").c_str(), 2, false))
        std::printf("Synced files:\n%s\n", scp.syncedFiles());
    else
        std::printf("SyncTreeUpload failed:\n%s\n", scp.lastErrorText());

    // Every transfer ended its own channel: none is left open.
    std::printf("Open channels: %d\n", ssh.get_NumOpenChannels());
    ssh.Disconnect();
    return 0;
}
