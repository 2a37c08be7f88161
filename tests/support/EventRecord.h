// What callbacks on other threads record, and a wait for it.
//
// A task sets its final state (what Wait and Finished see) before it fires
// TaskCompleted on its own thread, so Wait may return while the callback is
// still running. A test that checks what a callback recorded waits for that
// event here, under the record's lock, instead of reading it after Wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vorntest {

class EventRecord {
public:
    // Far beyond what a passing test waits; a test that reaches it fails.
    static constexpr int kDeadlineMs = 60000;

    void add(const std::string& line)
    {
        std::lock_guard<std::mutex> g(m_m);
        m_lines.push_back(line);
        m_cv.notify_all();
    }

    // Runs f under the record's lock, for state a callback sets beside its
    // line; waiters are woken afterwards.
    void update(const std::function<void()>& f)
    {
        std::lock_guard<std::mutex> g(m_m);
        f();
        m_cv.notify_all();
    }

    // Reads state under the record's lock.
    template <typename T>
    T read(const std::function<T()>& f) const
    {
        std::lock_guard<std::mutex> g(m_m);
        return f();
    }

    // Lines recorded so far that begin with prefix.
    int count(const std::string& prefix) const
    {
        std::lock_guard<std::mutex> g(m_m);
        return countLocked(prefix);
    }

    // Waits until at least n lines begin with prefix; false at the deadline.
    bool waitFor(const std::string& prefix, int n = 1, int timeoutMs = kDeadlineMs) const
    {
        std::unique_lock<std::mutex> g(m_m);
        return m_cv.wait_for(g, std::chrono::milliseconds(timeoutMs),
                             [&] { return countLocked(prefix) >= n; });
    }

    // Waits until cond (read under the record's lock) holds; false at the deadline.
    bool waitUntil(const std::function<bool()>& cond, int timeoutMs = kDeadlineMs) const
    {
        std::unique_lock<std::mutex> g(m_m);
        return m_cv.wait_for(g, std::chrono::milliseconds(timeoutMs), cond);
    }

    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> g(m_m);
        return m_lines;
    }

    // What follows prefix in each line that begins with it, in order.
    std::vector<std::string> after(const std::string& prefix) const
    {
        std::lock_guard<std::mutex> g(m_m);
        std::vector<std::string> out;
        for (const auto& l : m_lines)
            if (l.compare(0, prefix.size(), prefix) == 0)
                out.push_back(l.substr(prefix.size()));
        return out;
    }

    bool contains(const std::string& line) const
    {
        std::lock_guard<std::mutex> g(m_m);
        for (const auto& l : m_lines)
            if (l == line)
                return true;
        return false;
    }

    void clear()
    {
        std::lock_guard<std::mutex> g(m_m);
        m_lines.clear();
    }

private:
    int countLocked(const std::string& prefix) const
    {
        int n = 0;
        for (const auto& l : m_lines)
            if (l.compare(0, prefix.size(), prefix) == 0)
                ++n;
        return n;
    }

    mutable std::mutex m_m;
    mutable std::condition_variable m_cv;
    std::vector<std::string> m_lines;
};

}  // namespace vorntest
