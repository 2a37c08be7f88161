// The EDI, Connect:Enterprise, GXS, CWAY, eGateway and U1 listings:
// canned listings through the detectors in the fetch's order, the
// detectors' edge cases and their log lines, and hostile input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FtpListingCases.h"
#include "RecordingLog.h"
#include "TzScope.h"
#include "core/Psdk.h"
#include "ftp/FtpDirEntries.h"
#include "ftp/FtpEdiParser.h"

using namespace ftplisting;

namespace {

// Connect:Enterprise names are text of the ANSI code page.
class AnsiCodePage {
public:
    // The code page is a setting shared by the whole process, so the old value is saved before the
    // new one is set.
    explicit AnsiCodePage(unsigned cp) : m_old(Psdk::getAnsiCodePage()) { Psdk::setAnsiCodePage(cp); }
    // Runs on early returns as well, so a failed ASSERT does not leave the code page changed for
    // later tests.
    ~AnsiCodePage() { Psdk::setAnsiCodePage(m_old); }

private:
    unsigned m_old;
};

class CannedEdi : public ::testing::TestWithParam<std::string> {};

TEST_P(CannedEdi, ParsesAsExpected)
{
    // Has to be in place before the case runs, because names are converted while the listing is
    // parsed.
    AnsiCodePage cp(1252);
    runCannedCase(GetParam(), "Australia/Sydney");
}

INSTANTIATE_TEST_SUITE_P(Listings, CannedEdi,
                         ::testing::ValuesIn(caseStems({"edi", "connect", "gxs", "cway", "egateway", "u1", "none"})),
                         StemName());

struct DetectCase {
    const char* name;
    // The detectors share this signature, so a plain function pointer lets one loop run them all.
    bool (*detect)(ExtPtrArraySb&, LogBase&);
    std::string text;
    bool expected;
    const char* info;  // the information line logged, or null for none
};

TEST(EdiDetect, EdgeCases)
{
    using P = FtpEdiParser;
    // A line with exactly the seven fields the detector examines. The bad rows below differ from
    // it by one dot in the date or one part of the time.
    const std::string cway = "ALICE X 000123 05.04 2013 10.20.30 FILE1\n";
    // Some detectors accept a text because nothing speaks against it: CWAY without a seven-field
    // line, eGateway with an empty listing. In the Connect:Enterprise rows, "Total", a, b, c and
    // the piece after the last line end make five; adding d makes six and pushes the total out of
    // the last five. An AS/400 *DOC line stops CWAY but not GXS, which here gives way to *FILE.
    const std::vector<DetectCase> cases = {
        {"edi header", P::isType_EDI, "Control # Sender ID x\n", true, nullptr},
        {"edi header second line", P::isType_EDI, "x\nControl # Sender ID\n", false, nullptr},
        // The piece after the final line end counts as one of the lines.
        {"connect, fewer than six lines", P::isTypeConnectEnterprise,
         "Total number of batches listed: 1\na\nb\nc\n", true, nullptr},
        {"connect within the last five", P::isTypeConnectEnterprise,
         "x\nTotal number of batches listed: 1\na\nb\nc\n", true, nullptr},
        {"connect before the last five", P::isTypeConnectEnterprise,
         "Total number of batches listed: 1\na\nb\nc\nd\n", false, nullptr},
        {"gxs header", P::isType_gxs, "Filename Sender Class Size\n", true, nullptr},
        {"gxs header past line five", P::isType_gxs, "a\nb\nc\nd\ne\nFilename Sender Class Size\n", false, nullptr},
        {"gxs with AS/400 objects", P::isType_gxs, "Filename Sender Class Size\nQ 1 1/1/1 1:1:1 *FILE F\n", false,
         "Looks like an AS/400 directory listing..."},
        {"gxs with an AS/400 document", P::isType_gxs, "Filename Sender Class Size\nQ 1/1/1 1:1:1 *DOC D\n", true,
         nullptr},
        {"cway", P::isType_cway, cway, true, nullptr},
        {"cway without seven fields", P::isType_cway, "a b\nc d e\n", true, nullptr},
        {"cway bad date field", P::isType_cway, "ALICE X 000123 0504 2013 10.20.30 FILE1\n", false, nullptr},
        {"cway bad time field", P::isType_cway, "ALICE X 000123 05.04 2013 10.20 FILE1\n", false, nullptr},
        {"cway refuses AS/400", P::isType_cway, cway + "Q 1/1/1 1:1:1 *DOC D\n", false,
         "Looks like an AS/400 directory listing..."},
        {"cway refuses GXS", P::isType_cway, "MSGKEY Sender\n" + cway, false, "Looks like a GXS directory listing..."},
        {"egateway empty first line", P::isType_eGateway, "\nanything\n", true, nullptr},
        {"egateway 226 line", P::isType_eGateway, "226 Transfer complete\n", true, nullptr},
        {"egateway nine fields", P::isType_eGateway, "F 1 O 2 3 Jan 4 1:1 N\n", true, nullptr},
        {"egateway numeric first field", P::isType_eGateway, "9 1 O 2 3 Jan 4 1:1 N\n", false, nullptr},
        {"egateway no listing", P::isType_eGateway, "", true, nullptr},
        {"u1 header", P::isType_u1, "  size   date  time  name \t\n", true, nullptr},
        {"u1 header line four", P::isType_u1, "a\nb\nc\nsize date time name\n", true, nullptr},
        {"u1 header line five", P::isType_u1, "a\nb\nc\nd\nsize date time name\n", false, nullptr},
        {"u1 other header", P::isType_u1, "size date name\n", false, nullptr},
    };
    for (const DetectCase& k : cases) {
        Lines lines(k.text);
        RecordingLog log;
        EXPECT_EQ(k.detect(lines.get(), log), k.expected) << k.name;
        if (k.info) {
            EXPECT_TRUE(log.has(std::string("I:") + k.info)) << k.name << "\n" << log.text;
        } else {
            // A detector that answers without a reason must log nothing, whether it accepts or
            // refuses.
            EXPECT_TRUE(log.lines.empty()) << k.name << "\n" << log.text;
        }
    }
}

// The entry's name is put together from two columns, the last one and then the first: INVOICE and
// 00123 give "INVOICE.00123". The size is the fifth column, and the header line gives no entry.
TEST(Edi, TraceLogsNameAndSize)
{
    RecordingLog log;
    FtpDirEntries dir;
    Lines lines("Control # Sender ID\n00123 S X OWNER 77 0405/1530 INVOICE\n");
    FtpEdiParser::populateFromEdi(dir, lines.get(), log, true);
    ASSERT_EQ(dir.getNumEntries(), 1);
    EXPECT_EQ(log.value("filename"), "INVOICE.00123");
    EXPECT_EQ(log.value("fileSize"), "77");
}

TEST(ConnectEnterprise, NameIsIndexedInUtf8)
{
    AnsiCodePage cp(1252);
    FtpDirEntries dir;
    LogNull log;
    // In code page 1252 the bytes c9 and e9 are the capital and small e with acute; in UTF-8 they
    // take two bytes, c3 89 and c3 a9. The blank before the 2 belongs to the name.
    Lines lines("-ARTE--C-- 1 0 O 1 Jan 5 09:00 \xc9t\xe9 2\n");
    FtpEdiParser::populateFromConnectEnterprise(dir, lines.get(), log, false);
    ASSERT_EQ(dir.getNumEntries(), 1);
    EXPECT_STREQ(dir.entryAt(0)->filename.getString(), "\xc3\x89t\xc3\xa9 2");
    EXPECT_EQ(dir.dirHashLookup("\xc3\x89t\xc3\xa9 2"), 0);
    // The small first letter finds the same entry, so the index ignores case beyond ASCII. That
    // works only if the name was converted before it was indexed.
    EXPECT_EQ(dir.dirHashLookup("\xc3\xa9t\xc3\xa9 2"), 0);
}

// ---- hostile input ----

TEST(EdiHostile, EveryParserOnHostileText)
{
    // No entry count is checked here: a parser may refuse a whole text. What it does keep must
    // have a known kind, a size of at least 0 and a name that the index finds.
    std::string longName(65536, 'N');
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"huge numbers", "Control # Sender ID\n1 2 3 4 99999999999999999999 99999999/99999999 N\n"
                         "FFFFFFFFFF 1 0 O 99999999999999999999 Jan 99999999999 99999999999 N\n"
                         "N S G C 99999999999999999999 999999 999999\n"
                         "O X 99999999999999999999 99.99 99999999999 99.99.99 N\n"
                         "99999999999999999999 Xyz-99-99999 99:99:99 N\n"},
        {"64 KB name", "1 2 3 4 5 0101/0101 " + longName + "\nF 1 0 O 1 Jan 1 1:1 " + longName + "\n" +
                           "1 Jan-01-2000 1:1:1 " + longName + "\n"},
        {"control characters", "\x01 \x02 \x03 \x04 \x05 \x06 \x07\n\x1b[1m 1 0 O 1 Jan 1 1:1 \x7f\n"},
        {"missing fields", "Filename Sender Class Size\n250\n\nsize date time name\n1 - :\n- - - - - - - - -\n"},
        {"quotes", "Control # Sender ID\n\"a b c d e f g h\n\"\"\"\"\"\" 1 2 3 4 5 6\n"},
    };
    for (const auto& t : texts) {
        // Each text goes through each dialect and not just the one it resembles, so a parser also
        // meets columns meant for another format.
        for (const Dialect& d : laterDialects()) {
            Lines lines(t.second);
            LogNull log;
            FtpDirEntries dir;
            // The answer is ignored on purpose: the parser must cope even with text that its
            // detector refuses, and with lines that a detector has already been over.
            d.detect(lines.get(), log);
            // Trace is on, so the logging of odd columns is exercised too, although LogNull keeps
            // none of it.
            d.parse(dir, lines.get(), log, true);
            for (int i = 0; i < dir.getNumEntries(); ++i) {
                vnFileInfo* fi = dir.entryAt(i);
                std::string k = kindOf(*fi);
                // These dialects give directories and files only, so the link and unknown kinds
                // that expectClean allows in the common tests count as failures here.
                EXPECT_TRUE(k == "d" || k == "f") << t.first << " / " << d.name;
                EXPECT_GE(fi->size, 0) << t.first << " / " << d.name;
                EXPECT_GE(dir.dirHashLookup(fi->filename.getString()), 0) << t.first << " / " << d.name;
            }
        }
    }
}

}  // namespace
