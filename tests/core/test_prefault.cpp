// vnPrefault: the whole pages of a range are faulted in at once, as a
// writer about to fill them would fault them one by one, and what they
// hold stays as it was.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/vnHelpers.h"

namespace {

// Linux 5.14 and later take MADV_POPULATE_WRITE.
bool kernelPopulates()
{
    utsname u{};
    int major = 0, minor = 0;
    return uname(&u) == 0 && std::sscanf(u.release, "%d.%d", &major, &minor) == 2 &&
           (major > 5 || (major == 5 && minor >= 14));
}

// Which pages of [p, p + n) are in memory.
std::vector<bool> resident(const unsigned char* p, size_t n)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> v((n + page - 1) / page);
    std::vector<bool> r(v.size());
    if (mincore(const_cast<unsigned char*>(p), n, v.data()) == 0)
        for (size_t i = 0; i < v.size(); ++i)
            r[i] = v[i] & 1;
    return r;
}

}  // namespace

// Pages written before the call sit at its front (a writer's room filled
// so far), in its middle or at its back, or cover it all; spans cross the
// pieces the pages are queried in.
TEST(Prefault, FaultsInTheWholePagesOfTheRangeAndKeepsTheirBytes)
{
    struct Case {
        const char* name;
        size_t pages;              // of the mapping
        size_t from, to;           // the range: from the middle of page from to the middle of page to
        size_t writtenFrom, writtenTo;  // pages written before, [writtenFrom, writtenTo)
    };
    const Case cases[] = {
        {"nothing written before", 64, 2, 40, 0, 0},
        {"a page in the middle", 64, 2, 40, 10, 11},
        {"the front, as a writer leaves it", 64, 2, 40, 0, 20},
        {"the back", 64, 2, 40, 30, 64},
        {"all of it", 64, 2, 40, 0, 64},
        {"several pieces, front written", 1200, 1, 1100, 0, 300},
        {"several pieces, a hole in the middle", 1200, 1, 1100, 0, 1200},
    };
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t n = c.pages * page;
        void* m = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(m, MAP_FAILED);
        unsigned char* p = static_cast<unsigned char*>(m);
        madvise(p, n, MADV_NOHUGEPAGE);
        const bool hole = std::strstr(c.name, "hole") != nullptr;
        // Bytes already written stay; a hole is a written run given back.
        for (size_t i = c.writtenFrom; i < c.writtenTo; ++i)
            std::memset(p + i * page + 5, 0xA5, 100);
        if (hole)
            madvise(p + 500 * page, 100 * page, MADV_DONTNEED);
        auto written = [&](size_t i) {
            const size_t pg = i / page, off = i % page;
            return pg >= c.writtenFrom && pg < c.writtenTo && off >= 5 && off < 105 &&
                   !(hole && pg >= 500 && pg < 600);
        };

        // Whole pages from + 1 .. to - 1.
        vnPrefault(p + c.from * page + page / 2, (c.to - c.from) * page);
        if (kernelPopulates()) {
            const std::vector<bool> r = resident(p, n);
            for (size_t i = c.from + 1; i < c.to; ++i)
                ASSERT_TRUE(r[i]) << "page " << i;
        }
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(p[i], written(i) ? 0xA5 : 0) << i;
        munmap(m, n);
    }
}

TEST(Prefault, NothingToDo)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t n = 64 * page;
    void* m = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(m, MAP_FAILED);
    unsigned char* p = static_cast<unsigned char*>(m);
    madvise(p, n, MADV_NOHUGEPAGE);
    // A null pointer, no bytes, less than a whole page: nothing is faulted in.
    vnPrefault(nullptr, n);
    vnPrefault(p, 0);
    vnPrefault(p + 50 * page + 1, page - 2);
    if (kernelPopulates()) {
        const std::vector<bool> r = resident(p, n);
        for (size_t i = 0; i < r.size(); ++i)
            EXPECT_FALSE(r[i]) << "page " << i;
    }
    munmap(m, n);
}
