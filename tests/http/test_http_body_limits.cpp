// What a response may make the client hold: a gzip bomb is decoded as it
// arrives and stops at MaxResponseSize counted in decoded bytes; without a
// limit the compressed and the decoded body are never both held whole; an
// announced Content-Length is not reserved at once and must be digits only;
// a redirect to another scheme than http or https is not followed. Peak
// memory is measured in a forked child (getrusage), so each figure is that
// of one request. The control is nginx gzipping a large text body.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <algorithm>
#include <string>
#include <vector>

#include "ClientTestSupport.h"
#include "HttpTestSupport.h"
#include "PythonScript.h"
#include "RecordingLog.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "http/HttpConnection.h"
#include "http/HttpGunzip.h"
#include "io/OutputDataBuffer.h"
#include "http/UrlObject.h"
#include "http/_clsHttp.h"
#include "net/SocketParams.h"

namespace {


const char* kTooLarge = "E:Response body larger than MaxResponseSize property set by application.";

long peakKb()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// The peak of the address space (VmPeak): an allocation that is never
// touched shows here and not in the resident size.
long peakVmKb()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmPeak:", 0) == 0)
            return std::atol(line.c_str() + 7);
    return -1;
}

// What one request did in a child process.
struct Outcome {
    bool ran = false;
    bool ok = false;
    long growthKb = -1;
    long vmGrowthKb = -1;
    unsigned long long size = 0;
    bool zeros = false;  // the body is all zero bytes (spaces on the text road)
    bool loggedTooLarge = false;
    bool loggedLine = false;  // the line the test asked about
};

class BodyLimits : public vorn_test::HttpPeerSuite<BodyLimits> {
protected:
    void SetUp() override
    {
        HttpPeerSuite::SetUp();
        if (m_http)
            m_http->m_control.ReadTimeoutMs = 10000;
    }

    bool get(const std::string& target, DataBuffer& body, RecordingLog& log)
    {
        return quickRequest(target, "GET", body, log);
    }

    // One GET in a forked child with MaxResponseSize set, on the byte road
    // or (text) the UTF-8 text road; `line` names a log line to look for.
    Outcome inChild(const std::string& path, uint64_t maxResponseSize, const std::string& line = "",
                    bool text = false)
    {
        Outcome o;
        int fds[2];
        if (::pipe(fds) != 0)
            return o;
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            long before = peakKb(), vmBefore = peakVmKb();
            m_http->m_control.MaxResponseSize = maxResponseSize;
            RecordingLog log;
            Outcome r;
            r.ran = true;
            {
                DataBuffer body;
                XString u, out;
                const unsigned char* p;
                if (text) {
                    u.setFromUtf8(url(path).c_str());
                    r.ok = m_http->quickRequestStr("GET", u, out, nullptr, log);
                    r.size = out.getSizeUtf8();
                    p = reinterpret_cast<const unsigned char*>(out.getUtf8());
                } else {
                    r.ok = get(url(path), body, log);
                    r.size = body.getSize();
                    p = body.getData2();
                }
                r.zeros = true;
                for (unsigned long long i = 0; i < r.size && r.zeros; i += 4093)
                    r.zeros = p[i] == (text ? ' ' : 0);
                r.growthKb = peakKb() - before;
                r.vmGrowthKb = peakVmKb() - vmBefore;
            }
            r.loggedTooLarge = log.has(kTooLarge);
            r.loggedLine = !line.empty() && log.has(line);
            ssize_t w = ::write(fds[1], &r, sizeof(r));
            (void)w;
            ::_exit(0);
        }
        ::close(fds[1]);
        if (pid > 0 && ::read(fds[0], &o, sizeof(o)) != (ssize_t)sizeof(o))
            o = Outcome();
        ::close(fds[0]);
        int status = 0;
        if (pid > 0)
            ::waitpid(pid, &status, 0);
        return o;
    }

};

TEST_F(BodyLimits, GzipBombStopsAtMaxResponseSize)
{
    // About 64 KiB on the wire inflating to 64 MiB: the limit counts the
    // decoded bytes, and the call ends as soon as they pass it.
    struct Case {
        const char* name;
        const char* path;
    } cases[] = {
        {"by length", "/bomb?mib=64"},
        {"chunked", "/bomb?mib=64&chunked=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = inChild(c.path, 2000000);
        ASSERT_TRUE(o.ran);
        EXPECT_FALSE(o.ok);
        EXPECT_TRUE(o.loggedTooLarge);
        EXPECT_LE(o.size, 2000000u);
        // Far below the 64 MiB the body inflates to (the sanitizers keep
        // freed blocks a while).
        EXPECT_LT(o.growthKb, (vorntest::underSanitizer() ? 48 : 24) * 1024);
    }
    // Above the decoded size the same body is read whole.
    Outcome o = inChild("/bomb?mib=8", 8u << 20);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.size, 8ull << 20);
    EXPECT_TRUE(o.zeros);
    o = inChild("/bomb?mib=8", (8u << 20) - 1);
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.loggedTooLarge);
}

TEST_F(BodyLimits, GzipBombWithoutLimitHoldsOnlyTheOutput)
{
    // Without a limit the decoded body is the legitimate result; what it
    // must not cost is the compressed and the decoded body whole at once, or
    // the output copied whole into a larger block as it grows.
    // VORN_HTTP_BIG=1 runs the gigabyte of the original report.
    const unsigned long long mib = vorntest::underSanitizer() ? 64 : std::getenv("VORN_HTTP_BIG") ? 1024 : 256;
    for (bool text : {false, true}) {
        SCOPED_TRACE(text ? "text road" : "byte road");
        Outcome o = inChild("/bomb?mib=" + std::to_string(mib), 0, "", text);
        ASSERT_TRUE(o.ran);
        EXPECT_TRUE(o.ok);
        EXPECT_EQ(o.size, mib << 20);
        EXPECT_TRUE(o.zeros);
        if (!vorntest::underSanitizer()) {
            EXPECT_LT(o.growthKb, (long)(mib * 1024 * 13 / 10)) << "peak growth " << o.growthKb << " KiB";
        }
    }
    // The text road stops at the limit as the byte road does.
    Outcome o = inChild("/bomb?mib=64", 2000000, "", true);
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.loggedTooLarge);
}

TEST_F(BodyLimits, DownloadedGzipBombStopsAtMaxResponseSize)
{
    // A download is decoded in its file after it arrived: the same limit
    // holds for the decoded bytes; what stays at the local name (the body as
    // it came, for a resume) is not the decoded one.
    std::string dir = vorntest::makeTempDir("vn-bomb-dl");
    vorn_test::Client h;
    vorn_test::X u(url("/bomb?mib=16")), path(dir + "/body.bin");
    h->put_MaxResponseSize(2000000);
    EXPECT_FALSE(h->Download(u, path, nullptr));
    EXPECT_NE(h.err().find(kTooLarge + 2), std::string::npos) << h.err();
    EXPECT_LT(vorntest::readFile(dir + "/body.bin").size(), 100000u);
    EXPECT_TRUE(vorntest::readFile(dir + "/body.bin.tmp").empty());
    h->put_MaxResponseSize(0);
    EXPECT_TRUE(h->Download(u, path, nullptr)) << h.err();
    std::vector<unsigned char> got = vorntest::readFile(dir + "/body.bin");
    EXPECT_EQ(got.size(), 16u << 20);
    EXPECT_EQ(std::count(got.begin(), got.end(), 0), (long)got.size());
    vorntest::removeTree(dir);
}

TEST_F(BodyLimits, CachedGzipBodyIsKeptDecoded)
{
    // The cache keeps the body as the call returned it, so a hit gives the
    // same bytes: also for a gzip file served with gzip coding on top,
    // which must not be decoded twice.
    std::string dir = vorntest::makeTempDir("vn-cache-gz");
    vorn_test::X root(dir);
    m_http->AddCacheRoot(root);
    m_http->m_control.m_cacheControl.FetchFromCache = true;
    m_http->m_control.m_cacheControl.UpdateCache = true;
    for (const char* path : {"/gzip?size=30000", "/gzip?size=30000&twice=1"}) {
        SCOPED_TRACE(path);
        RecordingLog first, second;
        DataBuffer fresh, cached;
        ASSERT_TRUE(get(url(path), fresh, first)) << first.text;
        EXPECT_FALSE(m_http->m_result.m_pageFromCache);
        ASSERT_TRUE(get(url(path), cached, second)) << second.text;
        EXPECT_TRUE(m_http->m_result.m_pageFromCache) << second.text;
        EXPECT_EQ(cached.getSize(), fresh.getSize());
        EXPECT_TRUE(cached.equals(fresh));
    }
    vorntest::removeTree(dir);
}

TEST_F(BodyLimits, AnnouncedLengthIsNotReservedAtOnce)
{
    // 4294967280 announced, 41 bytes sent, then the server closes.
    Outcome o = inChild("/short?cl=4294967280&send=41", 0, "E:Failed to read response body.");
    ASSERT_TRUE(o.ran);
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.loggedLine);
    EXPECT_LT(o.vmGrowthKb, 256 * 1024);
    EXPECT_LT(o.growthKb, (vorntest::underSanitizer() ? 48 : 16) * 1024);
}

TEST_F(BodyLimits, ContentLengthIsDigitsOnly)
{
    struct Case {
        const char* name;
        const char* value;
        bool ok;
    } cases[] = {
        {"trailing letters", "5abc", false},
        {"plus sign", "%2B5", false},
        {"minus sign", "-5", false},
        {"fraction", "5.0", false},
        {"hexadecimal", "0x5", false},
        {"empty", "", false},
        {"beyond 63 bits", "99999999999999999999", false},
        {"digits", "5", true},
        {"digits with blanks around", "%205%20", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLog log;
        DataBuffer body;
        bool ok = get(url(std::string("/rawcl?body=hello&v=") + c.value), body, log);
        EXPECT_EQ(ok, c.ok) << log.text;
        if (c.ok)
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.getData2()), body.getSize()), "hello");
        else
            EXPECT_TRUE(log.has("E:Invalid Content-Length in the response header.")) << log.text;
    }
}

TEST_F(BodyLimits, RedirectToAnotherSchemeFails)
{
    // The ftp URL names the peer itself: following it would show up there as
    // a request; the others would have their scheme looked up as a host.
    std::string ftp = "ftp://127.0.0.1:" + std::to_string(s_port) + "/never-fetched";
    for (std::string to : {ftp, std::string("gopher://127.0.0.1/x"), std::string("gopher:x"),
                           std::string("file:///etc/passwd"), std::string("FILE:/etc/passwd")}) {
        SCOPED_TRACE(to);
        std::string q;
        for (char ch : to)
            q += std::isalnum((unsigned char)ch) ? std::string(1, ch) : [&] {
                char b[4];
                std::snprintf(b, sizeof(b), "%%%02X", (unsigned char)ch);
                return std::string(b);
            }();
        RecordingLog log;
        DataBuffer body;
        EXPECT_FALSE(get(url("/toscheme?to=" + q), body, log));
        EXPECT_TRUE(log.has("E:The redirect leads to a scheme other than http or https: not followed.")) << log.text;
        EXPECT_TRUE(m_http->m_result.m_redirectFailed);
        EXPECT_FALSE(m_http->m_result.m_wasRedirected);
        // One connection was opened: the one to the first URL.
        size_t opens = 0;
        for (const std::string& l : log.lines)
            opens += l == "C:openHttpConnection";
        EXPECT_EQ(opens, 1u) << log.text;
    }
    EXPECT_EQ(vorn_test::countRequests(*s_peer, "/never-fetched"), 0);
    // http and https in any case are still followed.
    RecordingLog log;
    DataBuffer body;
    EXPECT_TRUE(get(url("/toscheme?to=HTTP%3A%2F%2F127.0.0.1%3A" + std::to_string(s_port) + "%2Fecho"), body, log))
        << log.text;
    EXPECT_EQ(m_http->m_result.statusCode(), 200);
}

TEST(BodyLimitsGunzip, DecodesAsBytesArrive)
{
    // Members made by python's zlib with every optional header field, and by
    // the gzip tool (a stored name); fed whole, in 7-byte pieces and byte by
    // byte, the decoded bytes are the same.
    std::string dir = vorntest::makeTempDir("vn-gunzip");
    bool ok = false;
    pyscript::run(dir, "make",
        "import zlib, struct, gzip\n"
        "d = b'the body of a response, ' * 500\n"
        "c = zlib.compressobj(9, zlib.DEFLATED, -15); raw = c.compress(d) + c.flush()\n"
        "t = struct.pack('<II', zlib.crc32(d), len(d))\n"
        "h = b'\\x1f\\x8b\\x08\\x1e\\0\\0\\0\\0\\0\\x03' + struct.pack('<H', 300) + bytes(300)"
        " + b'n' * 5000 + b'\\0' + b'comment\\0' + b'\\0\\0'\n"
        "open('" + dir + "/plain', 'wb').write(d)\n"
        "open('" + dir + "/fields.gz', 'wb').write(h + raw + t + b'trailing bytes')\n"
        "open('" + dir + "/badcrc.gz', 'wb').write(h + raw + b'\\0\\0\\0\\0' + t[4:])\n"
        "open('" + dir + "/cut.gz', 'wb').write((h + raw)[:-5])\n"
        "open('" + dir + "/method.gz', 'wb').write(b'\\x1f\\x8b\\x07' + bytes(7) + raw + t)\n",
        {}, &ok);
    ASSERT_TRUE(ok);
    vorntest::runCommand("cd '" + dir + "' && cp plain named && gzip -9 -N named", &ok);
    ASSERT_TRUE(ok);
    std::vector<unsigned char> plain = vorntest::readFile(dir + "/plain");
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        std::string out;  // the expected result
    };
    auto file = [&](const char* n) {
        std::vector<unsigned char> b = vorntest::readFile(dir + "/" + n);
        return std::string(b.begin(), b.end());
    };
    std::string text(plain.begin(), plain.end());
    std::vector<Case> cases = {
        {"all header fields, trailing bytes", file("fields.gz"), true, text},
        {"gzip tool with name", file("named.gz"), true, text},
        {"bad CRC", file("badcrc.gz"), false, ""},
        {"cut short", file("cut.gz"), false, ""},
        {"other method", file("method.gz"), false, ""},
        {"not gzip", "plain text body", true, "plain text body"},
        {"shorter than a member", std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10), true,
         std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10)},
        {"empty", "", true, ""},
    };
    for (const Case& c : cases) {
        for (size_t piece : {c.bytes.size() + 1, (size_t)7, (size_t)1}) {
            SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
            DataBuffer out;
            OutputDataBuffer sink(&out);
            HttpGunzip g(sink, 0);
            RecordingLog log;
            bool fed = true;
            for (size_t i = 0; i < c.bytes.size() && fed; i += piece)
                fed = g.writeBytes(c.bytes.data() + i, (unsigned)std::min(piece, c.bytes.size() - i), nullptr, log);
            bool done = fed && g.finish(nullptr, log);
            EXPECT_EQ(done, c.ok) << log.text;
            if (c.ok)
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize()), c.out);
            else
                EXPECT_TRUE(log.has("E:Failed to ungzip response data.")) << log.text;
        }
    }
    vorntest::removeTree(dir);
}

TEST(BodyLimitsNginx, LargeGzipBodyWithoutLimit)
{
    // nginx gzips a 24 MB text file on the fly (chunked): read whole without
    // a limit, and refused by a limit below its size.
    if (!vorn_test::haveNginx())
        GTEST_SKIP() << "nginx is not installed";
    vorn_test::NginxServer nginx;
    ASSERT_TRUE(nginx.start());
    std::string text;
    for (int i = 0; text.size() < 24u * 1000 * 1000; ++i)
        text += "line " + std::to_string(i) + " of a long text body that compresses well\n";
    std::ofstream(nginx.www() + "/big.txt", std::ios::binary) << text;
    _clsHttp* h = _clsHttp::createNewCls();
    h->m_control.ReadTimeoutMs = 10000;
    auto fetch = [&](RecordingLog& log, DataBuffer& body) {
        UrlObject u;
        HttpConnection* c = h->getHttpConnectionByUrl(nginx.url("/big.txt").c_str(), u, log);
        SocketParams sp(nullptr);
        h->m_result.clearHttpResultAll();
        return c && c->a_quickReq(h->m_pool, u, "GET", h->m_control, *h, body, h->m_result, sp, log);
    };
    RecordingLog log;
    DataBuffer body;
    EXPECT_TRUE(fetch(log, body)) << log.text;
    EXPECT_TRUE(log.has("I:decompressing GZIP response...")) << log.text;
    ASSERT_EQ(body.getSize(), text.size());
    EXPECT_EQ(std::memcmp(body.getData2(), text.data(), text.size()), 0);

    h->m_control.MaxResponseSize = 10 * 1000 * 1000;
    RecordingLog limited;
    DataBuffer cut;
    EXPECT_FALSE(fetch(limited, cut));
    EXPECT_TRUE(limited.has(kTooLarge)) << limited.text;
    h->deleteSelf();
}

}  // namespace
