// Text a program gives the e-mail object reaches a reader as that text, or
// the call fails with a log line and the message stays as it was: header
// names, values holding line breaks (Subject, Mailer, added fields, display
// names, Reply-To, Sender), attachment names, encoded-word look-alikes in a
// Subject, recipient addresses that would read as others or as two, and a
// boundary that a part's text holds. python's email package (policy default
// and compat32) is the reader, and so is the library's own reload; the
// envelope recipients are the e-mail's lists, so they and the rendered header
// name the same addresses.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "PyMessageFacts.h"
#include "VnByteData.h"
#include "VnEmail.h"
#include "core/ExtPtrArraySb.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "frame/LogBase.h"

namespace {

// Takes null, which the text methods return on failure, and answers false for it; building a
// std::string from null is undefined.
bool contains(const char* text, const char* part)
{
    return text && std::string(text).find(part) != std::string::npos;
}

// Turns null into a visible marker, so that a missing text shows up as a failed comparison with a
// readable message and differs from an empty one.
std::string str(const char* s)
{
    return s ? s : "<null>";
}

// The addresses the mail manager sends RCPT TO for.
std::vector<std::string> envelope(VnEmail& e)
{
    // getImpl() gives an untyped pointer, so the cast has to name the right class: the compiler
    // cannot check it.
    ClsEmail* impl = static_cast<ClsEmail*>(e.getImpl());
    ExtPtrArraySb out;
    // The array frees the strings put into it, which is why their texts are copied into v before
    // it goes out of scope.
    out.m_ownsObjects = true;
    LogNull log;
    impl->getAllRecipientAddressesA(out, log);
    std::vector<std::string> v;
    for (int i = 0; i < out.getSize(); ++i)
        v.push_back(out.sbAt(i)->getString());
    return v;
}

// Adds writing and reloading to the python reader suite, so that one message can be checked by the
// library's getters, by its own parser and by python.
class EmailInjection : public pyfacts::ReaderSuite {
protected:
    std::string save(VnEmail& e, const std::string& name)
    {
        std::string path = file(name);
        // Not fatal, since the function must return a path; the label tells which file failed.
        EXPECT_TRUE(e.SaveEml(path.c_str())) << name;
        return path;
    }
    // The library's own reading of the message as written.
    static void reload(VnEmail& e, VnEmail& back) { ASSERT_TRUE(back.SetFromMimeText(e.getMime())); }
};

TEST_F(EmailInjection, NamesThatAreNoFieldNamesAreRefused)
{
    // These hold what a field name cannot: a colon, a blank, a tab, a line break, another control
    // character or a byte outside ASCII. The first three would also start a field or a body of
    // their own if written as given.
    const char* refused[] = {"X-T: v\r\nReply-To", "X-A: v\r\nBcc", "X\r\n\r\nbody", "X:Y", "X Y",
                             "X\tY",              "X\nY",          "X-\xC3\xA9",    "X\x01Y"};
    for (const char* name : refused) {
        VnEmail e;
        e.put_Subject("s");
        // The whole rendered text is kept and compared after the calls, so a change anywhere in
        // the message shows, not just in the field concerned.
        std::string before = e.getMime();
        e.AddHeaderField(name, "v");
        // The method returns nothing, so the log line is what tells a caller of the refusal.
        EXPECT_TRUE(contains(e.lastErrorText(), "Header field name refused")) << name;
        e.AddHeaderField2(name, "v");
        EXPECT_TRUE(contains(e.lastErrorText(), "Header field name refused")) << name;
        EXPECT_EQ(std::string(e.getMime()), before) << name;
    }
    VnEmail e;
    // The other side of the rule: visible ASCII other than the colon is allowed in a field name,
    // however odd it looks, and must come back the same from the library and from python.
    e.AddHeaderField("X<a>\"b'", "value");
    EXPECT_STREQ(e.getHeaderField("X<a>\"b'"), "value");
    std::vector<pyfacts::Facts> f = python({save(e, "names")});
    ASSERT_NE(f[0].header("X<a>\"b'"), nullptr) << f[0].error;
    EXPECT_EQ(f[0].header("X<a>\"b'")->value, "value");
}

TEST_F(EmailInjection, LineBreaksInTextFieldsAreCarried)
{
    // Here a line break is accepted and carried as part of the value, unlike in addresses and
    // display names, where the call is refused. The folded row matters too: its break and blank
    // are data and must not be unfolded away.
    struct Case {
        const char* label;
        const char* field;
        const char* value;
    } cases[] = {
        {"Subject into Bcc", "Subject", "Hi\r\nBcc: attacker@evil.test"},
        {"Mailer", "X-Mailer", "mailer\r\nBcc: attacker@evil.test"},
        {"added field, bare LF", "X-Custom", "a\nBcc: b@evil.test"},
        {"added field, bare CR", "X-Custom", "a\rb"},
        {"folded", "X-Custom", "fold\r\n continued"},
    };
    std::vector<std::string> files;
    // Each value is read three ways: from the object itself, after a reload of the rendered text,
    // and by python from the saved file.
    for (const Case& c : cases) {
        VnEmail e;
        if (std::string(c.field) == "Subject")
            e.put_Subject(c.value);
        else if (std::string(c.field) == "X-Mailer")
            e.put_Mailer(c.value);
        else
            e.AddHeaderField(c.field, c.value);
        // The value is compared with its line breaks in place, so neither dropping them nor
        // turning them into blanks would pass.
        EXPECT_EQ(str(e.getHeaderField(c.field)), c.value) << c.label;
        VnEmail back;
        reload(e, back);
        EXPECT_EQ(str(back.getHeaderField(c.field)), c.value) << c.label;
        // Null means that the text after the break did not become a field of its own.
        EXPECT_EQ(back.getHeaderField("Bcc"), nullptr) << c.label;
        // One file is saved per case and in the same order, so f[i] below belongs to cases[i]. The
        // number of files so far makes the name unique.
        files.push_back(save(e, "text" + std::to_string(files.size())));
    }
    // All files go to python in one run, after the loop.
    std::vector<pyfacts::Facts> f = python(files);
    for (size_t i = 0; i < files.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(f[i].header("Bcc"), nullptr) << c.label;
        const pyfacts::Header* h = f[i].header(c.field);
        ASSERT_NE(h, nullptr) << c.label << f[i].error;
        EXPECT_EQ(h->value, c.value) << c.label;
        // The second reader, compat32, has its own way of decoding headers, so agreement with the
        // first is not a matter of course.
        EXPECT_EQ(h->valueCompat, c.value) << c.label;
    }
}

TEST_F(EmailInjection, LineBreaksInAddressesAndNamesAreRefused)
{
    // No reader takes a line break in an address or a display name: each
    // call is refused and the header keeps what it had.
    struct Case {
        const char* label;
        void (*set)(VnEmail&);
    } cases[] = {
        {"FromName", [](VnEmail& e) { e.put_FromName("Bob\r\nBcc: attacker@evil.test"); }},
        {"From text", [](VnEmail& e) { e.put_From("Bob <bob@example.com\r\nBcc:attacker@evil.test>"); }},
        {"FromAddress", [](VnEmail& e) { e.put_FromAddress("bob@example.com\r\nBcc:attacker@evil.test"); }},
        {"Sender", [](VnEmail& e) { e.put_Sender("bob@example.com\r\nBcc: attacker@evil.test"); }},
        {"BounceAddress", [](VnEmail& e) { e.put_BounceAddress("bob@example.com>\r\nRCPT TO:<x@evil.test"); }},
        {"ReplyTo name", [](VnEmail& e) { e.put_ReplyTo("\"Bob\r\nBcc: attacker@evil.test\" <bob@example.com>"); }},
        {"ReplyTo address", [](VnEmail& e) { e.put_ReplyTo("bob@example.com\r\nBcc:attacker@evil.test"); }},
        {"AddHeaderField Reply-To",
         [](VnEmail& e) { e.AddHeaderField("Reply-To", "bob@example.com\r\nBcc:attacker@evil.test"); }},
        {"AddHeaderField To", [](VnEmail& e) { e.AddHeaderField("To", "bob@example.com\r\nBcc: x@evil.test"); }},
    };
    for (const Case& c : cases) {
        VnEmail e;
        // Good values go in first. A refused call must leave them standing, so a setter that
        // cleared the field before checking its argument would change the text and fail.
        e.put_From("Alice <alice@example.com>");
        e.put_ReplyTo("alice@example.com");
        std::string before = e.getMime();
        c.set(e);
        // Just the word "refused" is looked for, because the cases go through different setters.
        EXPECT_TRUE(contains(e.lastErrorText(), "refused")) << c.label << e.lastErrorText();
        EXPECT_EQ(std::string(e.getMime()), before) << c.label;
    }
    VnEmail e;
    // The address is fine and the display name alone is at fault, which is enough to refuse the
    // whole recipient.
    EXPECT_FALSE(e.AddTo("Bob\r\nBcc: attacker@evil.test", "bob@example.com"));
    EXPECT_EQ(e.get_NumTo(), 0);
}

TEST_F(EmailInjection, AddressesThatWouldReadAsOthersAreRefused)
{
    // The quoted forms are the subtle ones. In "bob\"@example.com the backslash escapes the second
    // quote, so the quoted part never closes and there is no @ outside it. The last entry is an
    // address literal without its closing bracket.
    const char* refused[] = {
        "bob@example.com,attacker@evil.test",
        "bob@example.com attacker@evil.test",
        "bob@example.com>,<attacker@evil.test",
        "bob@example.com;attacker@evil.test",
        "bob@example.com\r\nRCPT TO:<attacker@evil.test>",
        // A quoted local part stands whole or not at all.
        "\"bob smith@example.com",
        "\"bob\"smith@example.com",
        "\"bob\r\nsmith\"@example.com",
        "\"bob\\\"@example.com",
        "bob(comment)@example.com",
        "group:bob@example.com",
        "bob@example.com@evil.test",
        "bob",
        "@example.com",
        "bob@",
        "bob@[192.0.2.1",
    };
    for (const char* a : refused) {
        VnEmail e;
        e.put_Subject("s");
        std::string before = e.getMime();
        // The three list methods return false and log a line. The two setters further down return
        // nothing and are judged by the unchanged message text.
        EXPECT_FALSE(e.AddTo("Bob", a)) << a;
        EXPECT_TRUE(contains(e.lastErrorText(), "E-mail address refused")) << a;
        EXPECT_FALSE(e.AddCC("Bob", a)) << a;
        EXPECT_FALSE(e.AddBcc("Bob", a)) << a;
        // Counts are not negative, so a sum of 0 means that none of the three lists took the
        // address.
        EXPECT_EQ(e.get_NumTo() + e.get_NumCC() + e.get_NumBcc(), 0) << a;
        e.put_FromAddress(a);
        e.put_Sender(a);
        EXPECT_EQ(std::string(e.getMime()), before) << a;
        // The envelope is checked apart from the header, since it is built from the recipient
        // lists and not from the rendered text.
        EXPECT_TRUE(envelope(e).empty()) << a;
    }
    // A list that names one refused address adds none of them.
    VnEmail e;
    EXPECT_FALSE(e.AddMultipleTo("a@example.com, b@example.com;c@evil.test, d@example.com"));
    EXPECT_EQ(e.get_NumTo(), 0);
}

TEST_F(EmailInjection, HeaderAndEnvelopeNameTheSameRecipients)
{
    // The names hold commas, quotes and angle brackets, which split or end an address when they
    // stand unquoted. The addresses include a literal in brackets and a quoted local part with a
    // blank.
    struct Rcpt {
        int kind;  // 1 To, 2 Cc, 3 Bcc
        const char* name;
        const char* addr;
    } rcpts[] = {
        {1, "Smith, John", "john@example.org"},
        {1, "", "o'brien+tag@sub.example.com"},
        {1, "Carol \"CJ\" <Jones>", "carol@example.com"},
        {2, "M\xC3\xBCller, Hans", "hans@example.de"},
        {2, "Literal", "bob@[192.0.2.1]"},
        {2, "Quoted", "\"bob smith\"@example.com"},
        {3, "Hidden", "hidden@example.net"},
    };
    VnEmail e;
    e.put_From("sender@example.com");
    e.put_Subject("recipients");
    // The vector all receives just the Bcc addresses in the loop below.
    std::vector<std::string> to, cc, all;
    for (const Rcpt& r : rcpts) {
        bool ok = r.kind == 1 ? e.AddTo(r.name, r.addr) : r.kind == 2 ? e.AddCC(r.name, r.addr) : e.AddBcc(r.name, r.addr);
        ASSERT_TRUE(ok) << r.addr << e.lastErrorText();
        (r.kind == 1 ? to : r.kind == 2 ? cc : all).push_back(r.addr);
    }
    // Added after the loop, so these two follow the three To recipients of the table. One has a
    // display name and one has none.
    ASSERT_TRUE(e.AddMultipleTo("Dave <dave@example.com>, eve@example.com"));
    to.push_back("dave@example.com");
    to.push_back("eve@example.com");
    // The envelope lists To, then Cc, then Bcc, each in the order of adding: 5 + 3 + 1 = 9
    // addresses here.
    std::vector<std::string> expectEnvelope(to);
    expectEnvelope.insert(expectEnvelope.end(), cc.begin(), cc.end());
    expectEnvelope.insert(expectEnvelope.end(), all.begin(), all.end());
    EXPECT_EQ(envelope(e), expectEnvelope);
    std::vector<pyfacts::Facts> f = python({save(e, "recipients")});
    EXPECT_EQ(f[0].error, "");
    EXPECT_EQ(f[0].addrSpecs("to"), to);
    EXPECT_EQ(f[0].addrSpecs("cc"), cc);
    // The Bcc recipient is in the envelope but must not appear in the saved message, where the
    // other recipients could read it.
    EXPECT_TRUE(f[0].addrSpecs("bcc").empty());
    // Display names come back whole.
    std::vector<std::string> names;
    // Collects the To and Cc names in the order python reports them. A recipient without a name
    // counts as an empty entry, so the positions stay in step with expectNames.
    for (const pyfacts::Address& a : f[0].addresses)
        if (a.field == "to" || a.field == "cc")
            names.push_back(a.name);
    std::vector<std::string> expectNames = {"Smith, John", "", "Carol \"CJ\" <Jones>", "Dave", "", "M\xC3\xBCller, Hans",
                                            "Literal", "Quoted"};
    EXPECT_EQ(names, expectNames);
}

TEST_F(EmailInjection, MailMergeGivesTheEnvelopeWhatTheHeaderNames)
{
    // The mail manager sends the merged copy to the merged addresses.
    struct Case {
        const char* label;
        const char* replacement;
        std::vector<std::string> to;
    } cases[] = {
        {"one address", "carol@example.com", {"carol@example.com"}},
        {"a list", "bob@example.com, attacker@evil.test", {"bob@example.com", "attacker@evil.test"}},
        // A line break separates addresses as a blank does, for both.
        {"a line break", "bob@example.com\r\nBcc: attacker@evil.test", {"bob@example.com", "attacker@evil.test"}},
    };
    for (const Case& c : cases) {
        VnEmail e;
        e.put_From("sender@example.com");
        e.put_Subject("merge");
        ASSERT_TRUE(e.AddTo("Bob", "bob@example.com"));
        ClsEmail* impl = static_cast<ClsEmail*>(e.getImpl());
        // The recipient's address is itself the pattern: merging replaces it by the case's text,
        // which may hold more than one address.
        XString key, value;
        key.setFromUtf8("bob@example.com");
        value.setFromUtf8(c.replacement);
        ASSERT_TRUE(impl->SetReplacePattern(key, value));
        // Asked of the original e-mail and before the merged copy is made, so the envelope has to
        // apply the replacement by itself. The header of the copy is compared with the same list
        // further down.
        EXPECT_EQ(envelope(e), c.to) << c.label;
        LogNull log;
        // The copy belongs to the test. It is deleted once its text has been assembled into mime,
        // and before the fatal checks on the file.
        Email2* merged = impl->cloneWithReplacements(log);
        ASSERT_NE(merged, nullptr);
        StringBuffer mime;
        ASSERT_TRUE(merged->assembleMimeBody2(*merged, mime, nullptr, "VNX-", nullptr, log, 0, false, false, false));
        delete merged;
        // c refers to the element in cases, so the difference of the addresses is its index: 0, 1
        // or 2.
        std::string path = file("merge" + std::to_string(&c - cases));
        // Written by hand because save() takes a VnEmail and the merged copy is an Email2. Binary
        // mode keeps the CRLF line ends as they are on each platform.
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(mime.getString(), 1, mime.getSize(), f);
        std::fclose(f);
        std::vector<pyfacts::Facts> facts = python({path});
        EXPECT_EQ(facts[0].addrSpecs("to"), c.to) << c.label << facts[0].error;
        // In the third case "Bcc:" stands in the replacement after a line break. It must not start
        // a field; it drops out and the address after it counts as a To recipient.
        EXPECT_EQ(facts[0].header("Bcc"), nullptr) << c.label;
    }
}

TEST_F(EmailInjection, AttachmentNamesReadBackWhole)
{
    // (A backslash is a directory separator in an attachment's name: the
    // name is what follows the last one.)
    const char* names[] = {
        "a\"b.txt",
        "report.pdf\"; filename*=utf-8''evil.exe; x=\"",
        "caf\xC3\xA9 r\xC3\xA9sum\xC3\xA9.pdf",
        "a;b=c.txt",
        "=?utf-8?B?SGFja2Vk?=.txt",
        "tab\there.bin",
    };
    std::vector<std::string> files;
    // The second name holds a quote, a semicolon and something shaped like another filename
    // parameter. Unless it is escaped, a reader would see several parameters and take a different
    // name from them.
    for (const char* n : names) {
        VnEmail e;
        e.put_Subject("attachment");
        e.put_Body("see the attachment");
        VnByteData data;
        data.appendStr("data");
        ASSERT_TRUE(e.AddDataAttachment(n, data)) << n;
        EXPECT_EQ(str(e.getAttachmentFilename(0)), n);
        VnEmail back;
        reload(e, back);
        // Fatal, because the next line asks for attachment 0.
        ASSERT_EQ(back.get_NumAttachments(), 1) << n;
        EXPECT_EQ(str(back.getAttachmentFilename(0)), n);
        files.push_back(save(e, "attach" + std::to_string(files.size())));
    }
    std::vector<pyfacts::Facts> f = python(files);
    for (size_t i = 0; i < files.size(); ++i) {
        // Points into f[i].parts, which lives until the end of the test. A part counts when either
        // reading found a file name; should there be more than one, the last is taken.
        const pyfacts::Part* att = nullptr;
        for (const pyfacts::Part& p : f[i].parts)
            if (!p.filename.empty() || !p.filenameCompat.empty())
                att = &p;
        ASSERT_NE(att, nullptr) << names[i] << f[i].error;
        // Four readings of one name have to agree: the filename and the name value, each under
        // both python policies. A reader may use whichever it likes and gets the same text.
        EXPECT_EQ(att->filename, names[i]);
        EXPECT_EQ(att->filenameCompat, names[i]);
        EXPECT_EQ(att->name, names[i]);
        EXPECT_EQ(att->nameCompat, names[i]);
        // The content is checked as well, so a name that spilled into the part's header or body
        // would not go unnoticed.
        EXPECT_EQ(att->payload, "data") << names[i];
    }
}

TEST_F(EmailInjection, SubjectLookAlikesStayText)
{
    // Each holds pieces of the "=?charset?Q?text?=" form that marks encoded text in a header.
    // Typed by a user they are plain characters, so the writer has to encode them in turn or a
    // reader would decode them.
    const char* subjects[] = {
        "caf\xC3\xA9 ?= =? ?Q? _under_",
        "price =?utf-8?B?SGFja2Vk?= now",
        "=?utf-8?Q?x?=",
        "a =? b ?= c",
        "price =?utf-8?B?SGFja2Vk?= now, price =?utf-8?B?SGFja2Vk?= later, and =?iso-8859-1?Q?a?= too",
    };
    // The empty entry means that no charset is set and the library chooses. Others, such as
    // us-ascii, cannot hold the accented letter of the first subject, which must survive all the
    // same.
    const char* charsets[] = {"", "us-ascii", "iso-8859-1", "utf-8", "shift_jis"};
    std::vector<std::string> files, expect;
    for (const char* cs : charsets) {
        for (const char* s : subjects) {
            VnEmail e;
            if (*cs)
                e.put_Charset(cs);
            e.put_Subject(s);
            e.put_Body("body");
            EXPECT_EQ(str(e.subject()), s) << cs;
            VnEmail back;
            reload(e, back);
            EXPECT_EQ(str(back.subject()), s) << cs;
            files.push_back(save(e, "subject" + std::to_string(files.size())));
            // Grows together with files, so expect[i] is the subject of files[i]. Five charsets
            // with five subjects make 25 messages.
            expect.push_back(s);
        }
    }
    std::vector<pyfacts::Facts> f = python(files);
    for (size_t i = 0; i < files.size(); ++i) {
        const pyfacts::Header* h = f[i].header("Subject");
        ASSERT_NE(h, nullptr) << files[i] << f[i].error;
        // The file path goes into the message on failure; its number gives the pair: number / 5 is
        // the charset and number % 5 the subject.
        EXPECT_EQ(h->value, expect[i]) << files[i];
        EXPECT_EQ(h->valueCompat, expect[i]) << files[i];
    }
}

TEST_F(EmailInjection, BoundaryHeldByABodyIsReplaced)
{
    // Loaded and not built, because the test needs a message whose boundary is known beforehand,
    // so that a body can be made to hold it.
    const char kLoaded[] =
        "From: a@example.com\r\n"
        "Subject: two parts\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"BOUNDARY\"\r\n"
        "\r\n"
        "--BOUNDARY\r\n"
        "Content-Type: text/plain; charset=us-ascii\r\n"
        "\r\n"
        "first\r\n"
        "--BOUNDARY\r\n"
        "Content-Type: application/octet-stream\r\n"
        "Content-Disposition: attachment; filename=\"a.bin\"\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "\r\n"
        "ZGF0YQ==\r\n"
        "--BOUNDARY--\r\n";
    // The new body contains complete delimiter lines for that boundary, the closing one included.
    // Under the old boundary a reader would end the message inside this text and never reach the
    // attachment.
    const std::string body = "x\r\n--BOUNDARY\r\nContent-Type: text/html\r\n\r\n<evil>\r\n--BOUNDARY--\r\n";
    VnEmail e;
    ASSERT_TRUE(e.SetFromMimeText(kLoaded));
    ASSERT_EQ(e.get_NumAttachments(), 1);
    e.put_Body(body.c_str());
    // The boundary is replaced while the text is rendered, not when the body is set, so the log
    // line is looked for after getMime().
    std::string text = e.getMime();
    EXPECT_TRUE(contains(e.lastErrorText(), "a new boundary is used"));
    EXPECT_EQ(text.find("boundary=\"BOUNDARY\""), std::string::npos);
    VnEmail back;
    ASSERT_TRUE(back.SetFromMimeText(text.c_str()));
    // One attachment, as before: the delimiter lines in the body made no extra part and hid none.
    EXPECT_EQ(back.get_NumAttachments(), 1);
    EXPECT_EQ(str(back.body()), body);
    std::vector<pyfacts::Facts> f = python({save(e, "boundary")});
    // Three parts, because the multipart container counts as the first. The text is therefore at
    // index 1 and the attachment at index 2; the size check is fatal to guard those indexes.
    ASSERT_EQ(f[0].parts.size(), 3u) << f[0].error;
    EXPECT_EQ(f[0].parts[1].payload, body);
    EXPECT_EQ(f[0].parts[2].filename, "a.bin");
    EXPECT_EQ(f[0].parts[2].payload, "data");
}

}  // namespace
