// Builds an RSS 2.0 feed with a channel and two items, prints it, and reads
// the item titles back through the channel view.
#include <cstdio>
#include <initializer_list>

#include "VnRss.h"
#include "VnString.h"

int main()
{
    std::printf("Rss example: a feed built, written and read back\n");
    VnRss rss;
    rss.NewRss();
    VnRss* channel = rss.AddNewChannel();
    if (!channel)
        return 1;
    channel->SetString("title", "Release notes");
    channel->SetString("link", "https://example.com/notes");
    for (const char* title : {"Version 1.0", "Version 1.1"}) {
        VnRss* item = channel->AddNewItem();
        if (!item)
            return 1;
        item->SetString("title", title);
        item->SetDateStr("pubDate", "Tue, 05 Mar 2024 10:20:30 GMT");
        delete item;
    }
    VnString xml;
    rss.ToXmlString(xml);
    std::printf("%s\n", xml.getString());
    for (int i = 0; i < channel->get_NumItems(); ++i) {
        VnRss* item = channel->GetItem(i);
        std::printf("item %d: %s (%s)\n", i, item->getString("title"), item->getDateStr("pubDate"));
        delete item;
    }
    delete channel;
    return 0;
}
