// The conventions shared by every public face, shown through the generated
// faces of a small probe class: the result ring, the Utf8 flag, validity
// tags, LastMethodSuccess, object arguments and results, and the wide twin.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "EventRecord.h"
#include "VnBaseProgress.h"
#include "VnBounce.h"
#include "VnByteData.h"
#include "VnCsv.h"
#include "VnEmail.h"
#include "VnHtmlToText.h"
#include "VnMailMan.h"
#include "VnMime.h"
#include "VnObjectArray.h"
#include "VnString.h"
#include "VnTask.h"
#include "VnTaskW.h"
#include "VornTestSupport.h"
#include "core/Psdk.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"
#include "core/vnWeakPtr.h"
#include "frame/ClsBase.h"

#include "faces_probe/VnProbe.cpp"
#include "faces_probe/VnProbeW.cpp"

namespace {

// Reaches the protected parts a test needs to damage or strip an object.
class ProbeAccess : public VnProbe {
public:
    void damageTag() { m_magic = 0; }
    void restoreTag() { m_magic = VnMultiByteBase::kMagic; }
    void dropImpl()
    {
        ClsBase* c = m_impl;
        attachImpl(nullptr);
        c->deleteSelf();
    }
    ClsProbe* probe() { return static_cast<ClsProbe*>(m_impl); }
    void setCell(_vnWeakPtr* cell) { setEventCallbackCell(cell); }
};

class ProbeWAccess : public VnProbeW {
public:
    void dropImpl()
    {
        ClsBase* c = m_impl;
        attachImpl(nullptr);
        c->deleteSelf();
    }
    ClsProbe* probe() { return static_cast<ClsProbe*>(m_impl); }
};

// Sets the process ANSI code page for one test.
class AnsiCodePage {
public:
    explicit AnsiCodePage(unsigned cp) : m_saved(Psdk::getAnsiCodePage()) { Psdk::setAnsiCodePage(cp); }
    ~AnsiCodePage() { Psdk::setAnsiCodePage(m_saved); }

private:
    unsigned m_saved;
};

bool endsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

TEST(FacesRing, EleventhLowerCaseCallReusesTheFirstSlot)
{
    VnProbe p;
    const char* first = p.lastErrorText();
    ASSERT_NE(first, nullptr);
    const char* seen[10] = {first};
    for (int i = 1; i < 10; ++i) {
        seen[i] = p.echo(std::to_string(i).c_str());
        ASSERT_NE(seen[i], nullptr);
        for (int j = 0; j < i; ++j)
            EXPECT_NE(seen[i], seen[j]) << "call " << i << " shares a slot with call " << j;
    }
    // Ten calls are still readable side by side.
    for (int i = 1; i < 10; ++i)
        EXPECT_STREQ(seen[i], std::to_string(i).c_str());
    const char* eleventh = p.echo("eleven");
    EXPECT_EQ(eleventh, first);
    EXPECT_STREQ(first, "eleven");
}

TEST(FacesRing, FailedStringCallReturnsNullAndFalse)
{
    VnProbe p;
    EXPECT_EQ(p.echo("fail"), nullptr);
    EXPECT_FALSE(p.get_LastMethodSuccess());
    VnString out;
    out = "kept";
    EXPECT_FALSE(p.Echo("fail", out));
    // The failed call leaves the caller's string as the implementation left it.
    EXPECT_STREQ(out.getUtf8(), "kept");
    EXPECT_TRUE(p.Echo("ok", out));
    EXPECT_STREQ(out.getUtf8(), "ok");
    EXPECT_TRUE(p.get_LastMethodSuccess());
}

TEST(FacesUtf8, AnsiArgumentsAndResultsWhenUtf8IsOff)
{
    AnsiCodePage cp(1252);
    VnProbe p;
    p.put_Utf8(false);
    EXPECT_FALSE(p.get_Utf8());
    // 0xE9 is é in Windows-1252; the implementation sees it as UTF-8 C3 A9.
    VnString out;
    ASSERT_TRUE(p.Echo("caf\xE9", out));
    EXPECT_STREQ(out.getUtf8(), "caf\xC3\xA9");
    EXPECT_STREQ(p.echo("caf\xE9"), "caf\xE9");
    // A UTF-8 face reads the same bytes as UTF-8 and passes them through.
    p.put_Utf8(true);
    EXPECT_STREQ(p.echo("caf\xC3\xA9"), "caf\xC3\xA9");
    // A character outside the BMP survives the UTF-8 path.
    EXPECT_STREQ(p.echo("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
}

// ASCII text skips the conversion of an ANSI face only where the code page
// reads ASCII bytes as ASCII: under UTF-7 "+" starts a shifted run and
// EBCDIC has other letters, so there the converter's answer must come back.
TEST(FacesUtf8, AsciiArgumentsOfAnAnsiFaceReadAsTheCodePageReadsThem)
{
    const std::string ascii = "a+b~-\\z 7";
    for (int codePage : {1252, 932, 20127, 65001, 65000, 37, 1200}) {
        if (!EncodingConvert::isSupportedCodePage(codePage))
            continue;
        AnsiCodePage cp((unsigned)codePage);
        EncodingConvert conv;
        LogNull quiet;
        DataBuffer want;
        conv.EncConvert(codePage, 65001, reinterpret_cast<const unsigned char*>(ascii.data()), (unsigned)ascii.size(),
                        want, quiet);
        VnProbe p;
        p.put_Utf8(false);
        VnString out;
        ASSERT_TRUE(p.Echo(ascii.c_str(), out)) << codePage;
        EXPECT_EQ(std::string(out.getUtf8()), std::string(reinterpret_cast<const char*>(want.getData2()), want.getSize()))
            << codePage;
        // Back out through the ANSI result: the bytes the caller gave.
        if (codePage != 1200) {
            EXPECT_EQ(std::string(p.echo(ascii.c_str())), ascii) << codePage;
        }
    }
}

TEST(FacesUtf8, ObjectResultTakesTheUtf8Flag)
{
    AnsiCodePage cp(1252);
    VnProbe p;
    p.put_Utf8(false);
    VnProbe* child = p.Spawn("n\xE9");
    ASSERT_NE(child, nullptr);
    EXPECT_FALSE(child->get_Utf8());
    EXPECT_STREQ(child->label(), "n\xE9");
    delete child;
}

TEST(FacesTags, DamagedImplementationFailsAtOnceLeavingLastMethodSuccess)
{
    ProbeAccess p;
    ClsProbe* impl = p.probe();
    impl->m_lastMethodSuccess = true;
    impl->m_clsMagic = 0;
    EXPECT_FALSE(p.Check("x"));
    EXPECT_EQ(p.echo("x"), nullptr);
    EXPECT_EQ(p.Spawn("x"), nullptr);
    EXPECT_EQ(p.Count("x"), -1);
    p.Note("x");
    EXPECT_EQ(impl->m_notes, 0);
    EXPECT_TRUE(impl->m_lastMethodSuccess);
    impl->m_clsMagic = ClsBaseI::kMagic;
    EXPECT_TRUE(p.Check("x"));
}

TEST(FacesTags, DamagedFaceReportsNotValid)
{
    ProbeAccess p;
    p.damageTag();
    EXPECT_STREQ(p.lastErrorText(), "Not a valid Vorn object.");
    EXPECT_STREQ(p.lastErrorXml(), "Not a valid Vorn object.");
    VnString out;
    p.LastErrorHtml(out);
    EXPECT_STREQ(out.getUtf8(), "Not a valid Vorn object.");
    p.get_Version(out);
    EXPECT_STREQ(out.getUtf8(), "Not a valid Vorn object.");
    EXPECT_EQ(p.getImpl(), nullptr);
    EXPECT_FALSE(p.Check("x"));
    EXPECT_FALSE(p.SaveLastError("/tmp/never-written.xml"));
    p.put_Utf8(false);
    p.restoreTag();
    EXPECT_TRUE(p.get_Utf8()) << "put_Utf8 must not act on a damaged object";
    EXPECT_TRUE(p.Check("x"));
}

TEST(FacesTags, MissingImplementationFailsEveryCall)
{
    ProbeAccess p;
    p.dropImpl();
    VnString out;
    out = "x ";
    p.LastErrorText(out);
    EXPECT_STREQ(out.getUtf8(), "x m_base is NULL.");
    EXPECT_STREQ(p.lastErrorText(), "m_base is NULL.");
    out = "y";
    p.get_Version(out);
    EXPECT_STREQ(out.getUtf8(), "");
    EXPECT_FALSE(p.Check("x"));
    EXPECT_EQ(p.echo("x"), nullptr);
    EXPECT_FALSE(p.get_LastMethodSuccess());
    EXPECT_FALSE(p.SaveLastError("/tmp/never-written.xml"));
    p.put_Level(3);
    EXPECT_EQ(p.get_Level(), 0);

    ProbeWAccess w;
    w.dropImpl();
    EXPECT_EQ(std::wstring(w.lastErrorText()), L"m_base is NULL.");
    EXPECT_FALSE(w.Check(L"x"));
}

TEST(FacesLastMethodSuccess, EachResultKindStoresItsOutcome)
{
    ProbeAccess p;
    ClsProbe* impl = p.probe();
    struct Case {
        const char* name;
        bool (*call)(VnProbe&);
        bool expected;
    };
    const Case cases[] = {
        {"bool true", [](VnProbe& v) { return v.Check("x"); }, true},
        {"bool false", [](VnProbe& v) { return v.Check(""); }, false},
        {"string ok", [](VnProbe& v) { return v.echo("x") != nullptr; }, true},
        {"string failed", [](VnProbe& v) { return v.echo("fail") != nullptr; }, false},
        {"int with failure value", [](VnProbe& v) { return v.Count("abc") == 3; }, true},
        {"int failure value", [](VnProbe& v) { return v.Count("fail") != -1; }, false},
        {"void", [](VnProbe& v) { v.Note("n"); return true; }, true},
        {"object", [](VnProbe& v) { VnProbe* c = v.Spawn("a"); bool ok = c != nullptr; delete c; return ok; }, true},
        {"no object", [](VnProbe& v) { return v.Spawn("") != nullptr; }, false},
    };
    for (const Case& c : cases) {
        impl->m_lastMethodSuccess = !c.expected;
        EXPECT_EQ(c.call(p), c.expected) << c.name;
        EXPECT_EQ(p.get_LastMethodSuccess(), c.expected) << c.name;
    }
    // An integer without a failure value leaves the flag alone.
    impl->m_lastMethodSuccess = false;
    EXPECT_EQ(p.Twice(21), 42);
    EXPECT_FALSE(p.get_LastMethodSuccess());

    // An object that holds only part of what was asked comes back, and the
    // call does not succeed; whole, it does; none is a failure.
    for (const char* label : {"part!", "whole", ""}) {
        bool whole = std::string(label) == "whole";
        impl->m_lastMethodSuccess = !whole;
        std::unique_ptr<VnProbe> c(p.SpawnPart(label));
        EXPECT_EQ(c != nullptr, *label != '\0') << label;
        if (c) {
            EXPECT_STREQ(c->label(), label);
        }
        EXPECT_EQ(p.get_LastMethodSuccess(), whole) << label;
    }
}

TEST(FacesLastMethodSuccess, LogShowsTheLastMethodOnly)
{
    VnProbe p;
    p.Check("x");
    EXPECT_TRUE(p.echo("fail") == nullptr);
    std::string text = p.lastErrorText();
    EXPECT_NE(text.find("  Echo:\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Check"), std::string::npos) << text;
    EXPECT_NE(text.find("    text: fail\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    Asked to fail.\n    Failed.\n  --Echo\n"), std::string::npos) << text;
    EXPECT_TRUE(endsWith(text, "--VornLog\n")) << text;
}

TEST(FacesProperties, PassThroughWithoutTouchingLastMethodSuccess)
{
    ProbeAccess p;
    p.probe()->m_lastMethodSuccess = false;
    p.put_Flag(true);
    p.put_Level(-7);
    p.put_Big(1LL << 40);
    p.put_Label("name");
    EXPECT_TRUE(p.get_Flag());
    EXPECT_EQ(p.get_Level(), -7);
    EXPECT_EQ(p.get_Big(), 1LL << 40);
    EXPECT_STREQ(p.label(), "name");
    EXPECT_STREQ(p.kind(), "probe");
    EXPECT_FALSE(p.get_LastMethodSuccess());
    p.put_VerboseLogging(true);
    EXPECT_TRUE(p.get_VerboseLogging());
}

TEST(FacesBytes, ByteArgumentsAndResults)
{
    VnProbe p;
    VnByteData in, out;
    in.append2("abc", 3);
    ASSERT_TRUE(p.Reverse(in, out));
    EXPECT_TRUE(out.equals2("cba", 3));
    EXPECT_EQ(ClsProbe::s_lastInput, in.getData()) << "a const argument is read in place";
    EXPECT_TRUE(in.equals2("abc", 3));
    // The implementation empties its output before it reads its input: one
    // buffer as both comes to it as a copy, and ends up as the result.
    ASSERT_TRUE(p.Reverse(in, in));
    EXPECT_TRUE(in.equals2("cba", 3));
    VnByteData empty;
    EXPECT_FALSE(p.Reverse(empty, out));
    EXPECT_FALSE(p.get_LastMethodSuccess());
}

// A call that takes its input over works on a copy of its own: the caller's
// const argument keeps its bytes, whichever face and form is called, also
// when it is the output as well.
TEST(FacesBytes, ACallThatTakesItsInputOverGetsACopy)
{
    VnProbe p;
    VnProbeW w;
    struct Call {
        const char* name;
        bool (*run)(VnProbe&, VnProbeW&, const VnByteData&, VnByteData&);
    };
    const Call calls[] = {
        {"narrow", [](VnProbe& n, VnProbeW&, const VnByteData& b, VnByteData& o) { return n.Swallow(b, o); }},
        {"wide", [](VnProbe&, VnProbeW& x, const VnByteData& b, VnByteData& o) { return x.Swallow(b, o); }},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        VnByteData in, out;
        in.append2("abcd", 4);
        ASSERT_TRUE(c.run(p, w, in, out));
        EXPECT_TRUE(out.equals2("dcba", 4));
        EXPECT_NE(ClsProbe::s_lastInput, in.getData()) << "the call is given a buffer of its own";
        EXPECT_TRUE(in.equals2("abcd", 4));
        ASSERT_TRUE(c.run(p, w, in, in));
        EXPECT_TRUE(in.equals2("dcba", 4));
    }
    VnByteData in;
    in.append2("xyz", 3);
    std::unique_ptr<VnTask> t(p.SwallowAsync(in));
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(in.equals2("xyz", 3));
    ASSERT_TRUE(t->Run());
    ASSERT_TRUE(t->Wait(10000));
    VnByteData out;
    EXPECT_TRUE(t->GetResultBytes(out));
    EXPECT_TRUE(out.equals2("zyx", 3));
    EXPECT_TRUE(in.equals2("xyz", 3));
}

TEST(FacesObjects, ArgumentIsHeldForTheCallAndResultIsOwnedByTheCaller)
{
    int before = ClsProbe::s_live;
    {
        ProbeAccess p;
        VnProbe other;
        other.put_Label("lent");
        ASSERT_TRUE(p.Adopt(other));
        // The face's reference plus the one held for the call.
        EXPECT_EQ(p.probe()->m_seenRefCount, 2);
        EXPECT_STREQ(p.label(), "lent");

        ProbeAccess broken;
        broken.damageTag();
        EXPECT_FALSE(p.Adopt(broken));
        EXPECT_FALSE(p.get_LastMethodSuccess());
        broken.restoreTag();

        VnProbe* child = p.Spawn("kid");
        ASSERT_NE(child, nullptr);
        EXPECT_STREQ(child->label(), "kid");
        EXPECT_TRUE(child->Check("works on its own"));
        delete child;
    }
    EXPECT_EQ(ClsProbe::s_live, before) << "an implementation object leaked or died twice";
}

TEST(FacesObjects, InjectAdoptsAndReleasesTheOldImplementation)
{
    int before = ClsProbe::s_live;
    {
        VnProbe p;
        ClsProbe* fresh = ClsProbe::createNewCls();
        XString label;
        label.setFromUtf8("injected");
        fresh->put_Label(label);
        p.inject(fresh);
        EXPECT_EQ(ClsProbe::s_live, before + 1);
        EXPECT_STREQ(p.label(), "injected");
        p.inject(fresh);  // the same object again changes nothing
        p.inject(nullptr);
        EXPECT_STREQ(p.label(), "injected");
    }
    EXPECT_EQ(ClsProbe::s_live, before);
}

TEST(FacesObjects, CallbackCellIsReferencedWhileSet)
{
    int target = 0;
    _vnWeakPtr* cell = _vnWeakPtr::createNewObject(&target);
    ASSERT_NE(cell, nullptr);
    {
        ProbeAccess p;
        p.setCell(cell);
        EXPECT_EQ(cell->getRefCount(), 2);
        p.setCell(cell);
        EXPECT_EQ(cell->getRefCount(), 2);
        p.setCell(nullptr);
        EXPECT_EQ(cell->getRefCount(), 1);
        p.setCell(cell);
    }
    EXPECT_EQ(cell->getRefCount(), 1) << "the face releases its reference when it dies";
    cell->decRefCount();
}

TEST(FacesDates, LocalSystemTimeGoesDownAndComesBack)
{
    ProbeAccess p;
    _SYSTEMTIME when = {2024, 2, 0, 28, 13, 5, 6, 0, -1};
    _SYSTEMTIME next = {};
    ASSERT_TRUE(p.NextDay(when, next));
    EXPECT_TRUE(p.probe()->m_seenWhenLocal);
    EXPECT_EQ(next.wYear, 2024);
    EXPECT_EQ(next.wMonth, 2);
    EXPECT_EQ(next.wDay, 29);
    EXPECT_EQ(next.wHour, 13);
    EXPECT_EQ(next.wMinute, 5);
}

TEST(FacesWide, SameCallsWithoutLastMethodSuccess)
{
    ProbeWAccess w;
    ClsProbe* impl = w.probe();
    impl->m_lastMethodSuccess = false;
    EXPECT_EQ(std::wstring(w.echo(L"h\u00E9\U0001F600")), L"h\u00E9\U0001F600");
    EXPECT_TRUE(w.Check(L"x"));
    EXPECT_FALSE(impl->m_lastMethodSuccess) << "the wide face never writes the flag";
    EXPECT_FALSE(w.get_LastMethodSuccess());
    EXPECT_EQ(w.echo(L"fail"), nullptr);

    // The wide ring keeps ten results readable side by side, apart from the
    // 8-bit face's ring.
    const wchar_t* seen[10];
    for (int i = 0; i < 10; ++i) {
        std::wstring text = L"w" + std::to_wstring(i);
        seen[i] = w.echo(text.c_str());
        ASSERT_NE(seen[i], nullptr);
    }
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(std::wstring(seen[i]), L"w" + std::to_wstring(i));

    VnProbeW* child = w.Spawn(L"kid");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(std::wstring(child->label()), L"kid");
    delete child;
    EXPECT_FALSE(std::wstring(w.version()).empty());
}

TEST(FacesCommon, VersionSaveLastErrorAndLineEndings)
{
    VnProbe p;
    std::string v = p.version();
    int dots = 0;
    for (char c : v) {
        if (c == '.')
            ++dots;
        else
            EXPECT_TRUE(c >= '0' && c <= '9') << v;
    }
    EXPECT_EQ(dots, 3) << v;

    EXPECT_FALSE(p.SaveLastError(""));
    EXPECT_FALSE(p.SaveLastError("   "));
    std::string dir = vorntest::makeTempDir("faces");
    std::string path = dir + "/last.xml";
    p.Check("x");
    p.put_LastMethodSuccess(false);
    ASSERT_TRUE(p.SaveLastError(path.c_str()));
    EXPECT_FALSE(p.get_LastMethodSuccess()) << "saving the log is not a method of its own";
    auto saved = vorntest::readFile(path);
    std::string xml(saved.begin(), saved.end());
    EXPECT_NE(xml.find("<Check>"), std::string::npos) << xml;

    std::string dbg = dir + "/debug.log";
    p.put_DebugLogFilePath(dbg.c_str());
    EXPECT_EQ(std::string(p.debugLogFilePath()), dbg);
    p.Check("y");
    auto trace = vorntest::readFile(dbg);
    EXPECT_NE(std::string(trace.begin(), trace.end()).find("Check:"), std::string::npos);
    p.put_DebugLogFilePath("");
    EXPECT_STREQ(p.debugLogFilePath(), "");
    vorntest::removeTree(dir);

    VnMultiByteBase::setLastErrorProgrammingLanguage(1);
    std::string crlf = p.lastErrorText();
    VnMultiByteBase::setLastErrorProgrammingLanguage(0);
    std::string lf = p.lastErrorText();
    EXPECT_NE(crlf.find("\r\n"), std::string::npos);
    EXPECT_EQ(lf.find('\r'), std::string::npos);
}

TEST(FacesObjcUtf8, ScratchCopyDropsIllFormedBytes)
{
    VnObject o;
    EXPECT_STREQ(o.objcUtf8(nullptr), "");
    EXPECT_STREQ(o.objcUtf8(""), "");
    EXPECT_STREQ(o.objcUtf8("a\xFF" "b\xC3\xA9"), "ab\xC3\xA9");
    // CESU-8 surrogate halves are not UTF-8.
    EXPECT_STREQ(o.objcUtf8("\xED\xA0\xBD\xED\xB8\x80"), "");
    o.objcUtf8_free();
}

namespace {

class Counted : public VnObject {
public:
    explicit Counted(int* alive) : m_alive(alive) { ++*m_alive; }
    ~Counted() override { --*m_alive; }
    int* m_alive;
};

}  // namespace

TEST(FacesObjectArray, HoldsWithoutOwningUntilDeleteAll)
{
    int alive = 0;
    VnObjectArray arr;
    EXPECT_EQ(arr.Pop(), nullptr);
    EXPECT_EQ(arr.GetLast(), nullptr);
    Counted* a = new Counted(&alive);
    Counted* b = new Counted(&alive);
    Counted* c = new Counted(&alive);
    arr.Append(a);
    arr.Append(nullptr);
    arr.Append(c);
    arr.InsertAt(1, b);
    arr.InsertAt(-5, nullptr);
    ASSERT_EQ(arr.get_Size(), 3);
    EXPECT_EQ(arr.GetAt(0), a);
    EXPECT_EQ(arr.GetAt(1), b);
    EXPECT_EQ(arr.GetAt(2), c);
    EXPECT_EQ(arr.GetAt(3), nullptr);
    EXPECT_EQ(arr.GetAt(-1), nullptr);

    arr.RemoveAt(1);
    EXPECT_EQ(alive, 3) << "RemoveAt must leave the object alive";
    EXPECT_EQ(arr.Pop(), c);
    EXPECT_EQ(arr.get_Size(), 1);
    delete b;
    delete c;

    arr.Append(a);  // the same object twice is destroyed once
    arr.DeleteAllObjects();
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(arr.get_Size(), 0);

    Counted* d = new Counted(&alive);
    arr.Append(d);
    arr.ClearWithoutDeleting();
    EXPECT_EQ(arr.get_Size(), 0);
    EXPECT_EQ(alive, 1);
    delete d;
}

TEST(FacesGenerator, CommittedFacesMatchTheirTables)
{
    std::string src = VORN_SOURCE_DIR;
    bool ok = false;
    std::string out = vorntest::runCommand("cd '" + src + "' && python3 tools/gen_faces.py --check tools/faces/*.faces 2>&1", &ok);
    EXPECT_TRUE(ok) << out;
    out = vorntest::runCommand("cd '" + src +
                                   "' && python3 tools/gen_faces.py --check --out tests/frame/faces_probe "
                                   "tests/frame/faces_probe/Probe.faces 2>&1",
                               &ok);
    EXPECT_TRUE(ok) << out;
}

TEST(FacesGenerator, BadTablesAreRefusedWithTheirLine)
{
    std::string dir = vorntest::makeTempDir("facestable");
    struct Case {
        const char* name;
        const char* body;
        const char* message;
    };
    const Case cases[] = {
        {"unknown type", "class A\nimpl ClsA a.h\ndir x\nmethod bool M(float f)\n", "unknown argument type float"},
        {"missing impl", "class A\ndir x\n", "missing 'impl'"},
        {"object without uses", "class A\nimpl ClsA a.h\ndir x\nmethod bool M(obj:B b)\n", "without a 'uses'"},
        {"fail on bool", "class A\nimpl ClsA a.h\ndir x\nmethod bool M() fail=0\n", "fail= applies"},
        {"raw bytes without count", "class A\nimpl ClsA a.h\ndir x\nmethod bool M(rawbytes b, int n)\n",
         "followed by its ulong count"},
        {"async date result", "class A\nimpl ClsA a.h\ndir x\nmethod date When() async\n", "no Async twin"},
        {"async raw bytes", "class A\nimpl ClsA a.h\ndir x\nasync-all\nmethod bool M(rawbytes b, ulong n)\n",
         "no Async twin takes rawbytes"},
        {"short on a non-Get", "class A\nimpl ClsA a.h\ndir x\nmethod str Title() short\n", "short applies"},
        {"partial on a bool", "class A\nimpl ClsA a.h\ndir x\nmethod bool M() partial\n",
         "partial applies to object results"},
        {"copy-empty line", "class A\nimpl ClsA a.h\ndir x\ncopy-empty\n",
         "unknown line kind 'copy-empty'"},
    };
    for (const Case& c : cases) {
        std::string path = dir + "/A.faces";
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(c.body, f);
        std::fclose(f);
        bool ok = true;
        std::string out = vorntest::runCommand(std::string("python3 '") + VORN_SOURCE_DIR +
                                                   "/tools/gen_faces.py' --out '" + dir + "' '" + path + "' 2>&1",
                                               &ok);
        EXPECT_FALSE(ok) << c.name;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.name << ": " << out;
    }
    vorntest::removeTree(dir);
}

TEST(FacesResultKinds, AnswersCountsTwinsNullableObjectsAndRawBytes)
{
    ProbeAccess p;
    ClsProbe* impl = p.probe();

    // An answer or a count is not a success: the flag is cleared and stays so.
    impl->m_lastMethodSuccess = true;
    EXPECT_TRUE(p.IsEmpty(""));
    EXPECT_FALSE(p.get_LastMethodSuccess());
    impl->m_lastMethodSuccess = true;
    EXPECT_EQ(p.Length("abcd"), 4);
    EXPECT_FALSE(p.get_LastMethodSuccess());

    // The short twin is the lower-case twin under a second name.
    EXPECT_STREQ(p.title("x"), "Title: x");
    EXPECT_STREQ(p.getTitle("y"), "Title: y");

    // Null passes as no object; an object without an implementation fails.
    EXPECT_TRUE(p.AdoptOrNone(nullptr));
    EXPECT_TRUE(impl->m_sawNull);
    VnProbe other;
    EXPECT_TRUE(p.AdoptOrNone(&other));
    EXPECT_FALSE(impl->m_sawNull);
    ProbeAccess broken;
    broken.dropImpl();
    impl->m_sawNull = true;
    EXPECT_FALSE(p.AdoptOrNone(&broken));
    EXPECT_TRUE(impl->m_sawNull) << "the implementation must not be called";

    const unsigned char bytes[] = {1, 2, 250};
    EXPECT_EQ(p.SumBytes(bytes, 3), 253);
    EXPECT_EQ(p.SumBytes(bytes, 2), 3);

    // Without an implementation a count is -1 in both faces.
    ProbeAccess gone;
    gone.dropImpl();
    EXPECT_EQ(gone.Length("abc"), -1);
    ProbeWAccess w;
    EXPECT_STREQ(w.title(L"z"), L"Title: z");
    w.dropImpl();
    EXPECT_EQ(w.Length(L"abc"), -1);
}

// A copy would have no implementation and fail every call: the generated
// faces offer none, so passing one by value does not compile.
static_assert(!std::is_copy_constructible<VnProbe>::value && !std::is_copy_assignable<VnProbe>::value,
              "a generated face cannot be copied");
static_assert(!std::is_copy_constructible<VnProbeW>::value && !std::is_copy_assignable<VnProbeW>::value,
              "a generated wide face cannot be copied");

// ---- Async twins ----

namespace {

// Records what a task's progress event forwarded to the application. The
// body's events come before the task's final state, which Wait sees;
// TaskCompleted comes after it, so a test waits for that one here.
class AsyncRecorder : public VnBaseProgress {
public:
    using VnBaseProgress::PercentDone;
    ~AsyncRecorder() override { detachProgressImpl(); }
    bool PercentDone(int pct) override
    {
        percents.push_back(pct);
        return false;
    }
    void ProgressInfo(const char* name, const char* value) override { info = std::string(name) + "=" + value; }
    void TaskCompleted(VnTask&) override { completed.add("TaskCompleted"); }
    std::vector<int> percents;
    std::string info;
    vorntest::EventRecord completed;
};

// Runs a twin's task to its end on the pool.
void runToEnd(VnTask* t)
{
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->Run()) << t->lastErrorText();
    ASSERT_TRUE(t->Wait(10000));
    EXPECT_TRUE(t->get_Finished());
}

}  // namespace

TEST(FacesAsync, EachResultKindArrivesInTheTask)
{
    VnProbe p;
    std::unique_ptr<VnTask> echo(p.EchoAsync("hello"));
    EXPECT_NE(std::strstr(p.lastErrorText(), "EchoAsync"), nullptr) << p.lastErrorText();
    EXPECT_NE(std::strstr(p.lastErrorText(), "Success."), nullptr) << p.lastErrorText();
    runToEnd(echo.get());
    EXPECT_TRUE(echo->get_TaskSuccess());
    EXPECT_STREQ(echo->resultType(), "string");
    EXPECT_STREQ(echo->getResultString(), "hello");

    std::unique_ptr<VnTask> fail(p.EchoAsync("fail"));
    runToEnd(fail.get());
    EXPECT_FALSE(fail->get_TaskSuccess());
    EXPECT_NE(std::strstr(fail->resultErrorText(), "Asked to fail."), nullptr) << fail->resultErrorText();
    EXPECT_EQ(fail->getResultString(), nullptr) << "a failed text result carries no value";

    std::unique_ptr<VnTask> check(p.CheckAsync(""));
    runToEnd(check.get());
    EXPECT_STREQ(check->resultType(), "bool");
    EXPECT_FALSE(check->GetResultBool());

    VnByteData in;
    in.append2("abc", 3);
    std::unique_ptr<VnTask> rev(p.ReverseAsync(in));
    EXPECT_TRUE(in.equals2("abc", 3)) << "the task holds a copy";
    runToEnd(rev.get());
    VnByteData out;
    EXPECT_TRUE(rev->GetResultBytes(out));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData()), out.getSize()), "cba");

    std::unique_ptr<VnTask> spawn(p.SpawnAsync("child"));
    int live = ClsProbe::s_live;
    runToEnd(spawn.get());
    EXPECT_STREQ(spawn->resultType(), "object");
    EXPECT_EQ(ClsProbe::s_live, live + 1) << "the task holds the new object";
    spawn.reset();
    EXPECT_EQ(ClsProbe::s_live, live) << "and releases it with itself";

    // A partial object result arrives in the task, which does not succeed.
    for (const char* label : {"part!", "whole"}) {
        std::unique_ptr<VnTask> part(p.SpawnPartAsync(label));
        runToEnd(part.get());
        EXPECT_STREQ(part->resultType(), "object") << label;
        EXPECT_EQ(part->get_TaskSuccess(), std::string(label) == "whole") << label;
    }
}

TEST(FacesAsync, ArgumentsOutliveTheirFacesAndUtf8Travels)
{
    VnProbe p;
    p.put_Utf8(false);
    std::unique_ptr<VnTask> t;
    {
        VnProbe other;
        other.put_Label("theirs");
        t.reset(p.AdoptAsync(other));
    }
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->get_Utf8()) << "the task face takes the caller's Utf8 flag";
    runToEnd(t.get());
    EXPECT_TRUE(t->GetResultBool()) << "the task kept the argument object alive";
    EXPECT_STREQ(p.label(), "theirs");

    // Without Utf8 the byte 0xE9 is é from the ANSI code page.
    AnsiCodePage cp(1252);
    t.reset(p.EchoAsync("caf\xE9"));
    runToEnd(t.get());
    VnString s;
    ASSERT_TRUE(t->GetResultString(s));
    EXPECT_STREQ(s.getUtf8(), "caf\xC3\xA9");
}

TEST(FacesAsync, ProgressReachesTheCallbackObjectFromThePool)
{
    ProbeAccess p;
    AsyncRecorder rec;
    p.put_EventCallbackObject(&rec);
    std::unique_ptr<VnTask> t(p.StepsAsync("go", 4));
    runToEnd(t.get());
    EXPECT_TRUE(t->GetResultBool());
    EXPECT_TRUE(p.probe()->m_sawProgress);
    EXPECT_EQ(rec.percents, (std::vector<int>{25, 50, 75, 100}));
    EXPECT_EQ(rec.info, "text=go");
    ASSERT_TRUE(rec.completed.waitFor("TaskCompleted"));
    EXPECT_EQ(rec.completed.count("TaskCompleted"), 1);
    EXPECT_EQ(t->get_PercentDone(), 100);

    // Without a callback object the method still gets the task's own event.
    p.put_EventCallbackObject(nullptr);
    t.reset(p.StepsAsync("quiet", 2));
    runToEnd(t.get());
    EXPECT_TRUE(t->GetResultBool());
    EXPECT_EQ(rec.percents.size(), 4u);
}

TEST(FacesAsync, WideTwinsRunTheSameBodies)
{
    VnProbeW w;
    std::unique_ptr<VnTaskW> t(w.EchoAsync(L"w\u00e9"));
    ASSERT_NE(t, nullptr);
    EXPECT_NE(std::wcsstr(w.lastErrorText(), L"EchoAsync"), nullptr);
    ASSERT_TRUE(t->Run());
    ASSERT_TRUE(t->Wait(10000));
    EXPECT_STREQ(t->getResultString(), L"w\u00e9");

    VnByteData in;
    in.append2("xy", 2);
    t.reset(w.ReverseAsync(in));
    EXPECT_TRUE(in.equals2("xy", 2));
    ASSERT_TRUE(t->Run());
    ASSERT_TRUE(t->Wait(10000));
    VnByteData out;
    EXPECT_TRUE(t->GetResultBytes(out));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData()), out.getSize()), "yx");
}

TEST(FacesAsync, NoTaskWithoutAUsableImplementation)
{
    ProbeAccess damaged;
    damaged.damageTag();
    VnByteData in;
    in.append2("a", 1);
    EXPECT_EQ(damaged.EchoAsync("x"), nullptr);
    EXPECT_EQ(damaged.ReverseAsync(in), nullptr);
    EXPECT_EQ(in.getSize(), 1u) << "a refused twin leaves the bytes where they were";
    damaged.restoreTag();

    ProbeAccess none;
    none.dropImpl();
    EXPECT_EQ(none.EchoAsync("x"), nullptr);
    EXPECT_EQ(none.StepsAsync("x", 1), nullptr);

    VnProbe live;
    ProbeAccess orphan;
    orphan.dropImpl();
    EXPECT_EQ(live.AdoptAsync(orphan), nullptr) << "an argument without an implementation";

    ProbeWAccess wnone;
    wnone.dropImpl();
    EXPECT_EQ(wnone.EchoAsync(L"x"), nullptr);
}

// ---- text arguments and results ----

namespace {

std::string utf8Of(XString& x) { return x.getUtf8(); }

// Calls Echo from inside the progress events of another call on the same
// thread, so text arguments of nested calls are alive at once.
class NestedCaller : public VnBaseProgress {
public:
    explicit NestedCaller(VnProbe& other) : m_other(other) {}
    using VnBaseProgress::PercentDone;
    bool PercentDone(int pct) override
    {
        VnString out;
        std::string arg = "nested-" + std::to_string(pct) + std::string(pct, 'n');
        if (!m_other.Echo(arg.c_str(), out) || std::string(out.getString()) != arg)
            ++bad;
        return false;
    }
    int bad = 0;

private:
    VnProbe& m_other;
};

}  // namespace

// Text arguments reuse per-thread strings: each must read as a string set
// by setFromDual would, whatever an earlier argument left behind.
TEST(FacesTextArgs, EachArgumentReadsAsSetFromDual)
{
    AnsiCodePage cp(1252);
    struct Case {
        const char* name;
        const char* text;
        bool utf8;
    };
    const std::string longText(300, 'L');
    const Case cases[] = {
        {"null", nullptr, true},
        {"empty", "", true},
        {"plain", "abc", true},
        {"markKept", "\xEF\xBB\xBF" "abc", true},
        {"markOnly", "\xEF\xBB\xBF", true},
        {"long", longText.c_str(), true},
        {"accented", "caf\xC3\xA9", true},
        {"ansi", "caf\xE9", false},
        {"ansiEmpty", "", false},
        {"short", "x", true},
    };
    // Twice through the table, so every case also follows every other.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            XString want;
            want.setFromDual(c.text, c.utf8);
            TextArg arg(c.text, c.utf8);
            XString& got = arg;
            EXPECT_EQ(utf8Of(got), utf8Of(want));
            EXPECT_EQ(std::string(got.getAnsi()), std::string(want.getAnsi()));
            EXPECT_EQ(got.getSizeUtf8(), want.getSizeUtf8());
            EXPECT_EQ(std::wstring(got.getWideStr()), std::wstring(want.getWideStr()));
            EXPECT_FALSE(got.secure);
        }
    }
}

// The faces hand text over byte for byte, a leading byte-order mark
// included, so a name keeps it (the archive, transfer and file tests show
// it reaching the disk). A document given as text is read by its loader,
// which drops the mark the document may begin with: each loader reads the
// text the same with the mark and without it.
TEST(FacesTextArgs, DocumentsGivenAsTextDropTheirMark)
{
    // Under an ANSI code page of 65001 a file read in it is taken as ANSI
    // bytes, mark and all.
    AnsiCodePage cp(1252);
    const std::string bom = "\xEF\xBB\xBF";
    const std::string mime = "From: MAILER-DAEMON@example.org\r\nSubject: Undeliverable: hi\r\n"
                             "MIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nbody";
    const std::string dir = vorntest::makeTempDir("vn-docs");
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> read;
    };
    const std::vector<Case> cases = {
        {"Mime.LoadMime",
         [](const std::string& t) {
             VnMime m;
             return m.LoadMime(t.c_str()) && m.getHeaderField("Subject") ? std::string(m.getHeaderField("Subject"))
                                                                         : std::string("(failed)");
         }},
        {"Email.SetFromMimeText",
         [](const std::string& t) {
             VnEmail e;
             return e.SetFromMimeText(t.c_str()) ? std::string(e.subject()) : std::string("(failed)");
         }},
        {"Email.LoadEml of MIME text",
         [](const std::string& t) {
             VnEmail e;
             return e.LoadEml(t.c_str()) ? std::string(e.subject()) : std::string("(failed)");
         }},
        {"MailMan.LoadMime",
         [](const std::string& t) {
             VnMailMan mm;
             std::unique_ptr<VnEmail> e(mm.LoadMime(t.c_str()));
             return e ? std::string(e->subject()) : std::string("(failed)");
         }},
        {"Bounce.ExamineMime",
         [](const std::string& t) {
             VnBounce b;
             return b.ExamineMime(t.c_str()) ? std::to_string(b.get_BounceType()) : std::string("(failed)");
         }},
        {"Csv.LoadFromString",
         [](const std::string& t) {
             VnCsv c;
             c.put_HasColumnNames(true);
             return c.LoadFromString(t.c_str()) && c.getColumnName(0) ? std::string(c.getColumnName(0))
                                                                      : std::string("(failed)");
         }},
        {"HtmlToText.ToText",
         [](const std::string& t) {
             VnHtmlToText h;
             const char* out = h.toText(t.c_str());
             return out ? std::string(out) : std::string("(failed)");
         }},
        {"VnString.loadFile",
         [&dir](const std::string& t) {
             std::string path = dir + "/doc.txt";
             FILE* f = std::fopen(path.c_str(), "wb");
             std::fwrite(t.data(), 1, t.size(), f);
             std::fclose(f);
             VnString s;
             return s.loadFile(path.c_str(), "utf-8") ? std::string(s.getUtf8()) : std::string("(failed)");
         }},
    };
    const std::map<std::string, std::string> texts = {
        {"Csv.LoadFromString", "name,size\nx,1\n"},
        {"HtmlToText.ToText", "<html><body><p>Hello</p></body></html>"},
        {"VnString.loadFile", "plain text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto it = texts.find(c.name);
        const std::string doc = it == texts.end() ? mime : it->second;
        const std::string plain = c.read(doc);
        EXPECT_NE(plain, "(failed)");
        EXPECT_EQ(c.read(bom + doc), plain);
    }
    vorntest::removeTree(dir);
}

TEST(FacesTextArgs, NestedAndSecureArguments)
{
    // More arguments alive at once than the pool keeps.
    std::vector<std::unique_ptr<TextArg>> args;
    for (int i = 0; i < 20; ++i)
        args.emplace_back(new TextArg(("arg" + std::to_string(i)).c_str(), true));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(utf8Of(*args[i]), "arg" + std::to_string(i));
    args.clear();

    // A string the call made secure is not handed out again as secure, and
    // one whose other forms the call made shows none of them later.
    {
        TextArg a("secret", true);
        static_cast<XString&>(a).secure = true;
        TextArg b("wide", true);
        static_cast<XString&>(b).getWideStr();
        static_cast<XString&>(b).getAnsi();
    }
    for (int i = 0; i < 10; ++i) {
        TextArg c("next", true);
        XString& x = c;
        EXPECT_FALSE(x.secure);
        EXPECT_EQ(std::wstring(x.getWideStr()), L"next");
        EXPECT_EQ(std::string(x.getAnsi()), "next");
    }

    // A call made from a callback of another call on the same thread.
    VnProbe outer, inner;
    NestedCaller nested(inner);
    outer.put_EventCallbackObject(&nested);
    EXPECT_TRUE(outer.Steps("outer text", 5));
    EXPECT_EQ(nested.bad, 0);
    outer.put_EventCallbackObject(nullptr);
    std::string log = outer.lastErrorText();
    EXPECT_NE(log.find("  Steps:\n"), std::string::npos) << log;
}

// The caller's VnString is the call's text result in place: a text argument
// made from the same string still reads its old text.
TEST(FacesTextOut, ResultStringAlsoAnArgument)
{
    VnProbe p;
    VnString s;
    s.setStringUtf8("same string");
    ASSERT_TRUE(p.Echo(s.getString(), s));
    EXPECT_STREQ(s.getString(), "same string");
    std::string big(5000, 'b');
    ASSERT_TRUE(p.Echo(big.c_str(), s));
    EXPECT_EQ(std::string(s.getString()), big);
    ASSERT_TRUE(p.Echo("short", s));
    EXPECT_STREQ(s.getString(), "short");
    EXPECT_FALSE(p.Echo("fail", s));
}
