// Address lists: the lexical parser, the writer with quoting, encoded words
// and folding, and the domain of an address.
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
    {"QuotedThenWord", "\"John\" Smith <a1@x.com>", "[JohnSmith|a1@x.com]"},
    {"WordQuotedWord", "John \"Q\" Smith <a1@x.com>", "[John QSmith|a1@x.com]"},
    {"EncodedWordKeptRaw", "=?utf-8?Q?J=C3=A9r?= <a1@x.com>", "[=?utf-8?Q?J=C3=A9r?=|a1@x.com]"},
    {"AdjacentEncodedWords", "=?utf-8?Q?a?= =?utf-8?Q?b?= <a1@x.com>", "[=?utf-8?Q?a?==?utf-8?Q?b?=|a1@x.com]"},
    {"TrailingComment", "a1@x.com (Work)", "[|a1@x.com]"},
    {"LeadingComment", "(Work) a1@x.com", "[(Work)|a1@x.com]"},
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

TEST(AddressTokenizer, LineEndsEndAWordAndNullTextIsTheEnd)
{
    LogNull log;
    StringBuffer tok;
    // A line break ends a word as a blank does: no word, and so no address,
    // holds one.
    const char* text = "abc\r\ndef\nghi <x>";
    const char* cur = text;
    EXPECT_EQ(_vnEmailAddress::parseNextToken(&cur, tok, log), _vnEmailAddress::kTokWord);
    EXPECT_STREQ(tok.getString(), "abc");
    EXPECT_EQ(_vnEmailAddress::parseNextToken(&cur, tok, log), _vnEmailAddress::kTokWord);
    EXPECT_STREQ(tok.getString(), "def");
    EXPECT_EQ(_vnEmailAddress::parseNextToken(&cur, tok, log), _vnEmailAddress::kTokWord);
    EXPECT_STREQ(tok.getString(), "ghi");
    EXPECT_EQ(_vnEmailAddress::parseNextToken(&cur, tok, log), _vnEmailAddress::kTokOpenAngle);
    const char* none = nullptr;
    EXPECT_EQ(_vnEmailAddress::parseNextToken(&none, tok, log), _vnEmailAddress::kTokEnd);
    EXPECT_EQ(_vnEmailAddress::parseNextToken(nullptr, tok, log), _vnEmailAddress::kTokEnd);
    const char* bad = "=?utf-8?X?abc?=";
    EXPECT_EQ(_vnEmailAddress::parseNextToken(&bad, tok, log), _vnEmailAddress::kTokBadEncodedWord);
    EXPECT_EQ(*bad, 'X');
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
