// The C++ faces of the Charset class: LastMethodSuccess by result kind, the
// result ring and its twins, Utf8 and wide text, damaged tags, adopting
// implementation objects.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "VnByteData.h"
#include "VnCharset.h"
#include "VnCharsetW.h"
#include "VnString.h"
#include "core/Psdk.h"
#include "core/XString.h"
#include "encoding/ClsCharset.h"
#include "VornTestSupport.h"

namespace {

// Reaches the implementation object to damage or inspect it.
class CsAccess : public VnCharset {
public:
    // The cast is unchecked: it relies on m_impl holding a ClsCharset. The pointer is borrowed, so
    // the face goes on using the same object that a test alters.
    ClsCharset* impl() { return static_cast<ClsCharset*>(m_impl); }
};

class CsAccessW : public VnCharsetW {
public:
    ClsCharset* impl() { return static_cast<ClsCharset*>(m_impl); }
};

// Clears first, so a buffer can be refilled within one test. The length comes from the string
// object rather than from a terminator search, though a literal passed here is still cut at its
// first zero byte.
void setBytes(VnByteData& d, const std::string& s)
{
    d.clear();
    d.append2(s.data(), s.size());
}

std::string hexOf(VnByteData& d)
{
    return vorntest::toHex(d.getData(), d.getSize());
}

}  // namespace

TEST(CharsetFace, LastMethodSuccessByKind)
{
    std::string dir = vorntest::makeTempDir("charset-face");
    std::string file = dir + "/f.txt";
    std::string out2 = dir + "/g.txt";
    std::string missing = dir + "/none.txt";
    // The parent directories are never created, so opening this path for output must fail. The
    // "-bad" cases depend on that.
    std::string badDir = dir + "/no/such/x.txt";
    {
        VnCharset seed;
        seed.WriteStringToFile("abc", file.c_str(), "utf-8");
    }
    VnString s;
    VnByteData bytes, out;
    // One input serves several cases: "ab" is valid UTF-8, so VerifyData conforms, and it has no
    // meta tag, so GetHtmlCharset finds nothing.
    setBytes(bytes, "ab");
    // The calls capture the locals above by reference, so they share s, bytes and out, and those
    // must outlive the table.
    struct Case {
        const char* name;
        std::function<void(VnCharset&)> call;
        bool expected;
    };
    const std::vector<Case> cases = {
        // success kinds store their result
        {"ConvertData", [&](VnCharset& c) { c.ConvertData(bytes, out); }, true},
        {"ConvertFile", [&](VnCharset& c) { c.ConvertFile(file.c_str(), out2.c_str()); }, true},
        {"ConvertFile-missing", [&](VnCharset& c) { c.ConvertFile(missing.c_str(), out2.c_str()); }, false},
        {"ConvertFileNoPreamble", [&](VnCharset& c) { c.ConvertFileNoPreamble(file.c_str(), out2.c_str()); }, true},
        {"ConvertFileNoPreamble-bad-out", [&](VnCharset& c) { c.ConvertFileNoPreamble(file.c_str(), badDir.c_str()); },
         false},
        {"WriteFile", [&](VnCharset& c) { c.WriteFile(out2.c_str(), bytes); }, true},
        {"WriteFile-bad", [&](VnCharset& c) { c.WriteFile(badDir.c_str(), bytes); }, false},
        {"ReadFile-missing", [&](VnCharset& c) { c.ReadFile(missing.c_str(), out); }, false},
        {"CodePageToCharset", [&](VnCharset& c) { c.CodePageToCharset(1252, s); }, true},
        {"CodePageToCharset-unknown", [&](VnCharset& c) { c.CodePageToCharset(12345, s); }, false},
        {"codePageToCharset-twin", [&](VnCharset& c) { c.codePageToCharset(65001); }, true},
        {"GetHtmlCharset-none", [&](VnCharset& c) { c.GetHtmlCharset(bytes, s); }, false},
        {"LowerCase", [&](VnCharset& c) { c.LowerCase("A", s); }, true},
        {"HtmlEntityDecode", [&](VnCharset& c) { c.HtmlEntityDecode(bytes, out); }, true},
        // answers and counts leave the flag false
        {"VerifyData-conforms", [&](VnCharset& c) { c.VerifyData("utf-8", bytes); }, false},
        {"VerifyFile-conforms", [&](VnCharset& c) { c.VerifyFile("utf-8", file.c_str()); }, false},
        {"CharsetToCodePage", [&](VnCharset& c) { c.CharsetToCodePage("utf-8"); }, false},
        // no result: true once the arguments are converted
        {"SetErrorString", [&](VnCharset& c) { c.SetErrorString("?", "utf-8"); }, true},
        {"SetErrorBytes", [&](VnCharset& c) { c.SetErrorBytes(bytes); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VnCharset cs;
        // Starting from the opposite value proves that the call itself wrote the flag. VerifyData,
        // for example, starts at true and must end at false even though the data conforms.
        cs.put_LastMethodSuccess(!c.expected);
        c.call(cs);
        EXPECT_EQ(cs.get_LastMethodSuccess(), c.expected);
    }

    // Property accessors leave the flag alone.
    VnCharset cs;
    // Both starting values are needed: with one alone, an accessor that always wrote that same
    // value would go unnoticed.
    for (bool start : {false, true}) {
        cs.put_LastMethodSuccess(start);
        cs.put_ToCharset("windows-1252");
        cs.get_ToCharset(s);
        cs.put_ErrorAction(1);
        cs.get_SaveLast();
        cs.lastOutputAsHex();
        EXPECT_EQ(cs.get_LastMethodSuccess(), start);
    }
    vorntest::removeTree(dir);
}

TEST(CharsetFace, RingAndTwins)
{
    VnCharset cs;
    const char* first = cs.lowerCase("ONE");
    EXPECT_STREQ(first, "one");
    // With the lowerCase result above, these nine make ten, which fills the ring. Changing the
    // count, or adding a string-returning call in between, moves the slot that the next result
    // lands in.
    for (int i = 0; i < 9; ++i)
        EXPECT_STREQ(cs.upperCase("x"), "X");
    // The eleventh result reuses the first slot.
    const char* eleventh = cs.entityEncodeDec("\xC3\xA9");
    // Compares addresses, not text. From here on, first no longer reads "one", because its slot
    // has been overwritten.
    EXPECT_EQ(first, eleventh);
    EXPECT_STREQ(eleventh, "&#233;");

    VnByteData d;
    setBytes(d, "<meta charset='koi8-r'>");
    EXPECT_STREQ(cs.getHtmlCharset(d), "koi8-r");
    EXPECT_STREQ(cs.htmlCharset(d), "koi8-r");
    setBytes(d, "\x41");
    EXPECT_STREQ(cs.convertToUnicode(d), "A");
    EXPECT_STREQ(cs.htmlDecodeToStr("&lt;"), "<");
    EXPECT_STREQ(cs.toCharset(), "utf-8");
}

TEST(CharsetFace, AnsiStrings)
{
    // Fixes the code page so the expected bytes don't depend on the machine's locale.
    Psdk::setAnsiCodePage(1252);
    VnCharset cs;
    cs.put_Utf8(false);
    // 0xE9 is é in the ANSI code page, also in results.
    EXPECT_STREQ(cs.entityEncodeDec("\xE9"), "&#233;");
    EXPECT_STREQ(cs.lowerCase("\xC9"), "\xE9");
    EXPECT_STREQ(cs.htmlDecodeToStr("&#233;"), "\xE9");
    VnByteData out;
    // Utf8 governs only how the char* argument is read. The output bytes follow ToCharset, here
    // still utf-8, so E9 becomes U+00E9 and then C3 A9.
    EXPECT_TRUE(cs.ConvertFromUnicode("\xE9", out));
    EXPECT_EQ(hexOf(out), "c3a9");
    cs.put_Utf8(true);
    EXPECT_STREQ(cs.htmlDecodeToStr("&#233;"), "\xC3\xA9");
}

TEST(CharsetFace, DamagedImplementation)
{
    CsAccess cs;
    ClsCharset* impl = cs.impl();
    ASSERT_NE(impl, nullptr);
    // Set while the tag is still intact, so the check after the repair can show that none of the
    // refused calls touched the flag.
    cs.put_LastMethodSuccess(true);
    uint32_t tag = impl->m_clsMagic;
    // With the tag wrong, each call below must return its failure value (-1, false or null) and
    // leave its output argument as it was, hence the "keep" text in s.
    impl->m_clsMagic = 0;
    VnByteData in, out;
    setBytes(in, "x");
    VnString s;
    s.setString("keep");
    EXPECT_EQ(cs.CharsetToCodePage("utf-8"), -1);
    EXPECT_FALSE(cs.ConvertData(in, out));
    EXPECT_FALSE(cs.VerifyData("utf-8", in));
    EXPECT_FALSE(cs.CodePageToCharset(65001, s));
    EXPECT_EQ(cs.codePageToCharset(65001), nullptr);
    cs.get_ToCharset(s);
    EXPECT_STREQ(s.getUtf8(), "keep");
    cs.put_ToCharset("windows-1252");
    cs.SetErrorString("?", "utf-8");
    EXPECT_EQ(out.getSize(), 0u);
    // The tag has to be back before the state is read, since getters are refused too. The default
    // charset and the empty error bytes then show that both setters were ignored.
    impl->m_clsMagic = tag;
    EXPECT_TRUE(cs.get_LastMethodSuccess());
    EXPECT_STREQ(cs.toCharset(), "utf-8");
    EXPECT_EQ(impl->m_errorBytes.getSize(), 0u);
}

TEST(CharsetFace, InjectAndDispose)
{
    VnCharset cs;
    ClsCharset* other = ClsCharset::createNewCls();
    ASSERT_NE(other, nullptr);
    XString name("windows-1252");
    other->put_ToCharset(name);
    // The face takes over other, so the test never deletes it.
    cs.inject(other);
    EXPECT_STREQ(cs.toCharset(), "windows-1252");
    // Neither a null nor the object already held may release other, which is read again straight
    // afterwards.
    cs.inject(nullptr);
    cs.inject(other);
    EXPECT_STREQ(cs.toCharset(), "windows-1252");

    cs.dispose();
    VnByteData out;
    // The face stays usable after dispose and keeps its charset: the result is the windows-1252
    // byte E9, where the utf-8 default would give C3 A9.
    EXPECT_TRUE(cs.ConvertFromUnicode("\xC3\xA9", out));
    EXPECT_EQ(hexOf(out), "e9");

    VnCharset* h = VnCharset::createNew();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->CharsetToCodePage("iso-8859-1"), 28591);
    delete h;
}

TEST(CharsetFaceW, WideText)
{
    VnCharsetW cs;
    cs.put_ToCharset(L"windows-1252");
    EXPECT_STREQ(cs.toCharset(), L"windows-1252");
    VnByteData out;
    EXPECT_TRUE(cs.ConvertFromUnicode(L"caf\u00e9\u20ac", out));
    // The euro sign U+20AC is the single byte 80 in windows-1252. The character in the next call
    // has no byte there, so that conversion reports failure.
    EXPECT_EQ(hexOf(out), "636166e980");
    EXPECT_FALSE(cs.ConvertFromUnicode(L"\u65e5", out));

    VnCharsetW u;
    VnByteData in;
    // The literal is split because "\x80b" would be read as one hex escape.
    setBytes(in, "\xF0\x9F\x98\x80" "b");
    EXPECT_STREQ(u.convertToUnicode(in), L"\U0001F600b");
    // The entity must carry the whole code point, even where wchar_t is 16 bits and the character
    // takes two units.
    EXPECT_STREQ(u.entityEncodeHex(L"\U0001F600\u03a9"), L"&#x1f600;&#x3a9;");
    EXPECT_STREQ(u.lowerCase(L"\u0394X"), L"\u03b4x");
    EXPECT_EQ(u.CharsetToCodePage(L" utf-8 "), 65001);
    EXPECT_EQ(u.codePageToCharset(12345), nullptr);
    EXPECT_STREQ(u.codePageToCharset(28592), L"iso-8859-2");
    EXPECT_STREQ(u.urlDecodeStr(L"a+b%41"), L"a bA");

    // The wide face leaves the flag as the implementation holds it.
    u.put_LastMethodSuccess(true);
    // On the narrow face these same two calls leave the flag false.
    u.VerifyData(L"utf-8", in);
    u.CharsetToCodePage(L"utf-8");
    EXPECT_TRUE(u.get_LastMethodSuccess());

    VnCharsetW* h = VnCharsetW::createNew();
    ASSERT_NE(h, nullptr);
    // A disposed object must still answer calls, and the caller still has to delete it.
    h->dispose();
    EXPECT_EQ(h->CharsetToCodePage(L"koi8-r"), 20866);
    delete h;
}
