// The TAR writer and reader against GNU tar, bsdtar and python's tarfile,
// both ways: names at and past 100 bytes, ustar's 155 + 100 split, paths of
// thousands of bytes, UTF-8 names, long link targets, uid and gid beyond
// the octal fields, times before 1970 and after 2242, plain and compressed
// (.tar.gz, .tar.bz2; .tar.Z read only); and members over 8 GiB through
// sparse archives of their headers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

#include "archive/ClsTar.h"
#include "frame/LogBase.h"
#include "io/OutputDataBuffer.h"
#include "io/vnFileInfo.h"
#include "RecordingLog.h"
#include "VnTar.h"
#include "VnTarW.h"
#include "tar_write_util.h"

using namespace tartest;

namespace {

const long long kBefore1970 = -63072000;    // 1968-01-01
const long long kAfter2242 = 9000000000LL;  // 2255, past 11 octal digits
const uint32_t kBigUid = 3000000;           // needs 8 octal digits
const uint32_t kBigGid = 20000000;          // needs more than 8

// What a format can hold; the tree leaves out what it cannot.
struct Holds {
    bool names100;    // paths of 100 bytes and more (split 155 + 100 in ustar)
    bool longPaths;   // over 256 bytes
    bool longLinks;   // link targets over 100 bytes
    bool oddTimes;    // mtimes before 1970 and after 2242
};

struct InteropTree {
    std::string root;
    std::map<std::string, long long> mtimes;   // regular files set to a time of their own
};

std::string rep(char c, size_t n) { return std::string(n, c); }

// count directories of four letters: 5 * count - 1 bytes, and every
// directory on the way splits for ustar.
std::string shortDirs(char c, int count)
{
    std::string p;
    for (int i = 0; i < count; ++i)
        p += (i ? "/" : "") + rep(c, 4);
    return p;
}

InteropTree makeInteropTree(const std::string& root, const Holds& h)
{
    InteropTree t;
    t.root = root;
    writeFileBytes(root + "/a.txt", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    writeFileBytes(root + "/empty", Bytes());
    writeFileBytes(root + "/block512", pseudoRandom(512, 1));
    writeFileBytes(root + "/sub/dir/deep.bin", pseudoRandom(70000, 2));
    writeFileBytes(root + "/\xC3\xBCn\xC3\xAF/\xE6\x97\xA5\xE6\x9C\xAC \xE3\x83\x95.txt", Bytes{'u'});
    if (h.names100) {
        writeFileBytes(root + "/p/" + rep('a', 98), pseudoRandom(10, 3));                  // 100 bytes
        writeFileBytes(root + "/p/" + rep('b', 99), pseudoRandom(11, 4));                  // 101
        writeFileBytes(root + "/" + shortDirs('c', 31) + "/" + rep('d', 100), pseudoRandom(12, 5));   // 155 + 100
        writeFileBytes(root + "/" + shortDirs('e', 30) + "/" + rep('f', 100), pseudoRandom(13, 6));   // 154 + 100
        // UTF-8, with byte 100 inside a two-byte character.
        std::string u;
        for (int i = 0; i < 47; ++i)
            u += "\xC3\xBC";
        writeFileBytes(root + "/utfdir/" + u + ".txt", Bytes{'v'});
        // A link whose name needs a long-name record (or the ustar split)
        // while its target fits the header.
        fs::create_directories(root + "/p/q");
        fs::create_symlink("../../a.txt", root + "/p/q/" + rep('l', 99));
    }
    if (h.longPaths) {
        std::string p = root + "/g";
        for (int i = 0; i < 33; ++i)
            p += "/" + rep(static_cast<char>('h' + i % 10), 90);
        writeFileBytes(p + "/end.txt", pseudoRandom(600, 7));
    }
    fs::create_directories(root + "/emptydir");
    fs::create_symlink("a.txt", root + "/link");
    if (h.longLinks)
        fs::create_symlink("p/" + rep('b', 99), root + "/longlink");
    if (h.oddTimes) {
        writeFileBytes(root + "/old.txt", Bytes{'o'});
        writeFileBytes(root + "/future.txt", Bytes{'f'});
        touchTime(root + "/old.txt", kBefore1970);
        touchTime(root + "/future.txt", kAfter2242);
        t.mtimes["old.txt"] = kBefore1970;
        t.mtimes["future.txt"] = kAfter2242;
    }
    touchTime(root + "/a.txt", 1700000000);
    t.mtimes["a.txt"] = 1700000000;
    return t;
}

// "" when every file given a time of its own has it under out.
std::string mtimeDiff(const InteropTree& t, const std::string& out)
{
    std::string d;
    for (const auto& m : t.mtimes) {
        struct stat st;
        if (lstat((out + "/" + m.first).c_str(), &st) != 0)
            d += "missing " + m.first + "\n";
        else if (st.st_mtime != m.second)
            d += m.first + " has " + std::to_string(st.st_mtime) + ", not " + std::to_string(m.second) + "\n";
    }
    return d;
}

// The fields of each <entry> of an XML listing, by full path.
std::map<std::string, std::map<std::string, std::string>> listingEntries(const std::string& xml)
{
    std::map<std::string, std::map<std::string, std::string>> out;
    std::map<std::string, std::string> cur;
    for (const std::string& raw : lines(xml)) {
        std::string l = raw;
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        size_t lt = l.find('<');
        if (lt == std::string::npos)
            continue;
        if (l.compare(lt, 8, "</entry>") == 0) {
            out[cur["filename"]] = cur;
            cur.clear();
            continue;
        }
        size_t gt = l.find('>', lt);
        size_t close = l.rfind("</");
        if (gt == std::string::npos || close == std::string::npos || close <= gt)
            continue;
        std::string tag = l.substr(lt + 1, gt - lt - 1);
        tag = tag.substr(0, tag.find(' '));
        std::string value = l.substr(gt + 1, close - gt - 1);
        if (tag == "mtime")
            value = l.substr(l.find("t=\"") + 3, l.find('"', l.find("t=\"") + 3) - l.find("t=\"") - 3);
        cur[tag] = value;
    }
    return out;
}

class TarPeers : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("vn-tarpeers");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { vorntest::removeTree(dir); }
    std::string run(const std::string& cmd, bool expectOk = true)
    {
        bool ok = false;
        std::string out = vorntest::runCommand(cmd + " 2>&1", &ok);
        EXPECT_EQ(ok, expectOk) << cmd << "\n" << out;
        return out;
    }
    std::string fresh(const std::string& name)
    {
        std::string d = dir + "/" + name;
        fs::remove_all(d);
        fs::create_directories(d);
        return d;
    }
    // GNU tar and bsdtar each extract the archive to the tree want.
    void expectToolsExtract(const std::string& archive, const std::map<std::string, std::string>& want)
    {
        std::string g = fresh("gnu");
        run("tar -C " + q(g) + " -xf " + q(archive));
        EXPECT_EQ(treeDiff(snapshot(g), want), "") << "GNU tar";
        std::string b = fresh("bsd");
        run("bsdtar -C " + q(b) + " -xf " + q(archive));
        EXPECT_EQ(treeDiff(snapshot(b), want), "") << "bsdtar";
    }
    std::string dir;
};

// ---- our archives, read by the peers ----

struct WriteCase {
    const char* format;
    int compress;   // 0 none, 1 gzip, 2 bzip2
    Holds holds;
};

const char* kExt[] = {".tar", ".tar.gz", ".tar.bz2"};

TEST_F(TarPeers, OurArchivesExtractInGnuTarBsdtarAndPython)
{
    const Holds full = {true, true, true, true};
    const Holds ustar = {true, true, false, true};   // ustar holds no link target over 100 bytes
    const WriteCase cases[] = {
        {"gnu", 0, full},   {"pax", 0, full},   {"ustar", 0, ustar},
        {"gnu", 1, full},   {"pax", 2, full},   {"ustar", 1, ustar},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(std::string(c.format) + kExt[c.compress]);
        std::string src = fresh("src");
        InteropTree tree = makeInteropTree(src, c.holds);
        auto want = snapshot(src);

        ClsTar* tar = ClsTar::createNewCls();
        XS fmt(c.format), root(src), uname("builder"), gname("staff");
        tar->put_WriteFormat(fmt);
        tar->put_UserId(static_cast<int>(kBigUid));
        tar->put_GroupId(static_cast<int>(kBigGid));
        tar->put_UserName(uname);
        tar->put_GroupName(gname);
        ASSERT_TRUE(tar->AddDirRoot(root));
        std::string archive = dir + "/ours" + kExt[c.compress];
        XS out(archive);
        bool written = c.compress == 0   ? tar->WriteTar(out, nullptr)
                       : c.compress == 1 ? tar->WriteTarGz(out, nullptr)
                                         : tar->WriteTarBz2(out, nullptr);
        ASSERT_TRUE(written) << lastError(*tar);

        std::string g = fresh("gnu");
        run("tar -C " + q(g) + " -xf " + q(archive));
        EXPECT_EQ(treeDiff(snapshot(g), want), "") << "GNU tar";
        EXPECT_EQ(mtimeDiff(tree, g), "") << "GNU tar";

        std::string b = fresh("bsd");
        run("bsdtar -C " + q(b) + " -xf " + q(archive));
        EXPECT_EQ(treeDiff(snapshot(b), want), "") << "bsdtar";
        EXPECT_EQ(mtimeDiff(tree, b), "") << "bsdtar";

        std::string p = fresh("py");
        bool ok = false;
        std::string pyOut = runPy(dir,
                                  "import tarfile, sys\n"
                                  "with tarfile.open(sys.argv[1], 'r:*') as t:\n"
                                  "    t.extractall(sys.argv[2])\n"
                                  "    for m in t.getmembers():\n"
                                  "        assert (m.uid, m.gid, m.uname, m.gname) == (3000000, 20000000, 'builder', 'staff'), m.name\n",
                                  q(archive) + " " + q(p), &ok);
        EXPECT_TRUE(ok) << pyOut;
        EXPECT_EQ(treeDiff(snapshot(p), want), "") << "python";
        EXPECT_EQ(mtimeDiff(tree, p), "") << "python";

        // GNU tar's own listing of the owners.
        std::string verbose = run("tar --numeric-owner -tvf " + q(archive) + " a.txt");
        EXPECT_NE(verbose.find("3000000/20000000"), std::string::npos) << verbose;
        tar->deleteSelf();
    }
}

// On this system a backslash is part of a file's name: each peer reads the
// member back as a file of that name, in a directory only where DirPrefix
// (the application's path, Windows separators allowed) asked for one.
TEST_F(TarPeers, BackslashInALocalNameStaysInTheName)
{
    const std::string name = "back\\slash.txt";
    std::string src = fresh("src");
    writeFileBytes(src + "/" + name, Bytes{'b'});
    writeFileBytes(src + "/sub/in\\dir", Bytes{'i'});
    writeFileBytes(dir + "/single\\file", Bytes{'s'});
    struct Case {
        const char* format;
        const char* prefix;   // DirPrefix as the application writes it
        const char* inTar;    // the directory the entries land in
    };
    const Case cases[] = {
        {"gnu", "", ""},          {"pax", "", ""},           {"ustar", "", ""},
        {"gnu", "top\\pre", "top/pre/"}, {"pax", "top\\pre\\", "top/pre/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " prefix " + c.prefix);
        ClsTar* tar = ClsTar::createNewCls();
        XS fmt(c.format), root(src), single(dir + "/single\\file"), prefix(c.prefix);
        tar->put_WriteFormat(fmt);
        tar->put_DirPrefix(prefix);
        ASSERT_TRUE(tar->AddDirRoot(root));
        ASSERT_TRUE(tar->AddFile(single));
        std::string archive = dir + "/bs.tar";
        XS out(archive);
        ASSERT_TRUE(tar->WriteTar(out, nullptr)) << lastError(*tar);
        tar->deleteSelf();

        const std::string at = c.inTar;
        std::map<std::string, std::string> want = {
            {at + name, "f:b"}, {at + "sub", "d"}, {at + "sub/in\\dir", "f:i"}, {at + "single\\file", "f:s"}};
        if (!at.empty()) {
            want["top"] = "d";
            want["top/pre"] = "d";
        }
        expectToolsExtract(archive, want);

        bool ok = false;
        std::string py = runPy(dir,
                               "import tarfile, sys\n"
                               "with tarfile.open(sys.argv[1]) as t:\n"
                               "    for m in t.getmembers():\n"
                               "        print('%s|%s' % (m.name, 'f' if m.isfile() else 'd' if m.isdir() else '?'))\n",
                               q(archive), &ok);
        ASSERT_TRUE(ok) << py;
        std::vector<std::string> members = lines(py);
        std::sort(members.begin(), members.end());
        std::vector<std::string> expect = {at + name + "|f", at + "single\\file|f", at + "sub/in\\dir|f",
                                           at + "sub|d"};
        std::sort(expect.begin(), expect.end());
        EXPECT_EQ(members, expect) << "python";
    }
}

// A name that begins with the UTF-8 byte-order mark (or is nothing but the
// mark) is a name like any other: a file added by its path, the entries of
// a directory added whole, each keeps every byte, in every dialect and
// through both faces; GNU tar, bsdtar, python's tarfile and our reader
// write the same names to disk.
TEST_F(TarPeers, NamesBeginningWithAByteOrderMarkKeepIt)
{
    const std::string bom = "\xEF\xBB\xBF";
    std::string src = fresh("src");
    writeFileBytes(src + "/" + bom + "abc", Bytes{'a'});
    writeFileBytes(src + "/" + bom, Bytes{'m'});
    writeFileBytes(src + "/" + bom + "dir/" + bom + "in", Bytes{'i'});
    writeFileBytes(dir + "/one/" + bom + "single", Bytes{'s'});
    const std::map<std::string, std::string> want = {{bom + "abc", "f:a"},
                                                     {bom, "f:m"},
                                                     {bom + "dir", "d"},
                                                     {bom + "dir/" + bom + "in", "f:i"},
                                                     {bom + "single", "f:s"}};
    for (const char* format : {"gnu", "pax", "ustar"}) {
        for (bool wide : {false, true}) {
            SCOPED_TRACE(std::string(format) + (wide ? " wide face" : " 8-bit face"));
            std::string archive = dir + "/bom-" + format + (wide ? "-w" : "") + ".tar";
            if (wide) {
                VnTarW tar;
                tar.put_WriteFormat(XS(format).getWideStr());
                ASSERT_TRUE(tar.AddDirRoot(XS(src).getWideStr()));
                ASSERT_TRUE(tar.AddFile(XS(dir + "/one/" + bom + "single").getWideStr()));
                ASSERT_TRUE(tar.WriteTar(XS(archive).getWideStr()));
            } else {
                VnTar tar;
                tar.put_WriteFormat(format);
                ASSERT_TRUE(tar.AddDirRoot(src.c_str()));
                ASSERT_TRUE(tar.AddFile((dir + "/one/" + bom + "single").c_str()));
                ASSERT_TRUE(tar.WriteTar(archive.c_str())) << tar.lastErrorText();
            }
            expectToolsExtract(archive, want);

            std::string p = fresh("py");
            bool ok = false;
            std::string names = runPy(dir,
                                      "import tarfile, sys\n"
                                      "with tarfile.open(sys.argv[1]) as t:\n"
                                      "    t.extractall(sys.argv[2])\n"
                                      "    for m in sorted(t.getnames()):\n"
                                      "        print(m.encode('utf-8', 'surrogateescape').hex())\n",
                                      q(archive) + " " + q(p), &ok);
            ASSERT_TRUE(ok) << names;
            std::vector<std::string> wantNames;
            for (const auto& w : want)
                wantNames.push_back(vorntest::toHex(reinterpret_cast<const unsigned char*>(w.first.data()),
                                                    w.first.size()));
            std::sort(wantNames.begin(), wantNames.end());
            EXPECT_EQ(lines(names), wantNames) << "python";
            EXPECT_EQ(treeDiff(snapshot(p), want), "") << "python";

            std::string ours = fresh("ours");
            VnTar reader;
            reader.put_UntarFromDir(ours.c_str());
            EXPECT_EQ(reader.Untar(archive.c_str()), (int)want.size()) << reader.lastErrorText();
            EXPECT_EQ(treeDiff(snapshot(ours), want), "") << "our reader";
        }
    }
}

// ustar holds a path of 101 to 255 bytes only split at a "/" (prefix 155,
// name 100); a single name of 150 bytes has no such "/": the write fails
// naming the caps and nothing of the entry is in the archive. gnu and pax
// write it, and every peer reads the name back whole.
TEST_F(TarPeers, UstarRefusesASingleNameOver100Bytes)
{
    const std::string name = rep('n', 150);
    std::string src = fresh("src");
    writeFileBytes(src + "/" + name, Bytes{'l'});
    for (const char* f : {"ustar", "gnu", "pax"}) {
        SCOPED_TRACE(f);
        ClsTar* tar = ClsTar::createNewCls();
        XS fmt(f), root(src);
        tar->put_WriteFormat(fmt);
        ASSERT_TRUE(tar->AddDirRoot(root));
        std::string archive = dir + "/long.tar";
        XS out(archive);
        bool written = tar->WriteTar(out, nullptr);
        std::string err = lastError(*tar);
        tar->deleteSelf();
        if (std::string(f) == "ustar") {
            // Left out by name; the rest of the archive is written.
            EXPECT_FALSE(written);
            EXPECT_NE(err.find("localPath: \"" + src + "/" + name + "\"\n"), std::string::npos) << err;
            EXPECT_NE(err.find("reason: has a path longer than a ustar header holds"), std::string::npos) << err;
            Bytes bytes = vorntest::readFile(archive);
            std::string text(bytes.begin(), bytes.end());
            EXPECT_EQ(text.find(rep('n', 100)), std::string::npos);
            continue;
        }
        ASSERT_TRUE(written) << err;
        const std::map<std::string, std::string> want = {{name, "f:l"}};
        expectToolsExtract(archive, want);
        bool ok = false;
        std::string py = pyListing(dir, archive, &ok);
        ASSERT_TRUE(ok) << py;
        EXPECT_EQ(py.substr(0, py.find('|')), name) << py;
    }
}

TEST_F(TarPeers, WhatEachDialectPutsInItsHeaders)
{
    // A 256-byte path that ustar could split goes in a long-name record here;
    // a link over 100 bytes is refused in ustar rather than cut.
    std::string src = fresh("src");
    writeFileBytes(src + "/" + rep('e', 90) + "/" + rep('e', 64) + "/" + rep('f', 100), Bytes{'x'});   // 256
    writeFileBytes(src + "/" + rep('c', 90) + "/" + rep('c', 63) + "/" + rep('d', 100), Bytes{'y'});   // 255

    struct Case {
        const char* format;
        bool link;             // with a link to a 150-byte target
        bool ok;
        const char* records;   // the typeflags of the record blocks
        bool split;            // a ustar prefix of 154 bytes
    };
    const Case cases[] = {
        {"gnu", true, true, "KLLLL", false},
        {"pax", true, true, "xxxxx", false},
        {"ustar", false, true, "L", true},
        {"ustar", true, false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + (c.link ? " with the link" : ""));
        fs::remove(src + "/ll");
        if (c.link)
            fs::create_symlink(rep('t', 150), src + "/ll");
        ClsTar* tar = ClsTar::createNewCls();
        XS fmt(c.format), root(src), out(dir + "/h.tar");
        tar->put_WriteFormat(fmt);
        ASSERT_TRUE(tar->AddDirRoot(root));
        EXPECT_EQ(tar->WriteTar(out, nullptr), c.ok) << lastError(*tar);
        const std::string text = lastError(*tar);
        tar->deleteSelf();
        if (!c.ok) {
            EXPECT_NE(text.find("reason: is a link whose target is longer than a ustar header holds"),
                      std::string::npos)
                << text;
            continue;
        }
        Bytes b = vorntest::readFile(dir + "/h.tar");
        std::string records;
        bool splitSeen = false;
        for (size_t off = 0; off + 512 <= b.size(); off += 512) {
            TarHeader h;
            bool end = false;
            LogNull log;
            ASSERT_TRUE(h.parseFromMemory(&b[off], end, log, false));
            if (end)
                break;
            if (h.m_typeflag == 'L' || h.m_typeflag == 'K' || h.m_typeflag == 'x')
                records += h.m_typeflag;
            if (h.m_prefix.getSize() == 154)
                splitSeen = true;
            off += (h.m_size + 511) / 512 * 512;
        }
        // Entries come in walk order: compare the kinds as sets.
        std::string want = c.records;
        std::sort(records.begin(), records.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(records, want);
        EXPECT_EQ(splitSeen, c.split);
        // And GNU tar lists the same names as the tree holds.
        std::string listed = run("tar -tf " + q(dir + "/h.tar"));
        EXPECT_NE(listed.find(rep('c', 63) + "/" + rep('d', 100) + "\n"), std::string::npos) << listed;
        EXPECT_NE(listed.find(rep('e', 64) + "/" + rep('f', 100) + "\n"), std::string::npos) << listed;
    }
}

// ---- their archives, read here ----

struct Producer {
    const char* name;
    std::string (*command)(const std::string& src, const std::string& out, const std::string& dir);
    Holds holds;
    bool bigIds;   // the format holds uid and gid beyond 8 octal digits
};

// The names at the top of src, for the command line (not ".": a "./"
// before every name would push the longest past what ustar holds).
std::string topNames(const std::string& src)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(src))
        names.push_back(q(e.path().filename().string()));
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& n : names)
        out += " " + n;
    return out;
}

std::string gnuTar(const char* fmt, const std::string& src, const std::string& out)
{
    return std::string("tar --format=") + fmt + " -C " + q(src) + " -cf " + q(out) + topNames(src);
}

std::string bsdTar(const char* fmt, const std::string& src, const std::string& out)
{
    return std::string("bsdtar --format=") + fmt + " -C " + q(src) + " -cf " + q(out) + topNames(src);
}

std::string pyTar(const char* fmt, const std::string& src, const std::string& out, const std::string& dir)
{
    std::string script = dir + "/mk.py";
    FILE* f = std::fopen(script.c_str(), "w");
    std::fputs("import os, tarfile, sys\n"
               "fmt = getattr(tarfile, sys.argv[3])\n"
               "with tarfile.open(sys.argv[2], 'w', format=fmt) as t:\n"
               "    for n in sorted(os.listdir(sys.argv[1])):\n"
               "        t.add(os.path.join(sys.argv[1], n), arcname=n)\n",
               f);
    std::fclose(f);
    return "/usr/bin/python3 " + q(script) + " " + q(src) + " " + q(out) + " " + fmt;
}

const Holds kAll = {true, true, true, true};
// bsdtar's gnutar writer clamps times to 0 .. 8^11 - 1.
const Holds kClampedTimes = {true, true, true, false};
const Holds kUstar = {true, false, false, false};
const Holds kV7 = {false, false, false, false};

const Producer kProducers[] = {
    {"gnutar-gnu", [](const std::string& s, const std::string& o, const std::string&) { return gnuTar("gnu", s, o); }, kAll, true},
    {"gnutar-oldgnu", [](const std::string& s, const std::string& o, const std::string&) { return gnuTar("oldgnu", s, o); }, kAll, true},
    {"gnutar-pax", [](const std::string& s, const std::string& o, const std::string&) { return gnuTar("pax", s, o); }, kAll, true},
    {"gnutar-ustar", [](const std::string& s, const std::string& o, const std::string&) { return gnuTar("ustar", s, o); }, kUstar, false},
    {"gnutar-v7", [](const std::string& s, const std::string& o, const std::string&) { return gnuTar("v7", s, o); }, kV7, false},
    {"bsdtar-pax", [](const std::string& s, const std::string& o, const std::string&) { return bsdTar("pax", s, o); }, kAll, true},
    {"bsdtar-restricted-pax", [](const std::string& s, const std::string& o, const std::string&) { return bsdTar("paxr", s, o); }, kAll, true},
    {"bsdtar-gnutar", [](const std::string& s, const std::string& o, const std::string&) { return bsdTar("gnutar", s, o); }, kClampedTimes, true},
    {"bsdtar-ustar", [](const std::string& s, const std::string& o, const std::string&) { return bsdTar("ustar", s, o); }, kUstar, false},
    {"bsdtar-v7", [](const std::string& s, const std::string& o, const std::string&) { return bsdTar("v7", s, o); }, kV7, false},
    {"python-gnu", [](const std::string& s, const std::string& o, const std::string& d) { return pyTar("GNU_FORMAT", s, o, d); }, kAll, true},
    {"python-pax", [](const std::string& s, const std::string& o, const std::string& d) { return pyTar("PAX_FORMAT", s, o, d); }, kAll, true},
    {"python-ustar", [](const std::string& s, const std::string& o, const std::string& d) { return pyTar("USTAR_FORMAT", s, o, d); }, kUstar, false},
};

TEST_F(TarPeers, TheirArchivesExtractHere)
{
    for (const Producer& p : kProducers) {
        SCOPED_TRACE(p.name);
        std::string src = fresh("src");
        InteropTree tree = makeInteropTree(src, p.holds);
        if (p.bigIds)
            run("chown -hR " + std::to_string(kBigUid) + ":" + std::to_string(kBigGid) + " " + q(src));
        auto want = withLinksAsEmptyFiles(snapshot(src));
        std::string archive = dir + "/theirs.tar";
        fs::remove(archive);
        run(p.command(src, archive, dir));

        ClsTar* tar = ClsTar::createNewCls();
        std::string out = fresh("out");
        XS to(out), path(archive);
        tar->put_UntarFromDir(to);
        tar->put_CaptureXmlListing(true);
        int count = tar->Untar(path, nullptr);
        EXPECT_GT(count, 0) << lastError(*tar);
        EXPECT_EQ(treeDiff(snapshot(out), want), "");
        EXPECT_EQ(mtimeDiff(tree, out), "");

        XS xml;
        tar->get_XmlListing(xml);
        auto entries = listingEntries(xml.getUtf8());
        const auto& a = entries["a.txt"];
        ASSERT_FALSE(a.empty()) << xml.getUtf8();
        if (p.bigIds) {
            EXPECT_EQ(a.at("uid"), std::to_string(kBigUid));
            EXPECT_EQ(a.at("gid"), std::to_string(kBigGid));
        }
        if (p.holds.names100) {
            const auto& sl = entries["p/q/" + rep('l', 99)];
            ASSERT_FALSE(sl.empty()) << xml.getUtf8();
            EXPECT_EQ(sl.at("linkname"), "../../a.txt");
        }
        if (p.holds.longLinks) {
            const auto& ll = entries["longlink"];
            ASSERT_FALSE(ll.empty()) << xml.getUtf8();
            EXPECT_EQ(ll.at("linkname"), "p/" + rep('b', 99));
        }
        if (p.holds.oddTimes) {
            EXPECT_EQ(entries["old.txt"]["mtime"], std::to_string(kBefore1970));
            EXPECT_EQ(entries["future.txt"]["mtime"], std::to_string(kAfter2242));
        }

        // The streaming extractor gives the same tree from their gzip, bzip2
        // and compress files.
        struct Comp {
            const char* tool;
            const char* ext;
            bool (ClsTar::*untar)(XString&, ProgressEvent*);
        };
        const Comp comps[] = {{"gzip", ".gz", &ClsTar::UntarGz},
                              {"bzip2", ".bz2", &ClsTar::UntarBz2},
                              {"compress", ".Z", &ClsTar::UntarZ}};
        for (const Comp& c : comps) {
            SCOPED_TRACE(c.tool);
            std::string z = archive + c.ext;
            run(std::string(c.tool) + " -c " + q(archive) + " > " + q(z));
            std::string o = fresh("outz");
            XS zo(o), zp(z);
            tar->put_UntarFromDir(zo);
            EXPECT_TRUE((tar->*c.untar)(zp, nullptr)) << lastError(*tar);
            EXPECT_EQ(treeDiff(snapshot(o), want), "");
            EXPECT_EQ(mtimeDiff(tree, o), "");
        }
        tar->deleteSelf();
    }
}

// ---- members over 8 GiB ----

const long long kBigSize = 8589934592LL + 12345;   // 8 GiB + a bit: past 11 octal digits

// A sparse archive file: the header blocks given, then a hole as long as the
// member's padded data, then the two end blocks.
void sparseArchive(const std::string& path, const Bytes& headers, long long dataSize)
{
    writeFileBytes(path, headers);
    long long total = static_cast<long long>(headers.size()) + (dataSize + 511) / 512 * 512 + 1024;
    ASSERT_EQ(truncate(path.c_str(), total), 0);
}

TEST_F(TarPeers, MembersOver8GiBBothWays)
{
    // Ours: the header blocks the writer makes for such a file, each read
    // by GNU tar, bsdtar and python (which seek over the hole).
    for (const char* fmt : {"gnu", "pax", "ustar"}) {
        SCOPED_TRACE(fmt);
        ClsTar* tar = ClsTar::createNewCls();
        XS f(fmt);
        tar->put_WriteFormat(f);
        Bytes h = headerBlocks(*tar, "big.bin", kBigSize, 1700000000);
        if (std::string(fmt) == "pax") {
            ASSERT_EQ(h.size(), 1536u);   // 'x' header, its record, the entry
            EXPECT_NE(std::string(h.begin() + 512, h.begin() + 1024).find("size=8589946937\n"), std::string::npos);
        } else {
            ASSERT_EQ(h.size(), 512u);
        }
        EXPECT_EQ(h[h.size() - 512 + 124], 0x80) << "base-256 size";
        std::string archive = dir + "/big-" + fmt + ".tar";
        sparseArchive(archive, h, kBigSize);

        std::string gnu = run("tar -tvf " + q(archive));
        EXPECT_NE(gnu.find(std::to_string(kBigSize)), std::string::npos) << gnu;
        std::string bsd = run("bsdtar -tvf " + q(archive));
        EXPECT_NE(bsd.find(std::to_string(kBigSize)), std::string::npos) << bsd;
        bool ok = false;
        std::string py = pyListing(dir, archive, &ok);
        EXPECT_TRUE(ok) << py;
        EXPECT_EQ(py.rfind("big.bin|0|" + std::to_string(kBigSize) + "|", 0), 0u) << py;

        // And the readers here.
        XS path(archive);
        EXPECT_TRUE(tar->VerifyTar(path, nullptr)) << lastError(*tar);
        XS xml;
        EXPECT_TRUE(tar->ListXml(path, xml, nullptr)) << lastError(*tar);
        EXPECT_NE(std::string(xml.getUtf8()).find("<size>" + std::to_string(kBigSize) + "</size>"),
                  std::string::npos);
        tar->deleteSelf();
    }

    // Theirs: GNU tar (base-256 in gnu, a size record in pax), bsdtar and
    // python write the header of such a file; the readers here take the size.
    std::string big = dir + "/big.bin";
    writeFileBytes(big, Bytes());
    ASSERT_EQ(truncate(big.c_str(), kBigSize), 0);
    struct Theirs {
        const char* name;
        std::string command;   // writes the header blocks (and the start of the data) to hdr
        size_t headerSize;
    };
    std::string hdr = dir + "/hdr";
    const std::string py = "/usr/bin/python3 -c 'import tarfile, sys; i = tarfile.TarInfo(\"big.bin\"); "
                           "i.size = " + std::to_string(kBigSize) + "; "
                           "sys.stdout.buffer.write(i.tobuf(getattr(tarfile, sys.argv[1])))' ";
    const Theirs theirs[] = {
        {"gnutar-gnu", "tar --format=gnu -C " + q(dir) + " -cf - big.bin | head -c 512 > " + q(hdr), 512},
        {"gnutar-pax", "tar --format=pax -C " + q(dir) + " -cf - big.bin | head -c 1536 > " + q(hdr), 1536},
        {"bsdtar-pax", "bsdtar --no-read-sparse --format=pax -C " + q(dir) + " -cf - big.bin | head -c 1536 > " + q(hdr), 1536},
        {"bsdtar-gnutar", "bsdtar --no-read-sparse --format=gnutar -C " + q(dir) + " -cf - big.bin | head -c 512 > " + q(hdr), 512},
        {"python-gnu", py + "GNU_FORMAT > " + q(hdr), 512},
        {"python-pax", py + "PAX_FORMAT > " + q(hdr), 1536},
    };
    for (const Theirs& t : theirs) {
        SCOPED_TRACE(t.name);
        bool ok = false;
        // The writer dies of the closed pipe after the header: its status says nothing.
        vorntest::runCommand(t.command + " 2>/dev/null", &ok);
        Bytes h = vorntest::readFile(hdr);
        ASSERT_GE(h.size(), t.headerSize);
        h.resize(t.headerSize);
        std::string archive = dir + "/theirs-big.tar";
        sparseArchive(archive, h, kBigSize);
        ClsTar* tar = ClsTar::createNewCls();
        XS path(archive);
        XS xml;
        ASSERT_TRUE(tar->ListXml(path, xml, nullptr)) << lastError(*tar);
        // The entry (not the pax record) carries the size: merge through the pull reader.
        tar->put_SuppressOutput(true);
        tar->put_CaptureXmlListing(true);
        EXPECT_EQ(tar->Untar(path, nullptr), 1) << lastError(*tar);
        XS listing;
        tar->get_XmlListing(listing);
        auto entries = listingEntries(listing.getUtf8());
        ASSERT_EQ(entries.count("big.bin"), 1u) << listing.getUtf8();
        EXPECT_EQ(entries["big.bin"]["size"], std::to_string(kBigSize));
        tar->deleteSelf();
    }
}

}  // namespace
