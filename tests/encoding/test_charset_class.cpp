// The Charset class through its 8-bit face: conversions checked against
// python3's codecs, settings, error actions, files (byte-order marks, the
// block-wise path of large files), verification, HTML references and the
// small text utilities.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "VnByteData.h"
#include "VnCharset.h"
#include "VnString.h"
#include "encoding/CharsetNaming.h"
#include "encoding/EncodingConvert.h"
#include "VornTestSupport.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Gives the buffer's contents as hex text, so that a failed EXPECT_EQ prints readable bytes and
// zero bytes inside the data are compared as well.
std::string hexOf(VnByteData& d)
{
    return vorntest::toHex(d.getData(), d.getSize());
}

void setBytes(VnByteData& d, const Bytes& b)
{
    // The clear comes first because append2 adds to what is there, and most tests reuse one buffer
    // for several inputs. An empty vector stops here, since its data() may be a null pointer.
    d.clear();
    if (!b.empty())
        d.append2(b.data(), b.size());
}

// Takes string literals too, but a literal converted to std::string ends at its first NUL. Input
// with zero bytes therefore comes in through vorntest::fromHex and the other overload, or as a
// std::string built with an explicit length.
void setBytes(VnByteData& d, const std::string& s)
{
    d.clear();
    d.append2(s.data(), s.size());
}

// Returns the log as a std::string copy, so the text stays valid after the local VnString is gone
// and after later calls on the same object.
std::string errorText(VnCharset& cs)
{
    VnString s;
    cs.LastErrorText(s);
    return s.getUtf8();
}

// The bytes python3 gives for UTF-8 text in a codec; ok false when python
// cannot encode it.
Bytes pyEncode(const std::string& utf8, const std::string& codec, bool* ok)
{
    // The text travels to python as hex digits, so quotes, backslashes and non-ASCII bytes need no
    // escaping inside the script. The result comes back as hex for the same reason. Callers test
    // ok before they trust the returned bytes.
    std::string hex = vorntest::toHex(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size());
    std::string out = vorntest::runPython(
        "print(bytes.fromhex(\"" + hex + "\").decode(\"utf-8\").encode(\"" + codec + "\").hex())", ok);
    return vorntest::fromHex(out);
}

// Two conditions must hold: the name maps to a code page (0 stands for an unknown name), and the
// converter supports that page. Tests skip a charset when this is false, so a missing table is not
// counted as a conversion error.
bool codePageReady(const char* name)
{
    int cp = CharsetNaming::GetCodePage_p(name);
    return cp != 0 && EncodingConvert::isSupportedCodePage(cp);
}

// The caller owns the directory and deletes it with vorntest::removeTree at the end of the test.
std::string tempDir()
{
    return vorntest::makeTempDir("charsetcls");
}

// Must stay a void function, because ASSERT_NE returns without a value. That return leaves just
// this helper: a calling test carries on after a failed open, with the failure recorded.
void writeBytes(const std::string& path, const Bytes& b)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // An empty vector still creates the file, or truncates an old one, with length zero.
    // FileErrors depends on this for its empty HTML page.
    if (!b.empty())
        std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// One character of four UTF-8 bytes that lies outside the 16-bit range. In UTF-16 it needs the
// pair D83D DE00: 1F600 - 10000 = F600, whose upper ten bits are 3D and lower ten bits 200, added
// to D800 and DC00.
const char kGrin[] = "\xF0\x9F\x98\x80";  // U+1F600

}  // namespace

// Pins the defaults that many later tests build on: a test that sets just one side relies on the
// other being utf-8, and error action 0 is in force until it is changed.
TEST(CharsetClass, NewObjectCopiesUtf8)
{
    VnCharset cs;
    EXPECT_STREQ(cs.fromCharset(), "utf-8");
    EXPECT_STREQ(cs.toCharset(), "utf-8");
    EXPECT_STREQ(cs.altToCharset(), "");
    EXPECT_EQ(cs.get_ErrorAction(), 0);
    EXPECT_FALSE(cs.get_SaveLast());

    VnByteData in, out;
    std::string text = std::string("h\xC3\xA9llo ") + kGrin;
    setBytes(in, text);
    EXPECT_TRUE(cs.ConvertData(in, out));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData()), out.getSize()), text);
    // A successful ConvertData leaves a log with its own name and a note that no default bytes are
    // set, but without the word "Success.". ConvertToUnicode, ConvertFile and VerifyData do write
    // that word, so a log search has to fit the method called.
    std::string log = errorText(cs);
    EXPECT_NE(log.find("ConvertData"), std::string::npos);
    EXPECT_NE(log.find("No default bytes"), std::string::npos);
    EXPECT_EQ(log.find("Success."), std::string::npos);
}

TEST(CharsetClass, CharsetProperties)
{
    VnCharset cs;
    // An unknown name is ignored rather than stored, so the property keeps its last accepted
    // value: here the default, and further down ISO-8859-1.
    cs.put_ToCharset("no-such-charset-anywhere");
    EXPECT_STREQ(cs.toCharset(), "utf-8");
    // The To and From names keep the caller's spelling, capitals included. That matters because
    // NarrowingOfLatinUtf16 shows behaviour that depends on the spelling of the source name.
    cs.put_ToCharset("Windows-1252");
    EXPECT_STREQ(cs.toCharset(), "Windows-1252");
    EXPECT_EQ(cs.CharsetToCodePage(cs.toCharset()), 1252);

    cs.put_FromCharset("ISO-8859-1");
    EXPECT_STREQ(cs.fromCharset(), "ISO-8859-1");
    cs.put_FromCharset("no-such-charset-anywhere");
    EXPECT_STREQ(cs.fromCharset(), "ISO-8859-1");

    // Unlike the To and From names, the alternate name is read back in lower case after being set
    // as "UTF-8".
    cs.put_AltToCharset("UTF-8");
    EXPECT_STREQ(cs.altToCharset(), "utf-8");
    cs.put_AltToCharset("bogus-name");
    EXPECT_STREQ(cs.altToCharset(), "utf-8");

    // The setter takes any number unchanged; -17 is no action with a meaning in these tests. What
    // an unknown value does shows up at conversion time, in UnconvertibleCharacters.
    cs.put_ErrorAction(-17);
    EXPECT_EQ(cs.get_ErrorAction(), -17);
    cs.put_SaveLast(true);
    EXPECT_TRUE(cs.get_SaveLast());
}

// Text through every pair of a set of charsets, each side checked against
// python3's codec. Pages the converter does not handle yet are skipped.
TEST(CharsetClass, ConvertDataMatchesPython)
{
    struct Page {
        const char* name;
        const char* codec;
        std::string text;  // UTF-8 text the charset can hold
    };
    // The literal is split after \x9F because a hex escape takes as many hex digits as follow, and
    // the "e" would become part of it. The text holds a euro sign, which ISO-8859-1 lacks, so that
    // page has a sample of its own.
    const std::string latin = "Gr\xC3\xBC\xC3\x9F" "e, caf\xC3\xA9 \xE2\x82\xAC 5";
    const std::string wide = latin + " \xE6\x97\xA5\xE6\x9C\xAC " + kGrin + " \xCE\xA9";
    const std::vector<Page> pages = {
        {"utf-8", "utf-8", wide},
        {"utf-16", "utf-16-le", wide},
        {"utf-16be", "utf-16-be", wide},
        {"utf-32", "utf-32-le", wide},
        {"utf-32be", "utf-32-be", wide},
        {"windows-1252", "cp1252", latin},
        {"iso-8859-1", "latin-1", "caf\xC3\xA9 \xC3\xBF\xC2\xA0x"},
        {"iso-8859-15", "iso8859-15", latin},
        {"iso-8859-2", "iso8859-2", "\xC5\xBC\xC3\xB3\xC5\x82w \xC4\x8D"},
        {"windows-1251", "cp1251", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"koi8-r", "koi8-r", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"ibm437", "cp437", "\xE2\x95\x94\xE2\x95\x90\xC3\xA9"},
        {"shift_jis", "shift_jis", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\x86\xE3\x82\xAD abc"},
        {"gb2312", "gb2312", "\xE4\xB8\xAD\xE6\x96\x87 abc"},
        {"big5", "big5", "\xE4\xB8\xAD\xE6\x96\x87 abc"},
        {"euc-kr", "euc-kr", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 abc"},
        {"euc-jp", "euc-jp", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E abc"},
    };
    // Every sample in every codec, from one python3 run: one line per
    // codec, one field per sample ("-" where the codec cannot hold it).
    std::vector<std::string> samples;
    // Sample n is the text of page n, so the same index serves both lists. The plain ASCII text
    // added afterwards is the last entry, at index pages.size().
    for (const Page& p : pages)
        samples.push_back(p.text);
    samples.push_back("plain ASCII 123");
    std::string codecs, texts;
    // Builds the two python lists as quoted items with commas between them. The codec order sets
    // the row order of the table and the sample order its columns, which the lookups
    // enc[page][sample] further down rely on.
    for (const Page& p : pages)
        codecs += std::string(codecs.empty() ? "" : ",") + "\"" + p.codec + "\"";
    for (const std::string& t : samples)
        texts += std::string(texts.empty() ? "" : ",") + "\"" +
                 vorntest::toHex(reinterpret_cast<const unsigned char*>(t.data()), t.size()) + "\"";
    bool ok = false;
    std::string table = vorntest::runPython(
        "def enc(t, c):\n"
        "    try:\n"
        "        return bytes.fromhex(t).decode(\"utf-8\").encode(c).hex()\n"
        "    except Exception:\n"
        "        return \"-\"\n"
        "for c in [" + codecs + "]:\n"
        "    print(\" \".join(enc(t, c) for t in [" + texts + "]))",
        &ok);
    ASSERT_TRUE(ok);
    std::vector<std::vector<std::string>> enc;
    size_t pos = 0;
    // Cuts the output into rows and each row into fields. The position moves to the end of the
    // table when no newline is left, so the last row is read with or without a line end, and a
    // final newline adds no empty row.
    while (pos < table.size()) {
        size_t eol = table.find('\n', pos);
        std::string line = table.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
        pos = eol == std::string::npos ? table.size() : eol + 1;
        std::vector<std::string> fields;
        size_t f = 0;
        // The <= lets an empty field at the very end of a line count as a field. For "6162 -" the
        // first pass stores "6162" and moves past the space; the second finds no space, stores "-"
        // and leaves the loop.
        while (f <= line.size()) {
            size_t sp = line.find(' ', f);
            fields.push_back(line.substr(f, sp == std::string::npos ? std::string::npos : sp - f));
            if (sp == std::string::npos)
                break;
            f = sp + 1;
        }
        enc.push_back(fields);
    }
    // Fewer rows than pages would make the indexing below run past the end, so the test stops here
    // instead of going on.
    ASSERT_EQ(enc.size(), pages.size());

    // The first pages are the UTFs, which hold every sample.
    const size_t kUtfPages = 5;
    std::vector<std::string> skipped;
    // Takes each page as source against each page as target, itself included. A page that is not
    // ready is noted once, in its turn as source, and silently passed over as target.
    for (size_t i = 0; i < pages.size(); ++i) {
        const Page& from = pages[i];
        if (!codePageReady(from.name)) {
            skipped.push_back(from.name);
            continue;
        }
        for (size_t j = 0; j < pages.size(); ++j) {
            const Page& to = pages[j];
            if (!codePageReady(to.name))
                continue;
            // A sample both sides hold in their own repertoire (python's
            // codecs know extension sets some code pages lack): the same
            // sample, or one side is a UTF; else plain ASCII.
            size_t k = samples.size() - 1;
            // Examples by index: windows-1252 (5) to iso-8859-15 (7) share one text, so k = 7;
            // utf-8 (0) to big5 (14) takes big5's sample; big5 to utf-8 takes it again through k =
            // i; shift_jis to euc-kr have different texts and neither is a UTF, so the ASCII
            // sample at index 17 is used.
            if (from.text == to.text || i < kUtfPages)
                k = j;
            else if (j < kUtfPages)
                k = i;
            // A "-" here would mean that the choice of sample is wrong, not the converter. Both
            // sides are checked, since the source bytes and the expected bytes come from the same
            // table.
            ASSERT_NE(enc[i][k], "-");
            ASSERT_NE(enc[j][k], "-");
            VnCharset cs;
            cs.put_FromCharset(from.name);
            cs.put_ToCharset(to.name);
            VnByteData in, out;
            // The input is python's encoding, not output of the class, so two errors that cancel
            // each other in a round trip would still be seen.
            setBytes(in, vorntest::fromHex(enc[i][k]));
            EXPECT_TRUE(cs.ConvertData(in, out)) << from.name << " -> " << to.name << "\n" << errorText(cs);
            // The comparison covers the whole output, so it also shows that ConvertData puts no
            // byte-order mark before UTF-16 or UTF-32 text.
            EXPECT_EQ(hexOf(out), enc[j][k]) << from.name << " -> " << to.name;
        }
    }
    // Skipped pages are printed and do not fail the test, so a green run may have covered fewer
    // pairs than the list suggests.
    if (!skipped.empty()) {
        std::string s;
        for (const std::string& n : skipped)
            s += n + " ";
        std::printf("not supported by the converter yet: %s\n", s.c_str());
    }
}

// UTF-16LE bytes of Latin-1 text passed where single-byte text is expected
// are narrowed, for source names of the single-byte families as written.
TEST(CharsetClass, NarrowingOfLatinUtf16)
{
    struct Case {
        const char* from;
        bool narrowed;
    };
    // The first and fifth entries differ just in the capital W, and the second is not narrowed:
    // the match on the name is case-sensitive. shift_jis and utf-16 input is left alone even
    // though the bytes look like widened Latin text.
    const std::vector<Case> cases = {
        {"windows-1252", true},
        {"iso-8859-1", true},
        {"utf-8", true},
        {"us-ascii", true},
        {"Windows-1252", false},
        {"shift_jis", false},
        {"utf-16", false},
    };
    for (const Case& c : cases) {
        if (!codePageReady(c.from))
            continue;
        VnCharset cs;
        cs.put_FromCharset(c.from);
        cs.put_ToCharset("utf-16");
        // Saving must be on, because lastInputAsHex is how the test sees the bytes the conversion
        // worked on.
        cs.put_SaveLast(true);
        VnByteData in, out;
        // The bytes are "AB" in UTF-16LE. Narrowing drops the zero high bytes and leaves 41 42,
        // two bytes; without it all four stay and count as input.
        setBytes(in, vorntest::fromHex("41 00 42 00"));
        EXPECT_TRUE(cs.ConvertData(in, out)) << c.from;
        // The spaced dump layout: groups of four digits, each followed by a space.
        EXPECT_STREQ(cs.lastInputAsHex(), c.narrowed ? "4142 " : "4100 4200 ") << c.from;
        // The logged size is the one after narrowing, not the size of the buffer the caller
        // passed.
        EXPECT_NE(std::string(errorText(cs)).find(c.narrowed ? "NumBytes: 2" : "NumBytes: 4"), std::string::npos)
            << c.from;
    }
}

TEST(CharsetClass, UnicodeAndUtf16Forms)
{
    VnCharset cs;
    cs.put_FromCharset("unicode");
    VnByteData in, out;
    // The leading FF FE is consumed as a byte-order mark: the result is "A" alone, with no U+FEFF
    // in front.
    setBytes(in, vorntest::fromHex("FF FE 41 00"));
    VnString s;
    EXPECT_TRUE(cs.ConvertToUnicode(in, s));
    EXPECT_STREQ(s.getUtf8(), "A");
    EXPECT_NE(errorText(cs).find("Success."), std::string::npos);

    // A surrogate pair survives both directions; an odd last byte is no
    // text: dropped under error action 0, and reported.
    setBytes(in, vorntest::fromHex("3D D8 00 DE 42 00 43"));
    // False does not mean that there is no output. The emoji and the "B" are delivered, and the
    // return value tells of the single byte 43 that was left over.
    EXPECT_FALSE(cs.ConvertToUnicode(in, s));
    EXPECT_EQ(std::string(s.getUtf8()), std::string(kGrin) + "B");

    VnCharset toUtf8;
    toUtf8.put_FromCharset("utf-8");
    setBytes(in, std::string("x") + kGrin);
    // ConvertToUtf16 reads its input in FromCharset, while ConvertFromUtf16 writes in ToCharset,
    // still the default utf-8 at that point. Together they make a round trip on one object.
    EXPECT_TRUE(toUtf8.ConvertToUtf16(in, out));
    // "x" becomes 78 00 and the emoji 3D D8 00 DE: little-endian units, high surrogate first, and
    // no byte-order mark.
    EXPECT_EQ(hexOf(out), "78003dd800de");
    VnByteData back;
    EXPECT_TRUE(toUtf8.ConvertFromUtf16(out, back));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.getData()), back.getSize()), std::string("x") + kGrin);

    toUtf8.put_ToCharset("utf-32be");
    VnByteData u32;
    // The argument is UTF-8 text, and the result is one big-endian 32-bit value, 0001F600, not two
    // surrogates.
    EXPECT_TRUE(toUtf8.ConvertFromUnicode(kGrin, u32));
    EXPECT_EQ(hexOf(u32), "0001f600");
}

// What the target cannot hold: false, the log line, and the error action.
TEST(CharsetClass, UnconvertibleCharacters)
{
    // The middle character is U+65E5, which windows-1252 has no byte for. The literal is split
    // before "b" because that letter is a hex digit and would extend the escape.
    const std::string text = "a\xE6\x97\xA5" "b";
    // A null alt leaves AltToCharset unset. wantHex stays empty for action 2, whose result is
    // compared as text instead.
    struct Case {
        const char* name;
        int action;
        const char* errorBytesHex;
        const char* alt;
        const char* wantHex;
    };
    // From 61 E697A5 62, dropping leaves 6162 and the error byte 3F gives 613f62. With action 6
    // the one character is written in the alternate charset, so its UTF-8 bytes stand inside
    // otherwise windows-1252 output. Action 1 without bytes ends up the same as dropping.
    const std::vector<Case> cases = {
        {"dropped", 0, "", nullptr, "6162"},
        {"default bytes", 1, "3f", nullptr, "613f62"},
        {"default bytes, none set", 1, "", nullptr, "6162"},
        {"hex reference", 2, "", nullptr, ""},
        {"unknown action drops", 5, "", nullptr, "6162"},
        {"alternate charset", 6, "", "utf-8", "61e697a562"},
    };
    for (const Case& c : cases) {
        VnCharset cs;
        cs.put_ToCharset("windows-1252");
        cs.put_ErrorAction(c.action);
        VnByteData eb;
        setBytes(eb, vorntest::fromHex(c.errorBytesHex));
        cs.SetErrorBytes(eb);
        if (c.alt)
            cs.put_AltToCharset(c.alt);
        VnByteData in, out;
        setBytes(in, text);
        // The result is false for all the actions, even those that put something in the
        // character's place. Callers cannot use it to tell dropped from substituted.
        EXPECT_FALSE(cs.ConvertData(in, out)) << c.name;
        std::string log = errorText(cs);
        EXPECT_NE(log.find("Non-convertable characters may have been dropped or substituted"), std::string::npos)
            << c.name;
        EXPECT_NE(log.find("to_charset"), std::string::npos) << c.name;
        if (c.action == 2) {
            // The reference names the character, whatever the source charset.
            std::string got(reinterpret_cast<const char*>(out.getData()), out.getSize());
            EXPECT_EQ(got, "a&#x65E5;b") << c.name;
        } else {
            EXPECT_EQ(hexOf(out), c.wantHex) << c.name;
        }
    }

    // The error text given in the target charset.
    VnCharset cs;
    cs.put_ToCharset("windows-1252");
    cs.put_ErrorAction(1);
    // The text arrives as UTF-8, C2 BF, and is stored converted to the named charset, as the
    // single byte BF. That byte then stands between 61 and 62 in the output.
    cs.SetErrorString("\xC2\xBF", "windows-1252");
    VnByteData out;
    EXPECT_FALSE(cs.ConvertFromUnicode(text.c_str(), out));
    EXPECT_EQ(hexOf(out), "61bf62");
    // An unknown charset leaves no error bytes.
    cs.SetErrorString("?", "no-such-charset");
    out.clear();
    EXPECT_FALSE(cs.ConvertFromUnicode(text.c_str(), out));
    EXPECT_EQ(hexOf(out), "6162");
}

TEST(CharsetClass, SaveLast)
{
    VnCharset cs;
    cs.put_ToCharset("utf-16");
    VnByteData in, out;
    setBytes(in, "A=\xC3\xA9");
    EXPECT_TRUE(cs.ConvertData(in, out));
    // With saving off, a conversion leaves nothing to look at, and the accessors give an empty
    // string rather than null.
    EXPECT_STREQ(cs.lastInputAsHex(), "");
    EXPECT_STREQ(cs.lastOutputAsQP(), "");

    cs.put_SaveLast(true);
    out.clear();
    EXPECT_TRUE(cs.ConvertData(in, out));
    // The find result is compared with 0 to demand a match at the very start. The four bytes 41 3D
    // C3 A9 appear as two groups of four digits.
    EXPECT_EQ(std::string(cs.lastInputAsHex()).find("413D C3A9"), 0u) << cs.lastInputAsHex();
    std::string outHex = cs.lastOutputAsHex();
    EXPECT_NE(outHex.find("4100 3D00 E900"), std::string::npos) << outHex;
    // The "=" is itself escaped as =3D, as quoted-printable requires, and the zero bytes of the
    // UTF-16 output appear as =00, so the text form loses nothing.
    EXPECT_STREQ(cs.lastInputAsQP(), "A=3D=C3=A9");
    EXPECT_STREQ(cs.lastOutputAsQP(), "A=00=3D=00=E9=00");

    // Off again: the saved bytes stay until the next saving conversion.
    cs.put_SaveLast(false);
    // Turning the setting off does not discard what was saved. The following conversion, run with
    // saving off, is what empties it, as the check after it shows.
    EXPECT_STREQ(cs.lastInputAsQP(), "A=3D=C3=A9");
    out.clear();
    EXPECT_TRUE(cs.ConvertData(in, out));
    EXPECT_STREQ(cs.lastInputAsQP(), "");

    // A long input gets no soft line breaks.
    cs.put_SaveLast(true);
    // Each byte takes three characters as =E9, 900 in all, far over the 76 characters of a
    // quoted-printable line. The source charset is changed as well, because a run of E9 bytes is
    // not valid UTF-8.
    setBytes(in, std::string(300, '\xE9'));
    cs.put_FromCharset("windows-1252");
    out.clear();
    EXPECT_TRUE(cs.ConvertData(in, out));
    EXPECT_EQ(std::string(cs.lastInputAsQP()).find('\n'), std::string::npos);
}

TEST(CharsetClass, ConvertFileByteOrderMarks)
{
    std::string dir = tempDir();
    std::string src = dir + "/in.txt";
    const std::string text = std::string("caf\xC3\xA9 ") + kGrin;
    writeBytes(src, Bytes(text.begin(), text.end()));
    // The codecs named here carry their byte order, so python writes no mark of its own, and the
    // expected mark is kept apart in bom.
    struct Case {
        const char* to;
        const char* codec;
        const char* bom;
    };
    const std::vector<Case> cases = {
        {"utf-16", "utf-16-le", "fffe"},
        {"utf-16be", "utf-16-be", "feff"},
        {"utf-8", "utf-8", "efbbbf"},
        {"utf-32", "utf-32-le", "fffe0000"},
        {"utf-32be", "utf-32-be", "0000feff"},
        {"windows-1252", "cp1252", ""},
    };
    for (const Case& c : cases) {
        VnCharset cs;
        cs.put_ToCharset(c.to);
        bool ok = false;
        // windows-1252 has no byte for the emoji, so this case shortens the text and overwrites
        // the source file. It has to stay last in the list: a case after it would read the short
        // file but expect the full text.
        std::string t = std::string(c.to) == "windows-1252" ? std::string("caf\xC3\xA9 ") : text;
        if (std::string(c.to) == "windows-1252")
            writeBytes(src, Bytes(t.begin(), t.end()));
        Bytes body = pyEncode(t, c.codec, &ok);
        ASSERT_TRUE(ok);
        std::string dst = dir + "/out-" + c.to;
        EXPECT_TRUE(cs.ConvertFile(src.c_str(), dst.c_str())) << c.to;
        EXPECT_NE(errorText(cs).find("Success."), std::string::npos);
        EXPECT_EQ(vorntest::toHex(vorntest::readFile(dst)), c.bom + vorntest::toHex(body)) << c.to;
        // Writes over the file that ConvertFile has just made. An exact match with the body shows
        // both that the mark is missing and that the old contents were replaced.
        EXPECT_TRUE(cs.ConvertFileNoPreamble(src.c_str(), dst.c_str())) << c.to;
        EXPECT_EQ(vorntest::toHex(vorntest::readFile(dst)), vorntest::toHex(body)) << c.to;
    }
    vorntest::removeTree(dir);
}

TEST(CharsetClass, FileErrors)
{
    std::string dir = tempDir();
    std::string src = dir + "/in.txt";
    writeBytes(src, Bytes{'a', 'b'});
    VnCharset cs;
    // The source file is readable, so the missing directory of the output path is what makes the
    // call fail.
    std::string badOut = dir + "/no/such/dir/out.txt";
    EXPECT_FALSE(cs.ConvertFile(src.c_str(), badOut.c_str()));
    std::string log = errorText(cs);
    EXPECT_NE(log.find("Failed to write output file"), std::string::npos) << log;
    EXPECT_NE(log.find("Failed."), std::string::npos);

    std::string missing = dir + "/missing.txt";
    // Here the output path is fine and the input is missing. The conversion stops at asking for
    // the file size, while ReadFile, below, reports the same missing file with a different
    // message.
    EXPECT_FALSE(cs.ConvertFileNoPreamble(missing.c_str(), (dir + "/o").c_str()));
    EXPECT_NE(errorText(cs).find("Failed to get file size."), std::string::npos);

    VnByteData data;
    EXPECT_FALSE(cs.ReadFile(missing.c_str(), data));
    EXPECT_NE(errorText(cs).find("Failed to read file"), std::string::npos);
    // The remaining methods that take a path must also report a missing input or an unwritable
    // output by returning false. Each gets one bad path, so the cause is clear.
    VnString s;
    EXPECT_FALSE(cs.ReadFileToString(missing.c_str(), "utf-8", s));
    EXPECT_FALSE(cs.VerifyFile("utf-8", missing.c_str()));
    EXPECT_FALSE(cs.WriteFile(badOut.c_str(), data));
    EXPECT_FALSE(cs.WriteStringToFile("x", badOut.c_str(), "utf-8"));
    EXPECT_FALSE(cs.HtmlEntityDecodeFile(missing.c_str(), (dir + "/o").c_str()));
    EXPECT_FALSE(cs.ConvertHtmlFile(missing.c_str(), (dir + "/o").c_str()));
    EXPECT_FALSE(cs.GetHtmlFileCharset(missing.c_str(), s));
    EXPECT_NE(errorText(cs).find("Failed to read HTML file"), std::string::npos);

    // An existing file of length zero is refused by ConvertHtmlFile with its own message, separate
    // from the one for a file that cannot be read.
    std::string empty = dir + "/empty.html";
    writeBytes(empty, Bytes{});
    EXPECT_FALSE(cs.ConvertHtmlFile(empty.c_str(), (dir + "/o").c_str()));
    EXPECT_NE(errorText(cs).find("HTML file is empty."), std::string::npos);
    vorntest::removeTree(dir);
}

// Files above 9999999 bytes go block by block; characters cut by a block
// boundary must come out whole.
TEST(CharsetClass, LargeFileStreamsWithoutSplittingCharacters)
{
    std::string dir = tempDir();
    std::string src = dir + "/big.txt";
    std::string dst = dir + "/big.out";
    // 1, 2, 3 and 4-byte characters in an 11-byte cycle, so that block ends
    // (every 128000 bytes) fall at every position within a character; no
    // line ends.
    std::string unit = std::string("ab\xC3\xA9\xE2\x82\xAC") + kGrin;
    std::string text;
    text.reserve(10100000);
    // Adds whole units until the size is reached, so the text is above the limit for streaming and
    // never ends inside a character.
    while (text.size() < 10050000)
        text += unit;
    writeBytes(src, Bytes(text.begin(), text.end()));

    VnCharset cs;
    cs.put_ToCharset("utf-16");
    EXPECT_TRUE(cs.ConvertFile(src.c_str(), dst.c_str())) << errorText(cs);
    // The log line proves that the block-wise path ran. Without it the test could pass on the path
    // for small files and show nothing about block ends.
    EXPECT_NE(errorText(cs).find("Streaming file..."), std::string::npos);
    bool ok = false;
    // Python compares the two files and prints one word, so ten million bytes need not pass
    // through its output. The expected bytes have a single mark at the start; one written again
    // for a later block would make them differ.
    std::string same = vorntest::runPython(
        "a = open(\"" + src + "\", \"rb\").read().decode(\"utf-8\"); "
        "b = open(\"" + dst + "\", \"rb\").read(); print(b == b\"\\xff\\xfe\" + a.encode(\"utf-16-le\"))",
        &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(same, "True");

    // And back from UTF-16 (surrogate pairs cut by block ends) to UTF-8.
    std::string dst2 = dir + "/big.utf8";
    Bytes u16 = vorntest::readFile(dst);
    // Leaves out the two bytes of the mark, so the source is plain UTF-16LE. At 12 bytes for each
    // 11 of UTF-8 it is about 10.9 million bytes, again large enough for streaming.
    writeBytes(src, Bytes(u16.begin() + 2, u16.end()));
    VnCharset back;
    back.put_FromCharset("utf-16");
    EXPECT_TRUE(back.ConvertFileNoPreamble(src.c_str(), dst2.c_str()));
    Bytes round = vorntest::readFile(dst2);
    EXPECT_TRUE(round == Bytes(text.begin(), text.end()));

    if (codePageReady("shift_jis")) {
        // Double-byte text without line ends in a 7-byte cycle: a lead byte
        // at a block end.
        std::string sj;
        // The fourth block ends at 512000 = 7 * 73142 + 6, just after the lead byte 96. Its trail
        // byte 7B is also the ASCII code of "{", so a converter that started afresh there would
        // produce a brace instead of the second half of a character.
        std::string kanji = "xyz\x93\xfa\x96\x7b";  // x, y, z, 日, 本
        while (sj.size() < 10050000)
            sj += kanji;
        writeBytes(src, Bytes(sj.begin(), sj.end()));
        VnCharset j;
        j.put_FromCharset("shift_jis");
        EXPECT_TRUE(j.ConvertFileNoPreamble(src.c_str(), dst2.c_str()));
        std::string same2 = vorntest::runPython(
            "a = open(\"" + src + "\", \"rb\").read().decode(\"shift_jis\"); "
            "b = open(\"" + dst2 + "\", \"rb\").read(); print(b == a.encode(\"utf-8\"))",
            &ok);
        EXPECT_EQ(same2, "True");
    }

    if (codePageReady("iso-2022-jp")) {
        // A stateful charset: each block must begin in the initial state.
        Bytes line = pyEncode("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E abc \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\n",
                              "iso2022_jp", &ok);
        ASSERT_TRUE(ok);
        Bytes jis;
        // Whole encoded lines are repeated. Each one ends back in ASCII, the state in which the
        // next begins, so the joined bytes are valid as one stream.
        while (jis.size() < 10050000)
            jis.insert(jis.end(), line.begin(), line.end());
        writeBytes(src, jis);
        VnCharset j;
        j.put_FromCharset("iso-2022-jp");
        EXPECT_TRUE(j.ConvertFileNoPreamble(src.c_str(), dst2.c_str()));
        std::string same3 = vorntest::runPython(
            "a = open(\"" + src + "\", \"rb\").read().decode(\"iso2022_jp\"); "
            "b = open(\"" + dst2 + "\", \"rb\").read(); print(b == a.encode(\"utf-8\"))",
            &ok);
        EXPECT_EQ(same3, "True");
    }
    vorntest::removeTree(dir);
}

TEST(CharsetClass, VerifyData)
{
    struct Case {
        const char* name;
        const char* charset;
        const char* hex;
        bool conforms;
    };
    // Some of the bad sequences decoded: C0 AF would be "/" in two bytes; ED A0 80 is the
    // surrogate D800; ED A0 BD ED B8 80 is the pair D83D DE00 with each half encoded by itself; F4
    // 90 80 80 is 110000, one past the last code point. Empty data conforms, and so does any of
    // the windows-1252 bytes tried here.
    const std::vector<Case> cases = {
        {"utf-8 text", "utf-8", "63 61 66 c3 a9 f0 9f 98 80", true},
        {"empty", "utf-8", "", true},
        {"utf-8 truncated sequence", "utf-8", "61 e2 82", false},
        {"utf-8 stray continuation", "utf-8", "61 80 62", false},
        {"utf-8 overlong", "utf-8", "c0 af", false},
        {"utf-8 lone encoded surrogate", "utf-8", "ed a0 80 41", false},
        {"utf-8 CESU-8 pair", "utf-8", "ed a0 bd ed b8 80", false},
        {"utf-8 above U+10FFFF", "utf-8", "f4 90 80 80", false},
        {"utf-16le text with a pair", "utf-16le", "41 00 3d d8 00 de", true},
        {"utf-16le lone high surrogate", "utf-16le", "41 00 00 d8 42 00", false},
        {"utf-16le lone low surrogate", "utf-16le", "00 dc", false},
        {"utf-16le reversed pair", "utf-16le", "00 de 3d d8", false},
        {"utf-16le high surrogate at the end", "utf-16le", "41 00 3d d8", false},
        {"utf-16le odd length", "utf-16le", "41 00 42", false},
        {"utf-16be text with a pair", "utf-16be", "00 41 d8 3d de 00", true},
        {"utf-16be lone surrogate", "utf-16be", "d8 3d 00 41", false},
        {"utf-16le marked big-endian", "utf-16le", "fe ff d8 3d de 00", true},
        {"windows-1252 any byte", "windows-1252", "41 e9 ff", true},
        {"shift_jis text", "shift_jis", "93 fa 96 7b", true},
        {"shift_jis unmapped pair", "shift_jis", "41 85 40 42", false},
    };
    for (const Case& c : cases) {
        if (!codePageReady(c.charset))
            continue;
        VnCharset cs;
        VnByteData d;
        setBytes(d, vorntest::fromHex(c.hex));
        EXPECT_EQ(cs.VerifyData(c.charset, d), c.conforms) << c.name;
        std::string log = errorText(cs);
        const char* expected = c.conforms ? "Success." : "Data does not conform to charset";
        EXPECT_NE(log.find(expected), std::string::npos) << c.name;
        // A hex sample is logged exactly when there is data, whether or not it conforms. The
        // comparison of two booleans checks both directions at once.
        EXPECT_EQ(log.find("HexSample") != std::string::npos, *c.hex != 0) << c.name;
    }

    VnCharset cs;
    VnByteData d;
    setBytes(d, "abc");
    // A false result has two meanings, bad data and an unknown charset name, and just the log
    // tells them apart.
    EXPECT_FALSE(cs.VerifyData("no-such-charset", d));
    EXPECT_NE(errorText(cs).find("Invalid charset name"), std::string::npos);

    std::string dir = tempDir();
    std::string f = dir + "/v.txt";
    // These are the first two of the three bytes of the euro sign. Rewriting the file with the
    // final AC turns the same check from false to true.
    writeBytes(f, vorntest::fromHex("61 e2 82"));
    EXPECT_FALSE(cs.VerifyFile("utf-8", f.c_str()));
    EXPECT_NE(errorText(cs).find("Data does not conform to charset"), std::string::npos);
    EXPECT_FALSE(cs.VerifyFile("bogus", f.c_str()));
    EXPECT_NE(errorText(cs).find("Invalid charset name"), std::string::npos);
    writeBytes(f, vorntest::fromHex("61 e2 82 ac"));
    EXPECT_TRUE(cs.VerifyFile("utf-8", f.c_str()));
    vorntest::removeTree(dir);
}

TEST(CharsetClass, HtmlEntityDecoding)
{
    // Covers named, decimal and hex references, one above the 16-bit range, and text between them
    // that must pass through untouched.
    const std::string html = std::string("&lt;p&gt; caf&eacute; &amp; &#8364;&#x20AC; &#x1F600; &nbsp;x");
    struct Case {
        const char* to;
        std::string want;  // hex
    };
    const std::string utf8 = std::string("<p> caf\xC3\xA9 & \xE2\x82\xAC\xE2\x82\xAC ") + kGrin + " ";
    bool ok = false;
    std::string nbspUtf8 = utf8 + "\xC2\xA0x";
    const std::vector<Case> cases = {
        {"utf-8", vorntest::toHex(reinterpret_cast<const unsigned char*>(nbspUtf8.data()), nbspUtf8.size())},
        {"windows-1252", ""},
    };
    for (const Case& c : cases) {
        VnCharset cs;
        cs.put_ToCharset(c.to);
        VnByteData in, out;
        setBytes(in, html);
        // True is expected for windows-1252 too, although it has no byte for U+1F600. ConvertData
        // returns false for such a character, so the two results do not mean the same.
        EXPECT_TRUE(cs.HtmlEntityDecode(in, out)) << c.to;
        std::string got(reinterpret_cast<const char*>(out.getData()), out.getSize());
        if (std::string(c.to) == "utf-8") {
            // "&nbsp;" is U+00A0 or a plain space, depending on the reader.
            EXPECT_EQ(got.compare(0, utf8.size(), utf8), 0) << got;
        } else {
            // The expected text stops before the emoji, and just that many bytes of the output are
            // compared, so nothing is said here about what replaces it.
            Bytes want = pyEncode("<p> caf\xC3\xA9 & \xE2\x82\xAC\xE2\x82\xAC ", "cp1252", &ok);
            ASSERT_TRUE(ok);
            EXPECT_EQ(vorntest::toHex(Bytes(out.getData(), out.getData() + want.size())), vorntest::toHex(want))
                << got;
        }
    }

    // The input read in FromCharset.
    VnCharset latin;
    latin.put_FromCharset("windows-1252");
    VnByteData in, out;
    // The same letter comes once as the raw byte E9 and once as a reference. Both must give C3 A9,
    // which shows that the bytes are read in FromCharset and the references by their character.
    setBytes(in, "\xE9&eacute;");
    EXPECT_TRUE(latin.HtmlEntityDecode(in, out));
    EXPECT_EQ(hexOf(out), "c3a9c3a9");

    VnCharset cs;
    VnString s;
    EXPECT_TRUE(cs.HtmlDecodeToStr("&quot;a&quot; &#233;&#x1F600;", s));
    EXPECT_EQ(std::string(s.getUtf8()), std::string("\"a\" \xC3\xA9") + kGrin);
}

TEST(CharsetClass, HtmlEntityDecodeFile)
{
    std::string dir = tempDir();
    std::string src = dir + "/in.html";
    std::string dst = dir + "/out.txt";
    std::string html = "<html><body>caf\xE9 &euro; &#x1F600;</body></html>";
    writeBytes(src, Bytes(html.begin(), html.end()));
    VnCharset cs;
    cs.put_FromCharset("windows-1252");
    cs.put_ToCharset("utf-16");
    // Only the references are decoded; the tags stay in the output. The file begins with FF FE, so
    // this method writes a byte-order mark as ConvertFile does.
    EXPECT_TRUE(cs.HtmlEntityDecodeFile(src.c_str(), dst.c_str())) << errorText(cs);
    bool ok = false;
    Bytes want = pyEncode(std::string("<html><body>caf\xC3\xA9 \xE2\x82\xAC ") + kGrin + "</body></html>", "utf-16-le",
                          &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(vorntest::toHex(vorntest::readFile(dst)), "fffe" + vorntest::toHex(want));
    vorntest::removeTree(dir);
}

TEST(CharsetClass, HtmlCharsets)
{
    VnCharset cs;
    VnByteData in;
    setBytes(in, "<html><head><title>x</title></head></html>");
    VnString s;
    // The old value is there to show that a failed lookup empties the string and does not leave
    // the previous answer behind. The variant that returns a pointer gives null in the same case.
    s.setString("old");
    EXPECT_FALSE(cs.GetHtmlCharset(in, s));
    EXPECT_STREQ(s.getUtf8(), "");
    EXPECT_EQ(cs.getHtmlCharset(in), nullptr);

    // NUL bytes (UTF-16 text of Latin letters) do not end the search.
    std::string html = std::string(2, '\0') + "<html><head><META HTTP-EQUIV='Content-Type' " +
                       "CONTENT='text/html; charset=ISO-8859-2'></head></html>";
    setBytes(in, html);
    EXPECT_TRUE(cs.GetHtmlCharset(in, s));
    EXPECT_STREQ(s.getUtf8(), "ISO-8859-2");
    EXPECT_STREQ(cs.htmlCharset(in), "ISO-8859-2");

    std::string dir = tempDir();
    std::string f = dir + "/page.html";
    std::string page = "<html><head><meta charset=\"windows-1251\"></head><body>x</body></html>";
    writeBytes(f, Bytes(page.begin(), page.end()));
    // Both names of the call give the same answer for a page that uses the short form of the
    // declaration, with a charset attribute.
    EXPECT_STREQ(cs.getHtmlFileCharset(f.c_str()), "windows-1251");
    EXPECT_STREQ(cs.htmlFileCharset(f.c_str()), "windows-1251");
    EXPECT_NE(errorText(cs).find("charset"), std::string::npos);
    vorntest::removeTree(dir);
}

// The document is read in the charset it declares and written in ToCharset
// with its declaration rewritten.
TEST(CharsetClass, ConvertHtml)
{
    // E9 and 80 are "é" and the euro sign in windows-1252. FromCharset is still utf-8, in which
    // these bytes are invalid, so the expected text can come about only if the page's own
    // declaration is followed.
    const std::string page = "<html><head><meta http-equiv=\"Content-Type\" "
                             "content=\"text/html; charset=windows-1252\"></head><body>caf\xE9 \x80</body></html>";
    VnCharset cs;
    cs.put_ToCharset("utf-8");
    VnByteData in, out;
    setBytes(in, page);
    EXPECT_TRUE(cs.ConvertHtml(in, out));
    std::string got(reinterpret_cast<const char*>(out.getData()), out.getSize());
    EXPECT_NE(got.find("caf\xC3\xA9 \xE2\x82\xAC"), std::string::npos) << got;
    EXPECT_EQ(got.find("windows-1252"), std::string::npos) << got;
    EXPECT_NE(got.find("charset=utf-8"), std::string::npos) << got;
    VnByteData again;
    // Reads the declaration back out of the converted page, to show that the rewritten tag can
    // still be parsed.
    EXPECT_STREQ(cs.getHtmlCharset(out), "utf-8");

    // Without a declaration the bytes are read in FromCharset; Latin-1
    // UTF-16LE text is narrowed first.
    std::string bare = "<html><head></head><body>\xE9</body></html>";
    std::string wide;
    // Putting a zero after each byte gives valid UTF-16LE, since the Latin-1 values 00 to FF equal
    // the first 256 code points; E9 becomes E9 00.
    for (char c : bare) {
        wide.push_back(c);
        wide.push_back('\0');
    }
    VnCharset latin;
    latin.put_FromCharset("iso-8859-1");
    latin.put_ToCharset("utf-8");
    latin.put_SaveLast(true);
    setBytes(in, wide);
    out.clear();
    EXPECT_TRUE(latin.ConvertHtml(in, out));
    got.assign(reinterpret_cast<const char*>(out.getData()), out.getSize());
    EXPECT_NE(got.find("<body>\xC3\xA9</body>"), std::string::npos) << got;
    // The saved input starts with "<htm" as 3C 68 74 6D, without zeros in between, so what is
    // saved is the narrowed text.
    EXPECT_EQ(std::string(latin.lastInputAsHex()).find("3C68 746D"), 0u);

    std::string dir = tempDir();
    std::string src = dir + "/in.html";
    std::string dst = dir + "/out.html";
    writeBytes(src, Bytes(page.begin(), page.end()));
    cs.put_ToCharset("utf-16");
    EXPECT_TRUE(cs.ConvertHtmlFile(src.c_str(), dst.c_str())) << errorText(cs);
    std::string log = errorText(cs);
    EXPECT_NE(log.find("fromCharset"), std::string::npos);
    Bytes written = vorntest::readFile(dst);
    bool ok = false;
    // The file is decoded before the search, because in UTF-16 the letters of "charset" have zero
    // bytes between them and a plain find would miss them. The text is written as raw UTF-8 bytes,
    // whatever python's output encoding is.
    std::string text = vorntest::runPython(
        "import sys; sys.stdout.buffer.write(open(\"" + dst + "\", \"rb\").read().decode(\"utf-16-le\").encode())", &ok);
    ASSERT_TRUE(ok);
    EXPECT_NE(text.find("caf\xC3\xA9 \xE2\x82\xAC"), std::string::npos) << text;
    EXPECT_NE(text.find("charset=utf-16"), std::string::npos) << text;
    // ConvertHtmlFile writes no byte-order mark for utf-16, in contrast to ConvertFile, so a
    // reader has to go by the declaration.
    EXPECT_FALSE(written.size() >= 2 && written[0] == 0xFF && written[1] == 0xFE);

    std::string badOut = dir + "/missing-dir/out.html";
    EXPECT_FALSE(cs.ConvertHtmlFile(src.c_str(), badOut.c_str()));
    EXPECT_NE(errorText(cs).find("Failed to write output file"), std::string::npos);
    vorntest::removeTree(dir);
}

TEST(CharsetClass, EntityEncoding)
{
    VnCharset cs;
    // The "<" must come out unchanged: the methods replace characters outside ASCII and do not
    // escape markup. The emoji has to give one reference, 128512 or 1f600, not one for each
    // surrogate.
    const std::string in = std::string("a\xC3\xA9\xE2\x82\xAC<") + kGrin + "\xCE\xA9";
    EXPECT_STREQ(cs.entityEncodeDec(in.c_str()), "a&#233;&#8364;<&#128512;&#937;");
    // The hex digits are lower case here, while the references written by error action 2 use
    // capitals, as in &#x65E5;.
    EXPECT_STREQ(cs.entityEncodeHex(in.c_str()), "a&#xe9;&#x20ac;<&#x1f600;&#x3a9;");
    EXPECT_STREQ(cs.entityEncodeHex(""), "");

    // And back through the decoder.
    EXPECT_EQ(std::string(cs.htmlDecodeToStr(cs.entityEncodeHex(in.c_str()))), in);
}

TEST(CharsetClass, UrlDecodeAndNames)
{
    VnCharset cs;
    // "+" becomes a space and %41 the letter "A". A lone "%" with no digits after it disappears,
    // while %25 gives a real percent sign.
    EXPECT_STREQ(cs.urlDecodeStr("a+b%41"), "a bA");
    EXPECT_STREQ(cs.urlDecodeStr("%"), "");
    EXPECT_STREQ(cs.urlDecodeStr("100%25"), "100%");

    EXPECT_STREQ(cs.codePageToCharset(65001), "utf-8");
    EXPECT_STREQ(cs.codePageToCharset(1252), "windows-1252");
    VnString s;
    s.setString("old");
    // For a number without a name the string is emptied and the result is false; the pointer
    // variant returns null.
    EXPECT_FALSE(cs.CodePageToCharset(12345, s));
    EXPECT_STREQ(s.getUtf8(), "");
    EXPECT_EQ(cs.codePageToCharset(12345), nullptr);

    // The lookup ignores spaces around the name, takes capitals, and accepts an underscore for the
    // hyphen. An unknown name gives 0, so 0 cannot serve as a real code page.
    EXPECT_EQ(cs.CharsetToCodePage(" utf-8 "), 65001);
    EXPECT_EQ(cs.CharsetToCodePage("UTF_16"), 1200);
    EXPECT_EQ(cs.CharsetToCodePage("no-such-charset"), 0);
}

// Python's lower() and upper() apply the full Unicode mappings, which may lengthen a text: "ß"
// becomes "SS". The sample stays with letters of the Latin, Greek and Cyrillic alphabets that map
// to a single letter.
TEST(CharsetClass, CaseMappingMatchesPython)
{
    VnCharset cs;
    // Characters whose case mappings are one to one.
    const std::string text = "Abc \xC3\x80\xC3\xA9\xC3\x8E \xCE\x91\xCE\xB2\xCE\x93 \xD0\x90\xD0\xB1\xD0\x92 \xC5\x81\xC5\xBA";
    bool ok = false;
    std::string hex = vorntest::toHex(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    // Writing to the byte stream avoids both the newline of print and the locale's encoding, so
    // the result can be compared directly.
    std::string lower = vorntest::runPython(
        "import sys; sys.stdout.buffer.write(bytes.fromhex(\"" + hex + "\").decode().lower().encode())", &ok);
    ASSERT_TRUE(ok);
    std::string upper = vorntest::runPython(
        "import sys; sys.stdout.buffer.write(bytes.fromhex(\"" + hex + "\").decode().upper().encode())", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::string(cs.lowerCase(text.c_str())), lower);
    EXPECT_EQ(std::string(cs.upperCase(text.c_str())), upper);
    // A character without case must pass unchanged, including one that takes two UTF-16 units.
    EXPECT_EQ(std::string(cs.upperCase(kGrin)), kGrin);
}

TEST(CharsetClass, FilesAsBytesAndText)
{
    std::string dir = tempDir();
    std::string path = dir + "/t.txt";
    VnCharset cs;
    // All four charsets below can hold this text, but the euro sign differs among them: 80 in
    // windows-1252, A4 in iso-8859-15.
    const std::string text = "caf\xC3\xA9 \xE2\x82\xAC";
    struct Case {
        const char* charset;
        const char* codec;
    };
    for (const Case& c : std::vector<Case>{{"windows-1252", "cp1252"},
                                           {"utf-8", "utf-8"},
                                           {"utf-16", "utf-16-le"},
                                           {"iso-8859-15", "iso8859-15"}}) {
        if (!codePageReady(c.charset))
            continue;
        EXPECT_TRUE(cs.WriteStringToFile(text.c_str(), path.c_str(), c.charset)) << c.charset;
        bool ok = false;
        Bytes want = pyEncode(text, c.codec, &ok);
        // For utf-16 the expected bytes have no mark, so WriteStringToFile writes the bare text.
        // Reading it back with the charset named must then return the original UTF-8.
        EXPECT_EQ(vorntest::toHex(vorntest::readFile(path)), vorntest::toHex(want)) << c.charset;
        EXPECT_STREQ(cs.readFileToString(path.c_str(), c.charset), text.c_str()) << c.charset;
    }

    VnByteData d;
    // A zero byte, which would end a C string, and FE FF, which looks like a byte-order mark.
    // ReadFile and WriteFile must carry both through unchanged, since they do no conversion.
    setBytes(d, vorntest::fromHex("00 01 fe ff"));
    EXPECT_TRUE(cs.WriteFile(path.c_str(), d));
    VnByteData r;
    EXPECT_TRUE(cs.ReadFile(path.c_str(), r));
    EXPECT_EQ(hexOf(r), "0001feff");
    vorntest::removeTree(dir);
}
