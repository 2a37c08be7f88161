// Deflated ZIP members inflated into memory through the entry objects
// (Inflate, UnzipToString, BasicZip's inflateEntryToDb), from archives made
// by Info-ZIP zip (plain and ZIP64) and 7z (deflate and deflate64), opened
// from a file and from memory: the bytes match the files, the PercentDone
// steps rise to 100, and a member whose headers give a wrong uncompressed
// size comes out exact or fails with a line naming the size.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "archive/BasicZip.h"
#include "archive/ClsZip.h"
#include "archive/ClsZipEntry.h"
#include "frame/LogBase.h"
#include "zip_events.h"
#include "zip_test_util.h"

using namespace ziptest;

namespace {

struct Member {
    const char* name;
    Bytes data;
};

class ZipInflateMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("vn-zipinflmem");
        ASSERT_FALSE(dir.empty());
        src = dir + "/src";
        members = {
            {"text.txt", textOf(6 << 20, 1)},
            // Noise between runs of text: deflated, with stored blocks inside.
            {"mixed.bin", mixed()},
            {"small.txt", toBytes(std::string(300, 'a') + "end\n")},
            {"empty.txt", {}},
        };
        for (const Member& m : members)
            writeFileBytes(src + "/" + m.name, m.data);
    }
    void TearDown() override { vorntest::removeTree(dir); }

    static Bytes mixed()
    {
        Bytes out;
        for (int i = 0; i < 8; ++i) {
            Bytes r = pseudoRandom(40000, 10 + i), t = textOf(90000, 20 + i);
            out.insert(out.end(), r.begin(), r.end());
            out.insert(out.end(), t.begin(), t.end());
        }
        return out;
    }

    // The archive the command makes in dir from the files in src.
    std::string make(const std::string& name, const std::string& cmd)
    {
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(shOk("cd " + q(src) + " && " + cmd + " " + q(path) + " text.txt mixed.bin small.txt empty.txt"));
        return path;
    }

    // Opened from the file, or from its bytes.
    static ClsZip* open(const std::string& path, bool fromMemory)
    {
        ClsZip* zip = ClsZip::createNewCls();
        if (!zip)
            return nullptr;
        bool ok;
        if (fromMemory) {
            DB bytes(readAll(path));
            ok = zip->OpenFromMemory(bytes);
        } else {
            XS p(path);
            ok = zip->OpenZip(p, nullptr);
        }
        if (!ok) {
            ADD_FAILURE() << path << "\n" << lastError(*zip);
            zip->deleteSelf();
            return nullptr;
        }
        return zip;
    }

    std::string dir, src;
    std::vector<Member> members;
};

using ZipPtr = std::unique_ptr<ClsZip, std::function<void(ClsZip*)>>;
ZipPtr own(ClsZip* z)
{
    return ZipPtr(z, [](ClsZip* p) {
        if (p)
            p->deleteSelf();
    });
}

TEST_F(ZipInflateMemory, MembersOfZipAnd7zComeOutAsTheFiles)
{
    struct Maker {
        const char* name;
        const char* cmd;
        int method;  // of text.txt
    };
    const Maker makers[] = {
        {"infozip.zip", "zip -q -X -9", 8},
        {"infozip64.zip", "zip -q -X -fz", 8},
        {"7z.zip", "7z a -bd -bso0 -tzip -mm=Deflate -mx=5", 8},
        {"7z64.zip", "7z a -bd -bso0 -tzip -mm=Deflate64 -mx=7", 9},
    };
    for (const Maker& mk : makers) {
        const std::string path = make(mk.name, mk.cmd);
        for (bool fromMemory : {false, true}) {
            SCOPED_TRACE(std::string(mk.name) + (fromMemory ? " from memory" : " from file"));
            ZipPtr zip = own(open(path, fromMemory));
            ASSERT_TRUE(zip);
            for (const Member& m : members) {
                XS name(m.name);
                ClsZipEntry* e = zip->GetEntryByName(name);
                ASSERT_NE(e, nullptr) << m.name;
                if (std::string(m.name) == "text.txt") {
                    EXPECT_EQ(e->get_CompressionMethod(), mk.method);
                }
                // Into a buffer that already holds bytes: Inflate starts it afresh.
                DB out(toBytes("left over"));
                ZipEvents pct;
                EXPECT_TRUE(e->Inflate(out, &pct)) << m.name << "\n" << lastError(*e);
                EXPECT_TRUE(out.bytes() == m.data) << m.name << ": " << out.getSize() << " bytes";
                if (m.data.size() > (1u << 20)) {
                    // In steps, as the streaming road reports them: rising, to 100.
                    EXPECT_GE(pct.percents.size(), 3u) << m.name;
                    for (size_t i = 1; i < pct.percents.size(); ++i)
                        EXPECT_LT(pct.percents[i - 1], pct.percents[i]) << m.name;
                    EXPECT_EQ(pct.percents.empty() ? 0 : pct.percents.back(), 100) << m.name;
                }
                if (std::string(m.name) == "small.txt") {
                    XS cs("utf-8"), text;
                    EXPECT_TRUE(e->UnzipToString(0, cs, text, nullptr)) << lastError(*e);
                    EXPECT_EQ(std::string(text.getUtf8()), toStr(m.data));
                }
                e->deleteSelf();
            }
        }
        // The same members through BasicZip, by index, appended to bytes
        // already in the buffer.
        std::unique_ptr<BasicZip> bz(BasicZip::createNewObject());
        ASSERT_TRUE(bz);
        LogNull log;
        ASSERT_TRUE(bz->openZip(path.c_str(), nullptr, log)) << mk.name;
        ASSERT_EQ(bz->get_NumEntries(), static_cast<int>(members.size()));
        for (int i = 0; i < bz->get_NumEntries(); ++i) {
            StringBuffer entryName;
            ASSERT_TRUE(bz->getEntryFilename(i, entryName));
            const Member* m = nullptr;
            for (const Member& x : members)
                if (entryName.equals(x.name))
                    m = &x;
            ASSERT_NE(m, nullptr) << entryName.getString();
            DB out(toBytes("prefix"));
            EXPECT_TRUE(bz->inflateEntryToDb(i, out, nullptr, log)) << mk.name << " " << m->name;
            Bytes want = toBytes("prefix");
            want.insert(want.end(), m->data.begin(), m->data.end());
            EXPECT_TRUE(out.bytes() == want) << mk.name << " " << m->name << ": " << out.getSize() << " bytes";
        }
    }
}

// The uncompressed size of text.txt (or of small.txt) rewritten in both its
// headers; the inflater grows its output to it, so a size that lies must be
// caught however far it is off, and a refusal must name it.
TEST_F(ZipInflateMemory, AWrongRecordedSizeGivesExactBytesOrAFailureNamingIt)
{
    const std::string path = make("sizes.zip", "zip -q -X -9");
    const Bytes orig = readAll(path);
    struct Case {
        const char* member;
        int64_t delta;       // added to the real size, unless size is set
        uint32_t size;
        bool exact;          // the member still comes out whole
    };
    const uint32_t textLen = static_cast<uint32_t>(members[0].data.size());
    const Case cases[] = {
        {"text.txt", -1, 0, false},
        {"text.txt", 1, 0, false},
        {"text.txt", -static_cast<int64_t>(textLen / 2), 0, false},
        {"text.txt", textLen, 0, false},
        {"text.txt", 0, 1, false},
        {"text.txt", 0, 0xFFFFFFF0u, false},
        // 0xFFFFFFFF with no ZIP64 field: the CRC-32 decides, as unzip reads it.
        {"text.txt", 0, 0xFFFFFFFFu, true},
        {"small.txt", -300, 0, false},
        {"small.txt", 100000, 0, false},
    };
    for (const Case& c : cases) {
        Bytes b = orig;
        const Member& m = std::string(c.member) == "text.txt" ? members[0] : members[2];
        const uint32_t real = static_cast<uint32_t>(m.data.size());
        const uint32_t size = c.size ? c.size : static_cast<uint32_t>(static_cast<int64_t>(real) + c.delta);
        SCOPED_TRACE(std::string(c.member) + " recorded as " + std::to_string(size));
        // The member's local header and its central directory entry.
        int patched = 0;
        for (uint32_t sig : {0x04034b50u, 0x02014b50u}) {
            const size_t nameAt = sig == 0x04034b50u ? 30 : 46;
            const size_t sizeAt = sig == 0x04034b50u ? 22 : 24;
            for (size_t at = findSig(b, sig); at != std::string::npos; at = findSig(b, sig, at + 4)) {
                const uint16_t nameLen = get16at(b, at + (sig == 0x04034b50u ? 26 : 28));
                // A signature's bytes may also turn up inside compressed data.
                if (at + nameAt + nameLen > b.size())
                    continue;
                if (std::string(b.begin() + at + nameAt, b.begin() + at + nameAt + nameLen) != c.member)
                    continue;
                ASSERT_EQ(get32at(b, at + sizeAt), real);
                put32at(b, at + sizeAt, size);
                ++patched;
            }
        }
        ASSERT_EQ(patched, 2);
        const std::string bad = dir + "/bad.zip";
        writeFileBytes(bad, b);
        for (bool fromMemory : {false, true}) {
            SCOPED_TRACE(fromMemory ? "from memory" : "from file");
            ZipPtr zip = own(open(bad, fromMemory));
            ASSERT_TRUE(zip);
            XS name(c.member);
            ClsZipEntry* e = zip->GetEntryByName(name);
            ASSERT_NE(e, nullptr);
            DB out;
            const bool ok = e->Inflate(out, nullptr);
            const std::string log = lastError(*e);
            e->deleteSelf();
            if (c.exact) {
                EXPECT_TRUE(ok) << log;
                EXPECT_TRUE(out.bytes() == m.data);
                continue;
            }
            EXPECT_FALSE(ok);
            EXPECT_EQ(out.getSize(), 0u);
            const bool named = log.find("larger than its recorded uncompressed size") != std::string::npos ||
                               log.find("uncompressed size does not match") != std::string::npos;
            EXPECT_TRUE(named) << log;
        }
    }
}

}  // namespace
