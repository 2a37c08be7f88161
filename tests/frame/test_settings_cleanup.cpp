// VnSettings::cleanupMemory at the end of a process: the pool stops with
// work still queued, the finalised singletons refuse further work, the
// tables that may be rebuilt are, and the process exits cleanly. Each case
// runs in a child process, since the clean-up is for good.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>

#include "EventRecord.h"
#include "VnBaseProgress.h"
#include "VnSettings.h"
#include "cert/SysTrustedRoots.h"
#include "cert/TrustedRoots.h"
#include "compress/VornDeflate.h"
#include "compress/ZipCRC.h"
#include "core/DataBuffer.h"
#include "crypto/VornRand.h"
#include "encoding/EncodingConvert.h"
#include "frame/VnBaseCb.h"
#include "frame/vnThreadPool.h"
#include "net/DnsCache.h"
#include "test_task_support.h"
#include "web/ClsCache.h"

using namespace tasktest;

namespace {

// Runs body in a child process; body reports a failed step by exiting with
// that step's number. Returns the child's exit status, or -1 when it died
// of a signal or had to be killed after two minutes.
int runInChild(const std::function<void()>& body)
{
    pid_t pid = fork();
    if (pid < 0)
        return -2;
    if (pid == 0) {
        body();
        std::exit(0);  // static destructors run: part of exiting cleanly
    }
    int status = 0;
    for (int i = 0; i < 120000; ++i) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(1000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

#define CHILD_CHECK(cond, code) \
    do {                        \
        if (!(cond))            \
            std::_Exit(code);   \
    } while (0)

const unsigned char kCheck[] = "123456789";
const unsigned kCheckCrc = 0xCBF43926u;  // CRC-32 check value of "123456789"

bool crcOk() { return ZipCRC::getCRC(kCheck, 9, nullptr) == kCheckCrc; }

// 0x80 in windows-1252 is the euro sign, which only the code-page table knows.
bool charsetOk()
{
    EncodingConvert conv;
    LogNull log;
    DataBuffer out;
    const unsigned char euro = 0x80;
    return conv.EncConvert(1252, 65001, &euro, 1, out, log) && out.equals2("\xE2\x82\xAC", 3);
}

bool inflateOk(const DataBuffer& packed, const DataBuffer& plain)
{
    LogNull log;
    DataBuffer out;
    return VornDeflate::inflateDb(false, packed, out, false, nullptr, log) && out.equals(plain);
}

// Counts the abort checks that reach it; answers no abort. The running
// task's TaskCompleted may still come when the child ends, so it detaches
// (waiting for a running event) before its members go.
class CountingProgress : public VnBaseProgress {
public:
    ~CountingProgress() override { detachProgressImpl(); }
    using VnBaseProgress::AbortCheck;
    bool AbortCheck() override
    {
        m_events.update([&] { ++m_checks; });
        return false;
    }
    bool waitForCheck()
    {
        return m_events.waitUntil([&] { return m_checks > 0; });
    }

private:
    vorntest::EventRecord m_events;  // its lock guards m_checks
    int m_checks = 0;
};

}  // namespace

TEST(SettingsCleanupTest, StopsThePoolWithTasksQueuedAndFreesEverything)
{
    int rc = runInChild([] {
        LogNull log;
        // Build every process-wide table first.
        DataBuffer plain;
        plain.append("cleanup cleanup cleanup of the fixed Huffman tables", 51);
        DataBuffer packed;
        CHILD_CHECK(VornDeflate::deflateDb(false, plain, packed, 6, false, nullptr, log), 10);
        CHILD_CHECK(inflateOk(packed, plain), 11);
        CHILD_CHECK(crcOk(), 12);
        CHILD_CHECK(charsetOk(), 13);
        DataBuffer rnd;
        CHILD_CHECK(VornRand::randomBytes(16, rnd), 14);
        DnsCache::m_dnsCachingEnabled = true;
        DnsCache::dnsCacheInsert("host.example", "192.0.2.1");
        StringBuffer ip;
        CHILD_CHECK(DnsCache::dnsCacheLookup("host.example", ip), 15);
        CHILD_CHECK(TrustedRoots::checkInitialize(), 16);
        CHILD_CHECK(SysTrustedRoots::checkInitialize(), 17);
        CHILD_CHECK(ClsCache::checkInitialize(), 18);

        // One worker, held inside its task, so the rest stay queued. The
        // running task reports to an application callback object.
        _vnThreadPool::setThreadPoolLogPath("/dev/null");
        _vnThreadPool::setThreadPoolSize(1);
        Ref<ClsTestWorker> caller(new ClsTestWorker());
        Gate gate;
        CountingProgress progress;
        Ref<ClsTask> running(makeBlockTask(caller.get(), &gate));
        running->setAppProgressEvent(VnBaseCb::createNewObject(progress.getProgressImpl()));
        CHILD_CHECK(running->Run(), 20);
        CHILD_CHECK(waitFor([&] { return running->get_StatusInt() == kTaskRunning; }), 21);
        CHILD_CHECK(progress.waitForCheck(), 22);
        // Block holds its object's lock for the whole run: queue the rest on
        // another object.
        Ref<ClsTestWorker> other(new ClsTestWorker());
        ExtPtrArrayRc queued;
        for (int i = 0; i < 20; ++i) {
            ClsTask* t = makeTask(other.get(), fn_testworker_double);
            t->pushIntArg(i);
            CHILD_CHECK(t->Run(), 23);
            queued.appendRefCounted(t);
        }
        CHILD_CHECK(_vnThreadPool::numWaitingTasks() > 0, 24);

        VnSettings::cleanupMemory();

        // The pool: stopped for good, the queue canceled, no new runs.
        CHILD_CHECK(_vnThreadPool::isFinalized(), 30);
        CHILD_CHECK(!_vnThreadPool::poolExists(), 31);
        XString path;
        CHILD_CHECK(!_vnThreadPool::getThreadPoolLogPath(path), 32);
        for (int i = 0; i < queued.getSize(); ++i) {
            ClsTask* t = static_cast<ClsTask*>(queued.elementAt(i));
            CHILD_CHECK(t->get_StatusInt() == kTaskCanceled, 33);
        }
        Ref<ClsTask> late(makeTask(other.get(), fn_testworker_double));
        late->pushIntArg(1);
        CHILD_CHECK(!late->Run(), 34);

        // The finalised singletons refuse work.
        CHILD_CHECK(DnsCache::isFinalized(), 40);
        DnsCache::dnsCacheInsert("host.example", "192.0.2.2");
        CHILD_CHECK(!DnsCache::dnsCacheLookup("host.example", ip), 41);
        DnsCache::dnsCacheClear();
        CHILD_CHECK(TrustedRoots::isFinalized() && !TrustedRoots::checkInitialize(), 42);
        CHILD_CHECK(TrustedRoots::getNumRoots() == 0, 43);
        CHILD_CHECK(SysTrustedRoots::isFinalized() && !SysTrustedRoots::checkInitialize(), 44);
        CHILD_CHECK(ClsCache::isFinalized() && !ClsCache::checkInitialize(), 45);
        CHILD_CHECK(VornRand::m_finalized.load(), 46);
        CHILD_CHECK(!VornRand::randomBytes(16, rnd), 47);

        // The tables are built again on next use.
        CHILD_CHECK(crcOk(), 50);
        CHILD_CHECK(inflateOk(packed, plain), 51);
        CHILD_CHECK(charsetOk(), 52);

        // A second call finds nothing left to do.
        VnSettings::cleanupMemory();
        CHILD_CHECK(crcOk(), 53);

        // The running task still finishes, on its worker.
        gate.open();
        CHILD_CHECK(waitFor([&] { return running->get_StatusInt() == kTaskCompleted; }), 60);
        CHILD_CHECK(running->get_TaskSuccess(), 61);
        queued.removeAllObjects();
    });
    EXPECT_EQ(rc, 0) << "the child failed at step " << rc;
}

TEST(SettingsCleanupTest, InAProcessThatBuiltNothing)
{
    int rc = runInChild([] {
        VnSettings::cleanupMemory();
        CHILD_CHECK(DnsCache::isFinalized(), 10);
        CHILD_CHECK(!TrustedRoots::checkInitialize(), 11);
        // The disk cache finalises only a lock table that exists, so a
        // process that never used it can still start it, and the next
        // cleanup takes it down.
        CHILD_CHECK(ClsCache::checkInitialize(), 12);
        CHILD_CHECK(crcOk(), 13);
        CHILD_CHECK(charsetOk(), 14);
        VnSettings::cleanupMemory();
        CHILD_CHECK(!ClsCache::checkInitialize(), 15);
    });
    EXPECT_EQ(rc, 0) << "the child failed at step " << rc;
}
