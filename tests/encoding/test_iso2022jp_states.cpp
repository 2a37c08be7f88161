// ISO-2022-JP through the WHATWG Encoding Standard's decoder and encoder
// state machines: escape sequences, an ESC inside a two-byte character,
// SO/SI and control characters in the text, JIS-Roman, half-width
// katakana, two escapes in a row; each case worked out from the standard's
// steps. The reference files of encoding_rs cover the tables
// (test_whatwg_decoders.cpp).
#include <gtest/gtest.h>

#include <string>

#include "TestBytes.h"
#include "VnCharset.h"
#include "VnString.h"
#include "core/DataBuffer.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"

namespace {

using namespace testbytes;

struct Converted {
    bool ok;
    std::string hex;
};

Converted conv(int from, int to, const Bytes& in, int action, bool replace)
{
    EncodingConvert ec;
    ec.setErrorAction(action);
    ec.setReplaceInvalid(replace);
    DataBuffer out;
    LogNull log;
    bool ok = ec.EncConvert(from, to, in.data(), (unsigned)in.size(), out, log);
    return Converted{ok, vorntest::hexOf(out)};
}

const char* const kFffd = "efbfbd";

}  // namespace

TEST(Iso2022JpStates, DecoderFollowsTheStandard)
{
    struct Case {
        const char* name;
        const char* in;
        std::string utf8;  // with each error as U+FFFD
        bool clean;
    };
    const std::string F = kFffd;
    const Case cases[] = {
        {"kanji between escapes", "1b2442 467c 1b2842", "e697a5", true},
        {"ESC $ @ is JIS X 0208 too", "1b2440 467c 1b2842", "e697a5", true},
        {"ESC inside a character ends it, the ASCII after the escape stays", "1b2442 24 1b2842 3c", F + "3c", false},
        {"ESC < : the ESC is the error, '<' is text", "1b 3c 41", F + "3c41", false},
        {"unknown final byte: ESC alone is the error", "1b 28 5a 41", F + "285a41", false},
        {"unknown ESC $ sequence", "1b 24 41 42", F + "244142", false},
        {"ESC at the end", "41 1b", "41" + F, false},
        {"ESC ( at the end", "41 1b 28", "41" + F + "28", false},
        {"SO and SI are errors, the bytes between them ASCII", "0e 41 0f", F + "41" + F, false},
        {"byte 0x80 in ASCII", "41 80 42", "41" + F + "42", false},
        {"katakana by ESC ( I", "1b2849 31 5f 1b2842", "efbdb1" "efbe9f", true},
        {"0x80 in katakana mode is an error, not NUL", "1b2849 80 31", F + "efbdb1", false},
        {"0x60 is no katakana", "1b2849 60", F, false},
        {"JIS-Roman backslash and tilde are yen and overline", "1b284a 5c 7e 41", "c2a5" "e280be" "41", true},
        {"two escapes in a row", "1b284a 1b2842 41", F + "41", false},
        {"escape then text then escape is fine", "1b284a 41 1b2842 5c", "415c", true},
        {"lead byte cut by the end", "1b2442 46", F, false},
        {"line end as a second byte is an error that takes it", "1b2442 46 0a 41", F + F, false},
        {"control character in two-byte mode", "1b2442 0a 1b2842 41", F + "41", false},
        {"unassigned pair 22 2F", "1b2442 222f 1b2842", F, false},
        {"state lasts across a line end", "1b2442 467c 0a", "e697a5" + F, false},
    };
    for (const Case& c : cases) {
        Converted r = conv(50220, 65001, H(c.in), 0, true);
        EXPECT_EQ(r.hex, c.utf8) << c.name;
        Converted plain = conv(50220, 65001, H(c.in), 0, false);
        EXPECT_EQ(plain.ok, c.clean) << c.name;
        // The same reading into UTF-16 and from every ISO-2022-JP name.
        for (int cp : {50221, 50222}) EXPECT_EQ(conv(cp, 65001, H(c.in), 0, true).hex, c.utf8) << c.name << " " << cp;
        Converted u16 = conv(50220, 1200, H(c.in), 0, true);
        EXPECT_EQ(conv(1200, 65001, H(u16.hex), 0, false).hex, c.utf8) << c.name << " into UTF-16";
    }
}

TEST(Iso2022JpStates, EncoderFollowsTheStandard)
{
    struct Case {
        const char* name;
        std::string utf8;
        const char* drop;  // error action 0
        std::string ref;   // error action 2, as text
        bool clean;
        bool readsBack = true;  // the bytes read back as the text itself
    };
    const Case cases[] = {
        {"ASCII", "abc", "616263", "abc", true},
        {"an ESC of the text is an error", "A\x1b" "B", "4142", "A&#xFFFD;B", false},
        {"SO and SI of the text are errors", "\x0e" "a\x0f", "61", "&#xFFFD;a&#xFFFD;", false},
        {"yen sign in JIS-Roman", "\xc2\xa5", "1b284a5c1b2842", "", true},
        {"ASCII after the yen sign stays in JIS-Roman", "\xc2\xa5" "a", "1b284a5c611b2842", "", true},
        {"backslash leaves JIS-Roman", "\xc2\xa5\\", "1b284a5c1b28425c", "", true},
        {"overline", "\xe2\x80\xbe", "1b284a7e1b2842", "", true},
        {"kanji", "\xe6\x97\xa5", "1b2442467c1b2842", "", true},
        {"half-width katakana as full-width", "\xef\xbd\xb1", "1b244225221b2842", "", true, false},
        {"minus sign as full-width hyphen-minus", "\xe2\x88\x92", "1b2442215d1b2842", "", true, false},
        {"ESC after kanji: back to ASCII, then the error", "\xe6\x97\xa5\x1b", "1b2442467c1b2842",
         "\x1b$BF|\x1b(B&#xFFFD;", false},
        {"character JIS X 0208 lacks", "\xe6\x97\xa5\xf0\x9f\x98\x80", "1b2442467c1b2842",
         "\x1b$BF|\x1b(B&#x1F600;", false},
        // Dropped, the error leaves no ESC ( B ESC $ B behind: two escapes in
        // a row would read as an error of their own.
        {"character JIS X 0208 lacks between kanji", "\xe6\x97\xa5\xf0\x9f\x98\x80\xe6\x97\xa5",
         "1b2442467c467c1b2842", "\x1b$BF|\x1b(B&#x1F600;\x1b$BF|\x1b(B", false},
        {"ESC of the text between kanji", "\xe6\x97\xa5\x1b\xe6\x97\xa5", "1b2442467c467c1b2842",
         "\x1b$BF|\x1b(B&#xFFFD;\x1b$BF|\x1b(B", false},
    };
    for (const Case& c : cases) {
        Converted d = conv(65001, 50220, B(c.utf8), 0, false);
        EXPECT_EQ(d.hex, c.drop) << c.name;
        EXPECT_EQ(d.ok, c.clean) << c.name;
        if (!c.ref.empty()) {
            EXPECT_EQ(conv(65001, 50220, B(c.utf8), 2, false).hex, hex(B(c.ref))) << c.name;
        }
        // What is written reads back as the text, errors aside.
        if (c.clean && c.readsBack) {
            EXPECT_EQ(conv(50220, 65001, H(d.hex), 0, false).hex, hex(B(c.utf8))) << c.name;
        }
    }
}

// A string's own getter writes what the encoder writes: no ESC, SO or SI of
// the text reaches the bytes, so text cannot switch the reader's set.
TEST(Iso2022JpStates, StringGetterWritesNoEscapeOfTheText)
{
    VnString s;
    s.appendUtf8("A\x1b" "B\x0e" "C");
    const char* enc = s.getEnc("iso-2022-jp");
    ASSERT_NE(enc, nullptr);
    EXPECT_STREQ(enc, "ABC");
}
