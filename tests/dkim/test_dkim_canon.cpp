// The canonical forms, the tag-list parser and the choice of signed header
// fields: known answers, and the canonical forms once more against
// dkimpy's own canonicalization routines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DkimTestSupport.h"
#include "dkim/DkimCanon.h"
#include "dkim/DkimHeaderBlock.h"
#include "dkim/DkimTagList.h"

namespace {

// Each test feeds literal text to one of three classes and compares the result with text worked
// out by hand. The body table is used twice, first against its own expected columns and later,
// with one entry left out, as input for dkimpy. The canonicalizers and the header block loader
// take a byte pointer with a length, so strings reach them through the cast here, which borrows
// the string's buffer and copies nothing. The header block tests turn the chosen field indices
// back into field text, so that an expectation reads like the message it came from.
const unsigned char* u(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

struct BodyCase {
    const char* name;
    std::string body;
    std::string simple;
    std::string relaxed;
};

// Simple keeps every blank and removes only empty lines at the end, while relaxed drops blanks at
// line ends first, and that can create new empty lines. For "a\r\n  \r\n" simple returns the
// input, since the second line holds two spaces; in relaxed that line becomes empty and is cut,
// leaving "a\r\n". An empty body also differs: simple gives one line break, relaxed gives nothing.
std::vector<BodyCase> bodyCases()
{
    return {
        {"empty", "", "\r\n", ""},
        {"one empty line", "\r\n", "\r\n", ""},
        {"only empty lines", "\r\n\r\n\r\n", "\r\n", ""},
        {"blank lines only", " \r\n\t\r\n  \r\n", " \r\n\t\r\n  \r\n", ""},
        {"trailing empty lines", "Hi.\r\n\r\n\r\n", "Hi.\r\n", "Hi.\r\n"},
        {"no final line break", "Hi.", "Hi.\r\n", "Hi.\r\n"},
        {"blanks at line ends", "a b  \t\r\nc\t\r\n", "a b  \t\r\nc\t\r\n", "a b\r\nc\r\n"},
        {"inner runs of blanks", "a \t  b\r\n", "a \t  b\r\n", "a b\r\n"},
        {"leading blanks kept as one", "  a\r\n", "  a\r\n", " a\r\n"},
        {"empty lines inside", "a\r\n\r\nb\r\n\r\n", "a\r\n\r\nb\r\n", "a\r\n\r\nb\r\n"},
        {"blank line before the end", "a\r\n  \r\n", "a\r\n  \r\n", "a\r\n"},
    };
}

TEST(DkimCanonBody, KnownAnswers)
{
    for (const BodyCase& c : bodyCases()) {
        EXPECT_EQ(DkimCanon::simpleBody(u(c.body), c.body.size()), c.simple) << c.name;
        EXPECT_EQ(DkimCanon::relaxedBody(u(c.body), c.body.size()), c.relaxed) << c.name;
    }
}

struct HeaderCase {
    const char* name;
    std::string field;
    std::string relaxed;
};

// The input is a whole field with its final line break, and the output keeps exactly one. For
// "Subject: a\r\n  b\r\n\tc\r\n" the folds are undone, each run of blanks becomes one space and
// the name is lowered, which gives "subject:a b c\r\n". Only the first colon divides name from
// value, so "X: a:b" keeps its second one.
TEST(DkimCanonHeader, RelaxedKnownAnswers)
{
    std::vector<HeaderCase> cases = {
        {"plain", "Subject: Hello\r\n", "subject:Hello\r\n"},
        {"name case", "SUBJECT: Hello\r\n", "subject:Hello\r\n"},
        {"blanks around the colon", "Subject \t:  \tHello\r\n", "subject:Hello\r\n"},
        {"folded", "Subject: a\r\n  b\r\n\tc\r\n", "subject:a b c\r\n"},
        {"trailing blanks", "To: x@y  \t\r\n", "to:x@y\r\n"},
        {"inner runs", "X: a  \t b\r\n", "x:a b\r\n"},
        {"empty value", "X-Empty:\r\n", "x-empty:\r\n"},
        {"value of blanks", "X-Empty:   \r\n", "x-empty:\r\n"},
        {"colon in value", "X: a:b\r\n", "x:a:b\r\n"},
        {"long folded line", "Received: from a.example (a.example [192.0.2.1])\r\n by b.example with ESMTP id 1;\r\n"
                             " Mon, 1 Jan 2024 10:00:00 +0000\r\n",
         "received:from a.example (a.example [192.0.2.1]) by b.example with ESMTP id 1; Mon, 1 Jan 2024 10:00:00 "
         "+0000\r\n"},
    };
    for (const HeaderCase& c : cases)
        EXPECT_EQ(DkimCanon::relaxedHeader(c.field), c.relaxed) << c.name;
}

TEST(DomainKeysCanon, HeaderAndBodyForms)
{
    // With true, blanks and folds vanish from the whole field, yet the name keeps its case, unlike
    // relaxed DKIM. Neither form returns the final line break.
    EXPECT_EQ(DkimCanon::domainKeyHeader("Subject: a b\r\n\tc\r\n", true), "Subject:abc");
    EXPECT_EQ(DkimCanon::domainKeyHeader("Subject: a b\r\n\tc\r\n", false), "Subject: a b\r\n\tc");
    struct {
        const char* name;
        std::string body, simple, nofws;
    } cases[] = {
        {"empty", "", "", ""},
        {"one empty line", "\r\n", "", ""},
        {"empty lines", "\r\n\r\n", "", ""},
        {"text", "a b\r\n\r\n", "a b\r\n", "ab\r\n"},
        {"blank line", " \r\n", " \r\n", ""},
        {"no final line break", "a b", "a b\r\n", "ab\r\n"},
    };
    // Unlike the simple DKIM body, a body of nothing but empty lines becomes the empty string
    // here. With true the blanks go before the trailing lines are cut, so " \r\n" ends as nothing,
    // while with false it stays whole.
    for (const auto& c : cases) {
        EXPECT_EQ(DkimCanon::domainKeyBody(u(c.body), c.body.size(), false), c.simple) << c.name;
        EXPECT_EQ(DkimCanon::domainKeyBody(u(c.body), c.body.size(), true), c.nofws) << c.name;
    }
}

// The same bodies and fields through dkimpy's canonicalization module.
TEST(DkimCanonPeer, AgreesWithDkimpy)
{
    if (!dkimtest::haveDkimpy())
        GTEST_SKIP() << "python3-dkim is not installed";
    std::string dir = vorntest::makeTempDir("dkimcanon");
    std::vector<std::string> bodies;
    // Only "Hi." is left out. The size test has to come before compare, because size() - 2 would
    // wrap around for a shorter body and compare would throw std::out_of_range.
    for (const BodyCase& c : bodyCases())
        if (c.body.empty() || c.body.size() < 2 || c.body.compare(c.body.size() - 2, 2, "\r\n") == 0)
            bodies.push_back(c.body);  // dkimpy adds the final line break before the blanks are dropped
    bodies.push_back("x\r\n \t \r\n\t\r\n");
    bodies.push_back("\t lead and trail \t\r\n\r\n");
    std::vector<std::string> fields = {"Subject: Hello\r\n", "SUBJECT \t:  \tHello  \r\n",
                                       "Subject: a\r\n  b\r\n\tc\r\n", "X-Empty:\r\n", "To: x@y  \t\r\n"};
    // Cases go to dkimpy as raw bytes split by \x01, answers come back so.
    std::string script =
        "import sys\n"
        "from dkim.canonicalization import Simple, Relaxed\n"
        "out = []\n"
        "for p in open(sys.argv[1], 'rb').read().split(b'\\x01')[:-1]:\n"
        "    kind, b = p[:1], p[1:]\n"
        "    if kind == b'B':\n"
        "        out.append(Simple.canonicalize_body(b) + b'|' + Relaxed.canonicalize_body(b))\n"
        "    else:\n"
        "        name, value = b.split(b':', 1)\n"
        "        n, v = Relaxed.canonicalize_headers([(name, value)])[0]\n"
        "        out.append(n + b':' + v)\n"
        "sys.stdout.buffer.write(b''.join(x + b'\\x01' for x in out))\n";
    dkimtest::writeText(dir + "/canon.py", script);
    // The first byte of each case tells the script whether a body or a field follows. Every case
    // ends with the separator, the last one too, which is why the script drops the empty piece
    // after the final split. No case may contain \x01 itself.
    std::string raw;
    for (const std::string& b : bodies)
        raw += "B" + b + "\x01";
    for (const std::string& f : fields)
        raw += "H" + f + "\x01";
    dkimtest::writeText(dir + "/raw", raw);
    bool ok = false;
    std::string out = vorntest::runCommand("/usr/bin/python3 " + dir + "/canon.py " + dir + "/raw", &ok);
    ASSERT_TRUE(ok) << out;
    std::vector<std::string> answers;
    size_t p = 0;
    for (size_t q; (q = out.find('\x01', p)) != std::string::npos; p = q + 1)
        answers.push_back(out.substr(p, q - p));
    // The loops below index answers by position, bodies first and then fields, so a short reply
    // has to stop the test here.
    ASSERT_EQ(answers.size(), bodies.size() + fields.size());
    for (size_t i = 0; i < bodies.size(); ++i) {
        const std::string& b = bodies[i];
        // Joined in the order the script uses, simple before relaxed, so one comparison covers
        // both forms.
        std::string ours = DkimCanon::simpleBody(u(b), b.size()) + "|" + DkimCanon::relaxedBody(u(b), b.size());
        EXPECT_EQ(ours, answers[i]) << "body " << i;
    }
    for (size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(DkimCanon::relaxedHeader(fields[i]), answers[bodies.size() + i]) << fields[i];
    vorntest::removeTree(dir);
}

TEST(DkimTagList, ParsesAndRefuses)
{
    DkimTagList t;
    std::string sig = " v=1; a=rsa-sha256;\r\n d=vorn.test; s=sel; h=from : to;\r\n bh=AB CD=;\r\n b=Zm9v\r\n YmFy ;";
    ASSERT_TRUE(t.parse(sig.data(), sig.size())) << t.error();
    EXPECT_EQ(t.get("v"), "1");
    // Blanks around a value are trimmed, but those inside it stay, folds included. Callers that
    // need the bare base64 text strip it themselves, as done for "b" below.
    EXPECT_EQ(t.get("h"), "from : to");
    EXPECT_EQ(t.get("b"), "Zm9v\r\n YmFy");
    // Tag names are case-sensitive: "B" is another tag.
    EXPECT_FALSE(t.has("B"));
    EXPECT_EQ(DkimTagList::withoutWhiteSpace(t.get("b")), "Zm9vYmFy");
    const DkimTagList::Tag* b = t.find("b");
    ASSERT_NE(b, nullptr);
    // The raw offsets count from the start of the parsed text, with rawEnd one past the last byte.
    // They must fit the value exactly, because DKIM hashes the signature field with the value of
    // "b" taken out and all else unchanged.
    EXPECT_EQ(sig.substr(b->rawStart, b->rawEnd - b->rawStart), "Zm9v\r\n YmFy");
    EXPECT_FALSE(t.has("l"));

    // A tag with an empty value is present, so has() and get() answer different questions. In a
    // key record an empty "p" means a revoked key, which must not be confused with a missing tag.
    std::string empty = "b=; p=";
    ASSERT_TRUE(t.parse(empty.data(), empty.size()));
    EXPECT_TRUE(t.has("p"));
    EXPECT_EQ(t.get("p"), "");

    // Lookup respects case, yet "bh" beside "BH" is refused as a duplicate. The NUL case passes
    // its length of 5, since a plain literal would end at the NUL and leave the valid text "a=x".
    struct {
        const char* name;
        std::string text;
    } bad[] = {
        {"duplicate tag", "b=1; a=x; b=2"},
        {"duplicate in another case", "bh=1; BH=2"},
        {"no equals", "v=1; oops; b=2"},
        {"name starts with a digit", "1a=2"},
        {"control byte in value", std::string("a=x\x01y")},
        {"NUL in value", std::string("a=x\0y", 5)},
        {"empty name", "=x"},
    };
    for (const auto& c : bad)
        EXPECT_FALSE(t.parse(c.text.data(), c.text.size())) << c.name;
    EXPECT_TRUE(t.parse("", 0));
    EXPECT_TRUE(t.parse(" \r\n ", 4));
    // A null pointer counts as an empty list whatever the length says, so the 7 bytes are not
    // read.
    EXPECT_TRUE(t.parse(nullptr, 7));
}

const char* kHeader =
    "Received: r3\r\n"
    "From: top@x\r\n"
    "Received: r2\r\n"
    "Subject: s\r\n"
    "Received: r1\r\n"
    "  folded\r\n"
    "\r\n"
    "body";

// A negative index stands for a listing that found no field. It is shown as "-" so that its place
// in the order stays visible.
std::vector<std::string> texts(const DkimHeaderBlock& hb, const std::vector<long>& picked)
{
    std::vector<std::string> out;
    for (long i : picked)
        out.push_back(i < 0 ? "-" : hb.text((size_t)i));
    return out;
}

TEST(DkimHeaderBlock, RepeatedNamesTakeTheLastInstancesBottomUp)
{
    const std::string msg = kHeader;
    DkimHeaderBlock hb;
    ASSERT_TRUE(hb.load(u(msg), msg.size()));
    // The folded line belongs to the field above it, so the indices are 0 for r3, 1 for From, 2
    // for r2, 3 for Subject and 4 for r1.
    ASSERT_EQ(hb.fields().size(), 5u);
    EXPECT_EQ(hb.text(4), "Received: r1\r\n  folded\r\n");
    EXPECT_EQ(hb.bodyOffset(), msg.find("body"));

    // RFC 6376 section 5.4.2: each listing takes the next instance upward;
    // more listings than instances take nothing.
    std::vector<std::string> want = {"Received: r1\r\n  folded\r\n", "Received: r2\r\n", "Received: r3\r\n", "-"};
    EXPECT_EQ(texts(hb, hb.selectDkim({"received", "RECEIVED", "received", "received"})), want);
    EXPECT_EQ(texts(hb, hb.selectDkim({"subject", "received", "from", "x-none"})),
              (std::vector<std::string>{"Subject: s\r\n", "Received: r1\r\n  folded\r\n", "From: top@x\r\n", "-"}));

    // DomainKeys: the signer's list names the last k instances in message
    // order, and the verifier's choice from that list is the same fields.
    std::vector<std::string> order = hb.domainKeysOrder({"received", "from", "received", "subject"});
    // "received" is listed twice, so its last two instances count, fields 2 and 4. Sorted by
    // position with From at 1 and Subject at 3, the names come out as 1, 2, 3, 4, and r3 is left
    // out.
    EXPECT_EQ(order, (std::vector<std::string>{"from", "received", "subject", "received"}));
    EXPECT_EQ(texts(hb, hb.selectDomainKeys(order)),
              (std::vector<std::string>{"From: top@x\r\n", "Received: r2\r\n", "Subject: s\r\n",
                                        "Received: r1\r\n  folded\r\n"}));
    // Four listings meet three instances. Matching runs from the end of the list, so the first
    // listing is the one left without a field, where selectDkim leaves the last.
    EXPECT_EQ(texts(hb, hb.selectDomainKeys({"received", "received", "received", "received"})),
              (std::vector<std::string>{"-", "Received: r3\r\n", "Received: r2\r\n", "Received: r1\r\n  folded\r\n"}));
}

TEST(DkimHeaderBlock, HeaderEndsAndNames)
{
    DkimHeaderBlock hb;
    std::string noEnd = "Subject: x\r\n";
    EXPECT_FALSE(hb.load(u(noEnd), noEnd.size()));
    std::string lfOnly = "Subject: x\n\nbody";
    // Bare line feeds do not end a header; the empty line must be a CRLF one.
    EXPECT_FALSE(hb.load(u(lfOnly), lfOnly.size()));
    std::string noFields = "\r\nbody";
    ASSERT_TRUE(hb.load(u(noFields), noFields.size()));
    EXPECT_EQ(hb.fields().size(), 0u);
    EXPECT_EQ(hb.bodyOffset(), 2u);
    std::string spaced = "Subject  : x\r\nNoColonLine\r\nFrom:a\r\n\r\n";
    ASSERT_TRUE(hb.load(u(spaced), spaced.size()));
    EXPECT_EQ(hb.fields()[0].name, "Subject");
    // A line without a colon still takes an index, with an empty name, which puts From at 2 below.
    EXPECT_EQ(hb.fields()[1].name, "");
    EXPECT_EQ(hb.count("subject"), 1);
    EXPECT_EQ(hb.nth("from", 0), 2);
    EXPECT_EQ(hb.nth("from", 1), -1);
    // White space is removed even inside a name, and the empty entries from "::" and the final
    // colon are dropped.
    EXPECT_EQ(DkimHeaderBlock::splitNames(" From : to:: Sub\tject:"),
              (std::vector<std::string>{"From", "to", "Subject"}));
}

}  // namespace
