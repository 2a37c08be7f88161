// Quoted-printable at the edges of the run copies: escapes and blanks where
// a line reaches its length, line starts after soft breaks, '=' at every
// offset of an eight-byte word, the output blocks of the stream form, lines
// of lone LFs that outgrow the reserved room, and python3's binascii as the
// reference in both directions on larger inputs.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"
#include "io/Output.h"

namespace {

std::string str(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }
std::string str(const DataBuffer& db)
{
    return db.getSize() ? std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize()) : std::string();
}

std::string qp(const std::string& in, unsigned lineLength = 76)
{
    ContentCoding cc;
    cc.setLineLength(lineLength);
    StringBuffer out;
    EXPECT_TRUE(cc.encodeQuotedPrintable(in.data(), (unsigned)in.size(), out));
    return str(out);
}

std::string unqp(const std::string& in)
{
    ContentCoding cc;
    DataBuffer out;
    EXPECT_TRUE(cc.decodeQuotedPrintable(in.data(), (unsigned)in.size(), out));
    return str(out);
}

std::string rep(char c, size_t n) { return std::string(n, c); }

std::string repeat(const std::string& s, size_t n)
{
    std::string r;
    for (size_t i = 0; i < n; ++i)
        r += s;
    return r;
}

// Keeps every block the encoder writes.
class BlockRecorder : public Output {
public:
    std::vector<std::string> blocks;
    bool _writeBytes(const char* data, unsigned int n, ProgressMonitor*, LogBase&) override
    {
        blocks.emplace_back(data, n);
        return true;
    }
};

// Text that keeps the encoder switching between its paths: words, blanks,
// TABs, '=', bytes from 0x80, CR LF, lone CR and LF, line-start '.' and
// "From ", and lines longer than any line length used here.
std::string mixedText(unsigned seed, size_t size)
{
    static const char* const kPieces[] = {"word",     " ",       "\t",      "=",    "\xE9",    "\xBD",
                                          "\r\n",     "\r",      "\n",      ".",    "From ",   "abcdefghijklmnopq",
                                          " \r\n",    "\t\r\n",  "=41",     "\x7F", "\x00",    "\xFF\xFE",
                                          "0123456789012345678901234567890123456789", "caf\xE9 cr\xE8me"};
    std::string s;
    uint32_t x = seed;
    while (s.size() < size) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const char* p = kPieces[x % (sizeof(kPieces) / sizeof(kPieces[0]))];
        s.append(p, *p ? std::char_traits<char>::length(p) : 1);
    }
    return s;
}

std::string pythonHex(const std::string& dir, const std::string& name, const std::string& data,
                      const std::string& expr, bool* ok)
{
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary).write(data.data(), (std::streamsize)data.size());
    return vorntest::runPython("import binascii,sys; d=open(\"" + path + "\",\"rb\").read(); sys.stdout.write(" +
                                   expr + ".hex())",
                               ok);
}

std::string hex(const std::string& s)
{
    return vorntest::toHex(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

}  // namespace

TEST(QuotedPrintableRuns, EncodeAtTheLineLimit)
{
    struct Case {
        const char* name;
        std::string in;
        std::string want;
    } cases[] = {
        {"escape that just fits", rep('a', 72) + "\xE9", rep('a', 72) + "=E9"},
        {"escape reaching the limit, text after", rep('a', 72) + "\xE9" "b", rep('a', 72) + "=E9=\r\nb"},
        {"escape reaching the limit before CR LF", rep('a', 72) + "\xE9\r\nb", rep('a', 72) + "=E9\r\nb"},
        {"escape moved to the next line", rep('a', 73) + "\xE9" "b", rep('a', 73) + "=\r\n=E9b"},
        {"literal after an escape reaches the limit", rep('a', 71) + "\xE9" "bc", rep('a', 71) + "=E9b=\r\nc"},
        {"blank at the limit before text", rep('a', 74) + " b", rep('a', 74) + " =\r\nb"},
        {"blank at the limit before CR LF", rep('a', 74) + " \r\nb", rep('a', 74) + "=\r\n=20\r\nb"},
        {"TAB at the limit before text", rep('a', 74) + "\tb", rep('a', 74) + "\t=\r\nb"},
        {"blank ending the text after a break", rep('a', 80) + " ", rep('a', 75) + "=\r\n" + rep('a', 5) + "=20"},
        {"blank before CR LF after a long run", rep('a', 40) + " \r\n", rep('a', 40) + "=20\r\n"},
        {"literal at the limit before CR LF", rep('a', 75) + "\r\n" + rep('b', 75),
         rep('a', 75) + "\r\n" + rep('b', 75)},
        {"two lines' worth of literals", rep('a', 150), rep('a', 75) + "=\r\n" + rep('a', 75)},
        {"From after a soft break", rep('a', 75) + "From x", rep('a', 75) + "=\r\n=46rom x"},
        {"dot after a soft break", rep('a', 75) + ".x", rep('a', 75) + "=\r\n=2Ex"},
        {"From after an escape opens the line", rep('a', 73) + "\xE9" "From x", rep('a', 73) + "=\r\n=E9From x"},
        {"From after a hard break", "ab\r\nFrom x", "ab\r\n=46rom x"},
        {"From cut by the end of the text", "ab\r\nFrom", "ab\r\nFrom"},
        {"From inside a long run", rep('a', 20) + "From x", rep('a', 20) + "From x"},
        {"escapes back to back", "\xE9\xE8\xE0", "=E9=E8=E0"},
        {"TAB inside a long run", rep('a', 10) + "\t" + rep('b', 20), rep('a', 10) + "\t" + rep('b', 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qp(c.in), c.want);
        EXPECT_EQ(unqp(c.want), c.in);
    }
}

TEST(QuotedPrintableRuns, EveryWordOffset)
{
    // The copies go eight bytes at a time: put the byte that ends a run at
    // each offset of a word, with more text after it than one word.
    for (size_t pos = 0; pos < 20; ++pos) {
        SCOPED_TRACE(pos);
        std::string head = rep('x', pos);
        std::string tail = rep('y', 19);
        EXPECT_EQ(qp(head + "=" + tail), head + "=3D" + tail);
        EXPECT_EQ(qp(head + "\x80" + tail), head + "=80" + tail);
        EXPECT_EQ(qp(head + "\x7F" + tail), head + "=7F" + tail);
        EXPECT_EQ(qp(head + "\x1F" + tail), head + "=1F" + tail);
        EXPECT_EQ(qp(head + "\t" + tail), head + "\t" + tail);
        EXPECT_EQ(qp(head + "\r" + tail), head + "=0D" + tail);
        EXPECT_EQ(qp(head + " \r\n" + tail), head + "=20\r\n" + tail);

        EXPECT_EQ(unqp(head + "=41" + tail), head + "A" + tail);
        EXPECT_EQ(unqp(head + "\xBD" "41" + tail), head + "A" + tail) << "'=' with the high bit set";
        EXPECT_EQ(unqp(head + "=4" + "\r\n" + tail), head + "=4\r\n" + tail);
        // Blanks stripped from a line's end must not leak out of a word copy.
        EXPECT_EQ(unqp(head + " \t \r\n" + tail), (pos ? head : " \t ") + std::string("\r\n") + tail);
        EXPECT_EQ(unqp(head + "\xA0\xA0\r\n" + tail), (pos ? head : "\xA0\xA0") + std::string("\r\n") + tail);
        EXPECT_EQ(unqp(head + "=\r\n" + tail), head + tail);
        EXPECT_EQ(unqp(head + "= \r\n" + tail), head + tail);
    }
}

TEST(QuotedPrintableRuns, DecodeAtTheEnd)
{
    struct Case {
        const char* name;
        std::string in;
        std::string want;
    } cases[] = {
        {"'=' as the last byte", "abc=", "abc"},
        {"'=' alone", "=", ""},
        {"two '=' at the end", "abc==", "abc="},
        {"soft break ends the text", "abc=\r\n", "abc"},
        {"escape cut by the end", "abcdefghij=4", "abcdefghij=4"},
        {"escape as the last bytes", "abcdefghij=41", "abcdefghijA"},
        {"sign-extended byte cut by the line end", "=FFFFFF\r\nx", "\xFF" "FFFF\r\nx"},
        {"sign-extended byte at the end", "abcdefgh=FFFFFFE9", "abcdefgh\xE9"},
        {"blanks after the last word", "abcdefghijkl   ", "abcdefghijkl"},
        {"LF as the last byte", "abcdefghijkl\n", "abcdefghijkl\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unqp(c.in), c.want);
    }
}

TEST(QuotedPrintableRuns, LoneLfLinesOutgrowTheInput)
{
    // Each lone LF becomes CR LF, so the output passes the input's size; the
    // decoder must grow its room and keep what was there before.
    struct Case {
        const char* name;
        std::string in;
        std::string want;
    } cases[] = {
        {"empty lines", rep('\n', 50000), repeat("\r\n", 50000)},
        {"short lines", repeat("ab\n", 30000), repeat("ab\r\n", 30000)},
        {"escapes and soft breaks", repeat("=41=\n\n", 20000), repeat("A\r\n", 20000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContentCoding cc;
        DataBuffer out;
        out.append("keep", 4);
        ASSERT_TRUE(cc.decodeQuotedPrintable(c.in.data(), (unsigned)c.in.size(), out));
        EXPECT_EQ(str(out), "keep" + c.want);
    }
}

TEST(QuotedPrintableRuns, StreamBlocksMatchTheText)
{
    struct Case {
        const char* name;
        std::string in;
        unsigned lineLength;
    } cases[] = {
        {"one long line", rep('a', 10000), 100000},
        {"one long line with escapes", repeat("abcdefghij\xE9", 900), 100000},
        {"mixed text", mixedText(7, 12000), 76},
        {"mixed text, short lines", mixedText(8, 12000), 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContentCoding cc;
        cc.setLineLength(c.lineLength);
        std::string text = qp(c.in, c.lineLength);
        BlockRecorder rec;
        LogNull log;
        ASSERT_TRUE(cc.encodeQpToOutput(c.in.data(), (unsigned)c.in.size(), rec, nullptr, log));
        std::string joined;
        for (size_t k = 0; k < rec.blocks.size(); ++k) {
            joined += rec.blocks[k];
            if (k + 1 < rec.blocks.size()) {
                EXPECT_GE(rec.blocks[k].size(), 2000u) << k;
            }
            EXPECT_LE(rec.blocks[k].size(), 2009u) << k;
        }
        EXPECT_EQ(joined, text);
        EXPECT_EQ(unqp(text), c.in);
        if (c.lineLength == 100000) {
            EXPECT_EQ(text.find("=\r\n"), std::string::npos) << "no soft break below the line length";
        }
    }
}

TEST(QuotedPrintableRuns, PythonAgreesOnLargeInputs)
{
    std::string dir = vorntest::makeTempDir("qp_fast");
    // What we write, python decodes back to the input (any line length).
    for (unsigned L : {10u, 76u, 1000u}) {
        SCOPED_TRACE(L);
        std::string data = mixedText(L, 20000);
        bool ok = false;
        std::string back = pythonHex(dir, "enc.txt", qp(data, L), "binascii.a2b_qp(d)", &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(back, hex(data));
    }
    // What python writes for CR LF text, we decode back to the text: lines
    // longer than 76 (python's soft breaks), trailing blanks, '=' and bytes
    // from 0x80 at every offset.
    std::string text;
    for (int line = 0; line < 400; ++line) {
        std::string s = mixedText(1000 + line, (size_t)(line % 170));
        std::string clean;
        for (char ch : s)
            if (ch != '\r' && ch != '\n')
                clean.push_back(ch);
        text += clean + (line % 3 ? " " : "") + "\r\n";
    }
    bool ok = false;
    std::string enc = pythonHex(dir, "plain.txt", text, "binascii.b2a_qp(d)", &ok);
    ASSERT_TRUE(ok);
    std::vector<unsigned char> encBytes = vorntest::fromHex(enc);
    std::string encText(encBytes.begin(), encBytes.end());
    EXPECT_NE(encText.find("=\r\n"), std::string::npos) << "python broke long lines";
    EXPECT_EQ(hex(unqp(encText)), hex(text));
    vorntest::removeTree(dir);
}
