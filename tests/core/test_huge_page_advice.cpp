// Huge-page advice for big blocks: given only when the kernel's settings
// and its free memory mean no fault in the block waits for compaction, and
// the kernel hands no free block back to a hypervisor; Global's HugePages
// asks for it on every big block or on none.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "FileFixtures.h"
#include "VnGlobal.h"
#include "VornTestSupport.h"
#include "core/HugePageAdvice.h"
#include "core/vnHelpers.h"

namespace {

constexpr size_t kMiB = size_t(1) << 20;

// ---- the kernel's settings, as its files hold them ----

struct PolicyCase {
    const char* name;
    const char* enabled;   // null: no such file
    const char* defrag;
    HugePageAdvice::Policy policy;
};

TEST(HugePageAdvice, PolicyFromTheKernelsSettings)
{
    static const PolicyCase cases[] = {
        // Debian's default: an advised fault compacts on the spot.
        {"madvise, defrag madvise", "always [madvise] never\n", "always defer defer+madvise [madvise] never\n",
         HugePageAdvice::kWhenFree},
        {"madvise, defrag defer+madvise", "always [madvise] never\n",
         "always defer [defer+madvise] madvise never\n", HugePageAdvice::kWhenFree},
        {"madvise, defrag always", "always [madvise] never\n", "[always] defer defer+madvise madvise never\n",
         HugePageAdvice::kWhenFree},
        {"madvise, defrag defer", "always [madvise] never\n", "always [defer] defer+madvise madvise never\n",
         HugePageAdvice::kAlways},
        {"madvise, defrag never", "always [madvise] never\n", "always defer defer+madvise madvise [never]\n",
         HugePageAdvice::kAlways},
        // Huge pages without advice: advice could only add compaction.
        {"always", "[always] madvise never\n", "always defer defer+madvise [madvise] never\n",
         HugePageAdvice::kNever},
        {"huge pages off", "always madvise [never]\n", "always [defer] defer+madvise madvise never\n",
         HugePageAdvice::kNever},
        {"no enabled file", nullptr, "always [defer] defer+madvise madvise never\n", HugePageAdvice::kNever},
        {"no defrag file", "always [madvise] never\n", nullptr, HugePageAdvice::kNever},
        {"a defrag word not known", "always [madvise] never\n", "[sometimes]\n", HugePageAdvice::kNever},
        {"no choice in brackets", "always madvise never\n", "always defer defer+madvise madvise never\n",
         HugePageAdvice::kNever},
        {"empty files", "", "", HugePageAdvice::kNever},
    };
    const std::string dir = vorntest::makeTempDir("vn-thp");
    for (const PolicyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string enabled = dir + "/enabled", defrag = dir + "/defrag";
        std::remove(enabled.c_str());
        std::remove(defrag.c_str());
        if (c.enabled)
            writeBytes(enabled, c.enabled);
        if (c.defrag)
            writeBytes(defrag, c.defrag);
        EXPECT_EQ(HugePageAdvice::policyFrom(enabled.c_str(), defrag.c_str()), c.policy);
    }
    vorntest::removeTree(dir);
}

// Orders 0 to 10, as an x86-64 kernel lists them.
const char kBuddy11[] =
    "Node 0, zone    DMA32   5340   3902   2296   2005   1132    541    269    224    108    155    289 \n"
    "Node 0, zone   Normal  16073  10788   4346   1690    323    100     28     10      7      1      0 \n";

struct ReportingCase {
    const char* name;
    const char* order;      // the page_reporting_order parameter; null: none
    const char* buddyinfo;  // null: none
    const char* features;   // a virtio balloon's features; null: no balloon
    bool reports;
};

TEST(HugePageAdvice, FreePageReportingFromTheKernelsParameters)
{
    static const ReportingCase cases[] = {
        // A balloon driver registered: 2 MiB blocks and larger go back.
        {"order 9", "9\n", kBuddy11, nullptr, true},
        {"order 0", "0\n", kBuddy11, nullptr, true},
        {"the largest order", "10\n", kBuddy11, nullptr, true},
        // No driver yet: -1, or an order the free lists never have.
        {"unset", "-1\n", kBuddy11, nullptr, false},
        {"unset, read unsigned", "4294967295\n", kBuddy11, nullptr, false},
        {"beyond the free lists", "11\n", kBuddy11, nullptr, false},
        {"not a number", "none\n", kBuddy11, nullptr, false},
        // The parameter decides; a balloon's bits are read only without it.
        {"parameter unset beside a reporting balloon", "-1\n", kBuddy11, "0110010100000000", false},
        {"order without buddyinfo", "9\n", nullptr, nullptr, true},
        // Kernels without the parameter: the balloon's feature bit 5.
        {"balloon that reports", nullptr, kBuddy11, "0110010100000000000000000000000010", true},
        {"balloon that does not", nullptr, kBuddy11, "0110000100000000000000000000000010", false},
        {"features too short", nullptr, kBuddy11, "01100", false},
        {"no parameter, no balloon", nullptr, kBuddy11, nullptr, false},
    };
    const std::string dir = vorntest::makeTempDir("vn-reporting");
    const std::string order = dir + "/page_reporting_order", buddy = dir + "/buddyinfo";
    const std::string driver = dir + "/virtio_balloon";
    for (const ReportingCase& c : cases) {
        SCOPED_TRACE(c.name);
        vorntest::removeTree(driver);
        std::remove(order.c_str());
        std::remove(buddy.c_str());
        if (c.order)
            writeBytes(order, c.order);
        if (c.buddyinfo)
            writeBytes(buddy, c.buddyinfo);
        if (c.features) {
            // The driver's directory lists its devices and files of its own.
            ASSERT_EQ(::mkdir(driver.c_str(), 0755), 0);
            ASSERT_EQ(::mkdir((driver + "/virtio0").c_str(), 0755), 0);
            writeBytes(driver + "/virtio0/features", std::string(c.features) + "\n");
            writeBytes(driver + "/uevent", "DRIVER=virtio_balloon\n");
        }
        EXPECT_EQ(HugePageAdvice::reportsFreePages(order.c_str(), buddy.c_str(), driver.c_str()), c.reports);
    }
    vorntest::removeTree(dir);
}

TEST(HugePageAdvice, ReportedFreePagesMeanNoAdvice)
{
    const std::string dir = vorntest::makeTempDir("vn-thp-reported");
    const std::string enabled = dir + "/enabled", defrag = dir + "/defrag";
    writeBytes(enabled, "always [madvise] never\n");
    for (const char* d : {"always defer defer+madvise [madvise] never\n", "always [defer] defer+madvise madvise never\n"}) {
        SCOPED_TRACE(d);
        writeBytes(defrag, d);
        const HugePageAdvice::Policy alone = HugePageAdvice::policyFrom(enabled.c_str(), defrag.c_str());
        EXPECT_NE(alone, HugePageAdvice::kNever);
        EXPECT_EQ(HugePageAdvice::policyFrom(enabled.c_str(), defrag.c_str(), false), alone);
        EXPECT_EQ(HugePageAdvice::policyFrom(enabled.c_str(), defrag.c_str(), true), HugePageAdvice::kNever);
    }
    vorntest::removeTree(dir);
}

// The flags the kernel shows for the mapping that holds p ("hg": advised
// MADV_HUGEPAGE); empty when /proc/self/smaps does not list it.
std::string vmFlagsAt(const void* p)
{
    std::ifstream smaps("/proc/self/smaps");
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long lo = 0, hi = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2 && line.find('-') < line.find(' ')) {
            inside = a >= lo && a < hi;
            continue;
        }
        if (inside && line.compare(0, 8, "VmFlags:") == 0)
            return line.substr(8) + " ";
    }
    return std::string();
}

// Global's HugePages through the face, on the blocks the library's
// allocation helpers hand out: every big block advised, or none; 0 and any
// other value leave it to the kernel's settings.
TEST(HugePageAdvice, GlobalHugePagesAdvisesEveryBigBlockOrNone)
{
    struct stat st;
    if (::stat("/sys/kernel/mm/transparent_hugepage", &st) != 0)
        GTEST_SKIP() << "this kernel has no transparent huge pages";
    VnGlobal g;
    const int saved = g.get_HugePages();
    EXPECT_EQ(saved, 0) << "the default leaves it to the kernel";
    const unsigned big = 32u << 20;
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        g.put_HugePages(mode);
        EXPECT_EQ(VnGlobal().get_HugePages(), mode) << "a process-wide value";
        std::unique_ptr<unsigned char[]> p(vnNewUnsignedChar(big));
        ASSERT_TRUE(p);
        // The aligned interior is what gets advised.
        const std::string flags = vmFlagsAt(p.get() + big / 2);
        ASSERT_FALSE(flags.empty());
        EXPECT_EQ(flags.find(" hg ") != std::string::npos, mode == 1) << flags;
        // A small block is never advised.
        std::unique_ptr<unsigned char[]> small(vnNewUnsignedChar(1u << 20));
        ASSERT_TRUE(small);
    }
    for (int other : {0, 3, -1}) {
        g.put_HugePages(other);
        EXPECT_EQ(g.get_HugePages(), 0) << other;
    }
    g.put_HugePages(saved);
}

TEST(HugePageAdvice, FreeHugePagesFromBuddyInfo)
{
    const std::string dir = vorntest::makeTempDir("vn-buddy");
    const std::string path = dir + "/buddyinfo";
    // Orders 0 to 10 in three zones: 2 MiB is order 9, a 4 MiB block two of
    // them.
    writeBytes(path,
               "Node 0, zone      DMA      0      0      0      0      0      0      0      0      1      1      3 \n"
               "Node 0, zone    DMA32      9      9     10      7     10      9      9      6      9      9    745 \n"
               "Node 0, zone   Normal   8824   5705   3234   1659   2145   1023    583    359    500    667   2891 \n");
    EXPECT_EQ(HugePageAdvice::freeBlocks(path.c_str(), 9), (1 + 9 + 667) + 2 * (3 + 745 + 2891));
    EXPECT_EQ(HugePageAdvice::freeBlocks(path.c_str(), 10), 3 + 745 + 2891);
    // A machine whose free memory is all in small blocks.
    writeBytes(path, "Node 0, zone   Normal 1113325   2474   4424   1894   1038    473    212    143     41      0      0\n");
    EXPECT_EQ(HugePageAdvice::freeBlocks(path.c_str(), 9), 0);
    // Two nodes add up.
    writeBytes(path, "Node 0, zone   Normal 1 1 1 1 1 1 1 1 1 2 0\nNode 1, zone   Normal 1 1 1 1 1 1 1 1 1 3 1\n");
    EXPECT_EQ(HugePageAdvice::freeBlocks(path.c_str(), 9), 7);
    writeBytes(path, "no zones here\n");
    EXPECT_EQ(HugePageAdvice::freeBlocks(path.c_str(), 9), -1);
    EXPECT_EQ(HugePageAdvice::freeBlocks((dir + "/none").c_str(), 9), -1);
    vorntest::removeTree(dir);
}

struct FreeCase {
    const char* name;
    long long freeHugePages;
    size_t bytes;
    bool enough;
};

TEST(HugePageAdvice, AdvisedOnlyWithFreeHugePagesToSpare)
{
    const size_t huge = 2 * kMiB;
    static const FreeCase cases[] = {
        // 100 MiB spans 50 huge pages: twice that and 32 besides.
        {"exactly enough", 132, 100 * kMiB, true},
        {"one short", 131, 100 * kMiB, false},
        {"plenty", 7000, 100 * kMiB, true},
        {"none free", 0, 100 * kMiB, false},
        {"a partial huge page counts whole", 36, 3 * kMiB, true},
        {"unreadable", -1, 8 * kMiB, false},
    };
    for (const FreeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HugePageAdvice::enoughFree(c.freeHugePages, c.bytes, huge), c.enough);
    }
}

}  // namespace
