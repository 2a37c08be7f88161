// A command and a shell with the Ssh class: connect to a server, check its
// host key, log in by password or with a private key file, run a command
// and read its output, error text and exit status, then start a shell on a
// pseudo-terminal with an environment variable and read until the prompt's
// answer appears.
//
//   ssh_example HOST PORT USER (PASSWORD | -k KEYFILE) KNOWN_HOST_KEY
//
// KNOWN_HOST_KEY is the server's public key line (as in its
// /etc/ssh/ssh_host_ed25519_key.pub, "ssh-ed25519 AAAA..."), whose type is
// then asked for first, or its SHA256: fingerprint (ssh-keygen -l).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "VnSsh.h"
#include "VnSshKey.h"
#include "VnString.h"

int main(int argc, char** argv)
{
    const bool useKey = argc > 4 && std::strcmp(argv[4], "-k") == 0;
    const int knownArg = useKey ? 6 : 5;
    if (argc <= knownArg) {
        std::printf("usage: ssh_example HOST PORT USER (PASSWORD | -k KEYFILE) KNOWN_HOST_KEY\n");
        return 0;
    }

    VnSsh ssh;
    ssh.put_IdleTimeoutMs(10000);
    // The server must show this key (its public line or fingerprint) or
    // Connect fails before any credential is sent.
    ssh.put_KnownHostKey(argv[knownArg]);
    if (!ssh.Connect(argv[1], std::atoi(argv[2]))) {
        std::printf("Connect failed:\n%s\n", ssh.lastErrorText());
        return 1;
    }
    std::printf("Host key: %s\n", ssh.hostKeyFingerprint());

    bool authed;
    if (useKey) {
        VnSshKey key;
        VnString text;
        if (!key.LoadText(argv[5], text) || !key.FromOpenSshPrivateKey(text.getString())) {
            std::printf("Key not loaded:\n%s\n", key.lastErrorText());
            return 1;
        }
        authed = ssh.AuthenticatePk(argv[3], key);
    }
    else {
        authed = ssh.AuthenticatePw(argv[3], argv[4]);
    }
    if (!authed) {
        std::printf("Login failed (reason %d):\n%s\n", ssh.get_AuthFailReason(), ssh.lastErrorText());
        return 1;
    }

    // A command: stdout and stderr kept apart, and its exit status.
    ssh.put_StderrToStdout(false);
    int ch = ssh.OpenSessionChannel();
    if (ch < 0 || !ssh.SendReqExec(ch, "uname -a; echo to-stderr >&2; exit 3") || !ssh.ChannelReceiveToClose(ch)) {
        std::printf("Command failed:\n%s\n", ssh.lastErrorText());
        return 1;
    }
    std::printf("stdout: %s", ssh.getReceivedText(ch, "utf-8"));
    std::printf("stderr: %s", ssh.getReceivedStderrText(ch, "utf-8"));
    std::printf("exit status: %d\n", ssh.GetChannelExitStatus(ch));
    ssh.ChannelRelease(ch);

    // A shell on a pseudo-terminal, with a variable set before it starts
    // (the server's AcceptEnv decides which names it takes).
    ch = ssh.OpenSessionChannel();
    if (ch < 0 || !ssh.SendReqSetEnv(ch, "LANG", "C.UTF-8") || !ssh.SendReqPty(ch, "xterm", 80, 24, 0, 0)
        || !ssh.SendReqShell(ch)) {
        std::printf("Shell failed:\n%s\n", ssh.lastErrorText());
        return 1;
    }
    ssh.ChannelSendString(ch, "echo \"[shell of $USER]\"; exit\n", "utf-8");
    if (ssh.ChannelReceiveUntilMatch(ch, "[shell of ", "utf-8", true))
        ssh.ChannelReceiveToClose(ch);
    std::printf("shell said:\n%s\n", ssh.getReceivedText(ch, "utf-8"));
    ssh.Disconnect();
    return 0;
}
