// The pieces of the TAR member tests: archives built by python's tarfile
// with byte edits where no writer makes the case, and one archive read every
// way: by this library (Untar, UntarFromMemory, UntarGz, ListXml) and by GNU
// tar and bsdtar, each into a directory of its own.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "archive/ClsTar.h"
#include "tar_test_util.h"

namespace tartest {

// Helpers of the python scripts that build the archives: hdr() a header
// block, member() a header with its data, rec() a long-name or pax record,
// paxrec() one pax record line, field() a field rewritten with the checksum
// fixed, END the two end blocks, and OUT the file to write.
inline const char* kTarBuilder = R"PY(
import tarfile, sys
OUT = sys.argv[1]
def fix(h):
    h[148:156] = b'        '
    h[148:156] = b'%06o\0 ' % sum(h)
    return h
def hdr(name, typ=tarfile.REGTYPE, size=0, linkname=''):
    t = tarfile.TarInfo(name)
    t.size = size
    t.type = typ
    t.mode = 0o644
    t.mtime = 1700000000
    t.linkname = linkname
    return bytearray(t.tobuf(tarfile.USTAR_FORMAT, 'utf-8', 'surrogateescape'))
def pad(b):
    return bytes(b) + b'\0' * (-len(b) % 512)
def member(name, data, typ=tarfile.REGTYPE):
    return bytes(hdr(name, typ, len(data))) + pad(data)
def rec(kind, name, text):
    return bytes(hdr(name, kind, len(text))) + pad(text)
def paxrec(key, value):
    body = b' ' + key + b'=' + value + b'\n'
    n = len(body) + 1
    while len(str(n)) + len(body) != n:
        n += 1
    return str(n).encode() + body
def field(h, off, value):
    h = bytearray(h)
    h[off:off + len(value)] = value
    return bytes(fix(h))
END = b'\0' * 1024
)PY";

// What one reader made of an archive.
struct Outcome {
    bool ok = false;
    std::map<std::string, std::string> tree;
    std::string log;
};

class TarMembersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("vn-tarmembers");
        ASSERT_FALSE(dir.empty());
        tar = ClsTar::createNewCls();
        ASSERT_NE(tar, nullptr);
    }
    void TearDown() override
    {
        tar->deleteSelf();
        vorntest::removeTree(dir);
    }

    // The archive the script writes to OUT (after the builder's helpers).
    std::string build(const std::string& name, const std::string& script)
    {
        return buildWithPython(dir, name, kTarBuilder, script);
    }

    std::string fresh(const std::string& name) { return emptyOutDir(dir, name); }

    // The library's ways in: 0 Untar, 1 UntarFromMemory, 2 UntarGz.
    static constexpr int kWays = 3;
    static const char* wayName(int way) { return way == 0 ? "Untar" : (way == 1 ? "UntarFromMemory" : "UntarGz"); }

    // prepare, when given, runs on the fresh target before extraction.
    Outcome library(const std::string& archive, int way, void (*prepare)(const std::string&) = nullptr)
    {
        Outcome o;
        const std::string d = fresh(std::string("lib-") + wayName(way));
        if (prepare)
            prepare(d);
        XS target(d);
        tar->put_UntarFromDir(target);
        XS path(archive);
        if (way == 0) {
            o.ok = tar->Untar(path, nullptr) >= 0;
        } else if (way == 1) {
            DB data(vorntest::readFile(archive));
            o.ok = tar->UntarFromMemory(data, nullptr) >= 0;
        } else {
            // The gzip copy goes to the scratch directory: the archive may be
            // one of the tree's own data files, which a test never writes.
            bool zipped = false;
            const std::string gzPath = dir + "/" + wayName(way) + ".tar.gz";
            vorntest::runCommand("gzip -c " + q(archive) + " > " + q(gzPath), &zipped);
            EXPECT_TRUE(zipped);
            XS gz(gzPath);
            o.ok = tar->UntarGz(gz, nullptr);
        }
        o.log = lastError(*tar);
        o.tree = snapshot(d);
        return o;
    }

    // Every way in succeeds and writes exactly want; the outcomes, in the
    // order of the ways, for what a case checks besides.
    std::vector<Outcome> expectEveryWayWrites(const std::string& archive,
                                              const std::map<std::string, std::string>& want)
    {
        std::vector<Outcome> all;
        for (int way = 0; way < kWays; ++way) {
            all.push_back(library(archive, way));
            const Outcome& o = all.back();
            EXPECT_TRUE(o.ok) << wayName(way) << "\n" << o.log;
            EXPECT_EQ(treeDiff(o.tree, want), "") << wayName(way);
        }
        return all;
    }

    // GNU tar ("tar") or bsdtar, with what it printed as the log.
    Outcome reference(const std::string& tool, const std::string& archive,
                      void (*prepare)(const std::string&) = nullptr)
    {
        Outcome o;
        const std::string d = fresh("ref-" + tool);
        if (prepare)
            prepare(d);
        o.log = vorntest::runCommand(tool + " -xf " + q(archive) + " -C " + q(d) + " 2>&1", &o.ok);
        o.tree = snapshot(d);
        return o;
    }

    std::string listing(const std::string& archive, bool* ok = nullptr)
    {
        XS path(archive), xml;
        const bool listed = tar->ListXml(path, xml, nullptr);
        if (ok)
            *ok = listed;
        return xml.getUtf8();
    }

    std::string dir;
    ClsTar* tar = nullptr;
};

}  // namespace tartest
