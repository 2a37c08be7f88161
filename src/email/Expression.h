// Filter expressions over e-mail header fields and bodies: quoted literals
// and terms compared with =, !=, <>, <, >, <=, >=, like and contains, and
// combined with and, or and not. Terms are looked up in a term source (the
// e-mail tree). Evaluation never fails: what does not reduce to one logical
// value gives the truth of the bottom of the stack.
#pragma once

#include "core/StringBuffer.h"
#include "core/VornObject.h"

class ExtPtrArray;
class LogBase;

// Supplies the value of a bare word of an expression.
class ExpressionTermSource {
public:
    ExpressionTermSource() {}
    virtual ~ExpressionTermSource() {}
    // Appends the term's value; the base appends nothing.
    virtual void supplyTermValue(const char* term, StringBuffer& value);
};

class ExpressionToken : public VornObject {
public:
    enum {
        kFalse = 0,
        kTrue = 1,
        kNothing = 2,
        kNegate = 3,
        kAnd = 4,
        kOr = 5,
        kLike = 6,
        kEquals = 7,
        kGt = 8,
        kLt = 9,
        kLte = 10,
        kGte = 11,
        kNe = 12,
        kLiteral = 13,
        kTerm = 14,
        kLParen = 15,
        kRParen = 16,
        kContains = 17
    };

    ExpressionToken() : m_kind(kNothing) {}
    ~ExpressionToken() override {}

    static ExpressionToken* createNewObject(int kind, const char* text);
    void set(int kind, const char* text);
    int getToken() const { return m_kind; }
    const char* getValue() const { return m_text.getString(); }
    bool isValue() const { return m_kind == kLiteral || m_kind == kTerm; }
    bool isLogicalValue() const { return m_kind == kFalse || m_kind == kTrue; }
    bool isLogicalOp() const { return m_kind == kAnd || m_kind == kOr; }
    bool isBinop() const;
    // The token's truth.
    bool evaluate(ExpressionTermSource& source) const;
    // The token's text: a literal's text, a term's value, "1" for TRUE,
    // else "0".
    void dereference(ExpressionTermSource& source, StringBuffer& out) const;
    // Kind name, ": ", text and a line feed; a debugging aid.
    void print(StringBuffer& out) const;

    int m_kind;
    StringBuffer m_text;
};

class Expression {
public:
    // Tokens beyond this are not read: an expression that long is hostile,
    // and each term of it may copy a whole body.
    static constexpr int kMaxTokens = 1000;

    explicit Expression(const char* text);
    virtual ~Expression() {}

    bool evaluate(ExpressionTermSource& source, LogBase& log);
    // The tokens pass to the call: the list is emptied and they are deleted.
    bool evaluateTokenArray(ExtPtrArray& tokens, ExpressionTermSource& source, LogBase& log);
    // At most one reduction at the top of the stack; true when another call
    // may reduce further.
    bool reduce(ExtPtrArray& stack, ExpressionTermSource& source, LogBase& log);

    StringBuffer m_text;

private:
    void balanceParens();
    void tokenize(ExtPtrArray& out);
};
