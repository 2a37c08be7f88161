// Loading e-mails from MIME: messages python's email package wrote read
// here as python reads them (and written back so python reads them the
// same again), the normalising and repair rules of the loader, the loaders
// of the public object, and hostile input in bounded time and memory.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "EmailDescribe.h"
#include "VnEmail.h"
#include "FileFixtures.h"
#include "VornTestSupport.h"
#include "cert/SystemCerts.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "crypto/CryptoSettings2.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "frame/LogBase.h"

namespace {

// Feeds hand-built MIME, stored fixture messages and XML to the e-mail loaders and checks the tree
// of parts, the headers and the decoded bytes that come out. Low-level checks go through parse(),
// whose Email2 is read field by field and freed with delete. Object-level checks make a ClsEmail
// with createNewCls(), fill it, read it back and end with deleteSelf(). An Email2 reached through
// getInternalEmail4() is not freed by the tests and is used only before its ClsEmail's
// deleteSelf(). Files the tests write go to a directory made and removed around each test.
struct X : XString {
    explicit X(const char* s = "") { setFromUtf8(s); }
    // Goes through c_str(), so the text ends at the first NUL; a message that holds one has to
    // reach a loader through a call that takes a length.
    explicit X(const std::string& s) { setFromUtf8(s.c_str()); }
};

// The caller owns the result and must delete it. The text is added by length, not as a C string,
// so a NUL inside it does not end the copy early.
Email2* parse(const std::string& mime)
{
    LogNull log;
    CryptoSettings2 cs;
    SystemCerts certs;
    StringBuffer sb;
    sb.appendN(mime.data(), (unsigned)mime.size());
    return Email2::createFromMimeText2(sb, false, true, cs, certs, log, false);
}

class EmailLoad : public ::testing::Test {
protected:
    void SetUp() override { dir = vorntest::makeTempDir("email_load"); }
    // Runs even when an ASSERT has left the test body early, so a failed test still has its files
    // removed.
    void TearDown() override { vorntest::removeTree(dir); }
    std::string dir;
};

// Joins the temporary directory of EmailLoad to a test parameter, which is the name of a message
// file below email/ in the test data.
class PythonFixtures : public EmailLoad, public ::testing::WithParamInterface<const char*> {};

// Compares twice against the same in-memory tree: first the stored file, then the file SaveEml
// wrote from it. A loading error shows in the first comparison, an error made only in writing
// shows in the second.
TEST_P(PythonFixtures, LoadedAsPythonReadsThemAndWrittenBackTheSame)
{
    std::string path = vorntest::dataPath(std::string("email/") + GetParam());
    ClsEmail* e = ClsEmail::createNewCls();
    X p(path);
    ASSERT_TRUE(e->LoadEml(p));
    bool c;
    Email2* t = e->getInternalEmail4(c);
    EXPECT_EQ(emailtest::compareWithPython(path, *t, dir), "OK") << GetParam();
    std::string again = dir + "/again.eml";
    X a(again);
    ASSERT_TRUE(e->SaveEml(a));
    EXPECT_EQ(emailtest::compareWithPython(again, *t, dir), "OK") << GetParam();
    e->deleteSelf();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PythonFixtures,
                         ::testing::Values("py_plain_utf8.eml", "py_alternative.eml", "py_attachments.eml",
                                           "py_related.eml", "py_latin1.eml", "py_koi8r.eml", "py_iso2022jp.eml",
                                           "py_euckr.eml", "py_cp1251.eml", "py_nested.eml"),
                         [](const auto& info) {
                             // gtest allows only letters, digits and underscores in these names,
                             // so the prefix and the extension go: "py_plain_utf8.eml" has 17
                             // characters, and the 10 taken from index 3 give "plain_utf8".
                             std::string n = info.param;
                             return n.substr(3, n.size() - 7);
                         });

TEST_F(EmailLoad, NormalisingAttachmentOnlyAndSideBySideBodies)
{
    // A message that is nothing but an attachment is wrapped: the root becomes multipart/mixed, a
    // text/plain part is put first and the PDF moves to index 1. The base64 "JVBERi0=" decodes to
    // the five bytes "%PDF-".
    Email2* pdf = parse("Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"a.pdf\"\r\n"
                        "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0=\r\n");
    ASSERT_NE(pdf, nullptr);
    EXPECT_STREQ(pdf->m_sbContentType.getString(), "multipart/mixed");
    ASSERT_EQ(pdf->getNumParts(), 2);
    EXPECT_STREQ(pdf->getPart(0)->m_sbContentType.getString(), "text/plain");
    EXPECT_STREQ(pdf->getPart(1)->m_sbFilename.getString(), "a.pdf");
    EXPECT_EQ(std::string((const char*)pdf->getPart(1)->m_bodyData.getData2(), 5), "%PDF-");
    delete pdf;

    // Left without a closing boundary so that each case below can either end the multipart or add
    // one more part to it.
    std::string two = "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\np\r\n"
                      "--b\r\nContent-Type: text/html\r\n\r\n<p>h</p>\r\n";
    // With plain and HTML bodies as the only parts, the root itself is relabelled from mixed to
    // alternative.
    Email2* alt = parse(two + "--b--\r\n");
    ASSERT_NE(alt, nullptr);
    EXPECT_STREQ(alt->m_sbContentType.getString(), "multipart/alternative");
    delete alt;
    // A third part that is no body keeps the root mixed: the two texts move into a new alternative
    // at index 0 and the image follows, so three parts in the source give two at the top.
    Email2* three = parse(two + "--b\r\nContent-Type: image/png\r\n\r\nPNG\r\n--b--\r\n");
    ASSERT_NE(three, nullptr);
    EXPECT_STREQ(three->m_sbContentType.getString(), "multipart/mixed");
    ASSERT_EQ(three->getNumParts(), 2);
    EXPECT_STREQ(three->getPart(0)->m_sbContentType.getString(), "multipart/alternative");
    EXPECT_EQ(three->getPart(0)->getNumParts(), 2);
    EXPECT_STREQ(three->getPart(1)->m_sbContentType.getString(), "image/png");
    delete three;
}

TEST_F(EmailLoad, UuencodedFilesAndCharsetRepairs)
{
    // In the data line "#86)C" the "#" (35 - 32) announces 3 bytes, and the values 24, 22, 9 and
    // 35 of the next four characters pack into 97, 98, 99, which is "abc". The "`" line has length
    // zero and ends the data. The file becomes an attachment and the text before it stays the
    // body.
    Email2* uu = parse("Content-Type: text/plain\r\n\r\nSee the file.\r\n\r\nbegin 644 report.txt\r\n#86)C\r\n`\r\nend\r\n");
    ASSERT_NE(uu, nullptr);
    EXPECT_STREQ(uu->m_sbContentType.getString(), "multipart/mixed");
    LogNull log;
    ASSERT_EQ(uu->getNumAttachments(log), 1);
    EXPECT_STREQ(uu->getAttachment(0)->m_sbFilename.getString(), "report.txt");
    EXPECT_EQ(std::string((const char*)uu->getAttachment(0)->m_bodyData.getData2(), 3), "abc");
    DataBuffer text;
    ASSERT_TRUE(uu->getPlainTextBodyUtf8(*uu, text, log));
    EXPECT_EQ(std::string((const char*)text.getData2(), text.getSize()).find("See the file."), 0u);
    delete uu;

    // The word "begin" and a digit are not enough to start a uuencoded file; this text must stay a
    // plain body with no parts split off.
    Email2* noMode = parse("Content-Type: text/plain\r\n\r\nbegin 6 is not a mode line\r\n");
    ASSERT_NE(noMode, nullptr);
    EXPECT_EQ(noMode->getNumParts(), 0);
    delete noMode;

    // This charset name maps to no code page, so the message loads with code page 0 instead of
    // being refused.
    Email2* ud = parse("Content-Type: text/plain; charset=x-user-defined\r\n\r\nx");
    ASSERT_NE(ud, nullptr);
    EXPECT_EQ(ud->m_charset.getCodePage(), 0);
    delete ud;

    std::string utf16("<\0h\0>\0", 6);
    // The base64 decodes to 3C 00 68 00 3E 00, which is "<h>" in UTF-16LE, with no charset
    // declared. The loader has to notice this from the bytes, store the body as UTF-8 and name the
    // charset to match; a body left alone would be six bytes long.
    Email2* html = parse("Content-Type: text/html\r\nContent-Transfer-Encoding: base64\r\n\r\nPABoAD4A\r\n");
    ASSERT_NE(html, nullptr);
    EXPECT_STREQ(html->m_charset.getName(), "utf-8");
    EXPECT_EQ(std::string((const char*)html->m_bodyData.getData2(), html->m_bodyData.getSize()), "<h>");
    delete html;

    Email2* xuu = parse("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nt\r\n"
                        "--b\r\nContent-Type: application/octet-stream; name=f.bin\r\nContent-Transfer-Encoding: "
                        "x-uuencode\r\n\r\nbegin 644 f.bin\r\n#86)C\r\n`\r\nend\r\n--b--\r\n");
    ASSERT_NE(xuu, nullptr);
    ASSERT_EQ(xuu->getNumParts(), 2);
    // The part is decoded while loading, and its recorded encoding changes to base64, so
    // x-uuencode is no longer what the part claims to be.
    EXPECT_STREQ(xuu->getPart(1)->m_sbEncoding.getString(), "base64");
    EXPECT_EQ(std::string((const char*)xuu->getPart(1)->m_bodyData.getData2(), 3), "abc");
    delete xuu;
}

TEST_F(EmailLoad, Pop3RetrievalIsUnstuffed)
{
    LogNull log;
    CryptoSettings2 cs;
    SystemCerts certs;
    // POP3 doubles a dot that begins a line and ends the message with a line holding one dot. So
    // "..leading dot" must come out as ".leading dot", and the final "." line must not reach the
    // body.
    StringBuffer r("Subject: pop\r\n\r\n..leading dot\r\nlast\r\n.\r\n");
    Email2* e = Email2::createFromPop3(r, true, cs, certs, log);
    ASSERT_NE(e, nullptr);
    std::string body((const char*)e->m_bodyData.getData2(), e->m_bodyData.getSize());
    EXPECT_EQ(body, ".leading dot\r\nlast\r\n");
    delete e;
}

TEST_F(EmailLoad, PublicLoaders)
{
    // One object takes all the loads below, so each subject read also shows that the new message
    // replaced the one before.
    ClsEmail* e = ClsEmail::createNewCls();
    std::string mime = "Subject: short\r\nMIME-Version: 1.0\r\n\r\nbody";
    X shortText(mime);
    EXPECT_TRUE(e->LoadEml(shortText));
    X subj;
    e->get_Subject(subj);
    EXPECT_STREQ(subj.getUtf8(), "short");

    std::string path = dir + "/bom.eml";
    // The three bytes in front are a UTF-8 byte order mark; if they stayed, they would become part
    // of the first header's name and the subject would not be found.
    writeBytes(path, "\xEF\xBB\xBFSubject: bom\r\n\r\nx");
    X p(path);
    ASSERT_TRUE(e->LoadEml(p));
    e->get_Subject(subj);
    EXPECT_STREQ(subj.getUtf8(), "bom");

    DataBuffer bytes;
    bytes.append("Subject: bytes\r\n\r\nx", 19);
    ASSERT_TRUE(e->SetFromMimeBytes(bytes));
    // SetFromMimeBytes empties the caller's buffer, which is why the next message can be appended
    // to it without a clear. SetFromMimeBytes2 below leaves its 18 bytes in place.
    EXPECT_EQ(bytes.getSize(), 0u);
    bytes.append("Subject: caf\xE9\r\n\r\nx", 18);
    // The byte E9 is not valid UTF-8 here; read as iso-8859-1 it is U+00E9, which the subject
    // returns as the two bytes C3 A9.
    X latin1("iso-8859-1");
    ASSERT_TRUE(e->SetFromMimeBytes2(bytes, latin1));
    EXPECT_EQ(bytes.getSize(), 18u);
    e->get_Subject(subj);
    EXPECT_STREQ(subj.getUtf8(), "caf\xC3\xA9");

    // The length decides, not the pointer: zero bytes are refused although the text is not empty.
    EXPECT_FALSE(e->SetFromMimeText2("x", 0, false, false));
    const char withNul[] = "Subject: a\0b\r\n\r\nx";
    // The size leaves out the literal's own terminator but counts the NUL inside the subject,
    // which loads as a space and does not cut the header off.
    EXPECT_TRUE(e->SetFromMimeText2(withNul, sizeof(withNul) - 1, false, false));
    e->get_Subject(subj);
    EXPECT_STREQ(subj.getUtf8(), "a b");
    e->deleteSelf();
}

TEST_F(EmailLoad, XmlFormRoundTrip)
{
    ClsEmail* e = ClsEmail::createNewCls();
    X s("XML"), from("Ann Lee <ann@example.com>"), n(""), a1("a@x.com"), a2("b@x.com"), bcc("hidden@x.com");
    e->put_Subject(s);
    e->put_From(from);
    e->AddTo(n, a1);
    e->AddTo(n, a2);
    e->AddBcc(n, bcc);
    // The hidden recipient is now present twice, as a Bcc address and as a raw header field. After
    // the round trip the address must still be there once, and the header field must be gone.
    X bccName("Bcc"), bccVal("hidden@x.com");
    e->AddHeaderField(bccName, bccVal);
    X body("text \xC3\xA9\n");
    e->put_Body(body);
    X fname("d.bin");
    DataBuffer bin;
    // The explicit length is needed because the first byte is zero.
    bin.append("\x00\x01\x02", 3);
    e->AddDataAttachment(fname, bin);
    X xml;
    ASSERT_TRUE(e->GetXml(xml));
    std::string x = xml.getUtf8();
    EXPECT_NE(x.find("<from>"), std::string::npos);
    EXPECT_NE(x.find("<addr>ann@example.com</addr>"), std::string::npos);
    EXPECT_NE(x.find("<subpart>"), std::string::npos);
    // Writing the XML gave the 8-bit text part a 7-bit-safe encoding.
    bool c;
    EXPECT_STREQ(e->getInternalEmail4(c)->getPart(0)->m_sbEncoding.getString(), "quoted-printable");

    ClsEmail* back = ClsEmail::createNewCls();
    ASSERT_TRUE(back->SetFromXmlText(xml));
    EXPECT_EQ(back->get_NumTo(), 2);
    EXPECT_EQ(back->get_NumBcc(), 1);
    X v;
    EXPECT_FALSE(back->GetHeaderField(bccName, v));
    DataBuffer got;
    ASSERT_TRUE(back->GetAttachmentData(0, got));
    EXPECT_TRUE(got.equals(bin));
    Email2* t = back->getInternalEmail4(c);
    // Header names become element names in the XML form, and after loading from it each one must
    // be lower case; comparing a name with its lowered copy tests that without listing the
    // headers.
    for (int i = 0; i < t->getNumHeaderFields(); ++i) {
        StringBuffer name;
        LogNull log;
        t->getHeaderFieldName(i, name, log);
        StringBuffer lower(name);
        lower.toLowerCase();
        EXPECT_STREQ(name.getString(), lower.getString());
    }
    back->deleteSelf();

    // The message element need not be the root: here it sits two levels down and is still found.
    X wrapped("<outer><x><mime_message><header><subject>deep</subject></header><body>b</body></mime_message></x>"
              "</outer>");
    ASSERT_TRUE(e->LoadXmlString(wrapped));
    e->get_Subject(v);
    EXPECT_STREQ(v.getUtf8(), "deep");
    // XML that does not parse makes the load fail and leaves the earlier message in the object, so
    // the subject is still "deep".
    X bad("<not xml");
    EXPECT_FALSE(e->LoadXmlString(bad));
    e->get_Subject(v);
    EXPECT_STREQ(v.getUtf8(), "deep");
    e->deleteSelf();
}

// Bodies travel through the XML form as quoted-printable text, where 0xFF
// and then "FFFF" would spell "=FFFFFF", an escape the reader takes as one
// sign-extended byte: an attachment's bytes read back as they were.
TEST_F(EmailLoad, XmlFormKeepsQuotedPrintableBytes)
{
    // The literals are split because a hex escape takes in every hex digit that follows it;
    // "\xFFFFFF" would be read as one oversized value.
    const std::string bytes = "\xFF" "FFFFUa" "\xFF" "FFFFE9";
    ClsEmail* e = ClsEmail::createNewCls();
    // The first F after each FF byte is written as "=46", so this source never holds the ambiguous
    // "=FFFFFF" itself.
    X mime("From: a@x.com\r\nSubject: qp\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
           "--b1\r\nContent-Type: text/plain\r\n\r\ntext\r\n"
           "--b1\r\nContent-Type: application/octet-stream; name=\"d.bin\"\r\n"
           "Content-Transfer-Encoding: quoted-printable\r\n"
           "Content-Disposition: attachment; filename=\"d.bin\"\r\n\r\n=FF=46FFFUa=FF=46FFFE9\r\n--b1--\r\n");
    ASSERT_TRUE(e->SetFromMimeText(mime));
    DataBuffer att;
    ASSERT_TRUE(e->GetAttachmentData(0, att));
    // Checked before any XML is written, so that a difference found at the end can only come from
    // the XML trip.
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(att.getData2()), att.getSize()), bytes);

    X xml;
    ASSERT_TRUE(e->GetXml(xml));
    ClsEmail* back = ClsEmail::createNewCls();
    ASSERT_TRUE(back->SetFromXmlText(xml));
    DataBuffer got;
    ASSERT_TRUE(back->GetAttachmentData(0, got));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.getData2()), got.getSize()), bytes);
    back->deleteSelf();
    e->deleteSelf();
}

TEST_F(EmailLoad, ReplyForwardAndClone)
{
    ClsEmail* e = ClsEmail::createNewCls();
    X s("RE: Plans"), from("Ann <ann@example.com>"), n(""), to("bob@example.com"), body("Hello Bob\n");
    e->put_Subject(s);
    e->put_From(from);
    e->AddTo(n, to);
    e->put_Body(body);
    X an("a.txt"), at("attached");
    e->AddStringAttachment(an, at);
    ClsEmail* r = e->CreateReply();
    ASSERT_NE(r, nullptr);
    X v;
    r->get_Subject(v);
    // The prefix is added without looking for one that is already there.
    EXPECT_STREQ(v.getUtf8(), "RE: RE: Plans");
    ASSERT_EQ(r->get_NumTo(), 1);
    r->GetToAddr(0, v);
    EXPECT_STREQ(v.getUtf8(), "ann@example.com");
    r->get_BounceAddress(v);
    // v still held the sender's address, so this also shows that the getter overwrites its
    // argument when there is nothing to return.
    EXPECT_STREQ(v.getUtf8(), "");
    EXPECT_EQ(r->get_NumAttachments(), 1);
    r->GetPlainTextBody(v);
    // rfind with position 0 can match only at the start, so this tests that the reply's text
    // begins with the quoted header block.
    EXPECT_EQ(std::string(v.getUtf8()).rfind("-----Original Message-----\r\nFrom: Ann <ann@example.com>", 0), 0u)
        << v.getUtf8();
    EXPECT_NE(std::string(v.getUtf8()).find("To: bob@example.com\r\n"), std::string::npos);
    r->deleteSelf();

    // A forward starts with no recipients and no sender, unlike the reply, which took the original
    // From address as its To.
    ClsEmail* f = e->CreateForward();
    ASSERT_NE(f, nullptr);
    f->get_Subject(v);
    EXPECT_STREQ(v.getUtf8(), "FW: RE: Plans");
    EXPECT_EQ(f->get_NumTo() + f->get_NumCC() + f->get_NumBcc(), 0);
    f->get_From(v);
    EXPECT_STREQ(v.getUtf8(), "");
    f->deleteSelf();

    X bcc("hidden@example.com"), pat("NAME"), rep("Bob");
    e->AddBcc(n, bcc);
    e->SetReplacePattern(pat, rep);
    ClsEmail* c = e->Clone();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->get_NumBcc(), 1);
    EXPECT_EQ(c->get_NumReplacePatterns(), 1);
    c->deleteSelf();
    e->deleteSelf();
}

TEST_F(EmailLoad, ReportsCarryTheMessage)
{
    ClsEmail* e = ClsEmail::createNewCls();
    X s("Original"), expl("Delivery failed."), status("<status><Reporting-MTA>dns; mx.example.com</Reporting-MTA>"
                                                      "<Action>failed</Action></status>");
    e->put_Subject(s);
    // The children of the status XML become "Name: value" lines in part 1, in their order. With
    // the last argument true, part 2 is text/rfc822-headers.
    ClsEmail* dsn = e->CreateDsn(expl, status, true);
    ASSERT_NE(dsn, nullptr);
    EXPECT_TRUE(dsn->IsMultipartReport());
    bool c;
    Email2* t = dsn->getInternalEmail4(c);
    ASSERT_EQ(t->getNumParts(), 3);
    EXPECT_STREQ(t->getPart(2)->m_sbContentType.getString(), "text/rfc822-headers");
    std::string fields((const char*)t->getPart(1)->m_bodyData.getData2(), t->getPart(1)->m_bodyData.getSize());
    EXPECT_EQ(fields, "Reporting-MTA: dns; mx.example.com\r\nAction: failed\r\n");
    X mime;
    dsn->GetMime(mime);
    // Parsing the written text again shows that the report type is in the MIME itself, not just in
    // the object that made it.
    Email2* again = parse(mime.getUtf8());
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isMultipartReport());
    delete again;
    dsn->deleteSelf();
    e->deleteSelf();
}

TEST_F(EmailLoad, HostileInputLoadsInBoundedTime)
{
    // Taken before the inputs are built, so the limit at the end covers building them as well as
    // all four cases.
    auto t0 = std::chrono::steady_clock::now();
    struct Case {
        const char* name;
        std::string mime;
    };
    std::vector<Case> cases;
    {
        std::string big = "Subject: ";
        big.append(50u * 1024 * 1024, 'a');
        big += "\r\n\r\nbody";
        cases.push_back({"HugeHeader", std::move(big)});
    }
    {
        std::string deep;
        // Each level opens a multipart inside the one before and none is closed, so every walk
        // over the tree, and its deletion, meets the full depth unless the loader limits it.
        for (int i = 0; i < 10000; ++i)
            deep += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" +
                    std::to_string(i) + "\r\n";
        deep += "Content-Type: text/plain\r\n\r\nleaf\r\n";
        cases.push_back({"TenThousandNested", std::move(deep)});
    }
    // Ends inside the last part, with five base64 characters, which is not a whole number of
    // four-character groups.
    cases.push_back({"MissingClosingBoundary",
                     "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nx\r\n"
                     "--b\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n\r\niVBOR"});
    cases.push_back({"Base64Garbage", "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
                                      "\r\n@@@!!!***" + std::string(1000, '%') + "QUJD===\r\n"});
    for (auto& c : cases) {
        // Loading alone is not enough: writing MIME, writing XML, counting attachments and
        // deleting each go over the loaded tree again. Their results are not checked, only that
        // they finish.
        Email2* e = parse(c.mime);
        ASSERT_NE(e, nullptr) << c.name;
        LogNull log;
        StringBuffer out;
        e->assembleMimeBody2(*e, out, nullptr, nullptr, nullptr, log, 0, false, false, false);
        StringBuffer xml;
        e->getEmailXml(false, xml, log);
        e->getNumAttachments(log);
        delete e;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
}

}  // namespace

// Comments in the MIME fields are white space: the attachment is found with
// its name and bytes. A Content-Type without a subtype is plain text: the
// would-be multipart is one text body.
TEST(EmailLoadMimeFields, CommentsAndATypeWithoutASubtype)
{
    VnEmail e;
    ASSERT_TRUE(e.LoadEml(VORN_TEST_DATA_DIR "/mime/content-type-comments.eml")) << e.lastErrorText();
    ASSERT_EQ(e.get_NumAttachments(), 1);
    EXPECT_STREQ(e.getAttachmentFilename(0), "data.bin");
    EXPECT_STREQ(e.getPlainTextBody(), "The text.");

    VnEmail plain;
    ASSERT_TRUE(plain.LoadEml(VORN_TEST_DATA_DIR "/mime/multipart-without-subtype.eml"));
    EXPECT_EQ(plain.get_NumAttachments(), 0);
    // The boundary lines and the inner header appear in the body as they were written, because
    // nothing was split at them.
    EXPECT_STREQ(plain.body(), "--b\r\nContent-Type: text/plain\r\n\r\nThe text.\r\n--b--\r\n");
}
