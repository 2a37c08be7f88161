// The implementation base: the frame of a public method, the log
// properties and renderings, reference counting and the holder, and the
// charset conversions, and the frame of a method that logs nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <cstring>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/ScopeOwners.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/ClsBase.h"
#include "frame/clsBaseHolder.h"

namespace {

// Lifetime tests compare this before and after a release to tell a dropped count from a real
// destruction. It is shared by the whole process and widgets in other tests raise it too, so a
// test that reads it sets it to 0 first.
std::atomic<int> g_destroyed{0};

// A small implementation class written the way every Cls<Name> is.
class ClsWidget : public ClsBase {
public:
    ~ClsWidget() override { ++g_destroyed; }

    bool Frobnicate(bool succeed)
    {
        // The lambda's result is both the return value and the source of the outcome line: true
        // logs "input: yes" and then "Success.", false logs "input: no", the error and then
        // "Failed.".
        return runMethod("Frobnicate", [&](LogBase& log) {
            log.LogData("input", succeed ? "yes" : "no");
            if (!succeed)
                log.LogError("Nothing to frobnicate.");
            return succeed;
        });
    }

    // The frame spelled out by hand, as methods that return early do.
    bool Manual(int n)
    {
        // The lock is declared before the context, so it is destroyed after it: the context is
        // left while the object is still locked. The outcome has to be logged before the return,
        // or it would land outside the context.
        CritSecExitor lock(this);
        LogContextExitor ctx(this, "Manual");
        m_log.LogDataLong("n", n);
        bool ok = n > 0;
        logSuccessFailure(ok);
        return ok;
    }

    bool RunOutOfMemory()
    {
        // The explicit return type is needed because the body has no return statement and would
        // otherwise be deduced as void, while the frame has to yield a bool.
        return runMethod("RunOutOfMemory", [](LogBase&) -> bool { throw std::bad_alloc(); });
    }

    bool ThrowOther()
    {
        return runMethod("ThrowOther", [](LogBase&) -> bool { throw std::runtime_error("x"); });
    }

    StringBuffer* MakeThing(bool succeed)
    {
        // With a pointer result the frame takes non-null as success and null as failure. The
        // caller owns the returned buffer and frees it with StringBuffer::deleteSb.
        return runMethod("MakeThing", [&](LogBase&) -> StringBuffer* {
            return succeed ? StringBuffer::createNewSB("thing") : nullptr;
        });
    }

    // Calls back into a public method of the same object (recursive lock).
    bool Outer()
    {
        // The "|| true" makes the result independent of the flag, so the call can be checked
        // without setting up verbose logging. What matters is that the nested accessor returns at
        // all while this thread already holds the lock.
        return runMethod("Outer", [&](LogBase&) { return get_VerboseLogging() || true; });
    }

    // Lets a test supply a method body inline, with the name that becomes the context in the log.
    // The body runs inside the frame, so it holds the object's lock for as long as it runs.
    template <typename F>
    bool Call(const char* name, F&& f)
    {
        return runMethod(name, std::forward<F>(f));
    }
};

// Reads through the public getter and returns its own copy of the text, so two renderings can be
// held and compared later. Reading does not start a new method log, which is why tests can call
// this repeatedly.
std::string lastText(ClsBase& obj)
{
    XString s;
    obj.get_LastErrorText(s);
    return s.getUtf8();
}

std::string lastXml(ClsBase& obj)
{
    XString s;
    obj.get_LastErrorXml(s);
    return s.getUtf8();
}

std::string lastHtml(ClsBase& obj)
{
    XString s;
    obj.get_LastErrorHtml(s);
    return s.getUtf8();
}

// The entry pairs of a method context as text lines at the given indent.
std::string entryLines(const std::string& indent, bool verbose)
{
    // The lines appear in this order in each method context. Date and version are asked from
    // ClsBase because they change with the build, while the architecture and language are
    // literals, so the exact comparisons hold on a 64-bit little endian target. A method directly
    // below the root needs an indent of four spaces.
    return indent + "DllDate: " + ClsBase::buildDateText() + "\n" + indent + "VornVersion: " +
           ClsBase::versionText() + "\n" + indent + "Architecture: Little Endian; 64-bit\n" + indent +
           "Language: Cocoa Objective-C\n" + indent + "VerboseLogging: " + (verbose ? "1" : "0") + "\n";
}

void setDebugFile(ClsBase& obj, const std::string& path)
{
    XString p;
    p.setFromUtf8(path.c_str());
    obj.put_DebugLogFilePath(p);
}

std::string fileText(const std::string& path)
{
    // The bytes are taken over as they are, without translating line endings, so a comparison also
    // notices a stray carriage return.
    std::vector<unsigned char> b = vorntest::readFile(path);
    return std::string(b.begin(), b.end());
}

using vorntest::hexOf;

// Heap object released through deleteSelf, as the faces do.
struct Widget {
    // The object starts with one reference, which this wrapper owns and gives back through
    // deleteSelf instead of a plain delete. Copying is forbidden because two wrappers would
    // release the same reference twice.
    ClsWidget* p;
    Widget() : p(new ClsWidget()) {}
    ~Widget() { p->deleteSelf(); }
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;
    ClsWidget& operator*() { return *p; }
    ClsWidget* operator->() { return p; }
};

// The language code is global to the process, so it must be put back even when an ASSERT leaves
// the test early. The destructor sets 0 and not the earlier value, so a guard nested in another
// would undo the outer one.
class ProgLangGuard {
public:
    explicit ProgLangGuard(int code) { ClsBaseI::setProgLang(code); }
    ~ProgLangGuard() { ClsBaseI::setProgLang(0); }
};

}  // namespace

TEST(ClsBaseFrame, EntryValues)
{
    // regex_match has to cover the whole string, so a version with three or five parts, or with a
    // suffix, fails.
    EXPECT_TRUE(std::regex_match(std::string(ClsBase::versionText()), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+")));
    EXPECT_GT(std::strlen(ClsBase::buildDateText()), 0u);
    XString v;
    Widget w;
    w->get_Version(v);
    EXPECT_STREQ(v.getUtf8(), ClsBase::versionText());
    const uint16_t probe = 1;
    // The first byte in memory of a 16-bit 1 is 1 on a little endian machine and 0 on a big endian
    // one. The architecture line in entryLines depends on it.
    ASSERT_EQ(*reinterpret_cast<const unsigned char*>(&probe), 1) << "expectations below assume little endian";
}

TEST(ClsBaseFrame, NewObject)
{
    Widget w;
    // Success is the starting value, before any method has run. The log of a new object still
    // renders its root as an opening and a closing line with nothing between.
    EXPECT_TRUE(w->get_LastMethodSuccess());
    EXPECT_EQ(w->getRefCount(), 1);
    EXPECT_EQ(w->m_classCode, 0);
    EXPECT_EQ(w->get_HeartbeatMs(), 0);
    EXPECT_EQ(w->get_PercentDoneScale(), 100);
    EXPECT_FALSE(w->get_VerboseLogging());
    EXPECT_EQ(lastText(*w), "VornLog:\n--VornLog\n");
}

TEST(ClsBaseFrame, FailedMethodRendersExactly)
{
    Widget w;
    EXPECT_FALSE(w->Frobnicate(false));
    // In plain text an error is a bare line without a tag, unlike the "input: no" pair above it.
    // The closing "--" line stands at the indent of its context's header.
    EXPECT_EQ(lastText(*w), "VornLog:\n  Frobnicate:\n" + entryLines("    ", false) +
                               "    input: no\n    Nothing to frobnicate.\n    Failed.\n  --Frobnicate\n--VornLog\n");
    // Contexts and tags become element names here. Both the logged error and the final "Failed."
    // are written as error elements, so the outcome of a failed method counts as an error too.
    EXPECT_EQ(lastXml(*w), std::string("<VornLog>\n  <Frobnicate>\n") + "    <DllDate>" + ClsBase::buildDateText() +
                              "</DllDate>\n    <VornVersion>" + ClsBase::versionText() +
                              "</VornVersion>\n    <Architecture>Little Endian; 64-bit</Architecture>\n"
                              "    <Language>Cocoa Objective-C</Language>\n    <VerboseLogging>0</VerboseLogging>\n"
                              "    <input>no</input>\n    <error>Nothing to frobnicate.</error>\n"
                              "    <error>Failed.</error>\n  </Frobnicate>\n</VornLog>\n");
    // Nesting is shown by blockquotes alone: no indent and no closing name, but a break after each
    // entry.
    EXPECT_EQ(lastHtml(*w), std::string("VornLog:<blockquote>\nFrobnicate:<blockquote>\n") + "DllDate: " +
                               ClsBase::buildDateText() + "<br>\nVornVersion: " + ClsBase::versionText() +
                               "<br>\nArchitecture: Little Endian; 64-bit<br>\nLanguage: Cocoa Objective-C<br>\n"
                               "VerboseLogging: 0<br>\ninput: no<br>\nNothing to frobnicate.<br>\nFailed.<br>\n"
                               "</blockquote>\n</blockquote>\n");
}

TEST(ClsBaseFrame, EachMethodReplacesTheLog)
{
    Widget w;
    EXPECT_FALSE(w->Frobnicate(false));
    // The expected text holds nothing of the failed call before it, so entering a method drops the
    // previous log instead of adding to it.
    EXPECT_TRUE(w->Frobnicate(true));
    EXPECT_EQ(lastText(*w), "VornLog:\n  Frobnicate:\n" + entryLines("    ", false) +
                               "    input: yes\n    Success.\n  --Frobnicate\n--VornLog\n");
    EXPECT_TRUE(w->Manual(2));
    EXPECT_EQ(lastText(*w), "VornLog:\n  Manual:\n" + entryLines("    ", false) +
                               "    n: 2\n    Success.\n  --Manual\n--VornLog\n");
    EXPECT_FALSE(w->Manual(0));
    // The hand-written frame has to treat 0 as a failure, since Manual succeeds for n > 0. A
    // search is enough here because the full layout was compared just above.
    EXPECT_NE(lastText(*w).find("    n: 0\n    Failed.\n  --Manual\n"), std::string::npos);
}

TEST(ClsBaseFrame, VerboseMethodIsTimed)
{
    Widget w;
    w->put_VerboseLogging(true);
    EXPECT_TRUE(w->get_VerboseLogging());
    EXPECT_TRUE(w->m_verboseLogging);
    EXPECT_TRUE(w->Frobnicate(true));
    std::string t = lastText(*w);
    // The elapsed time is optional in the pattern, as the number varies and a header without one
    // is accepted too. Both "Frobnicate:" and "Frobnicate(3ms):" pass.
    EXPECT_TRUE(std::regex_search(t, std::regex("^VornLog:\n  Frobnicate(\\([0-9]+ms\\))?:\n"))) << t;
    EXPECT_NE(t.find("    VerboseLogging: 1\n"), std::string::npos);
}

TEST(ClsBaseFrame, NoExceptionEscapes)
{
    Widget w;
    EXPECT_FALSE(w->RunOutOfMemory());
    // An allocation failure gets its own message and two numeric entries, and still ends with the
    // usual outcome line and a closed context.
    EXPECT_EQ(lastText(*w), "VornLog:\n  RunOutOfMemory:\n" + entryLines("    ", false) +
                               "    Memory allocation failed.\n    failurePoint: 0\n    numBytes: 0\n"
                               "    Failed.\n  --RunOutOfMemory\n--VornLog\n");
    EXPECT_FALSE(w->ThrowOther());
    // For another exception type just the end of the log is checked, so the wording of the lines
    // above it may change freely.
    std::string t = lastText(*w);
    EXPECT_NE(t.find("    Failed.\n  --ThrowOther\n--VornLog\n"), std::string::npos) << t;
    // The lock was released on the way out.
    std::thread other([&] { EXPECT_TRUE(w->Frobnicate(true)); });
    // The check needs a second thread: the lock is recursive, so this thread could enter again
    // even if the lock had been left held. In that case the join would hang rather than report a
    // failure.
    other.join();
}

TEST(ClsBaseFrame, ObjectResults)
{
    Widget w;
    StringBuffer* sb = w->MakeThing(true);
    ASSERT_NE(sb, nullptr);
    EXPECT_STREQ(sb->getString(), "thing");
    // The result is independent of the widget's log and lifetime, so the test frees it itself. The
    // null result further down needs no release.
    StringBuffer::deleteSb(sb);
    EXPECT_NE(lastText(*w).find("    Success.\n  --MakeThing\n"), std::string::npos);
    EXPECT_EQ(w->MakeThing(false), nullptr);
    EXPECT_NE(lastText(*w).find("    Failed.\n  --MakeThing\n"), std::string::npos);
    EXPECT_TRUE(w->Outer());
}

TEST(ClsBaseFrame, ObjectLockHeldForTheWholeCall)
{
    Widget w;
    std::atomic<bool> bodyDone{false};
    std::atomic<bool> otherSawDone{false};
    std::thread other;
    // The body starts a thread that wants the lock this call is holding. The join has to come
    // after Call returns: joined inside the body, each side would wait for the other.
    w->Call("Hold", [&](LogBase& log) {
        other = std::thread([&] {
            // Any locked accessor must wait for the method to finish.
            w->get_VerboseLogging();
            otherSawDone = bodyDone.load();
        });
        // Gives the other thread time to reach the accessor. Without the pause it might start so
        // late that it saw bodyDone set even if the accessor did not wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        log.LogInfo("working");
        // Set last and still under the lock, so a thread that gets the lock afterwards must read
        // true, while one that slipped in earlier would most likely read false.
        bodyDone = true;
        return true;
    });
    other.join();
    EXPECT_TRUE(otherSawDone);
}

TEST(ClsBaseFrame, InjectedStatusAndError)
{
    Widget w;
    // Builds a complete method log, entry lines included, without running a method body. The flag
    // decides between "Success." and "Failed.".
    w->injectStatus("DoThingAsync", true);
    EXPECT_EQ(lastText(*w), "VornLog:\n  DoThingAsync:\n" + entryLines("    ", false) +
                               "    Success.\n  --DoThingAsync\n--VornLog\n");
    w->injectStatus("DoThingAsync", false);
    EXPECT_NE(lastText(*w).find("    Failed.\n  --DoThingAsync\n"), std::string::npos);
    // Unlike injectStatus this writes the given message and no outcome line, so "Failed." is
    // missing from the expected text.
    w->injectError("DoThingAsync", "Could not create the task.");
    EXPECT_EQ(lastText(*w), "VornLog:\n  DoThingAsync:\n" + entryLines("    ", false) +
                               "    Could not create the task.\n  --DoThingAsync\n--VornLog\n");
    // A known code such as 2 gets its own message under the name SomethingAsync, while 99 falls
    // back to the general failure text.
    w->LogAxErr(2);
    EXPECT_NE(lastText(*w).find("    Cannot create CLS object.\n  --SomethingAsync\n"), std::string::npos);
    w->LogAxErr(99);
    EXPECT_NE(lastText(*w).find("    ActiveX Failure.\n"), std::string::npos);
}

TEST(ClsBaseFrame, EnterContextBase2WritesIntoAnotherLog)
{
    Widget w;
    w->put_VerboseLogging(true);
    Logger other;
    other.LogInfo("old");
    // The frame goes into the logger passed in, and its earlier "old" entry is gone from the
    // result. Nothing leaves this context automatically, so the test calls LeaveContext itself
    // before it renders.
    w->enterContextBase2("Task", other);
    w->logSuccessFailure2(false, other);
    other.LeaveContext();
    StringBuffer sb;
    other.getText(sb);
    // The other log is not verbose, so its context is untimed; the value
    // still comes from the object.
    EXPECT_EQ(std::string(sb.getString()),
              "VornLog:\n  Task:\n" + entryLines("    ", true) + "    Failed.\n  --Task\n--VornLog\n");
    // The object's own log must stay empty, which shows that neither the entry lines nor the
    // outcome were written to both logs.
    EXPECT_EQ(lastText(*w), "VornLog:\n--VornLog\n");
}

TEST(ClsBaseFrame, LanguageLines)
{
    Logger log;
    // This line comes first in the expected text and does not depend on the language code, which
    // is still unchanged here.
    ClsBase::LogMacProgLang(log);
    struct Case {
        int code;
        const char* expect;
    } cases[] = {{0, "pre C/C++"}, {10, "pre Ruby"}, {11, "pre Python 2.*"}, {12, "pre Perl"}, {13, "pre Java"},
                 {14, "pre PHP"},  {15, "pre Python 3.*"}, {16, "pre Tcl"}, {17, "pre C/C++"}};
    for (const Case& c : cases) {
        ProgLangGuard g(c.code);
        // The prefix is put before the language name within the value, so code 10 gives "Language:
        // pre Ruby". Both 0 and 17 give C/C++; the second shows the result for a code just past
        // the listed ones.
        ClsBase::LogProgLangX2("pre", log);
    }
    StringBuffer sb;
    log.getText(sb);
    std::string expect = "VornLog:\n  Language: Cocoa Objective-C\n";
    for (const Case& c : cases)
        expect += std::string("  Language: ") + c.expect + "\n";
    EXPECT_EQ(std::string(sb.getString()), expect + "--VornLog\n");
}

TEST(ClsBaseProperties, PercentDoneScale)
{
    // Each row pairs a value put in with the value read back. Below 10 the setter falls back to
    // 100 instead of raising to the limit, so 9 gives 100. Above 100000 it does cap, so 100001
    // gives 100000.
    struct Case {
        int in;
        int stored;
    } cases[] = {{-5, 100}, {0, 100}, {9, 100}, {10, 10}, {500, 500}, {100000, 100000}, {100001, 100000}};
    Widget w;
    for (const Case& c : cases) {
        w->put_PercentDoneScale(c.in);
        EXPECT_EQ(w->get_PercentDoneScale(), c.stored) << c.in;
    }
    // The heartbeat has no such range: a negative value is stored and returned unchanged.
    w->put_HeartbeatMs(-7);
    EXPECT_EQ(w->get_HeartbeatMs(), -7);
    w->put_LastMethodSuccess(false);
    EXPECT_FALSE(w->get_LastMethodSuccess());
}

TEST(ClsBaseProperties, LineEndingsFollowTheLanguageCode)
{
    Widget w;
    // The log is filled once, under the default code, and then rendered under many. Line endings
    // are therefore chosen when the log is rendered, not when the entries are made.
    w->Frobnicate(true);
    ASSERT_EQ(lastText(*w).find('\r'), std::string::npos);
    for (int code : {1, 2, 3, 4, 5, 264, 464, 564}) {
        ProgLangGuard g(code);
        EXPECT_TRUE(ClsBase::useCrlf()) << code;
        for (const std::string& r : {lastText(*w), lastXml(*w), lastHtml(*w)}) {
            EXPECT_NE(r.find("VornLog"), std::string::npos) << code;
            EXPECT_NE(r.find("\r\n"), std::string::npos) << code;
            // Looks for a line feed that follows something other than a carriage return, so one
            // bare line ending among many correct ones is enough to fail.
            EXPECT_EQ(std::regex_search(r, std::regex("[^\r]\n")), false) << code;
        }
    }
    // The values 6 and 263 sit right beside codes that do use CRLF, 5 and 264, so a range check
    // that is off by one shows up here.
    for (int code : {0, 6, 10, 263}) {
        ProgLangGuard g(code);
        EXPECT_FALSE(ClsBase::useCrlf()) << code;
        EXPECT_EQ(lastXml(*w).find('\r'), std::string::npos) << code;
    }
}

TEST(ClsBaseProperties, SaveLastError)
{
    std::string dir = vorntest::makeTempDir("vorn_clsbase");
    Widget w;
    w->Frobnicate(false);
    XString path;
    // A path of blanks is refused just like an empty one, which fits the trimming tested below:
    // nothing is left of it once the spaces are gone.
    path.setFromUtf8("   ");
    EXPECT_FALSE(w->SaveLastError(path));
    path.setFromUtf8("");
    EXPECT_FALSE(w->SaveLastError(path));

    std::string file = dir + "/last.xml";
    // Leading spaces and the trailing blank and tab must be stripped, because the file is then
    // read back under its plain name.
    path.setFromUtf8(("  " + file + " \t").c_str());
    // Taken before saving, so it serves twice: as the expected file content and as proof that
    // saving left the log unchanged.
    std::string before = lastXml(*w);
    EXPECT_TRUE(w->SaveLastError(path));
    EXPECT_EQ(fileText(file), before);
    // Saving is not a method: the log still shows the last call.
    EXPECT_EQ(lastXml(*w), before);
    vorntest::removeTree(dir);
}

TEST(ClsBaseProperties, DebugLogFilePathAndException)
{
    std::string dir = vorntest::makeTempDir("vorn_clsbase");
    std::string file = dir + "/dbg.log";
    Widget w;
    setDebugFile(*w, file);
    XString got;
    w->get_DebugLogFilePath(got);
    EXPECT_EQ(std::string(got.getUtf8()), file);

    w->Frobnicate(true);
    // The debug file is a running trace and not a rendering: it has no root lines, method names
    // start at the margin, and leaving a context writes "(leaveContext)" at the indent of its
    // entries instead of a "--" line with its name.
    EXPECT_EQ(fileText(file), "Frobnicate:\n" + entryLines("    ", false) +
                                  "    input: yes\n    Success.\n    (leaveContext)\n");
    XString ex;
    ex.setFromUtf8("something threw");
    w->LogException(ex);
    EXPECT_NE(lastText(*w).find("  Exception: something threw\n"), std::string::npos);

    XString empty;
    // An empty path clears the setting, and the getter has to overwrite the earlier path still
    // held in got.
    w->put_DebugLogFilePath(empty);
    w->get_DebugLogFilePath(got);
    EXPECT_TRUE(got.isEmpty());
    vorntest::removeTree(dir);
}

TEST(ClsBaseLife, ReferencesHolderAndOwner)
{
    // Set to zero because widgets destroyed by tests that ran earlier have already raised it. The
    // expected totals below run from 1 to 5 and build on one another.
    g_destroyed = 0;
    ClsWidget* a = new ClsWidget();
    EXPECT_EQ(a->getRefCount(), 1);
    {
        _clsBaseHolder h;
        h.holdReference(a);
        EXPECT_EQ(a->getRefCount(), 2);
        h.holdReference(a);  // already held: no second reference
        EXPECT_EQ(a->getRefCount(), 2);
        // Gives up the creator's reference and takes the count from 2 to 1. The holder's reference
        // keeps the object alive until the end of this block, where the counter goes to 1.
        a->deleteSelf();
        EXPECT_EQ(g_destroyed, 0);
        EXPECT_EQ(h.getClsBasePtr(), a);
    }
    EXPECT_EQ(g_destroyed, 1);

    // setClsBasePtr adopts the caller's reference; a second object replaces
    // (and releases) the first.
    _clsBaseHolder* h = _clsBaseHolder::createNewObject();
    ASSERT_NE(h, nullptr);
    ClsWidget* b = new ClsWidget();
    ClsWidget* c = new ClsWidget();
    // The count stays at 1 because the reference is handed over, unlike holdReference, which adds
    // one. The test must therefore not call deleteSelf on b or c.
    h->setClsBasePtr(b);
    EXPECT_EQ(b->getRefCount(), 1);
    // Passing null is ignored: the holder keeps b instead of releasing it.
    h->setClsBasePtr(nullptr);
    EXPECT_EQ(h->getClsBasePtr(), b);
    h->setClsBasePtr(c);
    EXPECT_EQ(g_destroyed, 2);
    // Releases c, the object held at this point, which brings the total to 3. Object b was already
    // destroyed when c replaced it.
    delete h;
    EXPECT_EQ(g_destroyed, 3);

    {
        _clsOwner owner;
        // The owner takes over the single reference of the new object through a plain assignment
        // and releases it at the end of the block.
        owner.m_cls = new ClsWidget();
    }
    EXPECT_EQ(g_destroyed, 4);

    // A damaged object is neither released by deleteSelf nor by a holder.
    ClsWidget* d = new ClsWidget();
    // The magic value marks a live object. With another value in place deleteSelf leaves the count
    // alone, so it is still 1 below.
    d->m_clsMagic = 0x12345678;
    d->deleteSelf();
    EXPECT_EQ(d->getRefCount(), 1);
    {
        _clsBaseHolder hd;
        // The mark is restored just long enough for the holder to take its reference, which makes
        // the count 2, and then damaged again. The holder's destructor thus meets a damaged object
        // and has to leave the count at 2.
        d->m_clsMagic = ClsBaseI::kMagic;
        hd.holdReference(d);
        d->m_clsMagic = 0x12345678;
    }
    EXPECT_EQ(d->getRefCount(), 2);
    // With the mark back in place two releases are needed, one for the creator's reference and one
    // for the holder's. They take the count from 2 to 0, and the object is destroyed once.
    d->m_clsMagic = ClsBaseI::kMagic;
    d->deleteSelf();
    d->deleteSelf();
    EXPECT_EQ(g_destroyed, 5);
}

TEST(ClsBaseLife, CheckClsArg)
{
    Widget w;
    Widget arg;
    Logger& log = w->m_log;
    // The valid argument is checked inside a real method call. The damaged one below uses a
    // context entered by hand, so that the exact text can be compared without entry lines.
    bool good = w->Call("Combine", [&](LogBase& l) { return ClsBase::checkClsArg(*arg, l); });
    EXPECT_TRUE(good);

    arg->m_clsMagic = 0;
    log.ClearLog();
    log.EnterContext("Combine", true);
    // On failure the check logs the error and also leaves the current context, so a method can
    // return straight away. That is why this test has no LeaveContext of its own.
    EXPECT_FALSE(ClsBase::checkClsArg(*arg, log));
    // The method's context was left: the next line lands in the root.
    log.LogInfo("after");
    StringBuffer sb;
    log.getText(sb);
    EXPECT_EQ(std::string(sb.getString()),
              "VornLog:\n  Combine:\n    Invalid Vorn object arg.\n  --Combine\n  after\n--VornLog\n");
    // Has to be restored before the wrapper goes out of scope: deleteSelf does not release an
    // object with a wrong mark, and the argument would leak.
    arg->m_clsMagic = ClsBaseI::kMagic;
}

TEST(ClsBaseCharset, DbToXString)
{
    // The base64 and hex names turn the bytes into encoded text; the others decode them as
    // characters. UTF-16 is read low byte first: 3d d8 00 de gives the units D83D and DE00, a
    // surrogate pair for U+1F600, which is f0 9f 98 80 in UTF-8.
    struct Case {
        const char* name;
        const char* charset;
        std::string bytesHex;
        const char* expect;
    } cases[] = {
        {"base64", "base64", "616263", "YWJj"},
        {"hex", "hex", "00ff10", "00FF10"},
        {"utf-8 unchanged", "utf-8", "c3a9f09f9880", "\xC3\xA9\xF0\x9F\x98\x80"},
        {"latin-1", "iso-8859-1", "e9", "\xC3\xA9"},
        {"upper-case name", "ISO-8859-1", "e9", "\xC3\xA9"},
        {"windows-1252 euro", "windows-1252", "80", "\xE2\x82\xAC"},
        {"utf-16 pair", "utf-16", "3dd800de", "\xF0\x9F\x98\x80"},
    };
    LogNull log;
    for (const Case& c : cases) {
        std::vector<unsigned char> b = vorntest::fromHex(c.bytesHex);
        DataBuffer db;
        db.append(b.data(), static_cast<unsigned>(b.size()));
        XString out;
        // The old content must be replaced and not appended to, or each comparison below would
        // start with "old".
        out.setFromUtf8("old");
        EXPECT_TRUE(ClsBase::dbToXString(c.charset, db, out, log)) << c.name;
        std::string got = out.getUtf8();
        // Hex digits may come in either case, so they are raised to upper case before the
        // comparison. The cast to unsigned char is needed because toupper is undefined for
        // negative values other than EOF.
        if (std::string(c.charset) == "hex") {
            for (char& ch : got)
                ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        }
        EXPECT_EQ(got, c.expect) << c.name;
    }
}

TEST(ClsBaseCharset, XStringToDb)
{
    // A "bom:" prefix, in upper or lower case, puts the byte order mark in front: ef bb bf for
    // UTF-8, ff fe for UTF-16. The euro sign has no place in Latin-1, so its result 80 shows that
    // windows-1252 is used for iso-8859-1.
    struct Case {
        const char* name;
        const char* charset;
        const char* utf8;
        const char* hex;
    } cases[] = {
        {"utf-8", "utf-8", "abc", "616263"},
        {"bom prefix", "bom:utf-8", "abc", "efbbbf616263"},
        {"bom prefix any case", "BOM:UTF-8", "abc", "efbbbf616263"},
        {"latin-1 written as windows-1252", "iso-8859-1", "\xE2\x82\xAC\xC3\xA9", "80e9"},
        {"utf-16 surrogate pair", "utf-16", "\xF0\x9F\x98\x80", "3dd800de"},
        {"utf-16 with mark", "bom:utf-16", "A", "fffe4100"},
        {"utf-16be", "utf-16be", "\xF0\x9F\x98\x80", "d83dde00"},
    };
    for (const Case& c : cases) {
        Logger log;
        // Conversion warnings appear in verbose logs, so it is switched on here. An empty log then
        // shows that the conversion was complete, and not merely silent.
        log.m_verbose = true;
        XString s;
        s.setFromUtf8(c.utf8);
        DataBuffer out;
        // Stale bytes show whether the output is cleared first: left in place, they would stand
        // before the expected hex.
        out.appendStr("stale");
        EXPECT_TRUE(ClsBase::xstringToDb(c.charset, s, out, log)) << c.name;
        EXPECT_EQ(hexOf(out), c.hex) << c.name;
        StringBuffer t;
        log.getText(t);
        EXPECT_EQ(std::string(t.getString()), "VornLog:\n--VornLog\n") << c.name;
    }
}

TEST(ClsBaseCharset, IncompleteConversionIsReported)
{
    XString s;
    // Three characters in four bytes of UTF-8, which explains the "szUtf8: 4" below. The middle
    // one has no US-ASCII form, so the conversion cannot be complete.
    s.setFromUtf8("a\xC3\xA9z");
    DataBuffer out;

    Logger quiet;
    // The result is false even though nothing is logged. Callers have to look at the return value,
    // since a log that is not verbose gives no hint.
    EXPECT_FALSE(ClsBase::xstringToDb("us-ascii", s, out, quiet));
    StringBuffer t;
    quiet.getText(t);
    EXPECT_EQ(std::string(t.getString()), "VornLog:\n--VornLog\n");

    Logger verbose;
    verbose.m_verbose = true;
    EXPECT_FALSE(ClsBase::xstringToDb("us-ascii", s, out, verbose));
    verbose.getText(t);
    // The output size is taken from the buffer itself, so the test does not fix what is written,
    // if anything, for the character that cannot be converted.
    EXPECT_EQ(std::string(t.getString()),
              "VornLog:\n  Warning: Character encoding conversion not completely successful.\n"
              "  charset: us-ascii\n  szUtf8: 4\n  outSize: " +
                  std::to_string(out.getSize()) + "\n--VornLog\n");

    Logger log;
    log.EnterContext("Method", true);
    // With both flags true the failure writes its details, then "Failed.", and leaves the method's
    // context. The next entry therefore lands in the root, as the last check shows.
    EXPECT_FALSE(ClsBase::prepInputString2("us-ascii", s, out, true, true, log));
    log.LogInfo("after");
    log.getText(t);
    std::string r = t.getString();
    EXPECT_NE(r.find("  Method:\n    Character encoding conversion failed.\n    NumCharsIn: "), std::string::npos) << r;
    EXPECT_NE(r.find("\n    Charset: us-ascii\n    ConvertedToNumBytes: "), std::string::npos) << r;
    EXPECT_NE(r.find("    Failed.\n  --Method\n  after\n--VornLog\n"), std::string::npos) << r;

    Logger plain;
    plain.EnterContext("Method", true);
    // With both flags false the details are still logged, but there is no outcome line, so a
    // caller can add its own.
    EXPECT_FALSE(ClsBase::prepInputString2("us-ascii", s, out, false, false, plain));
    plain.getText(t);
    r = t.getString();
    EXPECT_EQ(r.find("Failed."), std::string::npos) << r;
    EXPECT_NE(r.find("ConvertedToNumBytes"), std::string::npos);

    Logger fine;
    EXPECT_TRUE(ClsBase::prepInputString2("utf-8", s, out, true, true, fine));
    // The buffer still held the result of failed conversions, so an exact match also shows that it
    // was replaced. The text is already UTF-8 and passes through byte for byte.
    EXPECT_EQ(hexOf(out), "61c3a97a");
}

TEST(ClsBaseCharset, SecureTextGivesSecureBytes)
{
    XString pw;
    // Marked before the text goes in. The output buffer is never marked by the test, so its secure
    // state must have been carried over by the conversion.
    pw.secure = true;
    pw.setFromUtf8("s3cret");
    DataBuffer out;
    LogNull log;
    EXPECT_TRUE(ClsBase::xstringToDb("utf-8", pw, out, log));
    EXPECT_TRUE(out.isSecure());
}

// Several threads on several objects share one debug file; every line must
// arrive whole, exactly once, and in each thread's order.
TEST(ClsBaseDebugFile, ConcurrentObjectsAndThreads)
{
    std::string dir = vorntest::makeTempDir("vorn_clsbase_mt");
    std::string file = dir + "/shared.log";
    const int kObjects = 4;
    const int kThreadsPerObject = 3;
    const int kCalls = 150;
    // Long enough that a line written in several pieces would probably be cut by another thread's
    // output. The mark appended at the end shows that the tail arrived as well.
    const std::string blob(9000, 'x');

    std::vector<ClsWidget*> objs;
    XString p;
    p.setFromUtf8(file.c_str());
    for (int i = 0; i < kObjects; ++i) {
        objs.push_back(new ClsWidget());
        objs.back()->put_DebugLogFilePath(p);
    }
    std::vector<std::thread> threads;
    for (int o = 0; o < kObjects; ++o) {
        for (int t = 0; t < kThreadsPerObject; ++t) {
            // The loop counters o and t are captured by value because they change while the
            // threads run. Everything else is taken by reference and outlives the threads, which
            // are joined further down.
            threads.emplace_back([&, o, t] {
                for (int i = 0; i < kCalls; ++i) {
                    std::string mark = "o" + std::to_string(o) + "-t" + std::to_string(t) + "-i" + std::to_string(i);
                    objs[o]->Call("Work", [&](LogBase& log) {
                        log.EnterContext("step", true);
                        log.LogData("mark", mark.c_str());
                        // Every tenth call adds the long line: i = 0, 10, up to 140, which makes
                        // 15 of each thread's 150 calls.
                        if (i % 10 == 0)
                            log.LogData("blob", (blob + mark).c_str());
                        log.LeaveContext();
                        return true;
                    });
                }
            });
        }
    }
    for (std::thread& th : threads)
        th.join();

    std::string content = fileText(file);
    ASSERT_FALSE(content.empty());
    ASSERT_EQ(content.back(), '\n');
    std::map<std::string, int> kinds;
    std::map<std::string, int> nextIndex;
    int blobs = 0;
    int bad = 0;
    const std::string entry = entryLines("    ", false);
    size_t pos = 0;
    std::regex markRe("        mark: (o[0-9]+-t[0-9]+)-i([0-9]+)");
    while (pos < content.size()) {
        size_t nl = content.find('\n', pos);
        std::string line = content.substr(pos, nl - pos);
        pos = nl + 1;
        std::smatch m;
        if (std::regex_match(line, m, markRe)) {
            int idx = std::stoi(m[2]);
            // A thread seen for the first time gets 0 from the map, so its first mark must have
            // index 0. After a mismatch the expectation moves on from the index found: if 5 is
            // lost, 6 is reported once and 7 is accepted again.
            int& expect = nextIndex[m[1]];
            EXPECT_EQ(idx, expect) << line;
            expect = idx + 1;
            continue;
        }
        if (line.compare(0, 14, "        blob: ") == 0) {
            std::string rest = line.substr(14);
            // The line must hold the whole blob followed directly by a mark whose index ends in 0,
            // since just those calls write one. A cut or mixed line counts as bad.
            if (rest.compare(0, blob.size(), blob) == 0 &&
                std::regex_match(rest.substr(blob.size()), std::regex("o[0-9]+-t[0-9]+-i[0-9]*0")))
                ++blobs;
            else
                ++bad;
            continue;
        }
        // Entry lines are recognised by looking them up with their line feed in the expected
        // block. Empty lines are excluded, as a lone line feed would be found there too.
        if (line == "Work:" || line == "    step:" || line == "    Success." || line == "    (leaveContext)" ||
            line == "        (leaveContext)" || (!line.empty() && entry.find(line + "\n") != std::string::npos))
            ++kinds[line];
        else
            ++bad;
    }
    // That is 4 * 3 * 150 = 1800 calls. Each kind of line must occur exactly that often, so both a
    // lost and a doubled line are noticed; the blobs come to 180.
    const int calls = kObjects * kThreadsPerObject * kCalls;
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(kinds["Work:"], calls);
    EXPECT_EQ(kinds["    step:"], calls);
    EXPECT_EQ(kinds["    Success."], calls);
    EXPECT_EQ(kinds["    (leaveContext)"], calls);
    EXPECT_EQ(kinds["        (leaveContext)"], calls);
    EXPECT_EQ(kinds["    Language: Cocoa Objective-C"], calls);
    EXPECT_EQ(blobs, calls / 10);
    EXPECT_EQ(static_cast<int>(nextIndex.size()), kObjects * kThreadsPerObject);
    for (const auto& kv : nextIndex)
        EXPECT_EQ(kv.second, kCalls) << kv.first;

    // Each object's own log shows one call only.
    for (ClsWidget* w : objs) {
        std::string t = lastText(*w);
        // The count is made up of the root's two lines, the method's two, five entry lines, the
        // step's two, the mark and "Success.". There is no blob, because whichever thread came
        // last ended with i = 149.
        EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 13) << t;
        w->deleteSelf();
    }
    vorntest::removeTree(dir);
}

// ---- the frame of a quiet method ----
//
// A method that logs nothing past its entry lines keeps its frame unbuilt
// until the log is read or written. Every rendering, the saved XML and the
// debug file must read exactly as if the frame had been built at once: each
// case runs on a quiet object and on one with a debug file (whose frames are
// built at once) and their logs are compared after every step.

namespace {

class ClsGadget : public ClsBase {
public:
    bool Quiet(bool ok)
    {
        return runMethod("Quiet", [&](LogBase&) { return ok; });
    }
    // A getter's frame: no outcome line.
    bool NoOutcome()
    {
        // The false argument leaves out the outcome line, although the result is still returned to
        // the caller.
        return runMethodFrame("NoOutcome", false, [](LogBase&) { return true; });
    }
    bool Logs()
    {
        // Returns what LogData returns, so the outcome line depends on that result. The entry
        // itself is what makes the method leave the quiet path.
        return runMethod("Logs", [](LogBase& log) { return log.LogData("key", "value"); });
    }
    bool Nested()
    {
        return runMethod("Nested", [](LogBase& log) {
            LogContextExitor inner(log, "inner");
            log.LogInfo("deep");
            return true;
        });
    }
    // Reads its own log half way, then logs more.
    bool ReadsMidCall(std::string& seen)
    {
        // The getter runs inside the method on the same object and relies on the recursive lock.
        // It has to show a frame that is still open, and later entries must still land in that
        // same context.
        return runMethod("ReadsMidCall", [&](LogBase& log) {
            XString t;
            get_LastErrorText(t);
            seen = t.getUtf8();
            log.LogInfo("after the read");
            return true;
        });
    }
    bool ClearsInside()
    {
        return runMethod("ClearsInside", [](LogBase& log) {
            // Removes the method's own context while the frame around it is still running. The
            // outcome line and the final leave then work on a log that no longer holds it.
            log.ClearLog();
            log.LogInfo("fresh");
            return true;
        });
    }
    // Leaves its own context early, as checkClsArg does.
    bool LeavesEarly()
    {
        // The "&& false" makes the result false whatever LeaveContext returns, and still lets it
        // run. The frame's own leave at the end then finds its context already closed.
        return runMethodFrame("LeavesEarly", false, [](LogBase& log) { return log.LeaveContext() && false; });
    }
    bool Named(const char* name)
    {
        return runMethod(name, [](LogBase&) { return true; });
    }
    bool PushesVerbose()
    {
        return runMethod("PushesVerbose", [](LogBase& log) {
            log.pushVerboseLogging(true);
            log.LogInfo("detail");
            log.popVerboseLogging();
            return true;
        });
    }
    bool SetsDebugFile(const std::string& path)
    {
        // By the time the path is set the entry lines are already logged, so the file gets neither
        // the header nor those lines, but it does get what follows.
        return runMethod("SetsDebugFile", [&](LogBase& log) {
            XString p;
            p.setFromUtf8(path.c_str());
            put_DebugLogFilePath(p);
            log.LogData("inside", "1");
            return true;
        });
    }
};

// Works like Widget and owns the single starting reference. It declares no copy control, so it
// must not be copied: both copies would release the same object.
struct Gadget {
    ClsGadget* p = new ClsGadget();
    ~Gadget() { p->deleteSelf(); }
    ClsGadget* operator->() { return p; }
};

// Elapsed times of verbose contexts differ from run to run.
std::string untimed(const std::string& s)
{
    // Removes times such as "(12ms)" from the text and the HTML and ms="12" from the XML. Without
    // this, two runs of a verbose method could differ by a millisecond.
    return std::regex_replace(std::regex_replace(s, std::regex("\\([0-9]+ms\\)"), ""), std::regex(" ms=\"[0-9]+\""),
                              "");
}

using Step = std::function<void(ClsGadget&)>;

struct FrameCase {
    const char* name;
    std::vector<Step> steps;
};

// Plain functions, so that the table below can list them as steps by name, several times in one
// case.
void quiet(ClsGadget& g) { g.Quiet(true); }
void failing(ClsGadget& g) { g.Quiet(false); }

// Each case is a list of steps, and the steps of a case run in order on the same object. State
// left by one step, such as a cleared log or an extra leave, is therefore part of what the next
// one tests.
const std::vector<FrameCase>& frameCases()
{
    static const std::vector<FrameCase> cases = {
        {"succeeds", {quiet}},
        {"fails", {failing}},
        {"withoutOutcome", {[](ClsGadget& g) { g.NoOutcome(); }}},
        {"repeated", {quiet, failing, quiet, [](ClsGadget& g) { g.NoOutcome(); }, quiet}},
        {"logsAfterTheEntryLines", {quiet, [](ClsGadget& g) { g.Logs(); }, quiet}},
        {"nestedContext", {[](ClsGadget& g) { g.Nested(); }, quiet}},
        {"readsItsOwnLog",
         {[](ClsGadget& g) {
             std::string seen;
             // Runs for both the quiet and the eager object. The text must end with a closing line
             // for the method although it is still running, and without an outcome line, as none
             // has been logged yet.
             g.ReadsMidCall(seen);
             EXPECT_EQ(seen, "VornLog:\n  ReadsMidCall:\n" + entryLines("    ", false) + "  --ReadsMidCall\n--VornLog\n");
         }}},
        {"clearsInside", {[](ClsGadget& g) { g.ClearsInside(); }, quiet}},
        {"leavesEarly", {[](ClsGadget& g) { g.LeavesEarly(); }, quiet, [](ClsGadget& g) { g.LeavesEarly(); }}},
        {"entryOutsideAnyMethod",
         {quiet, [](ClsGadget& g) { g.mlog().LogInfo("outside"); }, [](ClsGadget& g) { g.mlog().LogData("n", "2"); }}},
        {"contextOutsideAnyMethod",
         {quiet, [](ClsGadget& g) {
              g.mlog().EnterContext("loose", true);
              g.mlog().LogInfo("in loose");
              g.mlog().LeaveContext();
          }}},
        {"extraLeaves", {quiet, [](ClsGadget& g) { g.mlog().LeaveContext(); }, [](ClsGadget& g) { g.mlog().LeaveContext(); }}},
        {"clearAfterCall", {quiet, [](ClsGadget& g) { g.mlog().ClearLog(); }}},
        {"injected",
         {[](ClsGadget& g) { g.injectStatus("QuietAsync", true); }, [](ClsGadget& g) { g.injectError("Other", "no"); }}},
        {"nameFreedBeforeTheRead",
         {[](ClsGadget& g) {
              // The name is overwritten as soon as the call returns and before the log is read. A
              // frame that kept just the pointer to it would render a row of x characters or
              // worse.
              std::string name = "Dynamic" + std::to_string(41 + 1);
              g.Named(name.c_str());
              name.assign(name.size(), 'x');
          }}},
        {"longName", {[](ClsGadget& g) { g.Named(std::string(80, 'N').c_str()); }, quiet}},
        {"emptyName", {[](ClsGadget& g) { g.Named(""); }}},
        {"verboseBetweenQuietCalls",
         {quiet,
          [](ClsGadget& g) {
              // Switched off again within the same step, so the next quiet call starts from a
              // verbose frame that was already closed.
              g.put_VerboseLogging(true);
              g.Quiet(true);
              g.put_VerboseLogging(false);
          },
          quiet}},
        {"verbosePushedInside", {[](ClsGadget& g) { g.PushesVerbose(); }, quiet}},
    };
    return cases;
}

class QuietFrame : public ::testing::TestWithParam<FrameCase> {
protected:
    // Each case gets its own directory, so that the files of cases running side by side do not
    // mix.
    void SetUp() override { m_dir = vorntest::makeTempDir("vorn_quiet_frame"); }
    void TearDown() override { vorntest::removeTree(m_dir); }
    std::string m_dir;
};

TEST_P(QuietFrame, ReadsAsIfBuiltAtOnce)
{
    Gadget quietObj, eagerObj;
    // This setting is the one difference between the two objects. It has to be made before the
    // first step, or that step would run quietly on both.
    setDebugFile(*eagerObj.p, m_dir + "/eager.log");
    XString quietSave, eagerSave;
    quietSave.setFromUtf8((m_dir + "/quiet.xml").c_str());
    eagerSave.setFromUtf8((m_dir + "/eager.xml").c_str());
    int i = 0;
    for (const Step& step : GetParam().steps) {
        // Adds the step's number to the messages of failures in this round, since all steps of a
        // case share the same checks.
        SCOPED_TRACE("step " + std::to_string(i++));
        step(*quietObj.p);
        step(*eagerObj.p);
        EXPECT_EQ(quietObj->get_LastMethodSuccess(), eagerObj->get_LastMethodSuccess());
        EXPECT_EQ(untimed(lastText(*quietObj.p)), untimed(lastText(*eagerObj.p)));
        EXPECT_EQ(untimed(lastXml(*quietObj.p)), untimed(lastXml(*eagerObj.p)));
        EXPECT_EQ(untimed(lastHtml(*quietObj.p)), untimed(lastHtml(*eagerObj.p)));
        // Asserted rather than expected, because after a failed save the comparison below would
        // read a missing file or one left from the step before.
        ASSERT_TRUE(quietObj->SaveLastError(quietSave));
        ASSERT_TRUE(eagerObj->SaveLastError(eagerSave));
        EXPECT_EQ(untimed(fileText(m_dir + "/quiet.xml")), untimed(fileText(m_dir + "/eager.xml")));
    }
}

// The case name becomes part of the test's name, so it must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, QuietFrame, ::testing::ValuesIn(frameCases()),
                         [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

TEST(QuietFrameText, QuietCallsRenderExactly)
{
    Gadget g;
    EXPECT_TRUE(g->Quiet(true));
    EXPECT_EQ(lastText(*g.p), "VornLog:\n  Quiet:\n" + entryLines("    ", false) + "    Success.\n  --Quiet\n--VornLog\n");
    EXPECT_FALSE(g->Quiet(false));
    EXPECT_EQ(lastText(*g.p), "VornLog:\n  Quiet:\n" + entryLines("    ", false) + "    Failed.\n  --Quiet\n--VornLog\n");
    EXPECT_TRUE(g->NoOutcome());
    EXPECT_EQ(lastText(*g.p), "VornLog:\n  NoOutcome:\n" + entryLines("    ", false) + "  --NoOutcome\n--VornLog\n");
    // Reading the log twice, or reading it and calling again, changes nothing.
    EXPECT_EQ(lastText(*g.p), "VornLog:\n  NoOutcome:\n" + entryLines("    ", false) + "  --NoOutcome\n--VornLog\n");
    // Written after the method has ended, so it belongs to the root and follows the method's
    // closing line. It also must not wipe the log of the finished call.
    g->mlog().LogInfo("after");
    EXPECT_EQ(lastText(*g.p), "VornLog:\n  NoOutcome:\n" + entryLines("    ", false) + "  --NoOutcome\n  after\n--VornLog\n");
}

// A debug file set during a quiet call gets the lines from then on, at the
// depth of the method's context; the tree holds the whole call.
TEST(QuietFrameText, DebugFileSetDuringACall)
{
    std::string dir = vorntest::makeTempDir("vorn_quiet_frame");
    std::string file = dir + "/late.log";
    Gadget g;
    EXPECT_TRUE(g->Quiet(true));
    EXPECT_TRUE(g->SetsDebugFile(file));
    EXPECT_EQ(fileText(file), "    inside: 1\n    Success.\n    (leaveContext)\n");
    EXPECT_EQ(lastText(*g.p),
              "VornLog:\n  SetsDebugFile:\n" + entryLines("    ", false) + "    inside: 1\n    Success.\n  --SetsDebugFile\n--VornLog\n");
    // From now on every entry is written at once.
    EXPECT_TRUE(g->Quiet(true));
    // The file is appended to: the lines of the first call stay in front, and this call writes its
    // header and entry lines as well.
    EXPECT_EQ(fileText(file), "    inside: 1\n    Success.\n    (leaveContext)\nQuiet:\n" + entryLines("    ", false) +
                                  "    Success.\n    (leaveContext)\n");
    vorntest::removeTree(dir);
}

// With a debug file every call writes its lines at once, whatever state the
// log was left in (cleared, read, written outside a method).
TEST(QuietFrameText, DebugFileGetsEveryCall)
{
    std::string dir = vorntest::makeTempDir("vorn_quiet_frame");
    std::string file = dir + "/every.log";
    Gadget g;
    setDebugFile(*g.p, file);
    const std::string call = "Quiet:\n" + entryLines("    ", false) + "    Success.\n    (leaveContext)\n";
    // Collects everything the file should hold so far. The whole file is compared after each call,
    // so a line written late, twice or in the wrong place shows at once.
    std::string want;
    const std::vector<std::function<void()>> before = {
        [] {},
        [&] { g->mlog().ClearLog(); },
        [&] { lastText(*g.p); },
        [&] {
            // Logged outside a method, so the line has no indent. It is expected ahead of the next
            // call's lines.
            g->mlog().LogInfo("loose");
            want += "loose\n";
        },
    };
    for (const auto& b : before) {
        b();
        EXPECT_TRUE(g->Quiet(true));
        want += call;
        EXPECT_EQ(fileText(file), want);
    }
    vorntest::removeTree(dir);
}

// Every line of a rendering belongs to a balanced tree of contexts.
bool balanced(const std::string& t)
{
    // The names of the contexts that are open at the current line, outermost first. Its size is
    // also the depth at which the next ordinary line must stand.
    std::vector<std::string> open;
    size_t pos = 0;
    while (pos < t.size()) {
        size_t nl = t.find('\n', pos);
        if (nl == std::string::npos)
            return false;
        std::string line = t.substr(pos, nl - pos);
        pos = nl + 1;
        size_t ind = line.find_first_not_of(' ');
        // Each level is two spaces deep, so an odd indent is wrong, and so is one deeper than the
        // contexts that are open.
        if (ind == std::string::npos || ind % 2 != 0 || ind / 2 > open.size())
            return false;
        std::string body = line.substr(ind);
        // A closing line stands one level above the entries it ends. With VornLog and Quiet open
        // the size is 2, so "  --Quiet" has depth 1 = 2 - 1 and closes the innermost context; the
        // name has to match as well.
        if (ind / 2 < open.size() && body == "--" + open.back() && ind / 2 == open.size() - 1) {
            open.pop_back();
            continue;
        }
        if (ind / 2 != open.size())
            return false;
        // A header ends in a colon and holds no ": ", which tells "Quiet:" from an entry such as
        // "DllDate: ..." with its value on the same line.
        if (body.size() > 1 && body.back() == ':' && body.find(": ") == std::string::npos)
            open.push_back(body.substr(0, body.size() - 1));
    }
    // Anything still open means that a closing line is missing, so a text cut off in the middle
    // fails here.
    return open.empty();
}

// The method's thread moves the quiet frame without the log's lock while a
// worker writes into the same log and another thread reads it.
TEST(QuietFrameThreads, WorkerWritesAndReadersDuringQuietCalls)
{
    Gadget g;
    std::atomic<bool> stop{false};
    std::atomic<int> unbalanced{0};
    std::thread worker([&] {
        int i = 0;
        while (!stop.load()) {
            g->mlog().LogInfo("worker");
            if (++i % 7 == 0) {
                // The context closes at the end of the if block, so the worker's own nesting is
                // balanced and an unbalanced text would point to the log.
                LogContextExitor c(g->mlog(), "work");
                g->mlog().LogData("i", "7");
            }
        }
    });
    std::thread reader([&] {
        while (!stop.load()) {
            // Counted here and compared once after the joins, so a fault that occurs many times
            // gives a single failure. The XML is read for the extra concurrent access, and its
            // content is not checked.
            if (!balanced(lastText(*g.p)))
                ++unbalanced;
            lastXml(*g.p);
        }
    });
    for (int i = 0; i < 20000; ++i) {
        // Two of three calls succeed, and each fifth round adds a call without an outcome line, so
        // frames of different shapes follow one another while the other threads are active.
        g->Quiet(i % 3 != 0);
        if (i % 5 == 0)
            g->NoOutcome();
    }
    // Both loops end on this flag. The joins have to come before the Gadget is destroyed, since
    // the two threads still use its log.
    stop = true;
    worker.join();
    reader.join();
    EXPECT_EQ(unbalanced.load(), 0);
    // With the other threads gone, one more call must show exactly its own frame, without a
    // leftover worker entry or an open context.
    EXPECT_TRUE(g->Quiet(true));
    EXPECT_EQ(lastText(*g.p), "VornLog:\n  Quiet:\n" + entryLines("    ", false) + "    Success.\n  --Quiet\n--VornLog\n");
}

}  // namespace
