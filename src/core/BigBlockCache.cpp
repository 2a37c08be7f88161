#include "core/BigBlockCache.h"

#include <chrono>
#include <new>
#include <system_error>
#include <thread>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#include <signal.h>
#define VN_BLOCKS_POSIX 1
#endif

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
// Kept blocks are poisoned under AddressSanitizer, so that a use of a block
// after its owner gave it back is still reported.
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(p, n) ((void)(p), (void)(n))
#define ASAN_UNPOISON_MEMORY_REGION(p, n) ((void)(p), (void)(n))
#endif

double BigBlockCache::steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

BigBlockCache::BigBlockCache(size_t minBytes, size_t maxBlocks, size_t maxBytes, double keepSeconds, Clock clock,
                             bool sweeper)
    : m_minBytes(minBytes),
      m_maxBlocks(maxBlocks < kBlockLimit ? maxBlocks : kBlockLimit),
      m_maxBytes(maxBytes),
      m_clock(clock ? clock : steadySeconds),
      m_sweeper(sweeper),
      m_keepSeconds(keepSeconds),
      m_sweeping(false),
      m_stopping(false),
      m_blocks(),
      m_count(0),
      m_bytes(0)
{
}

BigBlockCache::~BigBlockCache()
{
    stopSweeper();
    clear();
}

void BigBlockCache::stopSweeper()
{
    std::unique_lock<std::mutex> hold(m_lock);
    m_stopping = true;
    m_wake.notify_all();
    m_wake.wait(hold, [this] { return !m_sweeping; });
}

BigBlockCache& BigBlockCache::shared()
{
    // Built in place and never destroyed: DataBuffers of static lifetime
    // give their blocks back after any destructor order.
    alignas(BigBlockCache) static unsigned char storage[sizeof(BigBlockCache)];
    static BigBlockCache* cache = [] {
        BigBlockCache* c = new (storage) BigBlockCache(kSharedMinBytes, 8, size_t(1) << 30, 1.0, steadySeconds, true);
#if defined(VN_BLOCKS_POSIX)
        (void)pthread_atfork(forkPrepare, forkParent, forkChild);
#endif
        return c;
    }();
    // The sweeper runs the library's code: it is stopped at exit, and when
    // a program unloads the library, before the code goes. Blocks given
    // back after that are freed by the gives and takes.
    struct SweeperStop {
        ~SweeperStop() { cache->stopSweeper(); }
    };
    static SweeperStop stop;
    return *cache;
}

// fork copies the lock as some thread may hold it and no thread but the
// caller: the lock is taken around the fork, and the child, whose sweeper
// is gone, starts one of its own when it next keeps a block.
void BigBlockCache::forkPrepare()
{
    shared().m_lock.lock();
}

void BigBlockCache::forkParent()
{
    shared().m_lock.unlock();
}

void BigBlockCache::forkChild()
{
    BigBlockCache& c = shared();
    // The parent's sweeper may have been waiting on m_wake; a waiter that
    // does not exist in the child must not be waited for.
    new (&c.m_wake) std::condition_variable();
    c.m_sweeping = false;
    c.m_lock.unlock();
}

void BigBlockCache::release(const Block& b)
{
    ASAN_UNPOISON_MEMORY_REGION(b.p, b.n);
    delete[] b.p;
}

BigBlockCache::Block BigBlockCache::removeAt(size_t i)
{
    const Block b = m_blocks[i];
    for (size_t k = i + 1; k < m_count; ++k)
        m_blocks[k - 1] = m_blocks[k];
    --m_count;
    m_bytes -= b.n;
    return b;
}

size_t BigBlockCache::removeStale(double now, Block* out)
{
    size_t n = 0;
    for (size_t i = 0; i < m_count;) {
        if (now - m_blocks[i].keptAt >= m_keepSeconds)
            out[n++] = removeAt(i);
        else
            ++i;
    }
    return n;
}

size_t BigBlockCache::sweep()
{
    Block stale[kBlockLimit];
    size_t n;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        n = removeStale(m_clock(), stale);
    }
    for (size_t i = 0; i < n; ++i)
        release(stale[i]);
    return n;
}

void BigBlockCache::sweepIfUnswept()
{
    Block stale[kBlockLimit];
    size_t n = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_sweeping)
            n = removeStale(m_clock(), stale);
    }
    for (size_t i = 0; i < n; ++i)
        release(stale[i]);
}

bool BigBlockCache::sweeperWanted()
{
    if (!m_sweeper || m_sweeping || m_stopping || m_count == 0)
        return false;
    m_sweeping = true;
    return true;
}

void BigBlockCache::startSweeper()
{
    bool started = false;
#if defined(VN_BLOCKS_POSIX)
    // The thread takes no signal meant for the application's own threads.
    sigset_t all, old;
    sigfillset(&all);
    const bool masked = pthread_sigmask(SIG_SETMASK, &all, &old) == 0;
#endif
    try {
        std::thread([this] { sweeperLoop(); }).detach();
        started = true;
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
#if defined(VN_BLOCKS_POSIX)
    if (masked)
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
#endif
    if (!started) {
        // Without a thread the gives and takes free stale blocks.
        std::lock_guard<std::mutex> hold(m_lock);
        m_sweeping = false;
        m_wake.notify_all();
    }
}

void BigBlockCache::sweeperLoop()
{
    std::unique_lock<std::mutex> hold(m_lock);
    while (!m_stopping && m_count > 0) {
        const double now = m_clock();
        Block stale[kBlockLimit];
        const size_t n = removeStale(now, stale);
        if (n) {
            // delete[] of a big block unmaps it: not under the lock.
            hold.unlock();
            for (size_t i = 0; i < n; ++i)
                release(stale[i]);
            hold.lock();
            continue;
        }
        // m_blocks[0], kept first, is the next whose time is up.
        double wait = m_blocks[0].keptAt + m_keepSeconds - now;
        if (wait < 0.001)
            wait = 0.001;
        m_wake.wait_for(hold, std::chrono::duration<double>(wait));
    }
    m_sweeping = false;
    m_wake.notify_all();
}

unsigned char* BigBlockCache::take(size_t n)
{
    if (n < m_minBytes || n == 0)
        return nullptr;
    Block got = {nullptr, 0, 0};
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (size_t i = m_count; i-- > 0;) {
            if (m_blocks[i].n == n) {
                got = removeAt(i);
                break;
            }
        }
    }
    sweepIfUnswept();
    if (got.p)
        ASAN_UNPOISON_MEMORY_REGION(got.p, got.n);
    return got.p;
}

void BigBlockCache::give(unsigned char* p, size_t n)
{
    if (!p)
        return;
    if (n < m_minBytes || n > m_maxBytes || m_maxBlocks == 0) {
        delete[] p;
        return;
    }
    ASAN_POISON_MEMORY_REGION(p, n);
    Block dropped[kBlockLimit + 1];
    size_t numDropped = 0;
    bool start = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const double now = m_clock();
        numDropped = removeStale(now, dropped);
        // Room is made from the smallest block up, with none larger than
        // the new block: when that makes too little, the new block is the
        // one not kept and the others stay.
        bool drop[kBlockLimit] = {};
        size_t count = m_count, bytes = m_bytes;
        bool keep = true;
        while (count >= m_maxBlocks || bytes + n > m_maxBytes) {
            size_t smallest = m_count;
            for (size_t i = 0; i < m_count; ++i)
                if (!drop[i] && (smallest == m_count || m_blocks[i].n < m_blocks[smallest].n))
                    smallest = i;
            if (smallest == m_count || m_blocks[smallest].n > n) {
                keep = false;
                break;
            }
            drop[smallest] = true;
            --count;
            bytes -= m_blocks[smallest].n;
        }
        if (keep) {
            for (size_t i = m_count; i-- > 0;)
                if (drop[i])
                    dropped[numDropped++] = removeAt(i);
            m_blocks[m_count++] = {p, n, now};
            m_bytes += n;
        } else {
            dropped[numDropped++] = {p, n, now};
        }
        start = sweeperWanted();
    }
    for (size_t i = 0; i < numDropped; ++i)
        release(dropped[i]);
    if (start)
        startSweeper();
}

void BigBlockCache::setKeepSeconds(double seconds)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_keepSeconds = seconds;
    m_wake.notify_all();
}

double BigBlockCache::keepSeconds() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_keepSeconds;
}

size_t BigBlockCache::blocksKept() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_count;
}

size_t BigBlockCache::bytesKept() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_bytes;
}

bool BigBlockCache::sweeperRunning() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_sweeping;
}

void BigBlockCache::clear()
{
    Block dropped[kBlockLimit];
    size_t numDropped = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        while (m_count > 0)
            dropped[numDropped++] = removeAt(0);
    }
    for (size_t i = 0; i < numDropped; ++i)
        release(dropped[i]);
}
