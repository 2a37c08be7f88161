// Hostile MIME: 50 MB headers (many fields, one endless field, one endless
// address list, no end at all), 10,000 nested multiparts through every walk
// of the Mime class, and floods of tiny parts. Each loads what can be loaded
// or fails with a log entry; none recurses or allocates without bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingLog.h"
#include "VnMime.h"
#include "VnStringArray.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "frame/LogBase.h"
#include "mime/MimeHeader.h"
#include "mime/MimeMessage2.h"

namespace {

constexpr size_t k50MB = 50u << 20;

bool loadBytes(MimeMessage2& m, const std::string& text, LogBase& log)
{
    DataBuffer db;
    db.append(text.data(), (unsigned)text.size());
    return m.loadMimeCompleteDb(db, log);
}

std::string repeated(const std::string& unit, size_t size)
{
    std::string s;
    s.reserve(size + unit.size());
    while (s.size() < size)
        s += unit;
    return s;
}

TEST(MimeBadInput, FiftyMegabyteHeaders)
{
    {
        RecordingLog log;
        MimeMessage2 m;
        ASSERT_TRUE(loadBytes(m, repeated("X-Field: some value here\r\n", k50MB) + "\r\nbody", log));
        EXPECT_EQ(m.getNumHeaderFields(), MimeHeader::kMaxFields);
        EXPECT_TRUE(log.has("E:The header has too many fields; the rest are not kept."));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.getMimeBodyDb().getData2()), 4), "body");
    }
    {
        LogNull log;
        MimeMessage2 m;
        std::string text = "To: " + repeated("a@b.example, ", k50MB) + "\r\n\r\nbody";
        ASSERT_TRUE(loadBytes(m, text, log));
        DataBuffer out;
        m.getMimeTextDb(out, log);
        EXPECT_GT(out.getSize(), k50MB);
        StringBuffer xml;
        EXPECT_TRUE(m.getMimeXml(xml, log));
    }
    {
        LogNull log;
        MimeMessage2 m;
        std::string text = "Subject: " + std::string(k50MB, 'a') + "\r\n\r\nbody";
        ASSERT_TRUE(loadBytes(m, text, log));
        StringBuffer subject;
        ASSERT_TRUE(m.getHeaderFieldUtf8("Subject", subject, log));
        EXPECT_EQ(subject.getSize(), k50MB);
    }
    {
        // No end of header anywhere: not MIME.
        RecordingLog log;
        MimeMessage2 m;
        EXPECT_FALSE(loadBytes(m, repeated("X-Field: v\r\n", k50MB), log));
        EXPECT_TRUE(log.has("E:Header larger than 20MB?  This cannot be MIME..."));
    }
}

std::string nested(int levels)
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" + std::to_string(i) +
                "\r\n";
    text += "Content-Type: application/pkcs7-mime; smime-type=enveloped-data\r\n"
            "Content-Disposition: attachment; filename=deep.bin\r\n\r\nnot der";
    for (int i = levels - 1; i >= 0; --i)
        text += "\r\n--b" + std::to_string(i) + "--";
    return text;
}

TEST(MimeBadInput, DeepNestingThroughTheMimeClass)
{
    std::string text = nested(10000);
    VnMime m;
    ASSERT_TRUE(m.LoadMime(text.c_str()));
    std::string written = m.getMime();
    EXPECT_NE(written.find("not der"), std::string::npos);
    VnMime again;
    ASSERT_TRUE(again.LoadMime(written.c_str()));
    EXPECT_EQ(std::string(again.getMime()), written);
    EXPECT_NE(m.getXml(), nullptr);
    EXPECT_FALSE(m.ContainsEncryptedParts());  // below the bound nothing is taken apart
    EXPECT_TRUE(m.UnwrapSecurity());
    std::string dir = vorntest::makeTempDir("vn-mime-deep");
    VnStringArray* files = m.ExtractPartsToFiles(dir.c_str());
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->get_Count(), 0);
    delete files;
    vorntest::removeTree(dir);

    // A tree built deeper than the bound, one level at a time through part
    // views, is written down to the bound and no further.
    VnMime top;
    top.NewMultipartMixed();
    VnMime* cur = &top;
    VnMime* owned = nullptr;
    for (int i = 0; i < MimeMessage2::kMaxNesting + 20; ++i) {
        VnMime inner;
        inner.NewMultipartMixed();
        VnMime leaf;
        leaf.SetBodyFromPlainText("leaf");
        inner.AppendPart(leaf);
        cur->AppendPart(inner);
        VnMime* next = cur->GetPart(cur->get_NumParts() - 1);
        if (!next)
            break;
        delete owned;
        owned = next;
        cur = next;
    }
    delete owned;
    EXPECT_NE(top.getMime(), nullptr);
    EXPECT_NE(top.getXml(), nullptr);
    EXPECT_TRUE(top.UnwrapSecurity());
}

TEST(MimeBadInput, FloodOfTinyParts)
{
    std::string text = "Content-Type: multipart/mixed; boundary=t\r\n\r\n" +
                       repeated("--t\r\n\r\nxxxxx\r\n", 60000 * 16) + "--t--\r\n";
    RecordingLog log;
    MimeMessage2 m;
    ASSERT_TRUE(loadBytes(m, text, log));
    EXPECT_TRUE(log.hasPrefix("E:Too many MIME parts"));
    EXPECT_LE(m.getNumParts(), 50001);
    // What was not taken apart is kept: the text comes out whole.
    DataBuffer out;
    m.getMimeTextDb(out, log);
    EXPECT_GE(out.getSize(), text.size() - 100);
}

struct MalformedCase {
    const char* name;
    std::string text;
    int parts;
};

TEST(MimeBadInput, MalformedMultiparts)
{
    static const char kJunk[] = "--m\r\n\0\0\r\n\r\n\xFF\xFE\r\n--m--";
    const std::string h = "Content-Type: multipart/mixed; boundary=m\r\n\r\n";
    const std::vector<MalformedCase> cases = {
        {"delimiter at the very end", h + "--m\r\n\r\nonly part\r\n--m", 1},
        {"only delimiters", h + "--m\r\n--m\r\n--m\r\n--m--\r\n", 0},
        // A close delimiter before any part is preamble.
        {"close first", h + "--m--\r\n--m\r\n\r\nafter close\r\n", 1},
        {"nothing after header", h, 0},
        {"delimiter without line end", h + "--m", 0},
        {"boundary empty", "Content-Type: multipart/mixed; boundary=\"\"\r\n\r\n--\r\n\r\nx\r\n----\r\n", 0},
        {"binary junk", h + std::string(kJunk, sizeof kJunk - 1), 1},
    };
    for (const auto& c : cases) {
        LogNull log;
        MimeMessage2 m;
        EXPECT_TRUE(loadBytes(m, c.text, log)) << c.name;
        EXPECT_EQ(m.getNumParts(), c.parts) << c.name;
        DataBuffer out;
        m.getMimeTextDb(out, log);
    }
}

// Placeholder-shaped text and RFC 2231 section numbers far past any int
// are parameter text like any other: nothing overflows, and a value that
// only looks like a hidden quoted run is kept as written.
TEST(MimeBadInput, ParameterValuesThatLookLikeHiddenRuns)
{
    struct Case {
        const char* name;
        std::string header;
        std::string boundary;
        const char* fileName;
    };
    const std::string digits(40, '9');
    const std::vector<Case> cases = {
        {"index past every int", "Content-Type: multipart/mixed; boundary=<[[" + digits + "]]>; name=\"n\"",
         "<[[" + digits + "]]>", "n"},
        {"index past the runs", "Content-Type: multipart/mixed; boundary=<[[1]]>; name=\"n\"", "<[[1]]>", "n"},
        {"no index", "Content-Type: multipart/mixed; boundary=<[[; name=\"n\"", "<[[", "n"},
        {"no closing", "Content-Type: multipart/mixed; name=\"n\"; boundary=<[[0", "<[[0", "n"},
        {"a real run", "Content-Type: multipart/mixed; boundary=\"b;x\"; name=\"n\"", "b;x", "n"},
        {"section number past every int",
         "Content-Type: multipart/mixed; boundary=b; name*" + digits + "=x; name*0=kept", "b", "kept"},
    };
    for (const auto& c : cases) {
        LogNull log;
        MimeMessage2 m;
        ASSERT_TRUE(loadBytes(m, c.header + "\r\n\r\nbody\r\n", log)) << c.name;
        StringBuffer boundary, name;
        m.getBoundary(boundary);
        m.getName(name);
        EXPECT_EQ(std::string(boundary.getString()), c.boundary) << c.name;
        EXPECT_STREQ(name.getString(), c.fileName) << c.name;
    }
}

}  // namespace
