// Splitting URLs into their parts with the URL class, the same parser the
// HTTP client uses for every request.
#include <cstdio>

#include "VnUrl.h"

int main()
{
    std::printf("Url example: URLs split into host, port, path, query and the rest\n");
    const char* urls[] = {"https://alice:secret@www.example.com:8443/docs/a.html?lang=en#intro",
                          "http://192.168.1.20/status", "http://[2001:db8::1]:8080/", "www.example.org/page?x=1"};
    for (const char* text : urls) {
        VnUrl url;
        if (!url.ParseUrl(text)) {
            std::printf("%s: not a URL\n", text);
            continue;
        }
        std::printf("%s\n  host %s (%s), port %d, ssl %s\n  login '%s', password '%s'\n"
                    "  path %s, query '%s', fragment '%s'\n",
                    text, url.host(), url.hostType(), url.get_Port(), url.get_Ssl() ? "yes" : "no", url.login(),
                    url.password(), url.path(), url.query(), url.frag());
    }
    return 0;
}
