// The frame of a method that logs nothing past its entry lines is kept
// unbuilt until the log is read or written. Every rendering, the saved XML
// and the debug file must read exactly as if the frame had been built at
// once: each case runs on a quiet object and on one with a debug file (whose
// frames are built at once) and their logs are compared after every step.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "VornTestSupport.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/ClsBase.h"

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
        return runMethodFrame("NoOutcome", false, [](LogBase&) { return true; });
    }
    bool Logs()
    {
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
            log.ClearLog();
            log.LogInfo("fresh");
            return true;
        });
    }
    // Leaves its own context early, as checkClsArg does.
    bool LeavesEarly()
    {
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
        return runMethod("SetsDebugFile", [&](LogBase& log) {
            XString p;
            p.setFromUtf8(path.c_str());
            put_DebugLogFilePath(p);
            log.LogData("inside", "1");
            return true;
        });
    }
};

struct Gadget {
    ClsGadget* p = new ClsGadget();
    ~Gadget() { p->deleteSelf(); }
    ClsGadget* operator->() { return p; }
};

std::string text(ClsBase& o)
{
    XString s;
    o.get_LastErrorText(s);
    return s.getUtf8();
}

std::string xml(ClsBase& o)
{
    XString s;
    o.get_LastErrorXml(s);
    return s.getUtf8();
}

std::string html(ClsBase& o)
{
    XString s;
    o.get_LastErrorHtml(s);
    return s.getUtf8();
}

std::string fileText(const std::string& path)
{
    std::vector<unsigned char> b = vorntest::readFile(path);
    return std::string(b.begin(), b.end());
}

// Elapsed times of verbose contexts differ from run to run.
std::string untimed(const std::string& s)
{
    return std::regex_replace(std::regex_replace(s, std::regex("\\([0-9]+ms\\)"), ""), std::regex(" ms=\"[0-9]+\""),
                              "");
}

std::string entryLines(const std::string& indent)
{
    return indent + "DllDate: " + ClsBase::buildDateText() + "\n" + indent + "VornVersion: " + ClsBase::versionText() +
           "\n" + indent + "Architecture: Little Endian; 64-bit\n" + indent + "Language: Cocoa Objective-C\n" + indent +
           "VerboseLogging: 0\n";
}

using Step = std::function<void(ClsGadget&)>;

struct FrameCase {
    const char* name;
    std::vector<Step> steps;
};

void quiet(ClsGadget& g) { g.Quiet(true); }
void failing(ClsGadget& g) { g.Quiet(false); }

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
             g.ReadsMidCall(seen);
             EXPECT_EQ(seen, "VornLog:\n  ReadsMidCall:\n" + entryLines("    ") + "  --ReadsMidCall\n--VornLog\n");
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
              std::string name = "Dynamic" + std::to_string(41 + 1);
              g.Named(name.c_str());
              name.assign(name.size(), 'x');
          }}},
        {"longName", {[](ClsGadget& g) { g.Named(std::string(80, 'N').c_str()); }, quiet}},
        {"emptyName", {[](ClsGadget& g) { g.Named(""); }}},
        {"verboseBetweenQuietCalls",
         {quiet,
          [](ClsGadget& g) {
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
    void SetUp() override { m_dir = vorntest::makeTempDir("vorn_quiet_frame"); }
    void TearDown() override { vorntest::removeTree(m_dir); }
    std::string m_dir;
};

TEST_P(QuietFrame, ReadsAsIfBuiltAtOnce)
{
    Gadget quietObj, eagerObj;
    XString dbg;
    dbg.setFromUtf8((m_dir + "/eager.log").c_str());
    eagerObj->put_DebugLogFilePath(dbg);
    XString quietSave, eagerSave;
    quietSave.setFromUtf8((m_dir + "/quiet.xml").c_str());
    eagerSave.setFromUtf8((m_dir + "/eager.xml").c_str());
    int i = 0;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(i++));
        step(*quietObj.p);
        step(*eagerObj.p);
        EXPECT_EQ(quietObj->get_LastMethodSuccess(), eagerObj->get_LastMethodSuccess());
        EXPECT_EQ(untimed(text(*quietObj.p)), untimed(text(*eagerObj.p)));
        EXPECT_EQ(untimed(xml(*quietObj.p)), untimed(xml(*eagerObj.p)));
        EXPECT_EQ(untimed(html(*quietObj.p)), untimed(html(*eagerObj.p)));
        ASSERT_TRUE(quietObj->SaveLastError(quietSave));
        ASSERT_TRUE(eagerObj->SaveLastError(eagerSave));
        EXPECT_EQ(untimed(fileText(m_dir + "/quiet.xml")), untimed(fileText(m_dir + "/eager.xml")));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, QuietFrame, ::testing::ValuesIn(frameCases()),
                         [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

TEST(QuietFrameText, QuietCallsRenderExactly)
{
    Gadget g;
    EXPECT_TRUE(g->Quiet(true));
    EXPECT_EQ(text(*g.p), "VornLog:\n  Quiet:\n" + entryLines("    ") + "    Success.\n  --Quiet\n--VornLog\n");
    EXPECT_FALSE(g->Quiet(false));
    EXPECT_EQ(text(*g.p), "VornLog:\n  Quiet:\n" + entryLines("    ") + "    Failed.\n  --Quiet\n--VornLog\n");
    EXPECT_TRUE(g->NoOutcome());
    EXPECT_EQ(text(*g.p), "VornLog:\n  NoOutcome:\n" + entryLines("    ") + "  --NoOutcome\n--VornLog\n");
    // Reading the log twice, or reading it and calling again, changes nothing.
    EXPECT_EQ(text(*g.p), "VornLog:\n  NoOutcome:\n" + entryLines("    ") + "  --NoOutcome\n--VornLog\n");
    g->mlog().LogInfo("after");
    EXPECT_EQ(text(*g.p), "VornLog:\n  NoOutcome:\n" + entryLines("    ") + "  --NoOutcome\n  after\n--VornLog\n");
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
    EXPECT_EQ(text(*g.p),
              "VornLog:\n  SetsDebugFile:\n" + entryLines("    ") + "    inside: 1\n    Success.\n  --SetsDebugFile\n--VornLog\n");
    // From now on every entry is written at once.
    EXPECT_TRUE(g->Quiet(true));
    EXPECT_EQ(fileText(file), "    inside: 1\n    Success.\n    (leaveContext)\nQuiet:\n" + entryLines("    ") +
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
    XString p;
    p.setFromUtf8(file.c_str());
    g->put_DebugLogFilePath(p);
    const std::string call = "Quiet:\n" + entryLines("    ") + "    Success.\n    (leaveContext)\n";
    std::string want;
    const std::vector<std::function<void()>> before = {
        [] {},
        [&] { g->mlog().ClearLog(); },
        [&] { text(*g.p); },
        [&] {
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
    std::vector<std::string> open;
    size_t pos = 0;
    while (pos < t.size()) {
        size_t nl = t.find('\n', pos);
        if (nl == std::string::npos)
            return false;
        std::string line = t.substr(pos, nl - pos);
        pos = nl + 1;
        size_t ind = line.find_first_not_of(' ');
        if (ind == std::string::npos || ind % 2 != 0 || ind / 2 > open.size())
            return false;
        std::string body = line.substr(ind);
        if (ind / 2 < open.size() && body == "--" + open.back() && ind / 2 == open.size() - 1) {
            open.pop_back();
            continue;
        }
        if (ind / 2 != open.size())
            return false;
        if (body.size() > 1 && body.back() == ':' && body.find(": ") == std::string::npos)
            open.push_back(body.substr(0, body.size() - 1));
    }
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
                LogContextExitor c(g->mlog(), "work");
                g->mlog().LogData("i", "7");
            }
        }
    });
    std::thread reader([&] {
        while (!stop.load()) {
            if (!balanced(text(*g.p)))
                ++unbalanced;
            xml(*g.p);
        }
    });
    for (int i = 0; i < 20000; ++i) {
        g->Quiet(i % 3 != 0);
        if (i % 5 == 0)
            g->NoOutcome();
    }
    stop = true;
    worker.join();
    reader.join();
    EXPECT_EQ(unbalanced.load(), 0);
    EXPECT_TRUE(g->Quiet(true));
    EXPECT_EQ(text(*g.p), "VornLog:\n  Quiet:\n" + entryLines("    ") + "    Success.\n  --Quiet\n--VornLog\n");
}

}  // namespace
