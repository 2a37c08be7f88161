// Punycode (RFC 3492) of one domain label, without the "xn--" prefix and
// without splitting at dots.
#pragma once

class XString;
class LogBase;

class _vnPunyCode {
public:
    _vnPunyCode() {}
    virtual ~_vnPunyCode() {}

    // out is cleared first and stays empty on failure (a value that would
    // not fit in 32 bits, or a label of more than 16384 characters).
    static bool punyEncode(XString& in, XString& out, LogBase& log);
    // out is cleared first; false for a bad digit, truncated input, overflow
    // or a code point outside Unicode.
    static bool punyDecode(XString& in, XString& out, LogBase& log);
};
