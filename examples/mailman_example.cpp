// The MailMan class without a mail server of its own: an e-mail rendered to
// the MIME text a send would write (the Bcc recipient travels in the
// envelope only), an mbox file loaded into a bundle, and a send to a port
// where nothing listens, which fails with a reason word and a log.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "VnEmail.h"
#include "VnEmailBundle.h"
#include "VnMailMan.h"

int main()
{
    std::printf("MailMan example: rendering, mbox loading and a refused connection\n");

    VnMailMan mailman;
    VnEmail email;
    email.put_Subject("Status report");
    email.put_From("Reporter <reporter@example.com>");
    email.AddTo("Team", "team@example.com");
    email.AddBcc("", "archive@example.com");
    email.put_Body("All systems nominal.\r\n");
    const char* mime = mailman.renderToMime(email);
    if (!mime) {
        std::printf("RenderToMime failed:\n%s\n", mailman.lastErrorText());
        return 1;
    }
    std::string text = mime;
    std::printf("rendered %zu bytes; Bcc written: %s\n", text.size(),
                text.find("Bcc:") != std::string::npos ? "yes" : "no");

    char dir[] = "/tmp/mailman-example-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    std::string path = std::string(dir) + "/sample.mbox";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fputs("From a@example.com Mon Jan  1 00:00:00 2024\nSubject: first\n\none\n"
                   "From b@example.com Mon Jan  1 00:01:00 2024\nSubject: second\n\ntwo\n",
                   f);
        std::fclose(f);
    }
    VnEmailBundle* bundle = mailman.LoadMbx(path.c_str());
    std::printf("mbox messages: %d\n", bundle ? bundle->get_MessageCount() : -1);
    delete bundle;
    std::remove(path.c_str());
    rmdir(dir);

    mailman.put_SmtpHost("127.0.0.1");
    mailman.put_SmtpPort(1);
    mailman.put_ConnectTimeout(2);
    bool sent = mailman.SendEmail(email);
    std::printf("send to a closed port: %s, reason %s\n", sent ? "sent" : "failed", mailman.smtpFailReason());
    return 0;
}
