// Builds an Atom feed with an author, a link and an entry with HTML
// content, then reads the entry back.
#include <cstdio>

#include "VnAtom.h"
#include "VnString.h"

int main()
{
    std::printf("Atom example: a feed with one entry built and read back\n");
    VnAtom feed;
    feed.NewFeed();
    feed.AddElement("title", "Project news");
    feed.AddLink("self", "https://example.com/feed.atom", "", "application/atom+xml");
    feed.AddPerson("author", "Ann Example", "", "ann@example.com");
    feed.AddEntry("<entry><title>First post</title><id>urn:example:1</id></entry>");
    VnAtom* entry = feed.GetEntry(0);
    if (!entry)
        return 1;
    entry->AddElementHtml("content", "<p>Hello &amp; welcome</p>");
    entry->AddElementDateStr("updated", "Tue, 05 Mar 2024 10:20:30 GMT");
    std::printf("entry \"%s\" updated %s\ncontent: %s\n", entry->getElement("title", 0),
                entry->getElement("updated", 0), entry->getElement("content", 0));
    delete entry;
    VnString xml;
    feed.ToXmlString(xml);
    std::printf("%s\n", xml.getString());
    return 0;
}
