// Memory that long replies cost: a POP3 UIDL listing and an SMTP greeting
// of many lines from the scripted server, each read in a forked child whose
// peak resident size is compared with the bytes received.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ChildPeak.h"
#include "VornTestSupport.h"
#include "MailPeers.h"
#include "MailTestSupport.h"
#include "util/ClsStringArray.h"

using namespace vorn_test;

TEST(MailMemory, UidlListingOfManyLinesCostsCloseToItsBytes)
{
    // About 30 bytes a line: 21 MB in all.
    const int kLines = 700000;
    ScriptPeer peer;
    ASSERT_TRUE(peer.start("S +OK ready\nC\nS +OK user\nC\nS +OK logged in\nC\nS +OK\nM " +
                           std::to_string(kLines) + " {n} uid-{n}-abcdefghijklmn\nS .\n"));
    ChildPeak peak = peakInChild([&] {
        ClsRef<ClsMailMan> mm(ClsMailMan::createNewCls());
        localMailMan(*mm, 0, peer.port(), 10);
        Xs user("user"), pw("pw");
        mm->put_PopUsername(user);
        mm->put_PopPassword(pw);
        ClsStringArray* uidls = mm->GetUidls(nullptr);
        if (!uidls)
            return false;
        XString last;
        bool ok = uidls->get_Count() == kLines && uidls->GetString(kLines - 1, last) &&
                  std::string(last.getUtf8()) == "uid-" + std::to_string(kLines - 1) + "-abcdefghijklmn";
        uidls->decRefCount();
        return ok;
    });
    ASSERT_TRUE(peak.ran);
    EXPECT_TRUE(peak.ok) << "all " << kLines << " UIDLs, in order";
    std::printf("UIDL of %d lines: peak rise %ld kB\n", kLines, peak.riseKb);
    // The sanitizers' own bookkeeping makes the figure meaningless there.
    if (!vorntest::underSanitizer()) {
        EXPECT_LT(peak.riseKb, 150 * 1024) << "peak rise " << peak.riseKb << " kB for 21 MB of UIDL lines";
    }
}

TEST(MailMemory, LongSmtpGreetingStaysBounded)
{
    // 7 MB of greeting lines before the last one; the call may refuse so
    // long a greeting, but what it holds meanwhile stays close to its bytes.
    const int kLines = 350000;
    ScriptPeer peer;
    ASSERT_TRUE(peer.start("M " + std::to_string(kLines) + " 220-greeting {n} xxxx\nS 220 ready\nC\n"
                           "S 250 mail.vorn.test\nC\nS 221 bye\n"));
    ChildPeak peak = peakInChild([&] {
        ClsRef<ClsMailMan> mm(ClsMailMan::createNewCls());
        localMailMan(*mm, peer.port(), 0, 10);
        mm->VerifySmtpConnection(nullptr);
        return true;
    });
    ASSERT_TRUE(peak.ran);
    std::printf("SMTP greeting of %d lines: peak rise %ld kB\n", kLines, peak.riseKb);
    // The sanitizers' own bookkeeping makes the figure meaningless there.
    if (!vorntest::underSanitizer()) {
        EXPECT_LT(peak.riseKb, 60 * 1024) << "peak rise " << peak.riseKb << " kB for 7 MB of greeting";
    }
}
