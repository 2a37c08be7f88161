// Classifies a delivery status notification and an auto-reply, and prints
// the kind of each, the address it is about and the text examined.
#include <cstdio>

#include "VnBounce.h"

namespace {

// Two MIME messages held as string literals go through one bounce object in turn, and the type and
// address are read only when ExamineMime succeeds. The getters name no message, so main prints the
// bounce data after the first message and before the second.
void show(VnBounce& bounce, const char* mime)
{
    if (!bounce.ExamineMime(mime)) {
        std::printf("examination failed:\n%s\n", bounce.lastErrorText());
        return;
    }
    std::printf("type %d, address \"%s\"\n", bounce.get_BounceType(), bounce.bounceAddress());
}

}  // namespace

int main()
{
    std::printf("Bounce example: a delivery report and an out-of-office answer classified\n");
    // The closing --b-- ends the last part. In the delivery-status part the blank line after
    // Reporting-MTA separates the fields about the whole message from those about one recipient;
    // in 5.1.1 the leading 5 means a permanent failure.
    const char* dsn =
        "From: Mail Delivery System <MAILER-DAEMON@mx.example.net>\r\n"
        "To: sender@example.com\r\n"
        "Subject: Undelivered Mail Returned to Sender\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/report; report-type=delivery-status; boundary=\"b\"\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nYour message could not be delivered.\r\n"
        "--b\r\nContent-Type: message/delivery-status\r\n\r\n"
        "Reporting-MTA: dns; mx.example.net\r\n\r\n"
        "Final-Recipient: rfc822; gone@example.org\r\nAction: failed\r\nStatus: 5.1.1\r\n"
        "--b--\r\n";
    const char* away =
        "From: Carol <carol@example.com>\r\nTo: sender@example.com\r\nSubject: Out of office\r\n\r\n"
        "Back on Monday.\r\n";
    VnBounce bounce;
    show(bounce, dsn);
    std::printf("bounce data:\n%s\n", bounce.bounceData());
    show(bounce, away);
    return 0;
}
