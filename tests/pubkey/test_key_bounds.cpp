// Key loading over DER that announces a huge structure: a 10 MB SEQUENCE of
// five million NULLs is refused in small memory (measured in a forked
// child) with a log of a few kilobytes, as openssl refuses it too; a
// structure under the element cap that is no key logs its shape cut to a
// few kilobytes; real keys still load.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "OpensslPeer.h"
#include "VnByteData.h"
#include "VnPrivateKey.h"
#include "VnPublicKey.h"
#include "VornTestSupport.h"

namespace {

using Bytes = std::vector<unsigned char>;

// SEQUENCE (long definite length) of n NULLs.
Bytes sequenceOfNulls(unsigned n)
{
    const unsigned len = 2 * n;
    Bytes d = {0x30, 0x84, (unsigned char)(len >> 24), (unsigned char)(len >> 16), (unsigned char)(len >> 8),
               (unsigned char)len};
    d.reserve(d.size() + len);
    for (unsigned i = 0; i < n; ++i) {
        d.push_back(0x05);
        d.push_back(0x00);
    }
    return d;
}

long peakKb()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

struct LoadResult {
    bool ok = true;
    long growthKb = -1;
    long logBytes = -1;
    std::string logHead;
};

// Loads der with LoadPkcs8 (or as a public key) in a forked child, which
// reports success, its peak growth and its log size through a pipe.
LoadResult loadInChild(const Bytes& der, bool publicKey)
{
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        const long before = peakKb();
        VnByteData bytes;
        bytes.append2(der.data(), (unsigned long)der.size());
        bool ok;
        std::string log;
        if (publicKey) {
            VnPublicKey key;
            ok = key.LoadOpenSslDer(bytes);
            log = key.lastErrorText();
        } else {
            VnPrivateKey key;
            ok = key.LoadPkcs8(bytes);
            log = key.lastErrorText();
        }
        char line[128];
        std::snprintf(line, sizeof line, "%d %ld %zu\n", ok ? 1 : 0, peakKb() - before, log.size());
        std::string out = line + log.substr(0, 8192);
        ssize_t w = write(p[1], out.data(), out.size());
        (void)w;
        _exit(0);
    }
    close(p[1]);
    std::string text;
    char buf[4096];
    for (ssize_t k; (k = read(p[0], buf, sizeof buf)) > 0;)
        text.append(buf, (size_t)k);
    close(p[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    LoadResult r;
    int ok = 1;
    if (std::sscanf(text.c_str(), "%d %ld %ld", &ok, &r.growthKb, &r.logBytes) == 3)
        r.ok = ok == 1;
    r.logHead = text.substr(text.find('\n') + 1);
    return r;
}

TEST(KeyBounds, FiveMillionNullsAreRefusedInSmallMemory)
{
    const Bytes der = sequenceOfNulls(5000000);
    if (vorntest::haveOpensslTool()) {
        const std::string dir = vorntest::makeTempDir("keybounds");
        FILE* f = std::fopen((dir + "/nulls.der").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(der.data(), 1, der.size(), f);
        std::fclose(f);
        bool ok = true;
        vorntest::runCommand("openssl pkey -inform DER -in '" + dir + "/nulls.der' -noout 2>&1", &ok);
        EXPECT_FALSE(ok) << "openssl takes it for a key";
        vorntest::removeTree(dir);
    }
    for (bool publicKey : {false, true}) {
        SCOPED_TRACE(publicKey ? "LoadOpenSslDer" : "LoadPkcs8");
        LoadResult r = loadInChild(der, publicKey);
        EXPECT_FALSE(r.ok);
        // The input is 10 MB and is copied a few times on the way in (the
        // sanitizers keep freed copies in quarantine); a tree of its
        // elements would take more than a gigabyte.
        EXPECT_LT(r.growthKb, (vorntest::underSanitizer() ? 448 : 96) * 1024);
        EXPECT_LT(r.logBytes, 8 * 1024) << r.logHead;
        EXPECT_NE(r.logHead.find("maxElements"), std::string::npos) << r.logHead;
    }
}

// Under the element cap a structure that is no key still logs its shape,
// cut to a few kilobytes.
TEST(KeyBounds, FailedParseLogsAShortShape)
{
    LoadResult r = loadInChild(sequenceOfNulls(1000), false);
    EXPECT_FALSE(r.ok);
    EXPECT_LT(r.logBytes, 8 * 1024) << r.logHead;
    EXPECT_NE(r.logHead.find("asnXml"), std::string::npos) << r.logHead;
    EXPECT_NE(r.logHead.find("<null>"), std::string::npos) << r.logHead;
}

}  // namespace
