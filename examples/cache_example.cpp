// The disk cache used directly: text saved under a URL key with an expiry and
// an ETag, fetched back, expired, and cleaned up.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "VnCache.h"
#include "local_http_server.h"

int main()
{
    std::printf("Cache example: entries with expiry dates and ETags in a disk cache\n");
    std::string dir = scratchDir();
    VnCache cache;
    cache.AddRoot(dir.c_str());
    cache.put_Level(1);

    const char* key = "http://www.example.com/news.html";
    cache.SaveTextStr(key, "Fri, 01 Jan 2100 00:00:00 GMT", "\"v1\"", "<p>Today's news</p>");
    cache.SaveTextNoExpire("http://www.example.com/logo.txt", "", "A logo, kept for good.");
    std::printf("news is stored in %s\n", cache.filename(key));
    std::string text = cache.fetchText(key);
    std::printf("fetched: %s (ETag %s, expires %s, expired: %s)\n", text.c_str(), cache.lastEtagFetched(),
                cache.lastExpirationFetchedStr(), cache.get_LastHitExpired() ? "yes" : "no");

    // Expire it: still fetched, but now marked as expired.
    cache.UpdateExpirationStr(key, "Mon, 01 Jan 2001 00:00:00 GMT");
    cache.fetchText(key);
    std::printf("after UpdateExpirationStr: expired: %s\n", cache.get_LastHitExpired() ? "yes" : "no");
    std::printf("DeleteAllExpired removed %d entry; the logo is %s\n", cache.DeleteAllExpired(),
                cache.IsCached("http://www.example.com/logo.txt") ? "still cached" : "gone");
    std::printf("DeleteAll removed %d entry\n", cache.DeleteAll());
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
