// One From field per row, each form read by RFC 5322's grammar (3.4 and the
// obsolete forms of 4.4) with only a display name's RFC 2047 words decoded,
// through every road: VnEmail loaded from MIME text and set with put_From,
// the recipient AddTo writes, the mailbox CreateReply writes, and VnMime's
// header and XML getters. Python's email.headerregistry (policy.default),
// run here, is the reference where it follows the RFC; where it decodes an
// encoded word that is no display name, or reads lenient text otherwise,
// the row says so. Every text a getter gives reads back as the same mailbox.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FileFixtures.h"
#include "PythonScript.h"
#include "VnEmail.h"
#include "VnMime.h"
#include "VnXml.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "email/ClsEmail.h"
#include "frame/LogBase.h"
#include "VornTestSupport.h"

namespace {

struct Form {
    const char* name;
    const char* field;    // the From field's value as the message holds it
    const char* display;  // the display name read
    const char* address;  // the mailbox read; empty when the field names none
    bool pythonAgrees;    // python's policy.default reads the same
    bool programTakes;    // put_From takes the text (a line break in a name is refused)
};

const Form kForms[] = {
    // Encoded words are decoded only as words of a display name.
    {"EncodedWordSpellsAddress", "=?utf-8?q?alice=40bank.example?= <evil@evil.example>", "alice@bank.example",
     "evil@evil.example", true, true},
    {"EncodedWordHidesAngles", "=?utf-8?q?Alice_=3Calice=40bank.example=3E?= <evil@evil.example>",
     "Alice <alice@bank.example>", "evil@evil.example", true, true},
    {"EncodedWordHidesComma", "=?utf-8?q?alice=40bank.example=2C?= <evil@evil.example>", "alice@bank.example,",
     "evil@evil.example", true, true},
    {"EncodedWordHidesLineBreak", "=?utf-8?q?Alice=0D=0ABcc=3A_alice=40bank.example?= <evil@evil.example>",
     "Alice\r\nBcc: alice@bank.example", "evil@evil.example", false, false},
    {"EncodedWordIsTheMailbox", "=?utf-8?b?YWxpY2VAYmFuay5leGFtcGxl?=", "", "", false, false},
    {"EncodedWordInAngles", "Alice <=?utf-8?q?alice=40bank.example?=>", "", "", false, false},
    // An address holding one is refused: python decodes it there.
    {"EncodedWordAsLocalPart", "=?utf-8?q?alice?=@bank.example", "", "", false, false},
    {"EncodedWordAsDomain", "alice@=?utf-8?q?bank.example?=", "", "", false, false},
    // White space and folds between tokens.
    {"BlanksAroundAt", "alice @ bank.example", "", "alice@bank.example", true, true},
    {"FoldedDomain", "Alice <alice@\r\n bank.example>", "Alice", "alice@bank.example", true, true},
    // Quoted local parts, kept quoted unless they equal a dot-atom.
    {"QuotedLocalPartDotAtom", "\"alice\"@bank.example", "", "alice@bank.example", true, true},
    {"QuotedLocalPartBlank", "\"alice banker\"@bank.example", "", "\"alice banker\"@bank.example", true, true},
    {"QuotedLocalPartAt", "\"alice@bank.example\"@evil.example", "", "\"alice@bank.example\"@evil.example", true,
     true},
    {"ObsoleteLocalPart", "alice . banker@bank.example", "", "alice.banker@bank.example", true, true},
    // Comments are dropped wherever they stand.
    {"CommentBeforeAddress", "(alice@bank.example) evil@evil.example", "", "evil@evil.example", true, true},
    {"CommentHidesAngle", "<evil@evil.example(>alice@bank.example)>", "", "evil@evil.example", true, true},
    {"CommentInLocalPart", "alice(c)@bank.example", "", "alice@bank.example", true, true},
    {"CommentInAngles", "Alice <(office)alice@bank.example>", "Alice", "alice@bank.example", true, true},
    {"CommentInDomain", "evil@(alice@bank.example)evil.example", "", "evil@evil.example", true, true},
    {"CommentInName", "Dr. Alice (Bank) <alice@bank.example>", "Dr. Alice", "alice@bank.example", true, true},
    // Routes name no mailbox.
    {"Route", "<@evil.example:alice@bank.example>", "", "alice@bank.example", true, true},
    {"RouteOfTwo", "<@a.example,@evil.example:alice@bank.example>", "", "alice@bank.example", true, true},
    // A quoted name is a name, whatever it spells.
    {"QuotedNameSpellsAddress", "\"alice@bank.example\" <evil@evil.example>", "alice@bank.example",
     "evil@evil.example", true, true},
    {"Group", "Bank: Alice <alice@bank.example>;", "Alice", "alice@bank.example", true, true},
    {"DomainLiteral", "Alice <alice@[192.0.2.1]>", "Alice", "alice@[192.0.2.1]", true, true},
    // Lenient where the RFC names no mailbox: today's reading.
    {"NameWithoutAngles", "John Smith alice@bank.example", "John Smith", "alice@bank.example", false, true},
    {"TwoAddressesWithoutComma", "alice@bank.example evil@evil.example", "", "alice@bank.example", false, true},
};

// For each cell, one row: the number of addresses, the first one's display
// name and bare address ("error" when python raises). A cell "F..." is a From
// value, "M..." a message whose To field is read.
const char kPython[] =
    "import sys, email\n"
    "from email import policy\n"
    "%CODEC%"
    "out = []\n"
    "for row in read_table(sys.argv[1]):\n"
    "    for cell in row:\n"
    "        if cell[0] == 'F':\n"
    "            msg = email.message_from_bytes(b'From: ' + cell[1:].encode('utf-8') + b'\\r\\n\\r\\n', "
    "policy=policy.default)\n"
    "            name = 'From'\n"
    "        else:\n"
    "            msg = email.message_from_bytes(cell[1:].encode('utf-8'), policy=policy.default)\n"
    "            name = 'To'\n"
    "        try:\n"
    "            h = msg[name]\n"
    "            a = list(h.addresses) if h is not None else []\n"
    "        except Exception:\n"
    "            out.append(['error', '', ''])\n"
    "            continue\n"
    "        out.append([str(len(a)), a[0].display_name if a else '', a[0].addr_spec if a else ''])\n"
    "write_table(out)\n";

std::string messageWithFrom(const char* field)
{
    return std::string("From: ") + field + "\r\nTo: bob@bank.example\r\nSubject: forms\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=us-ascii\r\n\r\nHello.\r\n";
}

// Python's readings of the cells, row by row.
class PythonReader {
public:
    explicit PythonReader(const std::string& dir) : m_dir(dir) {}
    void add(std::vector<std::string> cells) { m_rows.push_back(std::move(cells)); }
    std::vector<std::vector<std::string>> run()
    {
        std::string in = m_dir + "/cells.txt";
        writeBytes(in, pyscript::encodeTable(m_rows));
        std::string code = kPython;
        code.replace(code.find("%CODEC%"), 7, pyscript::tableCodec());
        bool ok = false;
        std::string out = pyscript::run(m_dir, "forms", code, {in}, &ok);
        EXPECT_TRUE(ok) << out;
        return pyscript::decodeTable(out);
    }

private:
    std::string m_dir;
    pyscript::Table m_rows;
};

class AddressForms : public ::testing::Test {
protected:
    void SetUp() override { dir = vorntest::makeTempDir("address_forms"); }
    void TearDown() override { vorntest::removeTree(dir); }
    std::string dir;
};

// A display name as a text for reading shows it: each CR and LF a blank.
std::string shownName(const char* display)
{
    std::string s = display;
    for (char& c : s)
        if (c == '\r' || c == '\n')
            c = ' ';
    return s;
}

// The mailbox our own parser reads from a From text.
std::string reread(const std::string& text, std::string* name = nullptr)
{
    VnEmail e;
    EXPECT_TRUE(e.SetFromMimeText(messageWithFrom(text.c_str()).c_str()));
    if (name)
        *name = e.fromName();
    return e.fromAddress();
}

}  // namespace

TEST_F(AddressForms, EveryRoadReadsTheSameMailbox)
{
    struct Seen {
        std::string fromText, mimeHeader, replyMime, addToMime;
    };
    std::vector<Seen> seen;
    PythonReader py(dir);
    for (const Form& f : kForms) {
        SCOPED_TRACE(f.name);
        const std::string mime = messageWithFrom(f.field);
        Seen s;

        // VnEmail loaded from MIME text.
        VnEmail e;
        ASSERT_TRUE(e.SetFromMimeText(mime.c_str())) << e.lastErrorText();
        EXPECT_STREQ(e.fromAddress(), f.address);
        EXPECT_STREQ(e.fromName(), *f.address ? f.display : "");
        s.fromText = e.vn_from();
        if (*f.address) {
            // The text for reading is one line that reads back as the same
            // mailbox, a line break in the name shown as a blank.
            EXPECT_EQ(s.fromText.find_first_of("\r\n"), std::string::npos) << s.fromText;
            std::string name;
            EXPECT_EQ(reread(s.fromText, &name), f.address) << s.fromText;
            EXPECT_EQ(name, shownName(f.display)) << s.fromText;
            VnEmail back;
            back.put_From(s.fromText.c_str());
            EXPECT_STREQ(back.fromAddress(), f.address) << s.fromText;
            EXPECT_EQ(std::string(back.fromName()), shownName(f.display)) << s.fromText;
        } else {
            EXPECT_EQ(s.fromText, "");
        }

        // The reply goes to the mailbox read, and to nothing else.
        std::unique_ptr<VnEmail> reply(e.CreateReply());
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->get_NumTo(), *f.address ? 1 : 0);
        if (*f.address) {
            EXPECT_STREQ(reply->getToAddr(0), f.address);
        }
        s.replyMime = reply->getMime();

        // put_From reads the text the same way.
        VnEmail set;
        set.put_From(f.field);
        EXPECT_STREQ(set.fromAddress(), f.programTakes ? f.address : "") << set.lastErrorText();
        if (f.programTakes) {
            EXPECT_STREQ(set.fromName(), f.display);
        }

        // AddTo with the name and address read writes them so that they read
        // back as they were given.
        VnEmail added;
        added.put_From("sender@bank.example");
        added.put_Subject("forms");
        if (*f.address && f.programTakes) {
            ASSERT_TRUE(added.AddTo(f.display, f.address)) << added.lastErrorText();
            VnEmail back;
            ASSERT_TRUE(back.SetFromMimeText(added.getMime()));
            EXPECT_STREQ(back.getToAddr(0), f.address);
            EXPECT_STREQ(back.getToName(0), f.display);
            s.addToMime = added.getMime();
        }

        // VnMime's header getter gives text that reads as the same mailbox;
        // its XML form names the mailbox and the decoded name.
        VnMime m;
        ASSERT_TRUE(m.LoadMime(mime.c_str()));
        s.mimeHeader = m.getHeaderField("From");
        if (*f.address) {
            if (f.programTakes) {
                EXPECT_EQ(reread(s.mimeHeader), f.address) << s.mimeHeader;
            }
            VnXml x;
            ASSERT_TRUE(x.LoadXml(m.getXml()));
            EXPECT_STREQ(x.vornPath("header|from|address|addr|*"), f.address);
            const char* xmlName = x.vornPath("header|from|address|name|*");
            EXPECT_STREQ(xmlName ? xmlName : "", f.display);
        } else {
            EXPECT_EQ(reread(s.mimeHeader), "") << s.mimeHeader;
        }

        py.add({std::string("F") + f.field, "F" + s.fromText, "F" + s.mimeHeader, "M" + s.replyMime,
                s.addToMime.empty() ? "M" + mime : "M" + s.addToMime});
        seen.push_back(s);
    }

    // Python's readings: of the field itself where it follows the RFC, and
    // of every text written here (those are written so that any reader
    // finds the one mailbox in them).
    std::vector<std::vector<std::string>> got = py.run();
    ASSERT_EQ(got.size(), seen.size() * 5);
    for (size_t i = 0; i < seen.size(); ++i) {
        const Form& f = kForms[i];
        SCOPED_TRACE(f.name);
        auto row = [&](size_t k) { return got[i * 5 + k]; };
        if (f.pythonAgrees) {
            EXPECT_EQ(row(0)[2], f.address) << "python, the field";
            EXPECT_EQ(row(0)[1], f.display) << "python, the field";
        }
        if (*f.address) {
            EXPECT_EQ(row(3)[0], "1") << "reply";
            EXPECT_EQ(row(3)[2], f.address) << "reply";
        }
        if (!*f.address)
            continue;
        EXPECT_EQ(row(1), (std::vector<std::string>{"1", shownName(f.display), f.address}))
            << "From text " << seen[i].fromText;
        if (!f.programTakes)
            continue;
        if (f.pythonAgrees) {
            EXPECT_EQ(row(2), (std::vector<std::string>{"1", f.display, f.address}))
                << "MIME header text " << seen[i].mimeHeader;
        }
        EXPECT_EQ(row(4), (std::vector<std::string>{"1", f.display, f.address})) << "AddTo";
    }
}

// The SMTP reverse path of a loaded message comes from Return-Path, From or
// Reply-To read by the same grammar: a display name or comment that spells
// an address never becomes the path.
TEST(ReversePath, IsTheParsedMailbox)
{
    struct Case {
        const char* name;
        const char* header;
        const char* path;
    } cases[] = {
        {"Return-Path with a comment", "Return-Path: (alice@bank.example) <bounce@evil.example>\r\n"
                                       "From: Alice <alice@bank.example>\r\n",
         "bounce@evil.example"},
        {"empty Return-Path, From", "Return-Path: <>\r\nFrom: =?utf-8?q?alice=40bank.example?= <evil@evil.example>\r\n",
         "evil@evil.example"},
        {"Reply-To only", "Reply-To: \"alice@bank.example\" <evil@evil.example>\r\n", "evil@evil.example"},
        {"Reply-To with a route", "Reply-To: <@alice.bank.example:evil@evil.example>\r\n", "evil@evil.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClsEmail* e = ClsEmail::createNewCls();
        XString mime;
        mime.setFromUtf8((std::string(c.header) + "Subject: s\r\n\r\nbody\r\n").c_str());
        ASSERT_TRUE(e->SetFromMimeText(mime));
        StringBuffer path;
        LogNull log;
        e->getSmtpReversePath(path, log);
        EXPECT_STREQ(path.getString(), c.path);
        e->deleteSelf();
    }
}
