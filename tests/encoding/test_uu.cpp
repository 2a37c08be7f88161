// uuencode writer and reader, with python3's binascii as the reference for
// the data lines in both directions.
#include <gtest/gtest.h>

#include <string>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/ExtIntArray.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "encoding/Uu.h"

namespace {

std::string str(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }
std::string str(const DataBuffer& db)
{
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

// The empty defaults make the encoder fall back on mode 644 and the name "file.dat". Empty data
// must also return success, with an empty result and no begin line.
std::string encode(const std::string& data, const char* mode = "", const char* name = "")
{
    DataBuffer db;
    db.append(data.data(), (unsigned)data.size());
    Uu uu;
    StringBuffer out;
    EXPECT_TRUE(uu.uu_encode(db, mode, name, out));
    return str(out);
}

// Since 89 is odd, the values run through all 256 bytes before they repeat. The python script in
// DataLinesMatchPython builds its data by the same formula, so the two have to change together.
std::string pattern(unsigned n)
{
    std::string s;
    for (unsigned i = 0; i < n; ++i)
        s.push_back((char)((i * 89 + 1) % 256));
    return s;
}

// The count 3 is written as 3 + 32, '#'. The bytes 61 62 63 split into the 6-bit values 24, 22, 9
// and 35; adding 32 to each gives '8', '6', ')' and 'C'.
const char* kAbc = "begin 644 file.dat\r\n#86)C\r\n`\r\nend\r\n";

}  // namespace

TEST(Uuencode, Layout)
{
    EXPECT_EQ(encode("abc"), kAbc);
    // A zero value is a space in the first position and a grave accent after.
    EXPECT_EQ(encode(std::string(1, '\0')), "begin 644 file.dat\r\n! ```\r\n`\r\nend\r\n");
    // Blanks around the mode and the name are trimmed, while those inside the name stay.
    EXPECT_EQ(encode("abc", "  755 ", "  my file.txt "), "begin 755 my file.txt\r\n#86)C\r\n`\r\nend\r\n");
    EXPECT_EQ(encode("abc", nullptr, nullptr), kAbc);
    EXPECT_EQ(encode(""), "");

    std::string t = encode(pattern(100));
    // 45 + 45 + 10 bytes: two full "M" lines of 60 characters, then one of 4 x 4.
    size_t l1 = t.find("\r\n") + 2;
    EXPECT_EQ(t[l1], 'M');
    EXPECT_EQ(t.find("\r\n", l1) - l1, 61u);
    size_t l3 = t.find("\r\n", t.find("\r\n", l1) + 2) + 2;
    EXPECT_EQ(t[l3], (char)(10 + 32));
    EXPECT_EQ(t.find("\r\n", l3) - l3, 1u + 16u);
}

TEST(Uuencode, DataLinesMatchPython)
{
    // python decodes every line we write, and we decode every line python
    // writes (which uses a grave accent for every zero value).
    std::string script = "import binascii,sys\n"
                         "for L in (1,2,3,44,45,46,90,200):\n"
                         " b=bytes((i*89+1)%256 for i in range(L))\n"
                         " sys.stdout.write(''.join(binascii.b2a_uu(b[i:i+45],backtick=True).decode() for i in range(0,L,45)))\n"
                         " sys.stdout.write('--\\n')\n";
    bool ok = false;
    std::string py = vorntest::runCommand("python3 - <<'PYEOF'\n" + script + "PYEOF\n", &ok);
    ASSERT_TRUE(ok);
    size_t pos = 0;
    // The lengths sit around the 3-byte group and the 45-byte line. They must match the script's
    // list in value and order, because pos walks through its output one section at a time.
    for (unsigned L : {1u, 2u, 3u, 44u, 45u, 46u, 90u, 200u}) {
        SCOPED_TRACE(L);
        size_t sep = py.find("--\n", pos);
        ASSERT_NE(sep, std::string::npos);
        std::string lines = py.substr(pos, sep - pos);
        pos = sep + 3;
        Uu uu;
        DataBuffer back;
        // With false the text may start straight at the data lines; with true, as in the
        // OneSection cases, a missing begin line is a failure.
        ASSERT_TRUE(uu.uu_decode2(lines.c_str(), false, back));
        EXPECT_EQ(str(back), pattern(L));

        std::string ours = encode(pattern(L));
        size_t begin = ours.find("\r\n") + 2;
        // The search finds the closing grave-accent line, so only data lines go to python. Their
        // last line end leaves an empty piece after the split, which the script skips.
        size_t end = ours.find("`\r\nend");
        std::string dataLines = ours.substr(begin, end - begin);
        // The lines travel as hex because uuencoded text can hold quotes, backslashes and grave
        // accents, which the shell would interpret.
        std::string hex = vorntest::toHex(reinterpret_cast<const unsigned char*>(dataLines.data()), dataLines.size());
        std::string dec = vorntest::runCommand(
            "python3 -c 'import binascii,sys; t=bytes.fromhex(\"" + hex +
                "\").split(b\"\\r\\n\"); sys.stdout.write(b\"\".join(binascii.a2b_uu(x) for x in t if x).hex())'",
            &ok);
        ASSERT_TRUE(ok);
        std::string want = pattern(L);
        EXPECT_EQ(dec, vorntest::toHex(reinterpret_cast<const unsigned char*>(want.data()), want.size()));
    }
}

TEST(Uudecode, OneSection)
{
    Uu uu;
    DataBuffer out;
    ASSERT_TRUE(uu.uu_decode(StringBuffer(kAbc), out));
    EXPECT_EQ(str(out), "abc");
    EXPECT_STREQ(uu.uu_getFilename(), "file.dat");

    // In the last case '&' announces 38 - 32 = 6 bytes but the line carries only 3, so the other
    // three come out as zeros.
    struct Case {
        const char* name;
        const char* text;
        bool ok;
        std::string data;
        const char* file;
    } cases[] = {
        {"no begin line", "#86)C\r\n`\r\nend\r\n", false, "", ""},
        {"begin line without a name", "begin 644\r\n#86)C\r\n", false, "", ""},
        {"mode not octal", "begin abc x\r\n#86)C\r\n", false, "", ""},
        {"begin in capitals", "BEGIN 600 x.bin\n#86)C\n`\nend\n", true, "abc", "x.bin"},
        {"text before the section", "hello\r\nbegin 644 a b\r\n#86)C\r\n \r\n", true, "abc", "a b"},
        {"name glued to the mode", "begin 644file\n#86)C\n`\n", true, "abc", "file"},
        {"end of text ends the data", "begin 644 f\n#86)C", true, "abc", "f"},
        {"short line yields its count", "begin 644 f\n&86)C\n", true, std::string("abc\0\0\0", 6), "f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object per case keeps a filename from an earlier case from showing up where a
        // failed decode must leave it empty.
        Uu u2;
        DataBuffer db;
        EXPECT_EQ(u2.uu_decode2(c.text, true, db), c.ok);
        EXPECT_EQ(str(db), c.data);
        EXPECT_STREQ(u2.uu_getFilename(), c.file);
    }

    // "end" without a grave-accent line is read as data by uu_decode2 (its
    // 'e' announces 5 bytes) and ends the section for uu_decode2aa.
    const char* noGrave = "begin 644 f\r\n#86)C\r\nend\r\n";
    DataBuffer a;
    ASSERT_TRUE(uu.uu_decode2(noGrave, true, a));
    // The data line gives 3 bytes. The 'e' of "end" is 101, and 101 - 32 = 69, which is 5 modulo
    // 64.
    EXPECT_EQ(a.getSize(), 3u + 5u);
    DataBuffer b;
    StringBuffer mode, file;
    ASSERT_TRUE(uu.uu_decode2aa(noGrave, b, mode, file));
    EXPECT_EQ(str(b), "abc");
}

TEST(Uudecode, ModeAndFilename)
{
    Uu uu;
    DataBuffer db;
    // The old contents show that the call replaces both strings instead of appending to them. The
    // mode also loses its leading zero: "0755" comes back as "755".
    StringBuffer mode("stale"), file("stale");
    ASSERT_TRUE(uu.uu_decode2aa("begin 0755 my file.txt\r\n#86)C\r\n`\r\nend\r\n", db, mode, file));
    EXPECT_EQ(str(mode), "755");
    EXPECT_EQ(str(file), "my file.txt");
    EXPECT_EQ(str(db), "abc");

    DataBuffer d2;
    EXPECT_FALSE(uu.uu_decode2aa("begin 644file\n#86)C\n", d2, mode, file)) << "a blank must follow the mode";
    // A failed call clears both strings, so the values of the successful call before it do not
    // linger.
    EXPECT_EQ(mode.getSize(), 0u);
    EXPECT_EQ(file.getSize(), 0u);
    EXPECT_FALSE(uu.uu_decode2aa("nothing here", d2, mode, file));
    // An absurd mode does not overflow.
    ASSERT_TRUE(uu.uu_decode2aa("begin 7777777777777777777777 f\n#86)C\n", d2, mode, file));
    EXPECT_EQ(str(d2), "abc");
}

TEST(Uudecode, SeveralSections)
{
    // The preamble has the word "begin" followed by no octal mode, so it must not count as a
    // section; only the two encoded ones do.
    std::string text = "preamble: begin here\r\n" + encode("abc", "", "one.txt") + "middle\r\n" +
                       encode(pattern(70), "600", "two.bin") + "trailer\r\n";
    ExtPtrArray datas, names;
    // The arrays are made owners before the call, so that they free the objects the decoder puts
    // in them. Data and names are paired by index, with DataBuffer objects in one array and
    // StringBuffer objects in the other.
    datas.m_ownsObjects = true;
    names.m_ownsObjects = true;
    Uu uu;
    ASSERT_EQ(uu.uu_decodeMultiple(text.c_str(), datas, names), 2);
    ASSERT_EQ(datas.getSize(), 2);
    ASSERT_EQ(names.getSize(), 2);
    EXPECT_EQ(str(*static_cast<DataBuffer*>(datas.elementAt(0))), "abc");
    EXPECT_EQ(str(*static_cast<StringBuffer*>(names.elementAt(0))), "one.txt");
    EXPECT_EQ(str(*static_cast<DataBuffer*>(datas.elementAt(1))), pattern(70));
    EXPECT_EQ(str(*static_cast<StringBuffer*>(names.elementAt(1))), "two.bin");

    DataBuffer buf;
    buf.append(text.data(), (unsigned)text.size());
    ExtPtrArray d2, n2;
    d2.m_ownsObjects = true;
    n2.m_ownsObjects = true;
    EXPECT_EQ(uu.uu_decodeMultipleDb(buf, d2, n2), 2);
    EXPECT_EQ(str(buf), text) << "the buffer is left as it was";
    EXPECT_EQ(uu.uu_decodeMultiple("no sections", d2, n2), 0);
    EXPECT_EQ(uu.uu_decodeMultiple(nullptr, d2, n2), 0);
}

TEST(Uudecode, LineHelpers)
{
    StringBuffer line;
    const char* t = "one\r\ntwo\nthree\r";
    // The returned pointer is the start of the next line, past a CR LF, a bare LF or a bare CR.
    // After the last line it points at the final NUL, and only the call after that returns null,
    // so a reading loop still gets the last line.
    const char* p = Uu::getLine(t, line);
    EXPECT_EQ(str(line), "one");
    p = Uu::getLine(p, line);
    EXPECT_EQ(str(line), "two");
    p = Uu::getLine(p, line);
    EXPECT_EQ(str(line), "three");
    EXPECT_EQ(*p, '\0');
    EXPECT_EQ(Uu::getLine(p, line), nullptr);
    EXPECT_EQ(Uu::getLine(nullptr, line), nullptr);

    // The word is matched in either case and must be followed by a blank, so "beginning" does not
    // count. The result points at the line after the one found.
    const char* after = Uu::getBegin("x\nBegin 1 y\nz", line);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(str(line), "Begin 1 y");
    EXPECT_STREQ(after, "z");
    EXPECT_EQ(Uu::getBegin("x\nbeginning\n", line), nullptr);

    ExtIntArray offsets;
    // This search finds the word in the middle of a line too, but only in lower case, so "Begin c"
    // is not counted. "begin a, then " is 14 characters long, which is the second offset.
    EXPECT_EQ(Uu::getBeginPoints("begin a, then begin b, Begin c", offsets), 2);
    EXPECT_EQ(offsets.elementAt(0), 0);
    EXPECT_EQ(offsets.elementAt(1), 14);
}
