// BODYSTRUCTURE: part numbers, the attachment rule, file names, literals,
// the nesting bound; summaries from FETCH responses; header fetches from
// Dovecot with the vnx-imap attachment fields, and from a scripted server
// with names whose decoded text spells an encoded word.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "EncodedWords.h"
#include "FileFixtures.h"
#include "ImapTestSupport.h"
#include "PythonScript.h"
#include "VornTestSupport.h"
#include "core/XString.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "frame/LogBase.h"
#include "imap/ClsImap.h"
#include "imap/ClsMessageSet.h"
#include "imap/ImapMsgSummary.h"

using vorn_test::ClsRef;
using vorn_test::ScriptPeer;
using vorn_test::header;
using vorn_test::lastError;
using vorn_test::openMailbox;
using vorn_test::rawLine;

namespace {

// "type/subtype number" of every part, "*" after an attachment.
std::string describe(const ImapMsgSummary& s)
{
    std::string out;
    for (int i = 0; i < s.numParts(); ++i) {
        ImapMsgPart* p = s.partAt(i);
        if (!out.empty())
            out += ", ";
        // A part without a number, such as the outermost multipart, shows as "-".
        out += std::string(p->contentType.getString()) + "/" + p->subType.getString() + " " +
               (p->partNumber.getSize() ? p->partNumber.getString() : "-") + (p->isAttachment ? "*" : "");
    }
    return out;
}

// Writes "number:filename:size" for each attachment, as in "2:a.pdf:900". One without a name keeps
// its empty place, as in "2::300".
std::string attachments(const ImapMsgSummary& s)
{
    std::string out;
    for (int i = 0; i < s.numAttachments(); ++i) {
        ImapAttachment* a = s.attachmentAt(i);
        if (!out.empty())
            out += ", ";
        out += std::string(a->partNumber.getString()) + ":" + a->filename.getString() + ":" +
               std::to_string(a->size);
    }
    return out;
}

// Parses a bare BODYSTRUCTURE value with no FETCH response around it. The log is thrown away, so a
// test learns the outcome from the result and from the summary alone.
bool parse(const std::string& text, ImapMsgSummary& s)
{
    LogNull log;
    return ImapBodyStructure::parse(text.c_str(), (unsigned)text.size(), s, nullptr, log);
}

// These three parts are the building blocks of the cases below. The two text parts have neither a
// name nor a disposition. The PDF has both, and no line count after its size, since only text and
// embedded messages carry one.
const char kText[] = "(\"TEXT\" \"PLAIN\" (\"CHARSET\" \"utf-8\") NIL NIL \"7BIT\" 12 1 NIL NIL NIL)";
const char kHtml[] = "(\"TEXT\" \"HTML\" (\"CHARSET\" \"utf-8\") NIL NIL \"QUOTED-PRINTABLE\" 40 2 NIL NIL NIL)";
const char kPdf[] = "(\"APPLICATION\" \"PDF\" (\"NAME\" \"a.pdf\") NIL NIL \"BASE64\" 900 NIL "
                    "(\"ATTACHMENT\" (\"FILENAME\" \"a.pdf\")) NIL)";

// Wraps the text part in depth multiparts; nested(1) is a multipart/mixed with a single child.
std::string nested(int depth)
{
    std::string s = kText;
    for (int i = 0; i < depth; ++i)
        s = "(" + s + " \"MIXED\")";
    return s;
}

// An embedded message whose body is again an embedded message, depth deep.
std::string nestedMessages(int depth)
{
    std::string s = kText;
    // Each turn puts the inner body after a ten-field envelope and before the line count, where a
    // message/rfc822 part has it.
    for (int i = 0; i < depth; ++i)
        s = "(\"MESSAGE\" \"RFC822\" NIL NIL NIL \"7BIT\" 100 (NIL \"s\" NIL NIL NIL NIL NIL NIL NIL NIL) " + s +
            " 5 NIL NIL NIL)";
    return s;
}

}  // namespace

// Numbers follow the place in the tree. In mixed(alternative(text, html), pdf) the outermost
// multipart has none, the alternative is 1, its children are 1.1 and 1.2, and the PDF is 2. The
// attachment list keeps the order in which the tree is walked, so 2.2 and 2.3 come before 3.
TEST(ImapBodyStructure, PartsAndAttachments)
{
    // The last two fields are the texts that describe() and attachments() must give for the parsed
    // summary.
    struct Case {
        const char* name;
        std::string text;
        const char* parts;
        const char* attachments;
    };
    // The rows pin down what counts as an attachment. A lone PDF does not, having no multipart
    // above it. Under multipart/related an inline PNG with a Content-ID stays a plain part, while
    // an inline BMP without one is listed. A disposition without a filename falls back to the NAME
    // parameter, as with n.txt. An embedded message is listed as one attachment, and the PDF
    // inside it is not.
    std::vector<Case> cases = {
        {"single text", kText, "TEXT/PLAIN -", ""},
        {"single pdf has no parent", kPdf, "APPLICATION/PDF -", ""},
        {"mixed(alternative(text, html), pdf)",
         std::string("((") + kText + kHtml + " \"ALTERNATIVE\" (\"BOUNDARY\" \"x\") NIL NIL)" + kPdf +
             " \"MIXED\" (\"BOUNDARY\" \"y\") NIL NIL)",
         "multipart/MIXED -, multipart/ALTERNATIVE 1, TEXT/PLAIN 1.1, TEXT/HTML 1.2, APPLICATION/PDF 2*",
         "2:a.pdf:900"},
        {"mixed(text, text attachment)",
         std::string("(") + kText +
             "(\"TEXT\" \"PLAIN\" (\"NAME\" \"n.txt\") NIL NIL \"7BIT\" 5 1 NIL (\"attachment\" NIL) NIL) \"MIXED\")",
         "multipart/MIXED -, TEXT/PLAIN 1, TEXT/PLAIN 2*", "2:n.txt:5"},
        {"related png inline by filename stays",
         std::string("(") + kHtml +
             "(\"IMAGE\" \"PNG\" NIL \"<c>\" NIL \"BASE64\" 30 NIL (\"INLINE\" (\"FILENAME\" \"logo.png\")) NIL) "
             "\"RELATED\")",
         "multipart/RELATED -, TEXT/HTML 1, IMAGE/PNG 2", ""},
        {"related bmp inline with disposition filename",
         std::string("(") + kHtml +
             "(\"IMAGE\" \"BMP\" NIL NIL NIL \"BASE64\" 30 NIL (\"INLINE\" (\"FILENAME\" \"logo.bmp\")) NIL) "
             "\"RELATED\")",
         "multipart/RELATED -, TEXT/HTML 1, IMAGE/BMP 2*", "2:logo.bmp:30"},
        {"bare quoted disposition, RFC 2231 name, literal value",
         std::string("(") + kText +
             "(\"APPLICATION\" \"OCTET-STREAM\" NIL NIL {5}\r\nhello \"BASE64\" 8 NIL (\"attachment\" "
             "(\"filename*0*\" \"utf-8''caf%C3%A9\" \"filename*1*\" \".txt\")) NIL NIL) \"MIXED\")",
         "multipart/MIXED -, TEXT/PLAIN 1, APPLICATION/OCTET-STREAM 2*", "2:caf\xc3\xa9.txt:8"},
        {"message/rfc822 under mixed, inner parts not listed",
         std::string("(") + kText +
             "(\"MESSAGE\" \"RFC822\" NIL NIL NIL \"7BIT\" 300 (\"date\" \"subj\" ((\"A\" NIL \"a\" \"b.c\")) NIL NIL "
             "NIL NIL NIL NIL \"<id>\") (" + kText + kPdf + " \"MIXED\") 9 NIL NIL NIL) " + kPdf + " \"MIXED\")",
         "multipart/MIXED -, TEXT/PLAIN 1, MESSAGE/RFC822 2*, APPLICATION/PDF 3*", "2::300, 3:a.pdf:900"},
        {"inner mixed attachments come first",
         std::string("(") + kText + "(" + kText + kPdf + kPdf + " \"MIXED\")" + kPdf + " \"MIXED\")",
         "multipart/MIXED -, TEXT/PLAIN 1, multipart/MIXED 2, TEXT/PLAIN 2.1, APPLICATION/PDF 2.2*, "
         "APPLICATION/PDF 2.3*, APPLICATION/PDF 3*",
         "2.2:a.pdf:900, 2.3:a.pdf:900, 3:a.pdf:900"},
        {"nested lists in extension data are skipped",
         std::string("(") + kText + kText +
             " \"MIXED\" (\"BOUNDARY\" \"z\") (\"INLINE\" (\"A\" (\"B\" \"C\"))) NIL)",
         "multipart/MIXED -, TEXT/PLAIN 1, TEXT/PLAIN 2", ""},
    };
    for (const Case& c : cases) {
        // The summary is new for each row, so parts of one case cannot show up in the next.
        ImapMsgSummary s;
        EXPECT_TRUE(parse(c.text, s)) << c.name;
        EXPECT_EQ(describe(s), c.parts) << c.name;
        EXPECT_EQ(attachments(s), c.attachments) << c.name;
    }
}

TEST(ImapBodyStructure, NestingIsBounded)
{
    ImapMsgSummary ok40, bad41;
    // The limit lies exactly between 40 and 41 multiparts around the innermost part.
    EXPECT_TRUE(parse(nested(40), ok40));
    EXPECT_FALSE(parse(nested(41), bad41));
    // Embedded messages count too: a tower of them cannot recurse without end.
    ImapMsgSummary shallow, deep, huge;
    EXPECT_TRUE(parse(nestedMessages(10), shallow));
    EXPECT_FALSE(parse(nestedMessages(41), deep));
    // At this depth a parser that went down first and checked afterwards could run out of stack,
    // so the refusal has to come on the way down.
    EXPECT_FALSE(parse(nestedMessages(3000), huge));
    struct Bad {
        const char* name;
        std::string text;
    };
    // Each text breaks off or lacks something the parser needs. The literal announces 900 bytes
    // and two follow; the last row closes a multipart right after its child, with no subtype, and
    // leaves the list around it open.
    for (const Bad& b : std::vector<Bad>{{"literal past the end", "(\"TEXT\" \"PLAIN\" NIL {900}\r\nab"},
                                         {"unbalanced", "((((("},
                                         {"empty", ""},
                                         {"no subtype", "((" + std::string(kText) + ")"}}) {
        ImapMsgSummary s;
        EXPECT_FALSE(parse(b.text, s)) << b.name;
    }
}

// The header literal is 18 bytes: 10 for "Subject: x", 4 for the two line ends and 4 for the
// brackets. Those brackets lie inside the literal and must not count as list brackets, or the
// size, UID and structure after them would be misread. The labels at the end are a nested list to
// be passed over.
TEST(ImapBodyStructure, FetchResponseItemsInAnyOrder)
{
    std::string resp = std::string("* 4 FETCH (FLAGS (\\Seen $Label1) BODY[HEADER] {18}\r\nSubject: x\r\n\r\n(()) ") +
                       "RFC822.SIZE 4321 UID 77 BODYSTRUCTURE " + kText + " X-GM-LABELS (\"a\" (\"b\")))\r\n";
    ImapMsgSummary s;
    LogNull log;
    ASSERT_TRUE(ImapBodyStructure::parseFetchResponse(resp.c_str(), (unsigned)resp.size(), s, log));
    EXPECT_EQ(s.uid, 77u);
    EXPECT_EQ(s.totalSize, 4321u);
    // The server sent $Label1 and the lookup uses small letters, so flag names compare without
    // regard to case.
    EXPECT_TRUE(s.flags.isFlagSet("$label1"));
    EXPECT_STREQ(s.header.getString(), "Subject: x\r\n\r\n(())");
    EXPECT_EQ(s.numParts(), 1);
}

class ImapHeadersDovecot : public vorn_test::DovecotTest {
};

TEST_F(ImapHeadersDovecot, HeaderFetchesListTheAttachments)
{
    const char* box = "Headers";
    // The PDF is part 2 and the S/MIME signature part 3, both marked as attachments; the checks
    // below depend on how the signature is counted.
    std::string mixed =
        "From: a@example.com\r\nSubject: with files\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\nhello\r\n"
        "--B\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\nContent-Transfer-Encoding: base64\r\n"
        "Content-Disposition: attachment; filename=\"report.pdf\"\r\n\r\nJVBERi0xLjQK\r\n"
        "--B\r\nContent-Type: application/pkcs7-signature; name=\"smime.p7s\"\r\n"
        "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"smime.p7s\"\r\n\r\n"
        "AAAA\r\n--B--\r\n";
    // "S" is the Maildir mark for a seen message, which the vnx-imap-seen field has to reflect.
    ASSERT_TRUE(m_server->addMessage(box, mixed, "S"));
    ASSERT_TRUE(m_server->addMessage(box, "From: b@example.com\r\nSubject: plain\r\n\r\nbody\r\n"));
    ClsRef<ClsImap> imap;
    ASSERT_TRUE(open(imap.p, box)) << lastError(imap.p);
    ClsRef<ClsEmail> one(imap->FetchSingleHeader(1, false, nullptr));
    ASSERT_TRUE(one) << lastError(imap.p);
    EXPECT_EQ(header(one.p, "vnx-imap-numAttach"), "1") << "the signature is left out";
    EXPECT_EQ(header(one.p, "vnx-imap-attach-nm-1"), "report.pdf");
    EXPECT_EQ(header(one.p, "vnx-imap-attach-pt-1"), "2");
    EXPECT_EQ(header(one.p, "vnx-imap-attach-enc-1"), "base64");
    EXPECT_EQ(header(one.p, "vnx-imap-seen"), "YES");
    // The field says YES although the message was asked for by sequence number.
    EXPECT_EQ(header(one.p, "vnx-imap-isUid"), "YES");
    // The size is that of the whole stored message with its attachments, though only the header
    // was fetched.
    EXPECT_EQ(header(one.p, "vnx-imap-totalSize"), std::to_string(mixed.size()));
    XString subject;
    one->get_Subject(subject);
    EXPECT_STREQ(subject.getUtf8(), "with files");

    ClsRef<ClsEmailBundle> all(imap->FetchSequenceHeaders(1, 2, nullptr));
    ASSERT_TRUE(all) << lastError(imap.p);
    ASSERT_EQ(all->get_MessageCount(), 2);
    ClsRef<ClsMessageSet> set;
    XString ids("1:2");
    set->FromCompactString(ids);
    // This makes the ids 1 and 2 sequence numbers instead of UIDs.
    set->put_HasUids(false);
    ClsRef<ClsEmailBundle> bySet(imap->FetchHeaders(*set.p, nullptr));
    ASSERT_TRUE(bySet) << lastError(imap.p);
    ASSERT_EQ(bySet->get_MessageCount(), 2);
    ClsRef<ClsEmail> first(bySet->GetEmail(0));
    ASSERT_TRUE(first);
    // FetchHeaders counts the signature as well, while FetchSingleHeader gave 1 for the same
    // message. The test holds both results, so code shared by the two calls has to keep them
    // apart.
    EXPECT_EQ(header(first.p, "vnx-imap-numAttach"), "2");
    XString text;
    EXPECT_TRUE(imap->FetchSingleHeaderAsMime(2, false, text, nullptr));
    // Position 0 means that the text starts with the message's own header, with nothing put before
    // it.
    EXPECT_EQ(std::string(text.getUtf8()).find("From: b@example.com"), 0u);
}

namespace {

// One attachment as the message gives it and as a server's BODYSTRUCTURE
// lists it: the parameters arrive as the message spells them.
struct SummaryName {
    const char* name;
    std::string fields;      // the part's Content-Type and Content-Disposition lines
    std::string bodyParams;  // BODYSTRUCTURE body parameter list
    std::string dispParams;  // BODYSTRUCTURE disposition parameter list
};

// The order of the rows matters: row i is attachment index i, message part i + 2 and row i of
// python's answer, and a test below names rows 0, 1 and 8 outright. New rows belong at the end.
std::vector<SummaryName> summaryNames()
{
    const std::string octet = "Content-Type: application/octet-stream\r\n";
    const std::string attach = "Content-Disposition: attachment; ";
    // The decoded text of w1 and w2 is itself an encoded word. Decoded once, w1 gives
    // "=?utf-8?q?invoice.exe?="; a second decoding would wrongly give "invoice.exe". w3 is an
    // ordinary name with accents, to be decoded just the same.
    const std::string w1 = bWord("=?utf-8?q?invoice.exe?="), w2 = bWord("=?utf-8?q?third.exe?="),
                      w3 = bWord("r\xC3\xA9sum\xC3\xA9.pdf");
    // In the RFC 2231 rows %3D%3F spells "=?", so the percent-decoded name looks like an encoded
    // word and has to stay as it is. In the row with two pieces that word is there only once both
    // are joined. The later rows bring a NUL, other control bytes, a line end and a name of 304
    // bytes.
    return {
        {"Rfc2047WordSpellingAWord", octet + attach + "filename=\"" + w1 + "\"", "NIL",
         "(\"FILENAME\" \"" + w1 + "\")"},
        {"Rfc2231ValueSpellingAWord", octet + attach + "filename*=utf-8''%3D%3Futf-8%3Fq%3Fsecond.exe%3F%3D", "NIL",
         "(\"filename*\" \"utf-8''%3D%3Futf-8%3Fq%3Fsecond.exe%3F%3D\")"},
        {"Rfc2231PiecesSpellingAWord",
         octet + attach + "filename*0*=utf-8''%3D%3Futf-8%3Fq%3F; filename*1*=fourth.exe%3F%3D", "NIL",
         "(\"filename*0*\" \"utf-8''%3D%3Futf-8%3Fq%3F\" \"filename*1*\" \"fourth.exe%3F%3D\")"},
        {"Rfc2231TextAroundAWord", octet + attach + "filename*=utf-8''caf%C3%A9%20%3D%3Futf-8%3Fq%3Fx%3F%3D.txt",
         "NIL", "(\"filename*\" \"utf-8''caf%C3%A9%20%3D%3Futf-8%3Fq%3Fx%3F%3D.txt\")"},
        {"NameParameterSpellingAWord",
         "Content-Type: application/octet-stream; name=\"" + w2 + "\"\r\nContent-Disposition: attachment",
         "(\"NAME\" \"" + w2 + "\")", "NIL"},
        {"Rfc2047Word", octet + attach + "filename=\"" + w3 + "\"", "NIL", "(\"FILENAME\" \"" + w3 + "\")"},
        {"Rfc2231Utf8", octet + attach + "filename*=utf-8''caf%C3%A9.txt", "NIL",
         "(\"filename*\" \"utf-8''caf%C3%A9.txt\")"},
        {"Plain", octet + attach + "filename=\"report.pdf\"", "NIL", "(\"FILENAME\" \"report.pdf\")"},
        {"Rfc2231Nul", octet + attach + "filename*=utf-8''evil.exe%00.txt", "NIL",
         "(\"filename*\" \"utf-8''evil.exe%00.txt\")"},
        {"Rfc2231Controls", octet + attach + "filename*=utf-8''a%1Bb%01c%7Fd%09e.txt", "NIL",
         "(\"filename*\" \"utf-8''a%1Bb%01c%7Fd%09e.txt\")"},
        {"Rfc2231CrLf", octet + attach + "filename*=utf-8''x10%0D%0Anewline", "NIL",
         "(\"filename*\" \"utf-8''x10%0D%0Anewline\")"},
        {"Rfc2231TooLongForAFile", octet + attach + "filename*=utf-8''" + std::string(300, 'n') + ".txt", "NIL",
         "(\"filename*\" \"utf-8''" + std::string(300, 'n') + ".txt\")"},
    };
}

// A name as a header field holds it: NUL, CR and LF show as '_'.
std::string inField(std::string name)
{
    // The NUL is replaced like the others because the string goes by its length: "evil.exe", NUL,
    // ".txt" becomes "evil.exe_.txt". Other control bytes, such as a tab, stay in the field.
    for (char c : {'\0', '\r', '\n'})
        std::replace(name.begin(), name.end(), c, '_');
    return name;
}

// A name as a file takes it: every control byte shows as '_', '?' goes
// (these names hold no other character a file name cannot), and a name
// longer than a path component loses bytes before its extension.
std::string onDisk(std::string name)
{
    for (char& c : name) {
        // Without the cast, the bytes of UTF-8 letters would be negative where char is signed, and
        // would count as control bytes.
        if ((unsigned char)c < 0x20 || c == 0x7F)
            c = '_';
    }
    // "=?utf-8?q?second.exe?=" becomes "=utf-8qsecond.exe=".
    name.erase(std::remove(name.begin(), name.end(), '?'), name.end());
    size_t dot = name.rfind('.');
    // The name of 300 letters and ".txt" is 304 bytes long; it keeps 251 letters and its 4-byte
    // extension, 255 in all.
    if (name.size() > 255 && dot != std::string::npos)
        name = name.substr(0, 255 - (name.size() - dot)) + name.substr(dot);
    return name;
}

// Prints one line per attachment, the name in hex after an "x". The hex carries NUL, CR and LF
// through a line-based output, and the "x" keeps an empty name from giving an empty line.
const char kPythonPartNames[] =
    "import sys, email\n"
    "from email import policy\n"
    "msg = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=policy.default)\n"
    "for p in msg.iter_parts():\n"
    "    if p.get_content_disposition() == 'attachment':\n"
    "        print('x' + (p.get_filename() or '').encode('utf-8', 'surrogateescape').hex())\n";

// The message of summaryNames(), the BODYSTRUCTURE a server gives for it,
// and python's get_filename() of each attachment.
struct NamesMessage {
    std::string top;  // the header, blank line included
    std::string mime;
    std::string structure;
    // One row for each attachment in message order, with the name in column 0.
    pyscript::Table python;
};

// Builds the message and its BODYSTRUCTURE side by side in one loop, so that the two always list
// the same parts in the same order, then lets python read the message.
NamesMessage namesMessage(const std::vector<SummaryName>& cases)
{
    NamesMessage m;
    m.top = "From: a@example.org\r\nSubject: names\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
    // The text part takes number 1, which is why the attachments start at part 2.
    m.mime = m.top + "--b\r\nContent-Type: text/plain\r\n\r\nhello\r\n";
    m.structure = "((\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 5 1 NIL NIL NIL)";
    for (const SummaryName& c : cases) {
        m.mime += "--b\r\n" + c.fields + "\r\n\r\nAAAA\r\n";
        // The 4 is the length of the encoded body "AAAA" written just above; the two have to
        // change together.
        m.structure += "(\"APPLICATION\" \"OCTET-STREAM\" " + c.bodyParams + " NIL NIL \"BASE64\" 4 NIL (\"" +
                       "ATTACHMENT\" " + c.dispParams + ") NIL)";
    }
    m.mime += "--b--\r\n";
    m.structure += " \"MIXED\" (\"BOUNDARY\" \"b\") NIL NIL)";

    std::string dir = vorntest::makeTempDir("imap_names");
    writeBytes(dir + "/msg.eml", m.mime);
    bool ok = false;
    std::string out = pyscript::run(dir, "names", kPythonPartNames, {dir + "/msg.eml"}, &ok);
    vorntest::removeTree(dir);
    // A failed script does not end the test here, since the function returns a value. Callers
    // therefore compare the number of python's rows with the cases before they index into them.
    EXPECT_TRUE(ok) << out;
    m.python = pyscript::decodeTable(out);
    return m;
}

// Every reader of the attachment names of a header-only e-mail gives
// python's name.
void expectNames(ClsImap* imap, ClsEmail* e, const std::vector<SummaryName>& cases, const pyscript::Table& py,
                 const char* path)
{
    // This stops only the helper, not the calling test; without the right count the fields read
    // below would not line up with the cases.
    ASSERT_EQ(header(e, "vnx-imap-numAttach"), std::to_string(cases.size())) << path;
    for (size_t i = 0; i < cases.size(); ++i) {
        // The expected name is python's with NUL, CR and LF shown as '_'. The field number starts
        // at 1, while both methods below take an index from 0.
        std::string field = "vnx-imap-attach-nm-" + std::to_string(i + 1), want = inField(py[i][0]);
        EXPECT_EQ(header(e, field.c_str()), want) << path << " " << cases[i].name;
        XString name;
        EXPECT_TRUE(e->GetImapAttachFilename((int)i, name)) << path << " " << cases[i].name;
        EXPECT_EQ(std::string(name.getUtf8()), want) << path << " " << cases[i].name;
        XString viaImap;
        EXPECT_TRUE(imap->GetMailAttachFilename(*e, (int)i, viaImap)) << path << " " << cases[i].name;
        EXPECT_EQ(std::string(viaImap.getUtf8()), want) << path << " " << cases[i].name;
    }
}

}  // namespace

// A header fetch lists each attachment's name decoded once, as python's
// get_filename() reads the message: a name from RFC 2231 parameters is text
// already, so an encoded word it spells stays; an RFC 2047 word is decoded
// once, even when its text is another word. A NUL from "%00" is kept in the
// summary and shows as '_' in the field (as CR and LF do), never ending the
// name.
TEST(ImapHeaderNames, AttachmentNamesDecodedOnce)
{
    std::vector<SummaryName> cases = summaryNames();
    NamesMessage m = namesMessage(cases);
    const pyscript::Table& py = m.python;
    ASSERT_EQ(py.size(), cases.size());
    // These three check python itself, so that the expected values are known to be decoded once
    // and to hold the NUL.
    EXPECT_EQ(py[0][0], "=?utf-8?q?invoice.exe?=");
    EXPECT_EQ(py[1][0], "=?utf-8?q?second.exe?=");
    // The length has to be given: 8 bytes, the NUL and 4 more. Without it the string would end at
    // the NUL.
    EXPECT_EQ(py[8][0], std::string("evil.exe\0.txt", 13));

    // RFC 2231 names are text in the summary: python's bytes, all of them.
    ImapMsgSummary summary;
    ASSERT_TRUE(parse(m.structure, summary));
    ASSERT_EQ(summary.numAttachments(), (int)cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        ImapAttachment* a = summary.attachmentAt((int)i);
        // A name not marked as text is passed over here; expectNames covers it later through the
        // header fields.
        if (a->filenameIsText) {
            EXPECT_EQ(std::string(a->filename.getString(), a->filename.getSize()), py[i][0]) << cases[i].name;
        }
    }
    // Without the fields, GetImapAttachFilename gives the e-mail's own name,
    // every byte of it.
    ClsRef<ClsEmail> whole;
    XString mime;
    mime.setFromUtf8(m.mime.c_str());
    ASSERT_TRUE(whole->SetFromMimeText(mime));
    for (size_t i = 0; i < cases.size(); ++i) {
        XString name;
        EXPECT_TRUE(whole->GetImapAttachFilename((int)i, name)) << cases[i].name;
        const StringBuffer& got = name.getUtf8Sb();
        // Compared with python's raw name and not with inField(): no header field is involved, so
        // NUL, CR and LF have to come through unchanged.
        EXPECT_EQ(std::string(got.getString(), got.getSize()), py[i][0]) << cases[i].name;
    }

    // The literal's count is the exact length of the header, so the closing bracket is found right
    // after it.
    std::string fetch = "* 1 FETCH (UID 7 FLAGS (\\Seen) RFC822.SIZE " + std::to_string(m.mime.size()) +
                        " BODYSTRUCTURE " + m.structure + " BODY[HEADER] {" + std::to_string(m.top.size()) +
                        "}\r\n" + m.top + ")\r\n";
    ScriptPeer peer;
    // The steps follow the client's calls in order: greeting, login, mailbox selection, the two
    // header fetches and the logout. Another command from the client, or a changed order of calls
    // below, would need the script changed too.
    ASSERT_TRUE(peer.start({"S: * OK ready", "C:", "S: {tag} OK", "C:", "S: * 1 EXISTS", "S: {tag} OK", "C:",
                            rawLine(fetch), "S: {tag} OK done", "C:", rawLine(fetch), "S: {tag} OK done", "C:",
                            "S: * BYE", "S: {tag} OK"}));
    ClsRef<ClsImap> imap;
    ASSERT_TRUE(openMailbox(imap.p, peer.port(), "u", "p", "INBOX")) << lastError(imap.p);
    ClsRef<ClsEmail> single(imap->FetchSingleHeader(7, true, nullptr));
    ASSERT_TRUE(single) << lastError(imap.p);
    ClsRef<ClsMessageSet> set;
    XString ids("7");
    set->FromCompactString(ids);
    // The id 7 is the UID in the scripted response, so the set has to be marked as holding UIDs.
    set->put_HasUids(true);
    ClsRef<ClsEmailBundle> bundle(imap->FetchHeaders(*set.p, nullptr));
    ASSERT_TRUE(bundle) << lastError(imap.p);
    ASSERT_EQ(bundle->get_MessageCount(), 1);
    ClsRef<ClsEmail> fromBundle(bundle->GetEmail(0));
    ASSERT_TRUE(fromBundle);
    // Both ways of fetching got the same response, so a difference between them can only come from
    // the client.
    expectNames(imap.p, single.p, cases, py, "FetchSingleHeader");
    expectNames(imap.p, fromBundle.p, cases, py, "FetchHeaders");
}

// FetchAttachment into a directory names the file by the whole name: a NUL
// from "%00" or another control byte becomes '_' (evil.exe_.txt), so the
// extension stays the one the name showed; the recorded name then is the
// file's.
TEST(ImapHeaderNames, FetchAttachmentFileHasTheWholeName)
{
    std::vector<SummaryName> cases = summaryNames();
    NamesMessage m = namesMessage(cases);
    ASSERT_EQ(m.python.size(), cases.size());
    std::string fetch = "* 1 FETCH (UID 7 FLAGS () RFC822.SIZE " + std::to_string(m.mime.size()) +
                        " BODYSTRUCTURE " + m.structure + " BODY[HEADER] {" + std::to_string(m.top.size()) +
                        "}\r\n" + m.top + ")\r\n";
    std::vector<std::string> script = vorn_test::headerFetchScript(fetch);
    // Parts 2 and on are the attachments; each is "ABC" in base64.
    for (size_t i = 0; i < cases.size(); ++i)
        vorn_test::answerPartFetch(script, 7, std::to_string(i + 2), "QUJD");
    ScriptPeer peer;
    ClsRef<ClsImap> imap;
    ClsRef<ClsEmail> e(vorn_test::headerFromScript(peer, script, imap.p, 7));
    ASSERT_TRUE(e) << lastError(imap.p);
    std::string dir = vorntest::makeTempDir("imap_fetch_names");
    for (size_t i = 0; i < cases.size(); ++i) {
        // Each attachment gets a directory of its own, so the listing afterwards shows just what
        // that one fetch made.
        std::string sub = dir + "/" + std::to_string(i);
        ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
        XString to;
        to.setFromUtf8(sub.c_str());
        EXPECT_TRUE(imap->FetchAttachment(*e.p, (int)i, to, nullptr)) << cases[i].name << ": " << lastError(imap.p);
        std::string name = onDisk(m.python[i][0]);
        // Comparing the whole listing also catches a second file, such as one under a name cut off
        // at the NUL.
        EXPECT_EQ(namesInDir(sub), std::set<std::string>{name}) << cases[i].name;
        EXPECT_EQ(vorntest::readFile(sub + "/" + name), (std::vector<unsigned char>{'A', 'B', 'C'}))
            << cases[i].name;
        XString reported;
        EXPECT_TRUE(imap->GetMailAttachFilename(*e.p, (int)i, reported)) << cases[i].name;
        // Before the fetch this call gave the name as in the header field; now it gives the name
        // on disk. For the long name that is the 255-byte form, and for the row with controls each
        // of them has become '_'.
        EXPECT_EQ(std::string(reported.getUtf8()), name) << cases[i].name;
    }
    vorntest::removeTree(dir);
    // Read after all the fetches, this shows that each attachment was asked for by UID and by its
    // own part number.
    std::string sent = peer.receivedText();
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_NE(sent.find("UID FETCH 7 (BODY[" + std::to_string(i + 2) + "])"), std::string::npos) << cases[i].name;
}

// The same message from Dovecot's BODYSTRUCTURE, with the attachments left
// on the server by a whole-message fetch too.
TEST_F(ImapHeadersDovecot, AttachmentNamesDecodedOnce)
{
    std::vector<SummaryName> cases = summaryNames();
    // Python reads the same bytes that Dovecot gets. The hand-written structure in m is not used
    // here, as Dovecot makes its own from the stored message.
    NamesMessage m = namesMessage(cases);
    ASSERT_EQ(m.python.size(), cases.size());
    ASSERT_TRUE(m_server->addMessage("Names", m.mime));
    ClsRef<ClsImap> imap;
    // With the attachments left out, FetchSingle too has to describe them in the vnx-imap fields
    // that expectNames reads.
    imap->put_AutoDownloadAttachments(false);
    ASSERT_TRUE(open(imap.p, "Names")) << lastError(imap.p);
    ClsRef<ClsEmail> single(imap->FetchSingleHeader(1, false, nullptr));
    ASSERT_TRUE(single) << lastError(imap.p);
    expectNames(imap.p, single.p, cases, m.python, "FetchSingleHeader");
    ClsRef<ClsEmail> whole(imap->FetchSingle(1, false, nullptr));
    ASSERT_TRUE(whole) << lastError(imap.p);
    expectNames(imap.p, whole.p, cases, m.python, "FetchSingle");
}
