// Messages built here (bodies, alternatives, attachments, related items,
// encoded headers in several charsets) read by python's email package with
// policy=default: the same structure, header values and decoded bodies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EmailDescribe.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"

namespace {

// Releases the message in the destructor, so it is freed even when a failed ASSERT leaves the test
// early. It must be passed by reference, because a copy would hold the same pointer and release it
// a second time.
struct EmailHolder {
    ClsEmail* e = ClsEmail::createNewCls();
    ~EmailHolder() { e->deleteSelf(); }
    Email2& tree()
    {
        bool created = false;
        return *e->getInternalEmail4(created);
    }
};

// An XString holding UTF-8 text, for the implementation's arguments.
struct X : XString {
    explicit X(const char* s = "") { setFromUtf8(s); }
};

// The shared base for the plain tests and the charset table. Each test works in its own temporary
// directory, which receives the saved messages.
class PythonReadsWhatWeWrite : public ::testing::Test {
protected:
    void SetUp() override { dir = vorntest::makeTempDir("email_py"); }
    // With EMAIL_KEEP set in the environment the directory stays, so the .eml of a failing case
    // can be opened.
    void TearDown() override { if (!getenv("EMAIL_KEEP")) vorntest::removeTree(dir); }

    // Saves the message as .eml and asks python to read it back.
    void expectPythonAgrees(EmailHolder& m, const char* name)
    {
        // The name becomes a file name, so it has to be free of path separators.
        std::string path = dir + "/" + name + ".eml";
        X p(path.c_str());
        // A failed ASSERT returns from this helper only; the test that called it goes on.
        ASSERT_TRUE(m.e->SaveEml(p)) << name;
        // The comparison is with the message still in memory, so the holder must be alive here. A
        // result other than "OK" is printed as the failure.
        EXPECT_EQ(emailtest::compareWithPython(path, m.tree(), dir), "OK") << name;
    }

    std::string dir;
};

TEST_F(PythonReadsWhatWeWrite, PlainTextWithAddresses)
{
    EmailHolder m;
    X s("Quarterly report"), fn("Jane Doe"), fa("jane@example.com");
    m.e->put_Subject(s);
    X from("Jane Doe <jane@example.com>");
    m.e->put_From(from);
    // The names cover the three ways of writing an address: a comma that needs quoting, no name at
    // all, and inner double quotes that need escaping as well.
    X n1("Smith, John"), a1("john@example.org"), n2(""), a2("bob@example.net");
    ASSERT_TRUE(m.e->AddTo(n1, a1));
    ASSERT_TRUE(m.e->AddTo(n2, a2));
    X n3("Carol \"CJ\" Jones"), a3("carol@example.com");
    ASSERT_TRUE(m.e->AddCC(n3, a3));
    // Line ends are mixed on purpose, a bare line feed, then CR LF, and no line end at the close.
    X body("Line one\nLine two\r\nLine three");
    m.e->put_Body(body);
    expectPythonAgrees(m, "plain");
}

// One row: the same script in subject, sender name and body, so that headers and body are both
// tested in the charset given or chosen.
struct CharsetCase {
    const char* name;
    const char* subject;
    const char* fromName;
    const char* body;
    const char* forcedCharset;  // empty: the object chooses
    const char* expectCharset;
};

// Adds the row parameter to the fixture above, so TEST_P bodies can use expectPythonAgrees.
class PythonReadsCharsets : public PythonReadsWhatWeWrite, public ::testing::WithParamInterface<CharsetCase> {};

TEST_P(PythonReadsCharsets, HeadersAndBodyDecodeTheSame)
{
    const CharsetCase& c = GetParam();
    EmailHolder m;
    // A forced charset is set before any text goes in, so every later setter sees it. With an
    // empty entry the call is skipped, since the object is to choose by itself.
    if (*c.forcedCharset) {
        X cs(c.forcedCharset);
        m.e->put_Charset(cs);
    }
    X s(c.subject);
    m.e->put_Subject(s);
    X fn(c.fromName), fa("sender@example.com");
    m.e->put_FromName(fn);
    m.e->put_FromAddress(fa);
    X tn(c.fromName), ta("rcpt@example.com");
    ASSERT_TRUE(m.e->AddTo(tn, ta));
    X b(c.body);
    m.e->put_Body(b);
    XString got;
    // Read only after the body is set, because the text takes part in the choice.
    m.e->get_Charset(got);
    EXPECT_STREQ(got.getUtf8(), c.expectCharset) << c.name;
    expectPythonAgrees(m, c.name);
}

// The cyrillic and koi8r rows carry the same text and differ only in the forced charset, so one
// shows the object's own choice, iso-8859-5, and the other the override. Japanese text gives
// shift_jis unless iso-2022-jp is forced, and Greek with Cyrillic falls to utf-8.
const CharsetCase kCharsetCases[] = {
    {"latin1", "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln", "J\xC3\xBCrgen M\xC3\xBCller",
     "Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F" "e\n", "", "iso-8859-1"},
    {"cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD",
     "\xD0\x94\xD0\xBE\xD0\xB1\xD1\x80\xD1\x8B\xD0\xB9 \xD0\xB4\xD0\xB5\xD0\xBD\xD1\x8C\n", "", "iso-8859-5"},
    {"koi8r", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD",
     "\xD0\x94\xD0\xBE\xD0\xB1\xD1\x80\xD1\x8B\xD0\xB9 \xD0\xB4\xD0\xB5\xD0\xBD\xD1\x8C\n", "koi8-r", "koi8-r"},
    {"japanese", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE4\xBB\xB6\xE5\x90\x8D",
     "\xE5\xB1\xB1\xE7\x94\xB0\xE3\x81\x95\xE3\x82\x93",
     "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\xE4\xB8\x96\xE7\x95\x8C\n", "", "shift_jis"},
    {"iso2022jp", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xE5\xB1\xB1\xE7\x94\xB0",
     "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\n", "iso-2022-jp", "iso-2022-jp"},
    {"utf8mixed", "\xCE\x93\xCE\xB5\xCE\xB9\xCE\xB1 \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
     "\xCE\x9D\xCE\xAF\xCE\xBA\xCE\xBF\xCF\x82", "\xCE\x93\xCE\xB5\xCE\xB9\xCE\xB1 \xD0\x9C\xD0\xB8\xD1\x80\n", "",
     "utf-8"},
};

// The row name becomes part of the test name, where googletest takes only letters, digits and
// underscores, and also the .eml file name. It must be unique in the table.
INSTANTIATE_TEST_SUITE_P(Charsets, PythonReadsCharsets, ::testing::ValuesIn(kCharsetCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PythonReadsWhatWeWrite, AlternativeBodies)
{
    EmailHolder m;
    X s("Alternatives");
    m.e->put_Subject(s);
    // The euro sign is not in iso-8859-1, so both alternatives need a charset that can hold it.
    X plain("Plain text \xE2\x82\xAC 5\n"), html("<p>HTML <b>text</b> \xE2\x82\xAC 5</p>");
    ASSERT_TRUE(m.e->AddPlainTextAlternativeBody(plain));
    ASSERT_TRUE(m.e->AddHtmlAlternativeBody(html));
    EXPECT_EQ(m.e->get_NumAlternatives(), 2);
    expectPythonAgrees(m, "alternative");
}

TEST_F(PythonReadsWhatWeWrite, AttachmentsWithEncodedNames)
{
    EmailHolder m;
    X s("Files attached"), b("See the attachments.\n");
    m.e->put_Subject(s);
    m.e->put_Body(b);
    DataBuffer bin;
    // Since 37 is odd, each run of 256 bytes holds every byte value once (11, 48, 85 and so on),
    // including zero and line ends. A transfer encoding that damages some byte would show.
    for (int i = 0; i < 3000; ++i)
        bin.appendChar((unsigned char)(i * 37 + 11));
    // The second name is not ASCII and has to be encoded in the part's header. It carries the same
    // bytes as the first, so only the names tell the two parts apart.
    X n1("data.bin"), n2("r\xC3\xA9sum\xC3\xA9 f\xC3\xBCr Z\xC3\xBCrich.pdf"),
            n3("table.csv"), csv("a,b\r\n1,2\r\n");
    ASSERT_TRUE(m.e->AddDataAttachment(n1, bin));
    ASSERT_TRUE(m.e->AddDataAttachment(n2, bin));
    ASSERT_TRUE(m.e->AddStringAttachment(n3, csv));
    EXPECT_EQ(m.e->get_NumAttachments(), 3);
    expectPythonAgrees(m, "attachments");
}

TEST_F(PythonReadsWhatWeWrite, RelatedItemsUnderAnHtmlBody)
{
    EmailHolder m;
    X s("Picture inside");
    m.e->put_Subject(s);
    DataBuffer gif;
    static const unsigned char kGif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0,
                                         0xFF, 0xFF, 0xFF, '!', 0xF9, 4, 1, 0, 0, 0, 0, ',', 0, 0, 0, 0,
                                         1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'};
    gif.append(kGif, sizeof(kGif));
    X name("dot.gif");
    // Filled in by AddRelatedData. The picture has to go in before the HTML is written, because
    // the img tag needs this id.
    X cid;
    ASSERT_TRUE(m.e->AddRelatedData(name, gif, cid));
    EXPECT_TRUE(cid.getUtf8Sb().beginsWith("CID-")) << cid.getUtf8();
    std::string html = std::string("<html><body><img src=\"cid:") + cid.getUtf8() + "\"></body></html>";
    X h(html.c_str());
    m.e->SetHtmlBody(h);
    // The plain alternative is added last, when HTML and picture are in place; the count then
    // shows that the rebuilding kept the picture.
    X plain("Text version\n");
    ASSERT_TRUE(m.e->AddPlainTextAlternativeBody(plain));
    EXPECT_EQ(m.e->get_NumRelatedItems(), 1);
    expectPythonAgrees(m, "related");
}

TEST_F(PythonReadsWhatWeWrite, MixedAlternativeRelatedAndAttachment)
{
    EmailHolder m;
    X s("Everything \xE2\x9C\x93");
    m.e->put_Subject(s);
    // Together with the picture and the text file below, this needs the deepest nesting of these
    // tests: alternatives, a related item and an attachment in one message.
    X plain("plain \xC3\xA9\n"), html("<html><body><p>html \xC3\xA9</p></body></html>");
    ASSERT_TRUE(m.e->AddPlainTextAlternativeBody(plain));
    ASSERT_TRUE(m.e->AddHtmlAlternativeBody(html));
    DataBuffer png;
    // Eight signature bytes with an explicit length, followed by 40 zero bytes, so the part is
    // plainly binary.
    png.append("\x89PNG\r\n\x1a\n", 8);
    png.appendCharN(0, 40);
    X rn("logo.png");
    X cid;
    ASSERT_TRUE(m.e->AddRelatedData(rn, png, cid));
    // The attachment's text is encoded in the charset named here, which must be able to hold the
    // euro sign.
    X an("notes.txt"), at("notes \xE2\x82\xAC\n"), cs("utf-8");
    ASSERT_TRUE(m.e->AddStringAttachment2(an, at, cs));
    expectPythonAgrees(m, "mixed");
}

}  // namespace
