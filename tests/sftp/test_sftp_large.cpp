// One gigabyte up and down through the SFTP object against OpenSSH's
// sftp-server, compared byte for byte (cmp) with the source. The sshd has
// compression off, as OpenSSH's own clients ask by default: random bytes
// through zlib would only measure zlib.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "SftpTestSupport.h"

using namespace sftp_test;

namespace {

class SftpLargeTest : public SftpFixture {
protected:
    static void SetUpTestSuite() { startSshd({ "Compression no" }); }
    static void TearDownTestSuite() { stopSshd(); }
};

bool sameBytes(const std::string& a, const std::string& b)
{
    bool ok = false;
    vorntest::runCommand("cmp -s '" + a + "' '" + b + "'", &ok);
    return ok;
}

}  // namespace

TEST_F(SftpLargeTest, OneGigabyteBothWaysByteExact)
{
    const std::string src = m_s.path("src"), remote = m_s.path("remote"), back = m_s.path("back");
    bool made = false;
    vorntest::runCommand("head -c 1073741824 /dev/urandom > '" + src + "'", &made);
    ASSERT_TRUE(made);
    ASSERT_TRUE(sftp->UploadFileByName(X(remote), X(src), nullptr)) << log();
    ASSERT_TRUE(sameBytes(src, remote));
    ASSERT_TRUE(sftp->DownloadFileByName(X(remote), X(back), nullptr)) << log();
    ::unlink(remote.c_str());
    EXPECT_TRUE(sameBytes(src, back));
}
