// The C++ faces of the string array: LastMethodSuccess by member, the result
// ring, Utf8 and wide text, damaged tags, adopting implementation objects and
// null arguments.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "VnString.h"
#include "VnStringArray.h"
#include "VnStringArrayW.h"
#include "core/Psdk.h"
#include "frame/ClsBase.h"
#include "util/ClsStringArray.h"
#include "VornTestSupport.h"

namespace {

// Reaches the implementation object to damage or inspect it.
class SaAccess : public VnStringArray {
public:
    ClsStringArray* impl() { return static_cast<ClsStringArray*>(m_impl); }
};

class SaAccessW : public VnStringArrayW {
public:
    ClsStringArray* impl() { return static_cast<ClsStringArray*>(m_impl); }
};

std::vector<std::string> contents(VnStringArray& a)
{
    std::vector<std::string> v;
    for (int i = 0; i < a.get_Count(); ++i)
        v.emplace_back(a.getString(i));
    return v;
}

using Strs = std::vector<std::string>;

const char kGrin[] = "\xF0\x9F\x98\x80";  // U+1F600

}  // namespace

TEST(StringArrayFace, NewObjectDefaults)
{
    VnStringArray a;
    EXPECT_EQ(a.get_Count(), 0);
    EXPECT_EQ(a.get_Length(), 0);
    EXPECT_TRUE(a.get_Crlf());
    EXPECT_FALSE(a.get_Trim());
    EXPECT_FALSE(a.get_Unique());
    EXPECT_TRUE(a.get_Utf8());

    VnStringArray* b = VnStringArray::createNew();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->get_Count(), 0);
    delete b;
    VnStringArrayW* w = VnStringArrayW::createNew();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->get_Crlf());
    delete w;
}

TEST(StringArrayFace, LastMethodSuccessByMember)
{
    std::string dir = vorntest::makeTempDir("strarray-face");
    std::string file = dir + "/f.txt";
    struct Case {
        const char* name;
        std::function<void(VnStringArray&)> call;
        bool expected;
    };
    VnString out;
    const std::vector<Case> cases = {
        {"Append", [](VnStringArray& a) { a.Append("n"); }, true},
        {"AppendSerialized", [](VnStringArray& a) { a.AppendSerialized("YQ=="); }, true},
        {"GetString-ok", [&](VnStringArray& a) { a.GetString(0, out); }, true},
        {"GetString-out-of-range", [&](VnStringArray& a) { a.GetString(9, out); }, false},
        {"StrAt", [&](VnStringArray& a) { a.StrAt(1, out); }, true},
        {"LastString", [&](VnStringArray& a) { a.LastString(out); }, true},
        {"Pop", [&](VnStringArray& a) { a.Pop(out); }, true},
        {"SaveToText", [&](VnStringArray& a) { a.SaveToText(out); }, true},
        {"Serialize", [&](VnStringArray& a) { a.Serialize(out); }, true},
        {"SaveToFile", [&](VnStringArray& a) { a.SaveToFile(file.c_str()); }, true},
        {"SaveToFile2", [&](VnStringArray& a) { a.SaveToFile2(file.c_str(), "utf-8"); }, true},
        {"SaveNthToFile-bad-index", [&](VnStringArray& a) { a.SaveNthToFile(7, file.c_str()); }, false},
        {"LoadFromFile-missing", [&](VnStringArray& a) { a.LoadFromFile((dir + "/none").c_str()); }, false},
        {"LoadFromFile2-missing", [&](VnStringArray& a) { a.LoadFromFile2((dir + "/none").c_str(), "utf-8"); },
         false},
        {"Clear", [](VnStringArray& a) { a.Clear(); }, true},
        {"InsertAt", [](VnStringArray& a) { a.InsertAt(0, "i"); }, true},
        {"LoadFromText", [](VnStringArray& a) { a.LoadFromText("p\nq"); }, true},
        {"Prepend", [](VnStringArray& a) { a.Prepend("p"); }, true},
        {"Remove-nothing", [](VnStringArray& a) { a.Remove("zzz"); }, true},
        {"ReplaceAt", [](VnStringArray& a) { a.ReplaceAt(0, "r"); }, true},
        {"Sort", [](VnStringArray& a) { a.Sort(true); }, true},
        {"SplitAndAppend", [](VnStringArray& a) { a.SplitAndAppend("a,b", ","); }, true},
        // Value results are not success flags: the flag is left false.
        {"Contains-found", [](VnStringArray& a) { a.Contains("a"); }, false},
        {"Find-found", [](VnStringArray& a) { a.Find("a", 0); }, false},
        {"Find-missing", [](VnStringArray& a) { a.Find("x", 0); }, false},
        {"FindFirstMatch", [](VnStringArray& a) { a.FindFirstMatch("*", 0); }, false},
        {"GetStringLen", [](VnStringArray& a) { a.GetStringLen(0); }, false},
        {"RemoveAt-ok", [](VnStringArray& a) { a.RemoveAt(0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VnStringArray a;
        a.Append("a");
        a.Append("b");
        a.put_LastMethodSuccess(!c.expected);
        c.call(a);
        EXPECT_EQ(a.get_LastMethodSuccess(), c.expected);
    }
    VnStringArray a, b;
    b.Append("q");
    for (bool start : {false, true}) {
        a.put_LastMethodSuccess(start);
        a.Union(b);
        EXPECT_TRUE(a.get_LastMethodSuccess());
        a.put_LastMethodSuccess(false);
        a.Subtract(b);
        EXPECT_TRUE(a.get_LastMethodSuccess());
    }
    vorntest::removeTree(dir);
}

TEST(StringArrayFace, RingResultsAndOutOfRange)
{
    VnStringArray a;
    a.Append("one");
    a.Append("two");
    a.Append("three");
    EXPECT_EQ(a.getString(5), nullptr);
    EXPECT_EQ(a.string(-1), nullptr);
    EXPECT_EQ(a.strAt(3), nullptr);
    EXPECT_EQ(a.GetStringLen(5), 0);
    EXPECT_STREQ(a.getString(0), "one");
    EXPECT_STREQ(a.string(1), "two");
    EXPECT_STREQ(a.strAt(2), "three");
    EXPECT_STREQ(a.lastString(), "three");
    EXPECT_STREQ(a.saveToText(), "one\r\ntwo\r\nthree");
    EXPECT_STREQ(a.serialize(), "b25l,dHdv,dGhyZWU=");

    // A pointer stays valid until ten further ring results reuse its slot.
    const char* first = a.getString(0);
    std::string kept = first;
    for (int i = 0; i < 9; ++i)
        a.getString(1);
    EXPECT_EQ(std::string(first), kept);
    EXPECT_EQ(a.getString(2), first);

    EXPECT_STREQ(a.pop(), "three");
    EXPECT_STREQ(a.pop(), "two");
    EXPECT_STREQ(a.pop(), "one");
    EXPECT_EQ(a.pop(), nullptr);
    EXPECT_EQ(a.lastString(), nullptr);
    VnString out;
    out.setString("stale");
    EXPECT_FALSE(a.Pop(out));
    EXPECT_STREQ(out.getUtf8(), "");
}

TEST(StringArrayFace, AnsiTextWhenUtf8IsOff)
{
    Psdk::setAnsiCodePage(1252);
    SaAccess a;
    a.put_Utf8(false);
    ASSERT_TRUE(a.Append("caf\xE9 \x80"));
    EXPECT_STREQ(a.impl()->getStringUtf8(0), "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_STREQ(a.getString(0), "caf\xE9 \x80");
    EXPECT_TRUE(a.Contains("caf\xE9 \x80"));
    EXPECT_EQ(a.Find("caf\xE9 \x80", 0), 0);
    VnString out;
    ASSERT_TRUE(a.GetString(0, out));
    EXPECT_STREQ(out.getUtf8(), "caf\xC3\xA9 \xE2\x82\xAC");
    a.put_Utf8(true);
    EXPECT_STREQ(a.getString(0), "caf\xC3\xA9 \xE2\x82\xAC");
}

TEST(StringArrayFace, DamagedImplementationFailsAtOnce)
{
    SaAccess a;
    a.Append("x");
    ClsStringArray* impl = a.impl();
    impl->put_LastMethodSuccess(true);
    impl->m_clsMagic = 0;
    VnString out;
    EXPECT_FALSE(a.Append("y"));
    EXPECT_FALSE(a.GetString(0, out));
    EXPECT_EQ(a.getString(0), nullptr);
    EXPECT_EQ(a.Find("x", 0), -1);
    EXPECT_EQ(a.FindFirstMatch("*", 0), -1);
    EXPECT_EQ(a.GetStringLen(0), -1);
    EXPECT_FALSE(a.Contains("x"));
    EXPECT_FALSE(a.RemoveAt(0));
    a.Clear();
    a.Prepend("z");
    EXPECT_EQ(a.get_Count(), 0);
    EXPECT_TRUE(impl->get_LastMethodSuccess());
    impl->m_clsMagic = ClsBaseI::kMagic;
    EXPECT_EQ(a.get_Count(), 1);
    EXPECT_STREQ(a.getString(0), "x");

    // A damaged argument array: nothing happens.
    SaAccess other;
    other.Append("x");
    other.impl()->m_clsMagic = 0;
    a.Subtract(other);
    a.Union(other);
    EXPECT_EQ(a.get_Count(), 1);
    EXPECT_FALSE(a.get_LastMethodSuccess());
    other.impl()->m_clsMagic = ClsBaseI::kMagic;
}

TEST(StringArrayFace, NullArgumentsChangeNothing)
{
    VnStringArray a;
    a.Append("a");
    EXPECT_FALSE(a.Append(nullptr));
    EXPECT_FALSE(a.AppendSerialized(nullptr));
    EXPECT_FALSE(a.Contains(nullptr));
    EXPECT_EQ(a.Find(nullptr, 0), -1);
    EXPECT_EQ(a.FindFirstMatch(nullptr, 0), -1);
    a.InsertAt(0, nullptr);
    a.Prepend(nullptr);
    a.ReplaceAt(0, nullptr);
    a.LoadFromText(nullptr);
    a.Remove(nullptr);
    a.SplitAndAppend(nullptr, ",");
    a.SplitAndAppend("a,b", nullptr);
    EXPECT_FALSE(a.get_LastMethodSuccess());
    EXPECT_FALSE(a.LoadFromFile(nullptr));
    EXPECT_FALSE(a.SaveToFile(nullptr));
    EXPECT_FALSE(a.SaveNthToFile(0, nullptr));
    EXPECT_EQ(contents(a), Strs{"a"});
}

TEST(StringArrayFace, InjectAdoptsAnotherImplementation)
{
    // What another class's face does with the list its call produced.
    ClsStringArray* made = ClsStringArray::createNewCls();
    ASSERT_NE(made, nullptr);
    made->put_Unique(true);
    made->appendUtf8("mx1.example");
    made->appendUtf8("mx2.example");
    VnStringArray* a = VnStringArray::createNew();
    ASSERT_NE(a, nullptr);
    a->put_Utf8(false);
    a->inject(made);
    EXPECT_TRUE(a->get_Unique());
    EXPECT_EQ(contents(*a), (Strs{"mx1.example", "mx2.example"}));
    a->Append("mx1.example");
    EXPECT_EQ(a->get_Count(), 2);
    a->inject(nullptr);
    a->inject(made);
    EXPECT_EQ(a->get_Count(), 2);
    EXPECT_NE(std::string(a->lastErrorText()).find("Append"), std::string::npos);
    delete a;

    ClsStringArray* wide = ClsStringArray::createNewCls();
    wide->appendUtf8(kGrin);
    VnStringArrayW* w = VnStringArrayW::createNew();
    w->inject(wide);
    EXPECT_EQ(std::wstring(w->getString(0)), std::wstring(L"\U0001F600"));
    delete w;
}

TEST(StringArrayFace, UnionAndSubtractBetweenFaces)
{
    VnStringArray a, b;
    a.LoadFromText("x\ny\nz");
    b.LoadFromText("y\nw");
    a.Subtract(b);
    EXPECT_EQ(contents(a), (Strs{"x", "z"}));
    a.put_Unique(true);
    a.Union(b);
    a.Union(a);
    EXPECT_EQ(contents(a), (Strs{"x", "z", "y", "w"}));

    VnStringArrayW wa, wb;
    wa.Append(L"k");
    wb.Append(L"k");
    wb.Append(L"\U0001F600");
    wa.Union(wb);
    wa.Subtract(wa);
    EXPECT_EQ(wa.get_Count(), 0);
}

TEST(StringArrayFace, WideFace)
{
    SaAccessW w;
    w.put_LastMethodSuccess(false);
    ASSERT_TRUE(w.Append(L"h\u00E9\U0001F600"));
    // The wide face leaves the flag to the implementation.
    EXPECT_FALSE(w.get_LastMethodSuccess());
    EXPECT_STREQ(w.impl()->getStringUtf8(0), "h\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(std::wstring(w.getString(0)), L"h\u00E9\U0001F600");
    EXPECT_EQ(w.GetStringLen(0), 7);
    EXPECT_TRUE(w.Contains(L"h\u00E9\U0001F600"));
    EXPECT_EQ(w.FindFirstMatch(L"H*\U0001F600", 0), 0);
    EXPECT_EQ(w.getString(1), nullptr);

    w.Append(L"\uFF5A");
    w.Append(L"z");
    w.Append(L"\U0001F600");
    w.Sort(false);
    // Code-point order, so U+1F600 sorts above U+FF5A.
    EXPECT_EQ(std::wstring(w.strAt(0)), L"\U0001F600");
    EXPECT_EQ(std::wstring(w.strAt(1)), L"\uFF5A");
    EXPECT_EQ(std::wstring(w.strAt(2)), L"z");
    EXPECT_EQ(std::wstring(w.strAt(3)), L"h\u00E9\U0001F600");
    EXPECT_EQ(std::wstring(w.serialize()), L"8J+YgA==,772a,eg==,aMOp8J+YgA==");
    w.SplitAndAppend(L"p\U0001F600q", L"\U0001F600");
    EXPECT_EQ(std::wstring(w.lastString()), L"q");
    VnString out;
    ASSERT_TRUE(w.Pop(out));
    EXPECT_STREQ(out.getUtf8(), "q");
    EXPECT_EQ(w.Find(nullptr, 0), -1);
    EXPECT_FALSE(w.Append(nullptr));
    EXPECT_EQ(w.get_Count(), 5);
}

TEST(StringArrayWide, DamagedImplementationIsForgottenNotReleased)
{
    ClsStringArray* first = ClsStringArray::createNewCls();
    ClsStringArray* second = ClsStringArray::createNewCls();
    ASSERT_TRUE(first && second);
    first->incRefCount();  // the test's own references
    second->incRefCount();
    {
        VnStringArrayW face;
        face.inject(first);
        ASSERT_EQ(first->getRefCount(), 2);
        first->m_clsMagic = 0;
        face.inject(second);
        EXPECT_EQ(first->getRefCount(), 2) << "inject released a damaged implementation";
        second->m_clsMagic = 0;
    }
    EXPECT_EQ(second->getRefCount(), 2) << "the destructor released a damaged implementation";
    for (ClsStringArray* a : {first, second}) {
        a->m_clsMagic = ClsBaseI::kMagic;
        a->decRefCount();  // the reference the face forgot
        a->decRefCount();
    }
}
