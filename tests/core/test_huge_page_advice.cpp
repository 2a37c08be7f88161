// Huge-page advice for big blocks: given only when the kernel's settings
// and its free memory mean no fault in the block waits for compaction.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "FileFixtures.h"
#include "VornTestSupport.h"
#include "core/HugePageAdvice.h"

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
