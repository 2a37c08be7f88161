// Progress and abort on a large file for every compression class, through
// the C++ faces and their Async twins: PercentDone reaches 100 exactly once
// and never goes back, and an abort from AbortCheck stops the work early and
// says so in the log. The file (100 MB; less under the sanitizers, which
// slow every byte down) is made sparse at test time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EventRecord.h"
#include "VnBaseProgress.h"
#include "VnBz2.h"
#include "VnCompression.h"
#include "VnGzip.h"
#include "VnTask.h"
#include "VnUnixCompress.h"
#include "VornTestSupport.h"

namespace {

// Runs four compression classes over one file of zeros and judges them by the callbacks they make.
// The fixture creates that file once per suite, and ops() wraps the classes as pairs of callables,
// compression first, because the decompression reads what its partner wrote. A Recorder is the
// callback object: it gathers percentages and abort checks under a lock and can answer a check
// with an abort. The tests then examine copies of what it gathered. A Recorder has to outlive the
// face and the task that report to it, which explains the order of waits and resets in the tests.
const long long kSize = vorntest::underSanitizer() ? (16ll << 20) : (100ll << 20);

// What the events reported, under the record's lock: a task's events come
// from a pool worker, and its TaskCompleted may still run after Wait.
class Recorder : public VnBaseProgress {
public:
    // Detaching has to happen in this destructor: the members are destroyed before the base
    // destructor runs, so a callback arriving in between would touch a dead m_events or
    // m_percents.
    ~Recorder() override { detachProgressImpl(); }
    void PercentDone(int pct, bool* abort) override
    {
        m_events.update([&] { m_percents.push_back(pct); });
        *abort = false;
    }
    void AbortCheck(bool* abort) override
    {
        m_events.update([&] { ++m_checks; });
        *abort = abortNow;
    }
    void TaskCompleted(VnTask&) override { m_events.add("TaskCompleted"); }
    bool waitCompleted() const { return m_events.waitFor("TaskCompleted"); }
    std::vector<int> percents() const
    {
        return m_events.read<std::vector<int>>([&] { return m_percents; });
    }
    int checks() const
    {
        return m_events.read<int>([&] { return m_checks; });
    }
    // AbortCheck reads this outside the lock, so set it before the operation starts.
    bool abortNow = false;

private:
    vorntest::EventRecord m_events;
    std::vector<int> m_percents;
    int m_checks = 0;
};

// Seeks to the end and takes the position as the size. A file that can't be opened gives -1, which
// is below kSize and so also meets the less-than check in the abort test.
long long fileSize(const std::string& p)
{
    FILE* f = std::fopen(p.c_str(), "rb");
    if (!f)
        return -1;
    std::fseek(f, 0, SEEK_END);
    long long n = std::ftell(f);
    std::fclose(f);
    return n;
}

// One file operation of one class: run(in, out) through the face, or a
// task of it when async.
struct Op {
    const char* name;
    std::function<bool(const std::string&, const std::string&, Recorder&, int heartbeat)> sync;
    // The caller owns the returned task and still has to call Run on it. There is no heartbeat
    // argument because the async callables pass 0 to the face.
    std::function<VnTask*(const std::string&, const std::string&, Recorder&)> async;
    bool decompresses;
};

// Returns a new face that the caller must own. The face is given the address of r, not a copy, so
// r has to outlive it.
template <class Face>
Face* faceWith(Recorder& r, int heartbeat)
{
    Face* f = new Face();
    f->put_EventCallbackObject(&r);
    f->put_HeartbeatMs(heartbeat);
    return f;
}

class Progress : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite()
    {
        dir = vorntest::makeTempDir("vn-progress");
        // Zeros compress well, so every codec gets through them quickly.
        int fd = ::open((dir + "/big").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Growing the empty file writes no data, and the gap reads back as zeros: 100ll << 20
        // makes it 104,857,600 bytes long.
        ASSERT_EQ(ftruncate(fd, kSize), 0);
        ::close(fd);
    }
    static void TearDownTestSuite() { vorntest::removeTree(dir); }

    // Builds all four pairs on each call, but a face is created only when a callable runs. A
    // pair's position is the test parameter, so this order, the names in className and the
    // instantiated range have to change together. The async callables capture this and must not
    // outlive the fixture.
    std::vector<std::pair<Op, Op>> ops()
    {
        // Each pair: the compression, then the decompression of its result.
        std::vector<std::pair<Op, Op>> v;
        v.push_back({{"Gzip.CompressFile",
                      [](const std::string& i, const std::string& o, Recorder& r, int hb) {
                          std::unique_ptr<VnGzip> f(faceWith<VnGzip>(r, hb));
                          return f->CompressFile(i.c_str(), o.c_str());
                      },
                      [this](const std::string& i, const std::string& o, Recorder& r) {
                          // Held by the fixture because the lambda returns before the task has
                          // run, and the work still needs its face. A local owner, as in the sync
                          // callable, would delete it too early.
                          gz.reset(faceWith<VnGzip>(r, 0));
                          return gz->CompressFileAsync(i.c_str(), o.c_str());
                      },
                      false},
                     {"Gzip.UncompressFile",
                      [](const std::string& i, const std::string& o, Recorder& r, int hb) {
                          std::unique_ptr<VnGzip> f(faceWith<VnGzip>(r, hb));
                          return f->UncompressFile(i.c_str(), o.c_str());
                      },
                      [this](const std::string& i, const std::string& o, Recorder& r) {
                          gz.reset(faceWith<VnGzip>(r, 0));
                          return gz->UncompressFileAsync(i.c_str(), o.c_str());
                      },
                      true}});
        v.push_back({{"Bz2.CompressFile",
                      [](const std::string& i, const std::string& o, Recorder& r, int hb) {
                          std::unique_ptr<VnBz2> f(faceWith<VnBz2>(r, hb));
                          return f->CompressFile(i.c_str(), o.c_str());
                      },
                      [this](const std::string& i, const std::string& o, Recorder& r) {
                          bz.reset(faceWith<VnBz2>(r, 0));
                          return bz->CompressFileAsync(i.c_str(), o.c_str());
                      },
                      false},
                     {"Bz2.UncompressFile",
                      [](const std::string& i, const std::string& o, Recorder& r, int hb) {
                          std::unique_ptr<VnBz2> f(faceWith<VnBz2>(r, hb));
                          return f->UncompressFile(i.c_str(), o.c_str());
                      },
                      [this](const std::string& i, const std::string& o, Recorder& r) {
                          bz.reset(faceWith<VnBz2>(r, 0));
                          return bz->UncompressFileAsync(i.c_str(), o.c_str());
                      },
                      true}});
        v.push_back({{"UnixCompress.CompressFile",
                      [](const std::string& i, const std::string& o, Recorder& r, int hb) {
                          std::unique_ptr<VnUnixCompress> f(faceWith<VnUnixCompress>(r, hb));
                          return f->CompressFile(i.c_str(), o.c_str());
                      },
                      [this](const std::string& i, const std::string& o, Recorder& r) {
                          uc.reset(faceWith<VnUnixCompress>(r, 0));
                          return uc->CompressFileAsync(i.c_str(), o.c_str());
                      },
                      false},
                     {"UnixCompress.UncompressFile",
                      [](const std::string& i, const std::string& o, Recorder& r, int hb) {
                          std::unique_ptr<VnUnixCompress> f(faceWith<VnUnixCompress>(r, hb));
                          return f->UncompressFile(i.c_str(), o.c_str());
                      },
                      [this](const std::string& i, const std::string& o, Recorder& r) {
                          uc.reset(faceWith<VnUnixCompress>(r, 0));
                          return uc->UncompressFileAsync(i.c_str(), o.c_str());
                      },
                      true}});
        v.push_back({{"Compression.CompressFile",
                      [](const std::string& i, const std::string& o, Recorder& r, int hb) {
                          std::unique_ptr<VnCompression> f(faceWith<VnCompression>(r, hb));
                          f->put_Algorithm("deflate");
                          return f->CompressFile(i.c_str(), o.c_str());
                      },
                      [this](const std::string& i, const std::string& o, Recorder& r) {
                          cm.reset(faceWith<VnCompression>(r, 0));
                          cm->put_Algorithm("deflate");
                          return cm->CompressFileAsync(i.c_str(), o.c_str());
                      },
                      false},
                     {"Compression.DecompressFile",
                      [](const std::string& i, const std::string& o, Recorder& r, int hb) {
                          std::unique_ptr<VnCompression> f(faceWith<VnCompression>(r, hb));
                          f->put_Algorithm("deflate");
                          return f->DecompressFile(i.c_str(), o.c_str());
                      },
                      [this](const std::string& i, const std::string& o, Recorder& r) {
                          cm.reset(faceWith<VnCompression>(r, 0));
                          cm->put_Algorithm("deflate");
                          return cm->DecompressFileAsync(i.c_str(), o.c_str());
                      },
                      true}});
        return v;
    }

    // Equal neighbours count as sorted, so 0, 40, 40, 100 passes, while 40, 30, 100 fails the
    // order check and 0, 100, 100 fails the count. Sorted with 100 at the end also rules out
    // larger values. The emptiness check comes first because back() on an empty vector is
    // undefined.
    static void expectOneHundredOnce(const std::vector<int>& p)
    {
        ASSERT_FALSE(p.empty());
        EXPECT_EQ(std::count(p.begin(), p.end(), 100), 1);
        EXPECT_EQ(p.back(), 100);
        EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
    }

    static std::string dir;
    std::unique_ptr<VnGzip> gz;
    std::unique_ptr<VnBz2> bz;
    std::unique_ptr<VnUnixCompress> uc;
    std::unique_ptr<VnCompression> cm;
};

std::string Progress::dir;

TEST_P(Progress, PercentDoneReachesOneHundredExactlyOnce)
{
    const std::string big = dir + "/big";
    {
        auto pair = ops()[static_cast<size_t>(GetParam())];
        for (int async = 0; async < 2; ++async) {
            const std::string packed = dir + "/packed", back = dir + "/back";
            for (const Op* op : {&pair.first, &pair.second}) {
                SCOPED_TRACE(std::string(op->name) + (async ? " Async" : ""));
                Recorder r;
                const std::string& in = op->decompresses ? packed : big;
                const std::string& out = op->decompresses ? back : packed;
                if (async) {
                    std::unique_ptr<VnTask> t(op->async(in, out, r));
                    ASSERT_NE(t, nullptr);
                    ASSERT_TRUE(t->Run());
                    ASSERT_TRUE(t->Wait(120000));
                    EXPECT_TRUE(t->GetResultBool()) << t->resultErrorText();
                    // Wait can return before the worker has delivered TaskCompleted. As r dies at
                    // the end of this loop turn, the test waits for the event itself before going
                    // on.
                    ASSERT_TRUE(r.waitCompleted());
                } else {
                    ASSERT_TRUE(op->sync(in, out, r, 0));
                }
                // Drops the face of an async pass while r, whose address it was given, still
                // exists. After a sync pass these pointers are already empty.
                gz.reset();
                bz.reset();
                uc.reset();
                cm.reset();
                expectOneHundredOnce(r.percents());
                EXPECT_EQ(r.checks(), 0);   // HeartbeatMs 0 asks for none
            }
            EXPECT_EQ(fileSize(back), kSize);
        }
    }
}

TEST_P(Progress, AnAbortStopsTheWorkAndSaysSo)
{
    const std::string big = dir + "/big";
    {
        auto pair = ops()[static_cast<size_t>(GetParam())];
        const std::string packed = dir + "/apacked", back = dir + "/aback";
        Recorder whole;
        // A complete packed file is needed first, so that the decompression below fails because of
        // the abort and not because of cut-off input. The separate Recorder keeps this run's 100
        // out of the later counts.
        ASSERT_TRUE(pair.first.sync(big, packed, whole, 0));
        for (const Op* op : {&pair.first, &pair.second}) {
            SCOPED_TRACE(op->name);
            Recorder r;
            r.abortNow = true;
            const std::string& in = op->decompresses ? packed : big;
            // One arm is a newly built string, so the conditional yields a temporary either way;
            // binding it to a const reference keeps it alive for the rest of the loop body.
            const std::string& out = op->decompresses ? back : dir + "/aborted";
            EXPECT_FALSE(op->sync(in, out, r, 1));
            EXPECT_GE(r.checks(), 1);
            // The first check already asks for the abort, so this bound lets at most two more
            // arrive before the work stops.
            EXPECT_LE(r.checks(), 3);
            std::vector<int> percents = r.percents();
            EXPECT_EQ(std::count(percents.begin(), percents.end(), 100), 0);
            if (op->decompresses) {
                EXPECT_LT(fileSize(back), kSize);
            }
        }
    }
}

// Turns the parameter into the test's name suffix, so 2 gives UnixCompress. The index isn't
// checked here and relies on the range 0 to 3 given below.
std::string className(const ::testing::TestParamInfo<int>& i)
{
    static const char* const names[] = {"Gzip", "Bz2", "UnixCompress", "Compression"};
    return names[i.param];
}

INSTANTIATE_TEST_SUITE_P(Classes, Progress, ::testing::Range(0, 4), className);

using ProgressLog = Progress;

// Runs once, without a parameter, so GetParam must not be called here. The alias gives it a suite
// name of its own, and the static set-up therefore makes a new directory and large file for it.
TEST_F(ProgressLog, TheAbortIsInTheLog)
{
    Recorder r;
    r.abortNow = true;
    VnGzip g;
    g.put_EventCallbackObject(&r);
    g.put_HeartbeatMs(1);
    EXPECT_FALSE(g.CompressFile((dir + "/big").c_str(), (dir + "/logged.gz").c_str()));
    std::string log = g.lastErrorText();
    EXPECT_NE(log.find("aborted by application"), std::string::npos) << log;
    g.put_EventCallbackObject(nullptr);
}

}  // namespace
