// Hides double-quoted runs of a header value behind numbered placeholders
// <[[0]]>, <[[1]]>, ... so the rest can be split on ';' and friends without
// breaking inside quotes; the runs are kept to be put back afterwards.
#pragma once

#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"

class ParamString {
public:
    ParamString();
    virtual ~ParamString();

    ParamString(const ParamString&) = delete;
    ParamString& operator=(const ParamString&) = delete;

    // With backslashEscapes, \" inside a run is a literal quote. Null, empty
    // or absurdly long (over 100,000,000 bytes) text leaves everything empty.
    void setString(const char* text, bool backslashEscapes);
    const char* getString() const { return m_text.getString(); }
    StringBuffer& getStringSb() { return m_text; }
    // Null when there is no parameter i.
    const char* getParam(int i) const;
    // The parameter a whole placeholder at the start of text stands for,
    // with end set past the placeholder; null for text that only looks like
    // one (no index, an index past the parameters, no closing "]]>").
    const char* placeholderAt(const char* text, const char** end) const;
    int getNumParams() const { return m_params.getSize(); }
    // Puts the runs back in place of their placeholders in sb.
    void expand(StringBuffer& sb, bool addQuotes) const;

private:
    StringBuffer m_text;
    ExtPtrArraySb m_params;
};
