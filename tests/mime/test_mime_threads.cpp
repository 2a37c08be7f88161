// Views of one MIME document used from several threads at once: each
// thread edits and reads its own part through its own object while others
// append, remove and write the whole document; two objects appending each
// other at the same moment do not wait on each other.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "VnMime.h"

namespace {

std::string multipart(int parts)
{
    std::string t = "Content-Type: multipart/mixed; boundary=\"th\"\r\n\r\n";
    for (int i = 0; i < parts; ++i)
        t += "--th\r\nContent-Type: text/plain\r\n\r\npart " + std::to_string(i) + "\r\n";
    return t + "--th--\r\n";
}

TEST(MimeThreads, PartViewsOfOneDocument)
{
    const int kThreads = 6;
    VnMime doc;
    ASSERT_TRUE(doc.LoadMime(multipart(kThreads).c_str()));
    std::vector<VnMime*> views;
    for (int i = 0; i < kThreads; ++i)
        views.push_back(doc.GetPart(i));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            VnMime* v = views[i];
            for (int k = 0; k < 200; ++k) {
                std::string value = std::to_string(i) + "-" + std::to_string(k);
                if (!v->SetHeaderField("X-Thread", value.c_str()))
                    ++failures;
                const char* back = v->getHeaderField("X-Thread");
                if (!back || value != back)
                    ++failures;
                v->SetBodyFromPlainText(value.c_str());
            }
        });
    }
    threads.emplace_back([&] {
        for (int k = 0; k < 200; ++k) {
            VnMime extra;
            extra.SetBodyFromPlainText("extra");
            doc.AppendPart(extra);
            const char* text = doc.getMime();
            if (!text || std::string(text).find("--th--") == std::string::npos)
                ++failures;
            doc.RemovePart(kThreads);
        }
    });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    for (int i = 0; i < kThreads; ++i) {
        std::string expected = std::to_string(i) + "-199";
        EXPECT_STREQ(views[i]->getHeaderField("X-Thread"), expected.c_str());
        delete views[i];
    }
    EXPECT_EQ(doc.get_NumParts(), kThreads);
}

TEST(MimeThreads, AppendingEachOther)
{
    VnMime a, b;
    ASSERT_TRUE(a.LoadMime(multipart(1).c_str()));
    ASSERT_TRUE(b.LoadMime(multipart(1).c_str()));
    std::thread ta([&] {
        for (int k = 0; k < 100; ++k) {
            a.AppendPart(b);
            a.RemovePart(1);
        }
    });
    std::thread tb([&] {
        for (int k = 0; k < 100; ++k) {
            b.AppendPart(a);
            b.RemovePart(1);
        }
    });
    ta.join();
    tb.join();
    EXPECT_EQ(a.get_NumParts(), 1);
    EXPECT_EQ(b.get_NumParts(), 1);
}

}  // namespace
