// Compressing in the background: CompressBytesAsync returns a task, Run
// queues it on the library's thread pool, Wait blocks until it is finished,
// and the callback object hears from the pool thread meanwhile.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "VnBaseProgress.h"
#include "VnByteData.h"
#include "VnCompression.h"
#include "VnString.h"
#include "VnTask.h"

namespace {

// Events arrive on a pool thread: they are noted under a lock and printed
// by the main thread once the task is over.
class Progress : public VnBaseProgress {
public:
    using VnBaseProgress::AbortCheck;
    using VnBaseProgress::PercentDone;

    // Before the members go: no event may arrive halfway through.
    ~Progress() override { detachProgressImpl(); }

    bool PercentDone(int pctDone) override
    {
        note("PercentDone " + std::to_string(pctDone));
        return false;  // true would abort the compression
    }
    bool AbortCheck() override
    {
        note("AbortCheck");
        return false;
    }
    void ProgressInfo(const char* name, const char* value) override
    {
        note(std::string("ProgressInfo ") + name + "=" + value);
    }
    void TaskCompleted(VnTask& task) override
    {
        VnString status;
        task.get_Status(status);
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.push_back(std::string("TaskCompleted status=") + status.getUtf8());
        m_completed = true;
        m_completedChanged.notify_all();
    }

    // TaskCompleted comes after the final state that Wait sees, on the pool
    // thread: false when it has not come within ms milliseconds.
    bool waitCompleted(int ms)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_completedChanged.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_completed; });
    }
    std::vector<std::string> events()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events;
    }

private:
    void note(const std::string& what)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.push_back(what);
    }

    std::mutex m_lock;
    std::condition_variable m_completedChanged;
    std::vector<std::string> m_events;
    bool m_completed = false;
};

}  // namespace

int main()
{
    std::printf("VnTask, VnBaseProgress: an Async call with a progress callback\n");
    // Some text worth compressing: a few hundred repetitive log lines.
    std::string text;
    for (int i = 0; i < 500; ++i)
        text += "2026-01-01 12:00:" + std::to_string(i % 60) + " service started, worker " + std::to_string(i % 7) + "\n";
    VnByteData input;
    input.append2(text.data(), text.size());

    VnCompression compress;
    compress.put_Algorithm("deflate");
    compress.put_HeartbeatMs(1);
    Progress progress;
    compress.put_EventCallbackObject(&progress);

    // The task takes the input's bytes with it: input is empty afterwards.
    VnTask* task = compress.CompressBytesAsync(input);
    if (!task) {
        std::printf("CompressBytesAsync failed:\n%s\n", compress.lastErrorText());
        return 1;
    }
    std::printf("input after the call: %lu bytes\n", input.getSize());
    std::printf("task %d is %s\n", task->get_TaskId(), task->status());

    if (!task->Run() || !task->Wait(30000)) {
        std::printf("the task did not finish:\n%s\n", task->lastErrorText());
        delete task;
        return 1;
    }
    // The result is there once Wait returns; TaskCompleted may still be on its way.
    if (!progress.waitCompleted(30000))
        std::printf("TaskCompleted did not arrive\n");

    VnByteData compressed;
    bool ok = task->get_TaskSuccess() && task->GetResultBytes(compressed);
    std::printf("task %s, result type %s, success %s\n", task->status(), task->resultType(), ok ? "yes" : "no");
    if (!ok)
        std::printf("%s\n", task->resultErrorText());
    delete task;

    std::printf("callbacks received:\n");
    for (const std::string& e : progress.events())
        std::printf("  %s\n", e.c_str());
    if (!ok)
        return 1;

    // Back again, this time blocking, to show the bytes are the input's.
    compress.put_EventCallbackObject(nullptr);
    VnByteData restored;
    if (!compress.DecompressBytes(compressed, restored)) {
        std::printf("DecompressBytes failed:\n%s\n", compress.lastErrorText());
        return 1;
    }
    bool same = restored.getSize() == text.size() &&
                std::string(reinterpret_cast<const char*>(restored.getData()), restored.getSize()) == text;
    std::printf("%zu bytes compressed to %lu, restored %s\n", text.size(), compressed.getSize(),
                same ? "intact" : "DIFFERENT");
    return same ? 0 : 1;
}
