// Byte buffer: encodings by name, charset work on the held bytes, and files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "RecordingLog.h"


namespace {

using Bytes = std::vector<unsigned char>;

using vorntest::bytesOf;
using vorntest::hexOf;

std::string str(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }

std::string python(const std::string& code)
{
    bool ok = false;
    std::string out = vorntest::runPython(code, &ok);
    EXPECT_TRUE(ok) << code;
    return out;
}

class DataBufferFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("vorn-db");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { vorntest::removeTree(dir); }
    std::string write(const std::string& name, const Bytes& b)
    {
        std::string path = dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            if (!b.empty())
                std::fwrite(b.data(), 1, b.size(), f);
            std::fclose(f);
        }
        return path;
    }
    // A header file: 4 little-endian bytes of L, then the rest.
    std::string writeHeaderFile(const std::string& name, unsigned L, unsigned total)
    {
        Bytes b = {(unsigned char)L, (unsigned char)(L >> 8), (unsigned char)(L >> 16),
                   (unsigned char)(L >> 24)};
        while (b.size() < total)
            b.push_back((unsigned char)('a' + b.size() % 26));
        b.resize(total);
        return write(name, b);
    }
    std::string dir;
};

}  // namespace

// ---------------------------------------------------------------------------
// encoding by name

TEST(DataBufferEncodeName, HexAsciiAndUnknownNames)
{
    DataBuffer db;
    db.append("\x0a\xff", 2);
    StringBuffer out;
    ASSERT_TRUE(db.encodeDB("  HEX \t", out));
    EXPECT_EQ(str(out), "0AFF");
    ASSERT_TRUE(db.encodeDB("hexidecimal", out));
    EXPECT_EQ(str(out), "0AFF0AFF");

    DataBuffer text;
    text.appendStr(" a b ");
    StringBuffer t;
    ASSERT_TRUE(text.encodeDB("Ascii", t));
    EXPECT_EQ(str(t), " a b ");

    for (const char* bad : {"base-32", "hex2", "", "utf-8"}) {
        SCOPED_TRACE(bad);
        StringBuffer o;
        o.append("keep?");
        EXPECT_FALSE(db.encodeDB(bad, o));
        EXPECT_EQ(o.getSize(), 0u);
    }
    StringBuffer o;
    EXPECT_FALSE(db.encodeDB(nullptr, o));

    StringBuffer r;
    ASSERT_TRUE(text.getEncodedRange("hex", 1, 100, r));
    EXPECT_EQ(str(r), "61206220");
    EXPECT_FALSE(text.getEncodedRange("hex", 5, 1, r));
}

TEST(DataBufferEncodeName, CodecsMatchPython)
{
    // Every byte value, so each alphabet and padding case shows.
    DataBuffer db;
    for (int i = 0; i < 256; ++i)
        db.appendChar((unsigned char)(255 - i));
    db.appendStr("xy");
    const char* py = "import base64;b=bytes(range(255,-1,-1))+b\"xy\";";
    struct Case {
        const char* name;
        std::string want;
    } cases[] = {
        {"base64", python(std::string(py) + "print(base64.b64encode(b).decode())")},
        {"Base-64", python(std::string(py) + "print(base64.b64encode(b).decode())")},
        {"modBase64", python(std::string(py) + "print(base64.urlsafe_b64encode(b).decode())")},
        {"base32", python(std::string(py) + "print(base64.b32encode(b).decode())")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer out;
        ASSERT_TRUE(db.encodeDB(c.name, out));
        EXPECT_EQ(str(out), c.want);
        DataBuffer back;
        ASSERT_TRUE(back.appendEncoded(("  " + c.want + "\r\n").c_str(), c.name));
        EXPECT_TRUE(back.equals(db));
    }
}

TEST(DataBufferEncodeName, Base58KnownAnswer)
{
    DataBuffer db;
    db.append("\0\0Hello World!", 14);
    StringBuffer out;
    ASSERT_TRUE(db.encodeDB(" base58 ", out));
    EXPECT_EQ(str(out), "112NEpo7TZRRrLZSi2U");
    DataBuffer back;
    ASSERT_TRUE(back.appendEncoded(" 112NEpo7TZRRrLZSi2U\n", "base58"));
    EXPECT_TRUE(back.equals(db));
    // Bad input decodes to nothing and is still not an error of the call.
    DataBuffer bad;
    EXPECT_TRUE(bad.appendEncoded("0OIl", "base58"));
}

TEST(DataBufferEncodeName, QuotedPrintableLineLength)
{
    DataBuffer db;
    for (int i = 0; i < 40; ++i)
        db.appendStr("caf\xc3\xa9 ");
    struct Case {
        const char* name;
        unsigned maxLine;
    } cases[] = {{"qp-40", 40}, {"qp-", 76}, {"qp-x", 76}, {"qp", 76}, {"quoted-printable", 76}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer out;
        ASSERT_TRUE(db.encodeDB(c.name, out));
        std::string s = str(out);
        unsigned longest = 0;
        size_t start = 0;
        while (start < s.size()) {
            size_t e = s.find("\r\n", start);
            if (e == std::string::npos)
                e = s.size();
            longest = std::max<unsigned>(longest, (unsigned)(e - start));
            start = e + 2;
        }
        EXPECT_LE(longest, c.maxLine);
        EXPECT_GE(longest, c.maxLine - 3);
        DataBuffer back;
        ASSERT_TRUE(back.appendEncoded(s.c_str(), "qp"));
        EXPECT_TRUE(back.equals(db));
    }
}
// ---------------------------------------------------------------------------
// decoding by name

TEST(DataBufferDecodeName, AppendsDecodedBytes)
{
    struct Case {
        const char* name;
        const char* text;
        const char* hex;
    } cases[] = {
        {"url", "a+b%41", "61206241"},
        {"url_rfc3986", " %2f ", "202f20"},
        {"ascii", "  blanks kept ", "2020626c616e6b73206b65707420"},
        {"unknown-name", "zz", "7a7a"},
        {"hex", "  0aFf10\r\n", "0aff10"},
        {" HEX ", "abc", "0abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataBuffer db;
        db.appendStr("<");
        ASSERT_TRUE(db.appendEncoded(c.text, c.name));
        EXPECT_EQ(hexOf(db), "3c" + std::string(c.hex));
    }
    DataBuffer db;
    EXPECT_TRUE(db.appendEncoded(nullptr, "hex"));
    EXPECT_EQ(db.getSize(), 0u);
}

// ---------------------------------------------------------------------------
// charsets

TEST(DataBufferCharset, ConvertXmlToUtf8)
{
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const std::string latin = "<?xml version=\"1.0\" encoding = 'ISO-8859-1' ?><a>caf\xe9</a>";
    const std::string mixed = "<?xml version='1.0' encoding='iso-8859-1' standalone=\"yes\"?><a>\xe9</a>";
    const std::vector<Case> cases = {
        {"utf-8 bom only loses the mark", "\xef\xbb\xbf<a>\xc3\xa9</a>", "<a>\xc3\xa9</a>"},
        {"latin-1 in single quotes", latin,
         "<?xml version=\"1.0\" encoding = 'ISO-8859-1' ?><a>caf\xc3\xa9</a>"},
        {"value closed by its own quote", mixed,
         "<?xml version='1.0' encoding='iso-8859-1' standalone=\"yes\"?><a>\xc3\xa9</a>"},
        {"utf-8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xe9</a>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xe9</a>"},
        {"no declaration", "<a>\xe9</a>", "<a>\xe9</a>"},
        {"unknown charset", "<?xml encoding=\"no-such-cs\"?>\xe9", "<?xml encoding=\"no-such-cs\"?>\xe9"},
        {"declaration without end", "<?xml encoding=\"iso-8859-1\"", "<?xml encoding=\"iso-8859-1\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataBuffer db;
        db.append(c.in.data(), (unsigned)c.in.size());
        LogNull log;
        EXPECT_TRUE(db.convertXmlToUtf8(log));
        EXPECT_EQ(std::string((const char*)db.getData2(), db.getSize()), c.out);
    }
    DataBuffer none;
    LogNull log;
    EXPECT_FALSE(none.convertXmlToUtf8(log));
}

TEST(DataBufferCharset, Utf16ToUtf8MatchesPython)
{
    const std::string text = "A\\u00e9\\u20ac\\U0001F600";
    const std::string le = python("print(\"\\ufeff" + text + "\".encode(\"utf-16-le\").hex())");
    const std::string be = python("print(\"\\ufeff" + text + "\".encode(\"utf-16-be\").hex())");
    const std::string utf8 = python("print(\"" + text + "\".encode(\"utf-8\").hex())");

    for (const std::string& hex : {le, be}) {
        SCOPED_TRACE(hex);
        Bytes b = vorntest::fromHex(hex);
        DataBuffer db;
        db.append(b.data(), (unsigned)b.size());
        LogNull log;
        ASSERT_TRUE(db.convertXmlToUtf8(log));
        std::string got = hexOf(db);
        // The mark itself may come out as EF BB BF; the text must follow whole.
        if (got.rfind("efbbbf", 0) == 0)
            got = got.substr(6);
        EXPECT_EQ(got, utf8);
    }

    Bytes b = vorntest::fromHex(le.substr(4));  // without the mark
    DataBuffer db;
    db.append(b.data(), (unsigned)b.size());
    StringBuffer sb;
    sb.append("old");
    ASSERT_TRUE(db.cvUnicodeToUtf8(sb));
    EXPECT_EQ(vorntest::toHex((const unsigned char*)sb.getString(), sb.getSize()), utf8);
    DataBuffer out;
    out.appendStr("old");
    ASSERT_TRUE(db.cvUnicodeToUtf8_db(out));
    EXPECT_EQ(hexOf(out), utf8);
    ASSERT_TRUE(db.cvUnicodeToUtf8_db(db));  // into itself
    EXPECT_EQ(hexOf(db), utf8);
}

TEST(DataBufferCharset, XmlCharsetAttribute)
{
    struct Case {
        const char* name;
        const char* text;
        bool ok;
        const char* value;
    } cases[] = {
        {"blanks around equals", "<?xml version=\"1.0\" encoding =\t \"windows-1252\"?>", true, "windows-1252"},
        {"single quotes", "<?xml ENCODING='utf-16'?>", true, "utf-16"},
        {"no closing quote", "<?xml encoding=\"windows-1252?>", false, ""},
        {"no equals", "<?xml encoding \"x\"", false, ""},
        {"no attribute", "<?xml version=\"1.0\"?>", false, ""},
        {"empty value", "<?xml encoding=\"\"?>", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer out;
        out.append("stale");
        EXPECT_EQ(DataBuffer::getXmlCharset2(c.text, out), c.ok);
        EXPECT_EQ(str(out), c.value);

        DataBuffer db;
        db.appendStr(c.text);
        StringBuffer out2;
        EXPECT_EQ(db.getXmlCharset(out2), c.ok);
        EXPECT_EQ(str(out2), c.value);
        EXPECT_EQ(db.getSize(), strlen(c.text));
    }
    DataBuffer empty;
    StringBuffer out;
    out.append("kept");
    EXPECT_FALSE(empty.getXmlCharset(out));
    EXPECT_EQ(str(out), "kept");
}

TEST(DataBufferCharset, IsReallyUtf8)
{
    DataBuffer ascii;
    ascii.appendStr("plain ascii text");
    EXPECT_FALSE(ascii.isReallyUtf8(1252));
    DataBuffer one;
    one.appendChar(0xC3);
    EXPECT_FALSE(one.isReallyUtf8(1252));
    DataBuffer lastPair;
    lastPair.appendStr("abc\xc3");
    EXPECT_FALSE(lastPair.isReallyUtf8(1252));
}

TEST(DataBufferCharset, CombiningMarksComposeLikeNfcForLatin1)
{
    // Every ASCII letter with every mark the buffer knows; python's NFC says
    // which pairs compose to a Latin-1 letter (or Y with diaeresis).
    const char marks[] = {'\x80', '\x81', '\x82', '\x83', '\x88', '\x8a', '\xa7'};
    std::string letters;
    for (char c = 'A'; c <= 'Z'; ++c)
        letters += c;
    for (char c = 'a'; c <= 'z'; ++c)
        letters += c;
    const std::string want = python(
        "import unicodedata\n"
        "for l in \"" + letters + "\":\n"
        "  for m in (0x300,0x301,0x302,0x303,0x308,0x30a,0x327):\n"
        "    s=unicodedata.normalize(\"NFC\",l+chr(m))\n"
        "    c=ord(s) if len(s)==1 else 0\n"
        "    print((s if (0xc0<=c<=0xff or c==0x178) else l+chr(m)).encode().hex())");
    std::string got;
    for (char l : letters) {
        for (char m : marks) {
            DataBuffer db;
            db.appendChar((unsigned char)l);
            db.appendChar(0xCC);
            db.appendChar((unsigned char)m);
            db.consumeUtf8CombiningMarks();
            got += hexOf(db) + "\n";
        }
    }
    EXPECT_EQ(got, want + "\n");

    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"65cc81", "c3a9"},
        {"41cc8a", "c385"},
        {"78cc81", "78cc81"},
        {"65cc8165cc80", "c3a9c3a8"},
        {"2f65cc812f", "2fc3a92f"},
        {"cc81", "cc81"},
        {"65cc", "65cc"},
        {"65cc99", "65cc99"},
        {"59cc88", "c5b8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        DataBuffer db;
        Bytes b = vorntest::fromHex(c.in);
        db.append(b.data(), (unsigned)b.size());
        db.consumeUtf8CombiningMarks();
        EXPECT_EQ(hexOf(db), c.out);
    }
}

// ---------------------------------------------------------------------------
// files

TEST_F(DataBufferFiles, LoadAndSaveWholeFiles)
{
    DataBuffer db;
    ASSERT_TRUE(db.loadFileUtf8(write("empty", {}).c_str(), nullptr));
    EXPECT_EQ(db.getSize(), 0u);

    ASSERT_TRUE(db.loadFileUtf8(write("ten", Bytes(10, 'z')).c_str(), nullptr));
    EXPECT_EQ(db.getSize(), 10u);
    EXPECT_EQ(db.getBufSize(), 42u);

    Bytes big(3 * 1000 * 1000 + 7);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = (unsigned char)(i * 131 + (i >> 9));
    DataBuffer src;
    src.append(big.data(), (unsigned)big.size());
    const std::string path = dir + "/big.bin";
    RecordingLog log;
    ASSERT_TRUE(src.saveToFileUtf8(path.c_str(), &log));
    EXPECT_EQ(vorntest::readFile(path), big);
    ASSERT_TRUE(db.loadFileUtf8(path.c_str(), &log));
    EXPECT_TRUE(db.equals(src));

    // Saving truncates.
    DataBuffer small;
    small.appendStr("xy");
    ASSERT_TRUE(small.saveToFileUtf8(path.c_str(), nullptr));
    EXPECT_EQ(vorntest::readFile(path), (Bytes{'x', 'y'}));
    DataBuffer none;
    ASSERT_TRUE(none.saveToFileUtf8(path.c_str(), nullptr));
    EXPECT_TRUE(vorntest::readFile(path).empty());
}

TEST_F(DataBufferFiles, LoadFailuresAreLogged)
{
    DataBuffer db;
    db.appendStr("previous");
    RecordingLog log;
    EXPECT_FALSE(db.loadFileUtf8((dir + "/missing").c_str(), &log));
    EXPECT_TRUE(log.contains("C:loadFileX")) << log.text;
    EXPECT_TRUE(log.contains("E:Failed to open for read.")) << log.text;
    EXPECT_EQ(db.getSize(), 0u);

    RecordingLog log2;
    EXPECT_FALSE(db.saveToFileUtf8((dir + "/no/such/dir/f").c_str(), &log2));
    EXPECT_FALSE(log2.text.empty());
    EXPECT_FALSE(db.loadFileUtf8(nullptr, nullptr));

    // A directory opens but cannot be read.
    RecordingLog log3;
    EXPECT_FALSE(db.loadFileUtf8(dir.c_str(), &log3));
}

TEST_F(DataBufferFiles, LoadFirstChunk)
{
    const std::string path = write("chunk", Bytes{'0', '1', '2', '3', '4', '5'});
    struct Case {
        unsigned maxBytes;
        const char* want;
    } cases[] = {{4, "0123"}, {6, "012345"}, {100, "012345"}, {0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxBytes);
        DataBuffer db;
        db.appendStr("old");
        RecordingLog log;
        ASSERT_TRUE(db.loadFirstChunk(path.c_str(), c.maxBytes, &log));
        EXPECT_EQ(std::string((const char*)db.getData2(), db.getSize()), c.want);
        EXPECT_TRUE(log.contains("C:loadFirstChunk"));
    }
    DataBuffer db;
    EXPECT_TRUE(db.loadFirstChunk(write("e", {}).c_str(), 10, nullptr));
    EXPECT_EQ(db.getSize(), 0u);
    EXPECT_FALSE(db.loadFirstChunk((dir + "/missing").c_str(), 10, nullptr));
}

TEST_F(DataBufferFiles, HeaderFiles)
{
    struct Case {
        const char* name;
        unsigned L, total, maxHeader;
        bool headerOk;        // loadHeaderUtf8
        unsigned headerSize;  // bytes it reads
        const char* error1;
        bool withHeaderOk;    // loadFileWithHeaderUtf8
        unsigned hdr2, data2;
        const char* error2;
    } cases[] = {
        {"too small", 0, 3, 100, false, 0, "E:File is empty or too small", false, 0, 0,
         "E:File is empty or too small"},
        {"L of 4", 4, 20, 100, true, 4, nullptr, false, 0, 0, "E:Invalid header size"},
        {"L of 9", 9, 20, 100, true, 9, nullptr, true, 5, 11, nullptr},
        {"L of 0", 0, 20, 100, false, 0, "E:Invalid header size", false, 0, 0, "E:Invalid header size"},
        {"L above maximum", 12, 20, 11, false, 0, "E:Invalid header size", false, 0, 0,
         "E:Invalid header size"},
        {"L is the file size", 20, 20, 100, false, 0, "E:Failed to read the entire header", true, 16, 0,
         nullptr},
        {"L past the file", 40, 20, 100, false, 0, "E:Failed to read the entire header", false, 0, 0,
         "E:Failed to read the entire header"},
        {"huge L", 0xFFFFFFF0u, 20, 0xFFFFFFFFu, false, 0, "E:Failed to read the entire header", false, 0,
         0, "E:Failed to read the entire header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeHeaderFile("h", c.L, c.total);
        const Bytes file = vorntest::readFile(path);

        DataBuffer h1;
        RecordingLog log1;
        EXPECT_EQ(h1.loadHeaderUtf8(path.c_str(), c.maxHeader, &log1), c.headerOk) << log1.text;
        if (c.headerOk)
            EXPECT_EQ(bytesOf(h1), Bytes(file.begin() + 4, file.begin() + 4 + c.headerSize));
        else
            EXPECT_TRUE(log1.contains(c.error1)) << log1.text;

        DataBuffer data;
        DataBuffer header;
        header.appendStr("stale");
        RecordingLog log2;
        EXPECT_EQ(data.loadFileWithHeaderUtf8(path.c_str(), header, c.maxHeader, &log2), c.withHeaderOk)
            << log2.text;
        if (c.withHeaderOk) {
            EXPECT_EQ(bytesOf(header), Bytes(file.begin() + 4, file.begin() + 4 + c.hdr2));
            EXPECT_EQ(bytesOf(data), Bytes(file.begin() + c.L, file.end()));
            EXPECT_EQ(data.getSize(), c.data2);
        } else {
            EXPECT_TRUE(log2.contains(c.error2)) << log2.text;
        }
    }
    DataBuffer db;
    DataBuffer header;
    EXPECT_FALSE(db.loadHeaderUtf8((dir + "/missing").c_str(), 10, nullptr));
    EXPECT_FALSE(db.loadFileWithHeaderUtf8((dir + "/missing").c_str(), header, 10, nullptr));
}

// ---------------------------------------------------------------------------
// multi-form strings

TEST(DataBufferXString, ToXStringFromNamedCharset)
{
    struct Case {
        const char* charset;
        std::string bytes;
        std::string utf8;
    } cases[] = {
        {"iso-8859-1", "caf\xe9", "caf\xc3\xa9"},
        {"utf-8", "\xf0\x9f\x98\x80!", "\xf0\x9f\x98\x80!"},
        {"windows-1252", "\x80", "\xe2\x82\xac"},
        {"hex", "4142", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        DataBuffer db;
        db.append(c.bytes.data(), (unsigned)c.bytes.size());
        XString out;
        out.setFromUtf8("stale");
        db.toXString(c.charset, out);
        EXPECT_EQ(std::string(out.getUtf8()), c.utf8);
    }
}

TEST(DataBufferXString, ReplaceUnicodeStringInUtf16)
{
    const std::string le = python("print(\"a-\\U0001F600-c\".encode(\"utf-16-le\").hex())");
    Bytes b = vorntest::fromHex(le);
    DataBuffer db;
    db.append(b.data(), (unsigned)b.size());
    XString find, repl, empty;
    find.setFromUtf8("-");
    repl.setFromUtf8("\xc3\xa9\xc3\xa9");
    EXPECT_EQ(db.replaceUnicodeString(find, repl), 2);
    EXPECT_EQ(hexOf(db), python("print(\"a\\u00e9\\u00e9\\U0001F600\\u00e9\\u00e9c\".encode(\"utf-16-le\").hex())"));
    EXPECT_EQ(db.replaceUnicodeString(empty, repl), 0);
}

TEST_F(DataBufferFiles, LoadFileByXStringPath)
{
    const std::string path = write("caf\xc3\xa9.txt", Bytes{'o', 'k'});
    XString xp;
    xp.setFromUtf8(path.c_str());
    DataBuffer db;
    RecordingLog log;
    ASSERT_TRUE(db.loadFileX(xp, &log));
    EXPECT_EQ(hexOf(db), "6f6b");
    EXPECT_TRUE(log.contains("C:loadFileX"));
}
