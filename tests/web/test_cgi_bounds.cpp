// The CGI reader against hostile requests, each run in a forked child that
// reads the body from a pipe on its standard input, as a web server feeds a
// CGI program, and reports its peak resident size: a CONTENT_LENGTH far
// beyond the body, a large file part held in memory, a part header that never
// ends, a streamed upload that breaks off (its partial file must not stay
// behind), and SizeLimitKB 0 meaning no limit.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "WebTestSupport.h"
#include "core/XString.h"
#include "web/ClsCgi.h"

namespace {

const long long kMiB = 1 << 20;
// The large part: big enough that holding it twice shows, small enough for
// a quick test.
const long long kBigPart = vorntest::underSanitizer() ? 48 * kMiB : 256 * kMiB;
// Room for the reader's buffers, the allocator and the sanitizers.
const long kSlackKb = vorntest::underSanitizer() ? 64 * 1024 : 24 * 1024;

long peakKb()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// Writes the request body in pieces; returns false once the reader is gone.
using BodyWriter = std::function<bool(const std::function<bool(const std::string&)>& put)>;

struct Request {
    std::string contentType;
    std::string contentLength;  // CONTENT_LENGTH as sent
    BodyWriter body;
    unsigned long sizeLimitKb = 0;
    std::string uploadDir;  // streams into it when not empty
};

struct Outcome {
    bool ok = false;
    long growthKb = -1;
    std::vector<unsigned long long> sizes;
    std::vector<std::string> savedNames;
    unsigned long long rawSize = 0;
    std::string log;
};

// Forks a child that runs ReadRequest over the request; the parent writes
// the body into the child's standard input and reads the outcome back.
Outcome runChild(const Request& req, const std::string& outFile)
{
    int in[2];
    EXPECT_EQ(pipe(in), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(in[1]);
        dup2(in[0], STDIN_FILENO);
        close(in[0]);
        setenv("REQUEST_METHOD", "POST", 1);
        setenv("CONTENT_TYPE", req.contentType.c_str(), 1);
        setenv("CONTENT_LENGTH", req.contentLength.c_str(), 1);
        const long before = peakKb();
        ClsCgi* cgi = ClsCgi::createNewCls();
        cgi->put_SizeLimitKB(req.sizeLimitKb);
        if (!req.uploadDir.empty()) {
            XString dir;
            dir.setFromUtf8(req.uploadDir.c_str());
            cgi->put_UploadDir(dir);
            cgi->put_StreamToUploadDir(true);
        }
        const bool ok = cgi->ReadRequest();
        const long growth = peakKb() - before;
        XString log;
        cgi->get_LastErrorText(log);
        FILE* f = std::fopen(outFile.c_str(), "w");
        std::fprintf(f, "%d %ld %d\n", ok ? 1 : 0, growth, cgi->get_NumUploadFiles());
        for (int i = 0; i < cgi->get_NumUploadFiles(); ++i) {
            XString name;
            cgi->GetUploadFilename(i, name);
            std::fprintf(f, "%lu %s\n", cgi->GetUploadSize(i), name.getUtf8());
        }
        DataBuffer raw;
        cgi->GetRawPostData(raw);
        std::fprintf(f, "%u\n%s", raw.getSize(), log.getUtf8());
        std::fclose(f);
        _exit(0);
    }
    close(in[0]);
    void (*old)(int) = signal(SIGPIPE, SIG_IGN);
    req.body([&](const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t k = write(in[1], bytes.data() + done, bytes.size() - done);
            if (k <= 0)
                return false;
            done += (size_t)k;
        }
        return true;
    });
    close(in[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    signal(SIGPIPE, old);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    Outcome r;
    std::string text = web_test::readText(outFile);
    std::istringstream s(text);
    int ok = 0, n = 0;
    s >> ok >> r.growthKb >> n;
    r.ok = ok == 1;
    for (int i = 0; i < n; ++i) {
        unsigned long long size;
        std::string name;
        s >> size >> name;
        r.sizes.push_back(size);
        r.savedNames.push_back(name);
    }
    s >> r.rawSize;
    std::getline(s, r.log, '\0');
    return r;
}

BodyWriter fixed(const std::string& bytes)
{
    return [bytes](const std::function<bool(const std::string&)>& put) { return put(bytes); };
}

// head, then n bytes of fill in 1 MiB writes, then tail.
BodyWriter filled(const std::string& head, long long n, char fill, const std::string& tail)
{
    return [=](const std::function<bool(const std::string&)>& put) {
        if (!put(head))
            return false;
        const std::string piece((size_t)kMiB, fill);
        for (long long left = n; left > 0; left -= kMiB)
            if (!put(left >= kMiB ? piece : piece.substr(0, (size_t)left)))
                return false;
        return put(tail);
    };
}

const char kType[] = "multipart/form-data; boundary=B0undary";

std::string fileHead(const char* name)
{
    return std::string("--B0undary\r\nContent-Disposition: form-data; name=\"f\"; filename=\"") + name +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
}

bool has(const std::string& log, const char* what)
{
    return log.find(what) != std::string::npos;
}

std::set<std::string> filesIn(const std::string& dir)
{
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

class CgiBounds : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = vorntest::makeTempDir("cgi-bounds");
        m_up = m_dir + "/up";
        ASSERT_EQ(mkdir(m_up.c_str(), 0700), 0);
    }
    void TearDown() override { vorntest::removeTree(m_dir); }
    Outcome run(const Request& r) { return runChild(r, m_dir + "/outcome.txt"); }
    std::string m_dir, m_up;
};

// A CONTENT_LENGTH of gigabytes over a 10-byte body: nothing is set aside
// for what the client announced, and a body that ends short fails, for a
// plain body and a URL-encoded one alike.
TEST_F(CgiBounds, ContentLengthBeyondTheBodyFailsInSmallMemory)
{
    struct Case {
        const char* length;
        const char* type;
    } cases[] = {
        {"3000000000", "application/octet-stream"},
        {"4294967295", "application/octet-stream"},
        {"4294967295", "application/x-www-form-urlencoded"},
        {"11", "application/octet-stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.length) + " " + c.type);
        Request req;
        req.contentType = c.type;
        req.contentLength = c.length;
        req.body = fixed("a=12345678");
        Outcome r = run(req);
        EXPECT_FALSE(r.ok) << r.log;
        EXPECT_LT(r.growthKb, kSlackKb);
        EXPECT_TRUE(has(r.log, "The body ended before CONTENT_LENGTH bytes arrived.")) << r.log;
        EXPECT_TRUE(has(r.log, "bytesReceived: 10")) << r.log;
        EXPECT_EQ(r.rawSize, 0u) << "a short body keeps none of its bytes";
    }
    Request exact;
    exact.contentType = "application/octet-stream";
    exact.contentLength = "10";
    exact.body = fixed("a=12345678");
    Outcome r = run(exact);
    EXPECT_TRUE(r.ok) << r.log;
    EXPECT_EQ(r.rawSize, 10u);
}

// A file part kept in memory costs about its own size: the reader never
// holds it twice while it grows.
TEST_F(CgiBounds, LargeFilePartInMemoryGrowsWithItsBytes)
{
    const std::string head = fileHead("big.bin"), tail = "\r\n--B0undary--\r\n";
    Request req;
    req.contentType = kType;
    req.contentLength = std::to_string(head.size() + kBigPart + tail.size());
    req.body = filled(head, kBigPart, 'x', tail);
    Outcome r = run(req);
    ASSERT_TRUE(r.ok) << r.log;
    ASSERT_EQ(r.sizes.size(), 1u);
    EXPECT_EQ(r.sizes[0], (unsigned long long)kBigPart);
    EXPECT_LT(r.growthKb, (long)(kBigPart / 1024) + kBigPart / 1024 / 8 + kSlackKb) << "the part held twice";
}

// A part header without its CR LF CR LF is refused once it passes the cap,
// with the cap logged, in small memory and without reading the rest.
TEST_F(CgiBounds, EndlessPartHeaderIsCapped)
{
    const long long pad = vorntest::underSanitizer() ? 64 * kMiB : 256 * kMiB;
    const std::string head = "--B0undary\r\nContent-Disposition: form-data; name=\"f\"; filename=\"h.bin\"\r\nX-Pad: ";
    for (bool stream : {true, false}) {
        SCOPED_TRACE(stream ? "streaming" : "in memory");
        Request req;
        req.contentType = kType;
        req.contentLength = std::to_string(head.size() + pad);
        req.body = filled(head, pad, 'a', "");
        if (stream)
            req.uploadDir = m_up;
        Outcome r = run(req);
        EXPECT_FALSE(r.ok);
        EXPECT_LT(r.growthKb, kSlackKb);
        EXPECT_TRUE(has(r.log, "Failed to read HTTP request header.")) << r.log;
        EXPECT_TRUE(has(r.log, "maxPartHeaderBytes: 65536")) << r.log;
        EXPECT_TRUE(filesIn(m_up).empty());
    }
    // A header block of a few kilobytes is still read.
    const std::string longName(8000, 'n');
    const std::string body = "--B0undary\r\nContent-Disposition: form-data; name=\"f\"; filename=\"" + longName +
                             "\"\r\n\r\nabc\r\n--B0undary--\r\n";
    Request ok;
    ok.contentType = kType;
    ok.contentLength = std::to_string(body.size());
    ok.body = fixed(body);
    Outcome r = run(ok);
    EXPECT_TRUE(r.ok) << r.log;
    ASSERT_EQ(r.sizes.size(), 1u);
    EXPECT_EQ(r.sizes[0], 3u);
}

// A streamed upload that breaks off leaves no file the records do not name:
// the part that broke off is removed, the parts completed before it keep
// their files and records.
TEST_F(CgiBounds, BrokenStreamingUploadLeavesNoOrphanFile)
{
    const std::string first = fileHead("a.bin") + "complete\r\n";
    struct Case {
        const char* name;
        std::string head;
        std::set<std::string> left;
    } cases[] = {
        {"boundary never comes", fileHead("e.bin"), {}},
        {"after a complete part", first + fileHead("e.bin"), {"a.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vorntest::removeTree(m_up);
        ASSERT_EQ(mkdir(m_up.c_str(), 0700), 0);
        const long long data = 4999991;
        Request req;
        req.contentType = kType;
        req.contentLength = std::to_string(c.head.size() + data);
        req.body = filled(c.head, data, 'e', "");
        req.uploadDir = m_up;
        Outcome r = run(req);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(has(r.log, "Failed to stream to output file.")) << r.log;
        EXPECT_EQ(filesIn(m_up), c.left);
        EXPECT_EQ(std::set<std::string>(r.savedNames.begin(), r.savedNames.end()), c.left);
    }
}

// SizeLimitKB 0 sets no limit: bodies of megabytes are read whole, plain or
// multipart; a limit below them refuses them.
TEST_F(CgiBounds, SizeLimitZeroIsUnlimited)
{
    const long long n = 6 * kMiB;
    const std::string head = fileHead("m.bin"), tail = "\r\n--B0undary--\r\n";
    for (unsigned long limit : {0ul, 1024ul}) {
        SCOPED_TRACE(limit);
        Request plain;
        plain.contentType = "application/octet-stream";
        plain.contentLength = std::to_string(n);
        plain.body = filled("", n, 'p', "");
        plain.sizeLimitKb = limit;
        Outcome r = run(plain);
        EXPECT_EQ(r.ok, limit == 0) << r.log;
        EXPECT_EQ(r.rawSize, limit == 0 ? (unsigned long long)n : 0u);

        Request multi;
        multi.contentType = kType;
        multi.contentLength = std::to_string(head.size() + n + tail.size());
        multi.body = filled(head, n, 'm', tail);
        multi.sizeLimitKb = limit;
        r = run(multi);
        EXPECT_EQ(r.ok, limit == 0) << r.log;
        EXPECT_EQ(r.sizes, limit == 0 ? std::vector<unsigned long long>{(unsigned long long)n}
                                      : std::vector<unsigned long long>{});
    }
}

}  // namespace
