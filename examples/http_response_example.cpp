// Reading an HTTP response: status, header fields, cookies and body, from a
// local server the example starts itself (python3 on loopback, offline).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "VnHttp.h"
#include "VnHttpResponse.h"
#include "local_http_server.h"

int main()
{
    std::printf("HttpResponse example: status, header fields, cookies and body of a response\n");
    std::string dir = scratchDir();
    LocalHttpServer server;
    if (!server.start(dir)) {
        std::printf("python3 could not start a local server; nothing to show\n");
        return 0;
    }
    VnHttp http;
    VnHttpResponse* r = http.QuickGetObj(server.url("/cookies").c_str());
    if (!r) {
        std::printf("request failed:\n%s\n", http.lastErrorText());
        return 1;
    }
    std::printf("status line: %s\n", r->statusLine());
    std::printf("Content-Type: %s (charset %s)\n", r->headerField("Content-Type"), r->charset());
    for (int i = 0; i < r->get_NumHeaderFields(); ++i)
        std::printf("  header %d: %s: %s\n", i, r->headerName(i), r->headerValue(i));
    for (int i = 0; i < r->get_NumCookies(); ++i)
        std::printf("  cookie %s = %s (path %s)\n", r->cookieName(i), r->cookieValue(i), r->cookiePath(i));
    std::printf("body: %s\n", r->bodyStr());
    delete r;
    http.quickGetStr(server.url("/quit").c_str());
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
