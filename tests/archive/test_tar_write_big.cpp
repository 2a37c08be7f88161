// Members over 8 GiB through the whole data path: the writer copies a
// sparse 8 GiB + 12345 byte file (bytes of its own at the 4 GiB and 8 GiB
// marks) into a sink that checks where each lands, and the streaming
// extractor takes such a member pushed through it.
//
// With VORN_TAR_BIG=1 the test also writes the .tar.gz to disk and checks it
// with gzip and GNU tar, and unpacks GNU tar's own .tar.gz of the file here:
// several minutes (8 GiB through deflate twice), so it is off by default.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "archive/ClsTar.h"
#include "frame/LogBase.h"
#include "io/Output.h"
#include "io/OutputDataBuffer.h"
#include "io/vnFileInfo.h"
#include "RecordingLog.h"
#include "tar_write_util.h"

using namespace tartest;

namespace {

const long long kBigSize = 8589934592LL + 12345;
// Offsets in the file, and the byte each holds; every other byte is zero.
const std::map<long long, unsigned char> kMarks = {
    {0, 0x11}, {4294967295LL, 0x22}, {4294967296LL, 0x33}, {8589934592LL, 0x44}, {kBigSize - 1, 0x55}};

std::string makeBigFile(const std::string& dir)
{
    std::string path = dir + "/big.bin";
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, kBigSize), 0);
    for (const auto& m : kMarks)
        EXPECT_EQ(pwrite(fd, &m.second, 1, m.first), 1);
    close(fd);
    return path;
}

// Counts what it is given and checks the marked bytes of the member whose
// data starts at dataStart.
class CheckingSink : public Output {
public:
    explicit CheckingSink(long long dataStart) : m_dataStart(dataStart) {}
    bool _writeBytes(const char* data, unsigned int n, ProgressMonitor*, LogBase&) override
    {
        if (m_pos < 512) {
            size_t k = std::min<size_t>(n, 512 - static_cast<size_t>(m_pos));
            m_header.append(data, k);
        }
        const long long end = m_pos + n;
        for (auto it = kMarks.lower_bound(m_pos - m_dataStart); it != kMarks.end(); ++it) {
            const long long at = it->first + m_dataStart;
            if (at >= end)
                break;
            if (static_cast<unsigned char>(data[at - m_pos]) == it->second)
                ++m_marksSeen;
        }
        m_pos = end;
        return true;
    }
    long long m_pos = 0;
    int m_marksSeen = 0;
    std::string m_header;

private:
    long long m_dataStart;
};

TEST(TarBigMember, WriterCopiesEveryByteOfAMemberOver8GiB)
{
    std::string dir = vorntest::makeTempDir("vn-tarbig");
    std::string big = makeBigFile(dir);
    ClsTar* tar = ClsTar::createNewCls();
    CheckingSink sink(512);
    tar->setWriteSink(&sink);
    XS local(big), inTar("big.bin");
    RecordingLog log;
    ASSERT_TRUE(tar->writeFileToOutput(local, inTar, nullptr, log, nullptr)) << log.text;
    tar->setWriteSink(nullptr);
    EXPECT_EQ(sink.m_pos, 512 + (kBigSize + 511) / 512 * 512);
    EXPECT_EQ(sink.m_marksSeen, static_cast<int>(kMarks.size()));
    ASSERT_EQ(sink.m_header.size(), 512u);
    TarHeader h;
    bool end = false;
    ASSERT_TRUE(h.parseFromMemory(reinterpret_cast<const unsigned char*>(sink.m_header.data()), end, log, false));
    EXPECT_EQ(h.m_size, kBigSize);
    EXPECT_EQ(static_cast<unsigned char>(sink.m_header[124]), 0x80);
    tar->deleteSelf();
    vorntest::removeTree(dir);
}

TEST(TarBigMember, StreamingExtractorTakesAMemberOver8GiB)
{
    std::string dir = vorntest::makeTempDir("vn-tarbig");
    for (const char* fmt : {"gnu", "pax"}) {
        SCOPED_TRACE(fmt);
        ClsTar* tar = ClsTar::createNewCls();
        XS f(fmt), to(dir);
        tar->put_WriteFormat(f);
        Bytes h = headerBlocks(*tar, "big.bin", kBigSize, 1700000000);
        ASSERT_FALSE(h.empty());
        LogNull log;

        tar->put_UntarFromDir(to);
        tar->put_SuppressOutput(true);
        tar->put_CaptureXmlListing(true);
        tar->BeginStreamingUntar(log);
        ASSERT_TRUE(tar->writeUBytes(h.data(), static_cast<unsigned>(h.size()), nullptr, log));
        const Bytes zeros(1 << 20, 0);
        long long left = (kBigSize + 511) / 512 * 512 + 1024;
        // Pieces that do not fall on block borders.
        const unsigned piece = (1 << 20) - 7;
        while (left > 0) {
            unsigned n = left < piece ? static_cast<unsigned>(left) : piece;
            ASSERT_TRUE(tar->writeUBytes(zeros.data(), n, nullptr, log));
            left -= n;
        }
        EXPECT_TRUE(tar->FinishStreamingUntar(nullptr, log)) << lastError(*tar);
        XS xml;
        tar->get_XmlListing(xml);
        EXPECT_NE(std::string(xml.getUtf8()).find("<filename>big.bin</filename>"), std::string::npos);
        EXPECT_NE(std::string(xml.getUtf8()).find("<size>" + std::to_string(kBigSize) + "</size>"),
                  std::string::npos)
            << xml.getUtf8();
        tar->deleteSelf();
    }
    vorntest::removeTree(dir);
}

// Free bytes on the file system that holds path.
long long freeBytes(const std::string& path)
{
    struct statvfs v;
    return statvfs(path.c_str(), &v) == 0 ? static_cast<long long>(v.f_bavail) * v.f_frsize : 0;
}

TEST(TarBigMember, GzipArchivesOver8GiBBothWaysWithGnuTar)
{
    if (!std::getenv("VORN_TAR_BIG"))
        GTEST_SKIP() << "set VORN_TAR_BIG=1 to run (8 GiB through deflate twice: minutes)";
    std::string dir = vorntest::makeTempDir("vn-tarbig");
    // The library's extraction writes the whole member.
    if (freeBytes(dir) < kBigSize + (1LL << 30)) {
        vorntest::removeTree(dir);
        GTEST_SKIP() << "not enough free disk for an 8 GiB file under " << dir;
    }
    std::string big = makeBigFile(dir);
    bool ok = false;

    ClsTar* tar = ClsTar::createNewCls();
    XS local(big), out(dir + "/ours.tar.gz");
    ASSERT_TRUE(tar->AddFile(local));
    ASSERT_TRUE(tar->WriteTarGz(out, nullptr)) << lastError(*tar);
    std::string cmp = vorntest::runCommand("gzip -dc " + q(dir + "/ours.tar.gz") + " | tar -xOf - big.bin | cmp - " +
                                               q(big) + " 2>&1",
                                           &ok);
    EXPECT_TRUE(ok) << cmp;

    vorntest::runCommand("tar --format=gnu -C " + q(dir) + " -czf " + q(dir + "/theirs.tar.gz") + " big.bin", &ok);
    ASSERT_TRUE(ok);
    std::string x = dir + "/x";
    fs::create_directories(x);
    XS to(x), theirs(dir + "/theirs.tar.gz");
    tar->put_UntarFromDir(to);
    EXPECT_TRUE(tar->UntarGz(theirs, nullptr)) << lastError(*tar);
    cmp = vorntest::runCommand("cmp " + q(x + "/big.bin") + " " + q(big) + " 2>&1", &ok);
    EXPECT_TRUE(ok) << cmp;
    tar->deleteSelf();
    vorntest::removeTree(dir);
}

}  // namespace
