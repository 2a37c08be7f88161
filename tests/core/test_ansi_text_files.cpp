// Text files written in the ANSI code page or a named charset, by every road
// that writes one: under a UTF-8 locale they keep every character, CJK text
// and emoji included; into a code page that lacks a character the call
// fails, names the charset in its log and writes nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ChildPeak.h"
#include "FileFixtures.h"
#include "VnCsv.h"
#include "VnDsa.h"
#include "VnFileAccess.h"
#include "VnSshKey.h"
#include "VnString.h"
#include "VnStringArray.h"
#include "VornTestSupport.h"
#include "core/Psdk.h"

namespace {

const char kWide[] = "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xe2\x82\xac \xf0\x9f\x99\x82";  // café 日本 € 🙂
const char kLatin[] = "caf\xc3\xa9 \xe2\x82\xac";                                           // café €

struct Road {
    std::string name;
    // Writes text to path; log receives the call's LastErrorText, where the
    // road has one.
    std::function<bool(const std::string& path, const char* text, std::string& log)> write;
    // What the road writes after the text.
    std::string after;
};

// A road through a new object of class O: call(o, path, text).
template <class O, class Call>
Road road(const char* name, Call call, const char* after = "")
{
    return {name,
            [call](const std::string& p, const char* t, std::string& log) {
                O o;
                bool ok = call(o, p.c_str(), t);
                log = o.lastErrorText();
                return ok;
            },
            after};
}

// The file access object's appends, into the file opened for appending.
template <class Append>
bool appendTo(VnFileAccess& fa, const char* path, Append append)
{
    if (!fa.OpenForAppend(path))
        return false;
    bool ok = append();
    fa.FileClose();
    return ok;
}

// The roads for a charset name; "ansi" adds those that write only the ANSI
// code page.
std::vector<Road> roads(const std::string& cs)
{
    std::vector<Road> r = {
        road<VnCsv>(
            "csv-SaveFile2",
            [cs](VnCsv& o, const char* p, const char* t) { return o.SetCell(0, 0, t) && o.SaveFile2(p, cs.c_str()); },
            "\r\n"),
        road<VnStringArray>("stringarray-SaveToFile2", [cs](VnStringArray& o, const char* p, const char* t) {
            return o.Append(t) && o.SaveToFile2(p, cs.c_str());
        }),
        road<VnFileAccess>("fileaccess-WriteEntireTextFile", [cs](VnFileAccess& o, const char* p, const char* t) {
            return o.WriteEntireTextFile(p, t, cs.c_str(), false);
        }),
        road<VnFileAccess>("fileaccess-AppendText", [cs](VnFileAccess& o, const char* p, const char* t) {
            return appendTo(o, p, [&] { return o.AppendText(t, cs.c_str()); });
        }),
        {"string-saveToFile",
         [cs](const std::string& p, const char* t, std::string&) {
             VnString s;
             s.setStringUtf8(t);
             return s.saveToFile(p.c_str(), cs.c_str());
         },
         ""},
    };
    if (cs != "ansi")
        return r;
    r.push_back(road<VnCsv>(
        "csv-SaveFile", [](VnCsv& o, const char* p, const char* t) { return o.SetCell(0, 0, t) && o.SaveFile(p); },
        "\r\n"));
    r.push_back(road<VnFileAccess>("fileaccess-AppendAnsi", [](VnFileAccess& o, const char* p, const char* t) {
        return appendTo(o, p, [&] { return o.AppendAnsi(t); });
    }));
    r.push_back(road<VnSshKey>("sshkey-SaveText",
                               [](VnSshKey& o, const char* p, const char* t) { return o.SaveText(t, p); }));
    r.push_back(
        road<VnDsa>("dsa-SaveText", [](VnDsa& o, const char* p, const char* t) { return o.SaveText(t, p); }));
    return r;
}

std::string slurp(const std::string& path)
{
    std::vector<unsigned char> b = vorntest::readFile(path);
    return std::string(b.begin(), b.end());
}

class AnsiTextFiles : public ::testing::Test {
protected:
    void SetUp() override { dir = vorntest::makeTempDir("vn-ansi-files"); }
    void TearDown() override { vorntest::removeTree(dir); }
    std::string dir;
};

}  // namespace

// First in the file, so that no earlier test of this program has fixed the
// code page the child inherits.
TEST_F(AnsiTextFiles, Utf8LocaleKeepsEveryCharacter)
{
    // The child derives the code page from LANG, as a program started under
    // that locale does.
    const std::vector<Road> all = roads("ansi");
    for (const char* lang : {"en_US.UTF-8", "de_DE.UTF-8", "fr_FR.utf8", "C.UTF-8"}) {
        SCOPED_TRACE(lang);
        vorn_test::ChildPeak run = vorn_test::peakInChild([&] {
            setenv("LANG", lang, 1);
            if (Psdk::getAnsiCodePage() != 65001)
                return false;
            bool ok = true;
            for (const Road& r : all) {
                std::string log;
                writeBytes(dir + "/" + r.name, "");
                ok = r.write(dir + "/" + r.name, kWide, log) && ok;
            }
            // A CSV file read back in the ANSI code page has the cell again.
            VnCsv csv;
            ok = csv.LoadFile((dir + "/csv-SaveFile").c_str()) && ok;
            return ok && std::string(csv.getCell(0, 0)) == kWide;
        });
        ASSERT_TRUE(run.ran);
        EXPECT_TRUE(run.ok);
        for (const Road& r : all)
            EXPECT_EQ(slurp(dir + "/" + r.name), std::string(kWide) + r.after) << r.name;
    }
}

TEST_F(AnsiTextFiles, CodePageThatLacksACharacterWritesNothing)
{
    Psdk::setAnsiCodePage(1252);
    struct Case {
        const char* charset;
        const char* logged;   // the charset's name in the log
        const char* text;     // the charset lacks one of its characters
        const char* fits;     // one it can hold, and its bytes
        std::string fitBytes;
    };
    const Case cases[] = {
        {"ansi", "windows-1252", kWide, kLatin, "caf\xe9 \x80"},
        {"windows-1252", "windows-1252", "\xe6\x97\xa5", kLatin, "caf\xe9 \x80"},
        {"iso-8859-1", "iso-8859-1", kLatin, "caf\xc3\xa9", "caf\xe9"},
        {"shift_jis", "shift_jis", "\xe6\x97\xa5\xf0\x9f\x99\x82", "\xe6\x97\xa5", "\x93\xfa"},
    };
    for (const Case& c : cases) {
        for (const Road& r : roads(c.charset)) {
            SCOPED_TRACE(std::string(c.charset) + " " + r.name);
            std::string path = dir + "/" + r.name;
            writeBytes(path, "old");
            std::string log;
            EXPECT_FALSE(r.write(path, c.text, log));
            EXPECT_EQ(slurp(path), "old") << "the file is left as it was";
            if (!log.empty()) {
                EXPECT_NE(log.find("cannot represent every character"), std::string::npos) << log;
                EXPECT_NE(log.find(c.logged), std::string::npos) << log;
            }
            writeBytes(path, "");
            ASSERT_TRUE(r.write(path, c.fits, log)) << log;
            EXPECT_EQ(slurp(path), c.fitBytes + r.after);
        }
    }
}
