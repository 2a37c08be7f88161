// One SFTP object reused across many sessions keeps its memory flat:
// connect, log in, InitializeSftp and disconnect in a loop against the real
// sshd, and against a scripted server that announces thousands of
// extensions. The heap in use (mallinfo2) is compared after a warm-up and at
// the end. VORN_SFTP_RECONNECT_CYCLES sets a longer run (e.g. 2000).
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "SftpTestSupport.h"

using namespace sftp_test;

namespace {

long long heapInUse() { return (long long)mallinfo2().uordblks; }

int cyclesWanted(int byDefault)
{
    const char* v = std::getenv("VORN_SFTP_RECONNECT_CYCLES");
    int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : byDefault;
}

// Runs cycles sessions on one object; the heap after warm cycles and at the
// end, in bytes.
void cycle(ClsSFtp& sftp, int port, const std::string& key, int warm, int cycles, long long& atWarm,
           long long& atEnd)
{
    for (int i = 0; i < cycles; ++i) {
        std::string why;
        ASSERT_TRUE(openSftp(sftp, port, key, &why)) << "cycle " << i << ": " << why;
        sftp.Disconnect();
        if (i + 1 == warm)
            atWarm = heapInUse();
    }
    atEnd = heapInUse();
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
    // Kept extension lists grew the object by about 3.4 kB a session; what
    // is left is below a few hundred bytes a cycle and is the same with a
    // new object each cycle.
    EXPECT_LT((atEnd - atWarm) / (cycles - warm), 1024) << "heap grew from " << atWarm << " to " << atEnd;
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
    EXPECT_LT((atEnd - atWarm) / 6, 4096) << "heap grew from " << atWarm << " to " << atEnd;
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
