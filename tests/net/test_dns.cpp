// Name resolution against a real resolver: the test runs itself again in a
// private network and mount namespace where dnsmasq answers A, AAAA, MX and
// TXT questions for test names, and checks the MX and TXT lookups, the
// explicit lookup, the DNS cache of the connect and the IPv6 preference.
// The DNS reply parser is also checked on hand-made messages.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "NetTestSupport.h"
#include "RecordingLog.h"
#include "ServerProcess.h"
#include "core/ScoredStrings.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "net/DnsCache.h"
#include "net/DnsResponse.h"
#include "net/HostnameResolve.h"
#include "net/SocketParams.h"
#include "net/VornResolve.h"
#include "net/VornSocket.h"

using vorn_test::Opts;
using vorn_test::peerScript;

namespace {

bool inNamespace() { return std::getenv("VORN_DNS_NS") != nullptr; }

const char* kDnsmasqConf =
    "no-resolv\nno-hosts\nlisten-address=127.0.0.1\nbind-interfaces\nport=53\n"
    "local=/vorn.test/\nlocal=/two.test/\n"
    "mx-host=vorn.test,mx-a.vorn.test,20\n"
    "mx-host=vorn.test,mx-b.vorn.test,10\n"
    "mx-host=vorn.test,mx-c.vorn.test,30\n"
    "txt-record=sel._domainkey.vorn.test,\"v=DKIM1; k=rsa; \",\"p=MIGfMA0\"\n"
    "host-record=svc.vorn.test,127.0.0.44\n"
    "host-record=both.vorn.test,127.0.0.45,::1\n"
    "host-record=www.two.test,127.0.0.46\n"
    // Questions under these go to the scripted peer (dns_peer.py), whose
    // replies carry records for other owners than the name asked.
    "server=/forged.test/127.0.0.1#5300\nserver=/alias.test/127.0.0.1#5300\n"
    "server=/foreign-only.test/127.0.0.1#5300\n";

TEST(DnsNamespace, LookupsAgainstDnsmasq)
{
    if (!inNamespace()) {
        if (!vorn_test::haveProgram("dnsmasq") || !vorn_test::haveProgram("unshare"))
            GTEST_SKIP() << "dnsmasq or unshare is not installed";
        char tmpl[] = "/tmp/vorn-dns-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        std::string conf = std::string(tmpl) + "/dnsmasq.conf";
        std::ofstream(conf) << kDnsmasqConf;
        std::string cmd = "VORN_DNS_NS=1 " + peerScript("dns_namespace.sh") + " '" + conf +
                          "' /proc/" + std::to_string(::getpid()) + "/exe --gtest_filter='DnsNamespace.*' "
                          "> '" + tmpl + "/out' 2>&1";
        int rc = std::system(cmd.c_str());
        std::ifstream in(std::string(tmpl) + "/out");
        std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::system((std::string("rm -rf '") + tmpl + "'").c_str());
        if (WIFEXITED(rc) && WEXITSTATUS(rc) == 77)
            GTEST_SKIP() << "network and mount namespaces are not permitted here";
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << out;
        return;
    }

    RecordingLog log;
    StringBuffer host;
    ASSERT_TRUE(VornResolve::bestMxLookup("someone@vorn.test ", host, log, false)) << log.text;
    EXPECT_STREQ(host.getString(), "mx-b.vorn.test");
    ScoredStrings all;
    ASSERT_TRUE(VornResolve::mxLookup("vorn.test", all, log, false));
    EXPECT_EQ(all.m_entries.getSize(), 3);

    // MX answers whose owner is neither the name asked nor where its CNAME
    // leads are not the answer: the scripted peer puts them first and with
    // the best preference.
    {
        vorn_test::ServerProcess dnsPeer;
        ASSERT_TRUE(dnsPeer.start({"python3", peerScript("dns_peer.py"), "5300"}));
        ASSERT_EQ(dnsPeer.readPortLine(5000), 5300);
        struct Case {
            const char* asked;
            const char* best;
            int all;
        } cases[] = {
            {"forged.test", "mail.forged.test", 1},
            {"postmaster@alias.test", "mx.real.test", 1},
            {"foreign-only.test", "", 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.asked);
            RecordingLog mlog;
            ASSERT_TRUE(VornResolve::bestMxLookup(c.asked, host, mlog, false)) << mlog.text;
            EXPECT_STREQ(host.getString(), c.best) << mlog.text;
            ScoredStrings hosts;
            ASSERT_TRUE(VornResolve::mxLookup(c.asked, hosts, mlog, false));
            EXPECT_EQ(hosts.m_entries.getSize(), c.all);
            // The skipped record is named in the log.
            EXPECT_NE(mlog.text.find("mail.evil.test"), std::string::npos) << mlog.text;
        }
    }

    StringBuffer txt;
    ASSERT_TRUE(vn_dkimLookup("sel._domainkey.vorn.test", txt, log, false)) << log.text;
    EXPECT_STREQ(txt.getString(), "v=DKIM1; k=rsa; p=MIGfMA0");

    RecordingLog nx;
    EXPECT_FALSE(VornResolve::bestMxLookup("nowhere.vorn.test", host, nx, false));
    EXPECT_NE(nx.text.find("E:Domain not found"), std::string::npos) << nx.text;
    RecordingLog bad;
    EXPECT_FALSE(VornResolve::bestMxLookup("   ", host, bad, false));
    EXPECT_NE(bad.text.find("E:Invalid email address, cannot parse domain."), std::string::npos);

    // The explicit lookup, and its retry with "www." in front.
    VornSocket s;
    SocketParams sp(nullptr);
    XString ip;
    ASSERT_TRUE(s.dnsLookup("svc.vorn.test", 1000, 0, sp, log, ip)) << log.text;
    EXPECT_STREQ(ip.getUtf8(), "127.0.0.44");
    ASSERT_TRUE(s.dnsLookup("two.test", 1000, 0, sp, log, ip)) << log.text;
    EXPECT_STREQ(ip.getUtf8(), "127.0.0.46");

    // The connect fills the cache with the name it resolved.
    int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = ::inet_addr("127.0.0.44");
    ASSERT_EQ(::bind(lfd, reinterpret_cast<struct sockaddr*>(&sa), sizeof(sa)), 0);
    ::listen(lfd, 4);
    socklen_t len = sizeof(sa);
    ::getsockname(lfd, reinterpret_cast<struct sockaddr*>(&sa), &len);
    int port = ntohs(sa.sin_port);
    DnsCache::m_dnsCachingEnabled = true;
    DnsCache::dnsCacheClear();
    Opts<_clsTcp> opts;
    VornSocket c;
    ASSERT_TRUE(c.connectSocket("svc.vorn.test", port, *opts, sp, log)) << log.text;
    StringBuffer cached;
    EXPECT_TRUE(DnsCache::dnsCacheLookup("svc.vorn.test", cached));
    EXPECT_STREQ(cached.getString(), "127.0.0.44");
    DnsCache::m_dnsCachingEnabled = false;
    ::close(lfd);

    // A name with both kinds of address: IPv4 first unless IPv6 is preferred.
    int l6 = ::socket(AF_INET6, SOCK_STREAM, 0);
    struct sockaddr_in6 s6 = {};
    s6.sin6_family = AF_INET6;
    s6.sin6_addr = in6addr_loopback;
    ASSERT_EQ(::bind(l6, reinterpret_cast<struct sockaddr*>(&s6), sizeof(s6)), 0);
    ::listen(l6, 4);
    len = sizeof(s6);
    ::getsockname(l6, reinterpret_cast<struct sockaddr*>(&s6), &len);
    opts->m_preferIpv6 = true;
    VornSocket c6;
    ASSERT_TRUE(c6.connectSocket("both.vorn.test", ntohs(s6.sin6_port), *opts, sp, log)) << log.text;
    EXPECT_EQ(c6.getFamily(), AF_INET6);
    ::close(l6);
}

// A reply made by hand: header, one question, then answers.
std::string reply(int qd, int an, const std::string& body)
{
    std::string m;
    m += std::string("\x12\x34\x81\x80", 4);
    auto u16 = [&](int v) {
        m.push_back((char)(v >> 8));
        m.push_back((char)(v & 0xff));
    };
    u16(qd);
    u16(an);
    u16(0);
    u16(0);
    return m + body;
}

std::string name(const std::string& dotted)
{
    std::string out;
    size_t start = 0;
    while (start <= dotted.size()) {
        size_t dot = dotted.find('.', start);
        if (dot == std::string::npos)
            dot = dotted.size();
        out.push_back((char)(dot - start));
        out += dotted.substr(start, dot - start);
        start = dot + 1;
    }
    return out + std::string(1, '\0');
}

std::string rr(const std::string& owner, int type, const std::string& rdata)
{
    std::string r = owner;
    r.push_back((char)(type >> 8));
    r.push_back((char)type);
    r += std::string("\x00\x01\x00\x00\x0e\x10", 6);
    r.push_back((char)(rdata.size() >> 8));
    r.push_back((char)rdata.size());
    return r + rdata;
}

TEST(DnsReplyParser, MxTxtCompressionAndLimits)
{
    std::string question = name("vorn.test") + std::string("\x00\x0f\x00\x01", 4);
    std::string ptr("\xc0\x0c", 2);  // the question's name at offset 12
    std::string mx = std::string("\x00\x0a", 2) + name("mx.vorn.test");
    std::string txt = std::string("\x03" "abc" "\x02" "de" "\x00" "\x02" "zz", 11);
    std::string msg = reply(1, 3, question + rr(ptr, 15, mx) + rr(ptr, 16, txt) +
                                      rr(ptr, 15, std::string("\x00\x05", 2) + ptr));
    DnsResponse r;
    RecordingLog log;
    ASSERT_TRUE(r.loadResponse(reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), log)) << log.text;
    EXPECT_EQ(r.numAnswers(), 3);
    unsigned pref = 0;
    StringBuffer host;
    ASSERT_TRUE(r.getMxInfo(0, pref, host, log));
    EXPECT_EQ(pref, 10u);
    EXPECT_STREQ(host.getString(), "mx.vorn.test");
    StringBuffer t;
    ASSERT_TRUE(r.getTxtInfo(1, t, log));
    EXPECT_STREQ(t.getString(), "abcde") << "strings after an empty one are not read";
    ASSERT_TRUE(r.getMxInfo(2, pref, host, log));
    EXPECT_STREQ(host.getString(), "vorn.test") << "a compressed exchange name";

    // Exactly a header: no records, the counts as written.
    std::string header = reply(1, 2, "");
    ASSERT_TRUE(r.loadResponse(reinterpret_cast<const unsigned char*>(header.data()), header.size(), log));
    EXPECT_EQ(r.numAnswers(), 2);
    EXPECT_EQ(r.getAnswerRrType(0), 0u);

    // Whose answers: the owner, or the end of a CNAME chain from it; a
    // CNAME loop ends.
    {
        std::string mx = std::string("\x00\x05", 2) + name("mx.c.test");
        std::string body = name("A.test") + std::string("\x00\x0f\x00\x01", 4) +
                           rr(name("a.test"), 5, name("b.test")) + rr(name("b.test"), 5, name("a.test")) +
                           rr(name("b.test"), 15, mx) + rr(name("c.test"), 15, mx);
        std::string m = reply(1, 4, body);
        ASSERT_TRUE(r.loadResponse(reinterpret_cast<const unsigned char*>(m.data()), m.size(), log));
        struct Owner {
            int answer;
            const char* asked;
            bool isFor;
        } owners[] = {
            {2, "a.test", true}, {3, "a.test", false}, {3, "c.test", true}, {2, "", false}, {9, "a.test", false},
        };
        std::vector<std::string> ofA, ofUpper, ofC, ofNone;
        r.ownersFor("a.test", ofA);
        r.ownersFor(" A.TEST. ", ofUpper);
        r.ownersFor("c.test", ofC);
        r.ownersFor("", ofNone);
        EXPECT_EQ(ofA, (std::vector<std::string>{"a.test", "b.test"}));
        EXPECT_EQ(ofUpper, ofA);
        EXPECT_TRUE(ofNone.empty());
        for (const Owner& o : owners) {
            const std::vector<std::string>& of =
                std::string(o.asked) == "c.test" ? ofC : std::string(o.asked).empty() ? ofNone : ofA;
            EXPECT_EQ(r.answerOwnedBy(o.answer, of), o.isFor) << o.answer << " " << o.asked;
        }
    }

    struct Bad {
        const char* name;
        std::string msg;
    } bad[] = {
        {"pointer-loop", reply(1, 0, std::string("\xc0\x0c", 2) + std::string("\x00\x0f\x00\x01", 4))},
        {"pointer-past-end", reply(1, 0, std::string("\xff\xff", 2))},
        {"label-past-end", reply(1, 0, std::string("\x3f" "abc", 4))},
        {"rdata-past-end", reply(1, 1, question + ptr + std::string("\x00\x0f\x00\x01\x00\x00\x00\x00\xff\xff", 10))},
    };
    for (const Bad& b : bad) {
        RecordingLog blog;
        EXPECT_FALSE(r.loadResponse(reinterpret_cast<const unsigned char*>(b.msg.data()), b.msg.size(), blog))
            << b.name;
    }
}

}  // namespace
