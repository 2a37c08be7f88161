// What the headers around an entry say about it, read as GNU tar and
// python read it: link and directory headers with a size but no
// data after them, pax path and linkpath records in UTF-8 whatever the
// archive's Charset, a size given only in a pax record, long names and pax
// records applied by the first-match extraction, and headers whose
// checksum does not match refused by every reader.
#include <gtest/gtest.h>

#include <cstring>

#include "tar_reader_checks.h"

using namespace tartest;

namespace {

// A python script run on an archive path; its output is the test's to read.
std::string py(const std::string& dir, const std::string& code, const std::string& tarPath)
{
    writeFileBytes(dir + "/s.py", Bytes(code.begin(), code.end()));
    bool ok = false;
    std::string out = vorntest::runCommand("/usr/bin/python3 " + q(dir + "/s.py") + " " + q(tarPath) + " 2>&1", &ok);
    EXPECT_TRUE(ok) << out;
    return out;
}

// Member names and sizes as python lists them.
const char* kPyList = "import tarfile, sys\n"
                      "for m in tarfile.open(sys.argv[1]).getmembers():\n"
                      "    print(m.name, m.size)\n";

class TarRecords : public ::testing::Test, public TarDirTest {
protected:
    void SetUp() override { makeScratch("vn-tarrec"); }
    void TearDown() override { dropScratch(); }

    // Every reader of the archive: the extracted tree (pull, memory,
    // streaming in small pieces, gzip), the verify result and the listing.
    void expectEveryReaderGives(const std::string& tarPath, const std::map<std::string, std::string>& want)
    {
        XS path(tarPath);
        std::string out = freshDir("pull");
        EXPECT_EQ(tar->Untar(path, nullptr), static_cast<int>(want.size())) << lastError(*tar);
        EXPECT_EQ(treeDiff(snapshot(out), want), "") << lastError(*tar);
        Bytes bytes = vorntest::readFile(tarPath);
        DB data(bytes);
        out = freshDir("mem");
        EXPECT_GT(tar->UntarFromMemory(data, nullptr), 0) << lastError(*tar);
        EXPECT_EQ(treeDiff(snapshot(out), want), "") << lastError(*tar);
        for (size_t piece : {size_t(1), size_t(512), size_t(1000)}) {
            out = freshDir("stream" + std::to_string(piece));
            EXPECT_TRUE(streamInPieces(*tar, bytes, piece)) << piece;
            EXPECT_EQ(treeDiff(snapshot(out), want), "") << piece;
        }
        std::string gz = compressWith(tarPath, "gzip", ".gz");
        out = freshDir("gz");
        XS gzPath(gz);
        EXPECT_TRUE(tar->UntarGz(gzPath, nullptr)) << lastError(*tar);
        EXPECT_EQ(treeDiff(snapshot(out), want), "") << lastError(*tar);
        EXPECT_TRUE(tar->VerifyTar(path, nullptr)) << lastError(*tar);
    }
};

// python writes these headers with their size and no data after them
// (tarfile.addfile without a file object) and reads the member after each
// (POSIX: no data records for types 1, 2 and 5). GNU tar agrees for the
// directory and the hard link, but passes over a symbolic link's size.
TEST_F(TarRecords, LinkAndDirectoryHeadersCarryNoData)
{
    std::string tarPath = dir + "/nodata.tar";
    std::string code = "import tarfile, io, sys\n"
                       "t = tarfile.open(sys.argv[1], 'w', format=tarfile.GNU_FORMAT)\n"
                       "def bare(name, kind, size, link=''):\n"
                       "    i = tarfile.TarInfo(name); i.type = kind; i.size = size; i.linkname = link\n"
                       "    t.addfile(i)\n"
                       "bare('d', tarfile.DIRTYPE, 1000)\n"
                       "bare('sym', tarfile.SYMTYPE, 700, 'd/target')\n"
                       "f = tarfile.TarInfo('d/target'); f.size = 5; t.addfile(f, io.BytesIO(b'first'))\n"
                       "bare('hard', tarfile.LNKTYPE, 600, 'd/target')\n"
                       "g = tarfile.TarInfo('after.txt'); g.size = 6; t.addfile(g, io.BytesIO(b'after!'))\n"
                       "t.close()\n";
    py(dir, code, tarPath);
    EXPECT_EQ(py(dir, kPyList, tarPath), "d 1000\nsym 700\nd/target 5\nhard 600\nafter.txt 6\n");

    // Links and special files are written as empty regular files.
    std::map<std::string, std::string> want = {
        {"d", "d"}, {"sym", "f:"}, {"d/target", "f:first"}, {"hard", "f:"}, {"after.txt", "f:after!"}};
    expectEveryReaderGives(tarPath, want);

    XS path(tarPath), xml;
    ASSERT_TRUE(tar->ListXml(path, xml, nullptr)) << lastError(*tar);
    std::string text = xml.getUtf8();
    for (const char* n : {"d/", "sym", "d/target", "hard", "after.txt"})
        EXPECT_NE(text.find(std::string("<filename>") + n + "</filename>"), std::string::npos) << n;
}

// pax path and linkpath records are UTF-8 (POSIX); the archive's Charset
// names the charset of the ustar fields only.
TEST_F(TarRecords, PaxPathsAreUtf8WhateverTheCharset)
{
    std::string tarPath = dir + "/pax.tar";
    // The ustar name field of the second member is Latin-1, as a writer
    // using that charset puts it.
    std::string code = "import tarfile, io, sys\n"
                       "t = tarfile.open(sys.argv[1], 'w', format=tarfile.PAX_FORMAT)\n"
                       "f = tarfile.TarInfo('caf\\u00e9/gr\\u00fc\\u00df.txt'); f.size = 3\n"
                       "t.addfile(f, io.BytesIO(b'abc'))\n"
                       "l = tarfile.TarInfo('lien'); l.type = tarfile.SYMTYPE; l.linkname = 'caf\\u00e9/ziel'\n"
                       "t.addfile(l)\n"
                       "t.close()\n"
                       "u = tarfile.open(sys.argv[1] + '.ustar', 'w', format=tarfile.USTAR_FORMAT, encoding='latin-1')\n"
                       "g = tarfile.TarInfo('\\u00e9t\\u00e9.txt'); g.size = 2\n"
                       "u.addfile(g, io.BytesIO(b'xy'))\n"
                       "u.close()\n";
    py(dir, code, tarPath);
    std::string raw = toStringOf(vorntest::readFile(tarPath));
    ASSERT_NE(raw.find("path=caf\xC3\xA9/gr\xC3\xBC\xC3\x9F.txt\n"), std::string::npos);
    ASSERT_NE(raw.find("linkpath=caf\xC3\xA9/ziel\n"), std::string::npos);

    XS latin1("iso-8859-1");
    tar->put_Charset(latin1);
    std::map<std::string, std::string> want = {{"caf\xC3\xA9", "d"},
                                               {"caf\xC3\xA9/gr\xC3\xBC\xC3\x9F.txt", "f:abc"},
                                               {"lien", "f:"}};
    std::string out = freshDir("pax");
    XS path(tarPath);
    EXPECT_EQ(tar->Untar(path, nullptr), 2) << lastError(*tar);
    // The directory comes from the file's path.
    EXPECT_EQ(treeDiff(snapshot(out), want), "") << lastError(*tar);
    Bytes bytes = vorntest::readFile(tarPath);
    out = freshDir("paxstream");
    EXPECT_TRUE(streamInPieces(*tar, bytes, 700));
    EXPECT_EQ(treeDiff(snapshot(out), want), "");

    tar->put_CaptureXmlListing(true);
    out = freshDir("listing");
    EXPECT_EQ(tar->Untar(path, nullptr), 2);
    XS listing;
    tar->get_XmlListing(listing);
    EXPECT_NE(std::string(listing.getUtf8()).find("<linkname>caf\xC3\xA9/ziel</linkname>"), std::string::npos)
        << listing.getUtf8();

    // The ustar fields still follow the Charset.
    out = freshDir("ustar");
    XS ustar(tarPath + ".ustar");
    EXPECT_EQ(tar->Untar(ustar, nullptr), 1) << lastError(*tar);
    EXPECT_EQ(treeDiff(snapshot(out), {{"\xC3\xA9t\xC3\xA9.txt", "f:xy"}}), "");
}

// A size only a pax record gives (the header's field says 0): python and
// GNU tar read the data by it, and so do extraction and the listing.
TEST_F(TarRecords, SizeGivenOnlyInAPaxRecord)
{
    std::string tarPath = dir + "/paxsize.tar";
    std::string code = "import tarfile, io, sys\n"
                       "t = tarfile.open(sys.argv[1], 'w', format=tarfile.PAX_FORMAT)\n"
                       "data = bytes(range(256)) * 8 + b'end'\n"
                       "f = tarfile.TarInfo('big.bin'); f.size = len(data)\n"
                       "f.pax_headers = {'size': str(len(data))}\n"
                       "t.addfile(f, io.BytesIO(data))\n"
                       "g = tarfile.TarInfo('after.txt'); g.size = 6; t.addfile(g, io.BytesIO(b'after!'))\n"
                       "t.close()\n"
                       "b = bytearray(open(sys.argv[1], 'rb').read())\n"
                       "# the entry header follows the pax header and its one block of records\n"
                       "h = 1024\n"
                       "assert b[h:h + 7] == b'big.bin'\n"
                       "b[h + 124:h + 136] = b'00000000000\\0'\n"
                       "b[h + 148:h + 156] = b'        '\n"
                       "b[h + 148:h + 156] = ('%06o\\0 ' % sum(b[h:h + 512])).encode()\n"
                       "open(sys.argv[1], 'wb').write(b)\n";
    py(dir, code, tarPath);
    EXPECT_EQ(py(dir, kPyList, tarPath), "big.bin 2051\nafter.txt 6\n");
    bool ok = false;
    std::string gnu = vorntest::runCommand("tar -tvf " + q(tarPath) + " 2>&1", &ok);
    EXPECT_TRUE(ok) << gnu;
    EXPECT_NE(gnu.find(" 2051 "), std::string::npos) << gnu;

    std::string data;
    for (int r = 0; r < 8; ++r)
        for (int i = 0; i < 256; ++i)
            data += static_cast<char>(i);
    data += "end";
    expectEveryReaderGives(tarPath, {{"big.bin", "f:" + data}, {"after.txt", "f:after!"}});

    XS path(tarPath), xml;
    ASSERT_TRUE(tar->ListXml(path, xml, nullptr)) << lastError(*tar);
    std::string text = xml.getUtf8();
    EXPECT_NE(text.find("<filename>big.bin</filename>"), std::string::npos) << text;
    EXPECT_NE(text.find("<size>2051</size>"), std::string::npos) << text;
    EXPECT_NE(text.find("<filename>after.txt</filename>"), std::string::npos) << text;
}

// The first-match extraction sees the entry a long-name or pax record
// names, as extraction does, not the records themselves.
TEST_F(TarRecords, FirstMatchAppliesLongNamesAndPaxRecords)
{
    const std::string longName = std::string(120, 'n') + "/member.txt";
    struct Made {
        const char* format;
        const char* recordName;  // what the record's own header is called
    };
    for (const Made& m : {Made{"gnu", "././@LongLink"}, Made{"posix", "PaxHeaders"}}) {
        SCOPED_TRACE(m.format);
        std::string src = dir + "/src_" + m.format;
        writeFileBytes(src + "/" + longName, Bytes{'l', 'o', 'n', 'g'});
        writeFileBytes(src + "/short.txt", Bytes{'s'});
        std::string tarPath = dir + "/" + m.format + ".tar";
        bool ok = false;
        vorntest::runCommand("tar --format=" + std::string(m.format) + " -C " + q(src) + " -cf " + q(tarPath) +
                                 " " + q(longName) + " short.txt",
                             &ok);
        ASSERT_TRUE(ok);
        Bytes bytes = vorntest::readFile(tarPath);
        ASSERT_NE(toStringOf(bytes).find(m.recordName), std::string::npos);
        DB data(bytes);
        struct Query {
            std::string pattern;
            const char* want;
        };
        for (const Query& qy : {Query{longName, "long"}, Query{"*member.txt", "long"}, Query{"member.txt", "long"},
                                Query{"short.txt", "s"}}) {
            SCOPED_TRACE(qy.pattern);
            XS pattern(qy.pattern);
            DB out;
            ASSERT_TRUE(tar->UntarFirstMatchingToMemory(data, pattern, out)) << lastError(*tar);
            EXPECT_EQ(toStringOf(out.bytes()), qy.want);
        }
        XS recordPattern(std::string("*") + m.recordName + "*");
        DB none;
        EXPECT_FALSE(tar->UntarFirstMatchingToMemory(data, recordPattern, none));
    }
}

// A header whose checksum does not match its bytes is refused: GNU tar and
// python refuse it too (it is damage, or data taken for a header).
TEST_F(TarRecords, BadChecksumRefusedAsTheToolsRefuseIt)
{
    std::string src = dir + "/src";
    writeFileBytes(src + "/a.txt", Bytes{'a'});
    writeFileBytes(src + "/b.txt", Bytes{'b'});
    std::string tarPath = dir + "/bad.tar";
    bool ok = false;
    vorntest::runCommand("tar -C " + q(src) + " -cf " + q(tarPath) + " a.txt b.txt", &ok);
    ASSERT_TRUE(ok);
    Bytes b = vorntest::readFile(tarPath);
    b[1024 + 2] ^= 0x01;  // b.txt's header, name byte 2
    writeFileBytes(tarPath, b);
    std::string gnu = vorntest::runCommand("tar -tf " + q(tarPath) + " 2>&1", &ok);
    EXPECT_FALSE(ok) << gnu;
    // python stops at the bad header with an error or lists a.txt only.
    std::string listed = vorntest::runCommand(
        "/usr/bin/python3 -c 'import tarfile,sys\nprint([m.name for m in tarfile.open(sys.argv[1], ignore_zeros=False)])' " +
            q(tarPath) + " 2>&1",
        &ok);
    EXPECT_EQ(listed.find("b.txt"), std::string::npos) << listed;

    XS path(tarPath);
    freshDir("out");
    EXPECT_EQ(tar->Untar(path, nullptr), -1);
    EXPECT_NE(lastError(*tar).find("TAR header checksum does not match the header."), std::string::npos);
    EXPECT_FALSE(tar->VerifyTar(path, nullptr));
    EXPECT_FALSE(streamInPieces(*tar, b, 512));
}

}  // namespace
