// Port forwarding with the SshTunnel class: one SSH connection carries
// every client that connects to a local port, either to one fixed
// destination behind the server (as ssh -L does) or to whatever host each
// SOCKS client asks for (as ssh -D does). The listener takes only
// connections from this machine unless ListenBindIpAddress says otherwise.
//
//   sshtunnel_example HOST PORT USER PASSWORD HOSTKEY [DEST_HOST DEST_PORT]
//
// HOSTKEY is the server's public key line (as in its
// /etc/ssh/ssh_host_rsa_key.pub) or its SHA256: fingerprint.
#include <cstdio>
#include <cstdlib>

#include "VnSocket.h"
#include "VnSshTunnel.h"

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::printf("usage: sshtunnel_example HOST PORT USER PASSWORD HOSTKEY [DEST_HOST DEST_PORT]\n");
        return 0;
    }
    VnSshTunnel tunnel;
    tunnel.put_IdleTimeoutMs(10000);
    // A server showing another key fails Connect before the password goes
    // out.
    tunnel.put_KnownHostKey(argv[5]);
    if (!tunnel.Connect(argv[1], std::atoi(argv[2])) || !tunnel.AuthenticatePw(argv[3], argv[4])) {
        std::printf("SSH connection failed:\n%s\n", tunnel.lastErrorText());
        return 1;
    }
    if (argc > 7) {
        tunnel.put_DestHostname(argv[6]);
        tunnel.put_DestPort(std::atoi(argv[7]));
    }
    else {
        // SOCKS4 and SOCKS5 clients name their own destination; a SOCKS5
        // client must give these credentials.
        tunnel.put_DynamicPortForwarding(true);
        tunnel.put_InboundSocksUsername("local");
        tunnel.put_InboundSocksPassword("secret");
    }
    // Port 0: the system picks a free one.
    if (!tunnel.BeginAccepting(0)) {
        std::printf("BeginAccepting failed:\n%s\n", tunnel.lastErrorText());
        return 1;
    }
    std::printf("Forwarding 127.0.0.1:%d through %s\n", tunnel.get_ListenPort(), argv[1]);

    if (argc > 7) {
        // One client of our own: the destination's first line, if it sends one.
        VnSocket client;
        client.put_MaxReadIdleMs(3000);
        if (client.Connect("127.0.0.1", tunnel.get_ListenPort(), false, 5000)) {
            const char* line = client.receiveToCRLF();
            std::printf("The destination said: %s\n", line ? line : "(nothing)");
            client.Close(1000);
        }
    }
    else {
        std::printf("Press Enter to stop.\n");
        std::getchar();
    }
    tunnel.StopAccepting(true);
    tunnel.CloseTunnel(true);
    return 0;
}
