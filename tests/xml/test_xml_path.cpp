// The Xml object's searches, accumulation and sorting, and VornPath
// expressions: cursor and new-object forms, argument trimming, the after
// object, failures that leave the cursor alone, and paths evaluated on the
// XML form of a real certificate checked against openssl.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "xml/ClsXml.h"
#include "xml/TreeNode.h"

namespace {

struct Release {
    void operator()(ClsXml* x) const
    {
        if (x)
            x->deleteSelf();
    }
};
using Xml = std::unique_ptr<ClsXml, Release>;

Xml load(const char* text)
{
    Xml x(ClsXml::createNewCls());
    StringBuffer sb(text);
    LogNull log;
    EXPECT_TRUE(x && x->loadXml(sb, true, log)) << text;
    return x;
}

// Argument strings for the XString& parameters; they live until the end of
// the test program.
XString& xs(const char* utf8)
{
    static std::deque<XString> pool;
    pool.emplace_back();
    pool.back().appendUtf8(utf8);
    return pool.back();
}

std::string tagOf(ClsXml* x) { return x ? x->get_Tag() : "null"; }
std::string contentOf(ClsXml* x) { return x ? x->get_Content() : "null"; }

std::string lastError(ClsXml& x)
{
    XString s;
    x.get_LastErrorText(s);
    return s.getUtf8();
}

const char* kDoc =
    "<root>"
    "<b>b1<c k=\"1\">c1</c></b>"
    "<b>b2<c k=\"22\">c2<d>deep</d></c></b>"
    "<e>  spaced\r\n\ttext  </e>"
    "</root>";

TEST(XmlObjectSearch, NewObjectAndCursorForms)
{
    Xml x = load(kDoc);
    // New-object form: the cursor stays on the root.
    XString& c = xs(" \tc\r\n");  // tag trimmed
    Xml c1(x->SearchForTag(nullptr, c));
    EXPECT_EQ(contentOf(c1.get()), "c1");
    Xml c2(x->SearchForTag(c1.get(), c));
    EXPECT_EQ(contentOf(c2.get()), "c2");
    EXPECT_EQ(x->SearchForTag(c2.get(), c), nullptr);
    EXPECT_EQ(tagOf(x.get()), "root");

    // The search includes the start node itself.
    XString& root = xs("root");
    Xml self(x->SearchForTag(nullptr, root));
    EXPECT_EQ(self->get_TreeId(), x->get_TreeId());
    EXPECT_EQ(tagOf(self.get()), "root");

    XString &k = xs(" k "), &any = xs("*"), &twoDigits = xs("??");
    Xml byAttr(x->SearchForAttribute(nullptr, c, k, any));
    EXPECT_EQ(contentOf(byAttr.get()), "c1");
    XString& star2 = xs("2*");
    Xml byAttr2(x->SearchForAttribute(nullptr, c, k, star2));
    EXPECT_EQ(contentOf(byAttr2.get()), "c2");
    EXPECT_EQ(x->SearchForAttribute(nullptr, c, k, twoDigits), nullptr);  // '?' is no wildcard

    XString &b = xs("b"), &pat = xs("*2");
    Xml byContent(x->SearchForContent(nullptr, b, pat));
    EXPECT_EQ(contentOf(byContent.get()), "b2");
    XString& deepPat = xs("d*p");
    Xml anyTag(x->SearchAllForContent(nullptr, deepPat));
    EXPECT_EQ(tagOf(anyTag.get()), "d");

    // Cursor forms move on success and stay on failure.
    XString& none = xs("nothing");
    EXPECT_FALSE(x->SearchForTag2(nullptr, none));
    EXPECT_EQ(tagOf(x.get()), "root");
    EXPECT_TRUE(x->SearchForContent2(nullptr, b, pat));
    EXPECT_EQ(contentOf(x.get()), "b2");
    // Searches now start at b2: b1's subtree is outside.
    EXPECT_FALSE(x->SearchForAttribute2(nullptr, c, k, xs("1")));  // k="1" lies under b1
    EXPECT_EQ(contentOf(x.get()), "b2");
    EXPECT_TRUE(x->SearchAllForContent2(nullptr, deepPat));
    EXPECT_EQ(tagOf(x.get()), "d");
    // An after object outside the subtree finds nothing.
    EXPECT_FALSE(x->SearchForTag2(c1.get(), xs("d")));
    EXPECT_EQ(tagOf(x.get()), "d");
    x->GetRoot2();
    EXPECT_TRUE(x->SearchForAttribute2(c1.get(), c, k, any));
    EXPECT_EQ(contentOf(x.get()), "c2");
}

TEST(XmlObjectSearch, SearchLoopWithAfterVisitsEachMatchOnce)
{
    Xml x = load("<r><i>1</i><g><i>3</i></g><i>2</i><g><g><i>4</i></g></g></r>");
    XString& i = xs("i");
    std::string seen;
    Xml cur(x->SearchForTag(nullptr, i));
    while (cur) {
        seen += contentOf(cur.get());
        cur.reset(x->SearchForTag(cur.get(), i));
    }
    EXPECT_EQ(seen, "1234");  // level order
}

TEST(XmlObjectSearch, FindNextRecordAndAccumulation)
{
    Xml x = load("<r><rec><k>a</k></rec><rec><k>b1</k></rec><rec><k>b2</k></rec></r>");
    ASSERT_TRUE(x->FirstChild2());
    XString &k = xs("k"), &b = xs("b*");
    Xml r1(x->FindNextRecord(k, b));
    ASSERT_TRUE(r1);
    // A record that matches itself is returned again; move on first.
    Xml again(r1->FindNextRecord(k, b));
    EXPECT_EQ(again->getChildContentUtf8("k"), std::string("b1"));
    ASSERT_TRUE(r1->NextSibling2());
    Xml r2(r1->FindNextRecord(k, b));
    EXPECT_EQ(r2->getChildContentUtf8("k"), std::string("b2"));
    ASSERT_TRUE(r2->NextSibling2() == false);
    EXPECT_EQ(x->FindNextRecord(k, xs("z")), nullptr);

    Xml y = load("<r><a>x</a><a/><a>y</a><s> s1 <t>hidden</t></s><e>\t two\r\n  words </e></r>");
    struct Case {
        const char* tag;
        const char* skip;
        const char* expect;
    } cases[] = {
        {"*", "", "x y s1 two words hidden"},
        {"a", "", "x y"},
        {"*", "s", "x y s1 two words"},
        {"t", "s|q", ""},
        {"e", "", "two words"},
    };
    for (const Case& c : cases) {
        XString &tag = xs(c.tag), &skip = xs(c.skip), &out = xs("old");
        EXPECT_TRUE(y->AccumulateTagContent(tag, skip, out)) << c.tag << "/" << c.skip;
        EXPECT_STREQ(out.getUtf8(), c.expect) << c.tag << "/" << c.skip;
    }
    StringBuffer sb("old");
    EXPECT_TRUE(y->accumulateTagContent("a", nullptr, sb));
    EXPECT_EQ(std::string(sb.getString()), "x y");
    EXPECT_TRUE(y->accumulateContent(sb, "s"));
    EXPECT_EQ(std::string(sb.getString()), "x y s1 two words");

    Xml z = load("<r>r<a>a</a><b>b</b></r>");
    XString all;
    z->GetAllContent(all, '|');
    EXPECT_STREQ(all.getUtf8(), "r|a|b");
}

TEST(XmlObjectSearch, SortingFollowsSortCaseInsensitive)
{
    Xml x = load("<r><i>b</i><i>B</i><i>a</i></r>");
    EXPECT_FALSE(x->get_SortCaseInsensitive());
    x->SortByContent(true);
    XString s;
    x->GetAllContent(s, ',');
    EXPECT_STREQ(s.getUtf8(), ",B,a,b");  // byte order
    x->put_SortCaseInsensitive(true);
    x->SortByContent(false);
    XString t;
    x->GetAllContent(t, ',');
    std::string got = t.getUtf8();
    EXPECT_TRUE(got == ",b,B,a" || got == ",B,b,a") << got;

    // New objects inherit the setting.
    Xml child(x->FirstChild());
    EXPECT_TRUE(child->get_SortCaseInsensitive());

    Xml n = load("<r><i n=\"1\"/><i n=\"3\"/><i n=\"2\"/></r>");
    XString& name = xs("n");
    n->SortByAttributeInt(name, true);
    StringBuffer v;
    std::string order;
    for (int i = 0; i < 3; ++i) {
        Xml c(n->GetChild(i));
        c->getAttrValue("n", v);
        order += v.getString();
    }
    EXPECT_EQ(order, "321");

    Xml recs = load("<r><rec><k>10</k></rec><rec><k>9</k></rec><rec><k>100</k></rec></r>");
    XString& key = xs("k");
    recs->SortRecordsByContentInt(key, true);
    std::string keys;
    for (int i = 0; i < 3; ++i) {
        Xml c(recs->GetChild(i));
        keys += std::string(c->getChildContentUtf8("k")) + ";";
    }
    EXPECT_EQ(keys, "9;10;100;");
    recs->SortRecordsByContent(key, true);
    keys.clear();
    for (int i = 0; i < 3; ++i) {
        Xml c(recs->GetChild(i));
        keys += std::string(c->getChildContentUtf8("k")) + ";";
    }
    EXPECT_EQ(keys, "10;100;9;");
}

TEST(XmlObjectSearch, Base64AccumulationAndNodeCheck)
{
    Xml x = load("<r><p>AQID</p><p src=\"ext\">0</p></r>");
    DataBuffer ext0;
    ASSERT_TRUE(ext0.append("xyz", 3));
    ExtPtrArray ext;
    ext.appendPtr(&ext0);
    DataBuffer out;
    EXPECT_TRUE(x->accumulateBase64Content(out, &ext));
    EXPECT_EQ(vorntest::toHex(vorntest::bytesOf(out)), "010203" "78797a");
    ext.removeAll();

    // An object without a node fails every call and logs why.
    Xml empty(new ClsXml(0));
    XString& t = xs("r");
    XString out2;
    EXPECT_EQ(empty->SearchForTag(nullptr, t), nullptr);
    EXPECT_NE(lastError(*empty).find("m_tree is null."), std::string::npos);
    EXPECT_FALSE(empty->AccumulateTagContent(t, t, out2));
    EXPECT_FALSE(empty->VornPath(t, out2));
    EXPECT_NE(lastError(*empty).find("m_tree is null."), std::string::npos);
    empty->SortByTag(true);
    EXPECT_FALSE(empty->accumulateBase64Content(out, nullptr));
}

// ---- path expressions ----

const char* kPathDoc =
    "<root a=\"top\">"
    "<seq n=\"1\"><oid>1.2.3</oid><val>one</val></seq>"
    "<seq n=\"2\"><oid>2.5.4.3</oid><val>two</val><x id=\"7\">seven</x></seq>"
    "<other>o</other>"
    "<seq n=\"3\"><oid>9.9</oid><val/></seq>"
    "<x[1]>bracket</x[1]>"
    "</root>";

TEST(XmlPath, StepsAndFinalCommands)
{
    struct Case {
        const char* path;
        bool ok;
        const char* out;
    } cases[] = {
        {"", true, ""},
        {"*", true, ""},
        {"(a)", true, "top"},
        {"(a", true, "top"},                 // no ')': the name runs to the end
        {"(missing)", false, ""},
        {"$", true, ""},
        {"seq", false, ""},                  // a bare tag is no final command
        {"seq|*", true, ""},                 // own content empty
        {"seq|val|*", true, "one"},
        {"seq[1]|val|*", true, "two"},
        {"seq[ 2 ]|oid|*", true, "9.9"},
        {"seq[3]|*", false, ""},
        {"seq[-1]|*", false, ""},
        {"[2]|*", true, "o"},                // index among all children
        {" seq [1]|(n)", true, "2"},         // tag before '[' trimmed
        {"x[1]|*", false, ""},               // index 1 read: second x, none
        {"x[z]|*", false, ""},               // no index: "x[z]" as a tag
        {"seq|..|(a)", true, "top"},
        {"..|*", false, ""},                 // root has no parent
        {"/T/x|*", true, "seven"},
        {"/T/root|(a)", true, "top"},        // the start node itself
        {"/C/oid,2.5*|..|val|*", true, "two"},
        {"/C/oid|*", false, ""},             // empty pattern: no empty oid
        {"/C/val|(n)", false, ""},           // the empty val has no attribute
        {"/C/val|..|(n)", true, "3"},
        {"/A/x,id,7|*", true, "seven"},
        {"/A/seq,n,*|val|*", true, "one"},
        {"/A/seq,n,3,x|*", false, ""},       // the pattern is "3,x"
        {"seq{2.5.4.3}|*", false, ""},       // content lookup among root's children
        {"seq[1]|oid{2.5.4.3}|*", true, "2.5.4.3"},
        {"seq[1]|{two}|*", true, "two"},
        {"seq[1]|val{two|*", false, ""},     // unclosed '{'
        {"|seq|*", true, ""},                // empty steps stay in place
        {"seq||val|*", true, "one"},
        {"seq|val|", true, ""},              // empty final command
        {"seq|val|*trailing", true, "one"},  // only the first character counts
        {"seq|val|?", false, ""},
    };
    Xml x = load(kPathDoc);
    for (const Case& c : cases) {
        StringBuffer out("stale");
        LogNull log;
        EXPECT_EQ(x->vornPath(c.path, out, log), c.ok) << c.path;
        EXPECT_EQ(std::string(out.getString()), c.out) << c.path;
        EXPECT_EQ(tagOf(x.get()), "root") << c.path;
    }
    StringBuffer out;
    LogNull log;
    EXPECT_FALSE(x->vornPath(nullptr, out, log));
}

TEST(XmlPath, DollarMovesTheCursorOnlyOnSuccess)
{
    Xml x = load(kPathDoc);
    XString &p = xs("seq[1]|x|$"), &out = xs("stale");
    EXPECT_TRUE(x->VornPath(p, out));
    EXPECT_STREQ(out.getUtf8(), "");
    EXPECT_EQ(contentOf(x.get()), "seven");

    XString& up = xs("..|$");
    EXPECT_TRUE(x->VornPath(up, out));
    EXPECT_EQ(tagOf(x.get()), "seq");
    XString& bad = xs("nothing|$");
    EXPECT_FALSE(x->VornPath(bad, out));
    EXPECT_EQ(tagOf(x.get()), "seq");
    XString& here = xs("$");
    EXPECT_TRUE(x->VornPath(here, out));
    EXPECT_EQ(tagOf(x.get()), "seq");
}

TEST(XmlPath, InvalidAttributeStepIsLogged)
{
    Xml x = load(kPathDoc);
    XString& p = xs("/A/seq,n|*");
    XString out;
    EXPECT_FALSE(x->VornPath(p, out));
    std::string log = lastError(*x);
    EXPECT_NE(log.find("InvalidCmd"), std::string::npos) << log;
    EXPECT_NE(log.find("/A/seq,n"), std::string::npos) << log;

    // A step that merely finds nothing logs nothing.
    XString& q = xs("/A/seq,n,9|*");
    EXPECT_FALSE(x->VornPath(q, out));
    EXPECT_EQ(lastError(*x).find("InvalidCmd"), std::string::npos);

    // So does a content step whose '{' is never closed.
    XString& open = xs("seq[1]|val{two|*");
    EXPECT_FALSE(x->VornPath(open, out));
    EXPECT_NE(lastError(*x).find("val{two"), std::string::npos);

    StringBuffer sb;
    LogNull quiet;
    EXPECT_FALSE(x->vornPath("/A/|*", sb, quiet));
}

TEST(XmlPath, DeepDocumentSearchIsIterative)
{
    const int kDepth = 100000;
    std::string text;
    text.reserve(kDepth * 8);
    for (int i = 0; i < kDepth; ++i)
        text += "<n>";
    text += "<leaf k=\"v\">bottom</leaf>";
    for (int i = 0; i < kDepth; ++i)
        text += "</n>";
    Xml x = load(text.c_str());
    StringBuffer out;
    LogNull log;
    EXPECT_TRUE(x->vornPath("/T/leaf|*", out, log));
    EXPECT_EQ(std::string(out.getString()), "bottom");
    EXPECT_TRUE(x->vornPath("/A/leaf,k,v|..|..|$", out, log));
    EXPECT_FALSE(x->vornPath("/C/leaf,nope|*", out, log));
    XString& tag = xs("leaf");
    XString acc;
    x->GetRoot2();
    Xml leaf(x->SearchForTag(nullptr, tag));
    ASSERT_TRUE(leaf);
    EXPECT_TRUE(x->AccumulateTagContent(tag, xs(""), acc));
    EXPECT_STREQ(acc.getUtf8(), "bottom");
}

// The XML form of a real certificate from the system store, made by a small
// converter in the test data; the expected values come from openssl.
TEST(XmlPath, CertificatePathsAgreeWithOpenssl)
{
    std::string script = vorntest::dataPath("xml/der_to_xml.py");
    bool ok = false;
    std::string cert = vorntest::runCommand("python3 '" + script + "' --find /etc/ssl/certs 2>/dev/null", &ok);
    while (!cert.empty() && (cert.back() == '\n' || cert.back() == '\r'))
        cert.pop_back();
    if (!ok || cert.empty())
        GTEST_SKIP() << "no certificate store";
    vorntest::runCommand("command -v openssl", &ok);
    if (!ok)
        GTEST_SKIP() << "no openssl";
    std::string xml = vorntest::runCommand("python3 '" + script + "' '" + cert + "'", &ok);
    ASSERT_TRUE(ok);
    std::string subject = vorntest::runCommand(
        "openssl x509 -in '" + cert + "' -noout -subject -nameopt multiline,utf8 | sed -n 's/^ *commonName *= //p'",
        &ok);
    std::string serial = vorntest::runCommand("openssl x509 -in '" + cert + "' -noout -serial | sed 's/serial=//'");
    while (!subject.empty() && subject.back() == '\n')
        subject.pop_back();
    while (!serial.empty() && serial.back() == '\n')
        serial.pop_back();
    ASSERT_FALSE(subject.empty());

    Xml x = load(xml.c_str());
    ASSERT_EQ(tagOf(x.get()), "sequence");
    StringBuffer out;
    LogNull log;
    // The first sequence below the to-be-signed part is the signature
    // algorithm, which holds no name.
    EXPECT_FALSE(x->vornPath("sequence|sequence|/C/oid,2.5.4.3|..|printable|*", out, log));
    EXPECT_TRUE(x->vornPath("sequence|sequence[1]|/C/oid,2.5.4.3|..|printable|*", out, log));
    EXPECT_EQ(std::string(out.getString()), subject);  // issuer CN; a root signs itself
    // The int's text is its DER octets; openssl prints the magnitude,
    // without the 00 sign octet a serial with its top bit set carries.
    auto magnitude = [](std::string hex) {
        if (hex.size() > 2 && hex.compare(0, 2, "00") == 0 && hex[2] >= '8')
            hex.erase(0, 2);
        return hex;
    };
    EXPECT_TRUE(x->vornPath("sequence|int|*", out, log));
    EXPECT_EQ(magnitude(out.getString()), serial);
    EXPECT_TRUE(x->vornPath("/A/contextSpecific,tag,0|int|*", out, log));
    EXPECT_EQ(std::string(out.getString()), "02");  // X.509 v3

    // The fourth sequence of the to-be-signed part is the subject name.
    EXPECT_TRUE(x->vornPath("sequence|sequence[3]|$", out, log));
    EXPECT_EQ(std::string(out.getString()), "");
    EXPECT_EQ(tagOf(x.get()), "sequence");
    EXPECT_TRUE(x->vornPath("/C/oid,2.5.4.3|..|printable|*", out, log));
    EXPECT_EQ(std::string(out.getString()), subject);
    EXPECT_TRUE(x->vornPath("..|int|*", out, log));
    EXPECT_EQ(magnitude(out.getString()), serial);
}

TEST(XmlPath, MalformedPathsFailQuietly)
{
    Xml x = load(kPathDoc);
    const char* paths[] = {
        "[", "[-", "seq[", "seq[99999999999999999999]|*", "[2147483648]|*", "seq[+1]|val|*",
        "/A/", "/A/,", "/A/,,|*", "/C/", "/C/,|*", "/T/|*", "{", "}{|*", "seq[1]|{}|*",
        "((", "(", "()", "|||||", "..|..|..", "$|$", "/T/seq|/T/seq|/T/seq|..|..|$x",
    };
    for (const char* p : paths) {
        StringBuffer out;
        LogNull log;
        x->vornPath(p, out, log);
        EXPECT_EQ(tagOf(x.get()), "root") << p;
    }
    EXPECT_EQ(x->get_NumChildren(), 5);

    // Random paths over the characters the grammar gives meaning to: no
    // crash, no hang, and the cursor only moves through a final '$'.
    std::mt19937 rng(12345);
    const char alphabet[] = "|$*()[]{},./TCAseqvalidx0123-+ ";
    for (int i = 0; i < 20000; ++i) {
        std::string p;
        int len = (int)(rng() % 24);
        for (int j = 0; j < len; ++j)
            p += alphabet[rng() % (sizeof(alphabet) - 1)];
        StringBuffer out;
        LogNull log;
        bool ok = x->vornPath(p.c_str(), out, log);
        if (!ok) {
            ASSERT_EQ(out.getSize(), 0u) << p;
        }
        if (tagOf(x.get()) != "root") {
            ASSERT_TRUE(ok) << p;
            ASSERT_NE(p.find('$'), std::string::npos) << p;
            x->GetRoot2();
        }
    }

    // A long chain of steps walks without recursion.
    std::string longPath;
    for (int i = 0; i < 50000; ++i)
        longPath += "seq|..|";
    longPath += "(a)";
    StringBuffer out;
    LogNull log;
    EXPECT_TRUE(x->vornPath(longPath.c_str(), out, log));
    EXPECT_EQ(std::string(out.getString()), "top");
}

// Two objects searching after each other at the same time must not block
// each other.
TEST(XmlObjectSearch, CrossedAfterArgumentsDoNotDeadlock)
{
    Xml a = load("<r><i>1</i><i>2</i><i>3</i></r>");
    Xml b(a->FirstChild());
    ASSERT_TRUE(b);
    XString& tagA = xs("i");
    XString& tagB = xs("i");
    std::thread t1([&] {
        for (int i = 0; i < 5000; ++i) {
            ClsXml* r = a->SearchForTag(b.get(), tagA);
            if (r)
                r->deleteSelf();
        }
    });
    std::thread t2([&] {
        for (int i = 0; i < 5000; ++i) {
            ClsXml* r = b->SearchForTag(a.get(), tagB);
            if (r)
                r->deleteSelf();
        }
    });
    t1.join();
    t2.join();
    Xml next(a->SearchForTag(b.get(), tagA));
    EXPECT_EQ(contentOf(next.get()), "2");
}

}  // namespace
