#include "core/BigBlockCache.h"

#include <chrono>
#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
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

BigBlockCache::BigBlockCache(size_t minBytes, size_t maxBlocks, size_t maxBytes, double hotSeconds, Clock clock)
    : m_minBytes(minBytes),
      m_maxBlocks(maxBlocks < kBlockLimit ? maxBlocks : kBlockLimit),
      m_maxBytes(maxBytes),
      m_hotSeconds(hotSeconds),
      m_clock(clock ? clock : steadySeconds),
      m_blocks(),
      m_count(0),
      m_bytes(0)
{
}

BigBlockCache::~BigBlockCache()
{
    clear();
}

BigBlockCache& BigBlockCache::shared()
{
    // Built in place and never destroyed: DataBuffers of static lifetime
    // give their blocks back after any destructor order.
    alignas(BigBlockCache) static unsigned char storage[sizeof(BigBlockCache)];
    static BigBlockCache* cache = new (storage) BigBlockCache(kSharedMinBytes, 4, size_t(1) << 30);
    return *cache;
}

// The pages wholly inside the block go to the kernel to take when it needs
// them: the partial pages at either end may hold the allocator's own
// records, which must keep their bytes. Only a block no owner holds may be
// lent (a write racing the advice could be lost).
void BigBlockCache::lend(Block& b)
{
#if defined(__linux__) && defined(MADV_FREE)
    const uintptr_t page = 4096;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(b.p) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(b.p) + b.n) & ~(page - 1);
    if (end > start)
        (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_FREE);
#endif
    b.lent = true;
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

void BigBlockCache::lendStale(double now)
{
    for (size_t i = 0; i < m_count; ++i) {
        if (!m_blocks[i].lent && now - m_blocks[i].keptAt >= m_hotSeconds)
            lend(m_blocks[i]);
    }
}

unsigned char* BigBlockCache::take(size_t n)
{
    if (n < m_minBytes || n == 0)
        return nullptr;
    Block got = {nullptr, 0, 0, false};
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_count == 0)
            return nullptr;
        size_t best = m_count;
        for (size_t i = 0; i < m_count; ++i) {
            const size_t k = m_blocks[i].n;
            if (k >= n && k - n <= n / 4 && (best == m_count || k < m_blocks[best].n))
                best = i;
        }
        if (best < m_count)
            got = removeAt(best);
        lendStale(m_clock());
    }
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
    Block dropped[kBlockLimit];
    size_t numDropped = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        while (m_count > 0 && (m_count >= m_maxBlocks || m_bytes + n > m_maxBytes))
            dropped[numDropped++] = removeAt(0);
        const double now = m_clock();
        m_blocks[m_count++] = {p, n, now, false};
        m_bytes += n;
        lendStale(now);
    }
    for (size_t i = 0; i < numDropped; ++i)
        release(dropped[i]);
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

size_t BigBlockCache::blocksLent() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    size_t lent = 0;
    for (size_t i = 0; i < m_count; ++i)
        lent += m_blocks[i].lent ? 1 : 0;
    return lent;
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
