// TAR members as their headers write them, each case read by this library
// (Untar, UntarFromMemory, UntarGz, ListXml) beside GNU tar and bsdtar: a
// size field of twelve digits with no terminator (the member a short read
// would find inside another's data), a digit that is not octal, a pax path
// before a GNU long name, members left unwritten for safety, backslashes in
// the listing, an archive that ends without its end blocks, and the TAR
// archives of libarchive's test suite.
#include <gtest/gtest.h>

#include "tar_members_util.h"

using namespace tartest;

namespace {

const char* const kSafetyLine = "A member was not extracted because its path is not safe to write.";

class TarMembers : public TarMembersTest {};

// Every reader writes the same tree, and the listing shows its members.
TEST_F(TarMembers, NumericFieldsReadToTheirWholeWidth)
{
    struct Case {
        const char* name;
        const char* script;
        std::map<std::string, std::string> want;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {"a size of twelve digits hides no member inside the data",
         R"PY(
inner = member('smuggled.txt', b'smuggled\n')
data = b'A' * 512 + inner
assert len(data) == 1536
outer = field(hdr('outer.txt', size=len(data)), 124, b'000000003000')
open(OUT, 'wb').write(outer + pad(data) + member('after.txt', b'after\n') + END)
)PY",
         {}, {"outer.txt", "after.txt"}},
        {"twelve digits give twelve bytes",
         R"PY(
h = field(hdr('n.txt', size=12), 124, b'000000000014')
open(OUT, 'wb').write(h + pad(b'hello world\n') + END)
)PY",
         {{"n.txt", "f:hello world\n"}}, {"n.txt"}},
        {"blanks lead and a blank ends the digits",
         R"PY(
h = field(hdr('b.txt', size=3), 124, b'         3 \0')
h = field(h, 100, b'   644 \0')
open(OUT, 'wb').write(h + pad(b'abc') + END)
)PY",
         {{"b.txt", "f:abc"}}, {"b.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string archive = build("n.tar", c.script);
        std::map<std::string, std::string> want = c.want;
        if (want.empty()) {
            // The smuggling case: one 1,536-byte outer.txt, then after.txt.
            Bytes whole = vorntest::readFile(archive);
            ASSERT_GE(whole.size(), 2048u);
            want["outer.txt"] = "f:" + std::string(whole.begin() + 512, whole.begin() + 2048);
            want["after.txt"] = "f:after\n";
        }
        for (const char* tool : {"tar", "bsdtar"}) {
            Outcome r = reference(tool, archive);
            EXPECT_TRUE(r.ok) << tool << ": " << r.log;
            EXPECT_EQ(treeDiff(r.tree, want), "") << tool;
        }
        expectEveryWayWrites(archive, want);
        bool listed = false;
        const std::string xml = listing(archive, &listed);
        EXPECT_TRUE(listed) << lastError(*tar);
        for (const std::string& n : c.listed) {
            EXPECT_NE(xml.find("<filename>" + n + "</filename>"), std::string::npos) << n << "\n" << xml;
        }
        EXPECT_EQ(xml.find("smuggled"), std::string::npos) << xml;
        if (c.want.empty()) {
            EXPECT_NE(xml.find("<size>1536</size>"), std::string::npos) << xml;
        }
    }
}

TEST_F(TarMembers, AByteThatIsNotAnOctalDigitFailsTheHeader)
{
    struct Case {
        const char* name;
        unsigned off;
        const char* field;
        const char* line;
    } cases[] = {
        {"a 9 in the size", 124, "00000000019", "Failed to parse size in TAR header"},
        {"a letter after the size digits", 124, "0000000001x", "Failed to parse size in TAR header"},
        {"a 9 in the mode", 100, "0000649", "Failed to parse mode/permissions in TAR header"},
        {"a letter in the mtime", 136, "1453017640z", "Failed to parse mtime in TAR header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string script = std::string("h = field(hdr('one.txt', size=1), ") + std::to_string(c.off) +
                                   ", b'" + c.field + "')\nopen(OUT, 'wb').write(h + pad(b'1') + END)\n";
        const std::string archive = build("bad.tar", script);
        // Both references refuse the header too.
        for (const char* tool : {"tar", "bsdtar"}) {
            Outcome r = reference(tool, archive);
            EXPECT_FALSE(r.ok) << tool << ": " << r.log;
        }
        for (int way = 0; way < kWays; ++way) {
            Outcome o = library(archive, way);
            EXPECT_FALSE(o.ok) << wayName(way);
            EXPECT_TRUE(o.tree.empty()) << wayName(way);
            EXPECT_NE(o.log.find(c.line), std::string::npos) << wayName(way) << "\n" << o.log;
        }
        bool listed = true;
        listing(archive, &listed);
        EXPECT_FALSE(listed);
        EXPECT_NE(lastError(*tar).find(c.line), std::string::npos);
    }
}

TEST_F(TarMembers, APaxPathOverridesTheGnuLongNameInEitherOrder)
{
    const char* const orders[] = {
        R"PY(
open(OUT, 'wb').write(rec(b'x', 'PaxHeaders/p', paxrec(b'path', b'pax-path.txt')) +
                      rec(b'L', '././@LongLink', b'gnu-long.txt\0') + member('short.txt', b'payload\n') + END)
)PY",
        R"PY(
open(OUT, 'wb').write(rec(b'L', '././@LongLink', b'gnu-long.txt\0') +
                      rec(b'x', 'PaxHeaders/p', paxrec(b'path', b'pax-path.txt')) + member('short.txt', b'payload\n') + END)
)PY",
    };
    const std::map<std::string, std::string> want = {{"pax-path.txt", "f:payload\n"}};
    for (const char* script : orders) {
        const std::string archive = build("order.tar", script);
        // GNU tar agrees on both orders; bsdtar and python only when the pax
        // record comes first (after a long name they take the long name).
        Outcome g = reference("tar", archive);
        EXPECT_TRUE(g.ok) << g.log;
        EXPECT_EQ(treeDiff(g.tree, want), "") << "GNU tar";
        if (script == orders[0]) {
            Outcome r = reference("bsdtar", archive);
            EXPECT_EQ(treeDiff(r.tree, want), "") << "bsdtar: " << r.log;
        }
        expectEveryWayWrites(archive, want);
        const std::string xml = listing(archive);
        EXPECT_NE(xml.find("<filename>pax-path.txt</filename>"), std::string::npos) << xml;
        EXPECT_EQ(xml.find("<filename>gnu-long.txt</filename>"), std::string::npos) << xml;
    }
}

void linkToOutside(const std::string& target)
{
    fs::create_directories(target + "/../outside");
    fs::create_directory_symlink("../outside", target + "/lnk");
}

TEST_F(TarMembers, AMemberLeftUnwrittenForSafetyFailsTheCall)
{
    struct Case {
        const char* name;
        const char* script;
        void (*prepare)(const std::string&);
        const char* line;
        const char* refusingTool;   // a reference that refuses it too, or null
    } cases[] = {
        {"a backslash dot-dot name",
         "open(OUT, 'wb').write(member('..\\\\n-bsdotdot.txt', b'x') + member('ok.txt', b'ok') + END)\n", nullptr,
         "Entry path has a \"..\" segment; not extracted.", nullptr},
        {"a member under a link already in the target",
         "open(OUT, 'wb').write(member('lnk/evil.txt', b'x') + member('ok.txt', b'ok') + END)\n", linkToOutside,
         "Entry path runs through a symbolic link; not extracted.", "bsdtar"},
        {"an empty pax path",
         "open(OUT, 'wb').write(rec(b'x', 'PaxHeaders/e', paxrec(b'path', b'')) + member('ustar-name.txt', b'x') +"
         " member('ok.txt', b'ok') + END)\n",
         nullptr, "Entry has an empty path; not extracted.", "tar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string archive = build("unsafe.tar", c.script);
        if (c.refusingTool) {
            Outcome r = reference(c.refusingTool, archive, c.prepare);
            EXPECT_FALSE(r.ok) << c.refusingTool << " " << r.log;
            EXPECT_EQ(r.tree["ok.txt"], "f:ok") << c.refusingTool;
        }
        for (int way = 0; way < kWays; ++way) {
            Outcome o = library(archive, way, c.prepare);
            EXPECT_FALSE(o.ok) << wayName(way);
            EXPECT_NE(o.log.find(c.line), std::string::npos) << wayName(way) << "\n" << o.log;
            EXPECT_NE(o.log.find(kSafetyLine), std::string::npos) << wayName(way) << "\n" << o.log;
            // The other member is still extracted, and nothing else.
            EXPECT_EQ(o.tree["ok.txt"], "f:ok") << wayName(way);
            EXPECT_EQ(o.tree.count("ustar-name.txt"), 0u);
            EXPECT_TRUE(snapshot(dir + "/out/outside").empty());
        }
    }
    // Excluded by MustMatch, an unsafe member is not a failure.
    const std::string archive = build("unsafe.tar", "open(OUT, 'wb').write(member('../x.txt', b'x') + member('ok.txt', b'ok') + END)\n");
    XS pattern("ok.txt");
    tar->put_MustMatch(pattern);
    Outcome o = library(archive, 0);
    EXPECT_TRUE(o.ok) << o.log;
    EXPECT_EQ(o.tree["ok.txt"], "f:ok");
}

TEST_F(TarMembers, TheListingNamesWhatExtractionWrites)
{
    const std::string archive =
        build("bs.tar", "open(OUT, 'wb').write(member('C:\\\\n-drive-bs.txt', b'drive\\n') + member('a&b<c>.txt', b'amp') + END)\n");
    bool listed = false;
    const std::string xml = listing(archive, &listed);
    ASSERT_TRUE(listed) << lastError(*tar);
    // A backslash separates as "/" does, in the listing as on disk; names
    // are escaped as XML text.
    EXPECT_NE(xml.find("<filename>C:/n-drive-bs.txt</filename>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<filename>a&amp;b&lt;c&gt;.txt</filename>"), std::string::npos) << xml;
    for (int way = 0; way < kWays; ++way) {
        Outcome o = library(archive, way);
        EXPECT_TRUE(o.ok) << wayName(way) << "\n" << o.log;
        EXPECT_EQ(o.tree["C:/n-drive-bs.txt"], "f:drive\n") << wayName(way);
        EXPECT_EQ(o.tree["a&b<c>.txt"], "f:amp") << wayName(way);
    }
    // The references keep the backslash in one name; the content agrees.
    Outcome g = reference("tar", archive);
    EXPECT_TRUE(g.ok) << g.log;
    EXPECT_EQ(g.tree["C:\\n-drive-bs.txt"], "f:drive\n");

    // The captured listing of an extraction is the same text per member.
    tar->put_CaptureXmlListing(true);
    library(archive, 0);
    XS captured;
    tar->get_XmlListing(captured);
    EXPECT_NE(std::string(captured.getUtf8()).find("<filename>C:/n-drive-bs.txt</filename>"), std::string::npos);
}

TEST_F(TarMembers, AnArchiveEndingAfterACompleteMemberWithoutEndBlocks)
{
    const std::string archive = build("noend.tar", "open(OUT, 'wb').write(member('a.txt', b'a') + member('b.txt', b'bb'))\n");
    const std::map<std::string, std::string> want = {{"a.txt", "f:a"}, {"b.txt", "f:bb"}};
    for (const char* tool : {"tar", "bsdtar"}) {
        Outcome r = reference(tool, archive);
        EXPECT_EQ(treeDiff(r.tree, want), "") << tool;
    }
    std::vector<Outcome> ways = expectEveryWayWrites(archive, want);
    for (int way = 0; way < kWays; ++way) {
        const Outcome& o = ways[way];
        EXPECT_NE(o.log.find("without its end-of-archive blocks"), std::string::npos) << wayName(way) << "\n" << o.log;
    }
    XS path(archive);
    EXPECT_EQ(tar->Untar(path, nullptr), 2);
    bool listed = false;
    const std::string xml = listing(archive, &listed);
    EXPECT_TRUE(listed);
    EXPECT_NE(xml.find("<filename>b.txt</filename>"), std::string::npos);

    // A record with no member after it, and data cut short, still fail.
    const char* const cut[] = {
        "open(OUT, 'wb').write(member('a.txt', b'a') + rec(b'L', '././@LongLink', b'long-name.txt\\0'))\n",
        "open(OUT, 'wb').write(member('a.txt', b'a') + member('b.txt', b'b' * 700)[:1024])\n",
    };
    for (const char* script : cut) {
        const std::string bad = build("cut.tar", script);
        for (int way = 0; way < kWays; ++way) {
            Outcome o = library(bad, way);
            EXPECT_FALSE(o.ok) << wayName(way) << " " << script;
        }
    }
}

// libarchive's archives, read as libarchive reads them: the members bsdtar
// lists, each written.
TEST_F(TarMembers, LibarchiveTestArchives)
{
    struct Case {
        const char* file;
        std::map<std::string, std::string> want;
    };
    const Case cases[] = {
        // Solaris ACL records (typeflag A) before their files are not members.
        {"test_compat_solaris_tar_acl.tar",
         {{"file-with-posix-acls", "f:"}, {"dir-with-posix-acls", "d"}, {"file-with-nfsv4-acls", "f:"},
          {"dir-with-nfsv4-acls", "d"}}},
        // An old directory header (typeflag NUL, "/" at the end) of size 1
        // with no data after it.
        {"test_compat_tar_directory_1.tar", {{"directory1", "d"}, {"directory2", "d"}}},
        // An old tar's hard link with the size of its target and no data,
        // in an archive without end blocks; the link becomes an empty file,
        // as every link does here.
        {"test_compat_tar_hardlink_1.tar", {{"xmcd-3.3.2", "d"}, {"xmcd-3.3.2/docs_d", "d"},
                                            {"xmcd-3.3.2/docs_d/READMf", ""}, {"xmcd-3.3.2/README", "f:"}}},
        // A GNU volume label (typeflag V) is not a member.
        {"test_read_format_tar_empty_with_gnulabel.tar", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string archive = vorntest::dataPath(std::string("archive/") + c.file);
        Outcome r = reference("bsdtar", archive);
        std::map<std::string, std::string> want = c.want;
        for (auto& w : want) {
            if (w.second.empty())
                w.second = r.tree[w.first];   // a file's bytes as bsdtar wrote them
        }
        // Every path bsdtar wrote is one this library writes.
        for (const auto& e : r.tree)
            EXPECT_EQ(want.count(e.first), 1u) << e.first;
        expectEveryWayWrites(archive, want);
        bool listed = false;
        const std::string xml = listing(archive, &listed);
        EXPECT_TRUE(listed) << lastError(*tar);
    }
    // The hard link's target is the first member's 321 bytes.
    Outcome r = reference("bsdtar", vorntest::dataPath("archive/test_compat_tar_hardlink_1.tar"));
    EXPECT_EQ(r.tree["xmcd-3.3.2/docs_d/READMf"].size(), 2u + 321u);
    // The volume label is listed as the record it is, not as a member.
    const std::string xml = listing(vorntest::dataPath("archive/test_read_format_tar_empty_with_gnulabel.tar"));
    EXPECT_NE(xml.find("<typeFlag>V</typeFlag>"), std::string::npos) << xml;
    XS path(vorntest::dataPath("archive/test_read_format_tar_empty_with_gnulabel.tar"));
    fresh("label");
    XS target(dir + "/out/label");
    tar->put_UntarFromDir(target);
    EXPECT_EQ(tar->Untar(path, nullptr), 0);
}

}  // namespace
