// Packing attachments into one ZIP attachment and unpacking ZIP attachments,
// checked against archives python's zipfile module writes and reads.
#include <gtest/gtest.h>

#include <string>

#include "FileFixtures.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "email/ClsEmail.h"

namespace {

// Takes literals as well as std::string. Both end in a C string, so the text stops at the first
// NUL; binary data goes through DataBuffer instead.
struct X : XString {
    explicit X(const char* s = "") { setFromUtf8(s); }
    explicit X(const std::string& s) { setFromUtf8(s.c_str()); }
};

class EmailZip : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("email_zip");
        e = ClsEmail::createNewCls();
        X body("See the files.");
        e->put_Body(body);
    }
    void TearDown() override
    {
        e->deleteSelf();
        vorntest::removeTree(dir);
    }
    // The size is passed along, so NUL bytes survive. A failed ASSERT_TRUE in a helper only leaves
    // the helper: the test itself goes on.
    void attach(const char* name, const std::string& bytes)
    {
        DataBuffer b;
        b.append(bytes.data(), (unsigned)bytes.size());
        X n(name);
        ASSERT_TRUE(e->AddDataAttachment(n, b));
    }
    std::string dir;
    ClsEmail* e = nullptr;
};

TEST_F(EmailZip, AttachmentsPackedIntoOneArchivePythonReads)
{
    attach("one.txt", "first file\n");
    // The length 4 is needed because the literal begins with a NUL and would otherwise give a
    // string of no bytes.
    attach("two.bin", std::string("\x00\x01\x02\xff", 4));
    X empty("");
    ASSERT_TRUE(e->ZipAttachments(empty));
    // The archive replaces the two attachments it was made from, so the count drops from 2 to 1.
    ASSERT_EQ(e->get_NumAttachments(), 1);
    X name, type;
    ASSERT_TRUE(e->GetAttachmentFilename(0, name));
    EXPECT_STREQ(name.getUtf8(), "attach.zip");
    ASSERT_TRUE(e->GetAttachmentContentType(0, type));
    EXPECT_STREQ(type.getUtf8(), "application/zip");
    DataBuffer zip;
    ASSERT_TRUE(e->GetAttachmentData(0, zip));
    std::string path = dir + "/a.zip";
    writeBytes(path, std::string((const char*)zip.getData2(), zip.getSize()));
    std::string listing = vorntest::runCommand(
        "/usr/bin/python3 -c 'import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
        "print(\";\".join(\"%s=%s\" % (i.filename, z.read(i).hex()) for i in z.infolist()))' " + path);
    // Contents are compared as hex, and infolist keeps archive order, so this also checks that
    // entries follow the order of attaching. The final line break comes from print.
    EXPECT_EQ(listing, "one.txt=66697273742066696c650a;two.bin=000102ff\n");
}

TEST_F(EmailZip, ZipAttachmentsUnpackedIntoTheirFiles)
{
    std::string path = dir + "/made.zip";
    bool ok = false;
    vorntest::runCommand("/usr/bin/python3 -c 'import zipfile,sys; z=zipfile.ZipFile(sys.argv[1], \"w\", "
                         "zipfile.ZIP_DEFLATED); z.mkdir(\"sub\"); z.writestr(\"sub/inner.txt\", \"inner\" * 50); "
                         "z.writestr(\"top.csv\", \"a,b\"); z.close()' " + path,
                         &ok);
    ASSERT_TRUE(ok);
    auto bytes = vorntest::readFile(path);
    // The upper-case extension must be recognised as a ZIP too.
    attach("ARCHIVE.ZIP", std::string(bytes.begin(), bytes.end()));
    attach("keep.txt", "kept");
    ASSERT_TRUE(e->UnzipAttachments());
    ASSERT_EQ(e->get_NumAttachments(), 3);
    X name;
    std::string names;
    for (int i = 0; i < 3; ++i) {
        e->GetAttachmentFilename(i, name);
        names += std::string(name.getUtf8()) + ";";
    }
    // The ZIP is gone, keep.txt moves to the front and the unpacked files follow in archive order.
    // The directory entry sub gives no attachment, and inner.txt loses its path.
    EXPECT_EQ(names, "keep.txt;inner.txt;top.csv;");
    DataBuffer inner;
    ASSERT_TRUE(e->GetAttachmentData(1, inner));
    // 50 times the 5 letters of "inner" is 250 bytes.
    EXPECT_EQ(inner.getSize(), 250u);

    attach("broken.zip", "not a zip at all");
    // An attachment named .zip that is no archive makes the call return false.
    EXPECT_FALSE(e->UnzipAttachments());
    // A read-only message refuses to pack its attachments.
    e->put_ReadOnly(true);
    X z("x.zip");
    EXPECT_FALSE(e->ZipAttachments(z));
    e->put_ReadOnly(false);
}

}  // namespace
