// Header fields with raw 8-bit bytes (no encoded words) read through the
// public MIME and e-mail objects. Under a UTF-8 locale the ANSI code page is
// 65001; that must not let Latin-1 header bytes through as if they were
// UTF-8: the text comes out as under an ISO-8859-1 locale, valid UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "VnByteData.h"
#include "VnEmail.h"
#include "VnMime.h"
#include "VnString.h"
#include "core/Psdk.h"

namespace {

struct AnsiScope {
    unsigned saved = Psdk::getAnsiCodePage();
    explicit AnsiScope(unsigned cp) { Psdk::setAnsiCodePage(cp); }
    ~AnsiScope() { Psdk::setAnsiCodePage(saved); }
};

std::string message(const std::string& subject)
{
    return "From: a@example.com\r\nTo: b@example.com\r\nSubject: " + subject +
           "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nbody\r\n";
}

VnByteData bytesOf(const std::string& s)
{
    VnByteData b;
    b.append2(s.data(), s.size());
    return b;
}

bool validUtf8(const std::string& s)
{
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = (unsigned char)s[i];
        size_t n = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3
                                                          : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if (((unsigned char)s[i + k] & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

struct Case {
    const char* name;
    const char* raw;       // the Subject bytes on the wire
    const char* expected;  // UTF-8
};

const Case kCases[] = {
    {"latin1", "caf\xE9", "caf\xC3\xA9"},
    {"latin1Words", "Gr\xFC\xDF" "e aus K\xF6ln", "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln"},
    {"utf8Raw", "caf\xC3\xA9", "caf\xC3\xA9"},
    {"ascii", "plain", "plain"},
};

std::string mimeSubject(const std::string& raw)
{
    VnMime mime;
    EXPECT_TRUE(mime.LoadMimeBytes(bytesOf(message(raw)))) << mime.lastErrorText();
    const char* s = mime.getHeaderField("Subject");
    return s ? s : "(null)";
}

std::string emailSubject(const std::string& raw)
{
    VnEmail email;
    EXPECT_TRUE(email.SetFromMimeBytes(bytesOf(message(raw)))) << email.lastErrorText();
    const char* s = email.subject();
    return s ? s : "(null)";
}

TEST(RawEightBitHeaders, SameTextUnderUtf8AndLatin1Locales)
{
    for (unsigned ansi : {65001u, 28591u, 1252u}) {
        AnsiScope scope(ansi);
        for (const Case& c : kCases) {
            std::string m = mimeSubject(c.raw), e = emailSubject(c.raw);
            EXPECT_EQ(m, c.expected) << c.name << " VnMime, ANSI " << ansi;
            EXPECT_EQ(e, c.expected) << c.name << " VnEmail, ANSI " << ansi;
            EXPECT_TRUE(validUtf8(m) && validUtf8(e)) << c.name << " ANSI " << ansi;
        }
    }
}

TEST(RawEightBitHeaders, LoadedFromTextAsWellAsBytes)
{
    AnsiScope scope(65001);
    VnEmail email;
    ASSERT_TRUE(email.SetFromMimeBytes(bytesOf(message("na\xEFve r\xE9sum\xE9"))));
    EXPECT_STREQ(email.subject(), "na\xC3\xAFve r\xC3\xA9sum\xC3\xA9");
    // Written out again, the subject is valid UTF-8 (encoded as it must be).
    const char* mime = email.getMime();
    ASSERT_NE(mime, nullptr);
    EXPECT_TRUE(validUtf8(mime));
    VnEmail again;
    ASSERT_TRUE(again.SetFromMimeText(mime));
    EXPECT_STREQ(again.subject(), "na\xC3\xAFve r\xC3\xA9sum\xC3\xA9");
}

}  // namespace
