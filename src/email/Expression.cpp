#include "email/Expression.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/ExtPtrArray.h"
#include "frame/LogBase.h"

void ExpressionTermSource::supplyTermValue(const char*, StringBuffer&) {}

ExpressionToken* ExpressionToken::createNewObject(int kind, const char* text)
{
    ExpressionToken* t = new (std::nothrow) ExpressionToken();
    if (t)
        t->set(kind, text);
    return t;
}

void ExpressionToken::set(int kind, const char* text)
{
    m_kind = kind;
    m_text.setString(text ? text : "");
}

bool ExpressionToken::isBinop() const
{
    switch (m_kind) {
    case kLike:
    case kEquals:
    case kGt:
    case kLt:
    case kLte:
    case kGte:
    case kNe:
    case kContains:
        return true;
    default:
        return false;
    }
}

namespace {

// "%d" reading: optional white space, a sign, digits.
bool leadingInt(const char* s, long& value)
{
    while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n' || *s == '\v' || *s == '\f')
        ++s;
    const char* p = s;
    if (*p == '+' || *p == '-')
        ++p;
    if (*p < '0' || *p > '9')
        return false;
    value = std::strtol(s, nullptr, 10);
    return true;
}

int asciiLower(int c)
{
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

int compareNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        int ca = asciiLower((unsigned char)*a), cb = asciiLower((unsigned char)*b);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!ca)
            return 0;
    }
}

// '*' matches any run (also none); every other character only itself, case
// ignored. Iterative with one backtrack point, so a hostile pattern costs
// at most text length times pattern length.
bool wildMatchNoCase(const char* text, const char* pat)
{
    const char* starP = nullptr;
    const char* starT = nullptr;
    while (*text) {
        if (*pat == '*') {
            while (*pat == '*')
                ++pat;
            if (!*pat)
                return true;
            starP = pat;
            starT = text;
        } else if (asciiLower((unsigned char)*pat) == asciiLower((unsigned char)*text)) {
            ++pat;
            ++text;
        } else if (starP) {
            pat = starP;
            text = ++starT;
        } else {
            return false;
        }
    }
    while (*pat == '*')
        ++pat;
    return *pat == 0;
}

const char* const kKindNames[] = {"TOK_FALSE", "TOK_TRUE",    "nothing",     "TOK_NEGATE",  "TOK_AND",
                                  "TOK_OR",    "TOK_LIKE",    "TOK_EQUALS",  "TOK_GT",      "TOK_LT",
                                  "TOK_LTE",   "TOK_GTE",     "TOK_NE",      "TOK_LITERAL", "TOK_TERM",
                                  "TOK_LPAREN", "TOK_RPAREN", "TOK_CONTAINS"};

}  // namespace

bool ExpressionToken::evaluate(ExpressionTermSource& source) const
{
    if (m_kind == kTrue)
        return true;
    if (m_kind != kTerm)
        return false;
    StringBuffer v;
    source.supplyTermValue(m_text.getString(), v);
    if (v.getSize() == 0)
        return false;
    long n = 0;
    if (leadingInt(v.getString(), n))
        return n != 0;
    // A value of white space alone holds nothing true.
    StringBuffer t(v);
    t.trim2();
    return t.getSize() > 0;
}

void ExpressionToken::dereference(ExpressionTermSource& source, StringBuffer& out) const
{
    if (m_kind == kLiteral)
        out.append(m_text);
    else if (m_kind == kTerm)
        source.supplyTermValue(m_text.getString(), out);
    else
        out.append(m_kind == kTrue ? "1" : "0");
}

void ExpressionToken::print(StringBuffer& out) const
{
    if (m_kind >= 0 && m_kind <= kContains)
        out.append(kKindNames[m_kind]);
    out.append(": ");
    out.append(m_text);
    out.appendChar('\n');
}

Expression::Expression(const char* text) : m_text(text ? text : "") {}

void Expression::balanceParens()
{
    unsigned open = m_text.countCharOccurances('('), close = m_text.countCharOccurances(')');
    if (close < open) {
        m_text.appendCharN(')', open - close);
    } else if (open < close) {
        StringBuffer s;
        s.appendCharN('(', close - open);
        s.append(m_text);
        m_text.setString(s);
    }
}

void Expression::tokenize(ExtPtrArray& out)
{
    static const struct {
        const char* word;
        int kind;
    } kOps[] = {{"like", ExpressionToken::kLike}, {"contains", ExpressionToken::kContains},
                {"not", ExpressionToken::kNegate}, {"or", ExpressionToken::kOr},
                {"||", ExpressionToken::kOr},      {"and", ExpressionToken::kAnd},
                {"&&", ExpressionToken::kAnd},     {"<=", ExpressionToken::kLte},
                {">=", ExpressionToken::kGte},     {"!=", ExpressionToken::kNe},
                {"!", ExpressionToken::kNegate},   {"<>", ExpressionToken::kNe},
                {"<", ExpressionToken::kLt},       {">", ExpressionToken::kGt},
                {"=", ExpressionToken::kEquals}};
    const char* p = m_text.getString();
    StringBuffer text;
    while (out.getSize() < kMaxTokens) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
            ++p;
        if (!*p)
            return;
        int kind = -1;
        text.clear();
        if (*p == '(' || *p == ')') {
            kind = (*p == '(') ? ExpressionToken::kLParen : ExpressionToken::kRParen;
            ++p;
        } else {
            for (const auto& op : kOps) {
                size_t n = std::strlen(op.word);
                if (strncasecmp(p, op.word, n) == 0) {
                    kind = op.kind;
                    p += n;
                    break;
                }
            }
        }
        if (kind < 0 && *p == '"') {
            kind = ExpressionToken::kLiteral;
            ++p;
            while (*p && *p != '"') {
                if (*p == '\\' && p[1])
                    ++p;
                text.appendChar(*p++);
            }
            if (*p == '"')
                ++p;
        } else if (kind < 0) {
            kind = ExpressionToken::kTerm;
            while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != '(' && *p != ')') {
                if (*p == '\\') {
                    ++p;
                    if (!*p || *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '(' || *p == ')')
                        break;
                }
                text.appendChar(*p++);
            }
        }
        ExpressionToken* t = ExpressionToken::createNewObject(kind, text.getString());
        if (!t || !out.appendObject(t)) {
            delete t;
            return;
        }
    }
}

bool Expression::evaluate(ExpressionTermSource& source, LogBase& log)
{
    balanceParens();
    ExtPtrArray tokens;
    tokens.m_ownsObjects = true;
    tokenize(tokens);
    return evaluateTokenArray(tokens, source, log);
}

bool Expression::evaluateTokenArray(ExtPtrArray& tokens, ExpressionTermSource& source, LogBase& log)
{
    ExtPtrArray stack;
    stack.m_ownsObjects = true;
    int n = tokens.getSize();
    for (int i = 0; i < n; ++i) {
        VornObject* t = tokens.elementAt(i);
        tokens.setAt(i, nullptr);
        if (!t)
            continue;
        if (!stack.appendObject(t)) {
            delete t;
            continue;
        }
        while (reduce(stack, source, log)) {
        }
    }
    tokens.removeAllObjects();
    tokens.removeAll();
    ExpressionToken* bottom = static_cast<ExpressionToken*>(stack.elementAt(0));
    return bottom ? bottom->evaluate(source) : false;
}

bool Expression::reduce(ExtPtrArray& stack, ExpressionTermSource& source, LogBase&)
{
    int n = stack.getSize();
    if (n < 2)
        return false;
    ExpressionToken* R = static_cast<ExpressionToken*>(stack.elementAt(n - 1));
    ExpressionToken* O = static_cast<ExpressionToken*>(stack.elementAt(n - 2));
    ExpressionToken* L = n >= 3 ? static_cast<ExpressionToken*>(stack.elementAt(n - 3)) : nullptr;
    if (!R || !O)
        return false;
    auto replaceTop = [&](int count, int kind, const char* text) {
        for (int i = 0; i < count; ++i)
            delete stack.pop();
        ExpressionToken* t = ExpressionToken::createNewObject(kind, text);
        if (!t || !stack.appendObject(t)) {
            delete t;
            return false;
        }
        return true;
    };
    if (L) {
        if (L->m_kind == ExpressionToken::kLParen && R->m_kind == ExpressionToken::kRParen &&
            (O->isValue() || O->isLogicalValue())) {
            StringBuffer text(O->m_text);
            return replaceTop(3, O->m_kind, text.getString());
        }
        if (R->isLogicalValue() && L->isLogicalValue() && O->isLogicalOp()) {
            bool l = L->evaluate(source), r = R->evaluate(source);
            bool v = (O->m_kind == ExpressionToken::kAnd) ? (l && r) : (l || r);
            return replaceTop(3, v ? ExpressionToken::kTrue : ExpressionToken::kFalse, "");
        }
        if (L->isValue() && R->isValue() && O->isBinop()) {
            StringBuffer a, b;
            L->dereference(source, a);
            R->dereference(source, b);
            bool v = false;
            int c = 0;
            switch (O->m_kind) {
            case ExpressionToken::kEquals:
                v = compareNoCase(a.getString(), b.getString()) == 0;
                break;
            case ExpressionToken::kNe:
                v = compareNoCase(a.getString(), b.getString()) != 0;
                break;
            case ExpressionToken::kGt:
            case ExpressionToken::kLt:
            case ExpressionToken::kGte:
            case ExpressionToken::kLte:
                c = compareNoCase(a.getString(), b.getString());
                v = O->m_kind == ExpressionToken::kGt   ? c > 0
                    : O->m_kind == ExpressionToken::kLt ? c < 0
                    : O->m_kind == ExpressionToken::kGte ? c >= 0
                                                         : c <= 0;
                break;
            case ExpressionToken::kLike:
                if (R->m_kind == ExpressionToken::kLiteral && (b.containsChar('*') || b.containsChar('?')))
                    v = wildMatchNoCase(a.getString(), b.getString());
                else
                    v = compareNoCase(a.getString(), b.getString()) == 0;
                break;
            case ExpressionToken::kContains:
                v = a.getSize() > 0 && b.getSize() > 0 && a.containsSubstringNoCase(b.getString());
                break;
            default:
                break;
            }
            return replaceTop(3, v ? ExpressionToken::kTrue : ExpressionToken::kFalse, "");
        }
    }
    if (O->m_kind == ExpressionToken::kNegate && (R->isValue() || R->isLogicalValue())) {
        bool v = R->evaluate(source);
        return replaceTop(2, v ? ExpressionToken::kFalse : ExpressionToken::kTrue, "");
    }
    if (R->m_kind == ExpressionToken::kLParen && O->m_kind == ExpressionToken::kRParen) {
        delete stack.pop();
        delete stack.pop();
        return false;
    }
    return false;
}
