// Shift-JIS <-> ISO-2022-JP and Shift-JIS <-> EUC-JP byte transcoders,
// checked against python3's shift_jis, cp932, euc_jp and iso2022_jp codecs
// over the whole JIS X 0208 set, the half-width katakana with their sound
// marks, the IBM/NEC extension rows, and hand-made cases for the escape
// state machine and truncated input.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "encoding/Japanese.h"
#include "frame/LogBase.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Checks the byte transcoders of Japanese against hand-written hex cases and against output that
// python3 produces while the tests run. Input travels as hex text: H turns it into bytes, run
// sends them through the routine an Op names, and hex turns the result back for comparison. run
// uses a new converter and an empty buffer each time, so tests about appending or null input call
// the routines directly. The later tests look at the table for rows 0x79 to 0x7C, its use from
// several threads, and pseudo-random input.
Bytes H(const std::string& hex) { return vorntest::fromHex(hex); }
std::string hex(const Bytes& b) { return vorntest::toHex(b); }

// The Full variants select the same routine with its flag set to true, which turns half-width
// katakana into full-width and joins a following sound mark where a composed character exists.
enum class Op { SjisTo2022, From2022, SjisToEuc, SjisToEucFull, EucToSjis, EucToSjisFull };

Bytes run(Op op, const Bytes& in)
{
    Japanese j;
    DataBuffer out;
    LogNull log;
    // Empty input goes in as a null pointer with length 0, whatever data() of an empty vector
    // would return.
    const unsigned char* p = in.empty() ? nullptr : in.data();
    int n = static_cast<int>(in.size());
    switch (op) {
    case Op::SjisTo2022: j.ShiftJisToIso2022(p, n, out, log); break;
    case Op::From2022: j.Iso2022ToShiftJis(p, n, out, log); break;
    case Op::SjisToEuc: j.ShiftJisToEuc(p, n, out, false, log); break;
    case Op::SjisToEucFull: j.ShiftJisToEuc(p, n, out, true, log); break;
    case Op::EucToSjis: j.EucToShiftJis(p, n, out, false, log); break;
    case Op::EucToSjisFull: j.EucToShiftJis(p, n, out, true, log); break;
    }
    return vorntest::bytesOf(out);
}

// A final newline adds no empty entry, so the size equals the number of lines printed and callers
// can check it exactly.
std::vector<std::string> lines(const std::string& s)
{
    std::vector<std::string> v;
    std::istringstream is(s);
    std::string line;
    while (std::getline(is, line)) v.push_back(line);
    return v;
}

// One conversion, both sides in hex. The codes of a kanji are related by arithmetic: JIS 467C with
// 0x80 added to each byte is EUC C6FC, and its Shift-JIS form is 93FA. Truncated and malformed
// pairs differ: a lead byte cut off by the end is dropped, while a lead with a bad trail byte is
// copied as it stands.
struct Case {
    const char* name;
    Op op;
    const char* in;
    // Compared as text, so the hex digits must be in lower case.
    const char* out;
};

// ESC $ B = 1b2442, ESC ( B = 1b2842.
const Case kCases[] = {
    {"ascii passes", Op::SjisTo2022, "616263", "616263"},
    {"nihongo", Op::SjisTo2022, "93fa967b8cea", "1b2442467c4b5c386c1b2842"},
    {"one kanji", Op::SjisTo2022, "93fa", "1b2442467c1b2842"},
    {"kanji closed before crlf", Op::SjisTo2022, "93fa0d0a93fa", "1b2442467c1b28420d0a1b2442467c1b2842"},
    {"kanji then ascii", Op::SjisTo2022, "93fa41", "1b2442467c1b284241"},
    {"half-width ka + voiced = ga", Op::SjisTo2022, "b6de", "1b2442252c1b2842"},
    {"half-width a + voiced stays apart", Op::SjisTo2022, "b1de", "1b24422522212b1b2842"},
    {"half-width a at end", Op::SjisTo2022, "b1", "1b244225221b2842"},
    {"half-width ha + semi-voiced = pa", Op::SjisTo2022, "cadf", "1b244225511b2842"},
    {"half-width u + voiced = vu", Op::SjisTo2022, "b3de", "1b244225741b2842"},
    {"NEC-selected ED40", Op::SjisTo2022, "ed40", "1b244279211b2842"},
    {"IBM FA5C", Op::SjisTo2022, "fa5c", "1b244279211b2842"},
    {"IBM FA80", Op::SjisTo2022, "fa80", "1b244279441b2842"},
    {"IBM FC40", Op::SjisTo2022, "fc40", "1b24427c631b2842"},
    {"IBM FA40 small roman one", Op::SjisTo2022, "fa40", "1b24427c711b2842"},
    {"IBM roman numeral to NEC row 13", Op::SjisTo2022, "fa4a", "1b24422d351b2842"},
    {"IBM not-sign to JIS X 0208", Op::SjisTo2022, "fa54", "1b2442224c1b2842"},
    {"lone lead at end dropped", Op::SjisTo2022, "4193", "41"},
    {"lone IBM lead at end dropped", Op::SjisTo2022, "41fa", "41"},
    {"lead with bad trail copied", Op::SjisTo2022, "933041", "933041"},
    {"user-defined byte outside kanji copied", Op::SjisTo2022, "f041", "f041"},
    {"empty", Op::SjisTo2022, "", ""},

    {"decode nihongo", Op::From2022, "1b2442467c4b5c386c1b2842", "93fa967b8cea"},
    {"decode ESC $ @", Op::From2022, "1b2440467c1b284a41", "93fa41"},
    {"last block 7921 -> FA5C", Op::From2022, "1b244279211b2842", "fa5c"},
    {"last block 7C6F -> middle dot", Op::From2022, "1b24427c6f1b2842", "8145"},
    {"last block 7C7B -> not sign", Op::From2022, "1b24427c7b1b2842", "81ca"},
    {"last block 7C63 -> FC40", Op::From2022, "1b24427c63", "fc40"},
    {"SO/SI katakana", Op::From2022, "0e31320f78", "b1b278"},
    {"ESC ( I katakana", Op::From2022, "1b284931321b284278", "b1b278"},
    {"line end leaves two-byte mode", Op::From2022, "1b2442467c0d0a467c", "93fa0d0a467c"},
    {"katakana survives line end", Op::From2022, "1b2849310a31", "b10ab1"},
    {"repeated ESC skipped", Op::From2022, "1b1b1b2442467c", "93fa"},
    {"unknown ESC ( final consumed", Op::From2022, "1b285a41", "41"},
    {"ESC $ ( D: D is data", Op::From2022, "1b242844", "44"},
    {"unknown ESC pair dropped", Op::From2022, "411b4142", "4142"},
    {"trailing ESC", Op::From2022, "411b", "41"},
    {"trailing ESC $", Op::From2022, "411b24", "41"},
    {"trailing ESC (", Op::From2022, "411b28", "41"},
    {"lone first byte of a pair", Op::From2022, "1b2442467c46", "93fa"},
    {"SI without SO is data", Op::From2022, "410f42", "410f42"},

    {"euc kanji", Op::SjisToEuc, "93fa967b", "c6fccbdc"},
    {"euc half-width kept", Op::SjisToEuc, "b1de41", "8eb18ede41"},
    {"euc half-width to full", Op::SjisToEucFull, "b6de41", "a5ac41"},
    {"euc lone lead dropped", Op::SjisToEuc, "4193", "41"},
    {"euc bad trail copied", Op::SjisToEuc, "9330", "9330"},
    {"euc IBM copied", Op::SjisToEuc, "fa40", "fa40"},
    {"from euc kanji", Op::EucToSjis, "c6fccbdc", "93fa967b"},
    {"from euc half-width", Op::EucToSjis, "8eb68ede", "b6de"},
    {"from euc half-width to full", Op::EucToSjisFull, "8eb68ede", "834b"},
    {"from euc half-width a + voiced", Op::EucToSjisFull, "8eb18ede", "8341814a"},
    {"from euc 8E + other byte", Op::EucToSjis, "8e41", "8e41"},
    {"from euc trailing 8E", Op::EucToSjis, "418e", "41"},
    {"from euc lone lead", Op::EucToSjis, "41c6", "41"},
    {"from euc bad trail", Op::EucToSjis, "c641", "c641"},
};

TEST(Japanese, NamedCases)
{
    for (const Case& c : kCases) {
        EXPECT_EQ(hex(run(c.op, H(c.in))), c.out) << c.name;
    }
}

// A null pointer with a nonzero length and a real pointer with length 0 must both add nothing, not
// even an escape sequence.
TEST(Japanese, NullAndAppend)
{
    Japanese j;
    LogNull log;
    DataBuffer out;
    out.appendStr("keep");
    j.ShiftJisToIso2022(nullptr, 5, out, log);
    j.Iso2022ToShiftJis(nullptr, 5, out, log);
    j.ShiftJisToEuc(nullptr, 5, out, true, log);
    j.EucToShiftJis(nullptr, 5, out, true, log);
    const unsigned char a[] = {0x93, 0xFA};
    j.ShiftJisToIso2022(a, 0, out, log);
    // The hex of "keep": five calls have left the buffer unchanged.
    EXPECT_EQ(vorntest::hexOf(out), "6b656570");
    // Output goes after what the buffer holds: 93FA adds ESC $ B, 467C and ESC ( B behind "keep".
    j.ShiftJisToIso2022(a, 2, out, log);
    EXPECT_EQ(vorntest::hexOf(out), "6b6565701b2442467c1b2842");
}

// The whole JIS X 0208 set in lines of mixed ASCII and kanji, as python3
// writes it in Shift-JIS, EUC-JP and ISO-2022-JP.
class JisX0208 : public ::testing::Test {
protected:
    // Runs once for the suite, so Python starts a single time for its tests. If the script fails
    // or prints other than three lines, the vectors stay empty and the size checks at the head of
    // the tests fail.
    static void SetUpTestSuite()
    {
        bool ok = false;
        // Walks the EUC-JP cells of rows A1 to F4 and skips those that do not decode. Each line
        // holds up to 37 characters after an ASCII label, so the converters have to switch sets on
        // every line. The index grows by 37 and so alternates between even and odd, which mixes LF
        // and CRLF line ends.
        std::string outp = vorntest::runPython(
            "chars=[]\n"
            "for a in range(0xA1,0xF5):\n"
            "  for b in range(0xA1,0xFF):\n"
            "    try: c=bytes([a,b]).decode(\"euc_jp\")\n"
            "    except Exception: continue\n"
            "    chars.append(c)\n"
            "t=\"\"\n"
            "for i in range(0,len(chars),37):\n"
            "  t+=\"Line %d \" % i + \"\".join(chars[i:i+37]) + (\"\\r\\n\" if i % 2 else \"\\n\")\n"
            "for enc in (\"shift_jis\",\"euc_jp\",\"iso2022_jp\"): print(t.encode(enc).hex())\n",
            &ok);
        auto v = lines(outp);
        if (ok && v.size() == 3) {
            sjis = H(v[0]);
            euc = H(v[1]);
            iso = H(v[2]);
        }
    }
    static Bytes sjis, euc, iso;
};
Bytes JisX0208::sjis, JisX0208::euc, JisX0208::iso;

TEST_F(JisX0208, ShiftJisToIso2022MatchesPython)
{
    // JIS X 0208 has 6879 characters, or 13758 bytes in Shift-JIS before labels and line ends. A
    // smaller size means that the reference data is missing or cut short.
    ASSERT_GT(sjis.size(), 13000u);
    // Comparing inside EXPECT_TRUE keeps a failure from printing thousands of bytes.
    EXPECT_TRUE(run(Op::SjisTo2022, sjis) == iso);
}

TEST_F(JisX0208, Iso2022ToShiftJisMatchesPython)
{
    // Two empty vectors would compare as equal, so missing reference data has to fail here.
    ASSERT_FALSE(iso.empty());
    EXPECT_TRUE(run(Op::From2022, iso) == sjis);
}

TEST_F(JisX0208, EucBothWaysMatchPython)
{
    ASSERT_FALSE(euc.empty());
    EXPECT_TRUE(run(Op::SjisToEuc, sjis) == euc);
    // The text has no half-width katakana, so the flag must make no difference in either
    // direction.
    EXPECT_TRUE(run(Op::SjisToEucFull, sjis) == euc);
    EXPECT_TRUE(run(Op::EucToSjis, euc) == sjis);
    EXPECT_TRUE(run(Op::EucToSjisFull, euc) == sjis);
}

// Every half-width katakana alone and followed by each sound mark: the
// full-width form is the compatibility mapping, composed with the mark
// where JIS X 0208 has the composed character, else the spacing mark.
TEST(Japanese, HalfWidthKatakanaMatchesPython)
{
    bool ok = false;
    // Prints the source bytes and the expected ISO-2022-JP, EUC-JP and cp932 forms. The marks
    // alone need the sp table, because NFKC would turn them into combining marks. A composed
    // character counts only if iso2022_jp can encode it: wa with the voiced mark composes to
    // U+30F7, which JIS X 0208 lacks, so wa and a separate mark are expected.
    std::string outp = vorntest::runPython(
        "import unicodedata as u\n"
        "sp={0xDE:\"\\u309b\",0xDF:\"\\u309c\"}\n"
        "def full(b): return sp.get(b) or u.normalize(\"NFKC\", bytes([b]).decode(\"cp932\"))\n"
        "for k in range(0xA1,0xE0):\n"
        "  for m in (None,0xDE,0xDF):\n"
        "    src=bytes([k]) if m is None else bytes([k,m])\n"
        "    exp=full(k) if m is None else full(k)+full(m)\n"
        "    if m is not None and k not in sp:\n"
        "      c=u.normalize(\"NFKC\", src.decode(\"cp932\"))\n"
        "      try:\n"
        "        if len(c)==1: c.encode(\"iso2022_jp\"); exp=c\n"
        "      except Exception: pass\n"
        "    print(src.hex(), exp.encode(\"iso2022_jp\").hex(), exp.encode(\"euc_jp\").hex(), exp.encode(\"cp932\").hex())\n",
        &ok);
    ASSERT_TRUE(ok);
    auto v = lines(outp);
    // 63 bytes from A1 to DF, each alone, with DE and with DF.
    ASSERT_EQ(v.size(), 63u * 3);
    for (const std::string& line : v) {
        std::istringstream is(line);
        std::string src, iso, euc, sj;
        is >> src >> iso >> euc >> sj;
        Bytes in = H(src);
        EXPECT_EQ(hex(run(Op::SjisTo2022, in)), iso) << src;
        EXPECT_EQ(hex(run(Op::SjisToEucFull, in)), euc) << src;
        // EUC-JP puts 8E before each half-width byte, so B6 DE becomes 8E B6 8E DE. Without the
        // flag the two forms convert into each other unchanged; with it the EUC form gives the
        // full-width cp932 bytes.
        Bytes eucHalf;
        for (unsigned char b : in) {
            eucHalf.push_back(0x8E);
            eucHalf.push_back(b);
        }
        EXPECT_EQ(run(Op::SjisToEuc, in), eucHalf) << src;
        EXPECT_EQ(hex(run(Op::EucToSjisFull, eucHalf)), sj) << src;
        EXPECT_EQ(run(Op::EucToSjis, eucHalf), in) << src;
    }
}

TEST(Japanese, HanToZenReportsMarkBytes)
{
    // next holds the bytes after the katakana, and used is how many of them the conversion took,
    // which a caller has to skip. With kind 5 the mark is one byte; with kind 4 it is 8E and the
    // mark, so used is 2, and an 8E cut off from its mark takes nothing.
    struct Z {
        const char* name;
        int c1;
        Bytes next;
        int kind;
        int used, z1, z2;
    } cases[] = {
        {"sjis voiced", 0xB6, {0xDE}, 5, 1, 0x83, 0x4B},
        {"sjis semi-voiced", 0xCE, {0xDF}, 5, 1, 0x83, 0x7C},
        {"sjis mark not combining", 0xB1, {0xDE}, 5, 0, 0x83, 0x41},
        {"sjis nothing follows", 0xB6, {}, 5, 0, 0x83, 0x4A},
        {"euc voiced", 0xB6, {0x8E, 0xDE}, 4, 2, 0x83, 0x4B},
        {"euc mark cut off", 0xB6, {0x8E}, 4, 0, 0x83, 0x4A},
        {"euc no 8E before mark", 0xB6, {0xDE, 0xDE}, 4, 0, 0x83, 0x4A},
        {"long vowel mark", 0xB0, {}, 5, 0, 0x81, 0x5B},
    };
    for (const Z& z : cases) {
        // c1 goes in as the half-width byte and comes back as the first Shift-JIS byte, while c2
        // is output only. B6 followed by DE turns into 83 4B, and B6 alone into 83 4A. Starting c2
        // at -1 makes a missing write show up.
        int c1 = z.c1, c2 = -1;
        int used = Japanese::HanToZen(z.next.empty() ? nullptr : z.next.data(), (int)z.next.size(), &c1, &c2, z.kind);
        EXPECT_EQ(used, z.used) << z.name;
        EXPECT_EQ(c1, z.z1) << z.name;
        EXPECT_EQ(c2, z.z2) << z.name;
    }
}

// Rows 0x79-0x7C: each table entry must be the same character (in cp932)
// as the NEC-selected code the arithmetic gives for that cell, and the
// encoder must send every IBM-area code to a cell that decodes back to it.
TEST(Japanese, LastBlockTableAgreesWithCp932)
{
    const unsigned char* t = Japanese::GetSjisFrom2022_LastBlock();
    ASSERT_NE(t, nullptr);
    // A second call must return the same table, not another copy.
    EXPECT_EQ(t, Japanese::GetSjisFrom2022_LastBlock());

    std::string tableHex, necHex;
    // Four rows of 94 cells. Cell 0 is 7921, cell 94 is 7A21 and cell 375 is 7C7E.
    for (int cell = 0; cell < 376; ++cell) {
        unsigned j1 = 0x79 + cell / 94, j2 = 0x21 + cell % 94;
        // There is no closing escape: the decoder must deliver the pair even if the input ends in
        // two-byte mode.
        Bytes iso = {0x1B, '$', 'B', (unsigned char)j1, (unsigned char)j2};
        Bytes sj = run(Op::From2022, iso);
        ASSERT_EQ(sj.size(), 2u);
        // The table has two bytes per cell, lead then trail, so cell n starts at 2 * n.
        EXPECT_EQ(sj[0], t[cell * 2]);
        EXPECT_EQ(sj[1], t[cell * 2 + 1]);
        tableHex += hex(sj) + " ";
        // NEC-selected code of the cell: the JIS -> Shift-JIS arithmetic.
        unsigned s1 = ((j1 + 1) >> 1) + 0xB0, s2 = (j1 & 1) ? (j2 > 0x5F ? j2 + 0x20 : j2 + 0x1F) : j2 + 0x7E;
        // For 7921 the arithmetic gives ED40, since (0x7A >> 1) + 0xB0 is ED and 0x21 + 0x1F is
        // 40. The table has FA5C there, so the two codes differ and only the characters can be
        // compared.
        necHex += hex(Bytes{(unsigned char)s1, (unsigned char)s2}) + " ";
    }
    bool ok = false;
    // Compares each table entry with the arithmetic's code as cp932 characters. Only eeed and eeee
    // may be undefined there; they belong to cells 7C6F and 7C70, and the named cases expect a
    // middle dot for the first.
    std::string outp = vorntest::runPython(
        "import sys\n"
        "t=\"" + tableHex + "\".split()\n"
        "n=\"" + necHex + "\".split()\n"
        "bad=[]\n"
        "for a,b in zip(t,n):\n"
        "  x=bytes.fromhex(a).decode(\"cp932\")\n"
        "  try: y=bytes.fromhex(b).decode(\"cp932\")\n"
        "  except Exception: y=None\n"
        "  if y is not None and x!=y: bad.append(a+\"/\"+b)\n"
        "  if y is None and b not in (\"eeed\",\"eeee\"): bad.append(\"undef \"+b)\n"
        "print(len(t), len(bad), \" \".join(bad[:5]))\n",
        &ok);
    ASSERT_TRUE(ok);
    // 376 pairs with none bad. The space at the end comes from print joining an empty list of bad
    // pairs.
    EXPECT_EQ(outp, "376 0 ");

    // Every defined IBM-area code FA40-FC4B comes back as itself, or as a
    // same-character code where the IBM cell has no NEC-selected copy.
    std::string ibmHex, backHex;
    for (unsigned lead = 0xFA; lead <= 0xFC; ++lead) {
        for (unsigned tr = 0x40; tr <= 0xFC; ++tr) {
            // 7F is no trail byte, and the area ends at FC4B. That leaves 188 + 188 + 12 = 388
            // codes.
            if (tr == 0x7F || (lead == 0xFC && tr > 0x4B)) continue;
            Bytes in = {(unsigned char)lead, (unsigned char)tr};
            Bytes iso = run(Op::SjisTo2022, in);
            // Three bytes of ESC $ B, two for the character and three of ESC ( B. A code copied
            // through unconverted would be only two bytes long.
            ASSERT_EQ(iso.size(), 8u) << hex(in);
            for (unsigned char b : iso) EXPECT_LT(b, 0x80) << hex(in);
            ibmHex += hex(in) + " ";
            backHex += hex(run(Op::From2022, iso)) + " ";
        }
    }
    outp = vorntest::runPython(
        "a=\"" + ibmHex + "\".split()\n"
        "b=\"" + backHex + "\".split()\n"
        "bad=[x+\"/\"+y for x,y in zip(a,b) if bytes.fromhex(x).decode(\"cp932\")!=bytes.fromhex(y).decode(\"cp932\")]\n"
        "same=sum(1 for x,y in zip(a,b) if x==y)\n"
        "print(len(a), same, len(bad), \" \".join(bad[:5]))\n",
        &ok);
    ASSERT_TRUE(ok);
    // 373 codes come back unchanged and the other 15 as a different code for the same character.
    // FA54, for one, is written as 224C, whose ordinary Shift-JIS code is 81CA.
    EXPECT_EQ(outp, "388 373 0 ");
}

TEST(Japanese, LastBlockBuiltOnceAcrossThreads)
{
    // Runs before the threads start, so no thread can be reading the table at the time.
    Japanese::cleanupMemory();
    const unsigned char* seen[8] = {};
    std::vector<std::thread> threads;
    // Each thread writes its own slot, so the array needs no lock. The index is captured by value
    // because the loop goes on changing i while threads run.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&seen, i] { seen[i] = Japanese::GetSjisFrom2022_LastBlock(); });
    // The joins must come before the checks: they make the slots written by the threads readable
    // here and keep seen alive until the last write.
    for (auto& th : threads) th.join();
    ASSERT_NE(seen[0], nullptr);
    for (int i = 1; i < 8; ++i) EXPECT_EQ(seen[i], seen[0]);
    // The table starts with cell 7921, whose code is FA5C.
    EXPECT_EQ(seen[0][0], 0xFA);
    EXPECT_EQ(seen[0][1], 0x5C);
}

// Arbitrary bytes: every routine returns, stays in bounds (checked by the
// sanitizer builds) and keeps what the buffer held before.
TEST(Japanese, ArbitraryBytesNeverBreak)
{
    // A fixed nonzero seed makes every run produce the same inputs, so a failure can be repeated.
    // Zero would not work: the shifts and XORs would return zero forever.
    uint32_t x = 12345;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    const Op ops[] = {Op::SjisTo2022, Op::From2022, Op::SjisToEuc, Op::SjisToEucFull, Op::EucToSjis, Op::EucToSjisFull};
    // About half of the input bytes come from this list of escape parts, shift codes, a line end
    // and lead bytes. Uniform bytes would hit ESC only once in 256 and seldom form a whole escape
    // sequence.
    const unsigned char alphabet[] = {0x1B, '$', '(', 'B', 'I', '@', 'J', 0x0E, 0x0F, 0x0A, 0x8E, 0x79, 0x7C, 0xFA, 0xDE};
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 0 to 39, so empty input and sequences cut off by the end both occur.
        Bytes in(next() % 40);
        for (auto& b : in) b = (next() & 1) ? alphabet[next() % sizeof(alphabet)] : (unsigned char)next();
        for (Op op : ops) {
            Japanese j;
            LogNull log;
            DataBuffer out;
            out.appendStr("x");
            int n = (int)in.size();
            const unsigned char* p = in.data();
            // Calls the routines directly and not through run, whose buffer starts empty and could
            // not show that earlier content survives.
            switch (op) {
            case Op::SjisTo2022: j.ShiftJisToIso2022(p, n, out, log); break;
            case Op::From2022: j.Iso2022ToShiftJis(p, n, out, log); break;
            case Op::SjisToEuc: j.ShiftJisToEuc(p, n, out, false, log); break;
            case Op::SjisToEucFull: j.ShiftJisToEuc(p, n, out, true, log); break;
            case Op::EucToSjis: j.EucToShiftJis(p, n, out, false, log); break;
            case Op::EucToSjisFull: j.EucToShiftJis(p, n, out, true, log); break;
            }
            // Stops the test before the first byte is read from a buffer that might have become
            // empty.
            ASSERT_GE(out.getSize(), 1u);
            EXPECT_EQ(out.getData2()[0], 'x');
        }
    }
}

}  // namespace
