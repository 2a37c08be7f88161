// The HTTP client against a local server it starts itself (python3's
// http.server on loopback, so the example runs offline): a page as text, a
// file downloaded with progress events, its digest, and the request a GET
// would send.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "VnHttp.h"
#include "VnHttpProgress.h"
#include "VnString.h"
#include "local_http_server.h"

// Prints every 25% of a transfer and the HTTP events of blocking calls.
class Progress : public VnHttpProgress {
public:
    ~Progress() override { detachProgressImpl(); }
    bool PercentDone(int pct) override
    {
        // Every 25%, and the end.
        if (pct >= m_next || (pct == 100 && m_last != 100)) {
            std::printf("  %d%% done\n", pct);
            m_next = pct + 25;
        }
        m_last = pct;
        return false;
    }
    void HttpBeginSend() override { std::printf("  sending the request\n"); }
    void HttpEndReceive(bool ok) override { std::printf("  response read (%s)\n", ok ? "ok" : "failed"); }

private:
    int m_next = 0;
    int m_last = 0;
};

int main()
{
    std::printf("Http example: a page, a download with progress and a digest from a local server\n");
    std::string dir = scratchDir();
    FILE* f = std::fopen((dir + "/hello.txt").c_str(), "w");
    std::fputs("Hello from the local HTTP server.\n", f);
    std::fclose(f);
    f = std::fopen((dir + "/data.bin").c_str(), "wb");
    for (int i = 0; i < 3000000; ++i)
        std::fputc((i * 7) & 0xFF, f);
    std::fclose(f);

    VnHttp http;
    // The request a GET would send, built but not sent.
    std::printf("A GET of http://www.example.com/a?b=1 would send:\n%s",
                http.renderGet("http://www.example.com/a?b=1"));

    LocalHttpServer server;
    if (!server.start(dir)) {
        std::printf("python3 could not start a local server; nothing more to show\n");
        return 0;
    }
    const char* page = http.quickGetStr(server.url("/hello.txt").c_str());
    std::printf("GET /hello.txt -> %d: %s", http.get_LastStatus(), page ? page : "(failed)\n");

    Progress progress;
    http.put_EventCallbackObject(&progress);
    std::string path = dir + "/copy.bin";
    std::printf("Downloading /data.bin:\n");
    if (!http.Download(server.url("/data.bin").c_str(), path.c_str())) {
        std::printf("Download failed:\n%s\n", http.lastErrorText());
        return 1;
    }
    http.put_EventCallbackObject(nullptr);
    const char* digest = http.downloadHash(server.url("/data.bin").c_str(), "sha256", "hex");
    std::printf("SHA-256 of /data.bin: %s\n", digest ? digest : "(failed)");

    // A missing page: the text form fails, the status tells why.
    if (!http.quickGetStr(server.url("/missing.txt").c_str()))
        std::printf("GET /missing.txt -> %d\n", http.get_LastStatus());
    http.quickGetStr(server.url("/quit").c_str());
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
