// The public byte array, member by member: appending, reading values,
// searching, text results in the one result buffer, encodings, files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "VnByteData.h"
#include "VnString.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/Psdk.h"

namespace {

// Drives the byte array through its public methods and compares size and content after each step.
// Most tests build an array from a literal with the first helper and read it back with the second;
// both pass an explicit length, so NUL bytes count as data. Later tests cover who owns the
// storage, text results that share one buffer, and files with non-ASCII names. The ANSI code page
// is a process-wide setting, so the tests that change it save it first and put it back at the end.
VnByteData bytes(const std::string& s)
{
    VnByteData b;
    b.append2(s.data(), s.size());
    return b;
}

std::string contents(VnByteData& b)
{
    return std::string(reinterpret_cast<const char*>(b.getData()), b.getSize());
}

}  // namespace

TEST(VnByteDataBasics, NewArrayIsEmptyButHasItsBuffer)
{
    VnByteData b;
    EXPECT_TRUE(b.get_Utf8());
    EXPECT_EQ(b.getSize(), 0u);
    EXPECT_NE(b.getData(), nullptr);
    EXPECT_NE(b.getImpl(), nullptr);
    EXPECT_TRUE(b.is7bit());
    // An empty array equals a null pointer with length 0.
    EXPECT_TRUE(b.equals2(nullptr, 0));
    EXPECT_STREQ(b.to_s(), "");
    VnByteData* heap = VnByteData::createNew();
    ASSERT_NE(heap, nullptr);
    delete heap;
}

TEST(VnByteDataBasics, CopyAndAssignmentCopyTheBytes)
{
    VnByteData a = bytes("abc");
    // Gives the source a value other than the default, so that the next check can show that the
    // copy does not take it over.
    a.put_Utf8(false);
    VnByteData b(a);
    EXPECT_TRUE(b.get_Utf8()) << "a copy starts with Utf8 true";
    EXPECT_EQ(contents(b), "abc");
    // Changing the copy must leave the source alone, which proves that the two do not share
    // storage.
    b.appendChar('d');
    EXPECT_EQ(contents(a), "abc");
    VnByteData c = bytes("zz");
    c = b;
    EXPECT_EQ(contents(c), "abcd");
    // Self-assignment must not clear the target before reading from it.
    c = c;
    EXPECT_EQ(contents(c), "abcd");
}

TEST(VnByteDataAppend, FixedWidthIntegers)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        void (*op)(VnByteData&);
        std::string hex;
    };
    // The flag is true for little-endian, so 0x01020304 is stored as 04 03 02 01. Counts of zero
    // or less append nothing. U+1F600 lies outside the 16-bit range and needs the surrogates D83D
    // DE00 in UTF-16, hence 3dd800de in little-endian order.
    const Case cases[] = {
        {"int big-endian", [](VnByteData& b) { b.appendInt(1, false); }, "00000001"},
        {"int little-endian", [](VnByteData& b) { b.appendInt(0x01020304, true); }, "04030201"},
        {"negative int", [](VnByteData& b) { b.appendInt(-2, false); }, "fffffffe"},
        {"short little-endian", [](VnByteData& b) { b.appendShort(1, true); }, "0100"},
        {"short big-endian", [](VnByteData& b) { b.appendShort(-2, false); }, "fffe"},
        {"char n times", [](VnByteData& b) { b.appendCharN(0xAA, 3); }, "aaaaaa"},
        {"char zero times", [](VnByteData& b) { b.appendCharN(0xAA, 0); }, ""},
        {"char negative times", [](VnByteData& b) { b.appendCharN(0xAA, -4); }, ""},
        {"string without NUL", [](VnByteData& b) { b.appendStr("hi"); }, "6869"},
        {"null string", [](VnByteData& b) { b.appendStr(nullptr); }, ""},
        {"decoded base64", [](VnByteData& b) { b.appendEncoded("AP8=", "base64"); }, "00ff"},
        {"decoded hex wide", [](VnByteData& b) { b.appendEncodedW(L"0aFF", L"hex"); }, "0aff"},
        {"wide utf-8", [](VnByteData& b) { b.appendStrW(L"\u00E9\U0001F600", L"utf-8"); }, "c3a9f09f9880"},
        {"wide utf-16le", [](VnByteData& b) { b.appendStrW(L"A\U0001F600", L"utf-16le"); }, "41003dd800de"},
        {"wide ansi", [](VnByteData& b) { b.appendStrW(L"\u00E9", L"ansi"); }, "e9"},
    };
    unsigned savedCp = Psdk::getAnsiCodePage();
    // The "ansi" row depends on this setting: in code page 1252 U+00E9 is the single byte E9.
    Psdk::setAnsiCodePage(1252);
    for (const Case& c : cases) {
        VnByteData b;
        c.op(b);
        EXPECT_EQ(vorntest::toHex(b.getData(), b.getSize()), c.hex) << c.name;
    }
    Psdk::setAnsiCodePage(savedCp);
}

TEST(VnByteDataAppend, RangesAndOtherArrays)
{
    VnByteData src = bytes("0123456789");
    VnByteData b;
    // A count that runs past the end is cut: from index 8 only two of the five bytes exist. A
    // start at or beyond the end fails and adds nothing.
    EXPECT_TRUE(b.appendRange(src, 8, 5));
    EXPECT_EQ(contents(b), "89");
    EXPECT_FALSE(b.appendRange(src, 10, 1));
    EXPECT_FALSE(b.appendRange(src, 0xFFFFFFFFFFul, 1));
    EXPECT_TRUE(b.appendRange(src, 0, 0));
    EXPECT_EQ(contents(b), "89");
    EXPECT_TRUE(b.append(src));
    // Source and target are the same array, so growing the storage must not invalidate the bytes
    // being copied. The 12 bytes double to 24, and the range below adds 2 more.
    EXPECT_TRUE(b.append(b));
    EXPECT_EQ(contents(b), "890123456789890123456789");
    EXPECT_TRUE(b.appendRange(b, 0, 2));
    EXPECT_EQ(b.getSize(), 26u);
    // A null pointer is accepted only together with length 0.
    EXPECT_FALSE(b.append2(nullptr, 3));
    EXPECT_TRUE(b.append2(nullptr, 0));
}

TEST(VnByteDataAppend, RandomBytes)
{
    VnByteData b;
    EXPECT_TRUE(b.appendRandom(32));
    EXPECT_EQ(b.getSize(), 32u);
    EXPECT_TRUE(b.appendRandom(0));
    EXPECT_FALSE(b.appendRandom(-1));
    VnByteData c;
    c.appendRandom(32);
    // Both arrays hold 32 random bytes, so a chance match is out of the question in practice.
    EXPECT_FALSE(b.equals(c));
}

TEST(VnByteDataRead, ValuesAndOutOfRange)
{
    // The explicit length is needed because the literal has a NUL at index 7, where a C string
    // would end.
    VnByteData b = bytes(std::string("\x01\x02\x03\x04\xFF\xFE\x80\x00\x7F\x10", 10));
    EXPECT_EQ(b.getUInt(0), 0x04030201u);
    EXPECT_EQ(b.getInt(4), static_cast<int>(0x0080FEFFu));
    // Index 6 is the last one with four bytes left: 80 00 7F 10 reads as 0x107F0080. From index 7
    // the read would pass the end, so it gives 0.
    EXPECT_EQ(b.getUInt(6), 0x107F0080u);
    EXPECT_EQ(b.getUInt(7), 0u);
    EXPECT_EQ(b.getUShort(4), 0xFEFFu);
    // FF FE is 0xFEFF, which as a signed 16-bit value is 65279 - 65536 = -257.
    EXPECT_EQ(b.getShort(4), -257);
    EXPECT_EQ(b.getUShort(8), 0x107Fu);
    EXPECT_EQ(b.getUShort(9), 0u);
    EXPECT_EQ(b.getByte(4), 0xFF);
    EXPECT_EQ(b.getChar(4), static_cast<char>(-1));
    EXPECT_EQ(b.getByte(10), 0);
    EXPECT_EQ(b.getChar(1000000), 0);
    // Adding 4 to the largest index would wrap round to 3, so a range check written as index plus
    // width would accept it.
    EXPECT_EQ(b.getUInt(static_cast<unsigned long>(-1)), 0u);
    EXPECT_EQ(b.getDataAt(9), b.getData() + 9);
    EXPECT_EQ(b.getDataAt(10), nullptr);
}

TEST(VnByteDataRead, RangesAsText)
{
    VnByteData b = bytes("0123456789");
    // The range is cut at the end, as in appendRange, but a start past the end gives an empty
    // string and not null.
    EXPECT_STREQ(b.getRange(8, 5), "89");
    EXPECT_STREQ(b.getRange(10, 5), "");
    EXPECT_NE(b.getRange(10, 5), nullptr);
    EXPECT_STREQ(b.getRangeStr(2, 3), "234");
    EXPECT_STREQ(b.getRange(0, 0), "");
    EXPECT_STREQ(b.to_s(), "0123456789");
}

TEST(VnByteDataRead, TextResultsShareOneBuffer)
{
    VnByteData b = bytes("abc");
    const char* first = b.getEncoded("hex");
    EXPECT_STREQ(first, "616263");
    // The text must be copied out before the next call, which overwrites the buffer that first
    // points to.
    std::string copy = first;
    const char* second = b.getEncoded("base64");
    EXPECT_STREQ(second, "YWJj");
    EXPECT_EQ(first, second) << "both results live in the one result buffer";
    EXPECT_EQ(copy, "616263");
}

// The find methods return the byte index of the first match, or -1. An empty or null pattern is
// never found, whereas an empty prefix matches in beginsWith2.
TEST(VnByteDataSearch, ComparingAndFinding)
{
    VnByteData b = bytes("hello world");
    EXPECT_EQ(b.findBytes2("world", 5), 6);
    EXPECT_EQ(b.findBytes2("worlds", 6), -1);
    EXPECT_EQ(b.findBytes2(nullptr, 3), -1);
    EXPECT_EQ(b.findBytes2("x", 0), -1);
    VnByteData pat = bytes("lo");
    EXPECT_EQ(b.findBytes(pat), 3);
    VnByteData absent = bytes("xyz");
    EXPECT_EQ(b.findBytes(absent), -1);
    EXPECT_TRUE(b.beginsWith2("hell", 4));
    EXPECT_TRUE(b.beginsWith2(nullptr, 0));
    EXPECT_FALSE(b.beginsWith2("hello world!", 12));
    EXPECT_TRUE(b.beginsWith(bytes("he")));
    EXPECT_TRUE(b.equals2("hello world", 11));
    // Equality includes the length, so a matching prefix is not enough.
    EXPECT_FALSE(b.equals2("hello", 5));
    EXPECT_FALSE(b.equals2(nullptr, 11));
    EXPECT_TRUE(b.equals(bytes("hello world")));
    EXPECT_TRUE(b.is7bit());
    // 0x80 has its top bit set, and one such byte is enough to make is7bit false.
    b.appendChar(0x80);
    EXPECT_FALSE(b.is7bit());
}

TEST(VnByteDataEdit, InPlaceEdits)
{
    VnByteData b = bytes("abcdefgh");
    b.shorten(2);
    EXPECT_EQ(contents(b), "abcdef");
    b.removeChunk(1, 2);
    EXPECT_EQ(contents(b), "adef");
    // Only one byte follows index 3, so the count of 100 is cut to 1. A start past the end, as in
    // the next call, changes nothing.
    b.removeChunk(3, 100);
    EXPECT_EQ(contents(b), "ade");
    b.removeChunk(50, 1);
    EXPECT_EQ(contents(b), "ade");
    b.replaceChar('d', 'D');
    EXPECT_EQ(contents(b), "aDe");
    // Shortening by more than the size empties the array; the size must not wrap below zero.
    b.shorten(100);
    EXPECT_EQ(b.getSize(), 0u);

    VnByteData s = bytes("12345678");
    // The bytes are reversed within each group of four, not across the whole array.
    s.byteSwap4321();
    EXPECT_EQ(contents(s), "43218765");

    b = bytes("abc");
    b.clear();
    EXPECT_EQ(b.getSize(), 0u);
    EXPECT_NE(b.getData(), nullptr);
}

TEST(VnByteDataEdit, PaddingSchemes)
{
    VnByteData b = bytes("abc");
    // Scheme 0 fills up to a multiple of 16 with bytes that hold the number added: 3 data bytes
    // need 13 more, each of value 13. unpad reads that number to find the original length.
    b.pad(16, 0);
    ASSERT_EQ(b.getSize(), 16u);
    for (unsigned long i = 3; i < 16; ++i)
        EXPECT_EQ(b.getByte(i), 13) << i;
    b.unpad(16, 0);
    EXPECT_EQ(contents(b), "abc");

    VnByteData full = bytes(std::string(16, 'x'));
    full.pad(16, 0);
    // Without the extra block, unpad could not tell whether the last byte is data or a pad count.
    EXPECT_EQ(full.getSize(), 32u) << "a full block gets a whole block of pad";

    VnByteData z = bytes("abc");
    // Scheme 3 fills with zero bytes, here 5 of them to reach 8.
    z.pad(8, 3);
    EXPECT_EQ(vorntest::toHex(z.getData(), z.getSize()), "6162630000000000");
    z.unpad(8, 3);
    EXPECT_EQ(z.getSize(), 8u) << "unpad only removes schemes 0 and 1";
}

TEST(VnByteDataOwnership, RemoveBorrowAndSetImpl)
{
    VnByteData b = bytes("xyz");
    // The storage passes to the caller, who frees it with delete[], and the array is left empty.
    unsigned char* raw = b.removeData();
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(std::memcmp(raw, "xyz", 3), 0);
    delete[] raw;
    EXPECT_EQ(b.getSize(), 0u);

    static const char outside[] = "borrowed";
    // Borrowing stores the pointer without copying, so the memory has to outlive its use; the
    // literal is static for that reason.
    b.borrowData(outside, 8);
    EXPECT_EQ(b.getData(), reinterpret_cast<const unsigned char*>(outside));
    EXPECT_EQ(contents(b), "borrowed");
    b.appendChar('!');
    EXPECT_NE(b.getData(), reinterpret_cast<const unsigned char*>(outside)) << "an edit copies first";
    EXPECT_EQ(contents(b), "borrowed!");
    EXPECT_STREQ(outside, "borrowed");

    DataBuffer* mine = DataBuffer::createNewObject();
    mine->append("new", 3);
    // The array takes over the buffer object itself, and the test does not delete it. Passing null
    // afterwards is ignored and the current buffer stays.
    b.setImpl(mine);
    EXPECT_EQ(b.getImpl(), mine);
    b.setImpl(nullptr);
    EXPECT_EQ(contents(b), "new");
    EXPECT_TRUE(b.preAllocate(1000));
    EXPECT_GE(b.getImpl()->getBufSize(), 1000u);
    EXPECT_TRUE(b.ensureBuffer(10));
}

TEST(VnByteDataText, EncodingsAndCharsets)
{
    VnByteData b = bytes("\xFB\xFF");
    // These two bytes produce the characters '+' and '/', which show that the standard base64
    // alphabet is used and not the URL variant.
    EXPECT_STREQ(b.getEncoded("base64"), "+/8=");
    // An unknown encoding name gives an empty string, not null.
    EXPECT_STREQ(b.getEncoded("no-such-encoding"), "");
    EXPECT_EQ(std::wstring(b.getEncodedW(L"hex")), L"FBFF");
    VnByteData r = bytes("0123456789");
    EXPECT_STREQ(r.getEncodedRange("hex", 8, 5), "3839");
    EXPECT_STREQ(r.getEncodedRange("hex", 10, 5), "");

    VnString s;
    s.append("pre:");
    // encode appends to the string and leaves it unchanged if the encoding is unknown, which is
    // why the expected text grows from call to call. The hex digits are upper case.
    b.encode("hex", s);
    EXPECT_STREQ(s.getUtf8(), "pre:FBFF");
    b.encode("no-such-encoding", s);
    EXPECT_STREQ(s.getUtf8(), "pre:FBFF");
    b.encodeW(L"base64", s);
    EXPECT_STREQ(s.getUtf8(), "pre:FBFF+/8=");

    VnByteData xml = bytes("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>");
    // The name comes from the XML declaration and is returned in lower case; without a declaration
    // the answer is "ansi".
    EXPECT_STREQ(xml.getXmlCharset(), "iso-8859-1");
    VnByteData noDecl = bytes("<a/>");
    EXPECT_STREQ(noDecl.getXmlCharset(), "ansi");

    VnByteData text = bytes("\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(std::wstring(text.to_ws("utf-8")), L"\u00E9\U0001F600");
    VnByteData latin = bytes("\xE9");
    EXPECT_EQ(std::wstring(latin.to_ws("iso-8859-1")), L"\u00E9");
}

TEST(VnByteDataText, HashesMatchKnownDigests)
{
    VnByteData b = bytes("abc");
    struct Case {
        const char* alg;
        const char* enc;
        const char* digest;
    };
    // FIPS 180 and RFC 1321 test vectors for "abc".
    const Case cases[] = {
        {"sha256", "hex", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
        {"sha1", "hex", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"md5", "hex", "900150983CD24FB0D6963F7D28E17F72"},
        {"sha256", "base64", "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="},
    };
    // The same array serves every row, so computing a hash must not alter its bytes. The two
    // sha256 rows encode one digest in two ways.
    for (const Case& c : cases)
        EXPECT_STREQ(b.computeHash(c.alg, c.enc), c.digest) << c.alg << " " << c.enc;
}

TEST(VnByteDataFiles, SaveLoadAndAppend)
{
    std::string dir = vorntest::makeTempDir("vnbytedata");
    std::string path = dir + "/data.bin";
    VnByteData b = bytes(std::string("\x00\x01\x02", 3));
    ASSERT_TRUE(b.saveFile(path.c_str()));
    VnByteData more = bytes("tail");
    // appendFile writes the array's bytes to the end of the file; it does not read the file into
    // the array.
    ASSERT_TRUE(more.appendFile(path.c_str()));
    VnByteData loaded;
    // loadFile replaces the content, so this text must be gone afterwards and only the 3 saved and
    // 4 appended bytes remain.
    loaded.appendStr("replaced");
    ASSERT_TRUE(loaded.loadFile(path.c_str()));
    EXPECT_EQ(contents(loaded), std::string("\x00\x01\x02tail", 7));

    // An empty array still creates the file it is appended to.
    std::string fresh = dir + "/fresh.bin";
    VnByteData empty;
    EXPECT_TRUE(empty.appendFile(fresh.c_str()));
    VnByteData check;
    EXPECT_TRUE(check.loadFile(fresh.c_str()));
    EXPECT_EQ(check.getSize(), 0u);

    // Widening char by char is right only for ASCII, so the accented letter is added separately as
    // a wide literal.
    std::wstring wpath(path.begin(), path.end());
    wpath += L"\u00E9";
    ASSERT_TRUE(b.saveFileW(wpath.c_str()));
    ASSERT_TRUE(more.appendFileW(wpath.c_str()));
    VnByteData wl;
    ASSERT_TRUE(wl.loadFileW(wpath.c_str()));
    EXPECT_EQ(wl.getSize(), 7u);
    // The same file through an 8-bit UTF-8 path.
    VnByteData u;
    // C3 A9 is the UTF-8 form of U+00E9, so with Utf8 at its default of true this path names the
    // file that the wide calls wrote.
    ASSERT_TRUE(u.loadFile((path + "\xC3\xA9").c_str()));
    EXPECT_TRUE(u.equals(wl));

    // Missing files and null or empty paths are reported by returning false.
    EXPECT_FALSE(loaded.loadFile((dir + "/missing").c_str()));
    EXPECT_FALSE(loaded.loadFile(nullptr));
    EXPECT_FALSE(b.saveFile(""));
    EXPECT_FALSE(b.appendFile(nullptr));
    vorntest::removeTree(dir);
}

TEST(VnByteDataFiles, AnsiPathsWhenUtf8IsOff)
{
    unsigned savedCp = Psdk::getAnsiCodePage();
    Psdk::setAnsiCodePage(1252);
    std::string dir = vorntest::makeTempDir("vnbytedata");
    VnByteData b = bytes("x");
    b.put_Utf8(false);
    // With Utf8 off the path is read in the ANSI code page, where E9 is U+00E9. The array u below
    // keeps the default and has to spell the same name as C3 A9.
    ASSERT_TRUE(b.saveFile((dir + "/caf\xE9").c_str()));
    VnByteData u;
    EXPECT_TRUE(u.loadFile((dir + "/caf\xC3\xA9").c_str())) << "the ANSI path names the UTF-8 file";
    vorntest::removeTree(dir);
    Psdk::setAnsiCodePage(savedCp);
}
