// The public faces of the HTTP client and its objects: VnHttp and VnHttpW
// member by member against nginx and the scripted peer, the callback class
// (PercentDone reaches 100 once on a large download, an abort stops it, the
// HTTP events), the Async twins and their tasks, the background mode through
// the face, and VnHttpRequest, VnHttpResponse, VnUrl and VnNtlm.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "ClientTestSupport.h"
#include "EventRecord.h"
#include "FaceWithoutImpl.h"
#include "VnByteData.h"
#include "VnDateTime.h"
#include "VnHttp.h"
#include "VnHttpProgress.h"
#include "VnHttpProgressW.h"
#include "VnHttpRequest.h"
#include "VnHttpRequestW.h"
#include "VnHttpResponse.h"
#include "VnHttpResponseW.h"
#include "VnHttpW.h"
#include "VnNtlm.h"
#include "VnNtlmW.h"
#include "VnString.h"
#include "VnStringArray.h"
#include "VnTask.h"
#include "VnUrl.h"
#include "VnUrlW.h"
#include "core/XString.h"
#include "http/ClsUrl.h"

namespace {

using namespace vorn_test;

// Counts what the application sees; PercentDone is overridden in its form
// without the flag, which the library reaches through the flagged default.
class Watcher : public VnHttpProgress {
public:
    ~Watcher() override { detachProgressImpl(); }
    bool PercentDone(int pct) override
    {
        if (pct == 100)
            ++hundreds;
        if (pct < last)
            ++backwards;
        last = pct;
        return abortAt >= 0 && pct >= abortAt;
    }
    bool AbortCheck() override { return abortAt >= 0 && last >= abortAt; }
    void ProgressInfo(const char* name, const char*) override
    {
        if (std::string(name) == "HttpRequestBegin")
            ++requestBegins;
    }
    void TaskCompleted(VnTask&) override { tasks.add("TaskCompleted"); }
    bool HttpRedirect(const char*, const char* to) override
    {
        lastRedirect = to;
        return stopRedirects;
    }
    void HttpBeginSend() override { ++beginSend; }
    void HttpEndSend(bool ok) override { endSendOk += ok ? 1 : 0; }
    void HttpBeginReceive() override { ++beginReceive; }
    void HttpEndReceive(bool ok) override { endReceiveOk += ok ? 1 : 0; }
    void HttpChunked() override { ++chunked; }
    void ReceiveRate(long long bytes, unsigned long) override { received = bytes; }

    std::atomic<int> hundreds{0}, backwards{0}, last{0}, requestBegins{0};
    // A task reads as finished before its TaskCompleted runs on the worker.
    vorntest::EventRecord tasks;
    std::atomic<int> beginSend{0}, endSendOk{0}, beginReceive{0}, endReceiveOk{0}, chunked{0};
    std::atomic<long long> received{0};
    std::string lastRedirect;
    bool stopRedirects = false;
    int abortAt = -1;
};

class HttpFaces : public PeerSuite<HttpFaces> {
protected:
    static void SetUpTestSuite()
    {
        PeerSuite<HttpFaces>::SetUpTestSuite();
        s_nginx = new NginxServer();
        if (!haveNginx() || !s_nginx->start()) {
            delete s_nginx;
            s_nginx = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        PeerSuite<HttpFaces>::TearDownTestSuite();
        delete s_nginx;
        s_nginx = nullptr;
    }
    static inline NginxServer* s_nginx = nullptr;
};

TEST_F(HttpFaces, TextBoolAndIntPropertiesRoundTrip)
{
    VnHttp h;
    VnHttpW w;
    struct Text {
        void (VnHttp::*put)(const char*);
        const char* (VnHttp::*twin)();
        void (VnHttpW::*putW)(const wchar_t*);
        const wchar_t* (VnHttpW::*twinW)();
        const char* value;
    } texts[] = {
        {&VnHttp::put_Accept, &VnHttp::vn_accept, &VnHttpW::put_Accept, &VnHttpW::vn_accept, "text/plain"},
        {&VnHttp::put_Referer, &VnHttp::referer, &VnHttpW::put_Referer, &VnHttpW::referer, "http://r.example/"},
        {&VnHttp::put_Login, &VnHttp::login, &VnHttpW::put_Login, &VnHttpW::login, "alice"},
        {&VnHttp::put_RedirectVerb, &VnHttp::redirectVerb, &VnHttpW::put_RedirectVerb, &VnHttpW::redirectVerb,
         "POST"},
        {&VnHttp::put_OAuthConsumerKey, &VnHttp::oAuthConsumerKey, &VnHttpW::put_OAuthConsumerKey,
         &VnHttpW::oAuthConsumerKey, "ck"},
        {&VnHttp::put_AwsEndpoint, &VnHttp::awsEndpoint, &VnHttpW::put_AwsEndpoint, &VnHttpW::awsEndpoint,
         "s3.example.com"},
        {&VnHttp::put_SocksHostname, &VnHttp::socksHostname, &VnHttpW::put_SocksHostname, &VnHttpW::socksHostname,
         "socks.example"},
        {&VnHttp::put_UserAgent, &VnHttp::userAgent, &VnHttpW::put_UserAgent, &VnHttpW::userAgent, "vorn-test/1"},
    };
    for (const Text& t : texts) {
        SCOPED_TRACE(t.value);
        (h.*t.put)(t.value);
        EXPECT_STREQ((h.*t.twin)(), t.value);
        std::wstring wide(t.value, t.value + std::strlen(t.value));
        (w.*t.putW)(wide.c_str());
        EXPECT_EQ(std::wstring((w.*t.twinW)()), wide);
    }
    struct Flag {
        bool (VnHttp::*get)();
        void (VnHttp::*put)(bool);
    } flags[] = {{&VnHttp::get_AllowGzip, &VnHttp::put_AllowGzip},
                 {&VnHttp::get_FollowRedirects, &VnHttp::put_FollowRedirects},
                 {&VnHttp::get_SaveCookies, &VnHttp::put_SaveCookies},
                 {&VnHttp::get_DigestAuth, &VnHttp::put_DigestAuth},
                 {&VnHttp::get_UseBgThread, &VnHttp::put_UseBgThread},
                 {&VnHttp::get_KeepEventLog, &VnHttp::put_KeepEventLog}};
    for (const Flag& f : flags) {
        bool was = (h.*f.get)();
        (h.*f.put)(!was);
        EXPECT_EQ((h.*f.get)(), !was);
        (h.*f.put)(was);
    }
    h.put_ReadTimeout(7);
    EXPECT_EQ(h.get_ReadTimeout(), 7);
    h.put_MaxConnections(3);
    EXPECT_EQ(h.get_MaxConnections(), 3);
    // Kept as 32 bits: 2^32 + 5 reads back as 5.
    h.put_MaxResponseSize(4294967301UL);
    EXPECT_EQ(h.get_MaxResponseSize(), 5UL);
    h.put_MaxResponseSize(0);

    // Request header fields; HasRequestHeader is an answer, not a success.
    h.SetRequestHeader("X-Face", "one");
    EXPECT_TRUE(h.get_LastMethodSuccess());
    EXPECT_TRUE(h.HasRequestHeader("X-Face"));
    EXPECT_FALSE(h.get_LastMethodSuccess());
    EXPECT_STREQ(h.getRequestHeader("X-Face"), "one");
    EXPECT_STREQ(h.requestHeader("X-Face"), "one");
    EXPECT_TRUE(h.RemoveQuickHeader("X-Face"));
    EXPECT_FALSE(h.HasRequestHeader("X-Face"));
}

TEST_F(HttpFaces, QuickVerbsThroughThe8BitAndWideFaces)
{
    VnHttp h;
    std::string u = url("/text?b=" + toHex((const unsigned char*)"caf\xC3\xA9", 5) + "&ct=text/plain;charset=utf-8");
    const char* text = h.quickGetStr(u.c_str());
    ASSERT_NE(text, nullptr) << h.lastErrorText();
    EXPECT_STREQ(text, "caf\xC3\xA9");
    EXPECT_TRUE(h.get_LastMethodSuccess());
    EXPECT_EQ(h.get_LastStatus(), 200);
    // The ring keeps the text for nine more results.
    for (int i = 0; i < 9; ++i)
        h.userAgent();
    EXPECT_STREQ(text, "caf\xC3\xA9");

    VnByteData bytes;
    ASSERT_TRUE(h.QuickGet(url("/chunked?size=5000&chunk=333").c_str(), bytes));
    EXPECT_EQ(std::string((const char*)bytes.getData(), bytes.getSize()), pattern(5000));

    VnHttpResponse* r = h.QuickGetObj(url("/setcookie?c=a%3D1%3B%20Path%3D%2F").c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->get_StatusCode(), 200);
    EXPECT_EQ(r->get_NumCookies(), 1);
    EXPECT_STREQ(r->getCookieName(0), "a");
    EXPECT_STREQ(r->cookieValue(0), "1");
    EXPECT_STREQ(r->bodyStr(), "set");
    EXPECT_STREQ(r->headerField("Content-Type"), "text/plain");
    delete r;

    EXPECT_EQ(h.quickGetStr(url("/status?code=404").c_str()), nullptr);
    EXPECT_FALSE(h.get_LastMethodSuccess());
    EXPECT_EQ(h.get_LastStatus(), 404);

    VnHttpW w;
    std::wstring wu(u.begin(), u.end());
    const wchar_t* wt = w.quickGetStr(wu.c_str());
    ASSERT_NE(wt, nullptr);
    EXPECT_EQ(std::wstring(wt), L"caf\u00e9");

    // Without an implementation every call fails, nothing is sent.
    vorntest::FaceWithoutImpl<VnHttp> noImpl;
    EXPECT_EQ(noImpl.quickGetStr(u.c_str()), nullptr);
    EXPECT_EQ(noImpl.S3_FileExists("b", "o"), -1);
    EXPECT_EQ(noImpl.QuickGetStrAsync(u.c_str()), nullptr);
}

TEST_F(HttpFaces, ProgressReachesOneHundredOnceAndAbortStops)
{
    if (!s_nginx)
        GTEST_SKIP() << "nginx is not installed";
    long long size = envMegabytes("VORN_HTTP_DOWNLOAD_MB", 100);
    std::string src = s_nginx->www() + "/faces.bin";
    runCommand("head -c " + std::to_string(size) + " /dev/urandom > '" + src + "'");
    VnHttp h;
    Watcher cb;
    h.put_EventCallbackObject(&cb);
    EXPECT_EQ(h.get_EventCallbackObject(), &cb);
    std::string path = m_dir + "/faces.bin";
    ASSERT_TRUE(h.Download(s_nginx->url("/faces.bin").c_str(), path.c_str())) << h.lastErrorText();
    EXPECT_EQ(sha256File(path), sha256File(src));
    EXPECT_EQ(cb.hundreds.load(), 1);
    EXPECT_EQ(cb.backwards.load(), 0);
    EXPECT_EQ(cb.beginSend.load(), 1);
    EXPECT_EQ(cb.endSendOk.load(), 1);
    EXPECT_EQ(cb.beginReceive.load(), 1);
    EXPECT_EQ(cb.endReceiveOk.load(), 1);

    // PercentDone answering true at 20% ends the download early.
    Watcher stop;
    stop.abortAt = 20;
    h.put_EventCallbackObject(&stop);
    std::string part = m_dir + "/part.bin";
    EXPECT_FALSE(h.Download(s_nginx->url("/faces.bin").c_str(), part.c_str()));
    EXPECT_EQ(stop.hundreds.load(), 0);
    EXPECT_LT(fileSize(part), size);

    // Redirect and chunked events; a redirect the callback refuses fails.
    Watcher redir;
    h.put_EventCallbackObject(&redir);
    EXPECT_NE(h.quickGetStr(url("/redir?n=0").c_str()), nullptr);
    EXPECT_EQ(redir.lastRedirect, url("/echo"));
    EXPECT_NE(h.quickGetStr(url("/chunked?size=100&chunk=10").c_str()), nullptr);
    EXPECT_EQ(redir.chunked.load(), 1);
    redir.stopRedirects = true;
    EXPECT_EQ(h.quickGetStr(url("/redir?n=0").c_str()), nullptr);
    EXPECT_NE(std::string(h.lastErrorText()).find("Redirect aborted by application callback."), std::string::npos);

    // Without a callback object the implementation gets no event.
    h.put_EventCallbackObject(nullptr);
    EXPECT_EQ(h.get_EventCallbackObject(), nullptr);
    std::remove(src.c_str());
}

TEST_F(HttpFaces, AsyncTwinsRunAsTasks)
{
    VnHttp h;
    Watcher cb;
    h.put_EventCallbackObject(&cb);
    VnTask* t = h.QuickGetStrAsync(url("/text?b=" + toHex((const unsigned char*)"task text", 9)).c_str());
    ASSERT_NE(t, nullptr);
    std::string log = h.lastErrorText();
    EXPECT_NE(log.find("QuickGetStrAsync"), std::string::npos) << log;
    EXPECT_NE(log.find("Success."), std::string::npos);
    ASSERT_TRUE(t->Run());
    ASSERT_TRUE(t->Wait(20000));
    EXPECT_TRUE(t->get_TaskSuccess());
    EXPECT_STREQ(t->getResultString(), "task text");
    delete t;

    // A 404: the task's text is empty and its status false.
    t = h.QuickGetStrAsync(url("/status?code=404").c_str());
    ASSERT_TRUE(t->RunSynchronously());
    EXPECT_FALSE(t->get_TaskSuccess());
    delete t;

    // A response object result goes to a response face once.
    t = h.QuickGetObjAsync(url("/echo?async=1").c_str());
    ASSERT_TRUE(t->RunSynchronously());
    VnHttpResponse r;
    ASSERT_TRUE(r.LoadTaskResult(*t));
    EXPECT_NE(std::string(r.bodyStr()).find("GET /echo?async=1"), std::string::npos);
    delete t;

    // The task takes a copy of a byte argument; the caller keeps its bytes.
    VnByteData body;
    body.append2("posted by a task", 16);
    t = h.PostBinaryAsync(url("/sha").c_str(), body, "application/octet-stream", false, false);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(body.getSize(), 16u);
    ASSERT_TRUE(t->RunSynchronously());
    EXPECT_NE(std::string(t->getResultString()).find("\"size\": 16"), std::string::npos);
    delete t;

    // A download as a task: the task's progress reaches the callback, and
    // the file is complete.
    std::string path = m_dir + "/task.bin";
    t = h.DownloadAsync(url("/range?size=2000000").c_str(), path.c_str());
    ASSERT_TRUE(t->Run());
    ASSERT_TRUE(t->Wait(30000));
    EXPECT_TRUE(t->GetResultBool()) << t->resultErrorText();
    EXPECT_EQ(readText(path), pattern(2000000));
    // The fifth task to end: the four before it each reported theirs.
    ASSERT_TRUE(cb.tasks.waitFor("TaskCompleted", 5));
    EXPECT_GE(cb.hundreds.load(), 1);
    delete t;

    // The request object of an Async call is the caller's to drop.
    VnHttpRequest* req = new VnHttpRequest();
    req->UsePost();
    req->put_Path("/echo");
    req->AddParam("k", "v");
    t = h.SynchronousRequestAsync("127.0.0.1", s_port, false, *req);
    delete req;
    ASSERT_TRUE(t->RunSynchronously());
    VnHttpResponse sr;
    ASSERT_TRUE(sr.LoadTaskResult(*t));
    EXPECT_NE(std::string(sr.bodyStr()).find("k=v"), std::string::npos);
    delete t;

    // S3_FileExists stores an integer.
    h.put_ProxyDomain("127.0.0.1");
    h.put_ProxyPort(s_port);
    h.put_AwsAccessKey("AKIAIOSFODNN7EXAMPLE");
    h.put_AwsSecretKey("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
    t = h.S3_FileExistsAsync("vornbucket", "x");
    ASSERT_TRUE(t->RunSynchronously());
    EXPECT_EQ(t->GetResultInt(), 1);
    delete t;
    h.put_EventCallbackObject(nullptr);
}

TEST_F(HttpFaces, BackgroundModeThroughTheFace)
{
    VnHttp h;
    h.put_UseBgThread(true);
    h.put_KeepEventLog(true);
    std::string path = m_dir + "/bg.bin";
    ASSERT_TRUE(h.Download(url("/range?size=1000000").c_str(), path.c_str()));
    for (int i = 0; i < 2000 && !h.get_BgTaskFinished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(h.get_BgTaskFinished());
    EXPECT_TRUE(h.get_BgTaskSuccess()) << h.bgLastErrorText();
    EXPECT_EQ(h.get_BgPercentDone(), 100);
    EXPECT_GT(h.get_EventLogCount(), 0);
    EXPECT_STREQ(h.eventLogName(0), "HttpRequestBegin");
    bool sawHundred = false;
    for (int i = 0; i < h.get_EventLogCount(); ++i)
        sawHundred = sawHundred || (std::string(h.eventLogName(i)) == "PercentDone" &&
                                    std::string(h.eventLogValue(i)) == "100");
    EXPECT_TRUE(sawHundred);
    EXPECT_EQ(readText(path), pattern(1000000));
    EXPECT_EQ(h.S3_FileExists("b", "o"), 2);
    for (int i = 0; i < 2000 && !h.get_BgTaskFinished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(h.BgResponseObject(), nullptr);
}

TEST_F(HttpFaces, WideFaceOwnsItsCallbackWhenAsked)
{
    struct Counted : VnHttpProgressW {
        explicit Counted(int* n) : m_n(n) {}
        ~Counted() override { ++*m_n; }
        int* m_n;
    };
    int deleted = 0;
    {
        VnHttpW* w = VnHttpW::createNew(true);
        w->put_EventCallbackObject(new Counted(&deleted));
        delete w;
    }
    EXPECT_EQ(deleted, 1);
    Counted kept(&deleted);
    {
        VnHttpW* w = VnHttpW::createNew();
        w->put_EventCallbackObject(&kept);
        delete w;
    }
    EXPECT_EQ(deleted, 1);
}

TEST(HttpObjectFaces, RequestAndResponseFaces)
{
    VnHttpRequest req;
    req.UsePost();
    EXPECT_STREQ(req.httpVerb(), "POST");
    req.put_Path("/form");
    req.AddHeader("X-One", "1");
    EXPECT_TRUE(req.get_LastMethodSuccess());
    req.AddParam("a", "b c");
    req.AddParam("a", "d");
    EXPECT_EQ(req.get_NumParams(), 2);
    EXPECT_STREQ(req.getParamValue(1), "d");
    EXPECT_STREQ(req.urlEncodedParams(), "a=b%20c&a=d");
    EXPECT_STREQ(req.headerField("X-One"), "1");
    EXPECT_TRUE(req.RemoveHeader("X-Absent"));
    EXPECT_TRUE(req.get_LastMethodSuccess());
    std::string text = req.generateRequestText();
    EXPECT_EQ(text.rfind("POST /form HTTP/1.1\r\n", 0), 0u) << text;
    req.SetFromUrl("http://h.example/p/q?x=1&y=2");
    EXPECT_STREQ(req.path(), "/p/q");
    EXPECT_EQ(req.get_NumParams(), 2);

    VnHttpRequestW w;
    w.put_HttpVerb(L"DELETE");
    EXPECT_EQ(std::wstring(w.httpVerb()), L"DELETE");

    // Without an implementation a property's ring form gives empty text, a
    // method's gives null.
    vorntest::FaceWithoutImpl<VnHttpRequest> noImpl;
    EXPECT_STREQ(noImpl.path(), "");
    EXPECT_EQ(noImpl.getParam("a"), nullptr);

    VnHttpResponse resp;
    EXPECT_EQ(resp.get_StatusCode(), 0);
    EXPECT_EQ(resp.getCookieName(0), nullptr);
    _SYSTEMTIME st;
    EXPECT_FALSE(resp.GetCookieExpires(0, st));
    VnTask notATask;
    EXPECT_FALSE(resp.LoadTaskResult(notATask));
}

TEST(HttpObjectFaces, UrlFace)
{
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        int port;
        bool ssl;
        const char* hostType;
        const char* login;
        const char* password;
        const char* path;
        const char* query;
        const char* frag;
    } cases[] = {
        {"http://10.0.0.1:8080/a/b?x=1#top", true, "10.0.0.1", 8080, false, "ipv4", "", "", "/a/b", "x=1", "top"},
        {"https://user:pw@www.example.com/p", true, "www.example.com", 443, true, "dns", "user", "pw", "/p", "", ""},
        {"http://[::1]:81/", true, "::1", 81, false, "ipv6", "", "", "/", "", ""},
        {"www.example.com/x?q", true, "www.example.com", 80, false, "dns", "", "", "/x", "q", ""},
        {"http:///nohost", false, "", 80, false, "ipv4", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        VnUrl u;
        EXPECT_EQ(u.ParseUrl(c.url), c.ok);
        if (!c.ok)
            continue;
        EXPECT_STREQ(u.host(), c.host);
        EXPECT_EQ(u.get_Port(), c.port);
        EXPECT_EQ(u.get_Ssl(), c.ssl);
        EXPECT_STREQ(u.hostType(), c.hostType);
        EXPECT_STREQ(u.login(), c.login);
        EXPECT_STREQ(u.password(), c.password);
        EXPECT_STREQ(u.path(), c.path);
        EXPECT_STREQ(u.query(), c.query);
        EXPECT_STREQ(u.frag(), c.frag);
        VnUrlW w;
        std::wstring wide(c.url, c.url + std::strlen(c.url));
        EXPECT_TRUE(w.ParseUrl(wide.c_str()));
        EXPECT_EQ(std::wstring(w.host()), std::wstring(c.host, c.host + std::strlen(c.host)));
    }
    VnUrl fresh;
    EXPECT_EQ(fresh.get_Port(), 80);
    EXPECT_STREQ(fresh.hostType(), "ipv4");
}

TEST(HttpObjectFaces, UrlFacesAdoptAnImplementationGivenAsVoidPointer)
{
    XString text;
    text.setFromUtf8("https://parsed.example:9443/p");
    ClsUrl* impl = ClsUrl::createNewCls();
    ASSERT_TRUE(impl->ParseUrl(text));
    VnUrl u;
    void* untyped = impl;
    u.inject(untyped);
    EXPECT_STREQ(u.host(), "parsed.example");
    EXPECT_EQ(u.get_Port(), 9443);
    u.inject(nullptr);
    u.inject(untyped);  // the object already held: nothing released
    EXPECT_STREQ(u.path(), "/p");

    ClsUrl* wideImpl = ClsUrl::createNewCls();
    ASSERT_TRUE(wideImpl->ParseUrl(text));
    VnUrlW w;
    w.inject(static_cast<void*>(wideImpl));
    EXPECT_EQ(std::wstring(w.host()), L"parsed.example");
    EXPECT_TRUE(w.get_Ssl());
}

TEST(HttpObjectFaces, NtlmFaceClientAndServer)
{
    VnNtlm client, server;
    client.put_UserName("vuser");
    client.put_Password("Ntlm-Pa55");
    client.put_Domain("VDOM");
    client.put_Workstation("WS1");
    client.put_NtlmVersion(2);
    EXPECT_EQ(client.get_NtlmVersion(), 2);
    const char* t1 = client.genType1();
    ASSERT_NE(t1, nullptr) << client.lastErrorText();
    std::string type1 = t1;
    server.put_ServerChallenge("ASNFZ4mrze8=");
    server.put_TargetName("VDOM");
    server.put_NetBiosDomainName("VDOM");
    server.put_NetBiosComputerName("SRV");
    const char* t2 = server.genType2(type1.c_str());
    ASSERT_NE(t2, nullptr) << server.lastErrorText();
    std::string type2 = t2;
    EXPECT_NE(std::string(server.parseType2(type2.c_str())).find("<netBiosComputerName>SRV"), std::string::npos);
    const char* t3 = client.genType3(type2.c_str());
    ASSERT_NE(t3, nullptr) << client.lastErrorText();
    std::string type3 = t3;
    ASSERT_TRUE(server.LoadType3(type3.c_str())) << server.lastErrorText();
    EXPECT_STREQ(server.userName(), "vuser");
    EXPECT_STREQ(server.domain(), "VDOM");
    EXPECT_STREQ(server.workstation(), "WS1");
    // An equal pair compares true while LastMethodSuccess stays false.
    EXPECT_TRUE(server.CompareType3(type3.c_str(), type3.c_str()));
    EXPECT_FALSE(server.get_LastMethodSuccess());

    // Challenges are 8 bytes: 12 are cut, 3 are padded with zeros.
    VnNtlm n;
    n.put_ClientChallenge("AAECAwQFBgcICQoL");
    EXPECT_STREQ(n.clientChallenge(), "AAECAwQFBgc=");
    n.put_ClientChallenge("AQID");
    EXPECT_STREQ(n.clientChallenge(), "AQIDAAAAAAA=");
    n.put_Flags("ABCHMQ");
    EXPECT_STREQ(n.flags(), "ABCHMQ");
    EXPECT_TRUE(n.SetFlag("q", true));
    EXPECT_STREQ(n.flags(), "ABCHMQ");
    n.put_NtlmVersion(0);
    EXPECT_EQ(n.get_NtlmVersion(), 1);
    EXPECT_EQ(n.genType3("bm90IGEgdHlwZSAy"), nullptr);
    EXPECT_NE(std::string(n.lastErrorText()).find("Failed to decode TYPE2 input message."), std::string::npos)
        << n.lastErrorText();

    VnNtlmW w;
    w.put_UserName(L"wide");
    EXPECT_EQ(std::wstring(w.userName()), L"wide");
    const wchar_t* wt1 = w.genType1();
    ASSERT_NE(wt1, nullptr);
}

}  // namespace
