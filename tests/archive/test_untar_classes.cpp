// UnTarGz of the Gzip class and UnTarZ of the UnixCompress class against GNU
// tar: on archives tar writes in each dialect (ustar, gnu long names, pax
// headers) with a file of exactly 512 bytes, an empty file, an empty
// directory and a symbolic link, they extract the tree `tar -xzf` and
// `tar -xZf` extract (a link becomes an empty file), every name `tar -tzf`
// lists; a .tar.gz cut anywhere fails.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "compress/ClsGzip.h"
#include "compress/ClsUnixCompress.h"
#include "tar_test_util.h"

using namespace tartest;

namespace {

struct Dialect {
    const char* name;
    bool veryLong;
};

class UntarClasses : public ::testing::TestWithParam<Dialect> {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("vn-untarcls");
        ASSERT_FALSE(dir.empty());
        makeSourceTree(dir + "/src", GetParam().veryLong);
        std::string names = "a.txt empty block512 sub long emptydir link";
        if (GetParam().veryLong)
            names += " very";
        bool ok = false;
        std::string tarCmd = "tar --format=" + std::string(GetParam().name) + " -C " + q(dir + "/src");
        // compress reports 2 when its output is not smaller, which random
        // file contents can make it.
        vorntest::runCommand(tarCmd + " -czf " + q(dir + "/a.tgz") + " " + names + " && " + tarCmd + " -cf " +
                                 q(dir + "/a.tar") + " " + names + " && { compress -c " + q(dir + "/a.tar") +
                                 " > " + q(dir + "/a.tar.Z") + " || [ $? -eq 2 ]; }",
                             &ok);
        ASSERT_TRUE(ok);
    }
    void TearDown() override { vorntest::removeTree(dir); }
    std::map<std::string, std::string> reference(const char* flag, const std::string& archive)
    {
        std::string ref = dir + "/ref" + flag;
        bool ok = false;
        vorntest::runCommand("mkdir " + q(ref) + " && tar -C " + q(ref) + " -x" + flag + "f " + q(archive), &ok);
        EXPECT_TRUE(ok);
        return withLinksAsEmptyFiles(snapshot(ref));
    }
    // What `tar -t` lists, without the trailing "/" of directories.
    std::set<std::string> listing(const char* flag, const std::string& archive)
    {
        bool ok = false;
        std::istringstream in(vorntest::runCommand("tar -t" + std::string(flag) + "f " + q(archive), &ok));
        EXPECT_TRUE(ok);
        std::set<std::string> names;
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '/')
                line.pop_back();
            names.insert(line);
        }
        return names;
    }
    static std::set<std::string> keys(const std::map<std::string, std::string>& m)
    {
        std::set<std::string> k;
        for (auto& e : m)
            k.insert(e.first);
        return k;
    }
    std::string dir;
};

TEST_P(UntarClasses, UnTarGzAgreesWithTar)
{
    ClsGzip* gz = ClsGzip::createNewCls();
    XS tgz(dir + "/a.tgz"), out(dir + "/gz");
    ASSERT_TRUE(gz->UnTarGz(tgz, out, true, nullptr)) << lastError(*gz);
    auto got = snapshot(dir + "/gz");
    EXPECT_EQ(treeDiff(got, reference("z", dir + "/a.tgz")), "");
    EXPECT_EQ(keys(got), listing("z", dir + "/a.tgz"));

    // Cut anywhere, the archive is refused.
    Bytes whole = vorntest::readFile(dir + "/a.tgz");
    for (size_t len = 0; len < whole.size(); len += 1 + len / 8) {
        writeFileBytes(dir + "/cut.tgz", Bytes(whole.begin(), whole.begin() + static_cast<long>(len)));
        XS cut(dir + "/cut.tgz"), to(dir + "/cut");
        EXPECT_FALSE(gz->UnTarGz(cut, to, true, nullptr)) << len;
    }
    gz->deleteSelf();
}

TEST_P(UntarClasses, UnTarZAgreesWithTar)
{
    ClsUnixCompress* uc = ClsUnixCompress::createNewCls();
    XS z(dir + "/a.tar.Z"), out(dir + "/z");
    ASSERT_TRUE(uc->UnTarZ(z, out, true, nullptr)) << lastError(*uc);
    auto got = snapshot(dir + "/z");
    EXPECT_EQ(treeDiff(got, reference("Z", dir + "/a.tar.Z")), "");
    EXPECT_EQ(keys(got), listing("Z", dir + "/a.tar.Z"));
    uc->deleteSelf();
}

const Dialect kDialects[] = {{"ustar", false}, {"gnu", true}, {"pax", true}};

INSTANTIATE_TEST_SUITE_P(GnuTar, UntarClasses, ::testing::ValuesIn(kDialects),
                         [](const ::testing::TestParamInfo<Dialect>& i) { return std::string(i.param.name); });

}  // namespace
