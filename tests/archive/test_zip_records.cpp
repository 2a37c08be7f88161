// The fixed ZIP records packed and unpacked byte for byte, and the parse of
// one member's headers: the ZIP64 field taking only the values whose 32-bit
// fields are saturated, extra fields that are short or run past their area,
// the Unicode path and WinZip AES fields, names decoded from code page 437
// (or 1252 when the bytes say so), and local headers that contradict the
// central directory.
#include <gtest/gtest.h>

#include <cstring>

#include "archive/ZipEntryInfo.h"
#include "archive/ZipRecords.h"
#include "compress/ZipCRC.h"
#include "core/DataBuffer.h"
#include "frame/LogBase.h"
#include "io/MemoryData.h"
#include "RecordingLog.h"
#include "zip_test_util.h"

using namespace ziptest;
using namespace zipfmt;

namespace {

Bytes packed(const VNZ_FileHeader2& h)
{
    DataBuffer db;
    h.PackToDb(db);
    return Bytes(db.getData2(), db.getData2() + db.getSize());
}

Bytes packed(const VNZ_DirectoryEntry2& h)
{
    DataBuffer db;
    h.PackToDb(db);
    return Bytes(db.getData2(), db.getData2() + db.getSize());
}

TEST(ZipRecords, LocalHeaderRoundTripAndZip64Saturation)
{
    VNZ_FileHeader2 h;
    h.m_versionNeeded = 20;
    h.m_flags = 0x0808;
    h.m_method = 8;
    h.m_dosTime = 0x6A21;
    h.m_dosDate = 0x5A3C;
    h.m_crc = 0xCBF43926;
    h.m_compressedSize = 1234;
    h.m_uncompressedSize = 5678;
    h.m_nameLen = 7;
    h.m_extraLen = 9;
    Bytes b = packed(h);
    ASSERT_EQ(b.size(), 30u);
    EXPECT_EQ(toStr(Bytes(b.begin(), b.begin() + 4)), std::string("PK\x03\x04", 4));
    EXPECT_EQ(get32at(b, 14), 0xCBF43926u);
    EXPECT_EQ(get32at(b, 18), 1234u);
    EXPECT_EQ(get32at(b, 22), 5678u);
    VNZ_FileHeader2 r;
    r.UnpackFromMemory(b.data());
    EXPECT_EQ(r.m_flags, 0x0808);
    EXPECT_EQ(r.m_dosTime, 0x6A21);
    EXPECT_EQ(r.m_compressedSize, 1234);
    EXPECT_EQ(r.m_nameLen, 7);
    EXPECT_EQ(r.m_extraLen, 9);
    EXPECT_FALSE(r.needsZip64());

    // One size past 32 bits: both fields defer to the ZIP64 field.
    h.m_uncompressedSize = 0x100000000LL;
    EXPECT_TRUE(h.needsZip64());
    b = packed(h);
    EXPECT_EQ(get32at(b, 18), 0xFFFFFFFFu);
    EXPECT_EQ(get32at(b, 22), 0xFFFFFFFFu);
    r.UnpackFromMemory(b.data());
    // The value as written until a ZIP64 field replaces it.
    EXPECT_EQ(r.m_compressedSize, 0xFFFFFFFFLL);
    EXPECT_EQ(r.m_uncompressedSize, 0xFFFFFFFFLL);
    EXPECT_EQ(r.m_compressedSize32, 0xFFFFFFFFu);
}

TEST(ZipRecords, CentralHeaderSaturatesEachValueAlone)
{
    VNZ_DirectoryEntry2 d;
    d.m_compressedSize = 100;
    d.m_uncompressedSize = 0x1FFFFFFFFLL;
    d.m_localHeaderOffset = 0xFFFFFFFFLL;
    Bytes b = packed(d);
    ASSERT_EQ(b.size(), 46u);
    EXPECT_EQ(get32at(b, 20), 100u);
    EXPECT_EQ(get32at(b, 24), 0xFFFFFFFFu);
    EXPECT_EQ(get32at(b, 42), 0xFFFFFFFFu);
    unsigned int len = 0;
    LogNull nl;
    EXPECT_TRUE(d.needsZip64(len, nl));
    EXPECT_EQ(len, 4u + 16u);
    DataBuffer f;
    d.appendZip64(f);
    ASSERT_EQ(f.getSize(), 20u);
    const unsigned char* p = f.getData2();
    EXPECT_EQ(get16(p), 1);
    EXPECT_EQ(get16(p + 2), 16);
    EXPECT_EQ(get64(p + 4), 0x1FFFFFFFFull);   // uncompressed first
    EXPECT_EQ(get64(p + 12), 0xFFFFFFFFull);   // then the offset

    d.m_uncompressedSize = 5;
    d.m_localHeaderOffset = 6;
    EXPECT_FALSE(d.needsZip64(len, nl));
    EXPECT_EQ(len, 0u);
}

TEST(ZipRecords, EndRecordCapsCountsAndOffset)
{
    VNZ_EndOfDir2 e;
    e.m_entriesThisDisk = 70000;
    e.m_totalEntries = 65535;
    e.m_centralDirSize = 4000;
    e.m_centralDirOffset = 0x100000000LL;
    e.m_commentLen = 3;
    DataBuffer db;
    e.PackToDb(db);
    ASSERT_EQ(db.getSize(), 22u);
    Bytes b(db.getData2(), db.getData2() + 22);
    EXPECT_EQ(get16at(b, 8), 0xFFFF);
    EXPECT_EQ(get16at(b, 10), 0xFFFF);
    EXPECT_EQ(get32at(b, 16), 0xFFFFFFFFu);
    EXPECT_EQ(get16at(b, 20), 3);
    VNZ_EndOfDir2 r;
    r.UnpackFromMemory(b.data());
    EXPECT_EQ(r.m_entriesThisDisk, 0u);
    EXPECT_EQ(r.m_centralDirOffset, 0);
    EXPECT_EQ(r.m_centralDirSize, 4000u);
}

// One member laid out by hand: local header, data, central header, end
// record. The fields a case changes are the arguments.
struct Member {
    std::string name = "a.txt";
    Bytes centralExtra;
    Bytes localExtra;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t localMethod = 0;
    uint32_t localSig = 0x04034B50;
    uint32_t csize32 = 5;
    uint32_t usize32 = 5;
    uint32_t localCsize32 = 5;
    uint32_t offset32 = 0;
    std::string data = "hello";
    std::string comment;

    Bytes build(size_t& centralPos) const
    {
        Bytes b;
        le32(b, localSig);
        le16(b, 20);
        le16(b, flags);
        le16(b, localMethod);
        le16(b, 0);
        le16(b, 0x21);
        le32(b, 0x3610A686);
        le32(b, localCsize32);
        le32(b, usize32);
        le16(b, static_cast<uint32_t>(name.size()));
        le16(b, static_cast<uint32_t>(localExtra.size()));
        append(b, name);
        b.insert(b.end(), localExtra.begin(), localExtra.end());
        append(b, data);
        centralPos = b.size();
        le32(b, 0x02014B50);
        le16(b, 20);
        le16(b, 20);
        le16(b, flags);
        le16(b, method);
        le16(b, 0);
        le16(b, 0x21);
        le32(b, 0x3610A686);
        le32(b, csize32);
        le32(b, usize32);
        le16(b, static_cast<uint32_t>(name.size()));
        le16(b, static_cast<uint32_t>(centralExtra.size()));
        le16(b, static_cast<uint32_t>(comment.size()));
        le16(b, 0);
        le16(b, 0);
        le32(b, 0);
        le32(b, offset32);
        append(b, name);
        b.insert(b.end(), centralExtra.begin(), centralExtra.end());
        append(b, comment);
        return b;
    }
};

struct Parsed {
    bool centralOk = false;
    bool localOk = false;
    std::unique_ptr<ZipEntryInfo> info;
    RecordingLog log;
};

void parse(const Member& m, unsigned int codePage, Parsed& out)
{
    size_t pos = 0;
    Bytes b = m.build(pos);
    unsigned char* copy = new unsigned char[b.size()];
    std::memcpy(copy, b.data(), b.size());
    MemoryData md;
    md.setDataFromMemory2(copy, static_cast<unsigned int>(b.size()));
    out.info.reset(new ZipEntryInfo());
    out.centralOk = out.info->loadCentralDirInfo(md, static_cast<int64_t>(pos), codePage, out.log);
    out.localOk = out.centralOk && out.info->loadLocalFileHeader(md, static_cast<int64_t>(pos), codePage, out.log);
}

Bytes field(uint16_t id, const Bytes& data)
{
    Bytes b;
    le16(b, id);
    le16(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

TEST(ZipEntryInfoParse, Zip64FieldTakesOnlySaturatedValues)
{
    Member m;
    m.csize32 = 0xFFFFFFFF;
    m.usize32 = 0xFFFFFFFF;
    Bytes z;
    le64(z, 0x123456789ULL);
    m.centralExtra = field(1, z);
    Parsed p;
    parse(m, 437, p);
    ASSERT_TRUE(p.centralOk) << p.log.text;
    EXPECT_EQ(p.info->m_central.m_uncompressedSize, 0x123456789LL);
    // The field ends before a compressed size: the value as written stands.
    EXPECT_EQ(p.info->m_central.m_compressedSize, 0xFFFFFFFFLL);

    // Shorter than 8 bytes: ignored.
    Bytes shortZ = {1, 2, 3, 4};
    m.centralExtra = field(1, shortZ);
    Parsed q;
    parse(m, 437, q);
    ASSERT_TRUE(q.centralOk);
    EXPECT_EQ(q.info->m_central.m_uncompressedSize, 0xFFFFFFFFLL);

    // The offset is taken only when its own field is saturated.
    m.csize32 = 5;
    m.usize32 = 5;
    m.offset32 = 0;
    z.clear();
    le64(z, 99);
    m.centralExtra = field(1, z);
    Parsed r;
    parse(m, 437, r);
    ASSERT_TRUE(r.localOk) << r.log.text;
    EXPECT_EQ(r.info->m_localHeaderOffset, 0);
}

TEST(ZipEntryInfoParse, MalformedExtraFieldsStayInsideTheArea)
{
    struct Case {
        const char* name;
        Bytes extra;
    } cases[] = {
        {"length past the area", [] { Bytes b; le16(b, 0x7075); le16(b, 200); b.push_back(1); return b; }()},
        {"unicode path shorter than 5", field(0x7075, Bytes{1, 2, 3})},
        {"aes shorter than 7", field(0x9901, Bytes{2, 0, 'A', 'E'})},
        {"three bytes of header", Bytes{0x75, 0x70, 9}},
    };
    for (const Case& c : cases) {
        Member m;
        m.centralExtra = c.extra;
        Parsed p;
        parse(m, 65001, p);
        EXPECT_TRUE(p.centralOk) << c.name;
        EXPECT_EQ(p.info->m_encryption, 0u) << c.name;
        StringBuffer name;
        p.info->getPathUtf8(name);
        EXPECT_STREQ(name.getString(), "a.txt") << c.name;
    }
}

TEST(ZipEntryInfoParse, UnicodePathAndAesFields)
{
    Member m;
    m.name = "Stra\xE1" "e.txt";   // 0xE1 is sharp s in code page 437
    // Version 1 and the CRC-32 of the name in the header.
    Bytes up = {1};
    le32(up, ZipCRC::getCRC(reinterpret_cast<const unsigned char*>(m.name.data()),
                            static_cast<unsigned>(m.name.size()), nullptr));
    append(up, "Stra\xC3\x9F" "e.txt");
    Bytes aes = {2, 0, 'A', 'E', 3, 8, 0};
    m.centralExtra = field(0x7075, up);
    Bytes more = field(0x9901, aes);
    m.centralExtra.insert(m.centralExtra.end(), more.begin(), more.end());
    m.method = 99;
    m.localMethod = 99;
    Parsed p;
    parse(m, 437, p);
    ASSERT_TRUE(p.localOk) << p.log.text;
    StringBuffer name;
    p.info->getPathUtf8(name);
    EXPECT_STREQ(name.getString(), "Stra\xC3\x9F" "e.txt");
    EXPECT_EQ(p.info->m_encryption, 4u);
    EXPECT_EQ(p.info->m_keyLength, 256u);
    EXPECT_EQ(p.info->m_actualMethod, 8);
    EXPECT_EQ(p.info->m_aesVendorVersion, 2);
}

TEST(ZipEntryInfoParse, NamesDecodeFromTheirCodePage)
{
    struct Case {
        const char* name;
        std::string raw;
        unsigned int cp;
        uint16_t flags;
        std::string want;
    } cases[] = {
        {"437 with a byte above 238 reads as 1252", "\xF6.txt", 437, 0, "\xC3\xB6.txt"},
        {"437 e acute", "caf\x82.txt", 437, 0, "caf\xC3\xA9.txt"},
        {"437 box range reads as 437", "\xE9.txt", 437, 0, "\xCE\x98.txt"},
        {"backslash becomes slash", "dir\\file.txt", 437, 0, "dir/file.txt"},
        {"utf-8 flag keeps the bytes", "caf\xC3\xA9.txt", 437, 0x0800, "caf\xC3\xA9.txt"},
    };
    for (const Case& c : cases) {
        Member m;
        m.name = c.raw;
        m.flags = c.flags;
        Parsed p;
        parse(m, c.cp, p);
        ASSERT_TRUE(p.centralOk) << c.name;
        StringBuffer name;
        p.info->getPathUtf8(name);
        EXPECT_EQ(std::string(name.getString()), c.want) << c.name;
    }
    const unsigned char box[] = {0xB3};
    const unsigned char plain[] = {0x82, 0xA5, 0xD0, 0xEE};
    EXPECT_EQ(ZipEntryInfo::checkFixPathCodePage(437, box, 1), 1252u);
    EXPECT_EQ(ZipEntryInfo::checkFixPathCodePage(850, box, 1), 1252u);
    EXPECT_EQ(ZipEntryInfo::checkFixPathCodePage(437, plain, 4), 437u);
    EXPECT_EQ(ZipEntryInfo::checkFixPathCodePage(1252, box, 1), 1252u);
}

TEST(ZipEntryInfoParse, LocalHeaderMustAgreeWithTheCentralDirectory)
{
    struct Case {
        const char* name;
        Member m;
        const char* error;
    };
    Member good;
    Member badSig = good;
    badSig.localSig = 0x08074B50;
    Member badMethod = good;
    badMethod.localMethod = 8;
    Member badSize = good;
    badSize.localCsize32 = 4;
    Member pastEnd = good;
    pastEnd.csize32 = 500;
    pastEnd.localCsize32 = 500;
    Member descriptor = good;   // bit 3: local sizes are not compared
    descriptor.flags = 8;
    descriptor.localCsize32 = 0;
    Case cases[] = {
        {"good", good, nullptr},
        {"signature", badSig, "signature not found"},
        {"method", badMethod, "compression method differs"},
        {"compressed size", badSize, "compressed size differs"},
        {"data past the end", pastEnd, "runs past the end"},
        {"data descriptor", descriptor, nullptr},
    };
    for (const Case& c : cases) {
        Parsed p;
        parse(c.m, 437, p);
        ASSERT_TRUE(p.centralOk) << c.name;
        EXPECT_EQ(p.localOk, c.error == nullptr) << c.name << "\n" << p.log.text;
        if (c.error) {
            EXPECT_TRUE(p.log.contains(c.error)) << c.name << "\n" << p.log.text;
        }
    }
}

TEST(ZipEntryInfoParse, ProductEncryptionAreaOnlyAtExactly20Bytes)
{
    Bytes area;
    le32(area, 0xAB39F277);
    le32(area, 0);
    le32(area, 2);
    le32(area, 192);
    le32(area, 0);
    Member m;
    m.localExtra = area;
    Parsed p;
    parse(m, 437, p);
    ASSERT_TRUE(p.localOk) << p.log.text;
    EXPECT_EQ(p.info->m_encryption, 2u);
    EXPECT_EQ(p.info->m_keyLength, 192u);

    Bytes longer = area;
    le32(longer, 0);
    m.localExtra = longer;
    Parsed q;
    parse(m, 437, q);
    ASSERT_TRUE(q.localOk);
    EXPECT_EQ(q.info->m_encryption, 0u);
}

TEST(ZipEntryInfoParse, HeaderOutsideTheArchiveFailsWithItsPosition)
{
    Member m;
    m.name = std::string(10, 'n');
    size_t pos = 0;
    Bytes b = m.build(pos);
    b.resize(pos + 46 + 3);   // the name is cut
    unsigned char* copy = new unsigned char[b.size()];
    std::memcpy(copy, b.data(), b.size());
    MemoryData md;
    md.setDataFromMemory2(copy, static_cast<unsigned int>(b.size()));
    ZipEntryInfo info;
    RecordingLog log;
    EXPECT_FALSE(info.loadCentralDirInfo(md, static_cast<int64_t>(pos), 437, log));
    EXPECT_TRUE(log.contains("Failed to read central dir filename"));
    EXPECT_EQ(log.value("filePosition"), std::to_string(pos + 46));
    EXPECT_FALSE(info.m_centralLoaded);
}

}  // namespace
