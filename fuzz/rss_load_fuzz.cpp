// libFuzzer target for the RSS object: any text loaded as a feed, then
// navigated and read through channel and item views and written back.
// Nothing may crash, hang or leak; a view keeps its document alive after
// the feed object is gone.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/XString.h"
#include "io/VornSysTime.h"
#include "web/ClsRss.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ClsRss* rss = ClsRss::createNewCls();
    if (!rss)
        return 0;
    XString text;
    text.setFromUtf8N(reinterpret_cast<const char*>(data), (unsigned)size);
    rss->LoadRssString(text);
    XString out, tag, attr;
    tag.setFromUtf8("title");
    attr.setFromUtf8("url");
    rss->ToXmlString(out);
    ClsRss* ch = rss->GetChannel(0);
    rss->deleteSelf();
    if (ch) {
        for (int i = 0; i < ch->get_NumItems() && i < 8; ++i) {
            ClsRss* item = ch->GetItem(i);
            if (!item)
                continue;
            item->GetString(tag, out);
            XString pub;
            pub.setFromUtf8("pubDate");
            VornSysTime t;
            item->GetDate(pub, t);
            item->GetDateStr(pub, out);
            XString enc;
            enc.setFromUtf8("enclosure");
            item->GetAttr(enc, attr, out);
            item->GetInt(tag);
            item->deleteSelf();
        }
        ch->GetString(tag, out);
        ch->ToXmlString(out);
        ch->deleteSelf();
    }
    return 0;
}
