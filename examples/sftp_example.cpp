// SFTP with the SFtp class: log in with a private key, start SFTP, upload a
// file and download it again, read part of it through a handle, and list a
// directory.
//
//     sftp_example HOST PORT USER KEYFILE REMOTE_DIR HOSTKEY
//
// HOSTKEY is the server's public key line (as in its
// /etc/ssh/ssh_host_ed25519_key.pub, "ssh-ed25519 AAAA..."), whose type is
// then asked for first, or its SHA256: fingerprint (ssh-keygen -l). Without
// arguments it only says what it needs.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "VnByteData.h"
#include "VnSFtp.h"
#include "VnSFtpDir.h"
#include "VnSFtpFile.h"
#include "VnSshKey.h"

int main(int argc, char** argv)
{
    std::printf("SFTP transfers with the SFtp class:\n");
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
    VnSFtp sftp;
    // A server showing another key fails Connect before the key signature
    // goes out.
    sftp.put_KnownHostKey(argv[6]);
    if (!sftp.Connect(argv[1], std::atoi(argv[2])) || !sftp.AuthenticatePk(argv[3], key) || !sftp.InitializeSftp()) {
        std::printf("SFTP start failed:\n%s\n", sftp.lastErrorText());
        return 1;
    }
    std::printf("SFTP version %d\n", sftp.get_ProtocolVersion());

    std::ofstream("vorn-sftp-example.txt") << "Hello over SFTP\n";
    const std::string remote = remoteDir + "/vorn-sftp-example.txt";
    // Succeeds only when the server acknowledged every write.
    if (!sftp.UploadFileByName(remote.c_str(), "vorn-sftp-example.txt")) {
        std::printf("UploadFileByName failed:\n%s\n", sftp.lastErrorText());
        return 1;
    }
    // Succeeds only when every byte arrived.
    if (!sftp.DownloadFileByName(remote.c_str(), "vorn-sftp-example-copy.txt"))
        std::printf("DownloadFileByName failed:\n%s\n", sftp.lastErrorText());

    const char* h = sftp.openFile(remote.c_str(), "readOnly", "openExisting");
    if (h) {
        std::string handle = h;
        VnByteData first;
        if (sftp.ReadFileBytes(handle.c_str(), 5, first))
            std::printf("First bytes: %.*s\n", (int)first.getSize(), (const char*)first.getData());
        sftp.CloseHandle(handle.c_str());
    }

    const char* dh = sftp.openDir(remoteDir.c_str());
    if (dh) {
        std::string dirHandle = dh;
        std::unique_ptr<VnSFtpDir> dir(sftp.ReadDir(dirHandle.c_str()));
        sftp.CloseHandle(dirHandle.c_str());
        for (int i = 0; dir && i < dir->get_NumFilesAndDirs(); ++i) {
            std::unique_ptr<VnSFtpFile> f(dir->GetFileObject(i));
            std::printf("%-10s %12lld %s\n", f->fileType(), f->get_Size64(), f->filename());
        }
    }
    sftp.RemoveFile(remote.c_str());
    sftp.Disconnect();
    return 0;
}
