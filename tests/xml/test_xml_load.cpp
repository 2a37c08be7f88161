// Loading and saving through the Xml object, and the document prolog: the
// declaration, byte-order marks, the standalone flag, style sheets and the
// DOCTYPE, checked byte for byte in the written text. Files in other
// encodings are made and read back by python3's codecs, which nobody here
// wrote.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "encoding/CharsetNaming.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"
#include "xml/ClsXml.h"

namespace {

// Gives the call under test an XString& from a plain literal. A temporary XString would not bind
// to a non-const reference, but the conversion operator of a temporary Xs returns its member as an
// lvalue. That reference is good only until the end of the full expression, so don't keep it.
struct Xs {
    XString x;
    explicit Xs(const char* s) { x.setFromUtf8(s); }
    // Passes only a pointer and no length, so a std::string with an embedded NUL can't be handed
    // over whole this way.
    explicit Xs(const std::string& s) { x.setFromUtf8(s.c_str()); }
    operator XString&() { return x; }
};

// Makes unique_ptr end a ClsXml through deleteSelf() instead of delete. Pointers returned by
// createNewCls and GetChild are both held this way, one XmlPtr for each returned object.
struct Release {
    void operator()(ClsXml* p) const
    {
        if (p)
            p->deleteSelf();
    }
};
using XmlPtr = std::unique_ptr<ClsXml, Release>;

XmlPtr fresh()
{
    return XmlPtr(ClsXml::createNewCls());
}

// Parses text into a new object. EXPECT_TRUE doesn't stop the test, so after a failed parse the
// caller still gets the object and its later checks run too; the streamed text shows which input
// failed.
XmlPtr load(const std::string& text)
{
    XmlPtr x = fresh();
    EXPECT_TRUE(x && x->LoadXml(Xs(text))) << text;
    return x;
}

// Returns what GetXml writes from the object's current position, as UTF-8. The return value is a
// copy, since the XString dies with this function.
std::string xmlOf(ClsXml& x)
{
    XString s;
    EXPECT_TRUE(x.GetXml(s));
    return s.getUtf8();
}

// Copies by iterator range, so zero bytes, as in UTF-16 files, survive in the string.
std::string bytesOfFile(const std::string& path)
{
    std::vector<unsigned char> v = vorntest::readFile(path);
    return std::string(v.begin(), v.end());
}

// Binary mode keeps "\r\n" and encoded bytes as given. The stream closes on return, so the file is
// complete before the next line of a test loads it.
void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), (std::streamsize)bytes.size());
}

// Gives each test its own directory, made before the body and removed after it, even when an
// ASSERT ended the body early.
class XmlLoadFiles : public ::testing::Test {
protected:
    void SetUp() override { m_dir = vorntest::makeTempDir("xmlload"); }
    void TearDown() override { vorntest::removeTree(m_dir); }
    std::string path(const std::string& name) const { return m_dir + "/" + name; }
    // Pasted unescaped into Python string literals by the encoding tests, so the path must hold no
    // quote or backslash.
    std::string m_dir;
};

// True when the converter handles the charset (the multi-byte tables may
// still be in the making).
bool converterKnows(const char* charset)
{
    // A code page of 0 counts as an unknown name and ends the check before the converter is asked.
    int cp = CharsetNaming::GetCodePage_p(charset);
    return cp != 0 && EncodingConvert::isSupportedCodePage(cp);
}

} // namespace

// ---- the written text, byte for byte ----

TEST(XmlLoad, DeclarationOfANewDocument)
{
    XmlPtr x = fresh();
    EXPECT_EQ(xmlOf(*x), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<unnamed />\r\n");
    XmlPtr y = fresh();
    // With the declaration off the text starts at the root element. Turning it on again must bring
    // back version and encoding, though neither was set by hand.
    y->put_EmitXmlDecl(false);
    EXPECT_EQ(xmlOf(*y), "<unnamed />\r\n");
    y->put_EmitXmlDecl(true);
    EXPECT_EQ(xmlOf(*y), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<unnamed />\r\n")
        << "the declaration attributes were added even when not written";
    XString enc;
    EXPECT_TRUE(y->get_Encoding(enc));
    EXPECT_STREQ(enc.getUtf8(), "utf-8");
}

TEST(XmlLoad, WrittenLayout)
{
    struct Case {
        const char* name;
        const char* in;
        const char* out;
    };
    // Nesting indents by four spaces a level, and an element holding only text stays on one line.
    // In the DOCTYPE case a loaded DOCTYPE is followed by "\n" and then "\r\n"; the second load in
    // the loop shows that this extra "\n" doesn't pile up.
    const Case cases[] = {
        {"indentation and empty elements", "<r><a><b/></a><c>t</c></r>",
         "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<r>\r\n    <a>\r\n        <b />\r\n    </a>\r\n"
         "    <c>t</c>\r\n</r>\r\n"},
        {"escaping of content and attributes", "<r a=\"&quot;x&lt;&amp;\">1 &lt; 2 &amp;&amp; 3 &gt; 2</r>",
         "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<r a=\"&quot;x&lt;&amp;\">1 &lt; 2 &amp;&amp; 3 &gt; "
         "2</r>\r\n"},
        {"CDATA kept as CDATA", "<r><![CDATA[a <b> & c]]></r>",
         "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<r><![CDATA[a <b> & c]]></r>\r\n"},
        {"declared encoding and standalone kept", "<?xml version=\"1.0\" standalone=\"yes\" encoding=\"utf-8\"?><r/>",
         "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\r\n<r />\r\n"},
        {"style sheet and DOCTYPE",
         "<?xml version=\"1.0\"?><?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\"?><!DOCTYPE r SYSTEM \"r.dtd\"><r/>",
         "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\" ?>\r\n"
         "<!DOCTYPE r SYSTEM \"r.dtd\">\n\r\n<r />\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XmlPtr x = load(c.in);
        EXPECT_EQ(xmlOf(*x), c.out);
        // The written text reads back to itself.
        XmlPtr again = load(xmlOf(*x));
        EXPECT_EQ(xmlOf(*again), c.out);
    }
}

TEST(XmlLoad, BelowTheRootOnlyTheElementIsWritten)
{
    XmlPtr x = load("<?xml version=\"1.0\"?><!DOCTYPE r><r><a><b>t</b></a></r>");
    // FirstChild2 moves x itself down to <a> and returns no new object, so everything read from x
    // below starts there.
    ASSERT_TRUE(x->FirstChild2());
    // Below the root the text has no declaration or DOCTYPE, and it opens with a line break.
    EXPECT_EQ(xmlOf(*x), "\r\n<a>\r\n    <b>t</b>\r\n</a>\r\n");
    StringBuffer sb;
    LogNull log;
    // With true as first argument the element comes out compact, without the line breaks and
    // indentation GetXml adds.
    EXPECT_TRUE(x->getXml(true, sb, log));
    EXPECT_STREQ(sb.getString(), "<a><b>t</b></a>");
    x->GetRoot2();
    // Leftover text shows that getXml2 replaces the buffer's content instead of appending: "stale"
    // must not appear in the result. The result also lacks the declaration but keeps the DOCTYPE.
    sb.append("stale");
    EXPECT_TRUE(x->getXml2(sb));
    EXPECT_STREQ(sb.getString(), "<!DOCTYPE r>\n\r\n<r>\r\n    <a>\r\n        <b>t</b>\r\n    </a>\r\n</r>\r\n");
}

TEST(XmlLoad, PrologSettings)
{
    XmlPtr x = fresh();
    x->put_Standalone(true);
    EXPECT_TRUE(x->get_Standalone());
    x->put_EmitXmlDecl(true);
    EXPECT_EQ(xmlOf(*x), "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\r\n<unnamed />\r\n");
    x->put_Standalone(false);
    EXPECT_FALSE(x->get_Standalone());

    XmlPtr s = fresh();
    // Settings made while the declaration is off must be kept and show up once it is turned on.
    s->put_Standalone(true);
    s->put_EmitXmlDecl(false);
    // The value is cleaned before it is stored: the leading blanks and the "/>" go, so "
    // iso-8859-1/>" becomes "iso-8859-1" and can't end the declaration early.
    EXPECT_TRUE(s->put_Encoding(Xs("  iso-8859-1/>")));
    XString enc;
    EXPECT_TRUE(s->get_Encoding(enc));
    EXPECT_STREQ(enc.getUtf8(), "iso-8859-1");
    s->put_EmitXmlDecl(true);
    EXPECT_EQ(xmlOf(*s), "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\" ?>\r\n<unnamed />\r\n");

    // The standalone value is compared without regard to case.
    XmlPtr upper = load("<?xml version=\"1.0\" standalone=\"YES\"?><r/>");
    EXPECT_TRUE(upper->get_Standalone());

    XmlPtr d = fresh();
    d->put_DocType(Xs("<!DOCTYPE unnamed [<!ENTITY e \"v\">]>"));
    XString dt;
    d->get_DocType(dt);
    EXPECT_STREQ(dt.getUtf8(), "<!DOCTYPE unnamed [<!ENTITY e \"v\">]>");
    // Accepted despite the blank after "<" and the capitals, and written as "<?xml-stylesheet"
    // with the attributes in their given order. The next two calls add something that is no style
    // sheet instruction and must leave no trace in the text.
    d->AddStyleSheet(Xs("< ?XML-STYLESHEET href=\"a.css\" type=\"text/css\"?>"));
    d->AddStyleSheet(Xs("<?other href=\"b.css\"?>"));
    d->AddStyleSheet(Xs("no instruction"));
    // A DOCTYPE set through put_DocType is followed by "\r\n" alone, unlike one that was parsed.
    // The style sheet comes before it although it was added later.
    EXPECT_EQ(xmlOf(*d), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<?xml-stylesheet href=\"a.css\" "
                         "type=\"text/css\" ?>\r\n<!DOCTYPE unnamed [<!ENTITY e \"v\">]>\r\n<unnamed />\r\n");
}

TEST(XmlLoad, FailedLoadKeepsTheDocument)
{
    XmlPtr x = load("<keep><me/></keep>");
    std::string before = xmlOf(*x);
    // Empty text is a failed load, and the tree must be the same afterwards. The missing file
    // below must leave it alone too.
    EXPECT_FALSE(x->LoadXml2(Xs(""), true));
    EXPECT_EQ(xmlOf(*x), before);
    EXPECT_FALSE(x->LoadXmlFile(Xs("/nonexistent/dir/none.xml")));
    XString err;
    x->get_LastErrorText(err);
    EXPECT_NE(std::string(err.getUtf8()).find("Failed."), std::string::npos);
    EXPECT_EQ(xmlOf(*x), before);
}

TEST(XmlLoad, OtherObjectsKeepTheOldDocument)
{
    XmlPtr x = load("<old><c/></old>");
    // c is a second object on a node of the old tree. After x loads <new/>, c must still be able
    // to climb to <old>, so a load may not free a tree that another object still uses.
    XmlPtr c(x->GetChild(0));
    EXPECT_TRUE(x->LoadXml(Xs("<new/>")));
    EXPECT_STREQ(x->get_Tag(), "new");
    EXPECT_STREQ(c->get_Tag(), "c");
    // Moves c itself to its parent, which is why the tag read from c changes from "c" to "old".
    EXPECT_TRUE(c->GetParent2());
    EXPECT_STREQ(c->get_Tag(), "old");
}

TEST(XmlLoad, AutoTrim)
{
    XmlPtr trimmed = load("<r>  x  </r>");
    EXPECT_STREQ(trimmed->get_Content(), "x");
    XmlPtr kept = fresh();
    // The second argument switches trimming. LoadXml, used above, trims, so the same input gives
    // "x" there and "  x  " here.
    EXPECT_TRUE(kept->LoadXml2(Xs("<r>  x  </r>"), false));
    EXPECT_STREQ(kept->get_Content(), "  x  ");
}

// ---- files ----

TEST_F(XmlLoadFiles, ShortTextEndingInXmlIsAPath)
{
    // The capital extension checks that case is ignored. The whole path must stay under 100 bytes,
    // or LoadXml would take it as text, so the temporary directory's name has to be short.
    std::string p = path("doc.XML");
    writeBytes(p, "<fromfile/>");
    XmlPtr x = fresh();
    EXPECT_TRUE(x->LoadXml(Xs(p)));
    EXPECT_STREQ(x->get_Tag(), "fromfile");

    // 100 bytes or more, or any '<', is text.
    std::string longName = m_dir + "/" + std::string(100, 'n') + ".xml";
    XmlPtr y = fresh();
    y->LoadXml(Xs(longName));
    EXPECT_STRNE(y->get_Tag(), "fromfile");
    XmlPtr z = fresh();
    // Holds the path of an existing file, yet the '<' makes it text, so the root is "a" and not
    // "fromfile".
    z->LoadXml(Xs("<a>" + p + "</a>"));
    EXPECT_STREQ(z->get_Tag(), "a");
}

TEST_F(XmlLoadFiles, SaveUtf8WithAndWithoutBom)
{
    XmlPtr x = load("<r>caf\xC3\xA9 \xF0\x9F\x98\x80</r>");
    std::string p = path("u.xml");
    // Blanks and line breaks around the path are trimmed, so the file lands at p, where the next
    // line reads it.
    EXPECT_TRUE(x->SaveXml(Xs("  " + p + "\n")));
    std::string plain = bytesOfFile(p);
    EXPECT_EQ(plain, xmlOf(*x));
    x->put_EmitBom(true);
    EXPECT_TRUE(x->get_EmitBom());
    EXPECT_TRUE(x->SaveXml(Xs(p)));
    // The byte-order mark is the only difference between the two files. After loading, it must not
    // show up in the text again.
    EXPECT_EQ(bytesOfFile(p), "\xEF\xBB\xBF" + plain);
    XmlPtr back = fresh();
    EXPECT_TRUE(back->LoadXmlFile(Xs(p)));
    EXPECT_EQ(xmlOf(*back), plain);
}

TEST_F(XmlLoadFiles, SaveInTheDeclaredEncoding)
{
    struct Case {
        const char* declared;
        const char* codec; // python3 codec of the expected bytes
        bool bom;
        const char* bomBytes;
    };
    const Case cases[] = {
        {"iso-8859-1", "latin-1", false, ""},
        {"windows-1252", "cp1252", false, ""},
        {"utf-16", "utf-16-le", true, "\xFF\xFE"},
        {"utf-16", "utf-16-le", false, ""},
        {"UTF8", "utf-8", true, "\xEF\xBB\xBF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.declared) + (c.bom ? " with BOM" : ""));
        XmlPtr x = load("<r a=\"\xC3\xA9\">na\xC3\xAFve \xE2\x82\xAC</r>");
        // Latin-1 has no euro sign, so this case swaps it for U+00FF, the last character of that
        // charset. The attribute's U+00E9 fits and stays.
        if (std::string(c.codec) == "latin-1")
            x->put_ContentUtf8("na\xC3\xAFve \xC3\xBF");
        EXPECT_TRUE(x->put_Encoding(Xs(c.declared)));
        x->put_EmitBom(c.bom);
        if (!converterKnows(c.declared)) {
            std::cout << "[ SKIPPED  ] " << c.declared << ": no converter table yet\n";
            continue;
        }
        std::string p = path("enc.xml");
        if (!x->SaveXml(Xs(p))) {
            ADD_FAILURE() << "save failed";
            continue;
        }
        // GetXml gives UTF-8 whatever encoding is declared, so python3 can decode this file as
        // UTF-8 and encode it with the case's codec to get the expected bytes. The "-le" codec
        // adds no byte-order mark of its own.
        writeBytes(path("expect.txt"), xmlOf(*x));
        bool ok = false;
        std::string hex = vorntest::runPython("import sys; s=open(\"" + m_dir +
                                                  "/expect.txt\",\"rb\").read().decode(\"utf-8\"); "
                                                  "sys.stdout.write(s.encode(\"" + std::string(c.codec) + "\").hex())",
                                              &ok);
        ASSERT_TRUE(ok);
        // strlen works because these marks hold no zero byte; a UTF-32 mark would be cut short
        // here.
        std::vector<unsigned char> bomv(c.bomBytes, c.bomBytes + std::strlen(c.bomBytes));
        // For UTF-16 with a mark, the file must begin fffe3c00: the mark, then '<' in
        // little-endian order.
        EXPECT_EQ(vorntest::toHex(vorntest::readFile(p)), vorntest::toHex(bomv) + hex);
        // And the file reads back to the same document.
        XmlPtr back = fresh();
        EXPECT_TRUE(back->LoadXmlFile(Xs(p)));
        EXPECT_EQ(xmlOf(*back), xmlOf(*x));
    }
}

TEST_F(XmlLoadFiles, UnknownEncodingDoesNotReplaceTheFile)
{
    std::string p = path("keep.xml");
    writeBytes(p, "previous");
    XmlPtr x = load("<r>t</r>");
    x->put_Encoding(Xs("no-such-charset"));
    // The save must fail before the target is touched, so the old content is still there
    // afterwards.
    EXPECT_FALSE(x->SaveXml(Xs(p)));
    EXPECT_EQ(bytesOfFile(p), "previous");
    EXPECT_FALSE(x->SaveXml(Xs(m_dir + "/missing/dir/x.xml")));
}

// Files written by python3 in many encodings, each declaring its encoding
// (or, for the Unicode forms, marked only by a byte-order mark), load to
// the same UTF-8 tree.
TEST_F(XmlLoadFiles, LoadsEveryDeclaredEncoding)
{
    struct Case {
        const char* declared; // empty: no declaration
        const char* codec;
        const char* bom;      // python expression of the prefix bytes
        const char* text;     // python string literal body (\u escapes)
        bool needsTable;      // a code-page table the converter may not have yet
        // Needed for the big-endian row: UTF-16 is saved little-endian whichever order was loaded.
        const char* saveCodec; // python3 codec of the saved bytes (null: codec)
    };
    const Case cases[] = {
        {"utf-8", "utf-8", "b\"\"", "caf\\u00e9 \\u20ac \\U0001F600", false, nullptr},
        {"", "utf-8", "b\"\\xef\\xbb\\xbf\"", "caf\\u00e9 \\U0001F600", false, nullptr},
        {"utf-16", "utf-16-le", "b\"\\xff\\xfe\"", "\\u0416\\u20ac \\U0001F600", false, nullptr},
        {"utf-16", "utf-16-be", "b\"\\xfe\\xff\"", "\\u0416\\u20ac \\U0001F600", false, "utf-16-le"},
        {"utf-16", "utf-16-le", "b\"\"", "\\u00e9\\u4e2d", false, nullptr},
        {"", "utf-32-le", "b\"\\xff\\xfe\\x00\\x00\"", "\\u00e9 \\U0001F600", false, nullptr},
        {"", "utf-32-be", "b\"\\x00\\x00\\xfe\\xff\"", "\\u00e9 \\U0001F600", false, nullptr},
        {"ISO-8859-1", "latin-1", "b\"\"", "na\\u00efve \\u00ff", true, nullptr},
        {"iso-8859-2", "iso8859-2", "b\"\"", "\\u0141\\u00f3d\\u017a", true, nullptr},
        {"iso-8859-5", "iso8859-5", "b\"\"", "\\u041c\\u043e\\u0441\\u043a\\u0432\\u0430", true, nullptr},
        {"iso-8859-7", "iso8859-7", "b\"\"", "\\u0391\\u03b8\\u03ae\\u03bd\\u03b1", true, nullptr},
        {"ISO-8859-15", "iso8859-15", "b\"\"", "\\u20ac \\u0153", true, nullptr},
        {"windows-1250", "cp1250", "b\"\"", "\\u0160\\u010d\\u0159", true, nullptr},
        {"windows-1251", "cp1251", "b\"\"", "\\u041f\\u0440\\u0438\\u0432\\u0435\\u0442", true, nullptr},
        {"windows-1252", "cp1252", "b\"\"", "\\u201cq\\u201d \\u20ac", true, nullptr},
        {"windows-1253", "cp1253", "b\"\"", "\\u0391\\u0392", true, nullptr},
        {"windows-1256", "cp1256", "b\"\"", "\\u0645\\u0631\\u062d\\u0628\\u0627", true, nullptr},
        {"koi8-r", "koi8-r", "b\"\"", "\\u0414\\u0430", true, nullptr},
        {"Shift_JIS", "shift_jis", "b\"\"", "\\u65e5\\u672c\\u8a9e \\uff76\\uff85", true, nullptr},
        {"EUC-JP", "euc-jp", "b\"\"", "\\u65e5\\u672c\\u8a9e", true, nullptr},
        {"gb2312", "gb2312", "b\"\"", "\\u4e2d\\u6587", true, nullptr},
        {"big5", "big5", "b\"\"", "\\u4e2d\\u6587", true, nullptr},
        {"euc-kr", "euc-kr", "b\"\"", "\\ud55c\\uad6d\\uc5b4", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.declared) + " / " + c.codec);
        // Rows with needsTable false are never skipped, so a converter without the Unicode forms
        // fails here.
        if (c.needsTable && !converterKnows(c.declared)) {
            std::cout << "[ SKIPPED  ] " << c.declared << ": no converter table yet\n";
            continue;
        }
        std::string file = path("in.xml");
        // The quotes are escaped twice, once for C++ and once for the Python literal the
        // declaration is pasted into.
        std::string decl = *c.declared ? std::string("<?xml version=\\\"1.0\\\" encoding=\\\"") + c.declared +
                                             "\\\"?>"
                                       : std::string();
        bool ok = false;
        // The file, and the expected content as UTF-8 hex.
        std::string hex = vorntest::runPython(
            "import sys; t=u\"" + std::string(c.text) + "\"; d=u\"" + decl + "<r a=\\\"\" + t + \"\\\">\" + t + "
            "\"</r>\"; open(\"" + file + "\",\"wb\").write(" + c.bom + " + d.encode(\"" + c.codec +
                "\")); sys.stdout.write(t.encode(\"utf-8\").hex())",
            &ok);
        ASSERT_TRUE(ok) << hex;
        XmlPtr x = fresh();
        if (!x->LoadXmlFile(Xs(file))) {
            ADD_FAILURE() << "load failed";
            continue;
        }
        EXPECT_STREQ(x->get_Tag(), "r");
        std::string content = x->get_Content();
        // Compared as hex so that a mismatch shows the bytes. In the windows-1251 row, six
        // one-byte characters in the file become twelve UTF-8 bytes, thus 24 hex digits.
        EXPECT_EQ(vorntest::toHex((const unsigned char*)content.data(), content.size()), hex);
        StringBuffer attr;
        EXPECT_TRUE(x->getAttrValue("a", attr));
        EXPECT_EQ(vorntest::toHex((const unsigned char*)attr.getString(), attr.getSize()), hex);

        // Saved again (in the declared encoding, or UTF-8) it reads back the same.
        std::string out = path("out.xml");
        if (!x->SaveXml(Xs(out))) {
            ADD_FAILURE() << "save failed";
            continue;
        }
        XmlPtr back = fresh();
        EXPECT_TRUE(back->LoadXmlFile(Xs(out)));
        EXPECT_EQ(xmlOf(*back), xmlOf(*x));
        // python3 reads the saved bytes as the declared charset.
        if (*c.declared) {
            // Drops a two-byte UTF-16 mark first, because the "-le" codec would keep it as a
            // character and the texts would differ.
            std::string check = vorntest::runPython(
                "import sys; b=open(\"" + out + "\",\"rb\").read(); b=b[2:] if b[:2] in (b\"\\xff\\xfe\",b\"\\xfe\\xff\") "
                "else b; sys.stdout.write(b.decode(\"" + std::string(c.saveCodec ? c.saveCodec : c.codec) +
                    "\").encode(\"utf-8\").hex())",
                &ok);
            ASSERT_TRUE(ok);
            // The whole text is compared, declaration included, so the saved file must differ from
            // GetXml in its encoding only.
            std::string mine = xmlOf(*x);
            EXPECT_EQ(check, vorntest::toHex((const unsigned char*)mine.data(), mine.size()));
        }
    }
}
