// Honest big answers from a real Dovecot still come through the client's
// line and literal caps: FETCH over a mailbox of 100,000 messages (one
// FETCH response each) and one message of 50 MB in a single literal. The
// mailboxes are written straight into the Maildir; the fetches run in a
// forked child whose peak memory is measured. (LIST of many mailboxes is in
// test_imap_big_list, so the two big server trees are made and removed in
// parallel.)
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ChildPeak.h"
#include "ImapTestSupport.h"
#include "VornTestSupport.h"
#include "core/XString.h"
#include "email/ClsEmailBundle.h"
#include "imap/ClsImap.h"
#include "imap/ClsMessageSet.h"

using namespace vorn_test;

namespace {

// A read time-out long enough for the server to index a new big mailbox.
bool login(ClsImap* imap, DovecotServer& server)
{
    return loginTo(imap, server, 120);
}

bool select(ClsImap* imap, const std::string& box)
{
    XString m(box.c_str());
    return imap->SelectMailbox(m, nullptr);
}

uint64_t fnv1a(const char* p, size_t n)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ (unsigned char)p[i]) * 1099511628211ull;
    return h;
}

// Whether the bundle holds the subjects m0 to m<n-1> once each, in any
// order; runs in the child, so what is wrong goes to its stderr.
bool everySubjectOnce(ClsEmailBundle* bundle, int n)
{
    std::vector<bool> seen((size_t)n, false);
    int count = bundle->get_MessageCount();
    if (count != n) {
        std::fprintf(stderr, "bundle of %d e-mails\n", count);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        ClsRef<ClsEmail> e(bundle->GetEmail(i));
        std::string subject = e.p ? header(e.p, "Subject") : "";
        int k = subject.size() > 1 && subject[0] == 'm' ? std::atoi(subject.c_str() + 1) : -1;
        if (k < 0 || k >= n || seen[(size_t)k]) {
            std::fprintf(stderr, "e-mail %d has subject '%s'\n", i, subject.c_str());
            return false;
        }
        seen[(size_t)k] = true;
    }
    return true;
}

TEST(ImapBigAnswers, DovecotFetchOverManyMessages)
{
    VORN_NEED_DOVECOT(server);
    const int n = 100000;
    const std::string box = "Many";
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(fillMailbox(*server, box, n));
    std::printf("%d messages written in %.1f s\n", n, secondsSince(t0));
    t0 = std::chrono::steady_clock::now();
    {
        // The first SELECT has Dovecot index the mailbox: done here, so the
        // child's figures are the client's.
        ClsRef<ClsImap> imap;
        ASSERT_TRUE(login(imap.p, *server)) << lastError(imap.p);
        ASSERT_TRUE(select(imap.p, box)) << lastError(imap.p);
    }
    std::printf("indexed by the first SELECT in %.1f s\n", secondsSince(t0));
    t0 = std::chrono::steady_clock::now();
    // UID FETCH 1:* (FLAGS): 100,000 FETCH responses.
    ChildPeak uids = peakInChild([&] {
        ClsRef<ClsImap> imap;
        if (!login(imap.p, *server) || !select(imap.p, box))
            return false;
        ClsRef<ClsMessageSet> set(imap->GetAllUids(nullptr));
        markPeak();
        if (!set.p || set->get_Count() != n || !set->get_HasUids())
            return false;
        // Uids of messages found in one sync are 1 to n.
        for (int i = 0; i < n; ++i) {
            if (set->GetId(i) != i + 1)
                return false;
        }
        return true;
    });
    ASSERT_TRUE(uids.ran);
    EXPECT_TRUE(uids.ok) << "uids 1 to " << n;
    std::printf("GetAllUids over %d messages: %.1f s, peak rise %ld kB\n", n, secondsSince(t0), uids.riseKb);
    t0 = std::chrono::steady_clock::now();
    // FETCH 1:100000 of the headers, flags and sizes: a literal in each of
    // 100,000 responses, and an e-mail object per message.
    ChildPeak headers = peakInChild([&] {
        ClsRef<ClsImap> imap;
        if (!login(imap.p, *server) || !select(imap.p, box))
            return false;
        ClsRef<ClsEmailBundle> bundle(imap->FetchSequenceHeaders(1, n, nullptr));
        markPeak();
        return bundle.p && everySubjectOnce(bundle.p, n);
    });
    ASSERT_TRUE(headers.ran);
    EXPECT_TRUE(headers.ok) << "every subject m0 to m" << n - 1 << " once";
    std::printf("FetchSequenceHeaders of %d messages: %.1f s, peak rise %ld kB\n", n, secondsSince(t0),
                headers.riseKb);
    if (!vorntest::underSanitizer()) {
        // About 40 bytes a FETCH line: a few MB of answer and a set of ints.
        EXPECT_LT(uids.riseKb, 64 * 1024) << "GetAllUids";
        // Each message is an e-mail object in the bundle, about 5 kB apiece
        // when made from a header alone; the answer itself is a few MB.
        EXPECT_LT(headers.riseKb, 1024 * 1024) << "FetchSequenceHeaders";
    }
}

TEST(ImapBigAnswers, DovecotFetchOfAFiftyMegabyteMessage)
{
    VORN_NEED_DOVECOT(server);
    // Lines of 76 letters and digits, as a base64 body has, to 50 MB.
    const size_t bodyBytes = 50u * 1024u * 1024u;
    std::string mime = "Subject: big\r\nContent-Type: application/octet-stream\r\n"
                       "Content-Transfer-Encoding: base64\r\n\r\n";
    const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    uint32_t x = 2463534242u;
    mime.reserve(mime.size() + bodyBytes + 80);
    size_t bodyStart = mime.size();
    while (mime.size() - bodyStart < bodyBytes) {
        for (int i = 0; i < 76; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            mime += kAlphabet[x & 63];
        }
        mime += "\r\n";
    }
    const size_t size = mime.size();
    const uint64_t hash = fnv1a(mime.data(), size);
    const std::string box = "Huge";
    ASSERT_TRUE(server->createMailbox(box));
    ASSERT_TRUE(server->addMessage(box, mime));
    std::string().swap(mime);
    ChildPeak whole = peakInChild([&] {
        ClsRef<ClsImap> imap;
        if (!login(imap.p, *server) || !select(imap.p, box))
            return false;
        XString got;
        if (!imap->FetchSingleAsMime(1, false, got, nullptr))
            return false;
        markPeak();
        return got.getSizeUtf8() == size && fnv1a(got.getUtf8(), size) == hash;
    });
    ASSERT_TRUE(whole.ran);
    EXPECT_TRUE(whole.ok) << size << " bytes with their hash";
    std::printf("FetchSingleAsMime of %zu bytes: peak rise %ld kB\n", size, whole.riseKb);
    // The literal, the text made from it and the string handed out.
    if (!vorntest::underSanitizer()) {
        EXPECT_LT(whole.riseKb, (long)(size * 4 / 1024)) << "message of " << size << " bytes";
    }
}

}  // namespace
