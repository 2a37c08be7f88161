// UTF-7 (RFC 2152), IMAP modified UTF-7 (RFC 3501), the UTF-8 checks, the
// UTF-32 routines and the one-sequence UTF-8 decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "encoding/EncodingUtf8.h"
#include "encoding/Utf.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes H(const std::string& hex) { return vorntest::fromHex(hex); }
// The digits come out without blanks, so expected values written with blanks go through H and back
// before they are compared.
std::string hex(const DataBuffer& d) { return vorntest::toHex(d.getData2(), d.getSize()); }
std::string text(const DataBuffer& d) { return std::string((const char*)d.getData2(), d.getSize()); }

// Host-order UTF-16 from code points.
DataBuffer units(std::initializer_list<unsigned> cps)
{
    DataBuffer d;
    for (unsigned c : cps) {
        // Code points above U+FFFF become a surrogate pair. For U+1F600 the offset is 0xF600: its
        // top bits, 0x3D, give 0xD83D and its low ten bits, 0x200, give 0xDE00.
        if (c >= 0x10000) {
            uint16_t hi = (uint16_t)(0xD800 + ((c - 0x10000) >> 10)), lo = (uint16_t)(0xDC00 + ((c - 0x10000) & 0x3FF));
            d.append(&hi, 2);
            d.append(&lo, 2);
        } else {
            // Smaller values are stored unchecked, which lets a test put in byte-order marks and
            // other special units such as 0xFFFE on purpose.
            uint16_t u = (uint16_t)c;
            d.append(&u, 2);
        }
    }
    return d;
}

DataBuffer asciiUnits(const std::string& s)
{
    DataBuffer d;
    // The unsigned loop variable keeps a byte from 0x80 up from being sign-extended into a unit
    // such as 0xFFE9.
    for (unsigned char c : s) {
        uint16_t u = c;
        d.append(&u, 2);
    }
    return d;
}

std::vector<unsigned> unitsOf(const DataBuffer& d)
{
    std::vector<unsigned> v;
    // Comparing i + 1 with the size skips an odd last byte and also works for an empty buffer,
    // where size - 1 would wrap around in unsigned arithmetic.
    for (unsigned i = 0; i + 1 < d.getSize(); i += 2) {
        uint16_t u;
        // The copy reads a unit in host order without needing the byte buffer to be aligned for
        // 16-bit access.
        memcpy(&u, d.getData2() + i, 2);
        v.push_back(u);
    }
    return v;
}

std::vector<unsigned> unitsOf(std::initializer_list<unsigned> cps) { return unitsOf(units(cps)); }

std::string encode7(const DataBuffer& in, bool imap)
{
    // The encoder works on a copy, so the caller's buffer stays as it was whatever the call does
    // to its source.
    DataBuffer src, out;
    src.append(in);
    if (imap) Utf::ImapUtf16XEToUtf7(src, out);
    else Utf::Utf16XEToUtf7(src, out);
    return text(out);
}

// The flag and the units are kept together because a decode that reports failure still leaves
// output to check: "+AGF-" gives false and the unit 'a'.
struct Decoded {
    bool ok;
    std::vector<unsigned> units;
};

Decoded decode7(const std::string& s, bool imap)
{
    DataBuffer in, out;
    in.append(s.data(), (unsigned)s.size());
    bool ok = imap ? Utf::ImapUtf7ToUtf16_xe(in, out) : Utf::Utf7ToUtf16_xe(in, out);
    // This runs for failing input too: after the call the input buffer must hold the same bytes as
    // before it.
    EXPECT_EQ(text(in), s) << "input restored";
    return Decoded{ok, unitsOf(out)};
}

}  // namespace

TEST(Utf7, Encoding)
{
    // A run packs 16-bit units into 6-bit groups and pads the last one with zero bits. U+00A3 is
    // 0000000010100011; with two pad bits it splits into 0, 10 and 12, which are 'A', 'K' and 'M',
    // hence "+AKM-".
    struct Case {
        const char* name;
        DataBuffer in;
        const char* out;
    };
    // In the first case the '-' after "+Jjo" closes the run and the next one is text, while '!'
    // gets a run of its own. A leading 0xFEFF is taken as a mark and dropped, but 0xFFFE is
    // encoded like an ordinary unit.
    const Case cases[] = {
        {"smiley", units({'H', 'i', ' ', 'M', 'o', 'm', ' ', '-', 0x263A, '-', '!'}), "Hi Mom -+Jjo--+ACE-"},
        {"plus", asciiUnits("A+B"), "A+-B"},
        {"pound", units({0xA3, '1'}), "+AKM-1"},
        {"japanese", units({0x65E5, 0x672C, 0x8A9E}), "+ZeVnLIqe-"},
        {"plusAlone", asciiUnits("+"), "+-"},
        {"setOAndTilde", asciiUnits("a!b~c\\d"), "a+ACE-b+AH4-c+AFw-d"},
        {"emoji", units({0x1F600}), "+2D3eAA-"},
        {"pairsAndText", units({'x', 0x20000, 0x10FFFF, 'y'}), "x+2EDcANv/3/8-y"},
        {"swappedMarkKept", units({0xFFFE, 'a'}), "+//4-a"},
        {"markSkipped", units({0xFEFF, 'a'}), "a"},
        {"onlyMark", units({0xFEFF}), ""},
        {"empty", DataBuffer(), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(encode7(c.in, false), c.out) << c.name;
    // Three bytes: only the whole first unit.
    DataBuffer odd;
    odd.append(units({'Z'}));
    odd.appendChar('Q');
    EXPECT_EQ(encode7(odd, false), "Z");
}

TEST(Utf7, Decoding)
{
    // A '-' that ends a run is swallowed, while another ending character such as '.' stays in the
    // text. In "+AGF-" the groups 0, 6 and 5 give 0x0061 and the leftover bits 01; since these are
    // not zero the result is false, though 'a' is still written.
    struct Case {
        const char* name;
        const char* in;
        bool ok;
        std::vector<unsigned> out;
    };
    const Case cases[] = {
        {"closed", "+ZeVnLIqe-", true, unitsOf({0x65E5, 0x672C, 0x8A9E})},
        {"openAtEnd", "+ZeVnLIqe", true, unitsOf({0x65E5, 0x672C, 0x8A9E})},
        {"plusEscape", "A+-B", true, unitsOf({'A', '+', 'B'})},
        {"plusEscapeAtEnd", "+-", true, unitsOf({'+'})},
        {"endedByDot", "+AGE.", true, unitsOf({'a', '.'})},
        {"dashConsumed", "+AGE--", true, unitsOf({'a', '-'})},
        {"nonZeroPadBits", "+AGF-", false, unitsOf({'a'})},
        {"emptyRunAtEnd", "a+", false, unitsOf({'a'})},
        {"highByte", "a\xE9", false, unitsOf({'a', 0xFFFD})},
        {"emojiPair", "+2D3eAA-", true, unitsOf({0x1F600})},
        // RFC 2152 section examples, including runs closed implicitly.
        {"rfcAEquiv", "A+ImIDkQ.", true, unitsOf({'A', 0x2262, 0x0391, '.'})},
        {"rfcHiMom", "Hi Mom -+Jjo--!", true, unitsOf({'H', 'i', ' ', 'M', 'o', 'm', ' ', '-', 0x263A, '-', '!'})},
        {"rfcItem", "Item 3 is +AKM-1.", true, unitsOf({'I', 't', 'e', 'm', ' ', '3', ' ', 'i', 's', ' ', 0xA3, '1', '.'})},
        {"empty", "", true, {}},
    };
    for (const Case& c : cases) {
        Decoded d = decode7(c.in, false);
        EXPECT_EQ(d.ok, c.ok) << c.name;
        EXPECT_EQ(d.units, c.out) << c.name;
    }
    // NUL bytes are dropped.
    Decoded nul = decode7(std::string("a\0b", 3), false);
    EXPECT_TRUE(nul.ok);
    EXPECT_EQ(nul.units, unitsOf({'a', 'b'}));
}

// IMAP mailbox names: every printable ASCII character but '&' stands for
// itself (so '/' and '~' are never encoded); '&' opens a run, ',' replaces '/'.
TEST(Utf7, ImapModified)
{
    EXPECT_EQ(encode7(asciiUnits("a&b"), true), "a&-b");
    EXPECT_EQ(encode7(asciiUnits("~/x"), true), "~/x");
    EXPECT_EQ(encode7(units({'H', 'i', ' ', 'M', 'o', 'm', ' ', '-', 0x263A, '-', '!'}), true), "Hi Mom -&Jjo--!");
    // RFC 3501 section 5.1.3 example.
    DataBuffer name = asciiUnits("~peter/mail/");
    name.append(units({0x53F0, 0x5317, '/', 0x65E5, 0x672C, 0x8A9E}));
    EXPECT_EQ(encode7(name, true), "~peter/mail/&U,BTFw-/&ZeVnLIqe-");
    EXPECT_EQ(decode7("~peter/mail/&U,BTFw-/&ZeVnLIqe-", true).units, unitsOf(name));
    // The tab is not printable, so it joins the run that the emoji opened. Three units are 48
    // bits, exactly eight base64 characters, and no padding is needed.
    EXPECT_EQ(encode7(units({0x1F600, '\t'}), true), "&2D3eAAAJ-");
    // The encoder leaves '/' as itself, but the decoder must still accept it from inside a run:
    // "AC8" holds 0x002F and two zero bits.
    EXPECT_EQ(decode7("&AC8-", true).units, unitsOf({'/'}));
    Decoded amp = decode7("&-", true);
    EXPECT_TRUE(amp.ok);
    EXPECT_EQ(amp.units, unitsOf({'&'}));
    EXPECT_EQ(decode7("&2D3eAA-", true).units, unitsOf({0x1F600}));
}

TEST(Utf8Checks, IsLegalAndLength)
{
    struct Case {
        const char* hex;
        bool legal;
    };
    // Many cases sit on either side of a limit. "ed 9f bf" is U+D7FF and "ed a0 80" would be the
    // first surrogate; "f4 8f bf bf" is U+10FFFF and "f4 90 80 80" lies one above it. "e0 9f bf"
    // and "f0 8f bf bf" are the highest overlong forms of their lengths.
    const Case legal[] = {
        {"41", true}, {"c2 80", true}, {"ed 9f bf", true}, {"f4 8f bf bf", true}, {"f0 9f 98 80", true},
        {"ed a0 80", false}, {"ed bf bf", false},
        {"c0 80", false}, {"c1 bf", false}, {"e0 9f bf", false}, {"f0 8f bf bf", false}, {"f4 90 80 80", false},
        {"f5 80 80 80", false}, {"80", false}, {"e2 28 a1", false}, {"f4 2d 82 8a", false}, {"f0 9f 98 41", false},
        // The lead byte fixes the length: a lone or cut lead is no sequence,
        // nor is a whole one given as shorter or longer than it is.
        {"e9", false}, {"c3", false}, {"f0", false}, {"e4 b8", false}, {"c3 a9 41", false}, {"41 41", false},
    };
    for (const Case& c : legal) {
        Bytes b = H(c.hex);
        EXPECT_EQ(Utf::isLegalUtf8(b.data(), (int)b.size()), c.legal) << c.hex;
    }
    // Both the lead byte F8 and a length of 5 lie outside UTF-8, whose sequences have at most four
    // bytes.
    Bytes five = H("f8 88 80 80 80");
    EXPECT_FALSE(Utf::isLegalUtf8(five.data(), 5));

    // Both tables below use this type. n is the length passed to the function and can be less than
    // the bytes in hex, as with "41" and 0; expect is the number of bytes to step over in the
    // first table and the length of a whole sequence in the second.
    struct Len {
        const char* hex;
        int n;
        int expect;
    };
    // A bad sequence covers its maximal subpart only.
    const Len lens[] = {{"80", 1, 1}, {"e4 b8", 2, 2}, {"e4 b8 ad", 3, 3}, {"e4 28 ad", 3, 1},
                        {"f0 9f 98 80 41", 5, 4}, {"41", 0, 0}, {"ff 63 64", 3, 1}, {"f0 9f 98 41", 4, 3},
                        {"ed a0 80", 3, 1}, {"e0 80 af", 3, 1}, {"f4 90 80 80", 4, 1}};
    // In "f0 9f 98 41" the first three bytes could still begin a character, so they are stepped
    // over together. In "e0 80 af" the 80 cannot follow E0, so the step is 1 and the next call
    // starts at the 80.
    for (const Len& l : lens) {
        Bytes b = H(l.hex);
        EXPECT_EQ(Utf::NumUtf8Bytes(b.data(), l.n), l.expect) << l.hex;
    }
    EXPECT_EQ(Utf::NumUtf8Bytes(nullptr, 3), 0);

    // The well-formed sequence the bytes begin with, or 0.
    const Len whole[] = {{"41 80", 2, 1}, {"c3 a9 41", 3, 2}, {"e4 b8 ad", 3, 3}, {"f0 9f 98 80", 4, 4},
                         {"e9", 1, 0}, {"e9 41", 2, 0}, {"e4 b8", 2, 0}, {"80", 1, 0}, {"c0 80", 2, 0},
                         {"ed a0 80", 3, 0}, {"f4 90 80 80", 4, 0}, {"41", 0, 0}};
    // This function differs from NumUtf8Bytes on broken input: for the cut sequence "e4 b8" that
    // one answers 2, the bytes to skip, and this one 0, because no character is complete.
    for (const Len& l : whole) {
        Bytes b = H(l.hex);
        EXPECT_EQ(Utf::wellFormedUtf8Length(b.data(), (unsigned)l.n), l.expect) << l.hex;
    }
}

// The platform string API rejects ill-formed UTF-8, so only well-formed
// sequences are kept: overlongs and encoded surrogates (also two that spell
// a pair) go, and a bad lead byte costs only itself.
TEST(Utf8Checks, ObjcSafeCopy)
{
    // In "e2 41 ac 7a" the E2 goes alone, because 41 cannot continue it; 41 is kept, AC is dropped
    // as a continuation byte without a lead, and 7A is kept.
    struct Case {
        const char* name;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"plain", "41 c3 a9 f0 9f 98 80", "41 c3 a9 f0 9f 98 80"},
        {"badContinuation", "e2 41 ac 7a", "41 7a"},
        {"overlong", "e0 80 80 42", "42"},
        {"loneSurrogate", "ed a0 bd 43", "43"},
        {"cesuPair", "44 ed a0 bd ed b8 80", "44"},
        {"truncatedTail", "45 e4 b8", "45"},
        {"leadThenAscii", "46 e4 47", "46 47"},
        {"outOfRange", "c0 af f5 80 f8 48", "48"},
    };
    for (const Case& c : cases) {
        Bytes in = H(c.in);
        // The cases only drop bytes, so the input size is enough, plus one byte for the NUL that
        // strlen below needs. Filling with 'x' rather than zeros keeps a missing terminator from
        // going unnoticed.
        std::vector<char> out(in.size() + 1, 'x');
        Utf::toObjcSafeUtf8((const char*)in.data(), (unsigned)in.size(), out.data());
        EXPECT_EQ(vorntest::toHex((const unsigned char*)out.data(), strlen(out.data())), vorntest::toHex(H(c.out)))
            << c.name;
    }
    // With a length of 0 nothing is written, not even a terminator, so a caller that may pass
    // empty text has to set up the output itself.
    char untouched[2] = {'z', 0};
    Utf::toObjcSafeUtf8("abc", 0, untouched);
    EXPECT_EQ(untouched[0], 'z');
}

TEST(Utf32, FromUtf8)
{
    // Conversion stops at the first bad or cut sequence and returns false, but what came before
    // stays in the output. In "41 c0 80 42" the 41 is written and the 42 after the error is not.
    struct Case {
        const char* name;
        bool be;
        const char* in;
        bool ok;
        const char* out;
    };
    const Case cases[] = {
        {"truncatedStops", false, "41 e2 82", false, "41000000"},
        {"fourByte", false, "f0 9f 98 80 41", true, "00f60100 41000000"},
        {"bigEndian", true, "f4 8f bf bf", true, "0010ffff"},
        {"cesuPairStops", false, "ed a0 bd ed b8 80", false, ""},
        {"loneSurrogateStops", false, "41 ed b8 80 42", false, "41000000"},
        {"illFormedStops", false, "41 c0 80 42", false, "41000000"},
        {"empty", false, "", true, ""},
    };
    for (const Case& c : cases) {
        DataBuffer in, out;
        Bytes b = H(c.in);
        in.append(b.data(), (unsigned)b.size());
        EXPECT_EQ(Utf::Utf8toUtf32(c.be, in, out), c.ok) << c.name;
        EXPECT_EQ(hex(out), vorntest::toHex(H(c.out))) << c.name;
    }
}

TEST(Utf32, ToUtf8)
{
    // Values above 0x10FFFF become U+FFFD and a lone surrogate vanishes, yet the call still
    // reports success. Two values that form a pair are joined: 0xD83D and 0xDE00 give 0x10000 +
    // (0x3D << 10) + 0x200 = U+1F600.
    struct Case {
        const char* name;
        std::vector<uint32_t> in;
        const char* out;
    };
    const Case cases[] = {
        {"maxCodePoint", {0x10FFFF}, "f4 8f bf bf"},
        {"beyondRange", {0x200000, 0x110000}, "ef bf bd ef bf bd"},
        {"mixed", {0x41, 0xE9, 0x4E2D, 0x1F600}, "41 c3 a9 e4 b8 ad f0 9f 98 80"},
        {"pairOfValuesJoined", {0xD83D, 0xDE00}, "f0 9f 98 80"},
        {"loneSurrogateDropped", {0x41, 0xDC00, 0xD800, 0x42}, "41 42"},
        {"nulKept", {0}, "00"},
    };
    for (const Case& c : cases) {
        DataBuffer in, out;
        in.append(c.in.data(), (unsigned)(4 * c.in.size()));
        EXPECT_TRUE(Utf::Utf32ToUtf8(in, out)) << c.name;
        EXPECT_EQ(hex(out), vorntest::toHex(H(c.out))) << c.name;
    }
    // Bytes left over after a whole value are ignored, but input too short for even one value
    // fails: five bytes give U+263A and true, three bytes give false, and an empty buffer gives
    // true with nothing written.
    DataBuffer five, out;
    uint32_t v = 0x263A;
    five.append(&v, 4);
    five.appendChar(0x41);
    EXPECT_TRUE(Utf::Utf32ToUtf8(five, out));
    EXPECT_EQ(hex(out), "e298ba");
    DataBuffer three, none;
    three.append("abc", 3);
    EXPECT_FALSE(Utf::Utf32ToUtf8(three, none));
    DataBuffer empty;
    EXPECT_TRUE(Utf::Utf32ToUtf8(empty, none));
    EXPECT_EQ(none.getSize(), 0u);
}

TEST(EncodingUtf8Decoder, OneSequence)
{
    struct Case {
        const char* name;
        const char* in;
        int len;  // -1: NUL-terminated
        // A positive result is the number of bytes used, -1 means the bytes can't be a character,
        // and -2 means a good start was cut off. So "f0 9f 98" gives -2, but "e0 80" gives -1, as
        // no further byte could make it valid.
        int result;
        // For a code point above U+FFFF this is the high surrogate, the only part the one-unit
        // form hands back.
        unsigned unit;
        unsigned low;  // from the two-unit form
        int pairResult;
    };
    const Case cases[] = {
        {"ascii", "41", 1, 1, 0x41, 0, 1},
        {"twoByte", "c3 a9", 2, 2, 0xE9, 0, 2},
        {"threeByte", "e4 b8 ad", 3, 3, 0x4E2D, 0, 3},
        {"fourByte", "f0 9f 98 80", 4, 4, 0xD83D, 0xDE00, 4},
        {"maxCodePoint", "f4 8f bf bf", 4, 4, 0xDBFF, 0xDFFF, 4},
        {"cesuPair", "ed a0 bd ed b8 80", 6, -1, 0, 0, -1},
        {"loneEncodedSurrogate", "ed a0 bd 41", 4, -1, 0, 0, -1},
        {"highestBelowSurrogates", "ed 9f bf", 3, 3, 0xD7FF, 0, 3},
        {"overlongCut", "e0 80", 2, -1, 0, 0, -1},
        {"continuation", "80", 1, -1, 0, 0, -1},
        {"leadC1", "c1 81", 2, -1, 0, 0, -1},
        {"truncatedTwo", "c3", 1, -2, 0, 0, -2},
        {"truncatedFour", "f0 9f 98", 3, -2, 0, 0, -2},
        {"overlongThree", "e0 80 80", 3, -1, 0, 0, -1},
        {"badSecond", "c3 41", 2, -1, 0, 0, -1},
        {"aboveMax", "f4 90 80 80", 4, -1, 0, 0, -1},
        {"leadF8", "f8 88 80 80 80", 5, -1, 0, 0, -1},
        {"nulTerminatedFour", "f0 9f 98 80 00", -1, 4, 0xD83D, 0xDE00, 4},
        {"nulTerminatedShort", "e4 b8 00", -1, -2, 0, 0, -2},
        {"nulItself", "00", -1, 1, 0, 0, 1},
    };
    for (const Case& c : cases) {
        Bytes b = H(c.in);
        // The outputs start as 0xFFFF, so the zeros expected after an error prove that the decoder
        // writes them on failure too.
        unsigned short u = 0xFFFF, hi = 0xFFFF, lo = 0xFFFF;
        EXPECT_EQ(EncodingUtf8::utf8_to_utf16(b.data(), c.len, u), c.result) << c.name;
        EXPECT_EQ(u, c.result > 0 ? c.unit : 0u) << c.name;
        EXPECT_EQ(EncodingUtf8::utf8_to_utf16(b.data(), c.len, hi, lo), c.pairResult) << c.name;
        if (c.pairResult > 0) {
            EXPECT_EQ(hi, c.unit) << c.name;
            EXPECT_EQ(lo, c.low) << c.name;
        } else {
            EXPECT_EQ(hi, 0u) << c.name;
            EXPECT_EQ(lo, 0u) << c.name;
        }
    }
    unsigned short u;
    EXPECT_EQ(EncodingUtf8::utf8_to_utf16(nullptr, 3, u), -1);
    // The code point form returns the value unsplit: the A0 in the second byte contributes 0x20 <<
    // 12, which is 0x20000.
    unsigned int cp;
    Bytes e = H("f0 a0 80 80");
    EXPECT_EQ(EncodingUtf8::utf8_to_codepoint(e.data(), 4, cp), 4);
    EXPECT_EQ(cp, 0x20000u);
}
