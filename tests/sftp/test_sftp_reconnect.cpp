// One SFTP object reused across many sessions keeps its memory flat:
// connect, log in, InitializeSftp and disconnect in a loop against the real
// sshd, and against a scripted server that announces thousands of
// extensions. The heap in use (mallinfo2) is compared after a warm-up and at
// the end. VORN_SFTP_RECONNECT_CYCLES sets a longer run (e.g. 2000).
//
// Each run of sessions is made on a thread of its own and the heap is read
// once it has ended: glibc keeps freed small blocks in a per-thread cache
// (tcache, up to 7 blocks for each size up to 1 kB, about 240 kB a thread)
// that mallinfo2 counts as in use, and which fills slowly as a session frees
// blocks of sizes it has not met before. A thread's exit hands its cache
// back, so what is left is only what the process holds.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "SftpTestSupport.h"

using namespace sftp_test;

namespace {

long long heapInUse() { return (long long)mallinfo2().uordblks; }

// What a session may leave on the heap, averaged over the measured ones:
// a few hundred bytes a session kept anywhere in the process fails.
const long long kMaxGrowthPerSession = 64;

int cyclesWanted(int byDefault)
{
    const char* v = std::getenv("VORN_SFTP_RECONNECT_CYCLES");
    int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : byDefault;
}

// Runs sessions first to last on one object, on a thread of its own; the
// heap after the thread has ended, in bytes.
long long sessionsOnThread(ClsSFtp& sftp, int port, const std::string& key, int first, int last)
{
    std::thread t([&] {
        for (int i = first; i < last; ++i) {
            std::string why;
            ASSERT_TRUE(openSftp(sftp, port, key, &why)) << "cycle " << i << ": " << why;
            sftp.Disconnect();
        }
    });
    t.join();
    return heapInUse();
}

// Runs cycles sessions on one object; the heap after warm cycles and at the
// end, in bytes.
void cycle(ClsSFtp& sftp, int port, const std::string& key, int warm, int cycles, long long& atWarm,
           long long& atEnd)
{
    atWarm = sessionsOnThread(sftp, port, key, 0, warm);
    if (::testing::Test::HasFatalFailure())
        return;
    atEnd = sessionsOnThread(sftp, port, key, warm, cycles);
}

class SftpReconnect : public SshdSuite {
protected:
    static void SetUpTestSuite() { startSshd({}); }
    static void TearDownTestSuite() { stopSshd(); }
};

TEST_F(SftpReconnect, ReusedObjectStaysFlatAgainstSshd)
{
    const int cycles = cyclesWanted(40), warm = cycles / 5;
    SftpRef sftp;
    long long atWarm = 0, atEnd = 0;
    cycle(*sftp, s_sshd->port(), s_keyText, warm, cycles, atWarm, atEnd);
    std::printf("heap after %d cycles %lld B, after %d cycles %lld B\n", warm, atWarm, cycles, atEnd);
    // Kept extension lists grew the object by about 3.4 kB a session.
    EXPECT_LT((atEnd - atWarm) / (cycles - warm), kMaxGrowthPerSession)
        << "heap grew from " << atWarm << " to " << atEnd;
}

class SftpManyExtensions : public SshdSuite {
protected:
    static void SetUpTestSuite()
    {
        s_dir = vorntest::makeTempDir("vn-sftp-ext");
        std::ofstream(s_dir + "/mode") << "manyext\n";
        startSshd({"Subsystem sftp /usr/bin/python3 " + std::string(VORN_SOURCE_DIR) +
                   "/tests/sftp/peers/fake_sftp_server.py " + s_dir + "/mode " + s_dir + "/requests"});
    }
    static void TearDownTestSuite()
    {
        stopSshd();
        vorntest::removeTree(s_dir);
    }
    static inline std::string s_dir;
};

TEST_F(SftpManyExtensions, AnnouncedExtensionsAreNotKept)
{
    SftpRef sftp;
    long long atWarm = 0, atEnd = 0;
    // 4,000 extensions a session: kept, they would add about 300 kB each time.
    cycle(*sftp, s_sshd->port(), s_keyText, 2, 8, atWarm, atEnd);
    EXPECT_LT((atEnd - atWarm) / 6, kMaxGrowthPerSession)
        << "heap grew from " << atWarm << " to " << atEnd;
    // The extension the client uses is still taken, and the log stays short.
    std::string why;
    ASSERT_TRUE(openSftp(*sftp, s_sshd->port(), s_keyText, &why)) << why;
    XString charset;
    sftp->get_FilenameCharset(charset);
    EXPECT_STREQ(charset.getUtf8(), "iso-8859-1");
    std::string log = logOf(*sftp);
    EXPECT_NE(log.find("maxLoggedExtensions"), std::string::npos) << log.substr(0, 2000);
    EXPECT_EQ(log.find("x-100@vorn.test"), std::string::npos);
    EXPECT_LT(log.size(), 64u * 1024);
}

}  // namespace
