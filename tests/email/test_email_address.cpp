// Address lists: the parser (RFC 5322 grammar, lenient where the text is no
// mailbox), the writer with quoting, encoded words and folding, and the
// domain of an address.
#include <gtest/gtest.h>

#include <string>

#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "email/vnEmailAddress.h"
#include "frame/LogBase.h"

namespace {

std::string parsed(const char* text)
{
    LogNull log;
    ExtPtrArray list;
    list.m_ownsObjects = true;
    EXPECT_TRUE(_vnEmailAddress::parseAndLoadList(text, list, log));
    std::string out;
    for (int i = 0; i < list.getSize(); ++i) {
        auto* a = static_cast<_vnEmailAddress*>(list.elementAt(i));
        out += std::string("[") + a->m_name.getString() + "|" + a->m_address.getString() + "]";
    }
    return out;
}

struct ParseCase {
    const char* name;
    const char* text;
    const char* expect;
};

const ParseCase kParseCases[] = {
    {"NameAngleThenQuotedName", "John Smith <a1@x.com>, \"Doe, Jane\" <a2@x.com>",
     "[John Smith|a1@x.com][Doe, Jane|a2@x.com]"},
    {"TwoBareAddresses", "a1@x.com a2@x.com", "[|a1@x.com][|a2@x.com]"},
    {"BareThenAngle", "a1@x.com <a2@x.com>", "[|a1@x.com][|a2@x.com]"},
    {"NameWithoutAngles", "John Smith a1@x.com", "[John Smith|a1@x.com]"},
    {"NameSurvivesComma", "John, Jane <a1@x.com>", "[JohnJane|a1@x.com]"},
    {"NameAlone", "Bob", ""},
    {"NoAtSignInAngles", "<postmaster>", ""},
    // Name words are joined with one blank where the field had white space.
    {"QuotedThenWord", "\"John\" Smith <a1@x.com>", "[John Smith|a1@x.com]"},
    {"WordQuotedWord", "John \"Q\" Smith <a1@x.com>", "[John Q Smith|a1@x.com]"},
    {"ObsoletePhraseDot", "John Q. Public <a1@x.com>", "[John Q. Public|a1@x.com]"},
    // A display name's encoded words are decoded once the field is taken
    // apart; the blank between two adjacent ones goes.
    {"EncodedWordDecoded", "=?utf-8?Q?J=C3=A9r?= <a1@x.com>", "[J\xC3\xA9r|a1@x.com]"},
    {"AdjacentEncodedWords", "=?utf-8?Q?a?= =?utf-8?Q?b?= <a1@x.com>", "[ab|a1@x.com]"},
    {"EncodedWordInQuotes", "\"=?utf-8?Q?J=C3=A9r?=\" <a1@x.com>", "[J\xC3\xA9r|a1@x.com]"},
    {"EncodedWordSpellsAddress", "=?utf-8?q?alice=40bank.example?= <evil@evil.example>",
     "[alice@bank.example|evil@evil.example]"},
    {"EncodedWordSpellsAngle", "=?utf-8?q?alice_=3Calice=40bank.example=3E?= <evil@evil.example>",
     "[alice <alice@bank.example>|evil@evil.example]"},
    {"EncodedWordSpellsComma", "=?utf-8?q?a=40b.example=2C_?= <evil@evil.example>",
     "[a@b.example, |evil@evil.example]"},
    {"EncodedWordIsWholeMailbox", "=?utf-8?b?YWxpY2VAYmFuay5leGFtcGxl?=", ""},
    {"EncodedWordInAngles", "<=?utf-8?q?alice=40bank.example?=>", ""},
    // An address holding an encoded word is refused: some readers decode it.
    {"EncodedWordAsLocalPart", "=?utf-8?q?alice?=@bank.example, b@x.example", "[|b@x.example]"},
    {"EncodedWordAsDomain", "alice@=?utf-8?q?bank.example?=", ""},
    {"EncodedWordInsideLocalPart", "Al <al=?utf-8?q?ice?=@bank.example>", ""},
    {"LookAlikeIsNoWord", "a=?b@x.example", "[|a=?b@x.example]"},
    // Comments go wherever white space may stand.
    {"TrailingComment", "a1@x.com (Work)", "[|a1@x.com]"},
    {"LeadingComment", "(Work) a1@x.com", "[|a1@x.com]"},
    {"CommentHoldsAddress", "(alice@bank.example) evil@evil.example", "[|evil@evil.example]"},
    {"CommentHidesAngle", "<evil@evil.example(>alice@bank.example)>", "[|evil@evil.example]"},
    {"CommentInLocalPart", "alice(c)@bank.example", "[|alice@bank.example]"},
    {"CommentInAngles", "Alice <(office)alice@bank.example>", "[Alice|alice@bank.example]"},
    {"CommentInDomain", "evil@(alice@bank.example)evil.example", "[|evil@evil.example]"},
    {"NestedComment", "a1@x.com (one (two \\) three) four)", "[|a1@x.com]"},
    // White space and folds between the tokens of an address.
    {"BlanksAroundAt", "alice @ bank.example", "[|alice@bank.example]"},
    {"FoldedDomain", "Alice <alice@\r\n bank.example>", "[Alice|alice@bank.example]"},
    {"LineEndsAreWhiteSpace", "abc\r\ndef\nghi <x@y.example>", "[abc def ghi|x@y.example]"},
    {"ObsoleteLocalPart", "alice . banker@bank.example", "[|alice.banker@bank.example]"},
    {"ObsoleteLocalPartOtherWay", "evil . alice@bank.example", "[|evil.alice@bank.example]"},
    // Quoted local parts stay quoted unless they equal a dot-atom.
    {"QuotedLocalPartDotAtom", "\"alice\"@bank.example", "[|alice@bank.example]"},
    {"QuotedLocalPartBlank", "\"alice banker\"@bank.example", "[|\"alice banker\"@bank.example]"},
    {"QuotedLocalPartAt", "\"alice@bank.example\"@evil.example", "[|\"alice@bank.example\"@evil.example]"},
    {"QuotedLocalPartEscapes", "<\"a\\\"b\"@x.example>", "[|\"a\\\"b\"@x.example]"},
    {"DomainLiteral", "Ann <ann@[192.0.2.1]>", "[Ann|ann@[192.0.2.1]]"},
    // A route names no mailbox.
    {"Route", "<@evil.example:alice@bank.example>", "[|alice@bank.example]"},
    {"RouteOfTwo", "<@a.example,@evil.example:alice@bank.example>", "[|alice@bank.example]"},
    {"NamedRoute", "Alice <@a.example, @b.example:alice@bank.example>, b@x.example",
     "[Alice|alice@bank.example][|b@x.example]"},
    // Read leniently, a route is dropped as well: written again in angle
    // brackets the address reads back the same.
    {"LenientRoute", "<@a>example,@evil.example:alice@bank.example>", "[|@a][example|alice@bank.example]"},
    {"LenientRouteInOpenLiteral", "<@a[x,@b.example:c@d.example>", ""},
    {"LenientAdjacentEncodedWords", "=?utf-8?Q?a?= =?utf-8?Q?b?= <@x.example>", "[ab|@x.example]"},
    // A name quoting specials is one name.
    {"QuotedNameWithAddress", "\"alice@bank.example\" <evil@evil.example>", "[alice@bank.example|evil@evil.example]"},
    // A group's name is no display name, and its closing ';' is no part of
    // the last address.
    {"Group", "Group: a1@x.com, a2@x.com;", "[|a1@x.com][|a2@x.com]"},
    {"NamedGroupMember", "Team: Ann <a1@x.com>;", "[Ann|a1@x.com]"},
    {"EmptyGroup", "undisclosed-recipients:;", ""},
    {"UnclosedEncodedWord", "=?utf-8?Q?abc", ""},
    {"UnclosedQuote", "\"John <a1@x.com>", ""},
    {"BackslashAtEnd", "\"John\\", ""},
    {"EscapedQuoteInName", "\"Carol \\\"CJ\\\" Jones\" <c@x.com>", "[Carol \"CJ\" Jones|c@x.com]"},
};

class AddressParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(AddressParse, Entries)
{
    EXPECT_EQ(parsed(GetParam().text), GetParam().expect);
}

INSTANTIATE_TEST_SUITE_P(Cases, AddressParse, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AddressParse, NullTextFails)
{
    LogNull log;
    ExtPtrArray list;
    EXPECT_FALSE(_vnEmailAddress::parseAndLoadList(nullptr, list, log));
}

std::string emitted(const char* name, const char* addr, int cp, bool quoting, bool useQ)
{
    LogNull log;
    _vnEmailAddress a;
    a.m_name.setString(name);
    a.m_address.setString(addr);
    StringBuffer out;
    a.emitSelfAsMimeField(cp, quoting, useQ, out, log);
    return out.getString();
}

TEST(AddressEmit, QuotingAndEncodedWords)
{
    EXPECT_EQ(emitted("J\xC3\xA9r", "a@x.com", 65001, true, true), "=?utf-8?Q?J=C3=A9r?= <a@x.com>");
    EXPECT_EQ(emitted("J\xC3\xA9r", "a@x.com", 65001, false, true), "J\xC3\xA9r <a@x.com>");
    EXPECT_EQ(emitted("J\xC3\xA9r", "a@x.com", 28591, true, false), "=?iso-8859-1?B?Suly?= <a@x.com>");
    EXPECT_EQ(emitted("Smith, John", "a@x.com", 65001, true, true), "\"Smith, John\" <a@x.com>");
    EXPECT_EQ(emitted("Smith, John", "", 65001, true, true), "Smith, John");
    EXPECT_EQ(emitted("", "a@x.com", 65001, true, true), "a@x.com");
    // The writer's quoting reads back to the same name.
    std::string q = emitted("Say \"hi\" \\ bye", "a@x.com", 65001, true, true);
    EXPECT_EQ(q, "\"Say \\\"hi\\\" \\\\ bye\" <a@x.com>");
    EXPECT_EQ(parsed(q.c_str()), "[Say \"hi\" \\ bye|a@x.com]");
}

// Every name is written so that it reads back as itself: one that spells
// an encoded word, or is not atoms joined by single blanks, or is too long
// for one word (RFC 2047: 75 characters), in Q and in B.
TEST(AddressEmit, NamesReadBackAsThemselves)
{
    std::string longName;
    for (int i = 0; i < 40; ++i)
        longName += "J\xC3\xB6rg ";
    const char* names[] = {"=?utf-8?q?alice=40bank.example?=", " padded ", "two  blanks", "tab\there",
                           "line\r\nbreak", "Dr. Who", "a,b;c:d", longName.c_str(), "\x01ctl"};
    for (const char* n : names) {
        for (bool useQ : {true, false}) {
            std::string w = emitted(n, "a@x.example", 65001, true, useQ);
            EXPECT_EQ(parsed(w.c_str()), std::string("[") + n + "|a@x.example]") << w;
            size_t at = 0;
            while ((at = w.find("=?", at)) != std::string::npos) {
                size_t end = w.find("?=", w.find('?', w.find('?', at + 2) + 1) + 1);
                EXPECT_LE(end + 2 - at, 75u) << w;
                at = end + 2;
            }
        }
    }
}

TEST(AddressEmit, FoldsBeforeColumn69)
{
    LogNull log;
    ExtPtrArray list;
    list.m_ownsObjects = true;
    for (int i = 0; i < 10; ++i) {
        auto* a = _vnEmailAddress::createNewObject();
        // 30 bytes each: "user0000000000000@example.com" plus one.
        a->m_address.setString((std::string("user") + std::to_string(i) + "0000000000000@example.com").c_str());
        ASSERT_EQ(a->m_address.getSize(), 30u);
        list.appendObject(a);
    }
    StringBuffer out;
    _vnEmailAddress::emitAsMimeField(list, 65001, true, true, out, log);
    std::string s = out.getString();
    size_t start = 0;
    int lines = 0;
    for (;;) {
        size_t end = s.find("\r\n", start);
        std::string line = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
        ++lines;
        if (lines > 1) {
            EXPECT_EQ(line[0], ' ');
        }
        if (end == std::string::npos)
            break;
        EXPECT_EQ(line.back(), ',') << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '@'), 2) << line;
        start = end + 2;
    }
    EXPECT_EQ(lines, 5);
    EXPECT_EQ(s.substr(s.size() - 2), "om");
}

TEST(AddressDomain, BareTextOrTheAddressesDomain)
{
    LogNull log;
    StringBuffer d;
    EXPECT_TRUE(_vnEmailToDomain("  example.com \r\n", d, log));
    EXPECT_STREQ(d.getString(), "example.com");
    EXPECT_TRUE(_vnEmailToDomain("Jane <jane@mail.example.org>", d, log));
    EXPECT_STREQ(d.getString(), "mail.example.org");
    EXPECT_FALSE(_vnEmailToDomain("\"a@b\"", d, log));
}

TEST(AddressReplace, AddressThenName)
{
    _vnEmailAddress a;
    a.m_name.setString("Dear NAME");
    a.m_address.setString("NAME@x.com");
    EXPECT_TRUE(a.replaceString("NAME", "bob"));
    EXPECT_STREQ(a.m_address.getString(), "bob@x.com");
    EXPECT_STREQ(a.m_name.getString(), "Dear bob");
    EXPECT_FALSE(a.replaceString("zzz", "y"));
}

}  // namespace
