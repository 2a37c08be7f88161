// Text a program gives the MIME object reaches a reader as that text, or the
// call fails with a log line and the MIME text stays as it was: header
// names, header values holding line breaks, parameter values (file names,
// names), encoded-word look-alikes in a Subject, and a boundary that a
// part's text holds as a line. python's email package (policy default and
// compat32) is the reader, and so is the library's own reload.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PyMessageFacts.h"
#include "VnByteData.h"
#include "VnMime.h"
#include "mime/BoundaryGen.h"

namespace {

// The null check comes first because building a std::string from a null pointer is undefined; a
// missing text simply contains nothing.
bool contains(const char* text, const char* part)
{
    return text && std::string(text).find(part) != std::string::npos;
}

// Adds saving to the reader suite. The tests share one pattern: check the object, reload its text
// with the library, collect the saved files, then run the Python reader once over the whole list.
class MimeInjection : public pyfacts::ReaderSuite {
protected:
    // EXPECT is used because a fatal gtest assertion cannot stand in a function that returns a
    // value. The path is returned even when saving fails, so entry i of the file list still
    // belongs to case i.
    std::string save(VnMime& m, const std::string& name)
    {
        std::string path = file(name);
        EXPECT_TRUE(m.SaveMime(path.c_str())) << name;
        return path;
    }
};

TEST_F(MimeInjection, NamesThatAreNoFieldNamesAreRefused)
{
    struct Case {
        const char* label;
        const char* name;
    } refused[] = {
        {"colon and line break", "X-T: v\r\nReply-To"},
        {"line break into Bcc", "X-A: v\r\nBcc"},
        {"blank line starts the body", "X\r\n\r\nbody"},
        {"colon", "X:Y"},
        {"blank", "X Y"},
        {"TAB", "X\tY"},
        {"bare LF", "X\nY"},
        {"bare CR", "X\rY"},
        {"8-bit", "X-\xC3\xA9"},
        {"control", "X\x01Y"},
        {"DEL", "X\x7FY"},
        {"empty", ""},
    };
    // Each name gets a fresh object, and both SetHeaderField and AddHeaderField must refuse it.
    // The text taken beforehand is compared after both calls, so a refusal that left a partial
    // field behind would show.
    for (const Case& c : refused) {
        VnMime m;
        ASSERT_TRUE(m.SetBodyFromPlainText("body"));
        std::string before = m.getMime();
        EXPECT_FALSE(m.SetHeaderField(c.name, "v")) << c.label;
        EXPECT_TRUE(contains(m.lastErrorText(), "Header field name refused")) << c.label;
        EXPECT_FALSE(m.AddHeaderField(c.name, "v")) << c.label;
        EXPECT_FALSE(m.get_LastMethodSuccess()) << c.label;
        EXPECT_EQ(std::string(m.getMime()), before) << c.label;
    }

    // Every printable character but ':' is a name character, written as
    // given (no '-' put in place of anything).
    const char* accepted[] = {"X<a>\"b'", "X!#$%&*+-.^_`{|}~/=?@[]\\"};
    std::vector<std::string> files;
    for (size_t i = 0; i < 2; ++i) {
        VnMime m;
        ASSERT_TRUE(m.SetBodyFromPlainText("body"));
        EXPECT_TRUE(m.SetHeaderField(accepted[i], "value")) << accepted[i];
        // A field with a new name goes to the end, so the last index holds it. The name must read
        // back exactly, with no character replaced.
        EXPECT_STREQ(m.getHeaderFieldName(m.get_NumHeaderFields() - 1), accepted[i]);
        files.push_back(save(m, "name" + std::to_string(i)));
    }
    std::vector<pyfacts::Facts> f = python(files);
    for (size_t i = 0; i < 2; ++i) {
        const pyfacts::Header* h = f[i].header(accepted[i]);
        ASSERT_NE(h, nullptr) << accepted[i] << f[i].error;
        EXPECT_EQ(h->value, "value");
    }
}

TEST_F(MimeInjection, LineBreaksInValuesAreCarriedOrRefused)
{
    // Free text such as Subject carries any line break inside encoded words. A structured field
    // has no such way out: a break followed by a blank or TAB counts as a fold and is removed, and
    // any other break is refused.
    enum Outcome { kCarried, kUnfolded, kRefused };
    struct Case {
        const char* label;
        const char* field;
        const char* value;
        Outcome outcome;
        // The unfolded form has one blank where the break and its white space stood:
        // "text/plain;", CR LF, TAB and "charset=utf-8" become "text/plain; charset=utf-8".
        const char* stored;  // kUnfolded: the value as the field holds it
    } cases[] = {
        {"Subject into Bcc", "Subject", "Hi\r\nBcc: attacker@evil.test", kCarried, nullptr},
        {"bare LF", "X-Custom", "a\nBcc: b", kCarried, nullptr},
        {"bare CR", "Subject", "a\rb", kCarried, nullptr},
        {"folded text", "Subject", "fold\r\n continued", kCarried, nullptr},
        {"line break ends the text", "Comments", "one\r\n\r\ntwo", kCarried, nullptr},
        {"long text", "Subject",
         "a long subject line that goes on and on\r\nBcc: attacker@evil.test and on beyond one encoded word",
         kCarried, nullptr},
        {"Content-Type into Bcc", "Content-Type", "text/plain\r\nBcc: x@evil.test", kRefused, nullptr},
        {"Content-Type folded", "Content-Type", "text/plain;\r\n\tcharset=utf-8", kUnfolded,
         "text/plain; charset=utf-8"},
        {"To into Bcc", "To", "a@example.com\r\nBcc: x@evil.test", kRefused, nullptr},
        {"To folded", "To", "a@example.com,\r\n b@example.com", kUnfolded, "a@example.com, b@example.com"},
        {"Message-ID", "Message-ID", "<a@example.com>\r\nBcc: x@evil.test", kRefused, nullptr},
        {"Date", "Date", "Mon, 1 Jan 2024 00:00:00 +0000\r\nBcc: x", kRefused, nullptr},
        {"Content-Transfer-Encoding", "Content-Transfer-Encoding", "7bit\r\nBcc: x", kRefused, nullptr},
        {"Received", "Received", "from a\nBcc: x", kRefused, nullptr},
    };
    std::vector<std::string> files;
    // Refused cases save no file, so the indexes of files and cases drift apart. This list grows
    // together with files and maps a reader result back to its case; the pointers stay valid
    // because cases outlives it.
    std::vector<const Case*> written;
    for (const Case& c : cases) {
        VnMime m;
        ASSERT_TRUE(m.SetBodyFromPlainText("body"));
        std::string before = m.getMime();
        bool ok = m.SetHeaderField(c.field, c.value);
        if (c.outcome == kRefused) {
            EXPECT_FALSE(ok) << c.label;
            EXPECT_TRUE(contains(m.lastErrorText(), "Header field value refused")) << c.label;
            EXPECT_EQ(std::string(m.getMime()), before) << c.label;
            // A refused value leaves nothing to save, so the reload and the Python reader are
            // skipped.
            continue;
        }
        ASSERT_TRUE(ok) << c.label << m.lastErrorText();
        // stored is null except for kUnfolded cases, so it may only be read behind this test.
        std::string expect = c.outcome == kUnfolded ? c.stored : c.value;
        EXPECT_EQ(std::string(m.getHeaderField(c.field)), expect) << c.label;
        // The library's reload gives the same text.
        VnMime back;
        ASSERT_TRUE(back.LoadMime(m.getMime()));
        EXPECT_EQ(std::string(back.getHeaderField(c.field)), expect) << c.label;
        // The value may contain the text "Bcc:", but it must not come back as a field of its own.
        EXPECT_EQ(back.getHeaderField("Bcc"), nullptr) << c.label;
        files.push_back(save(m, "value" + std::to_string(files.size())));
        written.push_back(&c);
    }
    std::vector<pyfacts::Facts> f = python(files);
    for (size_t i = 0; i < written.size(); ++i) {
        const Case& c = *written[i];
        EXPECT_EQ(f[i].error, "") << c.label;
        EXPECT_EQ(f[i].header("Bcc"), nullptr) << c.label;
        const pyfacts::Header* h = f[i].header(c.field);
        ASSERT_NE(h, nullptr) << c.label;
        // Only carried values are compared with what Python reads. For an unfolded one it is
        // enough that the field is there and that no Bcc has appeared.
        if (c.outcome == kCarried) {
            EXPECT_EQ(h->value, c.value) << c.label;
            EXPECT_EQ(h->valueCompat, c.value) << c.label;
        }
    }
}

TEST_F(MimeInjection, ParameterValuesReadBackWhole)
{
    // 120 two-byte characters make 240 bytes before the quotes and the backslash are added, so
    // length, non-ASCII text and escaping are tried together in one value.
    std::string longName;
    for (int i = 0; i < 120; ++i)
        longName += "\xC3\xA9";
    longName += " \"quoted\" \\ name.txt";
    struct Case {
        const char* label;
        // A std::string rather than a pointer, because the long name is built at run time.
        std::string value;
    } cases[] = {
        {"quote", "a\"b.txt"},
        {"backslash", "a\\b.txt"},
        {"windows path", "C:\\dir\\file.txt"},
        {"filename* injection", "report.pdf\"; filename*=utf-8''evil.exe; x=\""},
        {"non-ASCII", "caf\xC3\xA9 r\xC3\xA9sum\xC3\xA9.txt"},
        {"semicolon and equals", "a;b=c.txt"},
        {"encoded-word look-alike", "=?utf-8?B?SGFja2Vk?=.txt"},
        {"TAB", "tab\there.txt"},
        {"line break", "line\r\nbreak.txt"},
        {"long non-ASCII with quotes", longName},
        {"plain", "report.pdf"},
    };
    std::vector<std::string> files;
    for (const Case& c : cases) {
        VnMime m;
        VnByteData data;
        data.appendStr("data");
        ASSERT_TRUE(m.SetBodyFromBinary(data));
        m.put_ContentType("application/octet-stream");
        m.put_Name(c.value.c_str());
        m.put_Filename(c.value.c_str());
        // The getters must give the value as the program set it, without the quoting or encoding
        // used in the MIME text. The reloaded object is held to the same.
        EXPECT_EQ(std::string(m.filename()), c.value) << c.label;
        EXPECT_EQ(std::string(m.name()), c.value) << c.label;
        VnMime back;
        ASSERT_TRUE(back.LoadMime(m.getMime()));
        EXPECT_EQ(std::string(back.filename()), c.value) << c.label;
        EXPECT_EQ(std::string(back.name()), c.value) << c.label;
        files.push_back(save(m, "param" + std::to_string(files.size())));
    }
    std::vector<pyfacts::Facts> f = python(files);
    for (size_t i = 0; i < files.size(); ++i) {
        const Case& c = cases[i];
        ASSERT_EQ(f[i].error, "") << c.label;
        ASSERT_EQ(f[i].parts.size(), 1u) << c.label;
        const pyfacts::Part& p = f[i].parts[0];
        EXPECT_EQ(p.filename, c.value) << c.label;
        EXPECT_EQ(p.filenameCompat, c.value) << c.label;
        EXPECT_EQ(p.name, c.value) << c.label;
        EXPECT_EQ(p.nameCompat, c.value) << c.label;
        // An intact payload shows that the header ended where it should, even for the value that
        // contains a line break.
        EXPECT_EQ(p.payload, "data") << c.label;
    }
}

// The values in the table are header text, the expected names are what they mean. Inside the
// quotes a backslash escapes the next character, so a\"b.txt is read as a"b.txt, while the
// encoded-word look-alike must stay as typed.
TEST_F(MimeInjection, ParametersOfAFieldTheProgramWrites)
{
    // The program writes the field itself; its parameter values are still
    // written so that a reader gets them as text.
    struct Case {
        const char* label;
        const char* value;
        const char* filename;
    } cases[] = {
        {"look-alike in quotes", "attachment; filename=\"=?utf-8?B?SGFja2Vk?=.txt\"", "=?utf-8?B?SGFja2Vk?=.txt"},
        {"escaped quote", "attachment; filename=\"a\\\"b.txt\"", "a\"b.txt"},
        {"escaped backslash", "attachment; filename=\"a\\\\b.txt\"", "a\\b.txt"},
        {"8-bit in quotes", "attachment; filename=\"caf\xC3\xA9.txt\"", "caf\xC3\xA9.txt"},
    };
    std::vector<std::string> files;
    for (const Case& c : cases) {
        VnMime m;
        ASSERT_TRUE(m.SetBodyFromPlainText("body"));
        ASSERT_TRUE(m.SetHeaderField("Content-Disposition", c.value)) << c.label;
        EXPECT_EQ(std::string(m.filename()), c.filename) << c.label;
        // The attribute lookup and filename() must agree, since a program may use either to read
        // the same parameter.
        EXPECT_EQ(std::string(m.getHeaderFieldAttribute("Content-Disposition", "filename")), c.filename)
            << c.label;
        VnMime back;
        ASSERT_TRUE(back.LoadMime(m.getMime()));
        EXPECT_EQ(std::string(back.filename()), c.filename) << c.label;
        files.push_back(save(m, "field" + std::to_string(files.size())));
    }
    std::vector<pyfacts::Facts> f = python(files);
    for (size_t i = 0; i < files.size(); ++i) {
        ASSERT_EQ(f[i].parts.size(), 1u) << cases[i].label << f[i].error;
        EXPECT_EQ(f[i].parts[0].filename, cases[i].filename) << cases[i].label;
        EXPECT_EQ(f[i].parts[0].filenameCompat, cases[i].filename) << cases[i].label;
    }
}

TEST_F(MimeInjection, XmlFormAndHeadlessTextStayInTheirFields)
{
    // The XML form is read into header text: a line break in a value, an
    // address or a name that is no fold would start a field of its own.
    struct Case {
        const char* label;
        const char* header;
        // This header fragment is pasted unescaped between the fixed tags, so its line break
        // reaches the XML reader as it stands.
        const char* keptField;  // a field that must still be there
    } cases[] = {
        {"text value", "<subject>hi\nBcc: attacker@evil.test</subject><x-kept>yes</x-kept>", "X-Kept"},
        {"text value, CR LF", "<x-a>hi\r\nBcc: attacker@evil.test</x-a><x-kept>yes</x-kept>", "X-Kept"},
        {"address", "<to><address><addr>a@example.com\r\nBcc: x@evil.test</addr><name>A</name></address>"
                    "<address><addr>b@example.com</addr><name>B</name></address></to>",
         "To"},
        {"name", "<to><address><addr>a@example.com</addr><name>A\nBcc: x@evil.test</name></address></to>"
                 "<x-kept>yes</x-kept>",
         "X-Kept"},
        {"description", "<to><description>undisclosed\nBcc: x@evil.test</description></to><x-kept>yes</x-kept>",
         "X-Kept"},
    };
    for (const Case& c : cases) {
        std::string xml = std::string("<?xml version=\"1.0\" encoding=\"utf-8\" ?><mime_message><header>"
                                      "<content-type>text/plain</content-type>") +
                          c.header + "</header><body><![CDATA[body]]></body></mime_message>";
        VnMime m;
        // The result of the call is not checked. What counts is the log line, the absence of a Bcc
        // field and the survival of the kept field.
        m.LoadXml(xml.c_str());
        EXPECT_TRUE(contains(m.lastErrorText(), "line break")) << c.label;
        std::string text = m.getMime();
        // The leading line feed limits the search to the start of a line, after CR LF or bare LF.
        // The same words further along a line are harmless text.
        EXPECT_EQ(text.find("\nBcc:"), std::string::npos) << c.label << "\n" << text;
        EXPECT_EQ(m.getHeaderField("Bcc"), nullptr) << c.label;
        // The other field must survive, so dealing with one value does not cost the rest of the
        // header. In the address case this is To itself, which has a second, valid address.
        EXPECT_NE(m.getHeaderField(c.keptField), nullptr) << c.label << "\n" << text;
    }

    // A headless text's first line names the boundary: held whole, quotes
    // and all, in the parameter.
    VnMime headless;
    // The text opens with a blank line, so there is no header to name a boundary. It is taken from
    // the first line after the two dashes, which gives a"b, although put_Boundary refuses that
    // same value.
    ASSERT_TRUE(headless.LoadMime("\r\n--a\"b\r\nContent-Type: text/plain\r\n\r\npart\r\n--a\"b--\r\n"));
    EXPECT_STREQ(headless.boundary(), "a\"b");
    EXPECT_EQ(headless.get_NumParts(), 1);
}

TEST_F(MimeInjection, SubjectLookAlikesStayText)
{
    const char* subjects[] = {
        "caf\xC3\xA9 ?= =? ?Q? _under_",
        "price =?utf-8?B?SGFja2Vk?= now",
        "=?utf-8?Q?x?=",
        "a =? b ?= c",
        "?Q? and ?B? and ?q?",
        "price =?utf-8?B?SGFja2Vk?= now, price =?utf-8?B?SGFja2Vk?= later, and =?iso-8859-1?Q?a?= too",
    };
    // No charset, us-ascii (whose 7-bit text is otherwise written as it is),
    // a single-byte charset and one written with B words.
    const char* charsets[] = {"", "us-ascii", "iso-8859-1", "shift_jis"};
    std::vector<std::string> files;
    std::vector<std::string> expect;
    // Four charsets times six subjects give 24 messages. files and expect grow together, so one
    // index serves both after the Python run.
    for (const char* cs : charsets) {
        for (const char* s : subjects) {
            VnMime m;
            ASSERT_TRUE(m.SetBodyFromPlainText("body"));
            // An empty entry means that put_Charset is not called at all, which is a different
            // case from setting an empty charset.
            if (*cs)
                m.put_Charset(cs);
            ASSERT_TRUE(m.SetHeaderField("Subject", s));
            EXPECT_STREQ(m.getHeaderField("Subject"), s) << cs << ": " << s;
            VnMime back;
            ASSERT_TRUE(back.LoadMime(m.getMime()));
            EXPECT_STREQ(back.getHeaderField("Subject"), s) << cs << ": " << s;
            files.push_back(save(m, "subject" + std::to_string(files.size())));
            expect.push_back(s);
        }
    }
    std::vector<pyfacts::Facts> f = python(files);
    for (size_t i = 0; i < files.size(); ++i) {
        const pyfacts::Header* h = f[i].header("Subject");
        ASSERT_NE(h, nullptr) << expect[i] << f[i].error;
        // The file path is printed on failure because the same subject occurs once per charset and
        // would not tell which message failed.
        EXPECT_EQ(h->value, expect[i]) << files[i];
        EXPECT_EQ(h->valueCompat, expect[i]) << files[i];
    }
}

TEST(BoundaryDelimiter, OccursWhereAReaderWouldSeeOne)
{
    struct Case {
        const char* label;
        const char* data;
        bool occurs;
    } cases[] = {
        {"line", "x\r\n--B\r\ny", true},
        {"first line", "--B\r\n", true},
        {"bare LF", "x\n--B\ny", true},
        {"blank after", "--B \r\n", true},
        {"TAB after", "--B\t", true},
        {"close", "--B--", true},
        {"end of text", "x\r\n--B", true},
        {"inside a line", "x--B\r\n", true},
        {"longer word", "--BC\r\n", false},
        {"one dash after", "--B-x", false},
        {"one dash before", "-B\r\n", false},
        {"empty", "", false},
    };
    // The boundary counts wherever "--B" occurs, even inside a line, as long as the text then ends
    // or goes on with a blank, TAB, line break or "--". So "x--B" matches, while "--BC" and
    // "--B-x" do not. The length excludes the NUL, which lets the end-of-text case end right after
    // the B.
    for (const Case& c : cases) {
        EXPECT_EQ(BoundaryGen::delimiterOccursIn(reinterpret_cast<const unsigned char*>(c.data),
                                                 (unsigned)std::strlen(c.data), "B", 1),
                  c.occurs)
            << c.label;
    }
    EXPECT_TRUE(BoundaryGen::isValidBoundary("----=_Part_1.2:3/4?(x)+y,z'"));
    EXPECT_TRUE(BoundaryGen::isValidBoundary("with blank"));
    // A blank is allowed within a boundary but not at its end. The last entry has seventy digits
    // and an x, one character more than the 70 that MIME allows.
    const char* bad[] = {"", "ends with blank ", "line\r\nbreak", "quote\"", "semi;colon", "caf\xC3\xA9",
                         "0123456789012345678901234567890123456789012345678901234567890123456789x"};
    for (const char* b : bad)
        EXPECT_FALSE(BoundaryGen::isValidBoundary(b)) << b;
}

TEST_F(MimeInjection, BoundaryHeldByAPartIsReplaced)
{
    // The body holds a complete part and a closing delimiter of its own. Under an unchanged
    // boundary a reader would take them for the structure of the message.
    const char kInjected[] = "x\r\n--BOUNDARY\r\nContent-Type: text/html\r\n\r\n<evil>\r\n--BOUNDARY--\r\n";
    struct Case {
        const char* label;
        std::string body;
        const char* encoding;  // "" leaves the body's own
        bool replaced;
    } cases[] = {
        {"injected part", kInjected, "", true},
        {"first line", "--BOUNDARY\r\nrest", "", true},
        {"blank after", "a\r\n--BOUNDARY \r\nb", "", true},
        {"TAB after", "a\r\n--BOUNDARY\tb", "", true},
        {"close delimiter", "a\r\n--BOUNDARY--", "", true},
        {"end of the body", "a\r\n--BOUNDARY", "", true},
        {"inside a line", "x--BOUNDARY\r\ny", "", true},
        {"quoted-printable", kInjected, "quoted-printable", true},
        {"base64", kInjected, "base64", false},
        {"longer word", "a\r\n--BOUNDARYX\r\nb", "", false},
    };
    std::vector<std::string> files;
    for (const Case& c : cases) {
        VnMime m;
        ASSERT_TRUE(m.NewMultipartMixed());
        m.put_Boundary("BOUNDARY");
        ASSERT_STREQ(m.boundary(), "BOUNDARY");
        VnMime p1, p2;
        ASSERT_TRUE(p1.SetBodyFromPlainText(c.body.c_str()));
        // Base64 text has no '-', so the delimiter cannot occur in it and the boundary may stay.
        // Quoted-printable leaves dashes and letters readable, so there it still has to change.
        if (*c.encoding)
            p1.put_Encoding(c.encoding);
        ASSERT_TRUE(p2.SetBodyFromPlainText("second"));
        ASSERT_TRUE(m.AppendPart(p1));
        ASSERT_TRUE(m.AppendPart(p2));
        // The boundary is read again only after this call, because writing the message may go with
        // a new one. The closing delimiter is then looked for with the boundary that the object
        // now reports.
        std::string text = m.getMime();
        if (c.replaced) {
            EXPECT_STRNE(m.boundary(), "BOUNDARY") << c.label;
            EXPECT_TRUE(contains(m.lastErrorText(), "a new boundary is used")) << c.label;
        } else {
            EXPECT_STREQ(m.boundary(), "BOUNDARY") << c.label;
        }
        EXPECT_NE(text.find(std::string("--") + m.boundary() + "--\r\n"), std::string::npos) << c.label;
        // Written again, the text is the same: the new boundary holds.
        EXPECT_EQ(std::string(m.getMime()), text) << c.label;
        VnMime back;
        ASSERT_TRUE(back.LoadMime(text.c_str()));
        ASSERT_EQ(back.get_NumParts(), 2) << c.label;
        VnMime* b1 = back.GetPart(0);
        ASSERT_NE(b1, nullptr);
        // The body must match to the last byte. The first case ends in CR LF, so the line break
        // before the next delimiter has to be an extra one that is not counted as body.
        EXPECT_EQ(std::string(b1->getBodyDecoded()), c.body) << c.label;
        // GetPart hands over a new object that the caller has to delete.
        delete b1;
        files.push_back(save(m, "boundary" + std::to_string(files.size())));
    }
    std::vector<pyfacts::Facts> f = python(files);
    for (size_t i = 0; i < files.size(); ++i) {
        const Case& c = cases[i];
        // The reader lists the multipart itself as part 0, so two leaves make three parts and
        // their payloads are at 1 and 2.
        ASSERT_EQ(f[i].parts.size(), 3u) << c.label << f[i].error;
        EXPECT_EQ(f[i].parts[1].payload, c.body) << c.label;
        EXPECT_EQ(f[i].parts[2].payload, "second") << c.label;
    }
}

// With one boundary on both levels, the closing delimiter of the inner part would also end the
// outer one, and "outer leaf" would be lost to a reader.
TEST_F(MimeInjection, NestedPartWithTheSameBoundary)
{
    VnMime outer, inner, leaf, last;
    ASSERT_TRUE(outer.NewMultipartMixed());
    outer.put_Boundary("SAME");
    ASSERT_TRUE(inner.NewMultipartMixed());
    inner.put_Boundary("SAME");
    ASSERT_TRUE(leaf.SetBodyFromPlainText("inner leaf"));
    ASSERT_TRUE(inner.AppendPart(leaf));
    ASSERT_TRUE(last.SetBodyFromPlainText("outer leaf"));
    ASSERT_TRUE(outer.AppendPart(inner));
    ASSERT_TRUE(outer.AppendPart(last));
    std::string path = save(outer, "nested");
    std::vector<pyfacts::Facts> f = python({path});
    // The parts come in depth-first order: outer, inner, the inner leaf, then the outer leaf.
    ASSERT_EQ(f[0].parts.size(), 4u) << f[0].error;
    EXPECT_EQ(f[0].parts[2].payload, "inner leaf");
    EXPECT_EQ(f[0].parts[3].payload, "outer leaf");
    // The two must differ, but the test leaves open which of them was changed.
    EXPECT_NE(f[0].parts[0].boundary, f[0].parts[1].boundary);
}

TEST_F(MimeInjection, BoundaryOutsideItsCharactersIsRefused)
{
    const char* bad[] = {"a\r\nb", "a\"b", "a;b", "0123456789012345678901234567890123456789012345678901234567890123456789x"};
    for (const char* b : bad) {
        VnMime m;
        ASSERT_TRUE(m.NewMultipartMixed());
        // NewMultipartMixed has already given the message a boundary. A refused value must leave
        // that one in use, so the refusal is judged by the unchanged boundary and the log line.
        std::string before = m.boundary();
        m.put_Boundary(b);
        EXPECT_EQ(std::string(m.boundary()), before) << b;
        EXPECT_TRUE(contains(m.lastErrorText(), "Boundary refused")) << b;
    }
}

}  // namespace
