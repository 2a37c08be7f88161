// Sparse members as GNU tar writes them: the old GNU 'S' header (with
// extension blocks for a long map) and the pax 0.0, 0.1 and 1.0 forms. Every
// reader rebuilds the file the member stands for, holes as zeros, and goes
// on to the members after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "tar_reader_checks.h"

using namespace tartest;

namespace {

// One way of having GNU tar write the same source files, used as the test parameter. The options
// go into the shell command unquoted so that they split into separate arguments, and a null paxKey
// makes the archive check look at header bytes instead of searching for a pax record.
struct Form {
    const char* name;
    const char* options;  // for GNU tar
    const char* paxKey;   // a record this form writes (none for gnu)
};

// The names become the suffixes of the generated test names, so they must stay unique and hold
// only letters, digits and underscores.
const Form kForms[] = {
    {"gnu", "--format=gnu", nullptr},
    {"pax00", "--format=posix --sparse-version=0.0", "GNU.sparse.offset="},
    {"pax01", "--format=posix --sparse-version=0.1", "GNU.sparse.map="},
    {"pax10", "--format=posix --sparse-version=1.0", "GNU.sparse.major=1"},
};

// The last island ends at 16384 + 29 * 98304 + 5000 = 2872200, so the remaining 627800 bytes are
// the hole at the end. The listing checks below repeat this number as text and must change with
// it.
const int64_t kSparseSize = 3500000;

// Builds the source files and the sparse archive anew for each test. The expected content is a
// snapshot of the source directory itself, so the readers are measured against the real files and
// not against what tar stored.
class TarSparse : public ::testing::TestWithParam<Form>, public TarDirTest {
protected:
    void SetUp() override
    {
        makeScratch("vn-tarsparse");
        src = dir + "/src";
        fs::create_directories(src);
        // 30 islands of data: more segments than an old GNU header holds
        // (4) and its first extension block (21) together; the file ends in
        // a hole.
        {
            FILE* f = fopen((src + "/sparse.bin").c_str(), "wb");
            ASSERT_NE(f, nullptr);
            // Island i starts at 16384 + i * 98304, so the first two lie at 16384 and 114688 with
            // 93304 unwritten bytes between them. The second argument differs per island, so that
            // islands put back in the wrong place show up in the comparison.
            for (int i = 0; i < 30; ++i) {
                Bytes island = pseudoRandom(5000, 100 + i);
                // Seeking past the end and writing there leaves the gap unallocated on file
                // systems that support holes. Writing zeros instead would allocate the blocks and
                // give tar less to leave out.
                fseek(f, 16384 + static_cast<long>(i) * 98304, SEEK_SET);
                fwrite(island.data(), 1, island.size(), f);
            }
            fclose(f);
            // Extends the file without writing data. It has to follow fclose, which flushes the
            // last buffered island.
            fs::resize_file(src + "/sparse.bin", kSparseSize);
        }
        // A file that is one hole.
        {
            FILE* f = fopen((src + "/holes.bin").c_str(), "wb");
            ASSERT_NE(f, nullptr);
            fclose(f);
            // 1 << 20 is 1048576, the size the listing test looks for.
            fs::resize_file(src + "/holes.bin", 1 << 20);
        }
        // An ordinary member behind the two sparse ones: a reader that miscounts the stored bytes
        // of a sparse member looks for this header in the wrong place.
        writeFileBytes(src + "/after.txt", Bytes{'a', 'f', 't', 'e', 'r', '\n'});
        tarPath = dir + "/s.tar";
        bool ok = false;
        // The order of the names is the order of the members. sparse.bin must come first because
        // the header check reads fixed offsets at the start of the archive, and after.txt must
        // come last.
        std::string out = vorntest::runCommand("tar --sparse " + std::string(GetParam().options) + " -C " +
                                                   q(src) + " -cf " + q(tarPath) +
                                                   " sparse.bin holes.bin after.txt 2>&1",
                                               &ok);
        ASSERT_TRUE(ok) << out;
        tarBytes = vorntest::readFile(tarPath);
        expected = snapshot(src);
        ASSERT_EQ(expected.size(), 3u);
    }
    void TearDown() override { dropScratch(); }

    std::string src, tarPath;
    Bytes tarBytes;
    std::map<std::string, std::string> expected;
};

TEST_P(TarSparse, TheArchiveIsSparseAsMeant)
{
    // Only the islands are stored, far less than the files' 4.5 MB.
    EXPECT_LT(tarBytes.size(), 400000u);
    std::string text(tarBytes.begin(), tarBytes.end());
    if (!GetParam().paxKey) {
        // Byte 156 is the type flag of the first header, and byte 482 is the old GNU flag saying
        // that an extension block with more of the map follows.
        EXPECT_EQ(tarBytes[156], 'S');
        EXPECT_NE(tarBytes[482], 0) << "no extension block";
    } else {
        EXPECT_NE(text.find(GetParam().paxKey), std::string::npos);
    }
    // python's tarfile reads the same files out of it.
    bool ok = false;
    // Reading every member makes python work through each map. A map it cannot follow raises an
    // exception, and the nonzero exit status then clears ok.
    std::string py = vorntest::runCommand(
        "/usr/bin/python3 -c 'import tarfile,sys,hashlib\n"
        "t = tarfile.open(sys.argv[1])\n"
        "for m in t.getmembers(): print(m.name, hashlib.sha256(t.extractfile(m).read()).hexdigest())' " +
            q(tarPath),
        &ok);
    ASSERT_TRUE(ok) << py;
    EXPECT_NE(py.find("sparse.bin "), std::string::npos) << py;
    EXPECT_NE(py.find("after.txt "), std::string::npos) << py;
}

TEST_P(TarSparse, PullReadersRebuildTheFiles)
{
    std::string out = freshDir("out");
    XS path(tarPath);
    tar->put_CaptureXmlListing(true);
    // The return value counts the extracted members, so 3 also shows that the reader got past both
    // sparse members.
    EXPECT_EQ(tar->Untar(path, nullptr), 3) << lastError(*tar);
    EXPECT_EQ(treeDiff(snapshot(out), expected), "") << lastError(*tar);
    EXPECT_EQ(fs::file_size(out + "/sparse.bin"), static_cast<uintmax_t>(kSparseSize));
    XS listing;
    // Fetched before the next extraction, so that it is the listing of the Untar call above.
    tar->get_XmlListing(listing);
    std::string l = listing.getUtf8();
    EXPECT_NE(l.find("<filename>sparse.bin</filename>"), std::string::npos) << l;
    // The listing must give the size of the rebuilt file, not the much smaller number of bytes
    // stored for it.
    EXPECT_NE(l.find("<size>3500000</size>"), std::string::npos) << l;
    EXPECT_NE(l.find("<filename>after.txt</filename>"), std::string::npos) << l;

    std::string mem = freshDir("mem");
    DB data(tarBytes);
    EXPECT_EQ(tar->UntarFromMemory(data, nullptr), 3) << lastError(*tar);
    EXPECT_EQ(treeDiff(snapshot(mem), expected), "") << lastError(*tar);

    EXPECT_TRUE(tar->VerifyTar(path, nullptr)) << lastError(*tar);
}

TEST_P(TarSparse, StreamingRebuildsTheFilesWhateverThePieceSizes)
{
    // Pieces of 511, 512 and 513 bytes fall just short of, on and just over the tar block size, so
    // block boundaries drift through the pieces. Size 1 splits every header and map field, and the
    // last size hands over the archive in one call.
    const size_t kSizes[] = {1, 100, 511, 512, 513, 65536, tarBytes.size()};
    for (size_t piece : kSizes) {
        SCOPED_TRACE("piece " + std::to_string(piece));
        std::string out = freshDir("stream" + std::to_string(piece));
        EXPECT_TRUE(streamInPieces(*tar, tarBytes, piece));
        EXPECT_EQ(treeDiff(snapshot(out), expected), "");
    }
}

TEST_P(TarSparse, CompressedArchivesRebuildTheFiles)
{
    expectCompressedFormsGive(tarPath, expected);
}

TEST_P(TarSparse, ListingAndFirstMatchSeeTheRealFiles)
{
    XS path(tarPath);
    XS xml;
    ASSERT_TRUE(tar->ListXml(path, xml, nullptr)) << lastError(*tar);
    std::string text = xml.getUtf8();
    EXPECT_NE(text.find("<size>3500000</size>"), std::string::npos) << text;
    EXPECT_NE(text.find("<size>1048576</size>"), std::string::npos) << text;
    EXPECT_NE(text.find("<filename>after.txt</filename>"), std::string::npos) << text;

    DB data(tarBytes);
    for (const char* name : {"sparse.bin", "holes.bin", "after.txt"}) {
        SCOPED_TRACE(name);
        XS pattern(name);
        DB out;
        // Each name is a pattern that fits one member, so the second and third rounds have to pass
        // over the sparse data of the members before it.
        ASSERT_TRUE(tar->UntarFirstMatchingToMemory(data, pattern, out)) << lastError(*tar);
        Bytes got = out.bytes();
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of file content.
        // The snapshot stores a regular file as "f:" followed by its bytes.
        EXPECT_TRUE("f:" + std::string(got.begin(), got.end()) == expected[name]);
    }
}

INSTANTIATE_TEST_SUITE_P(GnuTar, TarSparse, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<Form>& i) { return std::string(i.param.name); });

// Maps that cannot describe the file are refused, and nothing after the
// member is lost to a wrong reading of its data.
TEST(TarSparseForged, BadMapsAreRefused)
{
    std::string dir = vorntest::makeTempDir("vn-tarsparsebad");
    // pax 0.1 maps: out of order, overlapping, past the real size, and data
    // longer than the map says.
    struct Case {
        const char* name;
        const char* map;
        const char* realSize;
        int dataLen;
    };
    // Maps are offset,length pairs. In turn: offset 0 follows a segment ending at 4106, offset 50
    // lies inside 0 to 100, 8000 + 500 passes 8192, 30 stored bytes meet a map of 10, and 40
    // stored bytes meet a map of 100.
    const Case cases[] = {
        {"outOfOrder", "4096,10,0,10", "8192", 20},
        {"overlapping", "0,100,50,100", "8192", 200},
        {"pastTheEnd", "8000,500", "8192", 500},
        {"moreDataThanMap", "0,10", "8192", 30},
        {"lessDataThanMap", "0,100", "8192", 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string tarPath = dir + "/" + c.name + ".tar";
        bool ok = false;
        // The script stands in single quotes for the shell, so it may use double quotes only. Its
        // arguments are the archive path, the map, the real size and the number of stored bytes,
        // in that order.
        std::string out = vorntest::runCommand(
            std::string("/usr/bin/python3 -c 'import tarfile,io,sys\n"
                        "t = tarfile.open(sys.argv[1], \"w\", format=tarfile.PAX_FORMAT)\n"
                        "i = tarfile.TarInfo(\"f.bin\")\n"
                        "i.size = int(sys.argv[4])\n"
                        "i.pax_headers = {\"GNU.sparse.size\": sys.argv[3], \"GNU.sparse.map\": sys.argv[2]}\n"
                        "t.addfile(i, io.BytesIO(b\"x\" * i.size))\n"
                        "j = tarfile.TarInfo(\"next.txt\")\n"
                        "j.size = 4\n"
                        "t.addfile(j, io.BytesIO(b\"next\"))\n"
                        "t.close()' ") +
                q(tarPath) + " " + q(c.map) + " " + q(c.realSize) + " " + std::to_string(c.dataLen) + " 2>&1",
            &ok);
        ASSERT_TRUE(ok) << out;
        // A new object per case keeps the error text checked below from being that of an earlier
        // case.
        ClsTar* tar = ClsTar::createNewCls();
        std::string outDir = dir + "/out_" + c.name;
        fs::create_directories(outDir);
        XS d(outDir), path(tarPath);
        tar->put_UntarFromDir(d);
        // A bad map fails the whole call with -1. The member is not skipped with the extraction
        // going on to next.txt.
        EXPECT_EQ(tar->Untar(path, nullptr), -1);
        std::string err = lastError(*tar);
        // The message has to name the sparse map, so that a failure for some unrelated reason does
        // not pass.
        EXPECT_TRUE(err.find("sparse") != std::string::npos) << err;
        tar->deleteSelf();
    }
    vorntest::removeTree(dir);
}

}  // namespace

namespace {

// A few stored bytes that claim a file of a terabyte: to a file it is a
// hole (no disk written), into memory it is refused at once.
TEST(TarSparseForged, HugeRealSizeIsNotWrittenIntoMemory)
{
    std::string dir = vorntest::makeTempDir("vn-tarsparsehuge");
    std::string tarPath = dir + "/huge.tar";
    bool ok = false;
    // The claimed size 1099511627776 is 2 to the 40th power, while the map and the data cover 4
    // bytes.
    std::string out = vorntest::runCommand(
        std::string("/usr/bin/python3 -c 'import tarfile,io,sys\n"
                    "t = tarfile.open(sys.argv[1], \"w\", format=tarfile.PAX_FORMAT)\n"
                    "i = tarfile.TarInfo(\"big.bin\")\n"
                    "i.size = 4\n"
                    "i.pax_headers = {\"GNU.sparse.size\": \"1099511627776\", \"GNU.sparse.map\": \"0,4\"}\n"
                    "t.addfile(i, io.BytesIO(b\"head\"))\n"
                    "t.close()' ") +
            q(tarPath) + " 2>&1",
        &ok);
    ASSERT_TRUE(ok) << out;
    ClsTar* tar = ClsTar::createNewCls();
    DB data(vorntest::readFile(tarPath));
    XS pattern("big.bin");
    DB mem;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(tar->UntarFirstMatchingToMemory(data, pattern, mem));
    // Filling a terabyte would take far longer than 5 seconds, so the limit shows that the size is
    // refused before the holes are written out.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - t0).count(), 5);
    EXPECT_NE(lastError(*tar).find("too large to rebuild in memory"), std::string::npos) << lastError(*tar);
    // The output buffer must not have grown toward the claimed size before the call failed.
    EXPECT_LT(mem.getSize(), 1024u);
    tar->deleteSelf();
    vorntest::removeTree(dir);
}

}  // namespace
