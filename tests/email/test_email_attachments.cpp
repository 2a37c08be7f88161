// Attachments and related items: which parts are attachments and in which
// order, creating, renaming, dropping, and saving under cleaned names that
// stay inside the directory given.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "FileFixtures.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "frame/LogBase.h"

namespace {

// Built through c_str(), so text ends at the first NUL; the names and messages in these tests hold
// none.
struct X : XString {
    explicit X(const char* s = "") { setFromUtf8(s); }
    explicit X(const std::string& s) { setFromUtf8(s.c_str()); }
};

// Makes a bare part with four bytes of body. name becomes the name parameter of the content type,
// while the disposition, when given, carries no file name. The caller owns the part until it goes
// into a tree through multi().
Email2* leaf(const char* type, const char* disposition = nullptr, const char* name = nullptr)
{
    LogNull log;
    Email2* p = Email2::createNewObject0();
    p->setContentTypeUtf8(type, name, nullptr, nullptr, _vnCharset(), nullptr, nullptr, nullptr, log);
    if (disposition)
        p->setContentDispositionUtf8(disposition, nullptr, log);
    p->m_bodyData.append("data", 4);
    return p;
}

// Adds the parts in the order given, which is the order the attachment indexes are expected to
// follow. The parts belong to the new multipart from then on: the tests delete only the root.
Email2* multi(const char* type, std::initializer_list<Email2*> kids)
{
    LogNull log;
    Email2* m = Email2::createNewObject0();
    m->setContentTypeUtf8(type, nullptr, nullptr, nullptr, _vnCharset(), "b", nullptr, nullptr, log);
    for (Email2* k : kids)
        m->addPart(k);
    return m;
}

// True for a directory as well as a file, since stat only has to succeed.
bool exists(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

TEST(EmailAttachments, WhichPartsAreAttachments)
{
    LogNull log;
    // Pairs a part tree with the number of attachments it must report. The same inline image
    // counts under multipart/mixed and not under multipart/related. Under related a nameless
    // disposition leaves the decision to the name: x?a=1&b=2, with both '?' and '&', is taken for
    // a URL and not counted, while x?a=1 is. Parts of a report do not count even when marked as
    // attachments.
    struct Case {
        const char* name;
        Email2* tree;
        int expect;
    } cases[] = {
        {"SinglePdf", leaf("application/pdf"), 1},
        {"TextAfterAlternative",
         multi("multipart/mixed",
               {multi("multipart/alternative", {leaf("text/plain"), leaf("text/html")}), leaf("text/plain")}),
         1},
        {"InlineImageUnderMixed", multi("multipart/mixed", {leaf("text/plain"), leaf("image/png", "inline")}), 1},
        {"InlineImageUnderRelated", multi("multipart/related", {leaf("text/html"), leaf("image/png", "inline")}), 0},
        {"UrlLikeNameUnderRelated",
         multi("multipart/related",
               {leaf("text/html"), leaf("application/octet-stream", nullptr, "x?a=1&b=2")}),
         0},
        {"QuestionMarkOnlyUnderRelated",
         multi("multipart/related", {leaf("text/html"), leaf("application/octet-stream", nullptr, "x?a=1")}), 1},
        {"ReportPartsNeverListed",
         multi("multipart/report", {leaf("text/plain"), leaf("application/pdf", "attachment")}), 0},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.tree->getNumAttachments(log), c.expect) << c.name;
        // Frees the whole tree, so the parts built by the leaf() calls in the table need no
        // cleanup of their own.
        delete c.tree;
    }
    Email2* pdf = leaf("application/pdf");
    // A message that is nothing but a PDF is its own attachment 0. There is then nothing to drop
    // it from: the single drop returns false and dropAttachments leaves the count at 1.
    EXPECT_EQ(pdf->getAttachment(0), pdf);
    EXPECT_FALSE(pdf->dropSingleAttachment(0, log));
    pdf->dropAttachments();
    EXPECT_EQ(pdf->getNumAttachments(log), 1);
    delete pdf;

    Email2* mht = leaf("message/rfc822");
    // Type and disposition are the same in both calls, so the answer turns on the file name alone:
    // page.MHT counts, its extension matching in capitals too, and note.eml does not.
    mht->setContentDispositionUtf8("attachment", "page.MHT", log);
    EXPECT_TRUE(mht->isEmailAttachment(true, log));
    mht->setContentDispositionUtf8("attachment", "note.eml", log);
    EXPECT_FALSE(mht->isEmailAttachment(true, log));
    delete mht;

    // A signed message not unwrapped: the PDF first, then the signature.
    Email2* sig = leaf("application/pkcs7-signature", "attachment");
    Email2* signedMsg = multi("multipart/signed",
                              {multi("multipart/mixed", {leaf("text/plain"), leaf("application/pdf")}), sig});
    EXPECT_EQ(signedMsg->getNumAttachments(log), 2);
    EXPECT_EQ(signedMsg->getAttachment(1), sig);
    EXPECT_TRUE(signedMsg->dropSingleAttachment(1, log));
    // The signature was the second child of the signed message, so dropping it leaves the
    // multipart/mixed alone.
    EXPECT_EQ(signedMsg->getNumParts(), 1);
    delete signedMsg;
}

TEST(EmailAttachments, CreatedFromNamesAndPaths)
{
    LogNull log;
    // name goes in as the path, and type, encoding and short name are what must come out. Both
    // slash and backslash end a directory, so dir\sub/x\notes.txt gives notes.txt. The extension
    // decides the type whatever its case, with octet-stream for one unknown or missing; the text
    // types here get quoted-printable and the others base64. An empty name becomes attach.dat.
    struct Case {
        const char* name;
        const char* type;
        const char* encoding;
        const char* shortName;
    } cases[] = {
        {"C:\\Users\\me\\report.PDF", "application/pdf", "base64", "report.PDF"},
        {"noextension", "application/octet-stream", "base64", "noextension"},
        {"x.unknownext", "application/octet-stream", "base64", "x.unknownext"},
        {"dir/table.csv", "text/csv", "quoted-printable", "table.csv"},
        {"dir\\sub/x\\notes.txt", "text/plain", "quoted-printable", "notes.txt"},
        {"up/../a\\b.gif", "image/gif", "base64", "b.gif"},
        {"", "application/octet-stream", "base64", "attach.dat"},
    };
    for (const auto& c : cases) {
        Email2* a = Email2::createAttachmentFromDataUtf8(c.name, nullptr, (const unsigned char*)"z", 1, log);
        ASSERT_NE(a, nullptr);
        EXPECT_STREQ(a->m_sbContentType.getString(), c.type) << c.name;
        EXPECT_STREQ(a->m_sbEncoding.getString(), c.encoding) << c.name;
        EXPECT_STREQ(a->m_sbFilename.getString(), c.shortName) << c.name;
        // An attachment is a part and not a message of its own, so it must not be given a
        // Message-ID.
        EXPECT_FALSE(a->m_header.hasField("Message-ID"));
        delete a;
    }
    Email2* e = Email2::createNewObject();
    LogNull l;
    e->setHeaderField("Subject", "kept", l);
    StringBuffer type;
    // The message starts as a single part. Adding data has to turn it into multipart/mixed with
    // the old body as one part and the attachment as the other, while Subject stays on the outer
    // header.
    ASSERT_TRUE(e->addDataAttachmentUtf8("a.txt", nullptr, (const unsigned char*)"x", 1, type, l));
    EXPECT_STREQ(e->m_sbContentType.getString(), "multipart/mixed");
    EXPECT_EQ(e->getNumParts(), 2);
    EXPECT_TRUE(e->m_header.hasField("Subject"));
    delete e;

    StringBuffer fn;
    // No name and no disposition, so the file name has to be made up, with its extension taken
    // from the image/gif type.
    Email2* gif = leaf("image/gif");
    gif->getFilenameUtf8(fn, l);
    EXPECT_STREQ(fn.getString(), "attachedFile.gif");
    delete gif;
}

TEST(EmailAttachments, RemoveAttachmentPathsKeepsTheLastPart)
{
    // The first attachment has its path in both name and filename, with slashes and backslashes
    // mixed; the second has only a name parameter. Both ways of naming a part have to be cleaned.
    const char* mime =
        "From: a@vorn.test\r\nSubject: paths\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"p\"\r\n\r\n"
        "--p\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
        "--p\r\nContent-Type: application/pdf; name=\"dir\\sub/x\\report.pdf\"\r\n"
        "Content-Disposition: attachment; filename=\"dir\\sub/x\\report.pdf\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nJVBERg==\r\n"
        "--p\r\nContent-Type: text/csv; name=\"C:\\data\\table.csv\"\r\n"
        "Content-Disposition: attachment\r\n\r\na,b\r\n"
        "--p--\r\n";
    ClsEmail* e = ClsEmail::createNewCls();
    X text(mime);
    ASSERT_TRUE(e->SetFromMimeText(text));
    ASSERT_EQ(e->get_NumAttachments(), 2);
    X name;
    ASSERT_TRUE(e->GetAttachmentFilename(0, name));
    // Loading leaves the path in place, which shows that it is RemoveAttachmentPaths() that takes
    // it away.
    EXPECT_STREQ(name.getUtf8(), "dir\\sub/x\\report.pdf");
    e->RemoveAttachmentPaths();
    const char* want[] = {"report.pdf", "table.csv"};
    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(e->GetAttachmentFilename(i, name));
        EXPECT_STREQ(name.getUtf8(), want[i]);
    }
    // The cleaned names are what the message now carries.
    X out;
    ASSERT_TRUE(e->GetMime(out));
    std::string m = out.getUtf8();
    EXPECT_NE(m.find("filename=\"report.pdf\""), std::string::npos) << m;
    // The name parameter of the first part held the same path, so this fails if only the filename
    // was rewritten.
    EXPECT_EQ(m.find("sub/"), std::string::npos) << m;
    e->deleteSelf();
}

TEST(EmailAttachments, GeneratedFileNamesCountTo999)
{
    Email2* e = Email2::createNewObject();
    std::string first, wrapped;
    // Call 1000 comes a full thousand after call 0. If the counter runs through 0 to 999 both get
    // the same number; a counter using all three hex digits up to FFF would be 1000 further on,
    // and the comparison below would fail.
    for (int i = 0; i < 1001; ++i) {
        StringBuffer n;
        e->generateFilename(n);
        if (i == 0)
            first = n.getString();
        if (i == 1000)
            wrapped = n.getString();
        ASSERT_TRUE(std::string(n.getString()).rfind("e_", 0) == 0);
    }
    // e_YYYYMMDD_HHMMSS_ + 6 hex of the tick + 3 hex of the counter.
    EXPECT_EQ(first.substr(24, 3), wrapped.substr(24, 3)) << first << " " << wrapped;
    delete e;
}

// Gives each test a directory for the files and an e-mail to fill through add(), both removed at
// the end.
class EmailSaving : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("email_save");
        e = ClsEmail::createNewCls();
    }
    void TearDown() override
    {
        e->deleteSelf();
        vorntest::removeTree(dir);
    }
    // Attachments get their index from the order of these calls. The ASSERT ends only this helper
    // and not the test that called it, though the failure is recorded all the same.
    void add(const char* name, const char* text)
    {
        DataBuffer b;
        b.append(text, (unsigned)strlen(text));
        X n(name), type("application/octet-stream");
        ASSERT_TRUE(e->AddDataAttachment2(n, b, type));
    }
    std::string dir;
    ClsEmail* e = nullptr;
};

TEST_F(EmailSaving, NamesStayInsideTheDirectory)
{
    // Attachment 0 has two ../ steps. Its file must appear in out under the last component and not
    // one level up, which is why out is a subdirectory and dir/escape.txt is looked for too.
    add("../../escape.txt", "1");
    add("..\\..\\win\\evil.txt", "2");
    add("/etc/passwd", "3");
    add("ab:cd.txt", "4");
    add("http://example.com/pic.gif", "5");
    // Every character of this name is dropped, so attachment 5 gets a generated name starting with
    // attachment_.
    add("???", "6");
    X d(dir + "/out");
    ASSERT_TRUE(e->SaveAllAttachments(d));
    EXPECT_TRUE(exists(dir + "/out/escape.txt"));
    EXPECT_TRUE(exists(dir + "/out/evil.txt"));
    EXPECT_TRUE(exists(dir + "/out/passwd"));
    EXPECT_TRUE(exists(dir + "/out/ab_cd.txt"));
    EXPECT_FALSE(exists(dir + "/escape.txt"));
    X got;
    ASSERT_TRUE(e->GetAttachmentFilename(0, got));
    EXPECT_STREQ(got.getUtf8(), "escape.txt");
    ASSERT_TRUE(e->GetAttachmentFilename(5, got));
    EXPECT_TRUE(std::string(got.getUtf8()).rfind("attachment_", 0) == 0) << got.getUtf8();
}

TEST_F(EmailSaving, OverwriteOrUniqueName)
{
    add("same.txt", "new");
    // Puts a file in the way of the attachment's name. With overwriting off the save must leave it
    // and choose a name starting with same_.
    writeBytes(dir + "/same.txt", "old");
    e->put_OverwriteExisting(false);
    X d(dir);
    ASSERT_TRUE(e->SaveAttachedFile(0, d));
    X got;
    e->GetAttachmentFilename(0, got);
    std::string n = got.getUtf8();
    EXPECT_NE(n, "same.txt");
    EXPECT_TRUE(n.rfind("same_", 0) == 0) << n;
    EXPECT_EQ(vorntest::readFile(dir + "/same.txt").size(), 3u);
    EXPECT_TRUE(exists(dir + "/" + n));
    // same.txt is a regular file, so no directory can exist or be created below it and the save
    // has to fail.
    X bad(dir + "/same.txt/sub");
    EXPECT_FALSE(e->SaveAttachedFile(0, bad));
    EXPECT_EQ(e->GetAttachmentSize(9), -1);
}

TEST_F(EmailSaving, UuencodedAttachmentIsSavedDecoded)
{
    // The data line starts with '#', which stands for three bytes (35 - 32), and the four
    // characters after it decode to abc.
    add("u.txt", "begin 644 u.txt\n#86)C\n`\nend\n");
    bool c;
    Email2* a = e->getInternalEmail4(c)->getAttachment(0);
    LogNull log;
    // The attachment was added as ordinary bytes; this marks them as uuencoded, so that reading
    // the data has to decode them.
    a->setContentEncodingNonRecursive("uuencode", log);
    DataBuffer out;
    ASSERT_TRUE(e->GetAttachmentData(0, out));
    EXPECT_EQ(std::string((const char*)out.getData2(), out.getSize()), "abc");
    // The size is that of the body as stored in the part, so it is not compared with the three
    // decoded bytes.
    EXPECT_EQ(e->GetAttachmentSize(0), (int)a->m_bodyData.getSize());
}

TEST_F(EmailSaving, AttachmentStringsAndByteOrderMarks)
{
    // The text holds each kind of line end once: LF, CRLF and a lone CR. The last check expects
    // every one to become a single CRLF, with the existing pair not doubled.
    X name("t.txt"), text("a\nb\r\nc\r"), utf8("utf-8"), noBom("no-bom-utf-8"), out;
    ASSERT_TRUE(e->AddStringAttachment2(name, text, utf8));
    ASSERT_TRUE(e->AddStringAttachment2(name, text, noBom));
    DataBuffer b;
    ASSERT_TRUE(e->GetAttachmentData(0, b));
    // efbbbf is the UTF-8 byte-order mark, which the charset name utf-8 asks for; with
    // no-bom-utf-8 the data starts at once with 61, the letter a.
    EXPECT_EQ(vorntest::hexOf(b).substr(0, 6), "efbbbf");
    ASSERT_TRUE(e->GetAttachmentData(1, b));
    EXPECT_EQ(vorntest::hexOf(b).substr(0, 2), "61");
    ASSERT_TRUE(e->GetAttachmentStringCrLf(1, utf8, out));
    EXPECT_STREQ(out.getUtf8(), "a\r\nb\r\nc\r\n");
}

TEST_F(EmailSaving, RelatedItems)
{
    std::string gif = dir + "/logo.gif";
    writeBytes(gif, "GIF89a-data");
    X p(gif), cid;
    ASSERT_TRUE(e->AddRelatedFile(p, cid));
    bool c;
    // This is the e-mail's own object and not a copy, so it is not deleted here and shows what
    // SetHtmlBody changes further down.
    Email2* t = e->getInternalEmail4(c);
    // The empty text body of a new message is dropped.
    EXPECT_STREQ(t->m_sbContentType.getString(), "multipart/related");
    EXPECT_EQ(t->getNumParts(), 1);
    EXPECT_TRUE(std::string(cid.getUtf8()).rfind("CID-", 0) == 0);
    // The id comes back bare, without the angle brackets of a Content-ID header, ready to be used
    // behind cid: in HTML.
    EXPECT_EQ(std::string(cid.getUtf8()).find('<'), std::string::npos);
    // An HTML body set afterwards becomes the root the type parameter names.
    X html("<html><body><img src=\"cid:x\"></body></html>");
    e->SetHtmlBody(html);
    EXPECT_STREQ(t->m_sbSubType.getString(), "text/html");
    // The image was part 0 until now; the HTML body has to be put in front of it.
    EXPECT_STREQ(t->getPart(0)->m_sbContentType.getString(), "text/html");

    ClsEmail* m = ClsEmail::createNewCls();
    // The ../ steps are dropped and the plain directory is kept: images/../../pic.gif is saved as
    // images/pic.gif below the target.
    X body("text"), hn("images/../../pic.gif");
    m->put_Body(body);
    DataBuffer bytes;
    bytes.append("PIC", 3);
    m->AddRelatedData2(bytes, hn);
    EXPECT_EQ(m->get_NumRelatedItems(), 1);
    X d(dir + "/rel");
    // The name keeps its directory part, which must exist.
    EXPECT_FALSE(m->SaveRelatedItem(0, d));
    // This mkdir works only if rel exists, and the test has not made it: the failed save before
    // has to have created the target directory, though not the one inside it.
    ASSERT_EQ(mkdir((dir + "/rel/images").c_str(), 0700), 0);
    ASSERT_TRUE(m->SaveRelatedItem(0, d));
    EXPECT_TRUE(exists(dir + "/rel/images/pic.gif"));
    EXPECT_FALSE(exists(dir + "/pic.gif"));
    X ct;
    EXPECT_TRUE(m->GetRelatedContentType(0, ct));
    EXPECT_STREQ(ct.getUtf8(), "image/gif");
    // There is one item, so index 1 is past the end and must return false.
    EXPECT_FALSE(m->GetRelatedContentType(1, ct));
    m->DropRelatedItems();
    EXPECT_EQ(m->get_NumRelatedItems(), 0);
    m->deleteSelf();
}

}  // namespace
