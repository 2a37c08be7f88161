// LIST of 10,000 mailboxes from a real Dovecot comes through the client's
// line caps whole. The folders are made straight in the Maildir; Dovecot
// opens each one as it lists them, which is most of the time taken.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ImapTestSupport.h"
#include "core/XString.h"
#include "imap/ClsImap.h"
#include "imap/ClsMailboxes.h"

using namespace vorn_test;

namespace {

TEST(ImapBigList, DovecotListOfManyMailboxes)
{
    VORN_NEED_DOVECOT(server);
    const int n = 10000;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE(server->createMailbox("Folders.f" + std::to_string(i))) << i;
    std::printf("%d folders made in %.1f s\n", n, secondsSince(t0));
    t0 = std::chrono::steady_clock::now();
    ClsRef<ClsImap> imap;
    ASSERT_TRUE(loginTo(imap.p, *server, 60)) << lastError(imap.p);
    XString ref(""), all("*");
    ClsRef<ClsMailboxes> list(imap->ListMailboxes(ref, all, nullptr));
    ASSERT_TRUE(list.p) << lastError(imap.p);
    std::printf("LIST of %d mailboxes in %.1f s\n", list->get_Count(), secondsSince(t0));
    std::vector<bool> seen((size_t)n, false);
    int found = 0;
    for (int i = 0; i < list->get_Count(); ++i) {
        XString name;
        ASSERT_TRUE(list->GetName((unsigned)i, name));
        std::string s = name.getUtf8();
        if (s.compare(0, 9, "Folders.f") != 0)
            continue;
        int k = std::atoi(s.c_str() + 9);
        ASSERT_TRUE(k >= 0 && k < n && !seen[(size_t)k] && s == "Folders.f" + std::to_string(k)) << s;
        seen[(size_t)k] = true;
        ++found;
    }
    EXPECT_EQ(found, n);
}

}  // namespace
