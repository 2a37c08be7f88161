// The public Log class: every call adds to one tree, rendered by the common
// members, in the 8-bit and wide faces.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "VnByteData.h"
#include "VnLog.h"
#include "VnLogW.h"
#include "VnString.h"
#include "VornTestSupport.h"
#include "frame/ClsLog.h"

namespace {

std::string text(VnLog& log)
{
    return log.lastErrorText();
}

int countOf(const std::string& s, const std::string& what)
{
    int n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + what.size()))
        ++n;
    return n;
}

}  // namespace

TEST(LogClass, ClearRenamesTheRootAndEmptiesTheTree)
{
    VnLog log;
    log.LogInfo("before");
    log.Clear("MyLog");
    log.LogInfo("hello");
    EXPECT_EQ(text(log), "MyLog:\n  hello\n--MyLog\n");
    log.Clear("Other");
    EXPECT_EQ(text(log), "Other:\n--Other\n");
}

TEST(LogClass, CallsAddToTheTreeWithoutAMethodContext)
{
    VnLog log;
    log.LogInfo("one");
    log.LogError("two");
    log.LogData("key", "value");
    // None of the entry pairs of an ordinary method appear.
    EXPECT_EQ(text(log), "VornLog:\n  one\n  two\n  key: value\n--VornLog\n");
    EXPECT_EQ(std::string(log.lastErrorXml()),
              "<VornLog>\n  <info>one</info>\n  <error>two</error>\n  <key>value</key>\n</VornLog>\n");
}

TEST(LogClass, ContextsUnderTheRootStayWhenEmpty)
{
    VnLog log;
    log.Clear("L");
    log.EnterContext("a");
    log.LeaveContext();
    EXPECT_EQ(text(log), "L:\n  a:\n  --a\n--L\n");

    // An empty context deeper down disappears when it is left.
    log.Clear("L");
    log.EnterContext("a");
    log.EnterContext("b");
    log.LeaveContext();
    log.LogInfo("x");
    log.LeaveContext();
    // Extra leaves never close the root.
    log.LeaveContext();
    log.LeaveContext();
    log.LogInfo("y");
    EXPECT_EQ(text(log), "L:\n  a:\n    x\n  --a\n  y\n--L\n");
}

TEST(LogClass, ValueEntries)
{
    VnLog log;
    log.Clear("L");
    VnByteData bytes;
    bytes.append2("\x00\xFF" "a", 3);
    struct Case {
        const char* name;
        void (*call)(VnLog&, VnByteData&);
        const char* line;
    };
    const Case cases[] = {
        {"negative int", [](VnLog& l, VnByteData&) { l.LogInt("n", -2147483647 - 1); }, "  n: -2147483648\n"},
        {"int64 above 32 bits", [](VnLog& l, VnByteData&) { l.LogInt64("n", 4294967296LL); }, "  n: 4294967296\n"},
        {"int64 minimum", [](VnLog& l, VnByteData&) { l.LogInt64("n", -9223372036854775807LL - 1); },
         "  n: -9223372036854775808\n"},
        {"max cuts", [](VnLog& l, VnByteData&) { l.LogDataMax("m", "0123456789", 4); }, "  m: 0123...\n"},
        {"max keeps short", [](VnLog& l, VnByteData&) { l.LogDataMax("m", "0123", 4); }, "  m: 0123\n"},
        // The cut never splits a character: é is two bytes.
        {"max on a boundary", [](VnLog& l, VnByteData&) { l.LogDataMax("m", "ab\xC3\xA9" "cd", 3); },
         "  m: ab...\n"},
        {"spaces in tag", [](VnLog& l, VnByteData&) { l.LogData(" my tag ", "v"); }, "  my_tag: v\n"},
        {"hex", [](VnLog& l, VnByteData& b) { l.LogDataHex("h", b); }, "  h: 00FF61\n"},
        {"base64", [](VnLog& l, VnByteData& b) { l.LogDataBase64("b", b); }, "  b: AP9h\n"},
        {"astral info", [](VnLog& l, VnByteData&) { l.LogInfo("\xF0\x9F\x98\x80"); }, "  \xF0\x9F\x98\x80\n"},
    };
    for (const Case& c : cases) {
        log.Clear("L");
        c.call(log, bytes);
        EXPECT_EQ(text(log), std::string("L:\n") + c.line + "--L\n") << c.name;
    }
}

TEST(LogClass, EmptyTagRecordsNothingAndNullsAreEmptyText)
{
    VnLog log;
    log.Clear("L");
    log.LogData("", "value");
    log.LogData("   ", "value");
    log.LogInt(nullptr, 5);
    EXPECT_EQ(text(log), "L:\n--L\n");
    log.LogData("k", nullptr);
    log.LogInfo(nullptr);
    log.EnterContext(nullptr);
    log.LeaveContext();
    log.Clear(nullptr);
    log.LogInfo("after");
    EXPECT_EQ(text(log), ":\n  after\n--\n");
}

TEST(LogClass, TimesOfDay)
{
    VnLog log;
    log.Clear("L");
    log.LogTimestamp("ts");
    log.LogDateTime("local", false);
    log.LogDateTime("gmt", true);
    std::string t = text(log);
    size_t p = t.find("  ts: ");
    ASSERT_NE(p, std::string::npos) << t;
    std::string ts = t.substr(p + 6, t.find('\n', p) - p - 6);
    // H:MM:SS.mmm, hours without a leading zero.
    int h = -1, m = -1, s = -1, ms = -1;
    ASSERT_EQ(std::sscanf(ts.c_str(), "%d:%2d:%2d.%3d", &h, &m, &s, &ms), 4) << ts;
    EXPECT_TRUE(h >= 0 && h < 24 && m >= 0 && m < 60 && s >= 0 && s < 61 && ms >= 0 && ms < 1000) << ts;
    EXPECT_NE(t.find(" +0000\n"), std::string::npos) << t;
    EXPECT_NE(t.find("  local: "), std::string::npos) << t;
}

TEST(LogClass, EveryMemberSetsLastMethodSuccessInThe8BitFaceOnly)
{
    VnByteData data;
    data.append2("a", 1);
    struct Case {
        const char* name;
        void (*call8)(VnLog&, VnByteData&);
        void (*callW)(VnLogW&, VnByteData&);
    };
    const Case cases[] = {
        {"Clear", [](VnLog& l, VnByteData&) { l.Clear("L"); }, [](VnLogW& l, VnByteData&) { l.Clear(L"L"); }},
        {"EnterContext", [](VnLog& l, VnByteData&) { l.EnterContext("c"); },
         [](VnLogW& l, VnByteData&) { l.EnterContext(L"c"); }},
        {"LeaveContext", [](VnLog& l, VnByteData&) { l.LeaveContext(); }, [](VnLogW& l, VnByteData&) { l.LeaveContext(); }},
        {"LogData", [](VnLog& l, VnByteData&) { l.LogData("k", "v"); },
         [](VnLogW& l, VnByteData&) { l.LogData(L"k", L"v"); }},
        {"LogDataBase64", [](VnLog& l, VnByteData& d) { l.LogDataBase64("k", d); },
         [](VnLogW& l, VnByteData& d) { l.LogDataBase64(L"k", d); }},
        {"LogDataHex", [](VnLog& l, VnByteData& d) { l.LogDataHex("k", d); },
         [](VnLogW& l, VnByteData& d) { l.LogDataHex(L"k", d); }},
        {"LogDataMax", [](VnLog& l, VnByteData&) { l.LogDataMax("k", "v", 1); },
         [](VnLogW& l, VnByteData&) { l.LogDataMax(L"k", L"v", 1); }},
        {"LogDateTime", [](VnLog& l, VnByteData&) { l.LogDateTime("k", true); },
         [](VnLogW& l, VnByteData&) { l.LogDateTime(L"k", true); }},
        {"LogError", [](VnLog& l, VnByteData&) { l.LogError("e"); }, [](VnLogW& l, VnByteData&) { l.LogError(L"e"); }},
        {"LogInfo", [](VnLog& l, VnByteData&) { l.LogInfo("i"); }, [](VnLogW& l, VnByteData&) { l.LogInfo(L"i"); }},
        {"LogInt", [](VnLog& l, VnByteData&) { l.LogInt("k", 1); }, [](VnLogW& l, VnByteData&) { l.LogInt(L"k", 1); }},
        {"LogInt64", [](VnLog& l, VnByteData&) { l.LogInt64("k", 1); },
         [](VnLogW& l, VnByteData&) { l.LogInt64(L"k", 1); }},
        {"LogTimestamp", [](VnLog& l, VnByteData&) { l.LogTimestamp("k"); },
         [](VnLogW& l, VnByteData&) { l.LogTimestamp(L"k"); }},
    };
    VnLog log;
    VnLogW wide;
    for (const Case& c : cases) {
        log.put_LastMethodSuccess(false);
        c.call8(log, data);
        EXPECT_TRUE(log.get_LastMethodSuccess()) << c.name;
        wide.put_LastMethodSuccess(false);
        c.callW(wide, data);
        EXPECT_FALSE(wide.get_LastMethodSuccess()) << c.name;
    }
}

TEST(LogClass, DetachedBytesLogAsEmpty)
{
    VnLog log;
    log.Clear("L");
    VnByteData data;
    data.append2("abc", 3);
    delete[] data.removeData();
    // Detaching the bytes leaves an empty buffer: the call still succeeds.
    log.LogDataHex("h", data);
    EXPECT_TRUE(log.get_LastMethodSuccess());
    EXPECT_EQ(text(log), "L:\n  h: (empty)\n--L\n");
}

TEST(LogClass, WideFaceBuildsTheSameTree)
{
    VnLogW log;
    log.Clear(L"W");
    log.EnterContext(L"ctx");
    log.LogData(L"na\u00EFve key", L"\u00E9\U0001F600");
    log.LogInt64(L"n", -5);
    log.LeaveContext();
    EXPECT_EQ(std::wstring(log.lastErrorText()), L"W:\n  ctx:\n    na\u00EFve_key: \u00E9\U0001F600\n    n: -5\n  --ctx\n--W\n");
    VnByteData b;
    b.append2("abc", 3);
    log.Clear(L"W");
    log.LogDataBase64(L"b", b);
    log.LogDataMax(L"m", L"\u00E9\u00E9\u00E9", 4);
    EXPECT_EQ(std::wstring(log.lastErrorText()), L"W:\n  b: YWJj\n  m: \u00E9\u00E9...\n--W\n");
}

TEST(LogClass, DebugFileReceivesEachEntryAsItIsMade)
{
    std::string dir = vorntest::makeTempDir("logclass");
    std::string path = dir + "/debug.txt";
    VnLog log;
    log.put_DebugLogFilePath(path.c_str());
    log.Clear("L");
    log.EnterContext("ctx");
    log.LogData("k", "v");
    auto bytes = vorntest::readFile(path);
    std::string file(bytes.begin(), bytes.end());
    EXPECT_EQ(file, "ctx:\n    k: v\n");
    log.LeaveContext();
    EXPECT_TRUE(log.SaveLastError((dir + "/saved.xml").c_str()));
    auto saved = vorntest::readFile(dir + "/saved.xml");
    EXPECT_NE(std::string(saved.begin(), saved.end()).find("<k>v</k>"), std::string::npos);
    vorntest::removeTree(dir);
}

TEST(LogClass, ConcurrentWritersLoseNoEntry)
{
    VnLog log;
    log.Clear("L");
    const int perThread = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&log, t]() {
            for (int i = 0; i < perThread; ++i)
                log.LogInt(t % 2 ? "odd" : "even", i);
        });
    }
    for (auto& th : threads)
        th.join();
    std::string t = text(log);
    EXPECT_EQ(countOf(t, "  odd: "), 2 * perThread);
    EXPECT_EQ(countOf(t, "  even: "), 2 * perThread);
}

TEST(LogClass, InjectedImplementationIsShared)
{
    ClsLog* impl = ClsLog::createNewCls();
    ASSERT_NE(impl, nullptr);
    VnLog log;
    log.inject(impl);
    log.Clear("Shared");
    log.LogInfo("x");
    XString out;
    impl->get_LastErrorText(out);
    EXPECT_STREQ(out.getUtf8(), "Shared:\n  x\n--Shared\n");
    log.dispose();
    log.LogInfo("y");
    EXPECT_NE(text(log).find("  y\n"), std::string::npos);
}
