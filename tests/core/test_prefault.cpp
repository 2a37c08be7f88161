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

TEST(Prefault, FaultsInTheWholePagesOfTheRangeAndKeepsTheirBytes)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t n = 64 * page;
    void* m = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(m, MAP_FAILED);
    unsigned char* p = static_cast<unsigned char*>(m);
    madvise(p, n, MADV_NOHUGEPAGE);
    // Bytes already written in one page of the range stay.
    std::memset(p + 10 * page + 5, 0xA5, 100);

    // From the middle of page 2 to the middle of page 40: pages 3 to 39.
    vnPrefault(p + 2 * page + page / 2, 38 * page);
    if (kernelPopulates()) {
        const std::vector<bool> r = resident(p, n);
        for (size_t i = 3; i < 40; ++i)
            EXPECT_TRUE(r[i]) << "page " << i;
    }
    for (size_t i = 0; i < n; ++i) {
        const bool written = i >= 10 * page + 5 && i < 10 * page + 105;
        ASSERT_EQ(p[i], written ? 0xA5 : 0) << i;
    }
    // Nothing to do: a null pointer, no bytes, less than a whole page.
    vnPrefault(nullptr, n);
    vnPrefault(p, 0);
    vnPrefault(p + 50 * page + 1, page - 2);
    munmap(m, n);
}
