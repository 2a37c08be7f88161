// The small ZIP facade other subsystems use: attachments packed to memory
// and read back by another facade, a buffer replaced rather than appended
// to, indexes past the end, rewriting an opened file through a temporary
// file, and a copy without a Zip object.
#include <gtest/gtest.h>

#include "archive/BasicZip.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "RecordingLog.h"
#include "zip_test_util.h"

using namespace ziptest;

namespace {

// Drives BasicZip through two round trips, one wholly in memory and one through a file on disk.
// Writing and later reading or rewriting use separate objects, so only the archive bytes or the
// file carry the members across. The first test packs three attachments, reads them back by index
// and then tries calls that must be refused; the second adds a member to an opened file and lets
// the unzip tool judge the result.
TEST(BasicZipFacade, PacksAndUnpacksAttachments)
{
    std::unique_ptr<BasicZip> a(BasicZip::createNewObject());
    ASSERT_TRUE(a);
    RecordingLog log;
    // The last attachment has no bytes, so a zero length with a name must be accepted; the refusal
    // further down comes from the empty name.
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"one.txt", toBytes("first")}, {"two.bin", pseudoRandom(10000, 1)}, {"dir/three.txt", toBytes("")}};
    for (const auto& f : files)
        ASSERT_TRUE(a->appendData(f.first.c_str(), f.second.data(), static_cast<unsigned>(f.second.size()), log));
    EXPECT_FALSE(a->appendData("", nullptr, 0, log));
    EXPECT_TRUE(log.contains("No filename was provided"));
    DB out(toBytes("stale bytes"));
    ASSERT_TRUE(a->writeToMemory(out, nullptr, log));
    Bytes b = out.bytes();
    EXPECT_EQ(get32at(b, 0), 0x04034B50u);   // the stale bytes were replaced

    std::unique_ptr<BasicZip> r(BasicZip::createNewObject());
    ASSERT_TRUE(r->openFromMemory(b.data(), static_cast<unsigned>(b.size()), log));
    ASSERT_EQ(r->get_NumEntries(), 3);
    for (int i = 0; i < 3; ++i) {
        StringBuffer name;
        ASSERT_TRUE(r->getEntryFilename(i, name));
        EXPECT_EQ(std::string(name.getString()), files[i].first);
        EXPECT_FALSE(r->isDirectoryEntry(i));
        DB data;
        ASSERT_TRUE(r->inflateEntryToDb(i, data, nullptr, log));
        EXPECT_EQ(data.bytes(), files[i].second);
    }
    // Index 3 is one past the last of three entries. The name starts as "x" so that size 0 proves
    // a failed lookup clears it.
    StringBuffer name("x");
    EXPECT_FALSE(r->getEntryFilename(3, name));
    EXPECT_EQ(name.getSize(), 0u);
    EXPECT_FALSE(r->isDirectoryEntry(3));
    EXPECT_FALSE(r->openFromMemory(b.data(), 0, log));
    EXPECT_TRUE(log.contains("Data length must be > 0"));

    BasicZip copy(*r);
    EXPECT_EQ(copy.get_NumEntries(), 0);
    EXPECT_FALSE(copy.openFromMemory(b.data(), static_cast<unsigned>(b.size()), log));
}

TEST(BasicZipFacade, RewritesAnOpenedFileKeepingItsMembers)
{
    std::string dir = vorntest::makeTempDir("vn-basiczip");
    const std::string path = dir + "/pages.zip";
    RecordingLog log;
    {
        std::unique_ptr<BasicZip> z(BasicZip::createNewObject());
        ASSERT_TRUE(z->newZip(path.c_str(), log));
        ASSERT_TRUE(z->appendData("index.html", reinterpret_cast<const unsigned char*>("<html/>"), 7, log));
        ASSERT_TRUE(z->writeZip(nullptr, log));
    }
    std::unique_ptr<BasicZip> z(BasicZip::createNewObject());
    // The archive is opened and later written under the same path, which is why the write has to
    // go through a temporary file.
    ASSERT_TRUE(z->openZip(path.c_str(), nullptr, log));
    ASSERT_TRUE(z->appendData("style.css", reinterpret_cast<const unsigned char*>("p{}"), 3, log));
    ASSERT_TRUE(z->writeZip(nullptr, log)) << log.text;
    EXPECT_TRUE(log.contains("Will first write to temp file"));
    ASSERT_TRUE(z->newZip("nothing.zip", log));
    EXPECT_TRUE(shOk("unzip -tqq " + q(path)));
    // unzip -Z1 lists members in archive order, so the kept member must come before the appended
    // one.
    EXPECT_EQ(sh("unzip -Z1 " + q(path)), "index.html\nstyle.css\n");
    vorntest::removeTree(dir);
}

}  // namespace
