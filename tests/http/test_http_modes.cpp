// The HTTP client through proxies (tinyproxy as an HTTP proxy, danted as a
// SOCKS5 server, a scripted NTLM proxy that tunnels plain HTTP), over HTTPS
// to nginx with a local CA (skipped while the build has no TLS engine), and
// in its background-thread mode.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "ClientTestSupport.h"
#include "VnCert.h"
#include "VnHttp.h"
#include "VnTask.h"
#include "cert/ClsCert.h"

namespace {

using namespace vorn_test;
using Clock = std::chrono::steady_clock;

class HttpModes : public PeerSuite<HttpModes> {};

TEST_F(HttpModes, ThroughTinyproxy)
{
    ServerProcess tp;
    int port = startTinyproxy(tp);
    if (port <= 0)
        GTEST_SKIP() << "tinyproxy is not installed or did not start";
    Client h;
    h.viaProxy(port);
    X u(url("/echo?through=tinyproxy"));
    XString out;
    ASSERT_TRUE(h->QuickGetStr(u, out, nullptr)) << h.err() << tp.output();
    EXPECT_EQ(str(out).rfind("GET /echo?through=tinyproxy HTTP/1.1", 0), 0u) << str(out);

    // A body through the proxy, and a download.
    X sha(url("/sha")), text("proxied body"), cs("utf-8"), ct("text/plain"), verb("POST");
    Resp r(h->PText(verb, sha, text, cs, ct, false, false, nullptr));
    ASSERT_TRUE(r) << h.err();
    EXPECT_NE(r.body().find("\"size\": 12"), std::string::npos);
    X cu(url("/chunked?size=200000&chunk=4096")), path(m_dir + "/p.bin");
    ASSERT_TRUE(h->Download(cu, path, nullptr)) << h.err();
    EXPECT_EQ(readText(m_dir + "/p.bin"), pattern(200000));
}

TEST_F(HttpModes, ThroughDantedSocks5)
{
    ServerProcess d;
    int port = startDanted(d);
    if (port <= 0)
        GTEST_SKIP() << "danted is not installed or did not start";
    Client h;
    X host("127.0.0.1");
    h->put_SocksHostname(host);
    h->put_SocksPort(port);
    h->put_SocksVersion(5);
    X u(url("/echo?through=socks"));
    XString out;
    ASSERT_TRUE(h->QuickGetStr(u, out, nullptr)) << h.err() << d.output();
    EXPECT_EQ(str(out).rfind("GET /echo?through=socks HTTP/1.1", 0), 0u);
    X gz(url("/gzip?size=300000"));
    DataBuffer body;
    ASSERT_TRUE(h->QuickGet(gz, body, nullptr)) << h.err();
    EXPECT_EQ(bytes(body), pattern(300000));
}

// A proxy that wants NTLM: plain HTTP goes through a CONNECT tunnel.
TEST_F(HttpModes, PlainHttpTunnelledThroughAnNtlmProxy)
{
    ServerProcess proxy;
    ASSERT_TRUE(proxy.start({"python3", peerScript("ntlm_proxy.py"), "alice", "Secr3t!", "VORNDOM"}));
    int port = proxy.readPortLine(10000);
    ASSERT_GT(port, 0) << proxy.output();
    Client h;
    h.viaProxy(port);
    X user("alice"), pw("Secr3t!"), dom("VORNDOM"), method("ntlm");
    h->put_ProxyLogin(user);
    h->put_ProxyPassword(pw);
    h->put_ProxyLoginDomain(dom);
    h->put_ProxyAuthMethod(method);
    X u(url("/echo?tunnel=1"));
    XString out;
    ASSERT_TRUE(h->QuickGetStr(u, out, nullptr)) << h.err() << proxy.output();
    EXPECT_EQ(str(out).rfind("GET /echo?tunnel=1 HTTP/1.1", 0), 0u);
    EXPECT_NE(proxy.output().find("NTLM OK"), std::string::npos);
}

// nginx serving www/secure.txt over TLS with a certificate of a local CA
// made in dir; the port, or 0 when the PKI or nginx could not be made.
int startTlsNginx(NginxServer& nginx, const std::string& d)
{
    bool ok = false;
    runCommand("cd '" + d + "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
               "-subj '/CN=Vorn Test CA' 2>/dev/null && openssl req -newkey rsa:2048 -nodes -keyout srv.key "
               "-out srv.csr -subj '/CN=127.0.0.1' 2>/dev/null && printf 'subjectAltName=IP:127.0.0.1\\n' > ext && "
               "openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 2 "
               "-extfile ext 2>/dev/null && chmod 644 srv.key",
               &ok);
    if (!ok)
        return 0;
    int sslPort = ServerProcess::freePort();
    if (!nginx.start("  }\n  server {\n    listen 127.0.0.1:" + std::to_string(sslPort) +
                     " ssl;\n    ssl_certificate " + d + "/srv.pem;\n    ssl_certificate_key " + d +
                     "/srv.key;\n    root " + d + "/www;\n"))
        return 0;
    runCommand("mkdir -p '" + d + "/www' && chmod 755 '" + d + "' '" + d + "/www'");
    writeFile(d + "/www/secure.txt", "served over TLS\n");
    return ServerProcess::waitForPort("127.0.0.1", sslPort, 5000) ? sslPort : 0;
}

// HTTPS to nginx with a certificate of a local CA. Skipped while the
// connection stack has no TLS engine.
TEST_F(HttpModes, HttpsToNginxWithALocalCa)
{
    if (!haveNginx())
        GTEST_SKIP() << "nginx is not installed";
    std::string d = m_dir;
    NginxServer nginx;
    int sslPort = startTlsNginx(nginx, d);
    ASSERT_GT(sslPort, 0) << "openssl could not make the test PKI or nginx did not start";

    Client h;
    // The test CA is in no trusted list: this checks the transport; the
    // certificate checks have suites of their own.
    h->put_RequireSslCertVerify(false);
    X u("https://127.0.0.1:" + std::to_string(sslPort) + "/secure.txt");
    XString out;
    bool got = h->QuickGetStr(u, out, nullptr);
    if (!got && tlsEngineMissing(h.err()))
        GTEST_SKIP() << "the connection stack of this build has no TLS engine (\"TLS is not available.\")";
    ASSERT_TRUE(got) << h.err();
    EXPECT_EQ(str(out), "served over TLS\n");
    X path(d + "/secure.bin");
    EXPECT_TRUE(h->Download(u, path, nullptr)) << h.err();
    EXPECT_EQ(readText(d + "/secure.bin"), "served over TLS\n");

    // The server's certificate alone, on a connection of its own.
    X local("127.0.0.1");
    ClsCert* cert = h->GetServerSslCert(local, sslPort, nullptr);
    ASSERT_NE(cert, nullptr) << h.err();
    XString cn, issuer;
    cert->get_SubjectCN(cn);
    cert->get_IssuerCN(issuer);
    cert->decRefCount();
    EXPECT_EQ(str(cn), "127.0.0.1");
    EXPECT_EQ(str(issuer), "Vorn Test CA");
    // A server that does not speak TLS gives none, in bounded time.
    h->put_ReadTimeout(2);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(h->GetServerSslCert(local, s_port, nullptr), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    EXPECT_NE(h.err().find("GetServerSslCert"), std::string::npos);

    // The public face, directly and as a task whose result a Cert face takes.
    VnHttp face;
    face.put_RequireSslCertVerify(false);
    std::unique_ptr<VnCert> direct(face.GetServerSslCert("127.0.0.1", sslPort));
    ASSERT_TRUE(direct) << face.lastErrorText();
    EXPECT_STREQ(direct->subjectCN(), "127.0.0.1");
    std::unique_ptr<VnTask> task(face.GetServerSslCertAsync("127.0.0.1", sslPort));
    ASSERT_TRUE(task);
    ASSERT_TRUE(task->RunSynchronously());
    VnCert fromTask;
    ASSERT_TRUE(fromTask.LoadTaskResult(*task));
    EXPECT_STREQ(fromTask.issuerCN(), "Vorn Test CA");
}

// TLS requests through the HTTP proxy (a CONNECT tunnel) and through SOCKS5.
TEST_F(HttpModes, HttpsThroughTinyproxyAndSocks5)
{
    if (!haveNginx())
        GTEST_SKIP() << "nginx is not installed";
    NginxServer nginx;
    int sslPort = startTlsNginx(nginx, m_dir);
    ASSERT_GT(sslPort, 0) << "openssl could not make the test PKI or nginx did not start";
    X u("https://127.0.0.1:" + std::to_string(sslPort) + "/secure.txt");
    struct Way {
        const char* name;
        int (*start)(ServerProcess&);
        bool socks;
    } ways[] = {{"tinyproxy", startTinyproxy, false}, {"danted", startDanted, true}};
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        ServerProcess proxy;
        int port = w.start(proxy);
        if (port <= 0) {
            ADD_FAILURE() << w.name << " did not start: " << proxy.output();
            continue;
        }
        Client h;
        h->put_RequireSslCertVerify(false);
        if (w.socks) {
            X host("127.0.0.1");
            h->put_SocksHostname(host);
            h->put_SocksPort(port);
            h->put_SocksVersion(5);
        } else {
            h.viaProxy(port);
        }
        XString out;
        bool got = h->QuickGetStr(u, out, nullptr);
        if (!got && tlsEngineMissing(h.err()))
            GTEST_SKIP() << "the connection stack of this build has no TLS engine";
        ASSERT_TRUE(got) << h.err() << proxy.output();
        EXPECT_EQ(str(out), "served over TLS\n");
        X path(m_dir + "/proxied.bin");
        EXPECT_TRUE(h->Download(u, path, nullptr)) << h.err();
        EXPECT_EQ(readText(m_dir + "/proxied.bin"), "served over TLS\n");
    }
}

TEST_F(HttpModes, BackgroundThreadLeavesResultsInTheBgProperties)
{
    Client h;
    EXPECT_TRUE(h->get_BgTaskFinished());
    EXPECT_FALSE(h->get_BgTaskRunning());
    h->put_UseBgThread(true);
    h->put_KeepEventLog(true);

    X u(url("/text?b=" + toHex((const unsigned char*)"bg page", 7)));
    XString out;
    ASSERT_TRUE(h->QuickGetStr(u, out, nullptr)) << h.err();
    EXPECT_EQ(str(out), "");
    ASSERT_TRUE(waitBg(h));
    EXPECT_TRUE(h->get_BgTaskSuccess());
    XString res;
    h->get_BgResultString(res);
    EXPECT_EQ(str(res), "bg page");
    DataBuffer data;
    h->get_BgResultData(data);
    EXPECT_EQ(data.getSize(), 0u);

    // A download in the background reports its percent done.
    X big(url("/range?size=3000000")), path(m_dir + "/bg.bin");
    ASSERT_TRUE(h->Download(big, path, nullptr));
    ASSERT_TRUE(waitBg(h));
    EXPECT_TRUE(h->get_BgTaskSuccess()) << h.err();
    EXPECT_EQ(h->get_BgPercentDone(), 100);
    EXPECT_EQ(readText(m_dir + "/bg.bin"), pattern(3000000));
    EXPECT_GT(h->get_EventLogCount(), 0);
    XString name;
    bool sawPercent = false;
    for (int i = 0; i < h->get_EventLogCount(); ++i) {
        h->EventLogName(i, name);
        sawPercent = sawPercent || str(name) == "PercentDone";
    }
    EXPECT_TRUE(sawPercent);
    EXPECT_TRUE(h->EventLogName(h->get_EventLogCount() + 5, name));
    EXPECT_EQ(str(name), "");

    // Two object tasks in a row: the second object replaces the first; a
    // task that makes none clears it.
    X e1(url("/echo?first=1")), e2(url("/echo?second=1"));
    EXPECT_EQ(h->QuickGetObj(e1, nullptr), nullptr);
    ASSERT_TRUE(waitBg(h));
    EXPECT_EQ(h->QuickGetObj(e2, nullptr), nullptr);
    ASSERT_TRUE(waitBg(h));
    {
        Resp r(h->BgResponseObject());
        ASSERT_TRUE(r);
        EXPECT_NE(r.body().find("second=1"), std::string::npos);
    }
    EXPECT_EQ(h->BgResponseObject(), nullptr);
    X dead("http://127.0.0.1:1/nothing");
    h->put_ConnectTimeout(2);
    EXPECT_EQ(h->QuickGetObj(dead, nullptr), nullptr);
    ASSERT_TRUE(waitBg(h));
    EXPECT_FALSE(h->get_BgTaskSuccess());
    EXPECT_EQ(h->BgResponseObject(), nullptr);
    XString bgErr;
    h->get_BgLastErrorText(bgErr);
    EXPECT_NE(str(bgErr).find("QuickGetObj"), std::string::npos);

    // S3_FileExists answers 2 at once; the answer comes in BgResultInt.
    h.viaProxy(s_port);
    X ak("AKIAIOSFODNN7EXAMPLE"), sk("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
    h->put_AwsAccessKey(ak);
    h->put_AwsSecretKey(sk);
    X bucket("vornbucket"), obj("x.txt");
    EXPECT_EQ(h->S3_FileExists(bucket, obj, nullptr), 2);
    ASSERT_TRUE(waitBg(h));
    EXPECT_EQ(h->get_BgResultInt(), 1);
}

TEST_F(HttpModes, BackgroundTaskAbortAndRefusal)
{
    Client h;
    h->put_UseBgThread(true);
    // Abort checks come at each heartbeat while a read waits.
    h->put_HeartbeatMs(100);
    // The server stalls before answering; the task runs meanwhile.
    X slow(url("/stall?ms=3000"));
    XString out;
    ASSERT_TRUE(h->QuickGetStr(slow, out, nullptr));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(h->get_BgTaskRunning());
    auto t0 = Clock::now();
    h->BgTaskAbort();
    ASSERT_TRUE(waitBg(h));
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(), 2500);
    EXPECT_FALSE(h->get_BgTaskSuccess());

    // A call made while a task is pending or running either waits for the
    // object or is refused; it never runs beside the task.
    ASSERT_TRUE(h->QuickGetStr(slow, out, nullptr));
    h->put_UseBgThread(false);
    X fast(url("/echo"));
    bool ok = h->QuickGetStr(fast, out, nullptr);
    if (!ok) {
        EXPECT_NE(h.err().find("Cannot do this while background HTTP task on this object instance is running."),
                  std::string::npos)
            << h.err();
    } else {
        EXPECT_TRUE(h->get_BgTaskFinished());
    }
    ASSERT_TRUE(waitBg(h));
}

}  // namespace
