// A failed download never destroys the file it was to replace: nothing is
// opened before an answer below 300 arrives, a whole body replaces the file
// only once complete, and a resumed file is appended to only after a 206
// that continues it. Every public download member is run against the
// recording peer, a closed port and a TLS server nobody trusts.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ClientTestSupport.h"
#include "RecordPeer.h"
#include "VnHttp.h"
#include "VnTask.h"

namespace {

using namespace vorn_test;

const std::string kPrecious = "precious local content\n";

// The pattern of record_peer.py.
std::string recordPattern(size_t n)
{
    std::string out(n, '\0');
    for (size_t i = 0; i < n; ++i)
        out[i] = (char)((i * 7 + i / 251) & 0xFF);
    return out;
}

// The names in a directory.
std::vector<std::string> listDir(const std::string& dir)
{
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

class DownloadSafety : public RecordPeerSuite<DownloadSafety> {
protected:
    // One download member: true when it reported success.
    struct Member {
        const char* name;
        std::function<bool(const std::string& url, const std::string& path)> run;
    };
    static std::vector<Member> members()
    {
        // A blocking member of the client, or the same in its background
        // thread.
        using Blocking = bool (ClsHttp::*)(XString&, XString&, ProgressEvent*);
        auto blocking = [](const char* name, Blocking fn, bool bg) -> Member {
            return {name, [fn, bg](const std::string& u, const std::string& p) {
                        Client h;
                        h->put_ConnectTimeout(3);
                        h->m_control.ReadTimeoutMs = 3000;
                        h->put_UseBgThread(bg);
                        X url(u), path(p);
                        bool ok = ((*h).*fn)(url, path, nullptr);
                        return bg ? ok && waitBg(h) && h->get_BgTaskSuccess() : ok;
                    }};
        };
        // An Async twin of the C++ face, run as its task.
        using Async = VnTask* (VnHttp::*)(const char*, const char*);
        auto async = [](const char* name, Async fn) -> Member {
            return {name, [fn](const std::string& u, const std::string& p) {
                        VnHttp h;
                        h.put_ConnectTimeout(3);
                        h.put_ReadTimeout(3);
                        VnTask* t = (h.*fn)(u.c_str(), p.c_str());
                        bool ok = t && t->Run() && t->Wait(20000) && t->get_TaskSuccess();
                        delete t;
                        return ok;
                    }};
        };
        return {
            blocking("Download", &ClsHttp::Download, false),
            blocking("DownloadAppend", &ClsHttp::DownloadAppend, false),
            blocking("ResumeDownload", &ClsHttp::ResumeDownload, false),
            blocking("Download in the background thread", &ClsHttp::Download, true),
            blocking("ResumeDownload in the background thread", &ClsHttp::ResumeDownload, true),
            async("DownloadAsync", &VnHttp::DownloadAsync),
            async("DownloadAppendAsync", &VnHttp::DownloadAppendAsync),
            async("ResumeDownloadAsync", &VnHttp::ResumeDownloadAsync),
        };
    }
};

TEST_F(DownloadSafety, FailuresLeaveTheLocalFileAsItWas)
{
    std::string closed = "http://127.0.0.1:" + std::to_string(ServerProcess::freePort());
    struct Failure {
        const char* name;
        std::string url;
    } failures[] = {
        {"unreachable", closed + "/x"},
        {"404", peer().url("/file?code=404&size=500")},
        {"500", peer().url("/file?code=500&size=500")},
        {"redirect to a closed port", peer().url("/to?loc=" + closed + "/x")},
        {"redirect to a 404", peer().url("/to?loc=/file%3Fcode%3D404")},
        {"body cut short", peer().url("/cut?size=5000&send=100")},
    };
    for (const Member& m : members()) {
        for (const Failure& f : failures) {
            SCOPED_TRACE(std::string(m.name) + " / " + f.name);
            std::string path = m_dir + "/keep.txt";
            writeFile(path, kPrecious);
            EXPECT_FALSE(m.run(f.url, path));
            std::string now = readText(path);
            bool appends = std::string(m.name).find("Append") != std::string::npos ||
                           std::string(m.name).find("Resume") != std::string::npos;
            if (appends && std::string(f.name) == "body cut short")
                // What arrived of a continuation stays, after the old bytes.
                EXPECT_EQ(now.substr(0, kPrecious.size()), kPrecious);
            else
                EXPECT_EQ(now, kPrecious);
            EXPECT_EQ(listDir(m_dir), std::vector<std::string>{"keep.txt"}) << "no temporary file is left";
        }
    }
}

TEST_F(DownloadSafety, AnUntrustedServerLeavesTheFile)
{
    // openssl s_server with a self-signed certificate: the default
    // certificate check refuses it before any byte of a body.
    bool ok = false;
    runCommand("cd '" + m_dir + "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out c.pem -days 2 "
               "-subj '/CN=127.0.0.1' 2>/dev/null",
               &ok);
    if (!ok)
        GTEST_SKIP() << "openssl could not make a certificate";
    ServerProcess tls;
    int port = ServerProcess::freePort();
    if (!tls.start({"openssl", "s_server", "-accept", std::to_string(port), "-cert", m_dir + "/c.pem", "-key",
                    m_dir + "/k.pem", "-www", "-quiet"}) ||
        !ServerProcess::waitForPort("127.0.0.1", port, 5000))
        GTEST_SKIP() << "openssl s_server did not start";
    std::string keep = m_dir + "/data";
    runCommand("mkdir -p '" + keep + "'");
    for (const Member& m : members()) {
        SCOPED_TRACE(m.name);
        std::string path = keep + "/keep.txt";
        writeFile(path, kPrecious);
        EXPECT_FALSE(m.run("https://127.0.0.1:" + std::to_string(port) + "/", path));
        EXPECT_EQ(readText(path), kPrecious);
        EXPECT_EQ(listDir(keep), std::vector<std::string>{"keep.txt"});
    }
}

TEST_F(DownloadSafety, SuccessesReplaceAppendAndResume)
{
    Client h;
    std::string path = m_dir + "/f.bin";
    X file(path);
    // The URL of a path of the peer, kept for the call it is given to.
    std::vector<std::unique_ptr<X>> urls;
    auto u = [&](const std::string& p) -> X& {
        urls.push_back(std::make_unique<X>(peer().url(p)));
        return *urls.back();
    };

    // A whole body replaces the file; an empty one too.
    writeFile(path, kPrecious);
    ASSERT_TRUE(h->Download(u("/file?size=1000"), file, nullptr)) << h.err();
    EXPECT_EQ(readText(path), recordPattern(1000));
    ASSERT_TRUE(h->Download(u("/file?size=0"), file, nullptr)) << h.err();
    EXPECT_EQ(fileSize(path), 0);
    EXPECT_EQ(listDir(m_dir), std::vector<std::string>{"f.bin"});
    // A name near the longest a file system takes still has room for the
    // temporary file beside it.
    std::string longName = std::string(240, 'n') + ".bin";
    X longPath(m_dir + "/" + longName);
    ASSERT_TRUE(h->Download(u("/file?size=10"), longPath, nullptr)) << h.err();
    EXPECT_EQ(readText(m_dir + "/" + longName), recordPattern(10));
    std::remove((m_dir + "/" + longName).c_str());

    // DownloadAppend adds the body after the old bytes.
    writeFile(path, kPrecious);
    ASSERT_TRUE(h->DownloadAppend(u("/file?size=300"), file, nullptr)) << h.err();
    EXPECT_EQ(readText(path), kPrecious + recordPattern(300));

    // A resume continued by a 206 is appended; one the server answers with
    // the whole file (200) replaces the partial file instead of growing it.
    struct Resume {
        const char* mode;
        int status;
        bool ok;
        size_t partial;
    } resumes[] = {{"honour", 206, true, 400}, {"ignore", 200, true, 400}, {"wrongstart", 206, false, 400}};
    for (const Resume& r : resumes) {
        SCOPED_TRACE(r.mode);
        std::string whole = recordPattern(1000);
        writeFile(path, whole.substr(0, r.partial));
        bool ok = h->ResumeDownload(u(std::string("/range?size=1000&mode=") + r.mode), file, nullptr);
        EXPECT_EQ(ok, r.ok) << h.err();
        EXPECT_EQ(h->get_LastStatus(), r.status);
        EXPECT_EQ(readText(path), r.ok ? whole : whole.substr(0, r.partial));
        auto got = peer().requestsFor("mode=" + std::string(r.mode));
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back().field("Range"), "bytes=400-");
    }
    EXPECT_EQ(listDir(m_dir), std::vector<std::string>{"f.bin"});
}

}  // namespace
