// The HTTP client's authentication and signing against the scripted peer's
// checkers: Basic, Digest (MD5, SHA-256, -sess, without qop), NTLMv2,
// OAuth 1.0a (RFC 5849 base string, query items of a GET included), S3
// signature version 2 (the AWS documented example, an empty upload), and the
// OAuth2 JWT bearer grant signed with RS256; cookies sent back by domain,
// path, secure and expiry and kept in cookie files; the disk cache.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <string>

#include "ClientTestSupport.h"
#include "RecordingLog.h"
#include "cert/ClsCert.h"
#include "util/ClsHashtable.h"
#include "pubkey/ClsPrivateKey.h"

namespace {

using namespace vorn_test;

class HttpAuth : public PeerSuite<HttpAuth> {
public:
    // An RSA key pair for the JWT check, made once.
    static std::vector<std::string> peerArgs()
    {
        s_dir = makeTempDir("vorn-http-auth");
        std::string key = s_dir + "/jwt.pem";
        bool ok = false;
        runCommand("openssl genrsa -traditional -out '" + key + "' 2048 2>/dev/null && openssl rsa -in '" + key +
                       "' -outform DER -out '" + s_dir + "/jwt.der' 2>/dev/null && openssl rsa -in '" + key +
                       "' -pubout -out '" + s_dir + "/jwt.pub' 2>/dev/null",
                   &ok);
        s_haveKey = ok;
        std::vector<std::string> args = {"--ntlm", std::string(VORN_SOURCE_DIR) + "/tests/net/peers", "vuser",
                                         "Ntlm-Pa55", "VDOM"};
        if (s_haveKey) {
            args.push_back("--jwt-key");
            args.push_back(s_dir + "/jwt.pub");
        }
        return args;
    }

protected:
    static void TearDownTestSuite()
    {
        PeerSuite<HttpAuth>::TearDownTestSuite();
        removeTree(s_dir);
    }
    static std::string get(Client& h, const std::string& u, bool* ok = nullptr)
    {
        X x(u);
        XString out;
        bool r = h->QuickGetStr(x, out, nullptr);
        if (ok)
            *ok = r;
        return str(out);
    }

    static inline std::string s_dir;
    static inline bool s_haveKey = false;
};

void login(Client& h, const char* user, const char* pw, const char* domain = "")
{
    X u(user), p(pw), d(domain);
    h->put_Login(u);
    h->put_Password(p);
    h->put_LoginDomain(d);
}

TEST_F(HttpAuth, BasicIsSentOnlyWhenAskedForOverPlainHttp)
{
    Client h;
    login(h, "alice", "secret");
    int before = countRequests(*s_peer, "REQ GET /basic");
    // Offered by the server but not chosen: plain HTTP never falls back to
    // Basic by itself.
    bool ok = true;
    get(h, url("/basic"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(h->get_LastStatus(), 401);
    EXPECT_NE(h.err().find("Cannot automatically choose non-secure Basic"), std::string::npos) << h.err();

    h->put_BasicAuth(true);
    EXPECT_EQ(get(h, url("/basic"), &ok), "basic ok");
    EXPECT_TRUE(ok) << h.err();
    // Asked for, Basic goes with the first request: no 401 leg.
    EXPECT_EQ(countRequests(*s_peer, "REQ GET /basic"), before + 2);

    login(h, "alice", "wrong");
    get(h, url("/basic"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(h->get_LastStatus(), 401);
}

TEST_F(HttpAuth, DigestAnswersEveryAlgorithm)
{
    struct Case {
        const char* query;
        const char* want;
    } cases[] = {{"alg=MD5", "digest ok MD5"},
                 {"alg=SHA-256", "digest ok SHA-256"},
                 {"alg=MD5-sess", "digest ok MD5-sess"},
                 {"alg=SHA-256-sess", "digest ok SHA-256-sess"},
                 {"alg=MD5&qop=none", "digest ok MD5"},
                 {"alg=MD5&qop=auth,auth-int", "digest ok MD5"},
                 {"alg=SHA-256&basic_too=1", "digest ok SHA-256"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        Client h;
        login(h, "alice", "wonder land");
        bool ok = false;
        EXPECT_EQ(get(h, url(std::string("/digest?") + c.query), &ok), c.want) << h.err();
        EXPECT_TRUE(ok);
        // The full road answers the same challenge.
        ClsHttpRequest* req = ClsHttpRequest::createNewCls();
        req->UsePost();
        X p(std::string("/digest?") + c.query);
        req->put_Path(p);
        X body("posted body"), cs("utf-8");
        req->LoadBodyFromString(body, cs);
        X dom("127.0.0.1");
        Resp r(h->SynchronousRequest(dom, s_port, false, *req, nullptr));
        req->decRefCount();
        ASSERT_TRUE(r) << h.err();
        EXPECT_EQ(r.body(), c.want);
    }
    Client bad;
    login(bad, "alice", "not the password");
    bool ok = true;
    get(bad, url("/digest?alg=SHA-256"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(bad->get_LastStatus(), 401);
}

TEST_F(HttpAuth, NtlmV2AgainstTheCheckingPeer)
{
    Client h;
    login(h, "vuser", "Ntlm-Pa55", "VDOM");
    h->put_NtlmAuth(true);
    bool ok = false;
    std::string text = get(h, url("/ntlm"), &ok);
    ASSERT_TRUE(ok) << h.err() << s_peer->output();
    EXPECT_EQ(text, "ntlm ok body=");

    // The full road with a body: the Type 1 leg goes without it.
    ClsHttpRequest* req = ClsHttpRequest::createNewCls();
    req->UsePost();
    X p("/ntlm"), body("ntlm posted"), cs("utf-8");
    req->put_Path(p);
    req->LoadBodyFromString(body, cs);
    X dom("127.0.0.1");
    Resp r(h->SynchronousRequest(dom, s_port, false, *req, nullptr));
    req->decRefCount();
    ASSERT_TRUE(r) << h.err();
    EXPECT_EQ(r.body(), "ntlm ok body=ntlm posted");

    Client bad;
    login(bad, "vuser", "wrong", "VDOM");
    bad->put_NtlmAuth(true);
    get(bad, url("/ntlm"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(s_peer->output().find("NTLM BAD"), std::string::npos);
}

void oauthClient(Client& h, bool withToken)
{
    h->put_OAuth1(true);
    X ck("dpf43f3p2l4k3l03"), cs("kd94hf93k423kf44");
    h->put_OAuthConsumerKey(ck);
    h->put_OAuthConsumerSecret(cs);
    if (withToken) {
        X t("nnch734d00sl2jdk"), ts("pfkkdhi9sl3r4s00");
        h->put_OAuthToken(t);
        h->put_OAuthTokenSecret(ts);
    }
}

// The items of a GET's query are part of the signature base string, as
// RFC 5849 section 3.4.1.3 says, on the quick and the full road.
TEST_F(HttpAuth, OAuth1SignsQueryItemsAndFormBodies)
{
    Client h;
    oauthClient(h, true);
    bool ok = false;
    std::string q = "/oauth1/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b&plus=a+b&comma=x,y";
    EXPECT_EQ(get(h, url(q), &ok), "oauth ok") << h.err();
    EXPECT_TRUE(ok);

    ClsHttpRequest* req = ClsHttpRequest::createNewCls();
    req->UseGet();
    X path("/oauth1/full"), n1("size"), v1("original"), n2("file"), v2("vacation.jpg");
    req->put_Path(path);
    req->AddParam(n1, v1);
    req->AddParam(n2, v2);
    X dom("127.0.0.1");
    Resp r(h->SynchronousRequest(dom, s_port, false, *req, nullptr));
    ASSERT_TRUE(r) << h.err();
    EXPECT_EQ(r.body(), "oauth ok");

    // A form POST: the body items are signed.
    X pu(url("/oauth1/form"));
    req->RemoveAllParams();
    X n3("status"), v3("Hello Ladies + Gentlemen, a signed OAuth request!");
    req->AddParam(n3, v3);
    Resp f(h->PostUrlEncoded(pu, *req, nullptr));
    req->decRefCount();
    ASSERT_TRUE(f) << h.err();
    EXPECT_EQ(f.body(), "oauth ok");

    // Without a token the key ends in "&".
    Client two;
    oauthClient(two, false);
    EXPECT_EQ(get(two, url("/oauth1/x?a=1"), &ok), "oauth ok") << two.err();

    // A wrong secret fails at the server.
    Client bad;
    oauthClient(bad, true);
    X wrong("not-the-secret");
    bad->put_OAuthConsumerSecret(wrong);
    get(bad, url("/oauth1/x?a=1"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(bad->get_LastStatus(), 401);
}

TEST_F(HttpAuth, OAuth1SignsWithRsaSha1)
{
    if (!s_haveKey)
        GTEST_SKIP() << "openssl could not make an RSA key";
    ClsPrivateKey* key = ClsPrivateKey::createNewCls();
    X path(s_dir + "/jwt.der");
    ASSERT_TRUE(key->LoadRsaDerFile(path));
    Client h;
    oauthClient(h, true);
    X method("RSA-SHA1");
    h->put_OAuthSigMethod(method);
    ASSERT_TRUE(h->SetOAuthRsaKey(*key));
    key->decRefCount();
    bool ok = false;
    EXPECT_EQ(get(h, url("/oauth1/rsa?file=vacation.jpg&size=original"), &ok), "oauth ok") << h.err();
    EXPECT_TRUE(ok);

    // An empty key object gives no key and no signature.
    ClsPrivateKey* empty = ClsPrivateKey::createNewCls();
    EXPECT_FALSE(h->SetOAuthRsaKey(*empty));
    empty->decRefCount();
    get(h, url("/oauth1/rsa?a=1"), &ok);
    EXPECT_FALSE(ok);
}

void s3Client(Client& h, int port)
{
    h.viaProxy(port);
    X ak("AKIAIOSFODNN7EXAMPLE"), sk("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
    h->put_AwsAccessKey(ak);
    h->put_AwsSecretKey(sk);
}

// The examples of the AWS documentation for signature version 2.
TEST(HttpS3Signing, AwsDocumentedExamples)
{
    Client h;
    X ak("AKIAIOSFODNN7EXAMPLE"), sk("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
    h->put_AwsAccessKey(ak);
    h->put_AwsSecretKey(sk);
    struct Case {
        const char* resource;
        const char* signature;
    } cases[] = {{"/awsexamplebucket1/photos/puppy.jpg", "qgk2+6Sv9/oM7G3qLEjTH1a1l1g="},
                 {"/johnsmith/photos/puppy.jpg", "bWq2s1WEIj+Ydj0vQ697zp+IXMU="}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resource);
        StringBuffer amz, sts, md5, auth;
        StringBuffer resource(c.resource);
        RecordingLog log;
        h->s3__buildStringToSign("GET", nullptr, 0, nullptr, "", "Tue, 27 Mar 2007 19:36:42 +0000", amz, resource,
                                 sts, md5, log);
        EXPECT_EQ(std::string(sts.getString()), std::string("GET\n\n\nTue, 27 Mar 2007 19:36:42 +0000\n") + c.resource);
        h->s3__computeSignature(sts, auth);
        EXPECT_EQ(std::string(auth.getString()), std::string("AWS AKIAIOSFODNN7EXAMPLE:") + c.signature);
    }
}

TEST_F(HttpAuth, S3RequestsAreSignedAsSent)
{
    Client h;
    s3Client(h, s_port);
    X bucket("vornbucket"), obj("dir/file one.txt"), text("hello s3 world"), cs("utf-8"), ct("text/plain");
    ASSERT_TRUE(h->S3_UploadString(text, cs, ct, bucket, obj, nullptr)) << h.err() << s_peer->output();

    XString out;
    ASSERT_TRUE(h->S3_DownloadString(bucket, obj, cs, out, nullptr)) << h.err();
    EXPECT_NE(str(out).find("method='GET'"), std::string::npos) << str(out);

    // An empty upload sends no Content-Type and signs none.
    DataBuffer empty;
    X noType("");
    ASSERT_TRUE(h->S3_UploadBytes(empty, noType, bucket, obj, nullptr)) << h.err();
    // An empty upload with a type signs the type it sends.
    X bin("application/octet-stream");
    ASSERT_TRUE(h->S3_UploadBytes(empty, bin, bucket, obj, nullptr)) << h.err();

    std::string file = m_dir + "/up.bin";
    runCommand("head -c 1000000 /dev/urandom > '" + file + "'");
    X path(file);
    ASSERT_TRUE(h->S3_UploadFile(path, bin, bucket, obj, nullptr)) << h.err();

    EXPECT_EQ(h->S3_FileExists(bucket, obj, nullptr), 1) << h.err();
    EXPECT_TRUE(h->S3_DeleteObject(bucket, obj, nullptr)) << h.err();
    XString listing;
    EXPECT_TRUE(h->S3_ListBuckets(listing, nullptr)) << h.err();
    EXPECT_NE(str(listing).find("resource='/'"), std::string::npos) << str(listing);
    EXPECT_TRUE(h->S3_ListBucketObjects(bucket, listing, nullptr)) << h.err();

    // A wrong secret is refused by the server's signature check.
    X wrong("not-the-key");
    h->put_AwsSecretKey(wrong);
    EXPECT_FALSE(h->S3_UploadString(text, cs, ct, bucket, obj, nullptr));
    EXPECT_EQ(h->get_LastStatus(), 403);

    // The signing fields stay with the S3 request: the next request of the
    // object sends none of them.
    X echo(url("/echo"));
    XString page;
    ASSERT_TRUE(h->QuickGetStr(echo, page, nullptr)) << h.err();
    for (const char* f : {"Authorization:", "Content-MD5:", "\r\nDate:"})
        EXPECT_EQ(str(page).find(f), std::string::npos) << f << str(page);
}

// A certificate object holding the private key of keyPem: a self-signed
// certificate openssl makes for that key.
std::unique_ptr<ClsCert, void (*)(ClsCert*)> certWithKey(const std::string& dir, const std::string& keyPem,
                                                        const std::string& name)
{
    std::string crt = dir + "/" + name + ".crt";
    runCommand("openssl req -x509 -key '" + keyPem + "' -subj '/CN=" + name + "' -days 2 -out '" + crt +
               "' 2>/dev/null");
    std::unique_ptr<ClsCert, void (*)(ClsCert*)> c(ClsCert::createNewCls(), [](ClsCert* p) { p->decRefCount(); });
    X path(crt), pem(readText(keyPem));
    if (!c->LoadFromFile(path) || !c->SetPrivateKeyPem(pem))
        c.reset();
    return c;
}

TEST_F(HttpAuth, OAuth2ServiceAccountTokenSignedWithRs256)
{
    if (!s_haveKey)
        GTEST_SKIP() << "openssl could not make an RSA key";
    auto cert = certWithKey(m_dir, s_dir + "/jwt.pem", "svc");
    ASSERT_TRUE(cert);
    Client h;
    std::unique_ptr<ClsHashtable, void (*)(ClsHashtable*)> claims(ClsHashtable::createNewCls(),
                                                                 [](ClsHashtable* p) { p->decRefCount(); });
    claims->addStr("iss", "svc@vorn.iam.example");
    claims->addStr("scope", "https://example/a https://example/b");
    claims->addStr("sub", "user@vorn.example");
    claims->addStr("aud", url("/token").c_str());
    XString token;
    ASSERT_TRUE(h->G_SvcOauthAccessToken2(*claims, 3600, *cert, token, nullptr)) << h.err() << s_peer->output();
    EXPECT_EQ(str(token), "tok-svc@vorn.iam.example");

    // In the background (task 33) the certificate is a copy: the caller's
    // object may go before the thread runs.
    h->put_UseBgThread(true);
    {
        auto temp = certWithKey(m_dir, s_dir + "/jwt.pem", "svc2");
        ASSERT_TRUE(temp);
        ASSERT_TRUE(h->G_SvcOauthAccessToken2(*claims, 3600, *temp, token, nullptr)) << h.err();
        EXPECT_EQ(str(token), "");
    }
    ASSERT_TRUE(waitBg(h));
    EXPECT_TRUE(h->get_BgTaskSuccess()) << bgErr(h);
    XString res;
    h->get_BgResultString(res);
    EXPECT_EQ(str(res), "tok-svc@vorn.iam.example");
    h->put_UseBgThread(false);

    // A key that is not the one the server knows: the signature fails.
    std::string other = m_dir + "/other.pem";
    runCommand("openssl genrsa -traditional -out '" + other + "' 2048 2>/dev/null");
    auto wrong = certWithKey(m_dir, other, "other");
    ASSERT_TRUE(wrong);
    EXPECT_FALSE(h->G_SvcOauthAccessToken2(*claims, 3600, *wrong, token, nullptr));
    EXPECT_NE(s_peer->output().find("JWT BAD"), std::string::npos);

    // A certificate without its key, and claims without "scope".
    std::unique_ptr<ClsCert, void (*)(ClsCert*)> bare(ClsCert::createNewCls(), [](ClsCert* p) { p->decRefCount(); });
    X crt(m_dir + "/svc.crt");
    ASSERT_TRUE(bare->LoadFromFile(crt));
    EXPECT_FALSE(h->G_SvcOauthAccessToken2(*claims, 3600, *bare, token, nullptr));
    EXPECT_NE(h.err().find("Failed to export private key."), std::string::npos) << h.err();
    X rm("scope");
    claims->Remove(rm);
    EXPECT_FALSE(h->G_SvcOauthAccessToken2(*claims, 3600, *cert, token, nullptr));
    EXPECT_NE(h.err().find("Missing scope param"), std::string::npos) << h.err();
}

// No log holds what a scheme proves the password with: with VerboseLogging
// on, LastErrorText, the debug log file and the session log show the
// Authorization field as its scheme word and "***" (and an OAuth2
// assertion as "assertion=***"), and the checking peer still accepts what
// was sent. The fields an application sets are in test_http_log_secrets.cpp.
TEST_F(HttpAuth, SchemeCredentialsAreMaskedInEveryLog)
{
    auto cert = s_haveKey ? certWithKey(m_dir, s_dir + "/jwt.pem", "logsvc")
                          : std::unique_ptr<ClsCert, void (*)(ClsCert*)>(nullptr, [](ClsCert*) {});
    struct Case {
        const char* name;
        std::function<bool(Client&)> run;  // the call, true when the peer accepted it
        std::vector<std::string> secrets;  // in no log, nor in base64
        std::vector<std::string> answered; // in the peer's answer: the session log keeps them as received
        std::vector<std::string> shown;    // in every log
    } cases[] = {
        {"Digest",
         [](Client& h) {
             login(h, "alice", "wonder land");
             return get(h, url("/digest?alg=SHA-256")) == "digest ok SHA-256";
         },
         {"wonder land", "response=\""}, {}, {"Authorization: Digest ***"}},
        {"NTLM",
         [](Client& h) {
             login(h, "vuser", "Ntlm-Pa55", "VDOM");
             h->put_NtlmAuth(true);
             return get(h, url("/ntlm")) == "ntlm ok body=";
         },
         {"Ntlm-Pa55", "TlRMTVNTUAAB", "TlRMTVNTUAAD"}, {}, {"Authorization: NTLM ***"}},
        {"OAuth 1.0a",
         [](Client& h) {
             oauthClient(h, true);
             return get(h, url("/oauth1/log?a=1")) == "oauth ok";
         },
         {"kd94hf93k423kf44", "pfkkdhi9sl3r4s00", "oauth_signature=\""}, {}, {"Authorization: OAuth ***"}},
        {"S3 with a session token",
         [](Client& h) {
             s3Client(h, s_port);
             X name("x-amz-security-token"), value("t0ken-S3ss"), text("log me not"), cs("utf-8"),
                 ct("text/plain"), bucket("vornbucket"), obj("log.txt");
             h->SetRequestHeader(name, value);
             return h->S3_UploadString(text, cs, ct, bucket, obj, nullptr);
         },
         {"wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "AWS AKIAIOSFODNN7EXAMPLE:", "t0ken-S3ss"}, {},
         {"Authorization: AWS ***", "x-amz-security-token: ***"}},
        {"the OAuth2 JWT bearer grant",
         [&](Client& h) {
             if (!cert)
                 return false;
             std::unique_ptr<ClsHashtable, void (*)(ClsHashtable*)> claims(ClsHashtable::createNewCls(),
                                                                          [](ClsHashtable* p) { p->decRefCount(); });
             claims->addStr("iss", "log@vorn.iam.example");
             claims->addStr("scope", "s");
             claims->addStr("aud", url("/token").c_str());
             XString token;
             return h->G_SvcOauthAccessToken2(*claims, 3600, *cert, token, nullptr) &&
                    str(token) == "tok-log@vorn.iam.example";
         },
         {"assertion=eyJ"}, {"tok-log@vorn.iam.example"}, {"assertion=***"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!cert && std::string(c.name).find("OAuth2") != std::string::npos)
            continue;
        Client h;
        CallLogs logs(h, m_dir + "/log-" + std::to_string(&c - cases));
        logs.begin();
        EXPECT_TRUE(c.run(h)) << h.err() << s_peer->output();
        for (const NamedLog& log : {logs.lastErrorText(), logs.debugLog(), logs.sessionLog()}) {
            expectNoSecret(log, c.secrets);
            expectShown(log, c.shown);
        }
        for (const NamedLog& log : {logs.lastErrorText(), logs.debugLog()})
            expectNoSecret(log, c.answered);
    }
}

// Every task kind of the background mode: each call returns at once and
// the thread leaves its result in the Bg properties (text, bytes, integer,
// response object, or the file it wrote).
TEST_F(HttpAuth, BackgroundModeRunsEveryTaskKind)
{
    if (!s_haveKey)
        GTEST_SKIP() << "openssl could not make an RSA key";
    auto cert = certWithKey(m_dir, s_dir + "/jwt.pem", "svcbg");
    ASSERT_TRUE(cert);
    std::unique_ptr<ClsHashtable, void (*)(ClsHashtable*)> claims(ClsHashtable::createNewCls(),
                                                                 [](ClsHashtable* p) { p->decRefCount(); });
    claims->addStr("iss", "bg@vorn.iam.example");
    claims->addStr("scope", "s");
    claims->addStr("aud", url("/token").c_str());
    std::unique_ptr<ClsHttpRequest, void (*)(ClsHttpRequest*)> req(ClsHttpRequest::createNewCls(),
                                                                  [](ClsHttpRequest* p) { p->decRefCount(); });
    X pn("field"), pv("value 1"), reqPath("/echo");
    req->AddParam(pn, pv);

    Client h;
    s3Client(h, s_port);
    h->put_UseBgThread(true);
    std::string d = m_dir;
    X echo(url("/echo")), file(d + "/f.bin"), big(url("/range?size=100000")), ct("text/plain"), cs("utf-8");
    X text("bg text"), put("PUT"), post("POST"), json("{\"a\":1}"), xml("<?xml version=\"1.0\"?><methodCall/>");
    X bucket("vornbucket"), obj("bg.txt"), sha("sha256"), hex("hex"), host("127.0.0.1");
    DataBuffer bin;
    bin.append("bg bytes", 8);
    XString out;
    DataBuffer outBytes;
    const std::string want100k = pattern(100000);
    // Through the peer as a proxy the request line has the absolute form.
    const std::string at = " http://127.0.0.1:" + std::to_string(s_port) + "/echo";
    writeFile(d + "/w.bin", want100k);
    X jsonType("application/json");
    enum Kind { kText, kBytes, kObject, kFile, kInt, kNone };
    struct Case {
        int code;
        Kind kind;
        std::string expect;  // found in the result (kFile: the whole file)
        std::function<bool()> start;
    };
    auto obj0 = [](ClsHttpResponse* r) { return r == nullptr; };
    std::vector<Case> cases = {
        {1, kFile, want100k, [&] { return h->Download(big, file, nullptr); }},
        {2, kText, "GET" + at, [&] { return h->QuickGetStr(echo, out, nullptr); }},
        {3, kFile, "abc" + want100k,
         [&] {
             writeFile(d + "/f.bin", "abc");
             return h->DownloadAppend(big, file, nullptr);
         }},
        {4, kObject, "", [&] { return obj0(h->GetHead(echo, nullptr)); }},
        {5, kText, "POST" + at, [&] { return h->PostBinary(echo, bin, ct, true, false, out, nullptr); }},
        {6, kObject, "field=value", [&] { return obj0(h->PostUrlEncoded(echo, *req, nullptr)); }},
        {7, kObject, "text/xml", [&] { return obj0(h->PostXml(echo, xml, cs, nullptr)); }},
        {8, kText, "PUT" + at, [&] { return h->PutBinary(echo, bin, ct, false, true, out, nullptr); }},
        {9, kText, "bg text", [&] { return h->PutText(echo, text, cs, ct, false, false, out, nullptr); }},
        {10, kText, "DELETE" + at, [&] { return h->QuickDeleteStr(echo, out, nullptr); }},
        {11, kBytes, "GET" + at, [&] { return h->QuickGet(echo, outBytes, nullptr); }},
        {12, kObject, "GET" + at, [&] { return obj0(h->QuickGetObj(echo, nullptr)); }},
        {13, kText, "PUT" + at, [&] { return h->QuickPutStr(echo, out, nullptr); }},
        {14, kFile, want100k,
         [&] {
             writeFile(d + "/f.bin", want100k.substr(0, 40000));
             return h->ResumeDownload(big, file, nullptr);
         }},
        {15, kObject, "GET" + at,
         [&] {
             req->put_Path(reqPath);
             return obj0(h->SynchronousRequest(host, s_port, false, *req, nullptr));
         }},
        {16, kText, "<methodCall/>", [&] { return h->XmlRpc(echo, xml, out, nullptr); }},
        {17, kText, "PUT" + at, [&] { return h->XmlRpcPut(echo, xml, out, nullptr); }},
        {19, kNone, "", [&] { return h->S3_DeleteBucket(bucket, nullptr); }},
        {20, kNone, "", [&] { return h->S3_DeleteObject(bucket, obj, nullptr); }},
        {21, kBytes, "method='GET'", [&] { return h->S3_DownloadBytes(bucket, obj, outBytes, nullptr); }},
        {22, kFile, "", [&] { return h->S3_DownloadFile(bucket, obj, file, nullptr); }},
        {23, kText, "method='GET'", [&] { return h->S3_DownloadString(bucket, obj, cs, out, nullptr); }},
        {24, kText, "resource='/vornbucket/'", [&] { return h->S3_ListBucketObjects(bucket, out, nullptr); }},
        {25, kText, "resource='/'", [&] { return h->S3_ListBuckets(out, nullptr); }},
        {26, kNone, "", [&] { return h->S3_UploadBytes(bin, ct, bucket, obj, nullptr); }},
        {27, kNone, "", [&] { return h->S3_UploadFile(file, ct, bucket, obj, nullptr); }},
        {28, kNone, "", [&] { return h->S3_UploadString(text, cs, ct, bucket, obj, nullptr); }},
        {29, kNone, "", [&] { return h->S3_CreateBucket(bucket, nullptr); }},
        {30, kText, sha256File(d + "/w.bin"), [&] { return h->DownloadHash(big, sha, hex, out, nullptr); }},
        {31, kObject, "application/json", [&] { return obj0(h->PostJson2(echo, jsonType, json, nullptr)); }},
        {32, kInt, "1", [&] { return h->S3_FileExists(bucket, obj, nullptr) == 2; }},
        {33, kText, "tok-bg@vorn.iam.example",
         [&] { return h->G_SvcOauthAccessToken2(*claims, 60, *cert, out, nullptr); }},
        {34, kObject, "bg bytes", [&] { return obj0(h->PBinary(post, echo, bin, ct, false, false, nullptr)); }},
        {35, kObject, "PUT" + at, [&] { return obj0(h->PText(put, echo, text, cs, ct, false, false, nullptr)); }},
    };
    for (Case& c : cases) {
        SCOPED_TRACE("task " + std::to_string(c.code));
        ASSERT_TRUE(c.start()) << h.err();
        EXPECT_TRUE(str(out).empty() && outBytes.getSize() == 0) << "a background call returns no result itself";
        ASSERT_TRUE(waitBg(h));
        XString res;
        h->get_BgResultString(res);
        DataBuffer data;
        h->get_BgResultData(data);
        if (c.kind == kInt) {
            EXPECT_EQ(h->get_BgResultInt(), std::stoi(c.expect)) << bgErr(h);
            continue;
        }
        EXPECT_TRUE(h->get_BgTaskSuccess()) << bgErr(h) << s_peer->output();
        switch (c.kind) {
        case kText: {
            std::string r = str(res);
            if (c.code == 30)
                for (char& ch : r)
                    ch = (char)std::tolower((unsigned char)ch);
            EXPECT_NE(r.find(c.expect), std::string::npos) << r;
            EXPECT_EQ(data.getSize(), 0u);
            break;
        }
        case kBytes:
            EXPECT_NE(bytes(data).find(c.expect), std::string::npos) << bytes(data);
            EXPECT_TRUE(res.isEmpty());
            break;
        case kObject: {
            Resp r(h->BgResponseObject());
            ASSERT_TRUE(r);
            std::string all = c.code == 4 ? std::string() : r.body() + r.header("Content-Type");
            EXPECT_NE(all.find(c.expect), std::string::npos) << all;
            XString dom;
            r->get_Domain(dom);
            EXPECT_EQ(str(dom), "127.0.0.1");
            break;
        }
        case kFile:
            if (c.expect.empty())
                EXPECT_NE(readText(d + "/f.bin").find("method='GET'"), std::string::npos);
            else
                EXPECT_TRUE(readText(d + "/f.bin") == c.expect) << readText(d + "/f.bin").size();
            break;
        default:
            break;
        }
    }
}

// Cookies by RFC 6265: Domain and host-only, path match, Secure, Max-Age and
// Expires; kept in cookie files and sent back by a new object.
TEST_F(HttpAuth, CookiesPersistAndAreSentBackByTheRules)
{
    X dir(m_dir);
    std::string setUrl = "http://www.vorn-a.com/setcookie?"
                         "c=host=1;%20Path=/app"
                         "&c=dom=2;%20Domain=vorn-a.com;%20Path=/"
                         "&c=sec=3;%20Secure;%20Path=/"
                         "&c=gone=4;%20Max-Age=0"
                         "&c=past=5;%20Expires=Wed,%2021%20Oct%202015%2007:28:00%20GMT"
                         "&c=later=6;%20Max-Age=86400;%20Path=/;%20HttpOnly"
                         "&c=evil=7;%20Domain=vorn-b.com";
    {
        Client h;
        h.viaProxy(s_port);
        h->put_CookieDir(dir);
        h->put_SaveCookies(true);
        h->put_SendCookies(true);
        EXPECT_EQ(get(h, setUrl), "set") << h.err();
        EXPECT_GT(fileSize(m_dir + "/vorn-a_com.xml"), 0) << h.err();
        EXPECT_EQ(fileSize(m_dir + "/vorn-b_com.xml"), -1);
    }
    struct Case {
        const char* url;
        std::vector<const char*> sent;
        std::vector<const char*> notSent;
    } cases[] = {
        {"http://www.vorn-a.com/app/page", {"host=1", "dom=2", "later=6"}, {"sec=3", "gone=4", "past=5", "evil=7"}},
        {"http://www.vorn-a.com/application", {"dom=2", "later=6"}, {"host=1"}},
        // Cookies without Domain are host-only.
        {"http://shop.vorn-a.com/app/x", {"dom=2"}, {"host=1", "sec=3", "later=6"}},
        {"http://vorn-a.com/app", {"dom=2"}, {"host=1", "later=6"}},
        {"http://www.vorn-b.com/cookie-echo", {}, {"evil=7", "dom=2"}},
    };
    Client h;
    h.viaProxy(s_port);
    h->put_CookieDir(dir);
    h->put_SendCookies(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::string sent = get(h, c.url);
        for (const char* s : c.sent)
            EXPECT_NE(sent.find(s), std::string::npos) << sent;
        for (const char* s : c.notSent)
            EXPECT_EQ(sent.find(s), std::string::npos) << sent;
    }

    // The cookie XML of a domain, and the same cookies kept in memory.
    X domain("www.vorn-a.com");
    XString xml;
    ASSERT_TRUE(h->GetCookieXml(domain, xml)) << h.err();
    EXPECT_NE(str(xml).find("dom"), std::string::npos);
    Client mem;
    mem.viaProxy(s_port);
    X memory("memory");
    mem->put_CookieDir(memory);
    mem->put_SaveCookies(true);
    mem->put_SendCookies(true);
    get(mem, setUrl);
    std::string sent = get(mem, "http://www.vorn-a.com/app/y");
    EXPECT_NE(sent.find("host=1"), std::string::npos) << sent;
    mem->ClearInMemoryCookies();
    EXPECT_EQ(get(mem, "http://www.vorn-a.com/app/y"), "");
}

TEST_F(HttpAuth, DiskCacheServesFreshPagesWithoutTheServer)
{
    Client h;
    X root(m_dir + "/cache");
    runCommand("mkdir -p '" + m_dir + "/cache'");
    h->AddCacheRoot(root);
    h->put_UpdateCache(true);
    h->put_FetchFromCache(true);
    h->put_DefaultFreshPeriod(60);
    std::string page = url("/text?b=" + toHex((const unsigned char*)"cached page", 11) + "&ct=text/plain");
    bool ok = false;
    EXPECT_EQ(get(h, page, &ok), "cached page");
    int before = countRequests(*s_peer, "REQ GET /text");
    EXPECT_FALSE(h->get_LastWasCacheHit());
    EXPECT_EQ(get(h, page, &ok), "cached page");
    EXPECT_TRUE(ok);
    EXPECT_TRUE(h->get_LastWasCacheHit()) << h.err();
    EXPECT_EQ(countRequests(*s_peer, "REQ GET /text"), before);
}

}  // namespace
