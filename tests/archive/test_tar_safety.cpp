// Hostile and damaged TAR archives: names that try to leave the destination
// (".." segments, absolute paths, backslashes, symbolic links followed by
// entries through them, a symbolic link already in the destination), a bad
// header checksum, oversized records, and archives cut at every length,
// through the pull-mode reader, the memory reader and the streaming
// extractor (plain, gzip and compress). Nothing may appear outside the
// destination, and a damaged archive must fail, never report success.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "archive/ClsTar.h"
#include "frame/LogBase.h"
#include "tar_test_util.h"

using namespace tartest;

namespace {

class TarSafety : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("vn-tarsafe");
        ASSERT_FALSE(dir.empty());
        outside = dir + "/outside";
        fs::create_directories(outside);
        tar = ClsTar::createNewCls();
        ASSERT_NE(tar, nullptr);
    }
    void TearDown() override
    {
        tar->deleteSelf();
        vorntest::removeTree(dir);
    }
    // Writes an archive with python's tarfile from a list of members, each
    // "kind name [target]" where kind is f (file whose data is its name),
    // l (symbolic link) or h (hard link).
    std::string pyTar(const std::string& name, const std::vector<std::string>& members)
    {
        std::ostringstream py;
        py << "import tarfile, io\n"
           << "t = tarfile.open(" << pyStr(dir + "/" + name) << ", 'w', format=tarfile.GNU_FORMAT)\n";
        for (const std::string& m : members) {
            std::istringstream in(m);
            std::string kind, n, target;
            in >> kind >> n >> target;
            py << "i = tarfile.TarInfo(" << pyStr(n) << ")\n";
            if (kind == "f") {
                py << "d = " << pyStr(n) << ".encode()\ni.size = len(d)\nt.addfile(i, io.BytesIO(d))\n";
            } else {
                py << "i.type = " << (kind == "l" ? "tarfile.SYMTYPE" : "tarfile.LNKTYPE") << "\n"
                   << "i.linkname = " << pyStr(target) << "\nt.addfile(i)\n";
            }
        }
        py << "t.close()\n";
        std::string script = dir + "/mk.py";
        std::string text = py.str();
        writeFileBytes(script, Bytes(text.begin(), text.end()));
        bool ok = false;
        std::string out = vorntest::runCommand("python3 " + q(script) + " 2>&1", &ok);
        EXPECT_TRUE(ok) << out;
        return dir + "/" + name;
    }
    static std::string pyStr(const std::string& s)
    {
        std::string out = "'";
        for (char c : s) {
            if (c == '\\' || c == '\'')
                out += '\\';
            out += c;
        }
        return out + "'";
    }
    std::string dest(const std::string& name)
    {
        std::string d = dir + "/" + name;
        fs::create_directories(d);
        XS x(d);
        tar->put_UntarFromDir(x);
        return d;
    }
    // Every way in: 0 pull-mode reader, 1 memory, 2 streaming in 100-byte
    // pieces, 3 gzip through the streaming extractor. True on success.
    bool extract(int way, const std::string& tarFile)
    {
        XS path(tarFile);
        switch (way) {
        case 0:
            return tar->Untar(path, nullptr) >= 0;
        case 1: {
            DB data(vorntest::readFile(tarFile));
            return tar->UntarFromMemory(data, nullptr) >= 0;
        }
        case 2: {
            Bytes b = vorntest::readFile(tarFile);
            LogNull log;
            tar->BeginStreamingUntar(log);
            bool ok = true;
            for (size_t off = 0; off < b.size() && ok; off += 100)
                ok = tar->writeUBytes(b.data() + off, static_cast<unsigned>(std::min<size_t>(100, b.size() - off)),
                                      nullptr, log);
            return tar->FinishStreamingUntar(nullptr, log) && ok;
        }
        default: {
            bool ok = false;
            vorntest::runCommand("gzip -c " + q(tarFile) + " > " + q(tarFile + ".gz"), &ok);
            XS gz(tarFile + ".gz");
            return tar->UntarGz(gz, nullptr);
        }
        }
    }
    std::string dir;
    std::string outside;
    ClsTar* tar = nullptr;
};

TEST_F(TarSafety, NamesNeverLeaveTheDestination)
{
    // The ".." entries sit at the depth that would reach `outside`.
    std::string file = pyTar("evil.tar", {
        "f ../outside/dotdot.txt",
        "f a/../../outside/inner.txt",
        "f ..\\outside\\backslash.txt",
        "f /abs/evil.txt",
        "h hard " + outside + "/never",
        "f good.txt",
    });
    for (int way = 0; way < 4; ++way) {
        for (bool noAbs : {true, false}) {
            SCOPED_TRACE("way " + std::to_string(way) + (noAbs ? " noAbs" : " abs"));
            tar->put_NoAbsolutePaths(noAbs);
            std::string d = dest("d" + std::to_string(way) + (noAbs ? "n" : "a"));
            // The ".." members are left unwritten, which fails the call; the
            // others are still extracted.
            EXPECT_FALSE(extract(way, file));
            if (way != 2) {
                EXPECT_NE(lastError(*tar).find("A member was not extracted because its path is not safe to write."),
                          std::string::npos)
                    << lastError(*tar);
            }
            EXPECT_TRUE(snapshot(outside).empty());
            auto snap = snapshot(d);
            EXPECT_EQ(snap["good.txt"], "f:good.txt");
            EXPECT_EQ(snap["abs/evil.txt"], "f:/abs/evil.txt");
            EXPECT_EQ(snap["hard"], "f:");   // a link becomes an empty file
            EXPECT_EQ(snap.count("a"), 0u);
        }
    }
}

TEST_F(TarSafety, SymbolicLinksAreNeverFollowed)
{
    // A link to the outside, then an entry through it.
    std::string file = pyTar("link.tar", {"l lnk " + outside, "f lnk/through.txt", "f after.txt"});
    for (int way = 0; way < 4; ++way) {
        SCOPED_TRACE("way " + std::to_string(way));
        std::string d = dest("l" + std::to_string(way));
        // The link became an empty file, so the entry through it cannot be
        // made: the archive fails, and nothing reaches the outside.
        EXPECT_FALSE(extract(way, file));
        EXPECT_TRUE(snapshot(outside).empty());
        EXPECT_EQ(snapshot(d)["lnk"], "f:");
    }

    // A link already in the destination is not written through either.
    std::string file2 = pyTar("pre.tar", {"f pre/through.txt", "f after.txt"});
    for (int way = 0; way < 4; ++way) {
        SCOPED_TRACE("pre-existing link, way " + std::to_string(way));
        std::string d = dest("p" + std::to_string(way));
        fs::create_directory_symlink(outside, d + "/pre");
        EXPECT_FALSE(extract(way, file2));
        if (way != 2) {
            EXPECT_NE(lastError(*tar).find("Entry path runs through a symbolic link; not extracted."),
                      std::string::npos)
                << lastError(*tar);
        }
        EXPECT_TRUE(snapshot(outside).empty());
        EXPECT_EQ(snapshot(d)["after.txt"], "f:after.txt");
    }
}

TEST_F(TarSafety, DamagedHeadersFail)
{
    std::string file = pyTar("ok.tar", {"f one.txt", "f two.txt"});
    Bytes good = vorntest::readFile(file);

    Bytes badSum = good;
    badSum[512 + 512 + 1] ^= 0x20;   // the second header's name
    Bytes hugeRecord = good;
    // A long-name record declaring 200,000 bytes in front of everything.
    {
        Bytes rec(512, 0);
        std::memcpy(rec.data(), "././@LongLink", 13);
        std::memcpy(&rec[100], "0000644", 7);
        std::memcpy(&rec[108], "0000000", 7);
        std::memcpy(&rec[116], "0000000", 7);
        std::memcpy(&rec[124], "00000606500", 11);
        std::memcpy(&rec[136], "00000000000", 11);
        rec[156] = 'L';
        std::memcpy(&rec[257], "ustar  ", 8);
        unsigned sum = 0;
        for (int i = 0; i < 512; ++i)
            sum += (i >= 148 && i < 156) ? ' ' : rec[i];
        char chk[8];
        std::snprintf(chk, sizeof(chk), "%06o", sum);
        std::memcpy(&rec[148], chk, 7);
        hugeRecord.insert(hugeRecord.begin(), rec.begin(), rec.end());
    }
    struct Case {
        const char* name;
        Bytes data;
        const char* message;
    };
    const Case cases[] = {
        {"bad checksum", badSum, "TAR header checksum does not match the header."},
        {"oversized long-name record", hugeRecord, "Invalid size in long filename header."},
        {"a zip archive", Bytes{'P', 'K', 3, 4, 0, 0, 0, 0}, "Failed to read TAR header."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string f = dir + "/bad.tar";
        writeFileBytes(f, c.data);
        for (int way = 0; way < 4; ++way) {
            SCOPED_TRACE("way " + std::to_string(way));
            dest(std::string("bad") + std::to_string(way));
            EXPECT_FALSE(extract(way, f));
            if (way < 2) {
                EXPECT_NE(lastError(*tar).find(c.message), std::string::npos) << lastError(*tar);
            }
        }
    }
}

// Where each entry's header and data lie, as python's tarfile sees them.
struct Member {
    long header;
    long data;
    long size;
};

TEST_F(TarSafety, ArchivesCutAtEveryLengthNeverClaimSuccessForLostData)
{
    std::string file = pyTar("cut.tar", {"f a.txt", "f sub/b.txt", "f c.txt"});
    Bytes whole = vorntest::readFile(file);
    bool ok = false;
    std::istringstream offs(vorntest::runCommand(
        "python3 -c \"import tarfile,sys\nfor m in tarfile.open(sys.argv[1]): print(m.offset, "
        "m.offset_data, m.size)\" " + q(file), &ok));
    ASSERT_TRUE(ok);
    std::vector<Member> members;
    Member m;
    while (offs >> m.header >> m.data >> m.size)
        members.push_back(m);
    ASSERT_EQ(members.size(), 3u);

    // Each data fits one block; the end block counts as a header that
    // announces nothing.
    const long endStart = members.back().data + 512;
    const long endBlock = endStart + 512;
    members.push_back(Member{endStart, endBlock, 0});

    // gzip and compress of the whole archive, cut at every length.
    bool gzOk = false, zOk = false;
    vorntest::runCommand("gzip -c " + q(file) + " > " + q(file + ".gz"), &gzOk);
    vorntest::runCommand("compress -c " + q(file) + " > " + q(file + ".Z"), &zOk);
    ASSERT_TRUE(gzOk && zOk);
    const Bytes gz = vorntest::readFile(file + ".gz");
    const Bytes z = vorntest::readFile(file + ".Z");

    std::string cutFile = dir + "/cut";
    // Every length through the members and the end block, then a sample of
    // the record padding.
    for (long len = 0; len <= static_cast<long>(whole.size()); len += len > endBlock + 600 ? 97 : 1) {
        // Entries complete before the cut; the cut lies inside a header or
        // inside data exactly when something announced is lost.
        bool lost = false;
        for (const Member& e : members) {
            if ((len > e.header && len < e.data) || (len >= e.data && len < e.data + e.size))
                lost = true;
        }
        Bytes part(whole.begin(), whole.begin() + len);
        writeFileBytes(cutFile, part);
        SCOPED_TRACE("length " + std::to_string(len));
        std::string d = dest("c" + std::to_string(len % 7));
        // The pull-mode reader takes the end block, or the end of the file
        // right after a complete member (as GNU tar and python do).
        bool boundary = false;
        for (size_t k = 1; k < members.size(); ++k)
            boundary = boundary || len == members[k].header;
        XS path(cutFile);
        EXPECT_EQ(tar->Untar(path, nullptr) >= 0, len >= endBlock || boundary);
        EXPECT_EQ(extract(2, cutFile), !lost);
        vorntest::removeTree(d);
    }
    for (size_t len = 0; len < gz.size(); ++len) {
        SCOPED_TRACE("gzip length " + std::to_string(len));
        writeFileBytes(cutFile, Bytes(gz.begin(), gz.begin() + static_cast<long>(len)));
        dest("g");
        XS path(cutFile);
        EXPECT_FALSE(tar->UntarGz(path, nullptr));
    }
    for (size_t len = 0; len < z.size(); ++len) {
        writeFileBytes(cutFile, Bytes(z.begin(), z.begin() + static_cast<long>(len)));
        std::string d = dest("z");
        XS path(cutFile);
        if (tar->UntarZ(path, nullptr)) {
            // What a cut .Z stream gives is a prefix of the archive: every
            // file made is whole.
            for (auto& e : snapshot(d)) {
                if (e.second[0] == 'f') {
                    EXPECT_EQ(e.second, "f:" + e.first) << "Z length " << len;
                }
            }
        }
        vorntest::removeTree(d);
    }
    EXPECT_TRUE(snapshot(outside).empty());
}

}  // namespace
