// Hostile input through the Xml object: truncated and garbled documents,
// wrong or lying encodings, very deep nesting, huge attributes and entity
// loops. Nothing may crash or hang; a load gives a repaired tree or false.
// The deep cases run on a thread with a small stack, so any recursion in
// load, save, copy, move or release shows up as a crash here.
#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "VornTestSupport.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "xml/ClsXml.h"
#include "xml/TreeNode.h"

namespace {

struct Release {
    void operator()(ClsXml* p) const
    {
        if (p)
            p->deleteSelf();
    }
};
using XmlPtr = std::unique_ptr<ClsXml, Release>;

bool loadText(ClsXml& x, const std::string& text, bool autoTrim = true)
{
    XString s;
    s.setFromUtf8N(text.data(), (unsigned)text.size());
    return x.LoadXml2(s, autoTrim);
}

std::string xmlOf(ClsXml& x)
{
    XString s;
    x.GetXml(s);
    return s.getUtf8();
}

// Runs fn on a thread whose stack is far smaller than any recursion over
// 100,000 levels would need.
void onSmallStack(const std::function<void()>& fn)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t t;
    auto tramp = [](void* p) -> void* {
        (*static_cast<const std::function<void()>*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&t, &attr, tramp, const_cast<std::function<void()>*>(&fn)), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
}

std::string nested(int depth, bool closed)
{
    std::string s;
    s.reserve((size_t)depth * 8);
    for (int i = 0; i < depth; ++i)
        s += "<a>";
    s += "x";
    if (closed)
        for (int i = 0; i < depth; ++i)
            s += "</a>";
    return s;
}

class XmlHostile : public ::testing::Test {
protected:
    void SetUp() override { m_dir = vorntest::makeTempDir("xmlhostile"); }
    void TearDown() override { vorntest::removeTree(m_dir); }
    std::string m_dir;
};

} // namespace

TEST_F(XmlHostile, TruncatedAndGarbledText)
{
    const char* cases[] = {
        "<a><b>text",
        "<a x=\"unterminated",
        "<a><![CDATA[abc",
        "<a><!-- never closed",
        "<a><?pi never closed",
        "<!DOCTYPE a [<!ENTITY e \"v\"",
        "<",
        "<<<>>>",
        "</a></b>",
        "<a></b></c><d>",
        "<?xml version=\"1.0\" encoding=\"utf-16\"?><a>declared wrongly</a>",
        "<a b=\"1\" b=\"2\" b=\"3\"/>",
        "<a>\xC0\x80\xED\xA0\x80\xFF\xFE</a>",
        "<a>\xE2\x82</a>",
        "<a \x01\x02=\x03>\x00hidden</a>",
        "text without markup",
        "<a>&#xFFFFFFFF;&#0;&#x110000;&bogus;</a>",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        XmlPtr x(ClsXml::createNewCls());
        if (!loadText(*x, c)) {
            EXPECT_STREQ(x->get_Tag(), "unnamed") << "a failed load keeps the document";
            continue;
        }
        // Whatever tree came out writes and reads back to itself.
        std::string once = xmlOf(*x);
        XmlPtr y(ClsXml::createNewCls());
        ASSERT_TRUE(loadText(*y, once));
        EXPECT_EQ(xmlOf(*y), once);
    }
    XmlPtr e(ClsXml::createNewCls());
    EXPECT_FALSE(loadText(*e, ""));
    XString err;
    e->get_LastErrorText(err);
    EXPECT_NE(std::string(err.getUtf8()).find("No XML document"), std::string::npos);
}

TEST_F(XmlHostile, FilesWithWrongEncodings)
{
    const std::string cases[] = {
        // Declares UTF-16 but is UTF-8.
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>caf\xC3\xA9</a>",
        // Declares a charset nobody knows.
        "<?xml version=\"1.0\" encoding=\"x-no-such\"?><a>t</a>",
        // Declares Shift_JIS with bytes that are not.
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>\x81\xFF\xA0\xFD</a>",
        // UTF-16 mark, odd length, unpaired surrogates.
        std::string("\xFF\xFE<\0a\0>\0\x00\xD8x\0\x00\xDC<\0/\0a\0>\0!", 23),
        std::string("\xFE\xFF\0<\0a\0>\xD8\x3D\0<\0/\0a\0>", 18),
        // UTF-32 mark with a value beyond U+10FFFF.
        std::string("\xFF\xFE\0\0<\0\0\0a\0\0\0>\0\0\0\xFF\xFF\xFF\x7F<\0\0\0/\0\0\0a\0\0\0>\0\0\0", 36),
        // Only a byte-order mark.
        "\xEF\xBB\xBF",
        std::string("\xFF\xFE", 2),
    };
    int i = 0;
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(i);
        std::string p = m_dir + "/bad" + std::to_string(i++) + ".xml";
        std::ofstream(p, std::ios::binary).write(bytes.data(), (std::streamsize)bytes.size());
        XmlPtr x(ClsXml::createNewCls());
        XString path;
        path.setFromUtf8(p.c_str());
        if (x->LoadXmlFile(path)) {
            std::string once = xmlOf(*x);
            XmlPtr y(ClsXml::createNewCls());
            ASSERT_TRUE(loadText(*y, once));
            EXPECT_EQ(xmlOf(*y), once);
            x->SaveXml(path);
        } else {
            EXPECT_STREQ(x->get_Tag(), "unnamed");
        }
    }
}

TEST_F(XmlHostile, HundredThousandLevels)
{
    const int depth = 100000;
    const std::string text = nested(depth, true);
    const std::string truncated = nested(depth, false);
    const std::string file = m_dir + "/deep.xml";
    onSmallStack([&] {
        XmlPtr x(ClsXml::createNewCls());
        ASSERT_TRUE(loadText(*x, text));
        // Down to the innermost element with the cursor.
        int levels = 1;
        while (x->FirstChild2())
            ++levels;
        EXPECT_EQ(levels, depth);
        EXPECT_STREQ(x->get_Content(), "x");
        XmlPtr deep(x->GetSelf());
        x->GetRoot2();

        StringBuffer sb;
        LogNull log;
        EXPECT_TRUE(x->getXml(true, sb, log));
        EXPECT_GT(sb.getSize(), (unsigned)depth * 7);
        XString path;
        path.setFromUtf8(file.c_str());
        EXPECT_TRUE(x->SaveXml(path));
        XmlPtr reread(ClsXml::createNewCls());
        EXPECT_TRUE(reread->LoadXmlFile(path));

        // Detach the lower half, move it to another document, swap and copy.
        XmlPtr mid(x->GetSelf());
        for (int i = 0; i < depth / 2; ++i)
            mid->FirstChild2();
        mid->RemoveFromTree();
        EXPECT_EQ(deep->get_TreeId(), mid->get_TreeId());
        XmlPtr other(ClsXml::createNewCls());
        EXPECT_TRUE(other->AddChildTree(*mid));
        EXPECT_EQ(deep->get_TreeId(), other->get_TreeId());
        EXPECT_TRUE(x->SwapTree(*other));
        EXPECT_TRUE(deep->getTreeNode()->verifyRefCounts());
        XmlPtr detached(x->ExtractChildByIndex(0));
        EXPECT_TRUE(detached);
        x->Copy(*reread);
        x->RemoveAllChildren();
        reread->RemoveAllChildren();

        XmlPtr open(ClsXml::createNewCls());
        ASSERT_TRUE(loadText(*open, truncated));
        StringBuffer sb2;
        open->getXml(false, sb2, log);
        EXPECT_GT(sb2.getSize(), (unsigned)depth * 7);
        // Releasing every object frees the deep trees without recursion.
    });
}

TEST_F(XmlHostile, HugeAttributeAndManySiblings)
{
    std::string big(20u << 20, 'v');
    XmlPtr x(ClsXml::createNewCls());
    ASSERT_TRUE(loadText(*x, "<a k=\"" + big + "\"/>"));
    StringBuffer v;
    EXPECT_TRUE(x->getAttrValue("k", v));
    EXPECT_EQ(v.getSize(), big.size());
    std::string p = m_dir + "/big.xml";
    XString path;
    path.setFromUtf8(p.c_str());
    EXPECT_TRUE(x->SaveXml(path));
    XmlPtr back(ClsXml::createNewCls());
    EXPECT_TRUE(back->LoadXmlFile(path));
    StringBuffer v2;
    EXPECT_TRUE(back->getAttrValue("k", v2));
    EXPECT_EQ(v2.getSize(), big.size());

    std::string wide = "<r>";
    for (int i = 0; i < 200000; ++i)
        wide += "<c/>";
    wide += "</r>";
    auto start = std::chrono::steady_clock::now();
    XmlPtr w(ClsXml::createNewCls());
    ASSERT_TRUE(loadText(*w, wide));
    EXPECT_EQ(w->get_NumChildren(), 200000);
    w->RemoveAllChildren();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(XmlHostile, EntityLoopsAreNotExpanded)
{
    // Ten references to the level below at every level.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY l0 \"ha\">";
    for (int i = 1; i < 12; ++i) {
        laughs += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            laughs += "&l" + std::to_string(i - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><l>&l11;</l>";
    const std::string loops = "<!DOCTYPE x [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><x>&a;&b;</x>";
    for (const std::string& text : {laughs, loops}) {
        auto start = std::chrono::steady_clock::now();
        XmlPtr x(ClsXml::createNewCls());
        ASSERT_TRUE(loadText(*x, text));
        EXPECT_LT(x->get_ContentSize(), 1000);
        EXPECT_LT(xmlOf(*x).size(), text.size() + 1000);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
}
