// Conversions long enough to be cut into pieces: a character of every width
// (two- and three-byte UTF-8, a four-byte one that is a surrogate pair in
// UTF-16, a Shift-JIS or GBK pair, a half-width katakana byte) is placed
// across each cut the converter may make, and inputs end just below, at and
// just above those sizes. Error actions 0 (drop) and 1 (default bytes "?")
// are exercised with the offending character at the cut, which moves the
// work from the one-pass loops to the two-stage code mid-input. python3's
// codecs give the expected bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"
#include "VornTestSupport.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Writes, per case, the source bytes and the expected bytes into the
// directory given, and a manifest line: id name from to action ok.
// "q" replaces each offending character (or undecodable byte) with one '?'.
const char* kGenerator = R"PY(
import codecs, os, sys
d = sys.argv[1]
def q(e):
    return ("?" * (e.end - e.start) if isinstance(e, UnicodeEncodeError) else "?", e.end)
codecs.register_error("q", q)

BOUNDS = (32768, 65536)
SHIFTS = range(1, 7)

def filler(enc, words, n):
    out, i = b"", 0
    while True:
        w = (words[i % len(words)] + " ").encode(enc)
        if len(out) + len(w) > n:
            return out + b"a" * (n - len(out))
        out += w
        i += 1

manifest = []
def add(name, fcp, tcp, fenc, tenc, src, action, ok=None):
    err = "ignore" if action == 0 else "q"
    flagged = []
    def watch(e):
        flagged.append(1)
        return codecs.lookup_error(err)(e)
    codecs.register_error("watch", watch)
    exp = src.decode(fenc, err).encode(tenc, "watch")
    if ok is None:
        ok = not flagged
    i = len(manifest)
    open(os.path.join(d, "in%d" % i), "wb").write(src)
    open(os.path.join(d, "exp%d" % i), "wb").write(exp)
    manifest.append("%d %s %d %d %d %d" % (i, name, fcp, tcp, action, 1 if ok else 0))

def around(name, fcp, tcp, fenc, tenc, words, special, action=0, lead=b""):
    # special (source bytes) starts shift bytes before each cut; lead, near
    # the start, makes the one-pass code hand over before the cut.
    for b in BOUNDS:
        for s in SHIFTS:
            head = filler(fenc, words, 100) + lead
            src = head + filler(fenc, words, b - s - len(head)) + special + filler(fenc, words, 2001)
            add("%s@%d-%d" % (name, b, s), fcp, tcp, fenc, tenc, src, action)
        for n in (b - 1, b, b + 1):
            add("%s#%d" % (name, n), fcp, tcp, fenc, tenc, filler(fenc, words, n), action)

fr = ["caf\u00e9", "cr\u00e8me", "Gr\u00fc\u00dfe", "10\u20ac", "d\u00e9j\u00e0", "the"]
pl = ["Za\u017c\u00f3\u0142\u0107", "g\u0119\u015bl\u0105", "P\u0159\u00edli\u0161", "and", "2024"]
de = ["Gr\u00fc\u00dfe", "M\u00fcller", "\u00e9t\u00e9", "und"]
ja = ["\u65e5\u672c\u8a9e", "\u306e", "\u30c6\u30b9\u30c8", "\uff76\uff85", "ASCII"]
kanji = ["\u65e5\u672c", "\u5927\u962a", "\u6f22\u5b57", "JIS"]
zh = ["\u4e2d\u6587", "\u7b80\u4f53", "\u3002", "GB"]

around("utf8-1252", 65001, 1252, "utf-8", "cp1252", fr, "\u20ac".encode())
around("utf8-8859_2", 65001, 28592, "utf-8", "iso8859_2", pl, "\u0142".encode())
around("1252-utf8", 1252, 65001, "cp1252", "utf-8", fr, b"\xe9")
around("932-utf8", 932, 65001, "cp932", "utf-8", ja, "\u65e5".encode("cp932"))
around("932-utf8-kana", 932, 65001, "cp932", "utf-8", ja, b"\xb6\x82\xa0")
around("936-utf8", 936, 65001, "gbk", "utf-8", zh, "\u4e2d".encode("gbk"))
around("utf8-932", 65001, 932, "utf-8", "cp932", ja, "\u8a9e".encode())
around("1252-8859_2", 1252, 28592, "cp1252", "iso8859_2", de, b"\xfc")
around("932-936", 932, 936, "cp932", "gbk", kanji, "\u65e5".encode("cp932"))
around("utf8-utf16", 65001, 1200, "utf-8", "utf-16-le", fr, "\U0001F600".encode())
# A character above U+FFFF, and one without a mapping, at each cut.
around("utf8-1252-pair-drop", 65001, 1252, "utf-8", "cp1252", fr, "\U0001F600".encode())
around("utf8-1252-pair-q", 65001, 1252, "utf-8", "cp1252", fr, "\U0001F600".encode(), 1)
around("utf8-8859_2-cjk-q", 65001, 28592, "utf-8", "iso8859_2", pl, "\u4e2d".encode(), 1)
around("utf8-936-pair-q", 65001, 936, "utf-8", "gbk", zh, "\U0001F600".encode(), 1)
# Handed over near the start: the two-stage pieces then cut through these.
for nm, sp in (("2", "\u0142"), ("3", "\u20ac"), ("pair", "\U0001F600")):
    around("utf8-1252-early-" + nm, 65001, 1252, "utf-8", "cp1252", fr, sp.encode(), 1, b"\xff")
around("utf8-936-early-pair", 65001, 936, "utf-8", "gbk", zh, "\U0001F600".encode(), 1, b"\xff")
around("1252-utf8-early", 1252, 65001, "cp1252", "utf-8", fr, b"\xe9\x80", 1, b"\x81")
# Undecodable source bytes at each cut.
around("utf8-1252-badbyte-q", 65001, 1252, "utf-8", "cp1252", fr, b"\xff", 1)
around("utf8-1252-badbyte-drop", 65001, 1252, "utf-8", "cp1252", fr, b"\xff")
around("1252-utf8-unmapped-q", 1252, 65001, "cp1252", "utf-8", fr, b"\x81", 1)
around("1252-utf8-unmapped-drop", 1252, 65001, "cp1252", "utf-8", fr, b"\x81")
around("1252-8859_2-unmapped-q", 1252, 28592, "cp1252", "iso8859_2", de, b"\x81\xfc", 1)
open(os.path.join(d, "manifest"), "w").write("\n".join(manifest) + "\n")
)PY";

class ConvertPieces : public ::testing::Test {
protected:
    void SetUp() override { dir = vorntest::makeTempDir("convert_pieces"); }
    void TearDown() override { vorntest::removeTree(dir); }
    std::string dir;
};

TEST_F(ConvertPieces, CharactersAcrossEveryCutMatchPython)
{
    {
        std::ofstream gen(dir + "/gen.py");
        gen << kGenerator;
    }
    bool ok = false;
    vorntest::runCommand("python3 '" + dir + "/gen.py' '" + dir + "'", &ok);
    ASSERT_TRUE(ok) << "generator failed";
    std::ifstream manifest(dir + "/manifest");
    std::string line;
    int cases = 0;
    while (std::getline(manifest, line)) {
        if (line.empty()) continue;
        std::istringstream f(line);
        int id = 0, from = 0, to = 0, action = 0, wantOk = 0;
        std::string name;
        f >> id >> name >> from >> to >> action >> wantOk;
        Bytes src = vorntest::readFile(dir + "/in" + std::to_string(id));
        Bytes want = vorntest::readFile(dir + "/exp" + std::to_string(id));
        ASSERT_FALSE(src.empty()) << name;

        // Appends after existing content, as every caller's buffer may hold some.
        DataBuffer out;
        out.append("<>", 2);
        EncodingConvert ec;
        ec.setErrorAction(action);
        if (action == 1) ec.setDefBytes(reinterpret_cast<const unsigned char*>("?"), 1);
        LogNull log;
        bool got = ec.EncConvert(from, to, src.data(), (unsigned)src.size(), out, log);
        Bytes have = vorntest::bytesOf(out);
        ASSERT_GE(have.size(), 2u) << name;
        Bytes body(have.begin() + 2, have.end());
        EXPECT_EQ(got, wantOk != 0) << name;
        EXPECT_TRUE(body == want) << name << ": " << body.size() << " bytes, python " << want.size();
        ++cases;
    }
    EXPECT_GT(cases, 0);
}

// A double-byte source with one undecodable pair keeps the rest of its text,
// wherever the pair falls among the pieces: the error action writes its
// marker for the lead byte, the ASCII byte after it is read on its own, and
// the conversion reports the pair.
TEST(ConvertPiecesErrors, UndecodablePairAtACutKeepsTheText)
{
    for (unsigned at : {10u, 32767u, 32768u, 65535u, 65536u, 99999u}) {
        for (int action : {0, 1}) {
            Bytes src(100001, 'a');
            // 0x85 0x40 has no character in Shift-JIS.
            src[at] = 0x85;
            src[at + 1] = 0x40;
            Bytes want(1, 'x');
            want.insert(want.end(), at, 'a');
            if (action == 1) want.push_back('?');
            want.push_back('@');
            want.insert(want.end(), src.size() - at - 2, 'a');
            for (int to : {65001, 936, 28592}) {
                DataBuffer out;
                out.append("x", 1);
                EncodingConvert ec;
                ec.setErrorAction(action);
                ec.setDefBytes(reinterpret_cast<const unsigned char*>("?"), 1);
                LogNull log;
                EXPECT_FALSE(ec.EncConvert(932, to, src.data(), (unsigned)src.size(), out, log))
                    << "at " << at << " to " << to << " action " << action;
                EXPECT_TRUE(vorntest::bytesOf(out) == want) << "at " << at << " to " << to << " action " << action;
            }
        }
    }
}

}  // namespace
