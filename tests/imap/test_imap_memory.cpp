// Memory a long response costs: a LIST answer of many short lines from a
// scripted server, read in a forked child whose peak resident size is
// compared with the bytes received.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ChildPeak.h"
#include "VornTestSupport.h"
#include "ImapTestSupport.h"
#include "core/XString.h"
#include "imap/ClsImap.h"
#include "imap/ClsMailboxes.h"

using vorn_test::ClsRef;
using vorn_test::ScriptPeer;

TEST(ImapMemory, ListOfManyShortLinesCostsCloseToItsBytes)
{
    const int kLines = 560000;
    ScriptPeer peer;
    // About 19 bytes a line: 10.6 MB in all.
    ASSERT_TRUE(peer.start({"S: * OK ready", "C:", "S: {tag} OK", "C:",
                            "M: " + std::to_string(kLines) + " * LIST () \"/\" m{n}", "S: {tag} OK done"}));
    vorn_test::ChildPeak peak = vorn_test::peakInChild([&] {
        ClsRef<ClsImap> imap;
        imap->put_Port(peer.port());
        imap->put_ReadTimeout(10);
        XString host("127.0.0.1"), u("u"), p("p"), ref(""), all("*");
        if (!imap->Connect(host, nullptr) || !imap->Login(u, p, nullptr))
            return false;
        ClsRef<ClsMailboxes> list(imap->ListMailboxes(ref, all, nullptr));
        if (!list.p)
            return false;
        XString last;
        // The child reports through its result only: check the content here.
        return list->get_Count() == kLines && list->GetName(kLines - 1, last) &&
               std::string(last.getUtf8()) == "m" + std::to_string(kLines - 1);
    });
    ASSERT_TRUE(peak.ran);
    EXPECT_TRUE(peak.ok) << "all " << kLines << " mailboxes, the last one m" << kLines - 1;
    std::printf("LIST of %d lines: peak rise %ld kB\n", kLines, peak.riseKb);
    // The sanitizers' own bookkeeping makes the figure meaningless there.
    if (!vorntest::underSanitizer()) {
        EXPECT_LT(peak.riseKb, 100 * 1024) << "peak rise " << peak.riseKb << " kB for 10.6 MB of lines";
    }
}
