// Percent-encoding in the RFC 3986, RFC 1738, RFC 2396 and HTML-form styles,
// and the one decoder they share. Every byte from 0x80 up is escaped; escapes
// use upper-case hexadecimal.
#pragma once

class StringBuffer;
class DataBuffer;

class UrlEncode {
public:
    UrlEncode() {}
    virtual ~UrlEncode() {}

    // Append to out; nothing for null or empty input.
    static bool urlEncodeRfc3986(const unsigned char* data, unsigned n, StringBuffer& out);
    static bool urlEncodeRfc1738(const unsigned char* data, unsigned n, StringBuffer& out);
    static bool urlEncodeRfc2396(const unsigned char* data, unsigned n, StringBuffer& out);
    // Form data: letters, digits, '&' and '=' kept, space written as '+'.
    static bool urlEncode3(const unsigned char* data, unsigned n, StringBuffer& out);
    // RFC 3986 style.
    static bool urlEncode(const DataBuffer& data, StringBuffer& out);
    static bool urlEncodeSb(StringBuffer& s);

    // '+' gives a space and '%' with two characters a byte; a '%' too close
    // to the end ends the text. Appends to out (never cleared).
    static bool urlDecode(const StringBuffer& in, DataBuffer& out);
    static bool urlDecodeSb(StringBuffer& s);

    // Only "%XX" escapes, each with two hexadecimal digits; '+' and a bad
    // or truncated escape are kept as they are.
    static bool percentDecode(const char* text, unsigned n, DataBuffer& out);
};
