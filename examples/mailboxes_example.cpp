// The mailbox list an IMAP LIST answer gives: names and attributes, from a
// small server on loopback.
#include <cstdio>
#include <memory>

#include "VnImap.h"
#include "VnMailboxes.h"
#include "local_imap_server.h"

int main()
{
    std::printf("VnMailboxes: the mailboxes of a LIST answer\n");
    LocalImapServer server;
    if (!server.start()) {
        std::printf("no local server (python3 missing)\n");
        return 0;
    }
    VnImap imap;
    imap.put_Port(server.port());
    imap.put_ReadTimeout(10);
    if (!imap.Connect("127.0.0.1") || !imap.Login("demo", "demo-password")) {
        std::printf("%s\n", imap.lastErrorText());
        return 1;
    }
    std::unique_ptr<VnMailboxes> boxes(imap.ListMailboxes("", "*"));
    if (!boxes) {
        std::printf("%s\n", imap.lastErrorText());
        return 1;
    }
    for (int i = 0; i < boxes->get_Count(); ++i)
        std::printf("%-10s selectable: %-3s attributes: %s\n", boxes->getName(i), boxes->IsSelectable(i) ? "yes" : "no",
                    boxes->getFlags(i));
    std::printf("separator learned from the server: %s\n", imap.separatorChar());
    imap.Logout();
    return 0;
}
