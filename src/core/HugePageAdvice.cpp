#include "core/HugePageAdvice.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// A kernel file's text (those under /proc and /sys report no size, so it
// is read to its end); empty when it cannot be read.
std::string fileText(const char* path)
{
    std::string text;
#if defined(__GLIBC__)
    // Close-on-exec: a thread that forks and runs a program meanwhile
    // passes it no descriptor of ours.
    FILE* f = path ? std::fopen(path, "re") : nullptr;
#else
    FILE* f = path ? std::fopen(path, "r") : nullptr;
#endif
    if (!f)
        return text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0 && text.size() < (size_t(1) << 20))
        text.append(buf, n);
    std::fclose(f);
    return text;
}

// The word in brackets ("always [madvise] never" reads "madvise").
std::string bracketedChoice(const char* path)
{
    const std::string text = fileText(path);
    const size_t open = text.find('[');
    const size_t close = open == std::string::npos ? open : text.find(']', open);
    return close == std::string::npos ? std::string() : text.substr(open + 1, close - open - 1);
}

const char kEnabled[] = "/sys/kernel/mm/transparent_hugepage/enabled";
const char kDefrag[] = "/sys/kernel/mm/transparent_hugepage/defrag";
const char kHugeSize[] = "/sys/kernel/mm/transparent_hugepage/hpage_pmd_size";
const char kBuddyInfo[] = "/proc/buddyinfo";

}  // namespace

HugePageAdvice::Policy HugePageAdvice::policyFrom(const char* enabledPath, const char* defragPath)
{
    if (bracketedChoice(enabledPath) != "madvise")
        return kNever;
    const std::string defrag = bracketedChoice(defragPath);
    if (defrag == "defer" || defrag == "never")
        return kAlways;
    if (defrag == "madvise" || defrag == "defer+madvise" || defrag == "always")
        return kWhenFree;
    return kNever;
}

long long HugePageAdvice::freeBlocks(const char* buddyinfoPath, unsigned order)
{
    // Read on every big allocation, so into a buffer on the stack: the heap
    // the caller is about to fill is left as it was. A longer file (many
    // nodes) is cut at a line's end, which only counts fewer free blocks.
    char text[16384];
    size_t len = 0;
#if defined(__linux__)
    const int fd = buddyinfoPath ? ::open(buddyinfoPath, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0)
        return -1;
    ssize_t got;
    while (len < sizeof(text) - 1 && (got = ::read(fd, text + len, sizeof(text) - 1 - len)) > 0)
        len += static_cast<size_t>(got);
    ::close(fd);
    if (len == sizeof(text) - 1) {
        while (len > 0 && text[len - 1] != '\n')
            --len;
    }
#else
    (void)buddyinfoPath;
    (void)order;
    return -1;
#endif
    text[len] = '\0';

    // "Node 0, zone   Normal   8824   5705 ... 2891": after the zone's name,
    // the free blocks of order 0, 1, 2 and up.
    long long total = 0;
    bool zones = false;
    char* line = text;
    while (*line) {
        char* end = std::strchr(line, '\n');
        if (end)
            *end = '\0';
        if (const char* zone = std::strstr(line, "zone ")) {
            const char* p = zone + 4;
            while (*p == ' ')
                ++p;
            while (*p && *p != ' ')
                ++p;
            for (unsigned k = 0;; ++k) {
                char* next = nullptr;
                const long long count = std::strtoll(p, &next, 10);
                if (next == p)
                    break;
                p = next;
                if (count > 0 && k >= order && k - order < 32)
                    total += count << (k - order);
            }
            zones = true;
        }
        if (!end)
            break;
        line = end + 1;
    }
    return zones ? total : -1;
}

bool HugePageAdvice::enoughFree(long long freeHugePages, size_t n, size_t hugeBytes)
{
    if (freeHugePages < 0 || hugeBytes == 0)
        return false;
    const unsigned long long spans = (n + hugeBytes - 1) / hugeBytes;
    return static_cast<unsigned long long>(freeHugePages) >= 2 * spans + 32;
}

void HugePageAdvice::adviseFresh(void* p, size_t n)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    static const Policy policy = policyFrom(kEnabled, kDefrag);
    static const size_t huge = [] {
        const unsigned long long v = std::strtoull(fileText(kHugeSize).c_str(), nullptr, 10);
        return v >= 65536 && (v & (v - 1)) == 0 ? static_cast<size_t>(v) : size_t(2) << 20;
    }();
    static const unsigned order = [] {
        const long page = sysconf(_SC_PAGESIZE);
        unsigned o = 0;
        while (page > 0 && (static_cast<size_t>(page) << o) < huge)
            ++o;
        return o;
    }();
    if (policy == kNever || n < 2 * huge)
        return;
    if (policy == kWhenFree && !enoughFree(freeBlocks(kBuddyInfo, order), n, huge))
        return;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(p) + huge - 1) & ~(uintptr_t)(huge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(uintptr_t)(huge - 1);
    if (end > start)
        (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)p;
    (void)n;
#endif
}
