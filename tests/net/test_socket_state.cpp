// The small pieces under every socket: the per-call state and its queries,
// the connect-fail texts, address texts, the bandwidth throttle, the poll
// set of the select calls, and the option mixins with their normalising.
#include <gtest/gtest.h>

#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "NetTestSupport.h"
#include "RecordingLog.h"
#include "VnSettings.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "net/BandwidthThrottle.h"
#include "net/SocketParams.h"
#include "net/VornFdSet.h"
#include "net/VornSocket.h"

using vorn_test::msSince;
using vorn_test::Opts;

namespace {

TEST(SocketParams, QueriesAndInitFlags)
{
    SocketParams sp(nullptr);
    EXPECT_FALSE(sp.spAbortCheck()) << "no monitor: never an abort";
    sp.m_timedOut = true;
    EXPECT_TRUE(sp.hasOnlyTimeout());
    EXPECT_TRUE(sp.hasAnyError());
    EXPECT_FALSE(sp.hasNonTimeoutError());
    sp.m_connectionClosed = true;
    EXPECT_FALSE(sp.hasOnlyTimeout());
    sp.m_connectFailReason = 7;
    sp.m_reuseTlsSession = true;
    sp.m_sndBufHint = 5;
    sp.m_sshChannelEof = true;
    sp.initFlags();
    EXPECT_FALSE(sp.hasAnyError());
    EXPECT_EQ(sp.m_connectFailReason, 0u);
    EXPECT_FALSE(sp.m_sshChannelEof);
    EXPECT_TRUE(sp.m_reuseTlsSession) << "initFlags keeps the TLS request";
    EXPECT_EQ(sp.m_sndBufHint, 5u);
    sp.m_sshChannelClosed = true;
    EXPECT_FALSE(sp.hasAnyError()) << "the SSH flags take part in no query";
}

TEST(SocketParams, LogSocketResultsWritesOneEntryPerFlagTimeoutFirst)
{
    SocketParams sp(nullptr);
    sp.m_fatalError = true;
    sp.m_timedOut = true;
    sp.m_lookupFailed = true;
    RecordingLog log;
    sp.logSocketResults("step", log);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "D:step=Socket operation timeout.");
    EXPECT_EQ(log.lines[1], "D:step=Socket fatal error.");
}

TEST(SocketParams, ConnectFailReasonTexts)
{
    struct Case {
        uint32_t code;
        const char* line;
    } cases[] = {{1, "D:ConnectFailReason=Empty hostname"},
                 {2, "D:ConnectFailReason=DNS lookup failed"},
                 {6, "D:ConnectFailReason=Timeout"},
                 {7, "D:ConnectFailReason=Connection rejected"},
                 {106, "D:ConnectFailReason=Server certificate validation failed"},
                 {105, "D:ConnectFailReason=105"}};
    for (const Case& c : cases) {
        RecordingLog log;
        VornSocket::logConnectFailReason(c.code, log);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0], c.line);
    }
}

TEST(AddressText, Ipv6FormsAndDottedTests)
{
    struct Case {
        const char* name;
        unsigned char bytes[16];
        const char* text;
    } cases[] = {
        {"one-one", {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "1::1"},
        {"loopback", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
        {"any", {0}, "::"},
        {"mapped", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 1, 2, 3}, "::ffff:10.1.2.3"},
        {"compat", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 1, 2, 3}, "::10.1.2.3"},
        {"single-zero-run", {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, "2001:db8::1:1:1:1:1"},
        {"longest-run", {0x20, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, "2001:0:0:1::1"},
        {"first-of-equal-runs", {0x20, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1}, "2001::1:0:0:1:1"},
    };
    for (const Case& c : cases) {
        StringBuffer out;
        ASSERT_TRUE(VornSocket::vn_inet_ntop(AF_INET6, c.bytes, out)) << c.name;
        EXPECT_STREQ(out.getString(), c.text) << c.name;
    }
    EXPECT_TRUE(VornSocket::isDottedIpAddress("10.0.0.1"));
    EXPECT_FALSE(VornSocket::isDottedIpAddress("255.255.255.255"));
    EXPECT_FALSE(VornSocket::isDottedIpAddress(nullptr));
    EXPECT_FALSE(VornSocket::isDottedIpAddress("host.example"));
}

TEST(BandwidthThrottle, SecondChargeWaitsForTheWindowAndAdjustClamps)
{
    BandwidthThrottle t;
    EXPECT_FALSE(t.waitForGo(4000, nullptr)) << "unlimited";
    t.setMaxBytesPerSec(10000);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(t.waitForGo(4000, nullptr));
    EXPECT_LT(msSince(t0), 500) << "the first charge never waits (a wait is 700 ms or more)";
    t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(t.waitForGo(4000, nullptr));
    long long ms = msSince(t0);
    EXPECT_GE(ms, 700);
    EXPECT_LT(ms, 1500);
    t.adjustLastBucket(-1000000);
    uint64_t bytes = 0;
    uint32_t oldest = 0;
    t.getCurrentBytesPerSecond2(bytes, oldest);
    EXPECT_EQ(bytes, 0u);

    // A monitor that reports abort cuts the sleep short.
    vorn_test::AbortingMonitor pm;
    pm.abort();
    t.clearAll();
    t.waitForGo(4000, pm.get());
    t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(t.waitForGo(8000, pm.get()));
    EXPECT_LT(msSince(t0), 500);
}

TEST(VornFdSet, CapacityDuplicatesAndTimeout)
{
    VornFdSet* set = VornFdSet::createNewObject();
    ASSERT_NE(set, nullptr);
    EXPECT_FALSE(set->fd_Set(-1, 1));
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EXPECT_TRUE(set->fd_Set(fds[0], 7));
    EXPECT_TRUE(set->fd_Set(fds[0], 8));
    EXPECT_EQ(set->getFdCount(), 1u);
    for (int i = 1; i < 256; ++i)
        EXPECT_TRUE(set->fd_Set(10000 + i, i));
    EXPECT_FALSE(set->fd_Set(20000, 1)) << "the 257th entry does not fit";
    set->fd_Zero();
    EXPECT_EQ(set->getNthSocket(0), -1);

    RecordingLog log;
    int ready = -5;
    set->fd_Set(fds[0], 7);
    ASSERT_TRUE(set->fdSetSelect(100, 200, true, log, ready, nullptr));
    EXPECT_EQ(ready, 0);
    EXPECT_EQ(set->getFdCount(), 0u) << "nothing is left marked after a time-out";
    EXPECT_FALSE(set->isSet(fds[0]));

    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    set->fd_Set(fds[1], 9);
    set->fd_Set(fds[0], 7);
    ASSERT_TRUE(set->fdSetSelect(100, 2000, true, log, ready, nullptr));
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(set->getFdCount(), 1u);
    EXPECT_EQ(set->getNthObjectId(0), 7);
    EXPECT_TRUE(set->isSet(fds[0]));
    delete set;
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(OptionMixins, DefaultsAndNormalising)
{
    Opts<_clsTcp> o;
    EXPECT_EQ(o->m_httpProxyPort, 80);
    EXPECT_EQ(o->m_socksPort, 1080);
    EXPECT_FALSE(o->hasHttpProxy());
    EXPECT_EQ(o->m_soSndBuf, VnSettings::m_socketSendBufSize);
    for (int v : {0, 1, 6, -5}) {
        o->put_SocksVersion(v);
        EXPECT_EQ(o->get_SocksVersion(), 0) << v;
    }
    o->put_SocksVersion(4);
    EXPECT_EQ(o->get_SocksVersion(), 4);
    o->put_ConnectTimeoutMs(1999);
    EXPECT_EQ(o->get_ConnectTimeout(), 1);
    o->put_ConnectTimeout(7);
    EXPECT_EQ(o->get_ConnectTimeoutMs(), 7000);

    XString x, back;
    x.setFromUtf8("  http://10.1.2.3/ ");
    o->put_ClientIpAddress(x);
    o->get_ClientIpAddress(back);
    EXPECT_STREQ(back.getUtf8(), "10.1.2.3");
    x.setFromUtf8("HTTP://10.1.2.3/");
    o->put_ClientIpAddress(x);
    o->get_ClientIpAddress(back);
    EXPECT_STREQ(back.getUtf8(), "HTTP:10.1.2.3") << "the prefix test is case-sensitive";

    // A proxy given as a URL is read by the URL parser: its host, and the
    // port it names.
    x.setFromUtf8(" HTTP://Proxy.Example:3128/ ");
    o->put_HttpProxyHostname(x);
    o->get_HttpProxyHostname(back);
    EXPECT_STREQ(back.getUtf8(), "proxy.example");
    EXPECT_EQ(o->get_HttpProxyPort(), 3128);
    o->put_HttpProxyPort(0);
    EXPECT_FALSE(o->hasHttpProxy());

    EXPECT_TRUE(o->setProxyHostnameAndPort("host:3128"));
    EXPECT_EQ(o->get_HttpProxyPort(), 3128);
    o->setProxyHostnameAndPort("host:abc");
    EXPECT_EQ(o->get_HttpProxyPort(), 80);
    o->setProxyHostnameAndPort("plain");
    EXPECT_EQ(o->get_HttpProxyPort(), 80);
    o->get_HttpProxyHostname(back);
    EXPECT_STREQ(back.getUtf8(), "plain");

    int saved = VnSettings::m_socketSendBufSize;
    VnSettings::m_socketSendBufSize = 123456;
    {
        Opts<_clsTcp> later;
        EXPECT_EQ(later->m_soSndBuf, 123456);
    }
    VnSettings::m_socketSendBufSize = saved;
}

TEST(OptionMixins, TlsOptionTexts)
{
    Opts<_clsTls> o;
    XString t, back;
    o->get_SslProtocol(back);
    EXPECT_STREQ(back.getUtf8(), "DEFAULT");
    EXPECT_TRUE(o->get_RequireSslCertVerify());
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"TLS 1.1", "TLS 1.1"},
                 {"tls 1.1 or higher", "TLS 1.1 or higher"},
                 {"Tls1.2orHigher", "TLS 1.2 or higher"},
                 {"TLS 1.3", "TLS 1.3"},
                 {"tls 1.3 or higher", "TLS 1.3 or higher"},
                 {"TLS 1.4", "DEFAULT"},
                 {"SSL 3.0 or higher", "DEFAULT"}};
    for (const Case& c : cases) {
        t.setFromUtf8(c.in);
        o->put_SslProtocol(t);
        o->get_SslProtocol(back);
        EXPECT_STREQ(back.getUtf8(), c.out) << c.in;
    }
    t.setFromUtf8("rsa2048, rsa1024");
    o->put_SslAllowedCiphers(t);
    EXPECT_EQ(o->m_minRsaKeySize, 1024);
    t.setFromUtf8("RSA2048");
    o->put_SslAllowedCiphers(t);
    EXPECT_EQ(o->m_minRsaKeySize, 2048);
    t.setFromUtf8("");
    o->put_SslAllowedCiphers(t);
    EXPECT_EQ(o->m_minRsaKeySize, 2048);
    RecordingLog log;
    EXPECT_FALSE(o->verifyRsaKeySize(1024, log));
    EXPECT_EQ(log.errors.at(0), "RSA key size is too small.");
}

}  // namespace
