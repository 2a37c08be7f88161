// The MIME header service: fields taken in and written out, header text
// parsed into fields (line endings, unfolding, charsets), lookups, and the
// raw-header routines and content types.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "RecordingLog.h"
#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "mime/BoundaryGen.h"
#include "mime/MimeField.h"
#include "mime/MimeHeader.h"
#include "mime/MimeParser.h"

namespace {

std::string valueOf(const MimeHeader& h, const char* name)
{
    StringBuffer out;
    if (!h.getMimeFieldUtf8(name, out))
        return "<none>";
    return out.getString();
}

// Writes one field under a default MimeControl, that is, by the MIME rules. A test of the HTTP
// rules has to call emitMfEncoded itself with its own control, as HttpFieldsStayPlain does. The
// text returned is the field alone, with no line break after it.
std::string written(const MimeField& f, int codePage)
{
    _vnCharset cs;
    cs.setByCodePage(codePage);
    StringBuffer out;
    LogNull log;
    MimeControl ctrl;
    f.emitMfEncoded(out, cs, ctrl, log);
    return out.getString();
}

// Parses header text into h without outside hints. The clue buffer is only there to satisfy the
// call and its contents are dropped. The log is the caller's, so a test can look at what the
// parser reported.
void load(MimeHeader& h, const char* text, LogBase& log)
{
    StringBuffer clue;
    h.loadMimeHeaderText(text, nullptr, 0, clue, log);
}

// One field object is reused throughout: a successful call replaces name and value together, while
// a refused one must leave the earlier pair in place. That is why the same two checks appear again
// after the refusal.
TEST(MimeField, TakesInNameAndValue)
{
    LogNull log;
    MimeControl ctrl;
    MimeField f;
    // A program's name is taken as it is (trimmed), angle brackets and
    // quotes included; a blank inside it is refused and changes nothing.
    // A line break inside a text value stays (it is written encoded).
    EXPECT_TRUE(f.setMfContents(" My<Name>\"x' ", "ab\r\ncd", ctrl, log));
    EXPECT_STREQ(f.m_name.getString(), "My<Name>\"x'");
    EXPECT_STREQ(f.m_value.getString(), "ab\r\ncd");
    EXPECT_FALSE(f.setMfContents("My Name", "other", ctrl, log));
    EXPECT_STREQ(f.m_name.getString(), "My<Name>\"x'");
    EXPECT_STREQ(f.m_value.getString(), "ab\r\ncd");

    // A program's encoded-word look-alike is text, kept as given; a word
    // read from a message is decoded, and a name read from one has its
    // blanks and angle brackets made '-'. An address field keeps its words.
    EXPECT_TRUE(f.setMfContents("Subject", "=?utf-8?B?w6k=?=", ctrl, log));
    EXPECT_STREQ(f.m_value.getString(), "=?utf-8?B?w6k=?=");
    // The line is split at the colon and the name trimmed to "My <Name>". Its blank and its two
    // brackets each become '-', which gives "My--Name-". The Base64 text w6k= stands for the bytes
    // C3 A9.
    StringBuffer read(" My <Name> : =?utf-8?B?w6k=?=");
    EXPECT_TRUE(f.setMfContentsSb(read, ctrl, log));
    EXPECT_STREQ(f.m_name.getString(), "My--Name-");
    EXPECT_STREQ(f.m_value.getString(), "\xC3\xA9");
    f.setMfContents("From", "=?utf-8?Q?J=C3=A9r?= <j@example.com>", ctrl, log);
    EXPECT_STREQ(f.m_value.getString(), "=?utf-8?Q?J=C3=A9r?= <j@example.com>");
    // The kind is settled while the contents are set and depends on the control as well as the
    // name: Content-Type becomes kText when m_httpFields is on.
    EXPECT_EQ(f.m_fieldKind, MimeField::kAddressList);

    MimeField line;
    StringBuffer l("X-Thing:  two blanks");
    EXPECT_TRUE(line.setMfContentsSb(l, ctrl, log));
    // Exactly one blank after the colon is skipped; the rest is trimmed.
    EXPECT_STREQ(line.m_value.getString(), "two blanks");
    // Without a colon there is no name to split off, so the line is refused.
    StringBuffer noColon("no colon here");
    EXPECT_FALSE(line.setMfContentsSb(noColon, ctrl, log));
}

TEST(MimeField, EncodingAndFoldingWhenWritten)
{
    LogNull log;
    MimeControl ctrl;
    MimeField f;
    f.setMfContents("Subject", "\xC3\xA9", ctrl, log);
    // One B word labelled utf-8, for utf-8 and for us-ascii.
    EXPECT_EQ(written(f, 65001), "Subject: =?utf-8?B?w6k=?=");
    // us-ascii has no code for this character, so the word cannot carry that label and utf-8 is
    // used instead.
    EXPECT_EQ(written(f, 20127), "Subject: =?utf-8?B?w6k=?=");

    std::string longText;
    for (int i = 0; i < 20; ++i)
        longText += "word ";
    longText += "end";
    f.setMfContents("Subject", longText.c_str(), ctrl, log);
    std::string w = written(f, 65001);
    // The written line has blanks at offsets 8, 13, 18 and so on in steps of five, up to 68 and
    // 73. Offset 73 is therefore the only blank that fits the range checked below.
    size_t fold = w.find("\r\n ");
    ASSERT_NE(fold, std::string::npos) << w;
    // The fold replaces the first blank found after column 68.
    EXPECT_GT(fold, 68u);
    EXPECT_LE(fold, 74u);

    // A fold needs a blank to replace. A hundred characters without one stay on a single long
    // line, since a break inside the word would change the value.
    std::string noBlanks(100, 'x');
    f.setMfContents("Subject", noBlanks.c_str(), ctrl, log);
    EXPECT_EQ(written(f, 65001).find("\r\n"), std::string::npos);

    // Received and User-Agent are never folded; Received loses its TABs.
    f.setMfContents("Received", ("from a\tby b " + longText).c_str(), ctrl, log);
    EXPECT_EQ(written(f, 65001).find("\r\n"), std::string::npos);
    EXPECT_EQ(written(f, 65001).find('\t'), std::string::npos);
    f.setMfContents("User-Agent", longText.c_str(), ctrl, log);
    EXPECT_EQ(written(f, 65001).find("\r\n"), std::string::npos);
}

// Quotes are decided afresh when the field is written, whatever the input had. The plain token
// "utf-8" loses its quotes, "a b.txt" keeps them for its blank, ----=_x gains them, and an empty
// value keeps a bare pair so that it does not vanish.
TEST(MimeField, AttributeValuesAreRequotedByRule)
{
    LogNull log;
    MimeControl ctrl;
    MimeField f;
    f.setMfContents("Content-Type", "text/plain; charset=\"utf-8\"; name=\"a b.txt\"; format=flowed", ctrl, log);
    EXPECT_EQ(written(f, 65001), "Content-Type: text/plain; charset=utf-8; name=\"a b.txt\"; format=flowed");
    f.setMfContents("Content-Type", "multipart/mixed; boundary=----=_x; empty=\"\"", ctrl, log);
    EXPECT_EQ(written(f, 65001), "Content-Type: multipart/mixed; boundary=\"----=_x\"; empty=\"\"");
    // RFC 2231 extended values are never quoted, whole or in pieces.
    f.setMfContents("Content-Disposition", "attachment; filename*=utf-8''r%C3%A9sum%C3%A9.pdf", ctrl, log);
    EXPECT_EQ(written(f, 65001), "Content-Disposition: attachment; filename*=utf-8''r%C3%A9sum%C3%A9.pdf");
    f.setMfContents("Content-Type", "text/plain; name*0*=utf-8''a%20; name*1*=b%27c", ctrl, log);
    // The charset prefix stands only in piece 0, and the percent escapes of both pieces pass
    // through untouched.
    EXPECT_EQ(written(f, 65001), "Content-Type: text/plain; name*0*=utf-8''a%20; name*1*=b%27c");
}

// The control is passed both when the contents are set and when the field is written, and both
// calls need the HTTP one. Content-Type is then plain text, so the quotes around utf-8 stay, where
// the MIME rules would drop them.
TEST(MimeField, HttpFieldsStayPlain)
{
    LogNull log;
    MimeControl http;
    http.m_httpFields = true;
    MimeField f;
    std::string longText(120, 'a');
    longText += " b c d";
    f.setMfContents("Content-Type", "text/html; charset=\"utf-8\"", http, log);
    EXPECT_EQ(f.m_fieldKind, MimeField::kText);
    _vnCharset cs;
    cs.setByCodePage(65001);
    StringBuffer out;
    f.emitMfEncoded(out, cs, http, log);
    EXPECT_STREQ(out.getString(), "Content-Type: text/html; charset=\"utf-8\"");
    f.setMfContents("X-Long", longText.c_str(), http, log);
    // The buffer is not cleared between writes. The exact comparison at the end holds because
    // emitMfEncoded replaces what the buffer held, unlike getMimeHeader, which appends.
    f.emitMfEncoded(out, cs, http, log);
    EXPECT_EQ(std::string(out.getString()).find("\r\n"), std::string::npos);
    // 8-bit text that did not arrive encoded is written as it is.
    f.setMfContents("X-Name", "J\xC3\xA9r", http, log);
    f.emitMfEncoded(out, cs, http, log);
    EXPECT_STREQ(out.getString(), "X-Name: J\xC3\xA9r");
}

TEST(MimeHeader, ParsesLineEndingsAndUnfolds)
{
    // A null info means that no message is looked for in that case; it does not claim that the log
    // stays empty.
    struct Case {
        const char* name;
        const char* text;
        const char* info;
    } cases[] = {
        {"crlf", "A: 1\r\nB: two\r\n words\r\n\r\nbody", nullptr},
        {"lflf", "A: 1\nB: two\n words\n\nbody", "Found LFLF to terminate MIME header, but not CRLFCRLF."},
        {"no-end", "A: 1\r\nB: two\r\n words", nullptr},
    };
    for (const Case& c : cases) {
        RecordingLog log;
        MimeHeader h;
        load(h, c.text, log);
        EXPECT_EQ(h.getNumFields(), 2) << c.name;
        EXPECT_EQ(valueOf(h, "a"), "1") << c.name;
        // Unfolding removes the line break and keeps the blank that follows it, so "two" and "
        // words" join as "two words". The same must hold when the text ends without a blank line.
        EXPECT_EQ(valueOf(h, "B"), "two words") << c.name;
        if (c.info) {
            EXPECT_TRUE(log.has("I:" + std::string(c.info))) << c.name;
        }
    }
}

// Plain unfolding would leave "ab cd". The blank between two neighbouring encoded words only
// separates them and is not part of the text, so it has to go when they are decoded.
TEST(MimeHeader, FoldedEncodedWordsJoinWithoutTheBlank)
{
    LogNull log;
    MimeHeader h;
    load(h, "Subject: =?utf-8?Q?ab?=\r\n =?utf-8?Q?cd?=\r\n\r\n", log);
    EXPECT_EQ(valueOf(h, "Subject"), "abcd");
}

TEST(MimeHeader, ContentTypeDuplicatesCollapseUnlessLast)
{
    LogNull log;
    MimeHeader h;
    load(h, "Content-Type: text/plain\r\nX: 1\r\nContent-Type: text/html\r\nY: 2\r\n\r\n", log);
    // Four lines leave three fields. The entry at index 0 is still Content-Type but now has the
    // later value, text/html, so the first position survives with the last value.
    EXPECT_EQ(h.getNumFields(), 3);
    StringBuffer name;
    h.getFieldNameUtf8(0, name, log);
    EXPECT_STREQ(name.getString(), "Content-Type");
    EXPECT_EQ(valueOf(h, "content-type"), "text/html");

    MimeHeader last;
    load(last, "Content-Type: text/plain\r\nX: 1\r\nContent-Type: text/html\r\n\r\n", log);
    // Here the second Content-Type is the last field, so nothing is collapsed: both stay, with X
    // between them, which makes three.
    EXPECT_EQ(last.getNumFields(), 3);
}

TEST(MimeHeader, RawEightBitCharsetDetection)
{
    LogNull log;
    MimeHeader utf8;
    load(utf8, "Subject: J\xC3\xA9r\xC3\xB4me\r\n\r\n", log);
    EXPECT_EQ(utf8.getDetectedCP(), 65001);
    EXPECT_EQ(valueOf(utf8, "Subject"), "J\xC3\xA9r\xC3\xB4me");

    MimeHeader latin;
    // The Subject stands before the field that names its charset, yet its E9 bytes must be read as
    // Latin-1. Code page 28591 is iso-8859-1, and each E9 comes out as the UTF-8 pair C3 A9.
    load(latin, "Subject: caf\xE9 ol\xE9\r\nContent-Type: text/plain; charset=iso-8859-1\r\n\r\n", log);
    EXPECT_EQ(latin.getDetectedCP(), 28591);
    EXPECT_EQ(valueOf(latin, "Subject"), "caf\xC3\xA9 ol\xC3\xA9");
}

TEST(MimeHeader, SettingAndLookups)
{
    LogNull log;
    MimeHeader h;
    h.replaceMimeFieldUtf8("X-A", "1", log);
    // addMimeField appends even when the name is already there in another case, which sets up the
    // duplicate that the next replace has to remove.
    h.addMimeField("x-a", "2", false, log);
    h.addMimeField("Other", "v", false, log);
    h.replaceMimeFieldUtf8("X-a", "3", log);
    // The first keeps its place and takes the new spelling; the duplicate goes.
    EXPECT_EQ(h.getNumFields(), 2);
    EXPECT_EQ(valueOf(h, "x-A"), "3");
    StringBuffer n;
    h.getFieldNameUtf8(0, n, log);
    EXPECT_STREQ(n.getString(), "X-a");

    h.replaceMimeFieldUtf8("Other", "  ", log);
    EXPECT_FALSE(h.hasField("other"));
    h.replaceMimeFieldUtf8_a("Empty", "", false, true, log);
    EXPECT_EQ(valueOf(h, "Empty"), "");

    // The quoted name holds a semicolon, so the search for charset must not split the field inside
    // quotes. The attribute name is matched without regard to case, and its value comes back
    // without quotes.
    h.replaceMimeFieldUtf8("Content-Type", "text/plain; name=\"a;b\"; charset=\"utf-8\"", log);
    StringBuffer attr;
    EXPECT_TRUE(h.getSubFieldUtf8("content-type", "CHARSET", attr, log));
    EXPECT_STREQ(attr.getString(), "utf-8");
    EXPECT_FALSE(h.getSubFieldUtf8("content-type", "format", attr, log));

    h.replaceMimeFieldUtf8("WWW-Authenticate", "Digest realm=x", log);
    EXPECT_TRUE(h.hasHeaderMatchingUtf8("www-authenticate", "digest*", true, log));
    EXPECT_FALSE(h.hasHeaderMatchingUtf8("www-authenticate", "Basic*", true, log));

    h.addMimeField("Accept", "a", false, log);
    h.addMimeField("Accept", "b", false, log);
    // The values are joined in their order with a bare comma, so "a" and "b" become "a,b".
    h.collapseMultiple("accept", log);
    EXPECT_EQ(valueOf(h, "Accept"), "a,b");
}

TEST(MimeHeader, WritesMimeTextAndHttpLines)
{
    LogNull log;
    MimeHeader h;
    h.m_mimeControl.m_httpFields = true;
    h.replaceMimeFieldUtf8("Content-Type", "text/plain", log);
    h.replaceMimeFieldUtf8("Content-Length", "5", log);
    h.replaceMimeFieldUtf8("Expect", "100-continue", log);
    h.replaceMimeFieldUtf8("Accept", "*/*", log);
    _vnCharset cs;
    cs.setByCodePage(65001);
    StringBuffer http;
    // With these flags the HTTP form leaves out Content-Type and Content-Length and ends each line
    // with CR LF, the last one included.
    h.getMimeHeaderHttp2(http, cs, true, true, false, log);
    EXPECT_STREQ(http.getString(), "Expect: 100-continue\r\nAccept: */*\r\n");
    StringBuffer mime("leftover\r\n");
    // The MIME form appends to what the buffer holds, writes all four fields and puts no line
    // break after the last, so a caller has to add the one that ends the header.
    h.getMimeHeader(mime, nullptr, cs, false, log);
    EXPECT_STREQ(mime.getString(),
                 "leftover\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nExpect: 100-continue\r\nAccept: */*");
    MimeHeader empty;
    StringBuffer e("x\r\n");
    empty.getMimeHeader(e, nullptr, cs, false, log);
    // With no fields to write, the line break already in the buffer is trimmed as well: "x\r\n"
    // becomes "x".
    EXPECT_STREQ(e.getString(), "x");
}

TEST(MimeParser, RawHeaderRoutines)
{
    const char* text =
        "DKIM-Signature: v=1; d=example.com;\r\n b=abc\r\nSubject: hi\r\nDKIM-Signature: v=1; d=two.org\r\n"
        "\r\nDKIM-Signature: in the body\r\n";
    // The name occurs three times in the text, but the third is past the blank line. A count of
    // two shows that the search stops where the header ends.
    EXPECT_EQ(MimeParser::getHeaderFieldCount(text, "dkim-signature"), 2);
    StringBuffer v;
    EXPECT_TRUE(MimeParser::getNthHeaderField(1, text, "DKIM-Signature", v));
    // The index counts from zero among the fields of that name. The value is raw: its closing CR
    // LF stays, and in field 0 so does the fold.
    EXPECT_STREQ(v.getString(), "v=1; d=two.org\r\n");
    v.clear();
    EXPECT_TRUE(MimeParser::getNthHeaderField(0, text, "DKIM-Signature", v));
    EXPECT_STREQ(v.getString(), "v=1; d=example.com;\r\n b=abc\r\n");
    StringBuffer names;
    EXPECT_TRUE(MimeParser::getHeaderFieldNames(text, names));
    EXPECT_STREQ(names.getString(), "DKIM-Signature:Subject:DKIM-Signature");
    StringBuffer exact;
    EXPECT_TRUE(MimeParser::getFullExactHeaderField(false, text, "dkim-signature", exact));
    // Of the two matching fields, this call returns the last, as a whole line with the name
    // spelled as in the text.
    EXPECT_STREQ(exact.getString(), "DKIM-Signature: v=1; d=two.org\r\n");
    StringBuffer tag;
    EXPECT_TRUE(MimeParser::getSubField("v=1; d=example.com; s=\"sel one\"", "d", tag));
    EXPECT_STREQ(tag.getString(), "example.com");
    tag.clear();
    EXPECT_TRUE(MimeParser::getSubField("v=1; d=example.com; s=\"sel one\"", "s", tag));
    EXPECT_STREQ(tag.getString(), "sel one");

    StringBuffer unfold("a\r\n b\n\tc");
    MimeParser::unfoldMimeHeader(unfold);
    // Only the line breaks go, CR LF and bare LF alike. The blank or TAB that marked the fold
    // stays, hence "a b" and then a TAB before "c".
    EXPECT_STREQ(unfold.getString(), "a b\tc");

    const char pem[] = "Proc-Type: 4,ENCRYPTED\r\nDEK-Info: x\r\n\r\nQUJD\r\n";
    DataBuffer after;
    // sizeof counts the closing NUL, so one is taken off; otherwise the NUL would be copied as a
    // byte of the body.
    EXPECT_TRUE(MimeParser::getEntireAfterHeader(pem, sizeof(pem) - 1, after));
    EXPECT_EQ(std::string((const char*)after.getData2(), after.getSize()), "QUJD\r\n");
    const char bare[] = "Proc-Type: 4\r\n\r\n";
    DataBuffer none;
    EXPECT_FALSE(MimeParser::getEntireAfterHeader(bare, sizeof(bare) - 1, none));

    ExtPtrArray fields;
    // The array receives StringBuffer objects made by splitHeaderFields. This flag makes it their
    // owner, so they are freed with it.
    fields.m_ownsObjects = true;
    MimeParser::splitHeaderFields("A: 1\r\nB: 2\r\n 3\r\n\r\nbody", fields);
    ASSERT_EQ(fields.getSize(), 2);
    EXPECT_STREQ(static_cast<StringBuffer*>(fields.elementAt(1))->getString(), "B: 2\r\n 3\r\n");
}

TEST(MimeParser, ContentTypes)
{
    EXPECT_STREQ(vnExtensionToContentType("JPG"), "image/jpeg");
    EXPECT_STREQ(vnExtensionToContentType("nosuch"), "application/octet-stream");
    EXPECT_STREQ(vnExtensionToContentType("Z"), "application/x-compress");
    EXPECT_TRUE(vnIsTextContentType(StringBuffer("TEXT/Plain")));
    EXPECT_TRUE(vnIsTextContentType(StringBuffer("application/json")));
    EXPECT_FALSE(vnIsTextContentType(StringBuffer("application/xhtml+xml")));
    StringBuffer t;
    vnTypeFromExtension("PDF", t);
    EXPECT_STREQ(t.getString(), "application/pdf");
    vnTypeFromExtension("nosuch", t);
    // The buffer still held application/pdf, so an unknown extension must empty it.
    // vnExtensionToContentType differs: it answers application/octet-stream.
    EXPECT_EQ(t.getSize(), 0u);
    vnTypeFromFilename("dir/x.png", t);
    EXPECT_STREQ(t.getString(), "image/png");
}

TEST(BoundaryGen, Pattern)
{
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        StringBuffer b;
        BoundaryGen::generateBoundary(b);
        std::string s = b.getString();
        // Twelve dashes and twelve pairs make 12 + 24 = 36 characters. In each pair the first
        // character is '0' and only the second varies.
        ASSERT_EQ(s.size(), 36u);
        EXPECT_EQ(s.substr(0, 12), std::string(12, '-'));
        for (size_t k = 12; k < 36; k += 2) {
            EXPECT_EQ(s[k], '0');
            EXPECT_TRUE(s[k + 1] >= '0' && s[k + 1] <= '9');
        }
        seen.insert(s);
    }
    // The digits may repeat by chance, so the test asks for at least 16 different boundaries out
    // of 20 rather than for all of them.
    EXPECT_GT(seen.size(), 15u);
}

}  // namespace
