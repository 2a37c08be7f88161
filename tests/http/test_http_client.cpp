// The HTTP client object against nginx and the scripted peer: quick verbs,
// downloads byte-exact with progress and abort, resume after a dropped
// connection, gzip and chunked bodies, full requests, uploads from files
// and multipart forms, redirects and the answers that must fail.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>

#include "ClientTestSupport.h"

namespace {

using namespace vorn_test;
using Clock = std::chrono::steady_clock;

class HttpClient : public PeerSuite<HttpClient> {
protected:
    static void SetUpTestSuite()
    {
        PeerSuite<HttpClient>::SetUpTestSuite();
        s_nginx = new NginxServer();
        if (haveNginx() && s_nginx->start()) {
            writeFile(s_nginx->www() + "/index.html", "<html><body>vorn nginx index</body></html>\n");
            std::string text;
            for (int i = 0; i < 2000; ++i)
                text += "line " + std::to_string(i) + " of a text file that compresses well\n";
            writeFile(s_nginx->www() + "/big.txt", text);
        } else {
            delete s_nginx;
            s_nginx = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        PeerSuite<HttpClient>::TearDownTestSuite();
        delete s_nginx;
        s_nginx = nullptr;
    }
    void needNginx()
    {
        if (!s_nginx)
            GTEST_SKIP() << "nginx is not installed";
    }

    static inline NginxServer* s_nginx = nullptr;
};

TEST_F(HttpClient, QuickVerbsAgainstNginx)
{
    needNginx();
    Client h;
    X u(s_nginx->url("/index.html"));
    XString out;
    ASSERT_TRUE(h->QuickGetStr(u, out, nullptr)) << h.err();
    EXPECT_EQ(str(out), "<html><body>vorn nginx index</body></html>\n");
    EXPECT_EQ(h->get_LastStatus(), 200);
    XString v;
    h->get_LastContentType(v);
    EXPECT_EQ(str(v), "text/html");
    h->get_LastResponseHeader(v);
    EXPECT_NE(str(v).find("Server: nginx"), std::string::npos);

    // A missing page: the text answer fails, the status stays readable.
    X missing(s_nginx->url("/missing.html"));
    EXPECT_FALSE(h->QuickGetStr(missing, out, nullptr));
    EXPECT_EQ(h->get_LastStatus(), 404);

    // The response object of a HEAD carries the length but no body.
    Resp head(h->GetHead(u, nullptr));
    ASSERT_TRUE(head) << h.err();
    EXPECT_EQ(head->get_StatusCode(), 200);
    EXPECT_EQ(head->get_ContentLength64(), 43);
    EXPECT_EQ(head.body(), "");
    XString dom;
    head->get_Domain(dom);
    EXPECT_EQ(str(dom), "127.0.0.1");
}

TEST_F(HttpClient, GzipAndChunkedBodies)
{
    needNginx();
    Client h;
    std::string want = readText(s_nginx->www() + "/big.txt");
    X u(s_nginx->url("/big.txt"));
    XString out;
    ASSERT_TRUE(h->QuickGetStr(u, out, nullptr)) << h.err();
    EXPECT_EQ(str(out), want);
    XString hdr;
    h->get_LastResponseHeader(hdr);
    EXPECT_NE(str(hdr).find("Content-Encoding: gzip"), std::string::npos) << str(hdr);

    // The same file downloaded: un-gzipped on disk.
    X path(m_dir + "/big.txt");
    ASSERT_TRUE(h->Download(u, path, nullptr)) << h.err();
    EXPECT_EQ(readText(m_dir + "/big.txt"), want);

    // Without AllowGzip nothing is asked for and nothing is coded.
    h->put_AllowGzip(false);
    ASSERT_TRUE(h->QuickGetStr(u, out, nullptr));
    EXPECT_EQ(str(out), want);
    h->get_LastResponseHeader(hdr);
    EXPECT_EQ(str(hdr).find("Content-Encoding"), std::string::npos);

    // Chunked bodies of odd chunk sizes, with extensions and a trailer.
    struct Case {
        const char* query;
        size_t size;
    } cases[] = {{"size=100000&chunk=777", 100000}, {"size=5000&chunk=1&ext=1", 5000},
                 {"size=70000&chunk=65536&trailer=1", 70000}, {"size=0&chunk=10", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        X cu(url(std::string("/chunked?") + c.query));
        DataBuffer body;
        ASSERT_TRUE(h->QuickGet(cu, body, nullptr)) << h.err();
        EXPECT_EQ(bytes(body), pattern(c.size));
    }

    // A gzip download kept as it came for .gz and .tgz names.
    X gz(url("/gzip?size=50000"));
    X plain(m_dir + "/g.bin"), kept(m_dir + "/g.tgz");
    ASSERT_TRUE(h->Download(gz, plain, nullptr)) << h.err();
    EXPECT_EQ(readText(m_dir + "/g.bin"), pattern(50000));
    ASSERT_TRUE(h->Download(gz, kept, nullptr)) << h.err();
    std::string z = readText(m_dir + "/g.tgz");
    ASSERT_GE(z.size(), 2u);
    EXPECT_EQ((unsigned char)z[0], 0x1F);
    EXPECT_EQ((unsigned char)z[1], 0x8B);
}

// A large download is byte-exact, and PercentDone reaches 100 exactly once.
// VORN_HTTP_DOWNLOAD_MB sets the size (100 MB by default; 1024 for 1 GB).
TEST_F(HttpClient, LargeDownloadByteExactWithProgress)
{
    needNginx();
    long long size = envMegabytes("VORN_HTTP_DOWNLOAD_MB", 100);
    std::string src = s_nginx->www() + "/large.bin";
    runCommand("head -c " + std::to_string(size) + " /dev/urandom > '" + src + "'");
    ASSERT_EQ(fileSize(src), size);
    Client h;
    Progress p;
    X u(s_nginx->url("/large.bin")), path(m_dir + "/large.bin");
    ASSERT_TRUE(h->Download(u, path, &p)) << h.err();
    EXPECT_EQ(fileSize(m_dir + "/large.bin"), size);
    EXPECT_EQ(sha256File(m_dir + "/large.bin"), sha256File(src));
    EXPECT_EQ(p.hundreds.load(), 1);
    EXPECT_EQ(p.backwards.load(), 0);
    EXPECT_GT(p.events.load(), 10);

    // The digest of the same body without a file.
    X alg("sha256"), enc("hex");
    XString hash;
    ASSERT_TRUE(h->DownloadHash(u, alg, enc, hash, nullptr)) << h.err();
    std::string lower = str(hash);
    for (char& ch : lower)
        ch = (char)std::tolower((unsigned char)ch);
    EXPECT_EQ(lower, sha256File(src));

    // An abort at 30% stops the transfer well short of the end.
    Progress ab;
    ab.abortAt = 30;
    X part(m_dir + "/aborted.bin");
    auto t0 = Clock::now();
    EXPECT_FALSE(h->Download(u, part, &ab));
    EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - t0).count(), 30);
    EXPECT_EQ(ab.hundreds.load(), 0);
    EXPECT_LT(fileSize(m_dir + "/aborted.bin"), size);
    std::remove(src.c_str());
}

TEST_F(HttpClient, ResumeAfterADroppedConnection)
{
    Client h;
    const size_t total = 300000;
    X cut(url("/short?cl=300000&send=120000")), path(m_dir + "/resume.bin");
    EXPECT_FALSE(h->Download(cut, path, nullptr));
    long long partial = fileSize(m_dir + "/resume.bin");
    ASSERT_GT(partial, 0) << "the partial body stays on disk";
    ASSERT_LE(partial, 120000);

    X full(url("/range?size=300000"));
    ASSERT_TRUE(h->ResumeDownload(full, path, nullptr)) << h.err();
    EXPECT_EQ(h->get_LastStatus(), 206);
    EXPECT_EQ(readText(m_dir + "/resume.bin"), pattern(total));

    // The resume point was used once: the next request sends no Range.
    X echo(url("/echo"));
    XString out;
    ASSERT_TRUE(h->QuickGetStr(echo, out, nullptr)) << h.err();
    EXPECT_EQ(str(out).find("Range:"), std::string::npos) << str(out);
    X again(m_dir + "/again.bin");
    ASSERT_TRUE(h->Download(full, again, nullptr)) << h.err();
    EXPECT_EQ(h->get_LastStatus(), 200);
    EXPECT_EQ(readText(m_dir + "/again.bin"), pattern(total));

    // Resuming a complete file: 416, the file is left as it was.
    EXPECT_FALSE(h->ResumeDownload(full, path, nullptr));
    EXPECT_EQ(h->get_LastStatus(), 416);
    EXPECT_EQ(fileSize(m_dir + "/resume.bin"), (long long)total);

    // Resuming a file that is not there yet downloads all of it.
    X fresh(m_dir + "/fresh.bin");
    ASSERT_TRUE(h->ResumeDownload(full, fresh, nullptr)) << h.err();
    EXPECT_EQ(readText(m_dir + "/fresh.bin"), pattern(total));
}

TEST_F(HttpClient, DownloadErrorsLeaveNoFileBehind)
{
    Client h;
    X missing(url("/nothing-here")), path(m_dir + "/no.html");
    EXPECT_FALSE(h->Download(missing, path, nullptr));
    EXPECT_EQ(h->get_LastStatus(), 404);
    EXPECT_EQ(fileSize(m_dir + "/no.html"), -1);

    // DownloadAppend of an error page truncates back to the old content.
    writeFile(m_dir + "/log.txt", "first part;");
    X app(m_dir + "/log.txt");
    EXPECT_FALSE(h->DownloadAppend(missing, app, nullptr));
    EXPECT_EQ(readText(m_dir + "/log.txt"), "first part;");
    X text(url("/text?b=" + toHex((const unsigned char*)"second", 6)));
    ASSERT_TRUE(h->DownloadAppend(text, app, nullptr)) << h.err();
    EXPECT_EQ(readText(m_dir + "/log.txt"), "first part;second");
}

TEST_F(HttpClient, FullRequestsCarryTheirBodies)
{
    Client h;
    // SynchronousRequest with a request object.
    ClsHttpRequest* req = ClsHttpRequest::createNewCls();
    req->UsePost();
    X path("/echo"), n1("color"), v1("dark blue"), n2("size"), v2("x&y=z");
    req->put_Path(path);
    req->AddParam(n1, v1);
    req->AddParam(n2, v2);
    X hn("X-Custom"), hv("custom value");
    req->AddHeader(hn, hv);
    X dom("127.0.0.1");
    Resp r(h->SynchronousRequest(dom, s_port, false, *req, nullptr));
    ASSERT_TRUE(r) << h.err();
    std::string echoed = r.body();
    EXPECT_EQ(echoed.rfind("POST /echo HTTP/1.1\r\n", 0), 0u) << echoed;
    EXPECT_NE(echoed.find("X-Custom: custom value\r\n"), std::string::npos);
    EXPECT_NE(echoed.find("Content-Type: application/x-www-form-urlencoded"), std::string::npos);
    EXPECT_NE(echoed.find("\r\n\r\ncolor=dark%20blue&size=x%26y%3Dz"), std::string::npos) << echoed;

    // PostUrlEncoded with the same request.
    X eu(url("/echo"));
    Resp pu(h->PostUrlEncoded(eu, *req, nullptr));
    ASSERT_TRUE(pu) << h.err();
    EXPECT_NE(pu.body().find("color=dark%20blue&size=x%26y%3Dz"), std::string::npos) << pu.body();
    req->decRefCount();

    // JSON, XML and text bodies by digest.
    X sha(url("/sha"));
    std::string json = "{\"a\":1,\"b\":[true,false,null],\"c\":\"\xC3\xA9t\xC3\xA9\"}";
    X jt(json), ct("application/json");
    Resp pj(h->PostJson2(sha, ct, jt, nullptr));
    ASSERT_TRUE(pj) << h.err();
    std::string got = pj.body();
    EXPECT_NE(got.find("\"method\": \"POST\""), std::string::npos) << got;
    EXPECT_NE(got.find("\"size\": " + std::to_string(json.size())), std::string::npos) << got;

    // A binary PUT, gzip-coded and with Content-MD5.
    DataBuffer bin;
    std::string p = pattern(200000);
    bin.append(p.data(), (unsigned)p.size());
    X bct("application/octet-stream");
    XString text;
    ASSERT_TRUE(h->PutBinary(sha, bin, bct, true, true, text, nullptr)) << h.err();
    std::string want = runPython("import hashlib,sys;sys.stdout.write(hashlib.sha256(bytes((i*7+i//256)&255 for i in "
                                 "range(65536))*3+bytes((i*7+i//256)&255 for i in range(200000-3*65536))).hexdigest())");
    EXPECT_NE(str(text).find("\"encoding\": \"gzip\""), std::string::npos) << str(text);
    EXPECT_NE(str(text).find("\"ungzipped_sha256\": \"" + want + "\""), std::string::npos) << str(text);
    EXPECT_EQ(str(text).find("\"md5\": null"), std::string::npos) << str(text);

    // PText with another verb.
    X verb("PATCH"), body("patched text"), cs("utf-8"), tct("text/plain");
    Resp pt(h->PText(verb, sha, body, cs, tct, false, false, nullptr));
    ASSERT_TRUE(pt) << h.err();
    EXPECT_NE(pt.body().find("\"method\": \"PATCH\""), std::string::npos);
    EXPECT_NE(pt.body().find("\"size\": 12"), std::string::npos);
}

TEST_F(HttpClient, UploadsFromFilesAndMultipartForms)
{
    Client h;
    // A body streamed from a file.
    std::string big = m_dir + "/upload.bin";
    runCommand("head -c 5000000 /dev/urandom > '" + big + "'");
    ClsHttpRequest* req = ClsHttpRequest::createNewCls();
    req->UsePut();
    X path("/sha"), file(big);
    req->put_Path(path);
    ASSERT_TRUE(req->StreamBodyFromFile(file));
    X dom("127.0.0.1");
    Resp r(h->SynchronousRequest(dom, s_port, false, *req, nullptr));
    ASSERT_TRUE(r) << h.err();
    EXPECT_NE(r.body().find("\"sha256\": \"" + sha256File(big) + "\""), std::string::npos) << r.body();
    EXPECT_NE(r.body().find("\"size\": 5000000"), std::string::npos);
    req->decRefCount();

    // A multipart form with params, a file, bytes and a string, read back
    // by python's e-mail parser part by part.
    req = ClsHttpRequest::createNewCls();
    req->UseUpload();
    X mp("/multipart");
    req->put_Path(mp);
    X pn("title"), pv("A title with spaces & symbols");
    req->AddParam(pn, pv);
    X fn("upload"), fct("application/octet-stream");
    ASSERT_TRUE(req->AddFileForUpload2(fn, file, fct));
    X bn("raw"), bfn("raw.dat");
    DataBuffer raw;
    raw.append("\r\n--not-a-boundary\r\n\0\x01", 22);
    ASSERT_TRUE(req->AddBytesForUpload(bn, bfn, raw));
    X sn("note"), sfn("note.txt"), stext("caf\xC3\xA9 note"), scs("utf-8");
    ASSERT_TRUE(req->AddStringForUpload(sn, sfn, stext, scs));
    Resp m(h->SynchronousRequest(dom, s_port, false, *req, nullptr));
    ASSERT_TRUE(m) << h.err();
    std::string j = m.body();
    EXPECT_NE(j.find("\"name\": \"title\""), std::string::npos) << j;
    EXPECT_NE(j.find("\"text\": \"A title with spaces & symbols\""), std::string::npos) << j;
    EXPECT_NE(j.find("\"name\": \"upload\", \"filename\": \"upload.bin\""), std::string::npos) << j;
    EXPECT_NE(j.find("\"sha256\": \"" + sha256File(big) + "\""), std::string::npos) << j;
    EXPECT_NE(j.find("\"filename\": \"raw.dat\""), std::string::npos) << j;
    EXPECT_NE(j.find("\"size\": 22"), std::string::npos) << j;
    EXPECT_NE(j.find("\"filename\": \"note.txt\""), std::string::npos) << j;
    req->decRefCount();
}

TEST_F(HttpClient, ExpectContinueInEveryMode)
{
    Client h;
    h->m_control.ReadTimeoutMs = 1500;
    struct Case {
        const char* mode;
        bool ok;
        int status;
    } cases[] = {{"continue", true, 200}, {"silent", true, 200}, {"reject", true, 417}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ClsHttpRequest* req = ClsHttpRequest::createNewCls();
        req->UsePost();
        X p(std::string("/expect?mode=") + c.mode);
        req->put_Path(p);
        X en("Expect"), ev("100-continue");
        req->AddHeader(en, ev);
        X body("the body after the interim answer"), cs("utf-8");
        req->LoadBodyFromString(body, cs);
        X dom("127.0.0.1");
        Resp r(h->SynchronousRequest(dom, s_port, false, *req, nullptr));
        req->decRefCount();
        ASSERT_EQ((bool)r, c.ok) << h.err();
        EXPECT_EQ(r->get_StatusCode(), c.status);
        if (c.status == 200) {
            EXPECT_NE(r.body().find("the body after the interim answer"), std::string::npos);
        }
    }
}

TEST_F(HttpClient, RedirectsAndTheirVerbs)
{
    Client h;
    Progress p;
    X u(url("/redir?n=3&code=301"));
    XString out;
    ASSERT_TRUE(h->QuickGetStr(u, out, &p)) << h.err();
    EXPECT_EQ(str(out).rfind("GET /echo HTTP/1.1", 0), 0u);
    EXPECT_TRUE(h->get_WasRedirected());
    XString fin;
    h->get_FinalRedirectUrl(fin);
    EXPECT_EQ(str(fin), url("/echo"));
    // n=3, 2, 1 and 0 each answer with a redirect.
    EXPECT_EQ(p.redirects.load(), 4);

    // A POST redirected by 302 or 303 becomes the RedirectVerb, with its
    // form items in the query; 307 and 308 repeat the POST with its body.
    struct Case {
        const char* code;
        const char* redirectVerb;
        const char* line;
        bool bodyKept;
    } cases[] = {{"302", "GET", "GET /echo", false},
                 {"303", "GET", "GET /echo", false},
                 {"307", "GET", "POST /echo", true},
                 {"308", "GET", "POST /echo", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        X rv(c.redirectVerb);
        h->put_RedirectVerb(rv);
        ClsHttpRequest* req = ClsHttpRequest::createNewCls();
        X pn("k"), pv("v");
        req->AddParam(pn, pv);
        // The form items are the only parameters: PostUrlEncoded moves a
        // query of the URL into them.
        X pu(url(std::string("/redirto/") + c.code));
        Resp r(h->PostUrlEncoded(pu, *req, nullptr));
        ASSERT_TRUE(r) << h.err();
        std::string b = r.body();
        EXPECT_EQ(b.rfind(c.line, 0), 0u) << b;
        EXPECT_EQ(b.find("\r\n\r\n") != std::string::npos && b.substr(b.find("\r\n\r\n")).find("k=v") !=
                  std::string::npos, c.bodyKept) << b;
        // The caller's request keeps its verb and body for the next call.
        XString verb;
        req->get_HttpVerb(verb);
        EXPECT_EQ(str(verb), "POST");
        req->decRefCount();
    }

    // No following: the 302 itself is the answer.
    h->put_FollowRedirects(false);
    Resp head(h->GetHead(u, nullptr));
    ASSERT_TRUE(head);
    EXPECT_EQ(head->get_StatusCode(), 301);
    EXPECT_EQ(head.header("Location"), "/redir?n=2&code=301&final=/echo");
}

// Responses that must fail: quickly, with a reason in the log, and without
// holding memory in proportion to what the server sends.
TEST_F(HttpClient, BadResponsesFailInBoundedTime)
{
    struct Case {
        const char* path;
        const char* logged;
    } cases[] = {
        {"/malformed", "response header"},
        {"/garbage", "response header"},
        {"/badcl", "Conflicting Content-Length"},
        {"/hugeheader", "larger than the maximum"},
        {"/endless", "larger than the maximum"},
        {"/bigchunk", "chunk"},
        {"/badchunk", "chunk"},
        {"/loop", "redirect"},
        {"/toscheme?to=ftp://127.0.0.1/x", "redirect"},
        {"/short?cl=1000&send=10", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Client h;
        X u(url(c.path));
        XString out;
        auto t0 = Clock::now();
        EXPECT_FALSE(h->QuickGetStr(u, out, nullptr));
        EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - t0).count(), 12);
        std::string e = h.err();
        std::string lower = e;
        for (char& ch : lower)
            ch = (char)std::tolower((unsigned char)ch);
        std::string want = c.logged;
        for (char& ch : want)
            ch = (char)std::tolower((unsigned char)ch);
        EXPECT_NE(lower.find(want), std::string::npos) << e;
        EXPECT_LT(out.getSizeUtf8(), 1u << 20);
    }
}

TEST_F(HttpClient, BodilessStatusesThroughTheClient)
{
    // 204 and 304 end at their header whatever it claims, and a 1xx interim
    // answer is passed over, on the quick, full and download roads alike;
    // the kept-alive connection then serves the next request.
    Client h;
    struct Case {
        const char* query;
        int status;
        const char* body;
    } cases[] = {{"/nobody?code=204&cl=50", 204, ""},
                 {"/nobody?code=304&cl=10", 304, ""},
                 {"/nobody?code=204&te=1", 204, ""},
                 {"/nobody?code=304&te=1", 304, ""},
                 {"/interim", 200, "after hints"}};
    std::unique_ptr<ClsHttpRequest, void (*)(ClsHttpRequest*)> req(ClsHttpRequest::createNewCls(),
                                                                  [](ClsHttpRequest* p) { p->decRefCount(); });
    X host("127.0.0.1"), e(url("/echo"));
    for (const Case& c : cases) {
        for (const char* road : {"quick", "full", "download"}) {
            SCOPED_TRACE(std::string(c.query) + " on the " + road + " road");
            auto t0 = std::chrono::steady_clock::now();
            X u(url(c.query));
            std::string body;
            int status = 0;
            if (std::string(road) == "quick") {
                Resp r(h->QuickGetObj(u, nullptr));
                ASSERT_TRUE(r) << h.err();
                status = r->get_StatusCode();
                body = r.body();
            } else if (std::string(road) == "full") {
                X path(c.query);
                req->put_Path(path);
                Resp r(h->SynchronousRequest(host, s_port, false, *req, nullptr));
                ASSERT_TRUE(r) << h.err();
                status = r->get_StatusCode();
                body = r.body();
            } else {
                std::string file = m_dir + "/bodiless.bin";
                X path(file);
                h->Download(u, path, nullptr);
                status = h->get_LastStatus();
                body = readText(file);
            }
            EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
            EXPECT_EQ(status, c.status) << h.err();
            EXPECT_EQ(body, c.body);
            XString out;
            EXPECT_TRUE(h->QuickGetStr(e, out, nullptr)) << h.err();
        }
    }
}

}  // namespace

namespace {

using namespace vorn_test;

// The utility members: cookies set as XML in memory and in a cookie
// directory, URL helpers, time stamps and the fresh-period floor.
TEST(HttpUtilities, CookieXmlUrlHelpersAndStamps)
{
    std::string dir = makeTempDir("vorn-http-util");
    Client h;
    XString xml, out;
    X a("www.vorn-util.com"), b("shop.vorn-util.com"), none("nothing.example");
    X cookie("<cookies><cookie key=\"k\" domain=\".vorn-util.com\" path=\"/\"><v>1</v></cookie></cookies>");
    EXPECT_FALSE(h->GetCookieXml(none, out));
    EXPECT_TRUE(out.isEmpty());
    // No cookie directory: the in-memory table, shared by the base domain.
    ASSERT_TRUE(h->SetCookieXml(a, cookie)) << h.err();
    ASSERT_TRUE(h->GetCookieXml(b, out)) << h.err();
    EXPECT_EQ(str(out), str(cookie));
    h->ClearInMemoryCookies();
    EXPECT_FALSE(h->GetCookieXml(b, out));
    // A cookie directory: one file per base domain.
    X d(dir);
    h->put_CookieDir(d);
    ASSERT_TRUE(h->SetCookieXml(a, cookie)) << h.err();
    EXPECT_NE(readText(dir + "/vorn-util_com.xml").find("key=\"k\""), std::string::npos);
    ASSERT_TRUE(h->GetCookieXml(b, out)) << h.err();

    X upper("http://WWW.Vorn-Util.COM:8080/a/b.html?q=1");
    ASSERT_TRUE(h->GetDomain(upper, out));
    EXPECT_EQ(str(out), "www.vorn-util.com");
    ASSERT_TRUE(h->GetUrlPath(upper, out));
    EXPECT_EQ(str(out), "/a/b.html");
    X enc("+%41"), plain("a b/é");
    ASSERT_TRUE(h->UrlDecode(enc, out));
    EXPECT_EQ(str(out), " A");
    ASSERT_TRUE(h->UrlEncode(plain, out));
    EXPECT_EQ(str(out), "a%20b%2F%C3%A9");
    ASSERT_TRUE(h->GenTimeStamp(out));
    EXPECT_TRUE(std::regex_match(str(out), std::regex("[A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} \\d{4} "
                                                      "\\d{2}:\\d{2}:\\d{2} \\+0000")))
        << str(out);
    h->put_MinFreshPeriod(-5);
    EXPECT_EQ(h->get_MinFreshPeriod(), 1);
    h->put_MaxFreshPeriod(0);
    EXPECT_EQ(h->get_MaxFreshPeriod(), 1);
    EXPECT_TRUE(h->CloseAllConnections(nullptr));
    removeTree(dir);
}

}  // namespace

namespace {

using namespace vorn_test;

class HttpBodyText : public PeerSuite<HttpBodyText> {};

// How a response body becomes text: the charset attribute, a META tag of an
// HTML page, a UTF-8 byte-order mark, and the fall-backs.
TEST_F(HttpBodyText, CharsetsOfResponseBodies)
{
    const std::string meta = "<html><head><meta charset=\"iso-8859-2\"></head><body>\xb1</body></html>";
    struct Case {
        std::string body;
        const char* type;
        std::string text;     // found in BodyStr
        const char* charset;  // the Charset property
    } cases[] = {
        {meta, "text/html", "<body>\xc4\x85</body>", "us-ascii"},
        {meta, "text/plain", "<body>\xc2\xb1</body>", "us-ascii"},
        {"\xef\xbb\xbfh\xc3\xa9", "text/plain; charset=iso-8859-1", "h\xc3\xa9", "iso-8859-1"},
        {"\xef\xbb\xbf", "text/plain; charset=iso-8859-1", "\xc3\xaf\xc2\xbb\xc2\xbf", "iso-8859-1"},
        {"caf\xe9", "text/plain; charset=x-no-such-set", "caf\xc3\xa9", "x-no-such-set"},
    };
    Client h;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.text);
        std::string q = "/text?b=" + toHex((const unsigned char*)c.body.data(), c.body.size()) + "&ct=";
        for (const char* p = c.type; *p; ++p)
            q += *p == ' ' ? "%20" : *p == ';' ? "%3B" : *p == '=' ? "%3D" : std::string(1, *p);
        X u(url(q));
        Resp r(h->QuickGetObj(u, nullptr));
        ASSERT_TRUE(r) << h.err();
        EXPECT_NE(r.body().find(c.text), std::string::npos) << r.body();
        XString cs;
        r->get_Charset(cs);
        EXPECT_EQ(str(cs), c.charset);
    }
}

}  // namespace
