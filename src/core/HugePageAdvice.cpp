#include "core/HugePageAdvice.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__linux__)
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// A kernel file's text into buf, NUL-terminated (files under /proc and /sys
// report no size, so it is read to its end or to a full buffer); -1 when
// it cannot be read. A buffer on the stack leaves the heap as it was: the
// free lists are read at every big allocation, just before the caller
// fills its block.
long readKernelFile(const char* path, char* buf, size_t cap)
{
#if defined(__linux__)
    const int fd = path ? ::open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0)
        return -1;
    size_t len = 0;
    ssize_t got;
    while (len < cap - 1 && (got = ::read(fd, buf + len, cap - 1 - len)) > 0)
        len += static_cast<size_t>(got);
    ::close(fd);
    buf[len] = '\0';
    return static_cast<long>(len);
#else
    (void)path;
    (void)buf;
    (void)cap;
    return -1;
#endif
}

// The word in brackets ("always [madvise] never" reads "madvise").
std::string bracketedChoice(const char* path)
{
    char text[4096];
    if (readKernelFile(path, text, sizeof(text)) < 0)
        return std::string();
    const char* open = std::strchr(text, '[');
    const char* close = open ? std::strchr(open, ']') : nullptr;
    return close ? std::string(open + 1, close) : std::string();
}

// The columns after a zone's name on one buddyinfo line ("Node 0, zone
// Normal 8824 5705 ..."): the free blocks of order 0, 1, 2 and up, each
// handed to f(order, count); false when the line names no zone.
template <typename F>
bool forEachOrder(const char* line, F f)
{
    const char* zone = std::strstr(line, "zone ");
    if (!zone)
        return false;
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
        f(k, count);
    }
    return true;
}

// Each line of a buddyinfo file to f; false when it cannot be read. A
// longer file (many nodes) is cut at a line's end.
template <typename F>
bool forEachBuddyLine(const char* path, F f)
{
    char text[16384];
    long len = readKernelFile(path, text, sizeof(text));
    if (len < 0)
        return false;
    if (static_cast<size_t>(len) == sizeof(text) - 1) {
        while (len > 0 && text[len - 1] != '\n')
            --len;
        text[len] = '\0';
    }
    char* line = text;
    while (*line) {
        char* end = std::strchr(line, '\n');
        if (end)
            *end = '\0';
        f(static_cast<const char*>(line));
        if (!end)
            break;
        line = end + 1;
    }
    return true;
}

// Whether a virtio device's features file ("0110010...", bit 0 first)
// has bit 5, free page reporting, among those a balloon driver's directory
// lists (its devices, virtio0 ...).
bool balloonReports(const char* driverDir)
{
#if defined(__linux__)
    DIR* dir = driverDir ? ::opendir(driverDir) : nullptr;
    if (!dir)
        return false;
    bool reports = false;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strncmp(e->d_name, "virtio", 6) != 0)
            continue;
        char path[4096];
        char bits[512];
        if (std::snprintf(path, sizeof(path), "%s/%s/features", driverDir, e->d_name) < static_cast<int>(sizeof(path)) &&
            readKernelFile(path, bits, sizeof(bits)) > 5 && bits[5] == '1')
            reports = true;
    }
    ::closedir(dir);
    return reports;
#else
    (void)driverDir;
    return false;
#endif
}

const char kEnabled[] = "/sys/kernel/mm/transparent_hugepage/enabled";
const char kDefrag[] = "/sys/kernel/mm/transparent_hugepage/defrag";
const char kHugeSize[] = "/sys/kernel/mm/transparent_hugepage/hpage_pmd_size";
const char kBuddyInfo[] = "/proc/buddyinfo";
const char kReportingOrder[] = "/sys/module/page_reporting/parameters/page_reporting_order";
const char kBalloonDriver[] = "/sys/bus/virtio/drivers/virtio_balloon";

std::atomic<int> g_mode{HugePageAdvice::kByKernel};

}  // namespace

void HugePageAdvice::setMode(int mode)
{
    g_mode.store(mode == kAdviseAll || mode == kAdviseNone ? mode : kByKernel, std::memory_order_relaxed);
}

int HugePageAdvice::mode()
{
    return g_mode.load(std::memory_order_relaxed);
}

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

HugePageAdvice::Policy HugePageAdvice::policyFrom(const char* enabledPath, const char* defragPath,
                                                  bool freePagesReported)
{
    return freePagesReported ? kNever : policyFrom(enabledPath, defragPath);
}

long long HugePageAdvice::freeBlocks(const char* buddyinfoPath, unsigned order)
{
    long long total = 0;
    bool zones = false;
    const bool read = forEachBuddyLine(buddyinfoPath, [&](const char* line) {
        zones |= forEachOrder(line, [&](unsigned k, long long count) {
            if (count > 0 && k >= order && k - order < 32)
                total += count << (k - order);
        });
    });
    return read && zones ? total : -1;
}

bool HugePageAdvice::reportsFreePages(const char* reportingOrderPath, const char* buddyinfoPath,
                                      const char* balloonDriverDir)
{
    char text[64];
    if (readKernelFile(reportingOrderPath, text, sizeof(text)) <= 0)
        return balloonReports(balloonDriverDir);
    char* end = nullptr;
    const long order = std::strtol(text, &end, 10);
    if (end == text || order < 0)
        return false;
    // An order the free lists do not have reports nothing; with no
    // buddyinfo to say, any order counts.
    unsigned orders = 0;
    if (!forEachBuddyLine(buddyinfoPath, [&](const char* line) {
            forEachOrder(line, [&](unsigned k, long long) {
                if (k + 1 > orders)
                    orders = k + 1;
            });
        }) || orders == 0)
        return true;
    return static_cast<unsigned long>(order) < orders;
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
    const int how = mode();
    if (how == kAdviseNone)
        return;
    static const Policy policy =
        policyFrom(kEnabled, kDefrag, reportsFreePages(kReportingOrder, kBuddyInfo, kBalloonDriver));
    static const size_t huge = [] {
        char text[64];
        const unsigned long long v =
            readKernelFile(kHugeSize, text, sizeof(text)) > 0 ? std::strtoull(text, nullptr, 10) : 0;
        return v >= 65536 && (v & (v - 1)) == 0 ? static_cast<size_t>(v) : size_t(2) << 20;
    }();
    static const unsigned order = [] {
        const long page = sysconf(_SC_PAGESIZE);
        unsigned o = 0;
        while (page > 0 && (static_cast<size_t>(page) << o) < huge)
            ++o;
        return o;
    }();
    if (n < 2 * huge)
        return;
    if (how != kAdviseAll) {
        if (policy == kNever)
            return;
        if (policy == kWhenFree && !enoughFree(freeBlocks(kBuddyInfo, order), n, huge))
            return;
    }
    const uintptr_t start = (reinterpret_cast<uintptr_t>(p) + huge - 1) & ~(uintptr_t)(huge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(uintptr_t)(huge - 1);
    if (end > start)
        (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)p;
    (void)n;
#endif
}
