// An IMAP session with the Imap class against a small server on loopback:
// log in, select the inbox, search, fetch a message into an e-mail object,
// flag it and log out.
#include <cstdio>
#include <memory>

#include "VnEmail.h"
#include "VnImap.h"
#include "VnMessageSet.h"
#include "local_imap_server.h"

int main()
{
    std::printf("VnImap: log in, search, fetch and flag messages\n");
    LocalImapServer server;
    if (!server.start()) {
        std::printf("no local server (python3 missing)\n");
        return 0;
    }
    VnImap imap;
    imap.put_Port(server.port());
    imap.put_ReadTimeout(10);
    if (!imap.Connect("127.0.0.1") || !imap.Login("demo", "demo-password") || !imap.SelectMailbox("INBOX")) {
        std::printf("%s\n", imap.lastErrorText());
        return 1;
    }
    std::printf("INBOX holds %d messages (UIDNEXT %d)\n", imap.get_NumMessages(), imap.get_UidNext());
    std::unique_ptr<VnMessageSet> lunch(imap.Search("SUBJECT Lunch", false));
    if (!lunch) {
        std::printf("%s\n", imap.lastErrorText());
        return 1;
    }
    std::printf("about lunch: %s\n", lunch->toCompactString());
    std::unique_ptr<VnEmail> email(imap.FetchSingle(lunch->GetId(0), false));
    if (email) {
        std::printf("first: \"%s\" from %s, flags [%s]\n", email->subject(), email->vn_from(),
                    email->getHeaderField("vnx-imap-flags"));
        imap.SetMailFlag(*email, "Flagged", 1);
        std::printf("after flagging: [%s]\n", email->getHeaderField("vnx-imap-flags"));
    }
    imap.Logout();
    imap.Disconnect();
    return 0;
}
