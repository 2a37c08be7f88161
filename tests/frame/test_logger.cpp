// The object log: its tree rules, the three renderings, the debug log file,
// SaveXML, the timestamped line log and the XML record list.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogEntry2.h"
#include "frame/LogFileXml.h"
#include "frame/Logger.h"
#include "frame/VornLog.h"

namespace {

// The buffer is new on each call, so text from an earlier rendering can't reach the comparison,
// and the characters are copied into the returned string while the buffer still exists.
std::string text(Logger& log)
{
    StringBuffer sb;
    log.getText(sb);
    return sb.getString();
}

std::string xml(Logger& log)
{
    StringBuffer sb;
    log.getXml(sb);
    return sb.getString();
}

std::string html(Logger& log)
{
    StringBuffer sb;
    log.getHtml(sb);
    return sb.getString();
}

// The string is built from the byte range and not from a C string, so a zero byte in the file
// would not cut the comparison short.
std::string fileText(const std::string& path)
{
    std::vector<unsigned char> b = vorntest::readFile(path);
    return std::string(b.begin(), b.end());
}

// The property takes an XString, so the path is converted from UTF-8 first. DebugFilePathProperty
// depends on this for a name outside ASCII.
void setDebugPath(Logger& log, const std::string& path)
{
    XString p;
    p.setFromUtf8(path.c_str());
    log.put_DebugLogFilePath(p);
}

// A method context with a pair, an info line with markup, a nested context
// holding an error and raw XML, an empty nested context, and a quoted value.
void buildSampleTree(Logger& log)
{
    // Clearing first makes the tree independent of what the logger held before.
    // DebugFileMirrorsEntries calls this with the debug path already set, and its expected text
    // shows that clearing writes no line to the file.
    log.ClearLog();
    log.EnterContext("Method", true);
    log.LogData("count", "3");
    log.LogInfo("a < b");
    log.EnterContext("Inner", true);
    log.LogError("bad & worse");
    log.LogXml("<raw>x</raw>");
    log.LeaveContext();
    // Closed with nothing in it. The three renderings leave this context out, but the debug file,
    // which gets its lines as the calls arrive, still shows it being opened and left.
    log.EnterContext("Empty", true);
    log.LeaveContext();
    log.LogData("quote", "say \"hi\"");
    log.LeaveContext();
}

// SetUp and TearDown run around each TEST_F body, also when an ASSERT ends the body early, so the
// directory is removed either way.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override { dir = vorntest::makeTempDir("vorn_logger"); }
    void TearDown() override { vorntest::removeTree(dir); }
    std::string dir;
};

}  // namespace

// The root is rendered even without children, unlike an empty nested context.
TEST(LoggerRender, FreshLogger)
{
    Logger log;
    EXPECT_EQ(text(log), "VornLog:\n--VornLog\n");
    EXPECT_EQ(xml(log), "<VornLog>\n</VornLog>\n");
    EXPECT_EQ(html(log), "VornLog:<blockquote>\n</blockquote>\n");
}

// Text and XML indent by two spaces per level, while HTML nests blockquotes without indenting. In
// XML a pair's name becomes the element name and messages become info or error elements; values
// with markup characters go into CDATA, so "3" stays raw and "a < b" does not. LogXml content
// enters the XML unescaped as part of the document, but HTML escapes it like other values.
TEST(LoggerRender, SampleTreeInAllThreeForms)
{
    Logger log;
    buildSampleTree(log);
    EXPECT_EQ(text(log),
              "VornLog:\n"
              "  Method:\n"
              "    count: 3\n"
              "    a < b\n"
              "    Inner:\n"
              "      bad & worse\n"
              "      <raw>x</raw>\n"
              "    --Inner\n"
              "    quote: say \"hi\"\n"
              "  --Method\n"
              "--VornLog\n");
    EXPECT_EQ(xml(log),
              "<VornLog>\n"
              "  <Method>\n"
              "    <count>3</count>\n"
              "    <info><![CDATA[a < b]]></info>\n"
              "    <Inner>\n"
              "      <error><![CDATA[bad & worse]]></error>\n"
              "      <raw>x</raw>\n"
              "    </Inner>\n"
              "    <quote>say \"hi\"</quote>\n"
              "  </Method>\n"
              "</VornLog>\n");
    EXPECT_EQ(html(log),
              "VornLog:<blockquote>\n"
              "Method:<blockquote>\n"
              "count: 3<br>\n"
              "a &lt; b<br>\n"
              "Inner:<blockquote>\n"
              "bad &amp; worse<br>\n"
              "&lt;raw&gt;x&lt;/raw&gt;<br>\n"
              "</blockquote>\n"
              "quote: say &quot;hi&quot;<br>\n"
              "</blockquote>\n"
              "</blockquote>\n");
}

TEST(LoggerRender, ClearLogStartsOver)
{
    Logger log;
    buildSampleTree(log);
    log.ClearLog();
    EXPECT_EQ(text(log), "VornLog:\n--VornLog\n");
}

// The CR is dropped and the LF kept. Only the first line of a value gets the indentation, so "one"
// has two spaces before it and "two" starts in column zero.
TEST(LoggerRender, CrLfInsideValuesBecomesLf)
{
    Logger log;
    log.LogInfo("one\r\ntwo");
    EXPECT_EQ(text(log), "VornLog:\n  one\ntwo\n--VornLog\n");
}

TEST(LoggerRender, XmlCdataRules)
{
    // Markup characters, tab and line feed each select CDATA, and a quote alone does not. For
    // "a]]>b" the first section holds "a]]" and the second ">b", so no section contains the full
    // end mark and a parser joins the two back to the original value.
    struct Case {
        const char* name;
        const char* value;
        const char* expect;
    } cases[] = {
        {"plain text stays raw", "hello world", "<v>hello world</v>"},
        {"less-than", "a<b", "<v><![CDATA[a<b]]></v>"},
        {"greater-than", "a>b", "<v><![CDATA[a>b]]></v>"},
        {"ampersand", "a&b", "<v><![CDATA[a&b]]></v>"},
        {"tab", "a\tb", "<v><![CDATA[a\tb]]></v>"},
        {"line feed", "a\nb", "<v><![CDATA[a\nb]]></v>"},
        {"complete CDATA kept", "<![CDATA[x<y]]>", "<v><![CDATA[x<y]]></v>"},
        // A lone section end would close the section early.
        {"section end split", "a]]>b", "<v><![CDATA[a]]]]><![CDATA[>b]]></v>"},
        {"quote not escaped", "\"q\"", "<v>\"q\"</v>"},
    };
    for (const Case& c : cases) {
        Logger log;
        log.LogData("v", c.value);
        // The pair sits directly under the root, hence one level of indentation before the
        // expected element.
        std::string expect = std::string("<VornLog>\n  ") + c.expect + "\n</VornLog>\n";
        EXPECT_EQ(xml(log), expect) << c.name;
    }
}

TEST(LoggerRender, HtmlEscapesValuesNotNames)
{
    Logger log;
    log.LogData("a<b", "x&\"<>");
    EXPECT_EQ(html(log), "VornLog:<blockquote>\na<b: x&amp;&quot;&lt;&gt;<br>\n</blockquote>\n");
}

// LogData first trims spaces, tabs and line ends from both ends of the name and then replaces
// inner spaces: " my key " becomes "my key" and then "my_key". If nothing is left, or the name is
// null, it returns false and records nothing.
TEST(LoggerEntries, DataNames)
{
    struct Case {
        const char* name;
        const char* input;
        bool ok;
        // Null means that no entry may reach the tree, so the expected text is just the root's
        // opening and closing line.
        const char* recordedAs;
    } cases[] = {
        {"spaces inside become underscores", " my key ", true, "my_key"},
        {"tabs and line ends trimmed", "\t\r\nk\n", true, "k"},
        {"only spaces", "   ", false, nullptr},
        {"empty", "", false, nullptr},
        {"null", nullptr, false, nullptr},
    };
    for (const Case& c : cases) {
        Logger log;
        EXPECT_EQ(log.LogData(c.input, "v"), c.ok) << c.name;
        std::string expect = "VornLog:\n";
        if (c.recordedAs)
            expect += std::string("  ") + c.recordedAs + ": v\n";
        expect += "--VornLog\n";
        EXPECT_EQ(text(log), expect) << c.name;
    }
}

// All four calls report success, but only the pair leaves an entry. A null value is shown as
// "(NULL)", while a null message or null XML is accepted and adds nothing.
TEST(LoggerEntries, NullValuesAndMessages)
{
    Logger log;
    EXPECT_TRUE(log.LogData("k", nullptr));
    EXPECT_TRUE(log.LogInfo(nullptr));
    EXPECT_TRUE(log.LogError(nullptr));
    EXPECT_TRUE(log.LogXml(nullptr));
    EXPECT_EQ(text(log), "VornLog:\n  k: (NULL)\n--VornLog\n");
}

// Depth decides which empty contexts stay: "Method" sits directly under the root and is kept, "a"
// and "b" lie deeper and go. This works from the inside out, because "a" counts as empty only if
// "b" is left out.
TEST(LoggerEntries, EmptySubContextsVanishMethodContextStays)
{
    Logger log;
    log.EnterContext("Method", true);
    log.EnterContext("a", true);
    log.EnterContext("b", true);
    log.LeaveContext();
    log.LeaveContext();
    log.LeaveContext();
    EXPECT_EQ(text(log), "VornLog:\n  Method:\n  --Method\n--VornLog\n");

    // A context that only held empty contexts is itself empty when closed.
    log.ClearLog();
    log.EnterContext("Method", true);
    log.EnterContext("outer", true);
    log.EnterContext("inner", true);
    log.LeaveContext();
    log.LeaveContext();
    log.LogInfo("after");
    log.LeaveContext();
    EXPECT_EQ(text(log), "VornLog:\n  Method:\n    after\n  --Method\n--VornLog\n");
}

// Surplus closes leave the root as the current context, so code that closes once too often still
// gets its later entries recorded.
TEST(LoggerEntries, RootIsNeverClosed)
{
    Logger log;
    log.LeaveContext();
    log.LeaveContext();
    log.LogInfo("still recorded");
    EXPECT_EQ(text(log), "VornLog:\n  still recorded\n--VornLog\n");
}

TEST(LoggerEntries, ChildLimitPerContext)
{
    Logger log;
    log.EnterContext("m", true);
    // The limit counts the direct children of one context. This loop fills "m" exactly, so the
    // next entry is discarded and the count stays at kMaxChildren.
    for (int i = 0; i < LogEntry2::kMaxChildren; ++i)
        log.LogInfo("x");
    log.LogInfo("dropped");
    EXPECT_EQ(log.tree().currentContext()->numChildren(), LogEntry2::kMaxChildren);
    std::string t = text(log);
    EXPECT_EQ(t.find("dropped"), std::string::npos);

    // A context opened in a full context is dropped, so its close closes
    // the enclosing one and the next entry lands in the root.
    log.EnterContext("sub", true);
    // As "sub" was dropped, "m" is still the current context and still full, so this entry is lost
    // for the same reason.
    log.LogInfo("lost too");
    log.LeaveContext();
    log.LogInfo("after");
    t = text(log);
    EXPECT_EQ(t.find("sub"), std::string::npos);
    EXPECT_EQ(t.find("lost too"), std::string::npos);
    // The closing line of "m" directly followed by "after" at the root's indentation shows that
    // the LeaveContext meant for "sub" closed "m".
    const std::string tail = "  --m\n  after\n--VornLog\n";
    // Guards the subtraction below. Sizes are unsigned, so a text shorter than the tail would wrap
    // to a huge offset and make substr throw.
    ASSERT_GE(t.size(), tail.size());
    EXPECT_EQ(t.substr(t.size() - tail.size()), tail);
}

TEST(LoggerEntries, DeepNestingRendersAndFrees)
{
    // Rendering and deletion walk the tree without recursing per level.
    const int kDepth = 200000;
    Logger log;
    for (int i = 0; i < kDepth; ++i)
        log.EnterContext("c", true);
    log.LogInfo("bottom");
    // HTML has no indentation, so its size grows linearly with depth. Two spaces per level in the
    // text form would add up to about 80 billion characters at this depth.
    std::string h = html(log);
    EXPECT_NE(h.find("bottom<br>\n"), std::string::npos);
    // The fixed part is 46 characters and each level adds 29, so the expected size is 46 + 200000
    // * 29 = 5800046. A level that was skipped or rendered twice would change the sum.
    EXPECT_EQ(h.size(), std::string("VornLog:<blockquote>\n</blockquote>\nbottom<br>\n").size() +
                            static_cast<size_t>(kDepth) * std::string("c:<blockquote>\n</blockquote>\n").size());
    // No context was closed, so this frees the whole chain while the innermost one is still
    // current, and the logger has to return to the root.
    log.ClearLog();
    EXPECT_EQ(text(log), "VornLog:\n--VornLog\n");
}

TEST(LoggerTiming, VerboseContextsCarryElapsedTime)
{
    Logger log;
    log.m_verbose = true;
    log.EnterContext("slow", true);
    log.LogInfo("work");
    usleep(30 * 1000);
    // Still open: the start tick is not shown as a duration.
    EXPECT_EQ(text(log).find("ms)"), std::string::npos);
    log.LeaveContext();
    std::smatch m;
    // The match object keeps iterators into the searched string, so the text needs a named
    // variable that outlives it.
    std::string t = text(log);
    ASSERT_TRUE(std::regex_search(t, m, std::regex("\n  slow\\(([0-9]+)ms\\):\n"))) << t;
    int ms = std::stoi(m[1]);
    // The lower bound stays below the 30 ms slept to allow for a coarse tick. The upper bound
    // tells a duration from a raw tick count and leaves room for a slow machine.
    EXPECT_GE(ms, 20);
    EXPECT_LT(ms, 5000);
    // XML carries the time as an ms attribute so that the element name stays "slow", while text
    // and HTML put it in brackets after the name.
    std::string x = xml(log);
    EXPECT_TRUE(std::regex_search(x, std::regex("\n  <slow ms=\"[0-9]+\">\n"))) << x;
    EXPECT_TRUE(std::regex_search(html(log), std::regex("\nslow\\([0-9]+ms\\):<blockquote>\n")));
}

// With m_verbose left at its default, the 20 ms spent in the context must not show up anywhere in
// the rendering.
TEST(LoggerTiming, QuietContextsCarryNone)
{
    Logger log;
    log.EnterContext("quiet", true);
    log.LogInfo("work");
    usleep(20 * 1000);
    log.LeaveContext();
    EXPECT_EQ(text(log), "VornLog:\n  quiet:\n    work\n  --quiet\n--VornLog\n");
}

TEST(LoggerTiming, VerboseTurnedOffBeforeLeaveStillStopsTheClock)
{
    Logger log;
    log.m_verbose = true;
    log.EnterContext("c", true);
    log.LogInfo("x");
    usleep(20 * 1000);
    // The start tick was taken on entry. If leaving depended on the flag as it is now, that tick
    // would stay in place and could be shown as a huge duration, which the bound of 5000 below
    // would catch.
    log.m_verbose = false;
    log.LeaveContext();
    std::smatch m;
    std::string t = text(log);
    ASSERT_TRUE(std::regex_search(t, m, std::regex("  c\\(([0-9]+)ms\\):"))) << t;
    EXPECT_LT(std::stoi(m[1]), 5000);
}

TEST_F(TempDir, DebugFileMirrorsEntries)
{
    std::string path = dir + "/debug.log";
    Logger log;
    setDebugPath(log, path);
    buildSampleTree(log);
    // The file differs from the tree's text form: there is no root line, a level is four spaces
    // wide, and a close is written as "(leaveContext)" at the indentation of the entries inside,
    // without the context's name.
    EXPECT_EQ(fileText(path),
              "Method:\n"
              "    count: 3\n"
              "    a < b\n"
              "    Inner:\n"
              "        bad & worse\n"
              "        (leaveContext)\n"
              "    Empty:\n"
              "        (leaveContext)\n"
              "    quote: say \"hi\"\n"
              "    (leaveContext)\n");

    // The file is never truncated: a second call appends.
    log.ClearLog();
    log.LogData("again", "1");
    std::string f = fileText(path);
    // "again: 1" and its line feed are nine characters, so this compares exactly the end of the
    // file.
    EXPECT_EQ(f.substr(f.size() - 9), "again: 1\n");

    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask 077 covers read, write and execute for group and others: mode 0600 passes, 0640
    // leaves 040 and fails.
    EXPECT_EQ(st.st_mode & 077, 0u) << "debug log must not be readable by others";
}

TEST_F(TempDir, DebugFileLeaveLinesWithVerboseTiming)
{
    std::string path = dir + "/verbose.log";
    Logger log;
    log.m_verbose = true;
    setDebugPath(log, path);
    log.EnterContext("slow", true);
    log.LogInfo("x");
    usleep(20 * 1000);
    log.LeaveContext();
    std::string f = fileText(path);
    // regex_match must cover the whole file, so this also shows that the opening line has no time.
    // It is written on entry, before the duration is known, and only the leave line can carry it.
    EXPECT_TRUE(std::regex_match(f, std::regex("slow:\n    x\n    \\(leaveContext [0-9]+ms\\)\n"))) << f;
}

TEST_F(TempDir, DebugFilePathProperty)
{
    Logger log;
    XString out;
    log.get_DebugLogFilePath(out);
    EXPECT_STREQ(out.getUtf8(), "");

    // The bytes C3 A9 are one UTF-8 character. The path has to come back from the property
    // unchanged and also name the same file on disk.
    std::string path = dir + "/p\xC3\xA9.log";
    setDebugPath(log, path);
    log.get_DebugLogFilePath(out);
    EXPECT_EQ(std::string(out.getUtf8()), path);
    log.LogInfo("one");
    EXPECT_EQ(fileText(path), "one\n");

    XString empty;
    // An empty path turns the mirroring off. "two" does not reach the file, and what was written
    // before stays there.
    log.put_DebugLogFilePath(empty);
    log.get_DebugLogFilePath(out);
    EXPECT_STREQ(out.getUtf8(), "");
    log.LogInfo("two");
    EXPECT_EQ(fileText(path), "one\n");
}

// A debug path that can't be opened costs only the mirror: the calls still return true and the
// tree is complete. The empty "c" appears because it sits directly under the root.
TEST_F(TempDir, DebugFileInMissingDirectoryIsIgnored)
{
    Logger log;
    setDebugPath(log, dir + "/no/such/dir/debug.log");
    EXPECT_TRUE(log.LogInfo("kept in the tree"));
    EXPECT_TRUE(log.EnterContext("c", true));
    EXPECT_TRUE(log.LeaveContext());
    EXPECT_EQ(text(log), "VornLog:\n  kept in the tree\n  c:\n  --c\n--VornLog\n");
}

TEST_F(TempDir, SaveXmlWritesTheXmlRendering)
{
    Logger log;
    buildSampleTree(log);
    // The value holds a section end as well as other markup, so it is saved as two CDATA sections,
    // the hardest case for a reader to restore.
    log.LogData("tricky", "a]]>b & <c>");
    std::string path = dir + "/last.xml";
    ASSERT_TRUE(log.SaveXML(false, path.c_str()));
    EXPECT_EQ(fileText(path), xml(log));

    // The saved document is well formed and keeps the values.
    bool ok = false;
    // A separate parser reads the file back. wholeText joins adjacent text and CDATA nodes, which
    // is needed because the value is split in two, and print adds the line feed found in the
    // expected output.
    std::string out = vorntest::runCommand(
        "python3 -c \"import sys,xml.dom.minidom as m; d=m.parse(sys.argv[1]); "
        "print(d.getElementsByTagName('tricky')[0].firstChild.wholeText)\" '" + path + "'", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, "a]]>b & <c>\n");

    EXPECT_FALSE(log.SaveXML(false, (dir + "/missing/dir/x.xml").c_str()));
    EXPECT_FALSE(log.SaveXML(false, ""));
    EXPECT_FALSE(log.SaveXML(false, nullptr));
}

TEST_F(TempDir, VornLogFileOnly)
{
    VornLog vl;
    std::string path = dir + "/tunnel.log";
    vl.setLogFilePath(path.c_str());
    StringBuffer got;
    vl.getLogFilePath(got);
    EXPECT_EQ(std::string(got.getString()), path);

    EXPECT_TRUE(vl.appendMessage("listening"));
    EXPECT_TRUE(vl.appendNameVal("port", "2222"));
    EXPECT_TRUE(vl.appendNameValInt("clients", -3));
    StringBuffer copy;
    vl.copyLog(copy);
    // m_keepInMemory was not set, so the three messages went to the file and the in-memory copy
    // stays empty.
    EXPECT_EQ(copy.getSize(), 0u);

    // The stamp is date, "T", time, signed four-digit zone offset and one space, for example
    // "2024-01-15T13:45:00+0100 ". The message follows directly.
    const std::string stamp = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{4} ";
    std::string f = fileText(path);
    EXPECT_TRUE(std::regex_match(f, std::regex(stamp + "listening\n" + stamp + "port: 2222\n" + stamp +
                                               "clients: -3\n")))
        << f;
}

TEST(VornLogMemory, KeepClearCopyAndLastError)
{
    VornLog vl;
    vl.m_keepInMemory = true;
    vl.appendMessage("first");
    Logger log;
    log.EnterContext("M", true);
    log.LogError("boom");
    log.LeaveContext();
    // The logger's text rendering is added as a single message: one stamp stands before
    // "VornLog:", and the lines after it have none.
    vl.appendLastErr(log);

    // The prefix shows that copyLog appends to the buffer instead of replacing its content, which
    // is why the later steps clear the copy first.
    StringBuffer copy("prefix|");
    vl.copyLog(copy);
    std::string c = copy.getString();
    const std::string stamp = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{4} ";
    EXPECT_TRUE(std::regex_match(c, std::regex("prefix\\|" + stamp + "first\n" + stamp +
                                               "VornLog:\n  M:\n    boom\n  --M\n--VornLog\n")))
        << c;

    // A message of nothing but blanks only empties the log. One with content, as with "restart"
    // below, becomes the first line after clearing.
    EXPECT_TRUE(vl.clearLog("  \t "));
    copy.clear();
    vl.copyLog(copy);
    EXPECT_EQ(copy.getSize(), 0u);
    EXPECT_TRUE(vl.clearLog("restart"));
    copy.clear();
    vl.copyLog(copy);
    EXPECT_TRUE(std::regex_match(std::string(copy.getString()), std::regex(stamp + "restart\n")));

    StringBuffer ts;
    vl.appendTimestamp(ts);
    EXPECT_TRUE(std::regex_match(std::string(ts.getString()), std::regex(stamp)));
}

TEST(LogFileXmlRecords, ReadsCompleteRecordsOnly)
{
    LogFileXml lf;
    ASSERT_TRUE(lf.appendLogFile(vorntest::dataPath("frame/logfile-records.xml").c_str()));
    ASSERT_EQ(lf.get_NumRecords(), 3);

    LogFileRecord* r = lf.getRecord(0);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->m_type.getString(), "login");
    EXPECT_STREQ(r->m_data.getString(), "user alice");
    EXPECT_EQ(r->m_created.m_year, 2024);
    EXPECT_EQ(r->m_created.m_month, 1);
    EXPECT_EQ(r->m_created.m_dayOfWeek, 1);
    EXPECT_EQ(r->m_created.m_day, 15);
    EXPECT_EQ(r->m_created.m_hour, 13);
    EXPECT_EQ(r->m_created.m_minute, 45);
    EXPECT_EQ(r->m_expires.m_year, 2099);

    LogFileRecord* last = lf.getRecord(2);
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->m_type.getString(), "reordered");
    EXPECT_EQ(last->m_created.m_second, 1);
    EXPECT_EQ(last->m_created.m_milliseconds, 2);
    EXPECT_EQ(last->m_expires.m_milliseconds, 999);
    // Three records make 0 to 2 the valid indexes. One past the end and a negative index both give
    // null, so a caller can test the pointer.
    EXPECT_EQ(lf.getRecord(3), nullptr);
    EXPECT_EQ(lf.getRecord(-1), nullptr);

    // The record whose expiry lies in 2000 goes; the others stay.
    lf.prune();
    ASSERT_EQ(lf.get_NumRecords(), 2);
    EXPECT_STREQ(lf.getRecord(0)->m_type.getString(), "login");
    // Pruning closes the gap: the record that was at index 2 is now at index 1. An index taken
    // before prune may name another record afterwards.
    EXPECT_STREQ(lf.getRecord(1)->m_type.getString(), "reordered");

    lf.clear();
    EXPECT_EQ(lf.get_NumRecords(), 0);
}

// Both loads fail and the list stays empty, so these failures leave no partial records behind.
TEST(LogFileXmlRecords, RejectsOtherFiles)
{
    LogFileXml lf;
    EXPECT_FALSE(lf.appendLogFile(vorntest::dataPath("frame/logfile-wrong-root.xml").c_str()));
    EXPECT_FALSE(lf.appendLogFile(vorntest::dataPath("frame/does-not-exist.xml").c_str()));
    EXPECT_EQ(lf.get_NumRecords(), 0);
}

TEST(LogFileXmlRecords, NewRecordsExpireInFiveDays)
{
    LogFileXml lf;
    ASSERT_TRUE(lf.appendRecord("t", "d"));
    LogFileRecord* r = lf.getRecord(0);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->m_created.m_isLocal);
    // Both times are converted to Unix seconds before subtracting, so month ends and leap days
    // don't matter; five days are 432000 seconds.
    int64_t span = r->m_expires.toUnixTime_gmt64() - r->m_created.toUnixTime_gmt64();
    EXPECT_EQ(span, 5 * 24 * 3600);
    // Not yet expired.
    lf.prune();
    EXPECT_EQ(lf.get_NumRecords(), 1);
}
