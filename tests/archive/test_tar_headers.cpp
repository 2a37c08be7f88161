// TAR header blocks: what the header builders write in each dialect is read
// back by GNU tar and by the parser; numbers in octal and base-256; the
// checksum, the end block, pax records and directory detection.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "archive/ClsTar.h"
#include "archive/TarHeader.h"
#include "io/OutputDataBuffer.h"
#include "io/vnFileInfo.h"
#include "RecordingLog.h"
#include "tar_test_util.h"

using namespace tartest;

namespace {

// An archive of one file per path, written with the header builders.
Bytes buildArchive(ClsTar& tar, const std::vector<std::string>& paths, RecordingLog& log, bool* ok)
{
    DB out;
    OutputDataBuffer sink(&out);
    // The sink is a local of this function while tar lives on in the caller, which goes on to
    // extract with it. It is therefore unset before the return, also after a header that failed.
    tar.setWriteSink(&sink);
    *ok = true;
    for (const std::string& p : paths) {
        vnFileInfo info;
        info.isDirectory = false;
        info.size = static_cast<long long>(p.size());
        info.lastModified.fromUnixTime32(1700000000, 0);
        XS path(p);
        if (!tar.writeTarHeaderToOutput(path, info, nullptr, log)) {
            *ok = false;
            // Only the loop ends here; the end blocks are still written, so a failure at the first
            // path leaves exactly 1024 bytes.
            break;
        }
        // The data of each entry is its own path, padded to the block.
        Bytes data(p.begin(), p.end());
        // Rounds up to whole 512-byte blocks: 9 bytes become 512, 512 stay 512 and 513 become
        // 1024. Without the padding the next header would not start where a reader looks for it.
        data.resize((data.size() + 511) / 512 * 512, 0);
        sink.writeUBytes(data.data(), static_cast<unsigned>(data.size()), nullptr, log);
    }
    // Two zero blocks mark the end of a TAR archive.
    Bytes zeros(1024, 0);
    sink.writeUBytes(zeros.data(), 1024, nullptr, log);
    tar.setWriteSink(nullptr);
    return out.bytes();
}

// Returns exactly len bytes in either form. For 150 and splittable it is 59 times "p", a slash and
// 90 times "n"; the slash is where a ustar header can divide the path into prefix and name.
std::string pathOf(size_t len, bool splittable)
{
    // splittable: "d.../" then a name of at most 100 bytes.
    if (splittable && len > 100)
        return std::string(len - 91, 'p') + "/" + std::string(90, 'n');
    return std::string(len, 'x');
}

struct BuildCase {
    const char* format;
    size_t len;
    bool splittable;
    char recordType;   // the typeflag of the record before the entry, or 0
};

TEST(TarHeaderBuild, EveryDialectAndLengthReadsBackInGnuTarAndHere)
{
    // The lengths sit on both sides of a limit. 100 bytes fill the name field and 101 need an
    // extra record; 989 and 990 are where the pax record's own length grows from three digits to
    // four. A ustar path of 150 bytes with a slash fits the header alone, while 256 bytes exceed
    // prefix and name together.
    const BuildCase cases[] = {
        {"gnu", 100, false, 0},  {"gnu", 101, false, 'L'},   {"gnu", 300, false, 'L'},
        {"pax", 100, false, 0},  {"pax", 101, false, 'x'},   {"pax", 989, false, 'x'},
        {"pax", 990, false, 'x'}, {"pax", 3000, false, 'x'}, {"ustar", 100, false, 0},
        {"ustar", 150, true, 0}, {"ustar", 256, false, 'L'},
    };
    std::string dir = vorntest::makeTempDir("vn-tarhdr");
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.len));
        ClsTar* tar = ClsTar::createNewCls();
        XS f(c.format);
        tar->put_WriteFormat(f);
        RecordingLog log;
        std::string p = pathOf(c.len, c.splittable);
        bool ok = false;
        Bytes archive = buildArchive(*tar, {p, "short.txt"}, log, &ok);
        ASSERT_TRUE(ok) << log.text;
        // Byte 156 of the first block is its typeflag: that of the extra record if there is one,
        // otherwise '0' for the regular file itself.
        EXPECT_EQ(archive[156], c.recordType ? c.recordType : '0');
        if (c.recordType == 'x') {
            // The record declares its own length: path + 10 below 990 bytes.
            std::string rec(reinterpret_cast<const char*>(&archive[512]), 12);
            // The length counts its own digits, a space, "path=", the path and a newline. For 989
            // bytes that is 3 + 1 + 5 + 989 + 1 = 999; for 990 three digits no longer suffice, and
            // 4 + 1 + 5 + 990 + 1 = 1001.
            std::string want = std::to_string(c.len < 990 ? c.len + 10 : c.len + 11) + " path=";
            EXPECT_EQ(rec.substr(0, want.size()), want);
        }
        std::string tarFile = dir + "/t.tar";
        writeFileBytes(tarFile, archive);
        bool tok = false;
        std::string listing = vorntest::runCommand("tar -tf " + q(tarFile) + " 2>&1", &tok);
        EXPECT_TRUE(tok) << listing;
        // Standard error is merged into the listing, so even a warning breaks the equality. The
        // second name shows that the records and data before it ended on a block boundary.
        EXPECT_EQ(listing, p + "\nshort.txt\n");

        XS xml, path(tarFile);
        tar->put_CaptureXmlListing(true);
        XS outDir(dir + "/x" + c.format + std::to_string(c.len));
        fs::create_directories(outDir.getUtf8());
        tar->put_UntarFromDir(outDir);
        // File systems commonly allow 255 bytes for one name. The longer cases are therefore
        // checked through the XML listing with output suppressed, and Untar still counts both
        // members.
        if (c.len < 250) {
            EXPECT_EQ(tar->Untar(path, nullptr), 2) << lastError(*tar);
            Bytes back = vorntest::readFile(std::string(outDir.getUtf8()) + "/" + p);
            EXPECT_EQ(std::string(back.begin(), back.end()), p);
        } else {
            // Names too long for this file system still list whole.
            tar->put_SuppressOutput(true);
            EXPECT_EQ(tar->Untar(path, nullptr), 2) << lastError(*tar);
            tar->get_XmlListing(xml);
            EXPECT_NE(std::string(xml.getUtf8()).find("<filename>" + p + "</filename>"), std::string::npos);
        }
        tar->deleteSelf();
    }
    vorntest::removeTree(dir);
}

// A path that begins with the UTF-8 byte-order mark, or is only the mark,
// keeps every byte in each dialect's header: GNU tar lists it and our
// reader writes the file under it.
TEST(TarHeaderBuild, ByteOrderMarkNamesReadBackInGnuTarAndHere)
{
    const std::string bom = "\xEF\xBB\xBF";
    // The mark is tested alone, at the start of a name and again after a slash. It is a separate
    // string because in one literal the hex escape would swallow the letters of "abc", which are
    // hex digits.
    const std::vector<std::string> paths = {bom, bom + "abc", bom + "d/" + bom + "e"};
    std::string dir = vorntest::makeTempDir("vn-tarbom");
    for (const char* format : {"gnu", "pax", "ustar"}) {
        SCOPED_TRACE(format);
        ClsTar* tar = ClsTar::createNewCls();
        XS f(format);
        tar->put_WriteFormat(f);
        RecordingLog log;
        bool ok = false;
        Bytes archive = buildArchive(*tar, paths, log, &ok);
        ASSERT_TRUE(ok) << log.text;
        std::string tarFile = dir + "/" + format + ".tar";
        writeFileBytes(tarFile, archive);
        bool tok = false;
        std::string listing = vorntest::runCommand("tar -tf " + q(tarFile) + " 2>&1", &tok);
        EXPECT_TRUE(tok) << listing;
        EXPECT_EQ(listing, paths[0] + "\n" + paths[1] + "\n" + paths[2] + "\n");

        XS outDir(dir + "/x" + format), path(tarFile);
        fs::create_directories(outDir.getUtf8());
        tar->put_UntarFromDir(outDir);
        // The folder in the third path has no member of its own, so the count is 3; extraction
        // creates it for the file.
        EXPECT_EQ(tar->Untar(path, nullptr), 3) << lastError(*tar);
        for (const std::string& p : paths) {
            Bytes back = vorntest::readFile(std::string(outDir.getUtf8()) + "/" + p);
            EXPECT_EQ(std::string(back.begin(), back.end()), p);
        }
        tar->deleteSelf();
    }
    vorntest::removeTree(dir);
}

TEST(TarHeaderBuild, UstarPathThatCannotBeSplitFails)
{
    ClsTar* tar = ClsTar::createNewCls();
    XS f("ustar");
    tar->put_WriteFormat(f);
    RecordingLog log;
    bool ok = true;
    // 150 bytes would fit prefix and name together, but without a slash there is no place to
    // divide them.
    Bytes archive = buildArchive(*tar, {std::string(150, 'z')}, log, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.has("E:Max lengths for ustar format are 100 bytes for the filename and 155 bytes "
                        "for the prefix."));
    EXPECT_EQ(archive.size(), 1024u);   // nothing of the entry was written
    tar->deleteSelf();
}

TEST(TarHeaderBuild, SizesInOctalAndBase256)
{
    char field[12];
    std::memset(field, 0, sizeof(field));
    // 8589934592 is 8 to the power 11, the first size that eleven octal digits cannot hold. The
    // set top bit of the first byte tells a reader that the field is binary.
    EXPECT_TRUE(ClsTar::numToBase256(8589934592ll, field, 12));
    EXPECT_EQ(static_cast<unsigned char>(field[0]), 0x80);
    EXPECT_EQ(getBase256(field, 12), 8589934592ll);
    int64_t v = 0;
    EXPECT_TRUE(ClsTar::base256ToNum(v, field, 12));
    EXPECT_EQ(v, 8589934592ll);
    EXPECT_FALSE(ClsTar::numToBase256(-1, field, 12));
    // One byte cannot hold 256 beside the marker, and a negative number is refused at any width;
    // both return false.
    EXPECT_FALSE(ClsTar::numToBase256(256, field, 1));

    // The last size that fits in octal and the first that does not. Only headers are written, so
    // no data of that size is needed.
    for (long long size : {8589934591ll, 8589934592ll}) {
        ClsTar* tar = ClsTar::createNewCls();
        DB out;
        OutputDataBuffer sink(&out);
        tar->setWriteSink(&sink);
        vnFileInfo info;
        info.size = size;
        XS path("big.bin");
        RecordingLog log;
        ASSERT_TRUE(tar->writeTarHeaderToOutput(path, info, nullptr, log));
        Bytes b = out.bytes();
        if (size == 8589934591ll)
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[124]), 12), std::string("77777777777\0", 12));
        else
            EXPECT_EQ(b[124], 0x80);
        TarHeader h;
        // Starts as true so that the false checked below must come from the parser.
        bool end = true;
        ASSERT_TRUE(h.parseFromMemory(b.data(), end, log, false)) << log.text;
        EXPECT_FALSE(end);
        EXPECT_EQ(h.m_size, size);
        tar->deleteSelf();
    }
}

// One ustar header block with a correct checksum.
Bytes block(const std::string& name, char type, const std::string& size, const std::string& uname = "")
{
    Bytes b(512, 0);
    std::memcpy(b.data(), name.data(), std::min<size_t>(name.size(), 100));
    std::memcpy(&b[100], "0000644", 7);
    std::memcpy(&b[108], "0001750", 7);
    std::memcpy(&b[116], "0001750", 7);
    std::memcpy(&b[124], size.data(), size.size());
    std::memcpy(&b[136], "14530176400", 11);
    b[156] = static_cast<unsigned char>(type);
    // Two literals, because "\000" in one would be read as a single octal escape. The 8 bytes are
    // the magic with its NUL and the version "00".
    std::memcpy(&b[257], "ustar\0" "00", 8);
    std::memcpy(&b[265], uname.data(), uname.size());
    // Computed while the checksum field still holds zeros, yet it must match when the parser sees
    // the digits in place, so the sum cannot depend on what the field contains.
    uint32_t sum = TarHeader::computeChecksum(b.data());
    char chk[8];
    // Six octal digits always suffice: 512 bytes of 255 add up to 130560, which is 377000 in
    // octal.
    std::snprintf(chk, sizeof(chk), "%06o", sum);
    std::memcpy(&b[148], chk, 6);
    b[155] = ' ';
    return b;
}

TEST(TarHeaderParse, BlocksAndTheirMeaning)
{
    struct Case {
        const char* name;
        Bytes data;
        bool ok;
        bool end;
        bool dir;
    };
    Bytes badSum = block("a.txt", '0', "00000000001");
    // Changed after the checksum was stored, so the sum of the bytes is now one higher than the
    // field says.
    badSum[0] = 'b';
    Bytes octalSum = block("a.txt", '0', "00000000001");
    std::memcpy(&octalSum[148], "9", 1);
    // An empty name begins with NUL bytes like an end block; the uname makes it a header, so end
    // must stay false.
    Bytes zeroName = block("", 0, "00000000000", "someone");
    const Case cases[] = {
        {"zero block ends the archive", Bytes(512, 0), true, true, false},
        {"typeflag NUL, size 0, trailing slash is a directory", block("d/", 0, "00000000000"), true, false, true},
        {"with size 1 too, and no data follows it", block("d/", 0, "00000000001"), true, false, true},
        {"typeflag 5 is a directory", block("e", '5', "00000000000"), true, false, true},
        {"a wrong checksum is refused", badSum, false, false, false},
        {"a checksum field that is not octal is refused", octalSum, false, false, false},
        {"three NUL bytes with a uname is a header", zeroName, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TarHeader h;
        RecordingLog log;
        bool end = false;
        EXPECT_EQ(h.parseFromMemory(c.data.data(), end, log, false), c.ok) << log.text;
        EXPECT_EQ(end, c.end);
        if (c.ok) {
            // Compared only after a successful parse; for a refused block the test expects nothing
            // of this field.
            EXPECT_EQ(h.m_isDirectory, c.dir);
        }
    }
    TarHeader h;
    RecordingLog log;
    bool end = false;
    EXPECT_FALSE(h.parseFromMemory(badSum.data(), end, log, false));
    EXPECT_TRUE(log.has("E:TAR header checksum does not match the header."));
    EXPECT_EQ(TarHeader::computeChecksum(nullptr), 0u);
}

TEST(TarHeaderParse, PaxRecordsAndTheirMerge)
{
    TarHeader held;
    RecordingLog log;
    // Each line is a length, a space, key=value and a newline. In "20 size=10000000000" the 20 is
    // 3 + 5 + 11 + 1, counting the newline. That size is also too large for eleven octal digits.
    const std::string recs = "30 mtime=1700000000.123456789\n"
                             "20 size=10000000000\n"
                             "18 path=long/name\n"
                             "23 SCHILY.xattr.x=y z\n"
                             "12 uid=4242\n";
    ASSERT_TRUE(held.parsePaxRecords(reinterpret_cast<const unsigned char*>(recs.data()),
                                     static_cast<unsigned>(recs.size()), log));
    // The fraction of the pax time is dropped, not rounded into the seconds.
    EXPECT_EQ(held.m_mtime, 1700000000u);
    EXPECT_EQ(held.m_size, 10000000000ll);
    EXPECT_STREQ(held.m_fullPath.getString(), "long/name");
    EXPECT_EQ(held.m_uid, 4242u);

    // The follower disagrees on purpose: a cut-off name, size 5 and the later time 1700855040. The
    // merge must therefore choose, and the checks show which side won.
    Bytes next = block("long/na", '0', "00000000005");
    TarHeader h;
    bool end = false;
    ASSERT_TRUE(h.parseFromMemory(next.data(), end, log, false));
    // The object that holds the records is the one completed: its own values stay, and fields
    // without a record, such as the group id and the typeflag, come from the header.
    held.mergePaxFollower(h);
    EXPECT_EQ(held.m_mtime, 1700000000u);   // the record wins over the header
    EXPECT_EQ(held.m_size, 10000000000ll);
    EXPECT_STREQ(held.m_fullPath.getString(), "long/name");
    EXPECT_EQ(held.m_gid, 1000u);           // no record: the header's
    EXPECT_EQ(held.m_typeflag, '0');

    // A path value longer than 999 bytes is kept whole.
    std::string longPath(3000, 'q');
    std::string rec = " path=" + longPath + "\n";
    // The text so far has 6 + 3000 + 1 = 3007 bytes, and four digits for the length make 3011.
    // Adding 4 is right only while the total has four digits.
    rec = std::to_string(rec.size() + 4) + rec;
    TarHeader big;
    ASSERT_TRUE(big.parsePaxRecords(reinterpret_cast<const unsigned char*>(rec.data()),
                                    static_cast<unsigned>(rec.size()), log));
    EXPECT_EQ(std::string(big.m_fullPath.getString()), longPath);
}

}  // namespace
