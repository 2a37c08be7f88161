// Collects three e-mails in a bundle, sorts them by subject and prints the
// bundle's XML form.
#include <cstdio>

#include "VnEmail.h"
#include "VnEmailBundle.h"

// Fills a bundle with one e-mail per subject, sorts it, then takes messages out by index and by
// header value before printing the XML. The e-mail built in the loop is gone after each pass.
int main()
{
    std::printf("VnEmailBundle: collect, sort and write e-mails as bundle XML\n");
    VnEmailBundle bundle;
    const char* subjects[] = {"Zebra crossing", "Apple harvest", "Meeting notes"};
    for (const char* s : subjects) {
        VnEmail email;
        email.put_Subject(s);
        email.put_From("news@example.com");
        email.AddTo("", "reader@example.org");
        email.put_Body("Short note.");
        bundle.AddEmail(email);
    }
    std::printf("messages: %d\n", bundle.get_MessageCount());
    bundle.SortBySubject(true);
    VnEmail* first = bundle.GetEmail(0);
    std::printf("first after sorting: %s\n", first ? first->subject() : bundle.lastErrorText());
    // GetEmail hands back a pointer this code must delete; deleting null is harmless, so a failed
    // lookup needs no separate branch.
    delete first;
    VnEmail* found = bundle.FindByHeader("Subject", "Meeting notes");
    std::printf("found: %s\n", found ? found->subject() : "(none)");
    delete found;
    const char* xml = bundle.getXml();
    std::printf("%s", xml ? xml : "");
    return 0;
}
