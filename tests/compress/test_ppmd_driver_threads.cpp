// One second-PPMd engine object shared by several threads: its lock keeps
// each whole coding to one thread (also under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "compress/PpmdDriver.h"
#include "core/DataBuffer.h"
#include "codec_test_util.h"

using ctest::Bytes;
using ctest::RecordingLog;

namespace {

TEST(PpmdDriver, OneEngineSharedByThreads)
{
    PpmdDriver d;
    Bytes plain = ctest::textBytes(60000, 12);
    DataBuffer src, first;
    ctest::setDb(src, plain);
    RecordingLog firstLog;
    ASSERT_TRUE(d.EncodeDb(src, first, nullptr, firstLog));
    // Coded before any thread starts, this is the reference: if two codings mixed their model
    // state, the bytes would differ from it.
    Bytes want = ctest::toBytes(first);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // The lambda captures by reference, so d, plain, want and wrong must outlive the threads; the
    // joins below ensure that.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 3; ++i) {
                // Buffers and log belong to one round, leaving the engine as the only shared
                // coding state.
                DataBuffer in, out, back;
                ctest::setDb(in, plain);
                RecordingLog log;
                if (!d.EncodeDb(in, out, nullptr, log) || ctest::toBytes(out) != want) ++wrong;
                if (!d.DecodeDb(out, back, nullptr, log) || ctest::toBytes(back) != plain) ++wrong;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
