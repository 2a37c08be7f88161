// Helpers of the SFTP tests: an SFTP object connected to the suite's test
// sshd, logged in with the user key and with its "sftp" subsystem started.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SshdSuite.h"
#include "core/DataBuffer.h"
#include "sftp/ClsSFtp.h"
#include "ssh/ClsSshKey.h"

namespace sftp_test {

using namespace sshd_test;

// An SFTP object, released with the holder.
struct SftpRef {
    SftpRef() : s(ClsSFtp::createNewCls()) {}
    ~SftpRef()
    {
        if (s)
            s->deleteSelf();
    }
    ClsSFtp* operator->() { return s; }
    ClsSFtp& operator*() { return *s; }
    ClsSFtp* s;
};

// Connects, logs in with the key text and starts SFTP; false with the
// object's log in why.
inline bool openSftp(ClsSFtp& sftp, int port, const std::string& keyText, std::string* why)
{
    ClsSshKey* key = ClsSshKey::createNewCls();
    sftp.put_IdleTimeoutMs(10000);
    bool ok = key->FromOpenSshPrivateKey(X(keyText)) && sftp.Connect(X("127.0.0.1"), port, nullptr) &&
              sftp.AuthenticatePk(X(vorn_test::SshdPeer::user()), *key, nullptr) && sftp.InitializeSftp(nullptr);
    key->deleteSelf();
    if (!ok && why)
        *why = logOf(sftp);
    return ok;
}

// For each test of the suite's sshd, an initialised SFTP object.
class SftpFixture : public SshdSuite {
protected:
    void SetUp() override
    {
        SshdSuite::SetUp();
        if (IsSkipped())
            return;
        std::string why;
        ASSERT_TRUE(openSftp(*sftp, s_sshd->port(), s_keyText, &why)) << why << s_sshd->log();
    }
    // The handle of an opened remote file; empty on failure.
    bool open(XString& h, const std::string& path, const char* access, const char* disposition)
    {
        bool ok = sftp->OpenFile(X(path), X(access), X(disposition), h, nullptr);
        EXPECT_TRUE(ok) << logOf(*sftp);
        return ok;
    }
    std::string log() { return logOf(*sftp); }

    SftpRef sftp;
};

}  // namespace sftp_test
