// The process-wide tables on a cold start: sixteen threads convert through
// the same pages at once, before any table exists. Every thread must see
// the same results, one published table per slot, and cleanupMemory must
// leave the tables to be built again with the same results. This program
// holds only this test, so the tables really are cold.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/DataBuffer.h"
#include "encoding/EncodingConvert.h"
#include "encoding/EncodingConvertTables.h"
#include "frame/LogBase.h"

namespace {

using Bytes = std::vector<unsigned char>;

const int kPages[] = {932, 936, 949, 950, 1361, 10001, 51932, 51936, 51949, 52936,
                      1252, 1251, 37, 1047, 28592, 437, 866, 20866, 10000, 21866};

// Text with characters of every page above, in UTF-8.
const char kText[] =
    "Grüße, добрый день, Ελλάδα, Łódź. 日本語のテキスト、ｶﾀｶﾅ。中文简体字，繁體中文。"
    "한국어 텍스트입니다. ~\\|[]{}@#$%^&*() 0123456789";

Bytes convert(int from, int to, const Bytes& in)
{
    EncodingConvert ec;
    DataBuffer out;
    LogNull log;
    ec.EncConvert(from, to, in.data(), (unsigned)in.size(), out, log);
    const unsigned char* p = out.getData2();
    return p ? Bytes(p, p + out.getSize()) : Bytes();
}

// For each page: the text written in it, and that read back as UTF-8.
std::vector<Bytes> runAll()
{
    Bytes text(kText, kText + sizeof(kText) - 1);
    std::vector<Bytes> res;
    for (int cp : kPages) {
        Bytes encoded = convert(65001, cp, text);
        res.push_back(encoded);
        res.push_back(convert(cp, 65001, encoded));
    }
    return res;
}

TEST(CodePageTablesColdStart, SixteenThreadsBuildAndShare)
{
    for (int cp : kPages) {
        ASSERT_EQ(publishedHashFromUnicode(cp), nullptr) << cp;
        ASSERT_EQ(publishedHashToUnicode(cp), nullptr) << cp;
        ASSERT_EQ(publishedSbcsToUnicode(cp), nullptr) << cp;
    }

    const int kThreads = 16;
    std::vector<std::vector<Bytes>> results(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            results[t] = runAll();
        });
    }
    for (auto& th : threads) th.join();

    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(results[t], results[0]) << "thread " << t;
    // Each page wrote something and read it back.
    for (size_t i = 0; i < results[0].size(); ++i) EXPECT_FALSE(results[0][i].empty()) << i;

    for (int cp : kPages) {
        const void* from = publishedHashFromUnicode(cp);
        EXPECT_NE(from, nullptr) << cp;
        bool single = codePageTableKind(cp) == kCpSingleByte;
        const void* to = single ? (const void*)publishedSbcsToUnicode(cp) : (const void*)publishedHashToUnicode(cp);
        EXPECT_NE(to, nullptr) << cp;
    }
    // HZ reads and writes through the tables of 936.
    EXPECT_EQ(publishedHashFromUnicode(52936), publishedHashFromUnicode(936));

    EncodingConvert::cleanupMemory();
    for (int cp : kPages) {
        EXPECT_EQ(publishedHashFromUnicode(cp), nullptr) << cp;
        EXPECT_EQ(publishedHashToUnicode(cp), nullptr) << cp;
        EXPECT_EQ(publishedSbcsToUnicode(cp), nullptr) << cp;
    }
    EXPECT_EQ(runAll(), results[0]);
    EncodingConvert::cleanupMemory();
}

}  // namespace
