// The BinData buffer: encodings checked against python3's codecs, chunk
// reading and removal by range, files, bad encoded text, and the life cycle
// of its public faces.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "VnBinData.h"
#include "VnBinDataW.h"
#include "VnString.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "encoding/ClsBinData.h"
#include "VornTestSupport.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A ClsBinData released when the test ends.
class BinData : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so no test sees bytes or log text left by
    // another.
    void SetUp() override
    {
        m_bd = ClsBinData::createNewCls();
        ASSERT_NE(m_bd, nullptr);
    }
    void TearDown() override { m_bd->deleteSelf(); }

    // Replaces whatever the object holds. The ASSERT leaves only this helper, so the calling test
    // carries on after a failure here.
    void load(const std::string& s)
    {
        DataBuffer db;
        db.append(s.data(), (unsigned)s.size());
        ASSERT_TRUE(m_bd->LoadBinary(db));
    }
    std::string bytes()
    {
        DataBuffer out;
        EXPECT_TRUE(m_bd->GetBinary(out));
        return std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize());
    }
    std::string encoded(const char* encoding)
    {
        XString enc(encoding), out;
        EXPECT_TRUE(m_bd->GetEncoded(enc, out)) << encoding;
        return out.getUtf8();
    }
    // Returns the object's current log text. Property reads such as get_NumBytes write to the log
    // too, so a test should fetch the text directly after the call it is about.
    std::string log()
    {
        XString t;
        m_bd->get_LastErrorText(t);
        return t.getUtf8();
    }

    ClsBinData* m_bd = nullptr;
};

// 256 bytes covering every value, then a tail that makes the length odd
// for the block encodings.
std::string allBytes()
{
    std::string s;
    for (int i = 0; i < 256; ++i)
        s.push_back((char)i);
    // The total is 262 bytes. That leaves one byte over for base64 (262 = 87 * 3 + 1) and two for
    // base32 (262 = 52 * 5 + 2), so both encoders have to pad.
    s += "tail\x01\xff";
    return s;
}

std::string pyBytesLiteral(const std::string& s)
{
    // The bytes travel as hex digits, so quotes, newlines and NULs in the data cannot break the
    // python source they are placed in.
    return "bytes.fromhex(\"" +
           vorntest::toHex(reinterpret_cast<const unsigned char*>(s.data()), s.size()) + "\")";
}

}  // namespace

TEST_F(BinData, SmallKnownAnswers)
{
    XString b64("QUJD"), name("base64");
    EXPECT_TRUE(m_bd->LoadEncoded(b64, name));
    EXPECT_EQ(m_bd->get_NumBytes(), 3);
    EXPECT_EQ(encoded("hex"), "414243");

    XString more("RA=="), whatever("whatever");
    // "RA==" is the values 17 and 0, bits 010001 000000, and the first eight make 0x44, 'D'. It is
    // added after the three bytes already loaded.
    EXPECT_TRUE(m_bd->AppendEncoded(more, name));
    EXPECT_EQ(bytes(), "ABCD");
    // Names no mode knows mean base64.
    XString e("RQ==");
    EXPECT_TRUE(m_bd->AppendEncoded(e, whatever));
    EXPECT_EQ(bytes(), "ABCDE");
    // The fallback to base64 applies to output as well. The five bytes give one full group and a
    // padded one, "QUJD" and "REU=".
    EXPECT_EQ(encoded("no-such-encoding"), "QUJDREU=");

    EXPECT_TRUE(m_bd->Clear());
    EXPECT_EQ(m_bd->get_NumBytes(), 0);
    // Encoding an empty buffer is a success with empty text, since the helper also checks the
    // return value.
    EXPECT_EQ(encoded("base64"), "");
}

// Each whole-buffer encoding against python3's own encoder, and back.
TEST_F(BinData, EncodingsMatchPython)
{
    const std::string data = allBytes();
    struct Case {
        const char* mode;
        std::string pythonExpr;  // of b, the bytes
    };
    // Each python expression is matched to the exact form the class writes: hex in capitals,
    // base64 without line breaks (352 characters for 262 bytes), and url text in which only
    // letters, digits and "-._~" stay as they are, so '/' is escaped too.
    const std::vector<Case> cases = {
        {"base64", "base64.b64encode(b).decode()"},
        {"modBase64", "base64.urlsafe_b64encode(b).decode()"},
        {"base32", "base64.b32encode(b).decode()"},
        {"hex", "b.hex().upper()"},
        {"url", "urllib.parse.quote(b, safe=\"-._~\")"},
    };
    for (const Case& c : cases) {
        // Reloading for each mode keeps a wrong decode in one case from spoiling the input of the
        // next.
        load(data);
        bool ok = false;
        std::string want = vorntest::runPython(
            "import base64, urllib.parse; b = " + pyBytesLiteral(data) + "; print(" + c.pythonExpr + ")", &ok);
        ASSERT_TRUE(ok) << c.mode;
        std::string got = encoded(c.mode);
        EXPECT_EQ(got, want) << c.mode;

        XString text(got.c_str()), mode(c.mode);
        EXPECT_TRUE(m_bd->LoadEncoded(text, mode)) << c.mode;
        EXPECT_EQ(bytes(), data) << c.mode;
    }
}

// The modes python has no encoder for: the text goes back to the same bytes,
// and quoted-printable decodes with python's decoder.
TEST_F(BinData, RoundTripsOfOtherModes)
{
    const std::string data = allBytes();
    for (const char* mode : {"qp", "base58", "modBase64", "ascii"}) {
        // The ascii mode is tried with plain characters below 0x80 only. The other modes get all
        // 256 byte values, beginning with a zero byte that a codec must not lose.
        if (std::string(mode) == "ascii") {
            load("plain text");
        } else {
            load(data);
        }
        std::string before = bytes();
        std::string text = encoded(mode);
        EXPECT_FALSE(text.empty()) << mode;
        XString x(text.c_str()), m(mode);
        EXPECT_TRUE(m_bd->LoadEncoded(x, m)) << mode;
        EXPECT_EQ(bytes(), before) << mode;
    }

    load(data);
    std::string qp = encoded("qp");
    bool ok = false;
    // The quoted-printable text contains '=' and may contain line breaks, so it is passed to
    // python as hex. The answer comes back as hex as well, in lower case, to be compared with
    // toHex.
    std::string hex = vorntest::runPython(
        "import quopri, sys; print(quopri.decodestring(bytes.fromhex(\"" +
            vorntest::toHex(reinterpret_cast<const unsigned char*>(qp.data()), qp.size()) + "\")).hex())",
        &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(hex, vorntest::toHex(reinterpret_cast<const unsigned char*>(data.data()), data.size()));
}

TEST_F(BinData, BinaryChunks)
{
    load("ABCD");
    // The offset must lie inside the data: with four bytes, 3 is the last one allowed, and 4
    // fails. The count is lenient: too large is cut at the end, negative means the rest, and zero
    // is a success with no bytes.
    struct Case {
        const char* name;
        int offset, numBytes;
        bool ok;
        const char* want;
    };
    const std::vector<Case> cases = {
        {"middle to past the end", 1, 100, true, "BCD"},
        {"exact range", 1, 2, true, "BC"},
        {"negative count means to the end", 0, -1, true, "ABCD"},
        {"zero count", 2, 0, true, ""},
        {"offset at the end", 4, 1, false, ""},
        {"offset past the end", 9, 1, false, ""},
        {"negative offset", -1, 2, false, ""},
    };
    for (const Case& c : cases) {
        DataBuffer out;
        // Both outputs start with junk, so the comparisons also show that a failed call empties
        // its output instead of leaving old content there.
        out.append("junk", 4);
        EXPECT_EQ(m_bd->GetBinaryChunk(c.offset, c.numBytes, out), c.ok) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize()), c.want) << c.name;

        XString enc("hex"), text("junk");
        EXPECT_EQ(m_bd->GetEncodedChunk(c.offset, c.numBytes, enc, text), c.ok) << c.name;
        DataBuffer raw;
        // The expected hex is made from the expected bytes, so one table serves both methods: "BC"
        // becomes "4243". Taking the length from a C string works because no expected value
        // contains a NUL.
        raw.append(c.want, (unsigned)std::string(c.want).size());
        StringBuffer hex;
        raw.toHexString(hex);
        EXPECT_EQ(std::string(text.getUtf8()), hex.getString()) << c.name;
    }
    EXPECT_EQ(bytes(), "ABCD");

    // Chunks use the byte buffer's encoder names: base64 and base32 here
    // are the unbroken forms.
    XString b64("base64"), out;
    EXPECT_TRUE(m_bd->GetEncodedChunk(1, 3, b64, out));
    // Offset 1 and count 3 select "BCD", which is one whole group and needs no padding.
    EXPECT_STREQ(out.getUtf8(), "QkNE");
    XString b32("Base32");
    EXPECT_TRUE(m_bd->GetEncodedChunk(0, -1, b32, out));
    EXPECT_STREQ(out.getUtf8(), "IFBEGRA=");
    XString bogus("no-such-encoding");
    // Unlike GetEncoded, which falls back to base64, the chunk method refuses a name it does not
    // know. It also clears the text left from the call before.
    EXPECT_FALSE(m_bd->GetEncodedChunk(0, 1, bogus, out));
    EXPECT_STREQ(out.getUtf8(), "");
    EXPECT_NE(log().find("GetEncodedChunk"), std::string::npos);
}

TEST_F(BinData, RemoveChunk)
{
    // Removal follows other rules than chunk reading. An offset at or past the end is a success
    // that removes nothing, and a negative count removes nothing instead of meaning the rest. Only
    // a negative offset fails.
    struct Case {
        const char* name;
        int offset, numBytes;
        bool ok;
        const char* left;
    };
    const std::vector<Case> cases = {
        {"inner range", 1, 2, true, "AD"},
        {"range past the end cuts at offset", 2, 10, true, "AB"},
        {"range up to the end", 2, 2, true, "AB"},
        {"offset past the end", 9, 1, true, "ABCD"},
        {"offset at the end", 4, 1, true, "ABCD"},
        {"zero count", 0, 0, true, "ABCD"},
        {"negative count", 1, -3, true, "ABCD"},
        {"negative offset", -1, 1, false, "ABCD"},
        {"everything", 0, 4, true, ""},
    };
    for (const Case& c : cases) {
        // Each case cuts the buffer, so the four bytes must be loaded again before the next one.
        load("ABCD");
        EXPECT_EQ(m_bd->RemoveChunk(c.offset, c.numBytes), c.ok) << c.name;
        EXPECT_EQ(bytes(), c.left) << c.name;
        EXPECT_EQ(m_bd->get_NumBytes(), (int)std::string(c.left).size()) << c.name;
    }
}

TEST_F(BinData, LoadAndAppendCopy)
{
    load("xyz");
    DataBuffer in;
    in.append("12", 2);
    EXPECT_TRUE(m_bd->AppendBinary(in));
    EXPECT_EQ(bytes(), "xyz12");
    // The object keeps its own copy.
    in.clear();
    EXPECT_EQ(bytes(), "xyz12");
    // Source and destination are the same buffer here. The append must still copy the right five
    // bytes if the buffer has to move while it grows.
    EXPECT_TRUE(m_bd->AppendBinary(m_bd->m_data));
    EXPECT_EQ(bytes(), "xyz12xyz12");
    // Loading the object's own buffer must not clear it before the copy is made, or all ten bytes
    // would be lost.
    EXPECT_TRUE(m_bd->LoadBinary(m_bd->m_data));
    EXPECT_EQ(bytes(), "xyz12xyz12");

    DataBuffer out;
    out.append("old", 3);
    EXPECT_TRUE(m_bd->GetBinary(out));
    // The size is 10 and not 13, so GetBinary replaces the three old bytes instead of adding to
    // them.
    EXPECT_EQ(out.getSize(), 10u);
}

TEST_F(BinData, Files)
{
    std::string dir = vorntest::makeTempDir("bindata");
    std::string path = dir + "/data.bin";
    const std::string data = allBytes();
    // Binary mode matters because the data contains every byte value, line feed included, which
    // text mode may translate on some platforms.
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);

    XString p(path.c_str());
    load("previous");
    EXPECT_TRUE(m_bd->LoadFile(p));
    EXPECT_EQ(bytes(), data);

    XString missing((dir + "/missing.bin").c_str());
    EXPECT_FALSE(m_bd->LoadFile(missing));
    // The log is read before get_NumBytes, which writes log text of its own. Both the method name
    // and the missing file's name have to appear.
    std::string l = log();
    EXPECT_NE(l.find("LoadFile"), std::string::npos) << l;
    EXPECT_NE(l.find("missing.bin"), std::string::npos) << l;
    // A failed load does not keep the earlier content: the 262 bytes read just before are gone.
    EXPECT_EQ(m_bd->get_NumBytes(), 0);

    // A directory is no file to read.
    XString d(dir.c_str());
    // On some systems a directory can be opened like a file and fails only when it is read, so
    // this reaches a different failure than the missing path does.
    EXPECT_FALSE(m_bd->LoadFile(d));
    EXPECT_EQ(m_bd->get_NumBytes(), 0);
    vorntest::removeTree(dir);
}

// Malformed encoded text never crashes; what cannot be decoded is skipped
// (lenient decoders) or the call fails with a log entry.
TEST_F(BinData, MalformedEncodedText)
{
    struct Case {
        const char* mode;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"base64", "QU*J\x01D\xC3\xA9=="},
        {"base64", "Q"},
        {"base32", "I!FB@EG"},
        {"hex", "4G1"},
        {"qp", "=4=G=\r=\n=E9="},
        {"uu", "begin 644 x\nM\x7f\x7f\n"},
        {"uu", "not uuencoded at all"},
        {"base58", "0OIl"},
        {"url", "%4%zz%"},
    };
    for (const Case& c : cases) {
        XString text(c.text), mode(c.mode);
        // Success is not fixed for each case, only that a failure is explained in the log. All
        // cases use one object, so each load starts from what the one before left behind.
        bool ok = m_bd->LoadEncoded(text, mode);
        if (!ok) {
            std::string l = log();
            EXPECT_NE(l.find("Failed to decode"), std::string::npos) << c.mode << " " << c.text;
        }
        EXPECT_GE(m_bd->get_NumBytes(), 0);
    }

    // The invalid base58 characters leave nothing usable.
    XString bad58("0OIl"), m58("base58");
    EXPECT_FALSE(m_bd->LoadEncoded(bad58, m58));
    EXPECT_NE(log().find("LoadEncoded"), std::string::npos);
}

TEST_F(BinData, LogFrame)
{
    load("AB");
    DataBuffer out;
    EXPECT_TRUE(m_bd->GetBinaryChunk(0, 1, out));
    std::string l = log();
    EXPECT_NE(l.find("GetBinaryChunk"), std::string::npos);
    // A successful call is logged under its method name, but without a "Success." line.
    EXPECT_EQ(l.find("Success."), std::string::npos);
    // This call is part of the test, not just a check of the size: the next line expects it to
    // have left its name in the log.
    EXPECT_EQ(m_bd->get_NumBytes(), 2);
    EXPECT_NE(log().find("NumBytes"), std::string::npos);
}

// The faces carry the life cycle of a public class only.
TEST(BinDataFaces, LifeCycle)
{
    VnBinData a;
    VnString s;
    a.LastErrorText(s);
    // A face that was just constructed already has an implementation, so asking it for its log
    // must not give the null message.
    EXPECT_EQ(std::string(s.getUtf8()).find("m_base is NULL."), std::string::npos);
    a.dispose();
    // After dispose the face still holds an implementation and stays usable, as the inject below
    // shows.
    EXPECT_NE(a.getImpl(), nullptr);

    ClsBinData* other = ClsBinData::createNewCls();
    ASSERT_NE(other, nullptr);
    other->m_data.append("Z", 1);
    // The face takes over the object, and the test never releases it itself. The same holds for
    // the one given to the wide face further down.
    a.inject(other);
    EXPECT_EQ(a.getImpl(), other);
    // The object already held and null change nothing.
    a.inject(other);
    // Injecting the held object again must not free it first, or the face would point at dead
    // memory. The byte count read below goes through that pointer and finds the one byte still
    // there.
    a.inject(nullptr);
    EXPECT_EQ(a.getImpl(), other);
    EXPECT_EQ(other->get_NumBytes(), 1);

    VnBinData* b = VnBinData::createNew();
    ASSERT_NE(b, nullptr);
    delete b;

    VnBinDataW w;
    ClsBinData* third = ClsBinData::createNewCls();
    ASSERT_NE(third, nullptr);
    w.inject(third);
    // The object is disposed of here and the face is destroyed at the end of the test, so the
    // implementation must not be released twice.
    w.dispose();
    VnBinDataW* wb = VnBinDataW::createNew();
    ASSERT_NE(wb, nullptr);
    delete wb;
}
