// Filter expressions: tokens, precedence, comparisons, parenthesis
// balancing and hostile texts, evaluated against an e-mail tree.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "email/Email2.h"
#include "email/Expression.h"
#include "frame/LogBase.h"

namespace {

// Gives each test its own small e-mail. The fields are picked for the cases: "size" holds digits,
// "zero" begins with 0, and the name "orders" begins with the keyword "or".
class FilterOnEmail : public ::testing::Test {
protected:
    void SetUp() override
    {
        e = Email2::createNewObject();
        LogNull log;
        e->setHeaderField("Subject", "HELLO world", log);
        e->setHeaderField("From", "News Desk <news@example.com>", log);
        e->setHeaderField("size", "10", log);
        e->setHeaderField("zero", "0 things", log);
        e->setHeaderField("orders", "7", log);
        DataBuffer body;
        // 13 is the length of the text without its terminating zero.
        body.append("the body text", 13);
        e->setBody(body, true, "text/plain", nullptr, nullptr, log);
    }
    void TearDown() override { delete e; }
    // Parses anew on each call, so no state passes from one expression to the next.
    bool eval(const char* text)
    {
        LogNull log;
        Expression x(text);
        return x.evaluate(*e, log);
    }
    Email2* e = nullptr;
};

struct FilterCase {
    const char* name;
    const char* text;
    bool expect;
};

// The expected values pin down the grammar. A quoted 9 is text, and "10" sorts before "9"; an
// unquoted 9 names a field the message lacks, and "10" is greater than that. "and" and "or" rank
// equal: (true or false) and false is false, where "and" first would give true. "orders" is read
// as "or" plus a rest unless a backslash keeps it whole.
const FilterCase kCases[] = {
    {"Empty", "", false},
    {"BareTermTrue", "subject", true},
    {"BareTermZero", "zero", false},
    {"MissingTerm", "nosuchfield", false},
    {"EqualsIgnoresCase", "subject = \"hello WORLD\"", true},
    {"NotEquals", "subject != \"x\"", true},
    {"AngleNotEquals", "subject <> \"hello world\"", false},
    {"LikeWildcard", "from like \"*NEWS*\"", true},
    {"LikeQuestionMarkIsLiteral", "from like \"?ews*\"", false},
    {"LikeTermIsEquality", "from like subject", false},
    {"StringOrderNotNumeric", "size > \"9\"", false},
    {"TermOnRightIsAField", "size > 9", true},
    {"ContainsEmptyLiteral", "subject contains \"\"", false},
    {"ContainsBody", "body contains \"BODY\"", true},
    {"MissingCloseParen", "(subject = \"hello world\"", true},
    {"MissingOpenParen", "subject = \"hello world\")", true},
    {"AndOrLeftToRight", "(subject = \"x\") or (size = \"10\") and (zero = \"0 things\")", true},
    {"AndOrSamePrecedence", "subject = \"hello world\" or size = \"1\" and size = \"2\"", false},
    {"NotTakesOneOperand", "not subject = \"x\"", false},
    {"NotOfParenthesizedComparison", "not (subject = \"x\")", true},
    {"LiteralAloneIsFalse", "\"abc\"", false},
    {"NotLiteralIsTrue", "not \"abc\"", true},
    {"KeywordPrefixIsRead", "orders", false},
    {"BackslashKeepsTerm", "\\orders", true},
    {"DoubledEqualsNeverReduces", "subject == \"x\"", true},
    {"BareTermBesideAndIsAlone", "zero and subject = \"hello world\"", false},
};

TEST_F(FilterOnEmail, Cases)
{
    for (const auto& c : kCases)
        EXPECT_EQ(eval(c.text), c.expect) << c.name << ": " << c.text;
}

TEST_F(FilterOnEmail, HostileTextsStayBounded)
{
    auto t0 = std::chrono::steady_clock::now();
    std::string deep(200000, '(');
    EXPECT_FALSE(eval(deep.c_str()));
    std::string many;
    for (int i = 0; i < 50000; ++i)
        many += "body contains \"zz\" or ";
    // The result is not checked; the call counts towards the time limit below.
    eval(many.c_str());
    // Long runs of wildcards before letters the subject does not hold: a matcher that retried each
    // split would take far too long.
    std::string pat = "subject like \"" + std::string(5000, '*') + "a" + std::string(5000, '*') + "b\"";
    EXPECT_FALSE(eval(pat.c_str()));
    std::string unterminated = "subject = \"" + std::string(100000, 'x');
    EXPECT_FALSE(eval(unterminated.c_str()));
    // One limit for the four texts together, on a clock that changes to the system time do not
    // move.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
}

TEST(ExpressionToken, PrintAndDereference)
{
    ExpressionTermSource none;
    ExpressionToken t;
    t.set(ExpressionToken::kLiteral, "abc");
    StringBuffer out;
    t.print(out);
    EXPECT_STREQ(out.getString(), "TOK_LITERAL: abc\n");
    out.clear();
    t.set(ExpressionToken::kTrue, "");
    // A true token reads as "1" although its own text was set empty, so the value comes from the
    // kind.
    t.dereference(none, out);
    EXPECT_STREQ(out.getString(), "1");
    EXPECT_TRUE(t.evaluate(none));
}

}  // namespace
