// Header text built in tests: RFC 2047 B words over UTF-8 text, made here so
// a test can spell exactly the word it needs (one whose text is itself a
// word, a word holding control bytes).
#pragma once

#include <string>

#include "core/StringBuffer.h"
#include "encoding/ContentCoding.h"

// The base64 of bytes on one line.
inline std::string base64Line(const std::string& bytes)
{
    StringBuffer out;
    ContentCoding cc;
    cc.encodeBase64(bytes.data(), (unsigned)bytes.size(), out);
    std::string r(out.getString(), out.getSize());
    while (!r.empty() && (r.back() == '\n' || r.back() == '\r'))
        r.pop_back();
    return r;
}

// "=?utf-8?b?" + base64 of text + "?=".
inline std::string bWord(const std::string& text)
{
    return "=?utf-8?b?" + base64Line(text) + "?=";
}
