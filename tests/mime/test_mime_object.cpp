// The Mime class: views of parts sharing one document, loading (headless
// and UTF-16 text), reshaping the tree, header fields, bodies from text,
// bytes and files, and the content properties.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "FileFixtures.h"
#include "VnByteData.h"
#include "VnMime.h"
#include "VnString.h"
#include "VnStringArray.h"
#include "VornTestSupport.h"

namespace {

// The one non-ASCII character is the two-byte C3 A9 in the second part; the UTF-16 conversion in a
// later test relies on that.
const char kTwoParts[] =
    "From: a@example.org\r\n"
    "Subject: two parts\r\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
    "\r\n"
    "--b1\r\n"
    "Content-Type: text/plain; charset=us-ascii\r\n"
    "\r\n"
    "first body\r\n"
    "--b1\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "Content-Transfer-Encoding: 8bit\r\n"
    "\r\n"
    "<p>caf\xC3\xA9</p>\r\n"
    "--b1--\r\n";

// Each test has its own temporary directory. file() only builds a path inside it and creates
// nothing.
class MimeObject : public ::testing::Test {
protected:
    void SetUp() override { tmp_ = vorntest::makeTempDir("vn-mime-object"); }
    void TearDown() override { vorntest::removeTree(tmp_); }
    std::string file(const std::string& name) const { return tmp_ + "/" + name; }
    std::string tmp_;
};

TEST_F(MimeObject, PartViewsShareTheDocument)
{
    VnMime m;
    ASSERT_TRUE(m.LoadMime(kTwoParts));
    ASSERT_EQ(m.get_NumParts(), 2);
    // The returned object is a view into the document of m, not a copy: a header set through it
    // shows up in the text m writes. The caller deletes the view.
    VnMime* p0 = m.GetPart(0);
    ASSERT_NE(p0, nullptr);
    EXPECT_TRUE(p0->SetHeaderField("X-Seen", "through the part"));
    EXPECT_NE(std::string(m.getMime()).find("X-Seen: through the part"), std::string::npos);

    // An index equal to the count gives nothing, and says why.
    EXPECT_EQ(m.GetPart(2), nullptr);
    EXPECT_FALSE(m.get_LastMethodSuccess());
    EXPECT_NE(std::string(m.lastErrorText()).find("requested_part_index"), std::string::npos);

    // The part removed through the parent: the view starts over, empty.
    EXPECT_TRUE(m.RemovePart(0));
    // The call still succeeds on a view whose part is gone; only the error text tells that it now
    // works on a fresh, empty part.
    EXPECT_TRUE(p0->SetHeaderField("X-A", "b"));
    EXPECT_NE(std::string(p0->lastErrorText()).find("Internal MIME part no longer exists"), std::string::npos);
    // The one field is the X-A just set. X-Seen and the old Content-Type went with the removed
    // part.
    EXPECT_EQ(p0->get_NumHeaderFields(), 1);
    EXPECT_STREQ(p0->contentType(), "");
    EXPECT_EQ(m.get_NumParts(), 1);
    // The late write must not reach the parent's document.
    EXPECT_EQ(std::string(m.getMime()).find("X-A"), std::string::npos);
    delete p0;

    // A view outlives its parent object.
    VnMime* keep = nullptr;
    {
        VnMime parent;
        ASSERT_TRUE(parent.LoadMime(kTwoParts));
        keep = parent.GetPart(1);
    }
    // The parent object was destroyed at the end of the block, so the view itself has to keep the
    // shared document alive.
    ASSERT_NE(keep, nullptr);
    EXPECT_STREQ(keep->getBodyDecoded(), "<p>caf\xC3\xA9</p>");
    delete keep;
}

TEST_F(MimeObject, HeadlessAndUtf16Text)
{
    VnMime m;
    // There is no header at all, so the type and the boundary are taken from the first delimiter
    // line: "--abc" gives multipart/mixed with boundary "abc".
    ASSERT_TRUE(m.LoadMime("\r\n--abc\r\nContent-Type: text/plain\r\n\r\nhello\r\n--abc--\r\n"));
    EXPECT_STREQ(m.contentType(), "multipart/mixed");
    EXPECT_STREQ(m.boundary(), "abc");
    ASSERT_EQ(m.get_NumParts(), 1);

    // The same text as UTF-16LE bytes with a byte-order mark.
    std::string utf8 = kTwoParts;
    VnByteData wide;
    wide.append2("\xFF\xFE", 2);
    // A small converter, enough for this text only: ASCII bytes pass through, and a C3 lead byte
    // is joined with the byte after it. For C3 A9, A9 & 3F is 29, and C0 | 29 is E9, the code
    // point of the accented e.
    for (size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = (unsigned char)utf8[i];
        unsigned cp = c;
        if (c == 0xC3) {
            cp = 0xC0 | ((unsigned char)utf8[i + 1] & 0x3F);
            ++i;
        }
        // Little-endian, low byte first, to match the FF FE mark: E9 is written as E9 00.
        char unit[2] = {(char)(cp & 0xFF), (char)(cp >> 8)};
        wide.append2(unit, 2);
    }
    VnMime w;
    ASSERT_TRUE(w.LoadMimeBytes(wide));
    VnMime u;
    ASSERT_TRUE(u.LoadMime(kTwoParts));
    // Both ways of loading must end in the same document, so the text written back is compared
    // whole.
    EXPECT_STREQ(w.getMime(), u.getMime());
}

TEST_F(MimeObject, AppendAndConvert)
{
    VnMime parent;
    ASSERT_TRUE(parent.LoadMime(kTwoParts));
    // This part is plain text and cannot hold children, so appending to it has to wrap it: the old
    // text becomes part 0 of a new multipart and the appended one part 1.
    VnMime* part = parent.GetPart(0);
    VnMime extra;
    extra.SetBodyFromPlainText("appended");
    ASSERT_TRUE(part->AppendPart(extra));
    // The part's object now shows a new multipart; the parent still has the
    // old text entity.
    EXPECT_STREQ(part->contentType(), "multipart/mixed");
    ASSERT_EQ(part->get_NumParts(), 2);
    VnMime* old = part->GetPart(0);
    EXPECT_STREQ(old->getBodyDecoded(), "first body");
    delete old;
    VnMime* again = parent.GetPart(0);
    EXPECT_STREQ(again->contentType(), "text/plain");
    delete again;
    delete part;

    VnMime m;
    ASSERT_TRUE(m.LoadMime("From: a@b.c\r\nTo: d@e.f\r\nSubject: s\r\nContent-Type: text/plain\r\n"
                           "Content-Transfer-Encoding: 7bit\r\n\r\nthe text\r\n"));
    // The conversion splits the header: message fields such as Subject stay on the outer entity,
    // while the content type, transfer encoding and body move into its single part.
    ASSERT_TRUE(m.ConvertToMultipartMixed());
    EXPECT_STREQ(m.contentType(), "multipart/mixed");
    // The new Content-Type is expected after all the other fields, so it is looked up at the last
    // index.
    int n = m.get_NumHeaderFields();
    EXPECT_STREQ(m.getHeaderFieldName(n - 1), "Content-Type");
    EXPECT_STREQ(m.getHeaderField("Subject"), "s");
    ASSERT_EQ(m.get_NumParts(), 1);
    VnMime* c = m.GetPart(0);
    EXPECT_STREQ(c->contentType(), "text/plain");
    EXPECT_STREQ(c->encoding(), "7bit");
    // A field that is absent gives null, not an empty string.
    EXPECT_EQ(c->getHeaderField("Subject"), nullptr);
    // The final line break is part of the body here, as no delimiter followed it in the source;
    // "first body" above had none for that reason.
    EXPECT_STREQ(c->getBodyDecoded(), "the text\r\n");
    delete c;

    VnMime r;
    // The whole of m, header included, becomes the body of the new message, so its Subject is
    // found there.
    ASSERT_TRUE(r.NewMessageRfc822(m));
    EXPECT_STREQ(r.contentType(), "message/rfc822");
    EXPECT_NE(std::string(r.getBodyDecoded()).find("Subject: s"), std::string::npos);
}

TEST_F(MimeObject, TextBodiesAndProperties)
{
    // Pure ASCII text needs no charset parameter and goes out as 7bit; the accented text after it
    // brings in utf-8 and 8bit.
    VnMime h;
    ASSERT_TRUE(h.SetBodyFromHtml("<p>plain</p>"));
    EXPECT_STREQ(h.getHeaderField("Content-Type"), "text/html");
    EXPECT_STREQ(h.encoding(), "7bit");
    VnMime u;
    ASSERT_TRUE(u.SetBodyFromHtml("<p>caf\xC3\xA9</p>"));
    EXPECT_STREQ(u.charset(), "utf-8");
    EXPECT_STREQ(u.encoding(), "8bit");
    VnMime l;
    // Charset and encoding are set before the body, and SetBodyFromHtml keeps them instead of
    // choosing its own. The accented e is then the single byte E9, written =E9; in UTF-8 it would
    // be =C3=A9.
    l.put_Charset("iso-8859-1");
    l.put_Encoding("quoted-printable");
    ASSERT_TRUE(l.SetBodyFromHtml("<p>caf\xC3\xA9</p>"));
    EXPECT_STREQ(l.getHeaderField("Content-Type"), "text/html; charset=\"iso-8859-1\"");
    EXPECT_STREQ(l.encoding(), "quoted-printable");
    // Written as MIME, the text is Latin-1 and quoted-printable.
    EXPECT_NE(std::string(l.getMime()).find("caf=E9"), std::string::npos);

    VnMime z;
    z.put_ContentType("text/plain");
    VnByteData nul;
    // The length is given because the data holds a zero byte. Read back as text, that byte shows
    // as a space, so the C string does not end after "a".
    nul.append2("a\0b", 3);
    z.SetBodyFromBinary(nul);
    EXPECT_STREQ(z.getBodyDecoded(), "a b");

    VnMime c;
    // Called before and after the body is set, to show that the second call updates the field
    // instead of adding another.
    c.AddContentLength();
    c.SetBody("12345");
    c.AddContentLength();
    std::string text = c.getMime();
    // Equal first and last positions rule out a second field, but would also hold if there were
    // none; the value check that follows covers that case.
    EXPECT_EQ(text.find("Content-Length"), text.rfind("Content-Length"));
    EXPECT_STREQ(c.getHeaderField("Content-Length"), "5");

    VnMime p;
    p.put_ContentType("application/octet-stream");
    // Setting a filename also makes the disposition "attachment". The directory is kept in the
    // property; it is dropped only when parts are extracted to files.
    p.put_Filename("dir/report.pdf");
    EXPECT_STREQ(p.disposition(), "attachment");
    EXPECT_STREQ(p.filename(), "dir/report.pdf");
    // The name is stored as an attribute of Content-Type, apart from the filename of
    // Content-Disposition.
    p.put_Name("report.pdf");
    EXPECT_STREQ(p.name(), "report.pdf");
    EXPECT_STREQ(p.getHeaderFieldAttribute("Content-Type", "name"), "report.pdf");
    // The algorithm name is normalised to lower case without the hyphen, and both getters return
    // that form.
    p.put_Micalg("SHA-256");
    EXPECT_STREQ(p.signingHashAlg(), "sha256");
    EXPECT_STREQ(p.micalg(), "sha256");
    EXPECT_TRUE(p.IsApplicationData());
    // The success flag is separate from the answer: it is false here although IsApplicationData
    // has just returned true.
    EXPECT_FALSE(p.get_LastMethodSuccess());
}

TEST_F(MimeObject, BodiesFromAndToFiles)
{
    writeBytes(file("report.txt"), "plain ascii\r\n");
    // The length counts four signature bytes and the five of " jpeg".
    writeBytes(file("photo.jpg"), std::string("\xFF\xD8\xFF\xE0 jpeg", 9));
    // A PEM PKCS7 block: its DER becomes the body.
    writeBytes(file("smime.p7m"), "-----BEGIN PKCS7-----\r\nMIIBAgMEBQ==\r\n-----END PKCS7-----\r\n");

    VnMime m;
    // Type, charset and encoding are worked out from the file. As a body and not an attachment, it
    // gets no disposition.
    ASSERT_TRUE(m.SetBodyFromFile(file("report.txt").c_str()));
    EXPECT_STREQ(m.contentType(), "text/plain");
    EXPECT_STREQ(m.charset(), "us-ascii");
    EXPECT_STREQ(m.encoding(), "7bit");
    EXPECT_STREQ(m.disposition(), "");

    // m holds a text body at this point, so the first append turns it into a multipart: the text
    // is part 0, the photo part 1 and the PKCS7 file part 2. The missing file fails and adds no
    // part, which leaves three.
    ASSERT_TRUE(m.AppendPartFromFile(file("photo.jpg").c_str()));
    ASSERT_TRUE(m.AppendPartFromFile(file("smime.p7m").c_str()));
    EXPECT_FALSE(m.AppendPartFromFile(file("missing.bin").c_str()));
    ASSERT_EQ(m.get_NumParts(), 3);
    VnMime* jpg = m.GetPart(1);
    EXPECT_STREQ(jpg->contentType(), "image/jpeg");
    EXPECT_STREQ(jpg->disposition(), "attachment");
    EXPECT_STREQ(jpg->filename(), "photo.jpg");
    EXPECT_STREQ(jpg->name(), "photo.jpg");
    EXPECT_STREQ(jpg->encoding(), "base64");
    delete jpg;
    VnMime* p7 = m.GetPart(2);
    VnByteData der;
    p7->GetBodyBinary(der);
    // The seven bytes are the decoded base64 between the PEM lines; the BEGIN and END lines are
    // not part of the body.
    EXPECT_EQ(vorntest::toHex(der.getData(), der.getSize()), "30820102030405");
    delete p7;

    VnMime cp;
    cp.put_ContentType("text/plain");
    cp.put_Charset("windows-1252");
    // The body is given as UTF-8 and saved in the declared charset: the curly quotes become 93 and
    // 94 and the euro sign 80, one byte each.
    cp.SetBody("\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x82\xAC");
    ASSERT_TRUE(cp.SaveBody(file("out.txt").c_str()));
    std::vector<unsigned char> saved = vorntest::readFile(file("out.txt"));
    EXPECT_EQ(std::string(saved.begin(), saved.end()), "\x93q\x94 \x80");

    // Leaves with file names go into a directory; names never climb out.
    VnMime x;
    ASSERT_TRUE(x.LoadMime("Content-Type: multipart/mixed; boundary=q\r\n\r\n--q\r\n"
                           "Content-Type: application/octet-stream\r\n"
                           "Content-Disposition: attachment; filename=\"../../escape.bin\"\r\n\r\nAAAAA\r\n--q\r\n"
                           "Content-Type: text/plain; charset=utf-8\r\n"
                           "Content-Disposition: attachment; filename=\"dir/\"\r\n\r\nBBBBB\r\n--q\r\n"
                           "Content-Type: text/plain\r\n\r\nno name\r\n--q--\r\n"));
    VnStringArray* paths = x.ExtractPartsToFiles(tmp_.c_str());
    ASSERT_NE(paths, nullptr);
    EXPECT_TRUE(x.get_LastMethodSuccess());
    // Three leaves but two paths: the last one has no file name and is not written.
    // "../../escape.bin" is reduced to its last component, and "dir/" has nothing after the slash,
    // so that part gets a generated name.
    ASSERT_EQ(paths->get_Count(), 2);
    EXPECT_EQ(std::string(paths->getString(0)), tmp_ + "/escape.bin");
    // An attachment's charset is not kept, so its generated name ends .dat.
    EXPECT_EQ(std::string(paths->getString(1)), tmp_ + "/part_2.dat");
    delete paths;
    std::vector<unsigned char> esc = vorntest::readFile(tmp_ + "/escape.bin");
    EXPECT_EQ(std::string(esc.begin(), esc.end()), "AAAAA");
}

}  // namespace
