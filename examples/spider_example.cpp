// The crawler over a small site served by a local server it starts itself
// (python3's http.server on loopback, so the example runs offline): pages
// fetched breadth-first, robots.txt honoured, outside links recorded but
// never followed, the second crawl answered from the disk cache.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "VnSpider.h"
#include "local_http_server.h"

static void writeFile(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (f) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
}

int main()
{
    std::printf("Spider example: crawling a local site within its robots.txt rules\n");
    std::string dir = scratchDir();
    std::system(("mkdir -p '" + dir + "/private'").c_str());
    writeFile(dir + "/robots.txt", "User-agent: *\nDisallow: /private\n");
    writeFile(dir + "/index.html",
              "<html><head><title>Home</title></head><body>"
              "<a href=\"about.html\">About</a> <a href=\"/private/notes.html\">Notes</a> "
              "<a href=\"http://www.example.com/\">Elsewhere</a></body></html>");
    writeFile(dir + "/about.html", "<html><head><title>About</title></head><body>"
                                   "<a href=\"index.html\">Home</a></body></html>");
    writeFile(dir + "/private/notes.html", "<html><body>not for crawlers</body></html>");

    LocalHttpServer server;
    if (!server.start(dir)) {
        std::printf("python3 could not start a local server; nothing more to show\n");
        return 0;
    }
    VnSpider spider;
    spider.put_CacheDir((dir + "/cache").c_str());
    for (int round = 1; round <= 2; ++round) {
        // The domain names the port too, so robots.txt is read from this server.
        spider.Initialize(("127.0.0.1:" + std::to_string(server.port())).c_str());
        spider.AddUnspidered(server.url("/index.html").c_str());
        std::printf("Crawl %d:\n", round);
        while (spider.CrawlNext()) {
            std::printf("  %s  \"%s\"%s\n", spider.lastUrl(), spider.lastHtmlTitle(),
                        spider.get_LastFromCache() ? "  (from the disk cache)" : "");
        }
        for (int i = 0; i < spider.get_NumOutboundLinks(); ++i)
            std::printf("  outside, not followed: %s\n", spider.outboundLink(i));
    }
    std::printf("robots.txt kept /private/notes.html out: %d pages fetched per crawl\n", spider.get_NumSpidered());
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
