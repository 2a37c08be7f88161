// Attachment names and From names as a message gives them and as they reach
// the disk: each encoded word is decoded once (python's email package,
// policy=default, is the reference), a NUL or control character becomes '_'
// in the file name instead of cutting it, a name too long for one path
// component is shortened keeping its extension, and after a save the
// e-mail names the file written.
#include <gtest/gtest.h>


#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "EncodedWords.h"
#include "FileFixtures.h"
#include "PythonScript.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "email/ClsEmail.h"

namespace {

// An XString filled from UTF-8 at construction, so that names and MIME text can be passed to the
// ClsEmail calls in one line; the default empty string serves as the output argument. The
// std::string form hands over the byte count, so the text does not end at a NUL, while a plain
// char pointer has no length and ends at the first one.
struct X : XString {
    explicit X(const char* s = "") { setFromUtf8(s); }
    explicit X(const std::string& s) { setFromUtf8N(s.data(), (unsigned)s.size()); }
};

// Copies by size and not up to a terminator, so a NUL left inside a name would show up in a
// comparison instead of hiding the text behind it.
std::string bytesOf(XString& x)
{
    const StringBuffer& sb = x.getUtf8Sb();
    return std::string(sb.getString(), sb.getSize());
}

// The saved contents serve as a label: each test gives every attachment a different body, and
// reading it back tells which attachment a file came from.
std::string fileText(const std::string& path)
{
    std::vector<unsigned char> b = vorntest::readFile(path);
    return std::string(b.begin(), b.end());
}

// The script takes the message path and a mode: "parts" prints one row for each part, "addresses"
// one row for each From, To and Cc address in that order, and another word a single row of From
// name, From address and Subject. A cell is 'x' plus hex, so a missing name still gives a cell and
// blanks or control characters in a name cannot break up the table.
const char kPythonNames[] =
    "import sys, email\n"
    "from email import policy\n"
    "msg = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=policy.default)\n"
    "def cell(s):\n"
    "    return 'x' + (s or '').encode('utf-8', 'surrogateescape').hex()\n"
    "if sys.argv[2] == 'parts':\n"
    "    for p in msg.iter_parts():\n"
    "        print(cell(p.get_filename()))\n"
    "elif sys.argv[2] == 'addresses':\n"
    "    for h in ('From', 'To', 'Cc'):\n"
    "        for a in msg[h].addresses:\n"
    "            print(cell(a.display_name) + ' ' + cell(a.addr_spec))\n"
    "else:\n"
    "    a = msg['From'].addresses[0]\n"
    "    print(' '.join([cell(a.display_name), cell(a.addr_spec), cell(str(msg['Subject']))]))\n";

// Gives each test its own temporary directory and one empty e-mail, and the helper that asks
// python for the expected names.
class AttachmentNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("email_names");
        e = ClsEmail::createNewCls();
    }
    void TearDown() override
    {
        e->deleteSelf();
        vorntest::removeTree(dir);
    }
    // Runs the script over the message and returns its rows, each a list of decoded cells. A
    // failed run is only recorded here, because a function returning a value cannot use ASSERT;
    // callers therefore check the number of rows before they index into the table.
    pyscript::Table python(const std::string& mime, const char* what)
    {
        std::string path = dir + "/msg.eml";
        writeBytes(path, mime);
        bool ok = false;
        std::string out = pyscript::run(dir, "names", kPythonNames, {path, what}, &ok);
        EXPECT_TRUE(ok) << out;
        // The message file must go before a test lists the directory: the first test expects
        // nothing there but names.py and out.
        std::remove(path.c_str());
        return pyscript::decodeTable(out);
    }
    std::string dir;
    ClsEmail* e = nullptr;
};

// One attachment as header text and the file it must become. What python reads from the same
// fields is the expected name before the save, onDisk the expected name after it.
struct NameCase {
    const char* name;
    std::string fields;  // the part's Content-Type and Content-Disposition lines
    std::string onDisk;  // the file SaveAllAttachments writes
    // The name is read out of the stored header field, which holds no NUL:
    // python's NUL is '_' there.
    bool nulShown = false;
};

// The position in this list matters: it is the attachment index, the number in the part's body and
// the row in python's table. The first test also picks entries 10 and 11 by number, so a case
// added before them shifts those.
std::vector<NameCase> nameCases()
{
    const std::string octet = "Content-Type: application/octet-stream\r\n";
    const std::string attach = "Content-Disposition: attachment; ";
    // The first three names still look like an encoded word after one decoding. On disk the '?'
    // characters are dropped, so =?utf-8?q?invoice.exe?= becomes =utf-8qinvoice.exe=, while a
    // second decoding would leave invoice.exe. Control characters turn into '_' one for one:
    // %0D%0A gives two. A path in the name is cut to its last component, so a, NUL,
    // /../../escape.txt is saved as escape.txt.
    return {
        {"Rfc2047WordSpellingAWord", octet + attach + "filename=\"" + bWord("=?utf-8?q?invoice.exe?=") + "\"",
         "=utf-8qinvoice.exe="},
        {"Rfc2231ValueSpellingAWord", octet + attach + "filename*=utf-8''%3D%3Futf-8%3Fq%3Fsecond.exe%3F%3D",
         "=utf-8qsecond.exe="},
        {"NameParameterSpellingAWord",
         "Content-Type: application/octet-stream; name=\"" + bWord("=?utf-8?q?third.exe?=") +
             "\"\r\nContent-Disposition: attachment",
         "=utf-8qthird.exe="},
        {"Rfc2047Word", octet + attach + "filename=\"" + bWord("r\xC3\xA9sum\xC3\xA9.pdf") + "\"",
         "r\xC3\xA9sum\xC3\xA9.pdf"},
        {"Rfc2231Utf8", octet + attach + "filename*=utf-8''caf%C3%A9.txt", "caf\xC3\xA9.txt"},
        {"Nul", octet + attach + "filename*=utf-8''evil.exe%00.txt", "evil.exe_.txt"},
        {"Controls", octet + attach + "filename*=utf-8''a%1Bb%01c%7Fd%09e.txt", "a_b_c_d_e.txt"},
        {"CrLf", octet + attach + "filename*=utf-8''x10%0D%0Anewline", "x10__newline"},
        {"EscInEncodedWord", octet + attach + "filename=\"=?utf-8?q?esc=1Bq.txt?=\"", "esc_q.txt"},
        {"NulBeforeSeparators", octet + attach + "filename*=utf-8''a%00%2F..%2F..%2Fescape.txt", "escape.txt"},
        {"NulInQWord", octet + attach + "filename=\"=?utf-8?q?evilq.exe=00.txt?=\"", "evilq.exe_.txt", true},
        {"NulInBWord", octet + attach + "filename=\"" + bWord(std::string("evilb.exe\0.txt", 14)) + "\"",
         "evilb.exe_.txt", true},
        // A leading byte-order mark is part of the name.
        {"Rfc2231LeadingMark", octet + attach + "filename*=utf-8''%EF%BB%BFmarked.txt", "\xEF\xBB\xBFmarked.txt"},
        {"Rfc2047LeadingMark", octet + attach + "filename=\"" + bWord("\xEF\xBB\xBF" "word.txt") + "\"",
         "\xEF\xBB\xBFword.txt"},
    };
}

TEST_F(AttachmentNames, DecodedOnceKeptWholeAndSavedUnderFileSystemNames)
{
    std::vector<NameCase> cases = nameCases();
    std::string mime =
        "From: a@example.org\r\nSubject: names\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
    // Each part's body carries its index, which later proves that the file found under a name
    // holds the right attachment. The fields come without a final line end, so the first CRLF here
    // closes them and the second ends the header.
    for (size_t i = 0; i < cases.size(); ++i)
        mime += "--b\r\n" + cases[i].fields + "\r\n\r\nbody " + std::to_string(i) + "\r\n";
    mime += "--b--\r\n";

    pyscript::Table py = python(mime, "parts");
    // Guards the py[i] accesses below, and shows that python saw as many parts as there are cases.
    ASSERT_EQ(py.size(), cases.size());
    X m(mime);
    ASSERT_TRUE(e->SetFromMimeText(m));
    ASSERT_EQ(e->get_NumAttachments(), (int)cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        X got;
        ASSERT_TRUE(e->GetAttachmentFilename((int)i, got)) << cases[i].name;
        std::string want = py[i][0];
        // The assertion first makes sure python's name really holds a NUL, so the flag cannot stay
        // on a case that no longer needs it. Only then is the NUL exchanged for the '_' that the
        // stored field shows.
        if (cases[i].nulShown) {
            ASSERT_NE(want.find('\0'), std::string::npos) << cases[i].name;
            std::replace(want.begin(), want.end(), '\0', '_');
        }
        // Compared as hex so that a failure prints control characters and byte-order marks
        // legibly.
        EXPECT_EQ(vorntest::toHex((const unsigned char*)bytesOf(got).data(), bytesOf(got).size()),
                  vorntest::toHex((const unsigned char*)want.data(), want.size()))
            << cases[i].name;
    }

    // The test does not create this directory; the save has to.
    X d(dir + "/out");
    ASSERT_TRUE(e->SaveAllAttachments(d));
    std::set<std::string> expected;
    for (size_t i = 0; i < cases.size(); ++i) {
        expected.insert(cases[i].onDisk);
        // The body number ties the file to its case, so two attachments saved under each other's
        // names would fail here even though the set of names is right.
        EXPECT_EQ(fileText(dir + "/out/" + cases[i].onDisk), "body " + std::to_string(i)) << cases[i].name;
    }
    // Equality of the sets catches a missing file as well as an extra one, such as a second file
    // made unique with a suffix.
    EXPECT_EQ(namesInDir(dir + "/out"), expected);
    // Nothing may land beside out, which a name with ../ in it could cause; names.py is the script
    // left by the python run. The parentheses keep the comma between the braces from splitting the
    // macro's arguments.
    EXPECT_EQ(namesInDir(dir), (std::set<std::string>{"names.py", "out"}));

    // After the save each attachment names the file written for it.
    X got;
    for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(e->GetAttachmentFilename((int)i, got)) << cases[i].name;
        EXPECT_EQ(bytesOf(got), cases[i].onDisk) << cases[i].name;
    }

    // Written out and loaded again, a name from a word holding a NUL keeps
    // the text after it.
    X out;
    ASSERT_TRUE(e->GetMime(out));
    ClsEmail* again = ClsEmail::createNewCls();
    ASSERT_TRUE(again->SetFromMimeText(out));
    // These are NulInQWord and NulInBWord in nameCases().
    for (int i : {10, 11}) {
        ASSERT_TRUE(again->GetAttachmentFilename(i, got)) << cases[i].name;
        EXPECT_EQ(bytesOf(got), cases[i].onDisk) << cases[i].name;
    }
    again->deleteSelf();
}

// An attachment the application names with a leading byte-order mark goes
// out under that name: python reads it back whole, and so do we.
TEST_F(AttachmentNames, NameGivenWithALeadingMarkGoesOutWhole)
{
    const std::string bom = "\xEF\xBB\xBF";
    DataBuffer data;
    data.append("d", 1);
    // The second name consists of the mark alone, three bytes and no visible text, and must not be
    // taken for an empty name.
    X name(bom + "given.txt"), only(bom);
    ASSERT_TRUE(e->AddDataAttachment(name, data));
    ASSERT_TRUE(e->AddDataAttachment(only, data));
    X mime;
    ASSERT_TRUE(e->GetMime(mime));
    pyscript::Table py = python(bytesOf(mime), "parts");
    // The body part, then the two attachments.
    ASSERT_EQ(py.size(), 3u);
    // Python's row 0 is the body part, so attachment 0 is row 1 here, while GetAttachmentFilename
    // below counts attachments only.
    EXPECT_EQ(py[1][0], bom + "given.txt");
    EXPECT_EQ(py[2][0], bom);

    ClsEmail* back = ClsEmail::createNewCls();
    ASSERT_TRUE(back->SetFromMimeText(mime));
    X got;
    ASSERT_TRUE(back->GetAttachmentFilename(0, got));
    EXPECT_EQ(bytesOf(got), bom + "given.txt");
    ASSERT_TRUE(back->GetAttachmentFilename(1, got));
    EXPECT_EQ(bytesOf(got), bom);
    back->deleteSelf();
}

TEST_F(AttachmentNames, FromNameAndSubjectDecodedOnce)
{
    // The words wrap text that itself spells an encoded word. Decoding once gives
    // =?utf-8?q?Evil?=, decoding twice would give Evil.
    std::string mime = "From: " + bWord("=?utf-8?q?Evil?=") + " <a@example.org>\r\nSubject: " +
                       bWord("=?utf-8?q?Hello?=") + "\r\nTo: b@example.org\r\n\r\nbody\r\n";
    // Neither "parts" nor "addresses", so the script takes its last branch: one row with name,
    // address and subject.
    pyscript::Table py = python(mime, "from");
    ASSERT_EQ(py.size(), 1u);
    ASSERT_EQ(py[0].size(), 3u);
    const std::string& name = py[0][0];
    // Pins the reference too: without it, python and the library could agree on a name decoded
    // twice.
    EXPECT_EQ(name, "=?utf-8?q?Evil?=");

    X m(mime);
    ASSERT_TRUE(e->SetFromMimeText(m));
    X v;
    e->get_FromName(v);
    EXPECT_EQ(bytesOf(v), name);
    e->get_FromAddress(v);
    EXPECT_EQ(bytesOf(v), py[0][1]);
    e->get_From(v);
    EXPECT_EQ(bytesOf(v), name + " <" + py[0][1] + ">");
    e->get_Subject(v);
    EXPECT_EQ(bytesOf(v), py[0][2]);
    // The subject is read in three ways, by its property, by field name and by field index, and
    // each has to stop after one decoding.
    X subject("Subject");
    ASSERT_TRUE(e->GetHeaderField(subject, v));
    EXPECT_EQ(bytesOf(v), py[0][2]);
    // Without this flag the loop would pass when no field is called Subject.
    bool seen = false;
    for (int i = 0; i < e->get_NumHeaderFields(); ++i) {
        X n;
        e->GetHeaderFieldName(i, n);
        if (bytesOf(n) != "Subject")
            continue;
        ASSERT_TRUE(e->GetHeaderFieldValue(i, v));
        EXPECT_EQ(bytesOf(v), py[0][2]);
        seen = true;
    }
    EXPECT_TRUE(seen);

    // A name given as header text is decoded as loading decodes it: once.
    X from("From"), raw("=?utf-8?q?Jos=C3=A9?= <jose@example.org>");
    // The e-mail already has a From, so the getters below must return the name and address of the
    // new value and not the loaded ones.
    ASSERT_TRUE(e->AddHeaderField(from, raw));
    e->get_FromName(v);
    EXPECT_EQ(bytesOf(v), "Jos\xC3\xA9");
    e->get_From(v);
    EXPECT_EQ(bytesOf(v), "Jos\xC3\xA9 <jose@example.org>");
}

// The quoted block of a reply or a forward shows each name decoded once: a
// name whose text spells an encoded word reads as it stands and an 8-bit
// name as its text (both are encoded words as the list is rendered, which
// decides the folds).
TEST_F(AttachmentNames, QuotedBlockNamesDecodedOnce)
{
    std::string mime = "From: " + bWord("=?utf-8?q?Evil?=") + " <a@example.org>\r\nTo: " +
                       bWord("=?utf-8?q?Boss?=") + " <b@example.org>, =?utf-8?q?Jos=C3=A9?= <jose@example.org>\r\n"
                       "Cc: \"Doe, Jane\" <jd@example.org>, " + bWord("=?utf-8?q?Chief?=") + " <c@example.org>\r\n"
                       "Subject: plans\r\nDate: Mon, 28 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                       "Content-Type: multipart/alternative; boundary=\"a\"\r\n\r\n"
                       "--a\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
                       "--a\r\nContent-Type: text/html\r\n\r\n<html><body>html</body></html>\r\n--a--\r\n";
    pyscript::Table py = python(mime, "addresses");
    // One From, two To and two Cc entries, numbered 0 to 4 in that order.
    ASSERT_EQ(py.size(), 5u);
    EXPECT_EQ(py[0][0], "=?utf-8?q?Evil?=");
    EXPECT_EQ(py[1][0], "=?utf-8?q?Boss?=");
    EXPECT_EQ(py[2][0], "Jos\xC3\xA9");
    EXPECT_EQ(py[4][0], "=?utf-8?q?Chief?=");
    // Joins name and address without quotes. Row 3 does not go through it, since the comma in
    // "Doe, Jane" needs quotes; cc adds them by hand.
    auto entry = [&](size_t i) { return py[i][0] + " <" + py[i][1] + ">"; };
    // The encoded forms of the second To and Cc entries pass column 69: folds.
    const std::string from = entry(0), to = entry(1) + ",<br> " + entry(2),
                      cc = "\"" + py[3][0] + "\" <" + py[3][1] + ">,<br> " + entry(4);

    X m(mime);
    ASSERT_TRUE(e->SetFromMimeText(m));
    // Reply and forward are held to the same quoted block, so both run through the same
    // expectations.
    for (bool forward : {false, true}) {
        ClsEmail* r = forward ? e->CreateForward() : e->CreateReply();
        ASSERT_NE(r, nullptr);
        X plain, html;
        ASSERT_TRUE(r->GetPlainTextBody(plain));
        ASSERT_TRUE(r->GetHtmlBody(html));
        // Only the part before the Subject line is compared, as the rest of the body is not the
        // point here. The folds in the address lists are expected as <br> and a blank in the plain
        // text as well as in the HTML.
        EXPECT_EQ(bytesOf(plain).substr(0, bytesOf(plain).find("Subject: ")),
                  "-----Original Message-----\r\nFrom: " + from + "\r\nSent: Mon, 28 Dec 2026 10:00:00 +0000\r\n"
                  "To: " + to + "\r\nCC: " + cc + "\r\n")
            << (forward ? "forward" : "reply");
        // The HTML block is searched for as one run from the dashes to the subject, so a changed
        // order of lines or a name decoded again breaks the match.
        EXPECT_NE(bytesOf(html).find("<p>-----Original Message-----<br>From: " + from +
                                     "<br>Sent: Mon, 28 Dec 2026 10:00:00 +0000<br>To: " + to + "<br>CC: " + cc +
                                     "<br>Subject: plans<p>"),
                  std::string::npos)
            << (forward ? "forward" : "reply") << "\n" << bytesOf(html);
        r->deleteSelf();
    }
}

// A stored header field holds no NUL: one an encoded word decodes to shows
// as '_' in the value, which keeps what follows it (IMAP's attachment-name
// field carries the server's words to this store).
TEST_F(AttachmentNames, NulFromEncodedWordShownInFieldValues)
{
    // value is what the program hands to AddHeaderField, shown what the field must read as
    // afterwards. The length 13 given with evil.exe\0.txt is needed because a string built from
    // the pointer alone would end at the NUL.
    struct FieldCase {
        const char* name;
        const char* field;
        std::string value;
        std::string shown;
    } cases[] = {
        {"ImapNameQ", "vnx-imap-attach-nm-1", "=?utf-8?q?evil.exe=00.txt?=", "evil.exe_.txt"},
        {"ImapNameB", "vnx-imap-attach-nm-1", bWord(std::string("evil.exe\0.txt", 13)), "evil.exe_.txt"},
        // A program's Subject is text, a look-alike of a word included.
        {"SubjectAmongText", "Subject", "a =?utf-8?q?b=00c?= d", "a =?utf-8?q?b=00c?= d"},
    };
    for (const FieldCase& c : cases) {
        // A fresh e-mail for each case: two of them set the same field, and a value left from the
        // case before could hide a failure.
        ClsEmail* m = ClsEmail::createNewCls();
        X f(c.field), v(c.value), got;
        ASSERT_TRUE(m->AddHeaderField(f, v)) << c.name;
        ASSERT_TRUE(m->GetHeaderField(f, got)) << c.name;
        EXPECT_EQ(bytesOf(got), c.shown) << c.name;
        // rfind with position 0 tests for a prefix. The field name ends in 1 but the call takes
        // index 0: the field numbering starts at one, the index at zero.
        if (std::string(c.field).rfind("vnx-imap", 0) == 0) {
            ASSERT_TRUE(m->GetImapAttachFilename(0, got)) << c.name;
            EXPECT_EQ(bytesOf(got), c.shown) << c.name;
        }
        m->deleteSelf();
    }
}

// An attachment name longer than a file name may be, with the ending that has to survive the
// shortening.
struct LongCase {
    const char* name;
    std::string attachmentName;
    std::string ext;  // the extension the file keeps, empty for none
};

// No sequence cut short or left without its lead byte.
bool wholeUtf8(const std::string& s)
{
    // Steps from lead byte to lead byte. For é, C3 shifted by 5 is 6, so the length is 2, A9
    // passes as a continuation byte and i moves on by 2. A9 in lead position matches no pattern,
    // gets length 0 and fails, as does a sequence running past the end. An empty string passes.
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size())
            return false;
        for (size_t k = 1; k < len; ++k) {
            if (((unsigned char)s[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += len;
    }
    return true;
}

TEST_F(AttachmentNames, LongNamesShortenedKeepingTheExtension)
{
    // Each é takes two bytes, 600 in all. With .txt kept, 251 bytes of 255 remain for the stem, an
    // odd number, so a cut made by bytes alone would split a character.
    std::string e2;
    for (int i = 0; i < 300; ++i)
        e2 += "\xC3\xA9";
    std::vector<LongCase> cases = {
        {"LongAscii", std::string(10000, 'x') + ".pdf", ".pdf"},
        {"LongUtf8", e2 + ".txt", ".txt"},
        {"LongNoExtension", std::string(10000, 'y'), ""},
        {"ExtensionTooLongToKeep", "a." + std::string(300, 'z'), ""},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        DataBuffer b;
        std::string body = "long " + std::to_string(i);
        b.append(body.data(), (unsigned)body.size());
        X n(cases[i].attachmentName), type("application/octet-stream");
        ASSERT_TRUE(e->AddDataAttachment2(n, b, type)) << cases[i].name;
    }
    X d(dir + "/long");
    ASSERT_TRUE(e->SaveAllAttachments(d));
    std::set<std::string> files = namesInDir(dir + "/long");
    EXPECT_EQ(files.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const LongCase& c = cases[i];
        const std::string& full = c.attachmentName;
        std::string stem = full.substr(0, full.size() - c.ext.size());
        bool found = false;
        // The exact shortened name is left open, so the file is found by its contents and then
        // checked against the rules.
        for (const std::string& f : files) {
            if (fileText(dir + "/long/" + f) != "long " + std::to_string(i))
                continue;
            found = true;
            EXPECT_LE(f.size(), 255u) << c.name;
            // The lower bound keeps the name from being cut far shorter than necessary; the few
            // bytes of slack leave room for a cut at a character boundary.
            EXPECT_GE(f.size(), 250u) << c.name;
            EXPECT_TRUE(wholeUtf8(f)) << c.name;
            // Must come before the subtractions below, which are unsigned and would wrap for a
            // name shorter than its extension.
            ASSERT_GE(f.size(), c.ext.size()) << c.name;
            EXPECT_EQ(f.substr(f.size() - c.ext.size()), c.ext) << c.name;
            // What stands before the extension must be an unchanged beginning of the original
            // name. Where ext is empty this covers the whole file name.
            EXPECT_EQ(stem.substr(0, f.size() - c.ext.size()), f.substr(0, f.size() - c.ext.size())) << c.name;
        }
        EXPECT_TRUE(found) << c.name;
        // The e-mail names the file written.
        X got;
        ASSERT_TRUE(e->GetAttachmentFilename((int)i, got));
        EXPECT_EQ(files.count(bytesOf(got)), 1u) << c.name;
        EXPECT_EQ(fileText(dir + "/long/" + bytesOf(got)), "long " + std::to_string(i)) << c.name;
    }

    // A second save beside the first takes a unique name that fits too.
    e->put_OverwriteExisting(false);
    // Attachment 0 now carries its shortened name and that file exists, so whatever makes the new
    // name unique has to fit into the same 255 bytes.
    ASSERT_TRUE(e->SaveAttachedFile(0, d));
    files = namesInDir(dir + "/long");
    EXPECT_EQ(files.size(), cases.size() + 1);
    int pdfs = 0;
    for (const std::string& f : files) {
        EXPECT_LE(f.size(), 255u) << f.size();
        // The size test keeps size() - 4 from wrapping. Body "long 0" under .pdf counts the first
        // save of attachment 0 and the second.
        if (f.size() > 4 && f.substr(f.size() - 4) == ".pdf" && fileText(dir + "/long/" + f) == "long 0")
            ++pdfs;
    }
    EXPECT_EQ(pdfs, 2);
}

TEST_F(AttachmentNames, RelatedItemNamesReachTheDiskWhole)
{
    X body("text");
    e->put_Body(body);
    // 400 letters plus .gif are 404 bytes; 251 letters plus the four of .gif make exactly the 255
    // expected on disk.
    const std::string longName = std::string(400, 'r') + ".gif";
    struct Item {
        std::string name;
        std::string onDisk;
    } items[] = {
        {"logo\x01.gif", "logo_.gif"},
        {"tab\there.png", "tab_here.png"},
        {longName, std::string(251, 'r') + ".gif"},
    };
    for (const Item& it : items) {
        DataBuffer b;
        // The item's data is its own original name, so the saved file can be checked against
        // items[i].name.
        b.append(it.name.data(), (unsigned)it.name.size());
        X n(it.name);
        e->AddRelatedData2(b, n);
    }
    // The add calls above are not checked one by one; this count makes up for it and guards the
    // index loop.
    ASSERT_EQ(e->get_NumRelatedItems(), 3);
    X d(dir + "/rel");
    std::set<std::string> expected;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(e->SaveRelatedItem(i, d)) << i;
        expected.insert(items[i].onDisk);
        EXPECT_EQ(fileText(dir + "/rel/" + items[i].onDisk), items[i].name) << i;
        X got;
        ASSERT_TRUE(e->GetRelatedFilename(i, got));
        // As with attachments, saving renames the item to the file it was written to.
        EXPECT_EQ(bytesOf(got), items[i].onDisk) << i;
    }
    EXPECT_EQ(namesInDir(dir + "/rel"), expected);
}

}  // namespace
