// The ZipEntry object: empty and gone objects, replacing and appending the
// content (which keeps the entry's id, so every object for it stays live),
// text with line endings and charsets, the stored bytes, walking by pattern,
// extraction inside the target, and the entry time kept to the second.
#include <gtest/gtest.h>

#include "archive/ClsZip.h"
#include "archive/ClsZipEntry.h"
#include "io/VornSysTime.h"
#include "zip_test_util.h"

using namespace ziptest;

namespace {

// Exercises entry objects, which refer to members held by a Zip object and are released separately
// from them. The fixture owns one Zip object and a temporary directory; tests add members, usually
// call reopen to turn them into members of an opened archive, and then fetch fresh objects with
// FirstEntry and NextEntry. Several checks depend on that step, because a newly added member and
// one read from an archive behave differently.
class ZipEntryObject : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("vn-zipentry");
        zip = ClsZip::createNewCls();
    }
    void TearDown() override
    {
        zip->deleteSelf();
        vorntest::removeTree(dir);
    }

    // The caller owns the returned object and must call deleteSelf on it. That releases only the
    // object: the member stays in the Zip, so tests that need no handle chain the call directly.
    ClsZipEntry* add(const std::string& name, const std::string& data)
    {
        XS n(name);
        DB d(toBytes(data));
        return zip->AppendData(n, d);
    }

    // Writes the entries to memory and opens them again as mapped entries.
    void reopen()
    {
        // This buffer is gone when the function returns, yet the tests read the entries
        // afterwards, so the opened archive must not depend on it.
        DB out;
        ASSERT_TRUE(zip->WriteToMemory(out, nullptr));
        ASSERT_TRUE(zip->OpenFromMemory(out));
    }

    std::string text(ClsZipEntry* e)
    {
        DB d;
        // EXPECT is used because ASSERT returns without a value and does not compile in a function
        // that returns a string.
        EXPECT_TRUE(e->Inflate(d, nullptr)) << lastError(*e);
        return toStr(d.bytes());
    }

    std::string dir;
    ClsZip* zip = nullptr;
};

TEST_F(ZipEntryObject, EmptyAndGoneObjects)
{
    ClsZipEntry* empty = ClsZipEntry::createNewCls();
    EXPECT_EQ(empty->get_EntryType(), 0);
    EXPECT_EQ(empty->get_EntryID(), 0u);
    EXPECT_EQ(empty->NextEntry(), nullptr);
    // The old bytes show that a failed Inflate empties its output instead of leaving earlier
    // content in place.
    DB out(toBytes("old"));
    EXPECT_FALSE(empty->Inflate(out, nullptr));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_EQ(lastError(*empty).find("Inflate"), std::string::npos);
    empty->deleteSelf();

    add("a.txt", "a")->deleteSelf();
    reopen();
    ClsZipEntry* e = zip->FirstEntry();
    // The member is gone from the Zip, but the object e remains and still has to be released.
    ASSERT_TRUE(zip->DeleteEntry(*e));
    // The getters differ for a gone entry: the file name getter leaves the caller's string
    // untouched, so this text must survive.
    XS keep("caller's");
    e->get_FileName(keep);
    EXPECT_STREQ(keep.getUtf8(), "caller's");
    XString len;
    e->get_UncompressedLengthStr(len);
    EXPECT_STREQ(len.getUtf8(), "");
    DB copy;
    EXPECT_FALSE(e->Copy(copy));
    EXPECT_NE(lastError(*e).find("Failed."), std::string::npos);
    EXPECT_EQ(e->NextEntry(), nullptr);
    e->deleteSelf();

    // An object outlives its Zip object harmlessly.
    ClsZip* other = ClsZip::createNewCls();
    XS n("x");
    DB d(toBytes("x"));
    ClsZipEntry* survivor = other->AppendData(n, d);
    // The Zip goes first on purpose; afterwards the survivor must act like an empty object, with
    // type 0 and a failing Inflate.
    other->deleteSelf();
    EXPECT_EQ(survivor->get_EntryType(), 0);
    EXPECT_FALSE(survivor->Inflate(d, nullptr));
    survivor->deleteSelf();
}

TEST_F(ZipEntryObject, ReplacingKeepsTheIdentity)
{
    ClsZipEntry* first = add("doc.txt", "original");
    first->deleteSelf();
    reopen();
    ClsZipEntry* e = zip->FirstEntry();
    // A second object for the same member: changes made through e must show up here too.
    ClsZipEntry* twin = zip->FirstEntry();
    XS c("a comment");
    // Set before the content is replaced, so the later check proves that the comment is carried
    // over.
    e->put_Comment(c);
    const unsigned long id = e->get_EntryID();
    EXPECT_EQ(e->get_EntryType(), 0);
    XS s("replaced \xC3\xA4"), cs("utf-8");
    ASSERT_TRUE(e->ReplaceString(s, cs)) << lastError(*e);
    EXPECT_EQ(e->get_EntryType(), 2);
    EXPECT_EQ(twin->get_EntryType(), 2);
    EXPECT_EQ(e->get_EntryID(), id);
    XString name, comment;
    e->get_FileName(name);
    e->get_Comment(comment);
    EXPECT_STREQ(name.getUtf8(), "doc.txt");
    EXPECT_STREQ(comment.getUtf8(), "a comment");
    EXPECT_EQ(e->get_CompressionMethod(), 8);
    // "replaced " is nine bytes and the last letter takes two in UTF-8, so the length counts 11
    // bytes, not ten characters.
    EXPECT_EQ(e->get_UncompressedLength(), 11u);
    EXPECT_EQ(text(twin), "replaced \xC3\xA4");

    // Appending text to content: xyz + abc; a byte-order mark before text
    // appended to nothing.
    XS xyz("xyz"), abc("abc"), bom("bom-utf-8");
    ASSERT_TRUE(e->ReplaceString(xyz, cs));
    ASSERT_TRUE(e->AppendString(abc, cs, nullptr));
    EXPECT_EQ(text(e), "xyzabc");
    ClsZipEntry* blank = add("blank", "");
    ASSERT_TRUE(blank->AppendString(abc, bom, nullptr));
    // The literal is split because a hex escape takes every hex digit that follows, and "abc"
    // would be read as part of \xBF.
    EXPECT_EQ(text(blank), "\xEF\xBB\xBF" "abc");
    blank->deleteSelf();
    twin->deleteSelf();
    e->deleteSelf();
}

TEST_F(ZipEntryObject, AppendToAnEncryptedMemberNeedsItsPassword)
{
    add("secret.txt", "hidden")->deleteSelf();
    zip->put_Encryption(4);
    XS pw("pw");
    // Encryption and password must be in place before reopen, which writes the archive. The
    // decryption password is blanked afterwards, so the append cannot read the existing content.
    zip->put_EncryptPassword(pw);
    reopen();
    XS none("");
    zip->put_DecryptPassword(none);
    ClsZipEntry* e = zip->FirstEntry();
    DB more(toBytes("more"));
    EXPECT_FALSE(e->AppendData(more, nullptr));
    // The refused append must leave the member as it was: still type 0, and still readable as
    // "hidden" once the password is set.
    EXPECT_EQ(e->get_EntryType(), 0);
    zip->put_DecryptPassword(pw);
    EXPECT_EQ(text(e), "hidden");
    e->deleteSelf();
}

TEST_F(ZipEntryObject, TextLineEndingsAndCharsets)
{
    // Mixes CRLF, a lone LF and a final lone CR, so the modes can be told apart. Mode 2 makes both
    // line ends CRLF and drops the lone CR, mode 1 makes them LF and keeps it, and 0 and 5 change
    // nothing.
    add("t.txt", "a\r\nb\nc\r")->deleteSelf();
    add("bom.txt", "\xEF\xBB\xBFtext")->deleteSelf();
    add("latin.txt", "caf\xE9")->deleteSelf();
    reopen();
    ClsZipEntry* e = zip->FirstEntry();
    struct Case {
        int value;
        const char* want;
    } cases[] = {{2, "a\r\nb\r\nc"}, {1, "a\nb\nc\r"}, {0, "a\r\nb\nc\r"}, {5, "a\r\nb\nc\r"}};
    XS utf8("utf-8");
    for (const Case& c : cases) {
        XString out;
        ASSERT_TRUE(e->UnzipToString(c.value, utf8, out, nullptr));
        EXPECT_EQ(std::string(out.getUtf8()), c.want) << c.value;
    }
    ClsZipEntry* b = e->NextEntry();
    XString out;
    ASSERT_TRUE(b->UnzipToString(0, utf8, out, nullptr));
    EXPECT_EQ(std::string(out.getUtf8()), "\xEF\xBB\xBFtext");
    ClsZipEntry* l = b->NextEntry();
    XS latin("iso-8859-1");
    ASSERT_TRUE(l->UnzipToString(0, latin, out, nullptr));
    EXPECT_EQ(std::string(out.getUtf8()), "caf\xC3\xA9");
    EXPECT_EQ(l->NextEntry(), nullptr);
    l->deleteSelf();
    b->deleteSelf();
    e->deleteSelf();
}

TEST_F(ZipEntryObject, StoredBytesAndWalking)
{
    ClsZipEntry* s = add("s.bin", "\x0A\xFF");
    // Method 0 stores without compression, so the copied bytes are the data itself: 0A FF, or
    // "Cv8=" in Base64.
    s->put_CompressionMethod(0);
    XString hex;
    EXPECT_FALSE(s->CopyToHex(hex));
    EXPECT_NE(lastError(*s).find("Must be an entry within an opened zip archive."), std::string::npos);
    s->deleteSelf();
    // The backslash comes back as a slash after reopening, as the name check below shows.
    add("docs\\readme.txt", "r")->deleteSelf();
    reopen();
    ClsZipEntry* e = zip->FirstEntry();
    ASSERT_TRUE(e->CopyToHex(hex));
    EXPECT_STREQ(hex.getUtf8(), "0AFF");
    XString b64;
    ASSERT_TRUE(e->CopyToBase64(b64));
    EXPECT_STREQ(b64.getUtf8(), "Cv8=");
    // The match ignores case and "*" also spans the slash, so docs/readme.txt is found. The empty
    // pattern matches nothing.
    XS pat("*.TXT"), empty("");
    ClsZipEntry* m = e->NextMatchingEntry(pat);
    ASSERT_NE(m, nullptr);
    XString name;
    m->get_FileName(name);
    EXPECT_STREQ(name.getUtf8(), "docs/readme.txt");
    EXPECT_EQ(e->NextMatchingEntry(empty), nullptr);
    m->deleteSelf();
    e->deleteSelf();
}

TEST_F(ZipEntryObject, ExtractStaysInsideTheTarget)
{
    add("../../x.txt", "x")->deleteSelf();
    add("/etc/y.txt", "y")->deleteSelf();
    add("a/b/c.txt", "c")->deleteSelf();
    reopen();
    // Two levels deep, so that "../../x.txt" taken literally would land in dir itself, where the
    // check below looks for it.
    const std::string t = dir + "/t/u";
    XS target(t);
    ClsZipEntry* e = zip->FirstEntry();
    ASSERT_TRUE(e->Extract(target, nullptr)) << lastError(*e);
    EXPECT_EQ(toStr(readAll(t + "/x.txt")), "x");
    ClsZipEntry* f = e->NextEntry();
    ASSERT_TRUE(f->Extract(target, nullptr));
    EXPECT_EQ(toStr(readAll(t + "/etc/y.txt")), "y");
    ClsZipEntry* g = f->NextEntry();
    // ExtractInto drops the member's directories, so a/b/c.txt becomes c.txt, while Extract keeps
    // them, as etc/y.txt shows.
    ASSERT_TRUE(g->ExtractInto(target, nullptr));
    EXPECT_EQ(toStr(readAll(t + "/c.txt")), "c");
    EXPECT_FALSE(fs::exists(dir + "/x.txt"));
    EXPECT_EQ(snapshot(dir + "/t").size(), 5u);   // u, u/x.txt, u/etc, u/etc/y.txt, u/c.txt
    g->deleteSelf();
    f->deleteSelf();
    e->deleteSelf();
}

TEST_F(ZipEntryObject, FileDateTimeKeepsTheSecond)
{
    ClsZipEntry* e = add("d.txt", "d");
    // DOS times begin in 1980 and count in steps of two seconds, so 1975 and the odd seconds 59
    // and 57 would all come back changed if the DOS words were the source.
    struct Case {
        int year, hour, minute, second;
        int wantYear, wantHour, wantMinute, wantSecond;
    } cases[] = {
        // The time is kept to the second (the extended timestamp); only the
        // DOS words written beside it round and clamp.
        {1975, 10, 0, 0, 1975, 10, 0, 0},
        {2020, 10, 0, 59, 2020, 10, 0, 59},
        {2020, 10, 0, 57, 2020, 10, 0, 57},
    };
    for (const Case& c : cases) {
        VornSysTime t;
        t.m_year = static_cast<uint16_t>(c.year);
        t.m_month = 6;
        t.m_day = 1;
        t.m_hour = static_cast<uint16_t>(c.hour);
        t.m_minute = static_cast<uint16_t>(c.minute);
        t.m_second = static_cast<uint16_t>(c.second);
        t.m_isLocal = true;
        e->put_FileDateTime(t);
        VornSysTime got;
        e->get_FileDateTime(got);
        EXPECT_EQ(got.m_year, c.wantYear) << c.year;
        EXPECT_EQ(got.m_hour, c.wantHour) << c.second;
        EXPECT_EQ(got.m_minute, c.wantMinute) << c.second;
        EXPECT_EQ(got.m_second, c.wantSecond) << c.second;
    }
    // The date survives writing and reopening.
    e->deleteSelf();
    // The entry still holds the last case, 2020 with 57 seconds; an odd second after reopening
    // shows that the exact time was written to the archive.
    reopen();
    ClsZipEntry* r = zip->FirstEntry();
    VornSysTime got;
    r->get_FileDateTime(got);
    EXPECT_EQ(got.m_year, 2020);
    EXPECT_EQ(got.m_second, 57);
    r->deleteSelf();
}

}  // namespace
