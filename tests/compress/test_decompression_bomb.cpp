// Decompression bombs: about 1 MB of gzip or bzip2 data that expands to 1 GB
// (less under the sanitizers). The file forms stream, so the process stays
// small whatever the output grows to; the memory forms hold exactly the
// result. A bomb inside a .tar.gz is extracted with bounded memory too.
// Its own test program: the peak resident size it checks is the process's.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <string>

#include "VornTestSupport.h"
#include "compress/ClsBz2.h"
#include "compress/ClsGzip.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "test_compress_util.h"

namespace {

const long long kOut = vorntest::underSanitizer() ? (128ll << 20) : (1ll << 30);
// Room for the test program itself, the codec buffers and the sanitizers'
// bookkeeping; far below what holding the output would take.
const long kMaxGrowthKb = 96 * 1024;

long peakKb()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

long long fileSize(const std::string& p)
{
    FILE* f = std::fopen(p.c_str(), "rb");
    if (!f)
        return -1;
    std::fseek(f, 0, SEEK_END);
    long long n = std::ftell(f);
    std::fclose(f);
    return n;
}

class Bomb : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("vn-bomb");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { vorntest::removeTree(dir); }
    // 8 MiB of zeros compressed once, repeated: members (gzip) or streams
    // (bzip2) that decode one after the other. With tar, a .tar.gz whose one
    // entry is all of it.
    std::string make(const char* module, const char* name, long long size, bool tar = false)
    {
        const long long copies = size / (8 << 20);
        std::string p = dir + "/" + name;
        bool ok = false;
        std::string head = tar ? "import tarfile; i = tarfile.TarInfo(\"zeros\"); i.size = " + std::to_string(size) +
                                     "; h = gzip.compress(i.tobuf()); t = gzip.compress(bytes(1024)); "
                               : "h = t = b\"\"; ";
        vorntest::runPython(std::string("import ") + module + "; " + head + "m = " + module +
                                ".compress(bytes(8 << 20)); open(\"" + p + "\", \"wb\").write(h + m * " +
                                std::to_string(copies) + " + t)",
                            &ok);
        EXPECT_TRUE(ok);
        EXPECT_LT(fileSize(p), 2 << 20);
        return p;
    }
    std::string dir;
};

TEST_F(Bomb, FileFormsStayInBoundedMemory)
{
    const std::string gz = make("gzip", "bomb.gz", kOut);
    const std::string bz = make("bz2", "bomb.bz2", kOut / 4);
    const std::string tgz = make("gzip", "bomb.tgz", kOut, true);
    const long before = peakKb();

    ClsGzip* g = ClsGzip::createNewCls();
    XString in, out;
    in.setFromUtf8(gz.c_str());
    out.setFromUtf8((dir + "/out").c_str());
    EXPECT_TRUE(g->UncompressFile(in, out, nullptr));
    EXPECT_EQ(fileSize(dir + "/out"), kOut);
    g->deleteSelf();

    ClsBz2* b = ClsBz2::createNewCls();
    XString bin;
    bin.setFromUtf8(bz.c_str());
    EXPECT_TRUE(b->UncompressFile(bin, out, nullptr));
    EXPECT_EQ(fileSize(dir + "/out"), kOut / 4);
    b->deleteSelf();
    std::remove((dir + "/out").c_str());

    // A tar entry of the whole size, extracted as it inflates.
    ClsGzip* t = ClsGzip::createNewCls();
    XString tin, to;
    tin.setFromUtf8(tgz.c_str());
    to.setFromUtf8((dir + "/x").c_str());
    EXPECT_TRUE(t->UnTarGz(tin, to, true, nullptr));
    EXPECT_EQ(fileSize(dir + "/x/zeros"), kOut);
    t->deleteSelf();

    EXPECT_LT(peakKb() - before, kMaxGrowthKb);
}

TEST_F(Bomb, MemoryFormHoldsExactlyTheResult)
{
    if (vorntest::underSanitizer())
        GTEST_SKIP() << "a gigabyte in memory under the sanitizers";
    const std::string gz = make("gzip", "bomb.gz", kOut);
    ClsGzip* g = ClsGzip::createNewCls();
    DataBuffer in, out;
    ASSERT_TRUE(in.loadFileUtf8(gz.c_str(), nullptr));
    EXPECT_TRUE(g->UncompressMemory(in, out, nullptr));
    EXPECT_EQ(static_cast<long long>(out.getSize()), kOut);
    g->deleteSelf();
}

}  // namespace
