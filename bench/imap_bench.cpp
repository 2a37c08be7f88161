// Fetching 1,000 messages from Dovecot over loopback IMAP: the library's
// client beside python's imaplib (run as a process) in the same run, on the
// same mailbox. Each side runs a whole session: connect, login, select,
// the fetches, logout.
// The counter speed_vs_imaplib is imaplib's time divided by the library's
// for the same commands on the wire (one FETCH per message, BODY.PEEK[]);
// speed_vs_imaplib_range compares with imaplib fetching the whole range in
// one FETCH command (1.0 = as fast).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "DovecotServer.h"
#include "core/XString.h"
#include "email/ClsEmailBundle.h"
#include "imap/ClsImap.h"
#include "imap/ClsMessageSet.h"
#include "util/ClsStringArray.h"

namespace {

const int kMessages = 1000;

vorn_test::DovecotServer* server()
{
    static std::unique_ptr<vorn_test::DovecotServer> s;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (!vorn_test::DovecotServer::available())
            return nullptr;
        s.reset(new vorn_test::DovecotServer());
        std::string why;
        if (!s->start(&why)) {
            std::fprintf(stderr, "dovecot: %s\n", why.c_str());
            s.reset();
            return nullptr;
        }
        for (int i = 0; i < kMessages; ++i) {
            std::string m = "From: a@example.com\r\nTo: b@example.com\r\nSubject: message " + std::to_string(i) +
                            "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\n";
            for (int line = 0; line < 40 + i % 40; ++line)
                m += "line " + std::to_string(line) + " of message " + std::to_string(i) +
                     " with some words to make it a real size\r\n";
            s->addMessage("Bench", m);
        }
    }
    return s.get();
}

// imaplib's session as a process; seconds it took, or a negative value.
double imaplibSeconds(vorn_test::DovecotServer& s, bool oneCommand)
{
    std::string script =
        "import imaplib,sys\n"
        "m=imaplib.IMAP4('127.0.0.1'," + std::to_string(s.imapPort()) + ")\n"
        "m.login(sys.argv[1],sys.argv[2])\n"
        "m.select('Bench')\n"
        "n=0\n" +
        std::string(oneCommand ? "t,d=m.fetch('1:" + std::to_string(kMessages) +
                                     "','(BODY.PEEK[])')\nn=sum(len(x[1]) for x in d if isinstance(x,tuple))\n"
                               : "for i in range(1," + std::to_string(kMessages + 1) +
                                     "):\n  t,d=m.fetch(str(i),'(BODY.PEEK[])')\n  n+=len(d[0][1])\n") +
        "m.logout()\nprint(n)\n";
    std::string path = s.dir() + "/imaplib_bench.py";
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return -1;
    std::fputs(script.c_str(), f);
    std::fclose(f);
    std::string cmd = "/usr/bin/python3 '" + path + "' '" + s.user() + "' '" + s.password() + "' >/dev/null";
    auto t0 = std::chrono::steady_clock::now();
    int rc = std::system(cmd.c_str());
    auto t1 = std::chrono::steady_clock::now();
    return rc == 0 ? std::chrono::duration<double>(t1 - t0).count() : -1;
}

bool vornSession(vorn_test::DovecotServer& s, bool emails)
{
    ClsImap* imap = ClsImap::createNewCls();
    imap->put_Port(s.imapPort());
    imap->put_PeekMode(true);
    XString host("127.0.0.1"), user(s.user().c_str()), pass(s.password().c_str()), box("Bench");
    bool ok = imap->Connect(host, nullptr) && imap->Login(user, pass, nullptr) && imap->SelectMailbox(box, nullptr);
    if (ok && emails) {
        ClsEmailBundle* b = imap->FetchSequence(1, kMessages, nullptr);
        ok = b && b->get_MessageCount() == kMessages;
        if (b)
            b->deleteSelf();
    } else if (ok) {
        ClsMessageSet* set = ClsMessageSet::createNewCls();
        XString range(("1:" + std::to_string(kMessages)).c_str());
        set->FromCompactString(range);
        set->put_HasUids(false);
        ClsStringArray* a = imap->FetchBundleAsMime(*set, nullptr);
        ok = a && a->get_Count() == kMessages;
        if (a)
            a->deleteSelf();
        set->deleteSelf();
    }
    imap->Logout(nullptr);
    imap->Disconnect(nullptr);
    imap->deleteSelf();
    return ok;
}

void fetchBench(benchmark::State& state, bool emails)
{
    vorn_test::DovecotServer* s = server();
    if (!s) {
        state.SkipWithError("dovecot is not installed");
        return;
    }
    double ours = 0, peer = 0, peerRange = 0;
    int runs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!vornSession(*s, emails)) {
            state.SkipWithError("fetch failed");
            return;
        }
        auto t1 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        state.PauseTiming();
        double p = imaplibSeconds(*s, false);
        double r = imaplibSeconds(*s, true);
        state.ResumeTiming();
        if (p < 0 || r < 0) {
            state.SkipWithError("imaplib failed");
            return;
        }
        peer += p;
        peerRange += r;
        ++runs;
    }
    state.counters["messages"] = kMessages;
    state.counters["imaplib_s"] = peer / runs;
    state.counters["imaplib_range_s"] = peerRange / runs;
    state.counters["vorn_s"] = ours / runs;
    state.counters["speed_vs_imaplib"] = peer / ours;
    state.counters["speed_vs_imaplib_range"] = peerRange / ours;
}

void BM_Imap_Fetch1000_MimeTexts(benchmark::State& state) { fetchBench(state, false); }
void BM_Imap_Fetch1000_EmailObjects(benchmark::State& state) { fetchBench(state, true); }

}  // namespace

BENCHMARK(BM_Imap_Fetch1000_MimeTexts)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Imap_Fetch1000_EmailObjects)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
