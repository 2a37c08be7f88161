// Binary content of the Xml object: bytes stored as lined base64 after
// deflate and/or AES, whole subtrees and contents zipped in place, encrypted
// contents and RFC 2047 words. Stored forms are checked against python3
// (base64, zlib) and openssl (AES-128-CBC under the MD5 of the pass phrase).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "xml/AesCrypt.h"
#include "xml/ClsXml.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Lends a std::string to calls that take XString&. A temporary cannot bind to a non-const
// reference, but the conversion operator returns the member x, so Xs(text) can be written directly
// as an argument; it lives until the end of that full expression. Text goes in through c_str(), so
// it ends at the first NUL byte.
struct Xs {
    XString x;
    explicit Xs(const std::string& s) { x.setFromUtf8(s.c_str()); }
    operator XString&() { return x; }
};

// ClsXml objects are given back with deleteSelf rather than delete, so XmlPtr needs its own
// deleter. With it an object is released even when an ASSERT leaves the test early.
struct Release {
    void operator()(ClsXml* p) const
    {
        if (p)
            p->deleteSelf();
    }
};
using XmlPtr = std::unique_ptr<ClsXml, Release>;

// Uses EXPECT because gtest's ASSERT macros need a function returning void. A failed parse is
// therefore recorded while the pointer still goes back to the caller; the test for x keeps a
// failed creation from being dereferenced.
XmlPtr load(const std::string& text)
{
    XmlPtr x(ClsXml::createNewCls());
    EXPECT_TRUE(x && x->LoadXml(Xs(text))) << text;
    return x;
}

// Reads the content of the node x stands on, so the answer changes after FirstChild2 or GetRoot2.
std::string content(ClsXml& x)
{
    XString s;
    x.get_Content(s);
    return s.getUtf8();
}

// Serialises the subtree under the cursor with the XML declaration switched off, then puts the
// caller's setting back. Two results can thus be compared as plain strings whatever EmitXmlDecl
// was, and the object is left as it was found.
std::string compact(ClsXml& x)
{
    bool emit = x.get_EmitXmlDecl();
    x.put_EmitXmlDecl(false);
    StringBuffer sb;
    LogNull log;
    x.getXml(true, sb, log);
    x.put_EmitXmlDecl(emit);
    return sb.getString();
}

std::string lastError(ClsXml& x)
{
    XString s;
    x.get_LastErrorText(s);
    return s.getUtf8();
}

Bytes bytesOf(const DataBuffer& db)
{
    return vorntest::bytesOf(db);
}

// Replaces the buffer's contents. An empty vector may return a null data(), so the append is
// skipped and the cleared buffer stands for the empty payload.
void setDb(DataBuffer& db, const Bytes& b)
{
    db.clear();
    if (!b.empty())
        db.append(b.data(), (unsigned)b.size());
}

// Copies by iterator range, so NUL bytes inside the string are kept.
Bytes strBytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// A 32-bit xorshift generator: the same seed gives the same bytes in each run, so a failure can be
// repeated. The start value wraps modulo 2^32; seed 3 gives 3668339994. The added 7 keeps seed 0
// from starting at zero, a state xorshift cannot leave. The top byte of each state is taken.
Bytes pseudoRandom(size_t n, uint32_t seed)
{
    Bytes v(n);
    uint32_t x = seed * 2654435761u + 7;
    for (auto& b : v) {
        x ^= x << 13; x ^= x >> 17; x ^= x << 5;
        b = (unsigned char)(x >> 24);
    }
    return v;
}

// Builds repetitive text that deflate shrinks well. Each id is the length so far: the first record
// has id 0 and is 43 bytes long, so the second has id 43. The final resize cuts inside a record
// where needed to give exactly n bytes.
Bytes textLike(size_t n)
{
    std::string s;
    while (s.size() < n)
        s += "<record id=\"" + std::to_string(s.size()) + "\">some repeated text</record>\n";
    s.resize(n);
    return strBytes(s);
}

class XmlBinaryTest : public ::testing::Test {
protected:
    // Each test gets its own directory, which the python and openssl helpers fill with fixed file
    // names. A second call of a helper in one test overwrites the files of the first.
    void SetUp() override { dir = vorntest::makeTempDir("xml_binary"); }
    void TearDown() override { vorntest::removeTree(dir); }

    // python3 over the stored text t (a file): prints an expression's value.
    std::string py(const std::string& text, const std::string& expr, bool* ok)
    {
        // The text travels through a file, so its CR LF pairs and other characters need no shell
        // quoting. In the script t is a bytes object, and b64decode skips the line breaks by
        // itself. The expression has to yield a str for sys.stdout.write, which is why callers end
        // it with hex() or decode().
        std::string f = dir + "/stored.txt";
        writeFile(f, strBytes(text));
        std::string script = dir + "/s.py";
        writeFile(script, strBytes("import base64,zlib,sys\nt=open('" + f + "','rb').read()\n"
                                   "sys.stdout.write(" + expr + ")\n"));
        return vorntest::runCommand("python3 '" + script + "'", ok);
    }

    // Base64 (one line) of openssl's AES-128-CBC of data under MD5(pass),
    // IV zero, PKCS#7 padding.
    std::string opensslAes(const Bytes& data, const std::string& pass, bool* ok)
    {
        std::string in = dir + "/plain.bin", pw = dir + "/pw.txt";
        writeFile(in, data);
        writeFile(pw, strBytes(pass));
        // openssl's -K option wants the key in hex, so python hashes the raw bytes of the pass
        // phrase file and prints the digest without a newline that would end up in the command
        // line.
        std::string key = vorntest::runCommand(
            "python3 -c \"import hashlib;print(hashlib.md5(open('" + pw +
                "','rb').read()).hexdigest(),end='')\"",
            ok);
        if (!*ok)
            return "";
        if (pass.empty())
            key = std::string(32, '0');
        // The -w0 option keeps the reference on one line, so callers pass the stored text through
        // stripWs before comparing.
        return vorntest::runCommand("openssl enc -aes-128-cbc -K " + key +
                                        " -iv 00000000000000000000000000000000 -in '" + in +
                                        "' | base64 -w0",
                                    ok);
    }

    // Returns void so that ASSERT_TRUE can be used. A failed open ends only this function, not the
    // calling test. Empty data still creates an empty file, which the commands can then open.
    static void writeFile(const std::string& path, const Bytes& b)
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        if (!b.empty())
            std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }

    std::string dir;
};

// Removes the line breaks of lined base64 so that it can be compared with a one-line reference.
std::string stripWs(const std::string& s)
{
    std::string r;
    for (char c : s)
        if (c != '\r' && c != '\n' && c != ' ' && c != '\t')
            r += c;
    return r;
}

// Every line of lined base64 ends in CR LF; no bare LF.
bool crlfLined(const std::string& s)
{
    // Looks at the byte before each LF; the i == 0 test comes first so that s[-1] is not read.
    // "QUJD\r\n" passes and "QUJD\n" fails. Text without a line break passes too, so the round
    // trip test asks separately for a CR LF in larger contents.
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r'))
            return false;
    return true;
}

struct Payload {
    const char* name;
    Bytes data;
};

// The sizes sit around the 16-byte AES block: nothing, less than a block, exactly one block (which
// PKCS#7 extends by a whole padding block), and many blocks. The two large entries also differ in
// how far deflate can shrink them.
std::vector<Payload> payloads()
{
    return {{"empty", {}},
            {"abc", strBytes("abc")},
            {"one_block", strBytes("0123456789abcdef")},
            {"random_5000", pseudoRandom(5000, 3)},
            {"text_100k", textLike(100000)}};
}

TEST_F(XmlBinaryTest, SetAndGetRoundTripForEveryFlagPair)
{
    for (const auto& p : payloads()) {
        for (int flags = 0; flags < 4; ++flags) {
            // The loop counter serves as two bits: 0 is plain, 1 zipped, 2 encrypted, 3 both.
            // Converting to bool turns the 2 from the second mask into true.
            bool zip = flags & 1, enc = flags & 2;
            SCOPED_TRACE(std::string(p.name) + " zip=" + std::to_string(zip) + " enc=" + std::to_string(enc));
            XmlPtr x = load("<root><data/></root>");
            // Moves x itself from <root> to <data>, so the calls below store to and read from the
            // child.
            ASSERT_TRUE(x->FirstChild2());
            DataBuffer in, out;
            setDb(in, p.data);
            // The pass phrase holds a two-byte and a four-byte UTF-8 character, so both directions
            // must turn it into the same key bytes.
            Xs pw("s\xC3\xA9same \xF0\x9F\x98\x80");
            ASSERT_TRUE(x->SetBinaryContent(in, zip, enc, pw));
            EXPECT_TRUE(bytesOf(in) == p.data);    // the caller's bytes are untouched
            std::string stored = content(*x);
            EXPECT_TRUE(crlfLined(stored));
            // Only random_5000 and text_100k pass this limit. The short payloads may fit on one
            // base64 line, so no line break is demanded of them.
            if (p.data.size() > 100) {
                EXPECT_NE(stored.find("\r\n"), std::string::npos);
            }
            ASSERT_TRUE(x->GetBinaryContent(zip, enc, pw, out)) << lastError(*x);
            EXPECT_TRUE(bytesOf(out) == p.data);

            // The same through a saved and reloaded document.
            // GetXml writes the subtree under the cursor: y stands on <data>.
            XString doc;
            ASSERT_TRUE(x->GetXml(doc));
            XmlPtr y = load(doc.getUtf8());
            DataBuffer out2;
            ASSERT_TRUE(y->GetBinaryContent(zip, enc, pw, out2));
            EXPECT_TRUE(bytesOf(out2) == p.data);
        }
    }
}

// Compares the stored text with independent tools. A round trip alone would also pass if writing
// and reading shared the same mistake.
TEST_F(XmlBinaryTest, StoredFormsMatchPythonAndOpenssl)
{
    Bytes data = textLike(3000);
    DataBuffer in;
    setDb(in, data);
    Xs none(""), pw("correct horse");
    bool ok = false;

    XmlPtr x = load("<a/>");
    ASSERT_TRUE(x->SetBinaryContent(in, false, false, none));
    std::string plain = content(*x);
    std::string f0 = dir + "/data.bin";
    writeFile(f0, data);
    EXPECT_EQ(stripWs(plain), vorntest::runCommand("base64 -w0 < '" + f0 + "'", &ok));
    EXPECT_EQ(py(plain, "base64.b64decode(t).hex()", &ok), vorntest::toHex(data));

    ASSERT_TRUE(x->SetBinaryContent(in, true, false, none));
    std::string zipped = content(*x);
    // Window bits of -15 tell zlib to expect raw deflate, without the zlib header and checksum.
    // Data stored with that wrapper would fail here.
    EXPECT_EQ(py(zipped, "zlib.decompress(base64.b64decode(t),-15).hex()", &ok), vorntest::toHex(data));
    EXPECT_TRUE(ok);

    // Encryption is deterministic (fixed zero IV) and equals openssl's.
    for (const std::string& pass : {std::string("correct horse"), std::string("")}) {
        SCOPED_TRACE("pass '" + pass + "'");
        Xs p(pass);
        ASSERT_TRUE(x->SetBinaryContent(in, false, true, p));
        std::string enc = stripWs(content(*x));
        std::string ref = opensslAes(data, pass, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(enc, ref);
        // Storing the same bytes again under the same pass phrase has to give the same text; a
        // random IV would break this as well as the comparison with openssl.
        ASSERT_TRUE(x->SetBinaryContent(in, false, true, p));
        EXPECT_EQ(stripWs(content(*x)), enc);
    }

    // Compress first, then encrypt: the openssl decryption inflates.
    ASSERT_TRUE(x->SetBinaryContent(in, true, true, pw));
    std::string both = content(*x);
    std::string f = dir + "/both.bin";
    DataBuffer raw;
    // openssl reads ciphertext as bytes here, so the stored base64 is decoded before it goes into
    // the file.
    raw.appendEncoded(both.c_str(), "base64");
    writeFile(f, bytesOf(raw));
    // printf %s adds no newline, so the hash covers the phrase alone. md5sum prints more than the
    // digest; cut keeps its 32 hex digits, and stripWs removes the newline that cut leaves.
    std::string key = vorntest::runCommand("printf %s 'correct horse' | md5sum | cut -c1-32", &ok);
    key = stripWs(key);
    // The pipeline decrypts first and inflates second. It can give back the data only if
    // SetBinaryContent zipped before it encrypted.
    std::string hex = vorntest::runCommand(
        "openssl enc -d -aes-128-cbc -K " + key + " -iv 00000000000000000000000000000000 -in '" + f +
            "' | python3 -c \"import sys,zlib;print(zlib.decompress(sys.stdin.buffer.read(),-15).hex(),end='')\"",
        &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(hex, vorntest::toHex(data));
}

TEST_F(XmlBinaryTest, WrongKeysAndCorruptContentFail)
{
    DataBuffer in;
    setDb(in, textLike(2000));
    Xs pw("right"), wrong("wrong"), none("");

    // Separates how the content is written from how it is read, so a row can mismatch the two.
    // Writing uses the phrase "right" in each row; readPw applies to the read. In the last row the
    // phrase is the right one, but the content was not encrypted.
    struct Case {
        const char* name;
        bool zip, enc;      // how it was stored
        bool unzip, dec;    // how it is read
        const char* readPw;
    };
    const Case cases[] = {
        {"wrong pass phrase", false, true, false, true, "wrong"},
        {"wrong pass phrase, zipped", true, true, true, true, "wrong"},
        {"unzip of unzipped data", false, false, true, false, ""},
        {"decrypt of plain data", false, false, false, true, "right"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XmlPtr x = load("<a/>");
        ASSERT_TRUE(x->SetBinaryContent(in, c.zip, c.enc, pw));
        std::string before = content(*x);
        DataBuffer out;
        // Old bytes are put into the output so that the size check below shows a failed read
        // empties the buffer instead of leaving stale data for the caller.
        out.append("stale", 5);
        Xs rp(c.readPw);
        EXPECT_FALSE(x->GetBinaryContent(c.unzip, c.dec, rp, out));
        EXPECT_EQ(out.getSize(), 0u);
        std::string err = lastError(*x);
        // Either message is accepted because the step that notices can differ: a wrong key may by
        // chance leave valid padding, and then it is the inflate step that fails.
        EXPECT_TRUE(err.find("Failed to decrypt data") != std::string::npos ||
                    err.find("Failed to inflate data") != std::string::npos)
            << err;
        // Reading must not alter the node, even when it fails.
        EXPECT_EQ(content(*x), before);
    }

    // Content that is not base64 of anything useful.
    XmlPtr x = load("<a>@@@@ not base64 @@@@</a>");
    DataBuffer out;
    EXPECT_FALSE(x->GetBinaryContent(true, false, none, out));
    // No content at all is simply empty.
    XmlPtr e = load("<a/>");
    // Empty content succeeds before any decrypting or inflating could complain, although both
    // flags are set.
    EXPECT_TRUE(e->GetBinaryContent(true, true, pw, out));
    EXPECT_EQ(out.getSize(), 0u);
}

TEST_F(XmlBinaryTest, ZipTreeAndUnzipTreeRestoreTheSubtree)
{
    const std::string doc =
        "<root><item kind=\"box\" n=\"3\">head text"
        "<a x=\"1\">alpha &amp; omega</a>"
        "<b><c>deep \xF0\x9F\x98\x80 \xE2\x82\xAC</c><d/></b>"
        "<e>last</e></item><other>kept</other></root>";
    XmlPtr x = load(doc);
    std::string before = compact(*x);
    // The whole document was serialised from the root just before this move; itemBefore is taken
    // after it and covers <item> alone. Each is compared later with the cursor on the matching
    // node.
    ASSERT_TRUE(x->FirstChild2());
    std::string itemBefore = compact(*x);
    ASSERT_TRUE(x->ZipTree()) << lastError(*x);
    EXPECT_EQ(x->get_NumChildren(), 0);
    EXPECT_TRUE(x->get_Cdata());
    EXPECT_EQ(x->get_NumAttributes(), 2);   // the attributes stay on the node
    std::string zipped = content(*x);
    EXPECT_TRUE(crlfLined(zipped));

    // The compressed text is the node itself, attributes and all.
    bool ok = false;
    std::string text = py(zipped, "zlib.decompress(base64.b64decode(t),-15).decode()", &ok);
    ASSERT_TRUE(ok);
    // Line breaks may come before the node, so the tag must sit at the first character that is
    // neither CR nor LF. Finding it there proves that nothing else precedes it.
    EXPECT_EQ(text.find("<item kind=\"box\" n=\"3\">"), text.find_first_not_of("\r\n")) << text;
    EXPECT_NE(text.find("deep \xF0\x9F\x98\x80"), std::string::npos);

    // Saved with a CDATA section and reloaded, it still unzips.
    XString saved;
    ASSERT_TRUE(x->GetXml(saved));
    EXPECT_NE(std::string(saved.getUtf8()).find("<![CDATA["), std::string::npos);
    XmlPtr y = load(saved.getUtf8());    // its root is <item>
    ASSERT_TRUE(y->UnzipTree()) << lastError(*y);
    EXPECT_TRUE(y->get_Cdata());
    // Unzipping leaves the CDATA flag on, and the head text would be written as a CDATA section.
    // The source document had none, so the flag is cleared before the comparison.
    y->put_Cdata(false);
    EXPECT_EQ(compact(*y), itemBefore);

    ASSERT_TRUE(x->UnzipTree()) << lastError(*x);
    EXPECT_EQ(x->get_NumChildren(), 3);
    EXPECT_EQ(content(*x), "head text");
    x->put_Cdata(false);
    // x still stands on <item>; it has to return to the root because before was taken there.
    x->GetRoot2();
    EXPECT_EQ(compact(*x), before);
}

TEST_F(XmlBinaryTest, ZipTreeAtTheRootWritesTheDeclaration)
{
    XmlPtr x = load("<?xml version=\"1.0\" encoding=\"utf-8\"?><r><a>1</a><b>2</b></r>");
    // The setting is off, yet the zipped text must begin with the declaration at offset 0: ZipTree
    // at the root does not follow EmitXmlDecl.
    x->put_EmitXmlDecl(false);
    ASSERT_TRUE(x->ZipTree());
    bool ok = false;
    std::string text = py(content(*x), "zlib.decompress(base64.b64decode(t),-15).decode()", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(text.find("<?xml"), 0u) << text;
    ASSERT_TRUE(x->UnzipTree());
    EXPECT_EQ(x->get_NumChildren(), 2);
}

TEST_F(XmlBinaryTest, UnzipTreeRejectsBadContent)
{
    struct Case {
        const char* name;
        std::string content;
        const char* error;
    };
    // Raw deflate of "<x>" cut before its end, and of text that is no XML.
    bool ok = false;
    // Compresses 50 repeated elements and keeps the first half of the stream. The base64 is valid
    // and the deflate data begins correctly, so the failure has to come from the missing end.
    std::string cut = vorntest::runCommand(
        "python3 -c \"import zlib,base64;c=zlib.compressobj(6,zlib.DEFLATED,-15);"
        "d=c.compress(b'<x><y>long enough text to matter</y></x>'*50)+c.flush();"
        "print(base64.b64encode(d[:len(d)//2]).decode(),end='')\"",
        &ok);
    ASSERT_TRUE(ok);
    // A deflate stream of no bytes is complete and valid. It inflates to nothing, so UnzipTree
    // gets as far as the XML parser and fails there, with a different message from the other two
    // rows.
    std::string empty = vorntest::runCommand(
        "python3 -c \"import zlib,base64;c=zlib.compressobj(6,zlib.DEFLATED,-15);"
        "print(base64.b64encode(c.compress(b'')+c.flush()).decode(),end='')\"",
        &ok);
    ASSERT_TRUE(ok);
    const Case cases[] = {
        {"not base64 of deflate", "bm90IGRlZmxhdGUgYXQgYWxs", "Failed to inflate data"},
        {"truncated deflate", cut, "Failed to inflate data"},
        {"deflate of nothing", empty, "Failed to parse unzipped XML"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XmlPtr x = load("<r><z/></r>");
        ASSERT_TRUE(x->FirstChild2());
        ASSERT_TRUE(x->put_ContentUtf8(c.content.c_str()));
        EXPECT_FALSE(x->UnzipTree());
        EXPECT_NE(lastError(*x).find(c.error), std::string::npos) << lastError(*x);
        // A refused UnzipTree leaves the content alone, which is also what lets UnzipContent be
        // tried on the same node below.
        EXPECT_EQ(content(*x), c.content);
        EXPECT_EQ(x->get_NumChildren(), 0);
        // Valid deflate of nothing is a proper (empty) content.
        bool inflates = std::string(c.error) != "Failed to inflate data";
        // UnzipContent needs no XML, so its result depends on the inflate step alone: false for
        // the first two rows, whose content stays, and true for the third, whose content becomes
        // empty.
        EXPECT_EQ(x->UnzipContent(), inflates);
        EXPECT_EQ(content(*x), inflates ? "" : c.content);
    }
    XmlPtr e = load("<r/>");
    // A node without content has nothing to unzip, and both calls count that as success.
    EXPECT_TRUE(e->UnzipTree());
    EXPECT_TRUE(e->UnzipContent());
}

TEST_F(XmlBinaryTest, ZipContentAndUnzipContentByteForByte)
{
    // A single byte, text with two-, three- and four-byte UTF-8 characters, and 20004 bytes that
    // shrink strongly.
    const std::string texts[] = {"x", "caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x82\xAC",
                                 std::string(20000, 'q') + "tail"};
    for (const std::string& t : texts) {
        SCOPED_TRACE(t.substr(0, 20));
        XmlPtr x = load("<a/>");
        ASSERT_TRUE(x->put_ContentUtf8(t.c_str()));
        ASSERT_TRUE(x->ZipContent());
        EXPECT_TRUE(x->get_Cdata());
        bool ok = false;
        EXPECT_EQ(py(content(*x), "zlib.decompress(base64.b64decode(t),-15).hex()", &ok),
                  vorntest::toHex(strBytes(t)));
        ASSERT_TRUE(x->UnzipContent());
        EXPECT_EQ(content(*x), t);
        // UnzipContent restores the text but does not clear the CDATA flag that ZipContent set.
        EXPECT_TRUE(x->get_Cdata());
    }
    XmlPtr e = load("<a/>");
    EXPECT_TRUE(e->ZipContent());
    EXPECT_EQ(content(*e), "");
}

TEST_F(XmlBinaryTest, EncryptAndDecryptContent)
{
    const std::string t = "secret \xF0\x9F\x98\x80 text";
    Xs pw("pw"), wrong("pW");
    XmlPtr x = load("<a/>");
    EXPECT_TRUE(x->EncryptContent(pw));   // nothing to encrypt
    EXPECT_EQ(content(*x), "");

    ASSERT_TRUE(x->put_ContentUtf8(t.c_str()));
    ASSERT_TRUE(x->EncryptContent(pw));
    std::string enc = content(*x);
    bool ok = false;
    EXPECT_EQ(stripWs(enc), opensslAes(strBytes(t), "pw", &ok));
    EXPECT_TRUE(ok);

    EXPECT_FALSE(x->DecryptContent(wrong));
    EXPECT_NE(lastError(*x).find("Failed to decrypt data"), std::string::npos);
    // The failed attempt must keep the ciphertext; the decryption with the right phrase on the
    // next line depends on it.
    EXPECT_EQ(content(*x), enc);
    ASSERT_TRUE(x->DecryptContent(pw));
    EXPECT_EQ(content(*x), t);

    // Ciphertext that is not whole blocks.
    ASSERT_TRUE(x->put_ContentUtf8("YWJj"));
    // "YWJj" is base64 for the three bytes "abc". AES-CBC works on 16-byte blocks, so this is
    // refused and the content stays.
    EXPECT_FALSE(x->DecryptContent(pw));
    EXPECT_EQ(content(*x), "YWJj");
}

TEST_F(XmlBinaryTest, EncodedWordsAndDecodeContent)
{
    DataBuffer data;
    // Ten ISO-8859-1 bytes, in which E9 and E8 are single accented letters and not valid UTF-8.
    // They must reach the encoded word unconverted.
    data.append("caf\xE9 cr\xE8me", 10);
    Xs cs("iso-8859-1");
    XmlPtr x = load("<a>kept</a>");
    DataBuffer none;
    // Encoding an empty buffer is refused, and the existing content survives.
    EXPECT_FALSE(x->QEncodeContent(cs, none));
    EXPECT_EQ(content(*x), "kept");

    struct Case {
        const char* name;
        bool q;
        const char* marker;
    };
    for (const Case& c : {Case{"Q", true, "?Q?"}, Case{"B", false, "?B?"}}) {
        SCOPED_TRACE(c.name);
        // Both passes use the same node, so the B words replace the Q words of the first pass.
        ASSERT_TRUE(c.q ? x->QEncodeContent(cs, data) : x->BEncodeContent(cs, data));
        std::string words = content(*x);
        EXPECT_EQ(words.find("=?iso-8859-1"), 0u) << words;
        EXPECT_NE(words.find(c.marker), std::string::npos);
        DataBuffer out;
        out.append(">", 1);   // DecodeContent appends
        ASSERT_TRUE(x->DecodeContent(out));
        // 3e is the ">" put in beforehand; it must still stand in front of the decoded bytes.
        EXPECT_EQ(vorntest::hexOf(out), "3e" + vorntest::hexOf(data));
        // python's decoder agrees on the bytes.
        bool ok = false;
        std::string ref = vorntest::runCommand(
            "python3 -c \"import email.header,sys;print(email.header.decode_header(sys.argv[1])[0][0].hex(),end='')\" '" +
                words + "'",
            &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(ref, vorntest::hexOf(data));
    }

    XmlPtr p = load("<a>plain text, no words</a>");
    DataBuffer out;
    ASSERT_TRUE(p->DecodeContent(out));
    EXPECT_EQ(std::string((const char*)out.getData2(), out.getSize()), "plain text, no words");
}

TEST_F(XmlBinaryTest, DecodeEntities)
{
    XmlPtr x = load("<a>unchanged</a>");
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"&lt;b&gt; &amp; &quot;q&quot; &apos;", "<b> & \"q\" '"},
        {"&#65;&#x42;&#233;", "AB\xC3\xA9"},
        {"&nbsp;&eacute;", " \xC3\xA9"},    // the decoder's nbsp is a plain space
        {"no entities", "no entities"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        XString out;
        ASSERT_TRUE(x->DecodeEntities(Xs(c.in), out));
        EXPECT_EQ(std::string(out.getUtf8()), c.out);
    }
    // DecodeEntities works on its argument and leaves the node's own content out of it.
    EXPECT_EQ(content(*x), "unchanged");
}

TEST_F(XmlBinaryTest, FileFormsRoundTrip)
{
    Bytes data = pseudoRandom(70000, 8);
    std::string in = dir + "/in.bin", out = dir + "/out.bin";
    writeFile(in, data);
    XmlPtr x = load("<a/>");
    Xs pw("file pw");
    ASSERT_TRUE(x->SetBinaryContentFromFile(Xs(in), true, true, pw)) << lastError(*x);
    // The log is checked after a successful call, so it must record the byte count there too and
    // not just on errors.
    EXPECT_NE(lastError(*x).find("numBytes"), std::string::npos);
    ASSERT_TRUE(x->SaveBinaryContent(Xs(out), true, true, pw)) << lastError(*x);
    EXPECT_TRUE(vorntest::readFile(out) == data);

    // Three separate causes of failure: a source that does not exist, a target directory that does
    // not exist, and a wrong pass phrase. The last one uses a new target name, so the path is not
    // what fails.
    EXPECT_FALSE(x->SetBinaryContentFromFile(Xs(dir + "/missing.bin"), false, false, pw));
    EXPECT_FALSE(x->SaveBinaryContent(Xs(dir + "/no/such/dir/out.bin"), true, true, pw));
    EXPECT_FALSE(x->SaveBinaryContent(Xs(out + "2"), true, true, Xs("other")));
}

TEST(AesCrypt, DefaultsAndKeyDerivation)
{
    AesCrypt a;
    DataBuffer key, iv;
    a.getKey(key);
    a.getIV(iv);
    EXPECT_EQ(vorntest::hexOf(key), std::string(32, '0'));
    EXPECT_EQ(vorntest::hexOf(iv), std::string(32, '0'));
    EXPECT_EQ(a.getKeyLength(), 128);
    EXPECT_EQ(a.getPaddingScheme(), 0);
    EXPECT_EQ(a.getCipherMode(), 0);

    // MD5("abc") || MD5(base64("abc") = "YWJj").
    a.setPassPhrase("abc");
    a.getKey(key);
    bool ok = false;
    // The derived key is two MD5 digests in a row, 32 bytes or 64 hex digits. Its first 16 bytes
    // are the MD5 of the phrase alone, the same key that opensslAes gives to AES-128.
    std::string ref = vorntest::runCommand(
        "python3 -c \"import hashlib;print(hashlib.md5(b'abc').hexdigest()+hashlib.md5(b'YWJj').hexdigest(),end='')\"",
        &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(vorntest::hexOf(key), ref);

    // An empty pass phrase leaves the key; setKey forgets the phrase.
    a.setPassPhrase("");
    a.getKey(key);
    EXPECT_EQ(vorntest::hexOf(key), ref);
    unsigned char k[3] = {1, 2, 3};
    // A phrase is set first so that there is something to forget; getPassPhrase must then return
    // an empty string after setKey.
    a.setPassPhrase("x");
    a.setKey(k, 3);
    StringBuffer phrase;
    a.getPassPhrase(phrase);
    EXPECT_EQ(phrase.getSize(), 0u);

    DataBuffer empty, out;
    // The byte already in the output must go. Empty input gives empty output, not the full padding
    // block that PKCS#7 would add.
    out.append("x", 1);
    EXPECT_TRUE(a.encrypt(empty, out));
    EXPECT_EQ(out.getSize(), 0u);
}

}  // namespace

TEST_F(XmlBinaryTest, RawBytesFormReadsExactlyCountBytes)
{
    // Six bytes of which four are passed: 00 FF 10 20. The leading zero would end any handling
    // that treats the data as a C string, and reading past the count would bring in 7F or 80.
    const unsigned char bytes[] = {0x00, 0xFF, 0x10, 0x20, 0x7F, 0x80};
    Xs pw("pw");
    for (int flags = 0; flags < 4; ++flags) {
        bool zip = flags & 1, enc = flags & 2;
        SCOPED_TRACE("zip=" + std::to_string(zip) + " enc=" + std::to_string(enc));
        XmlPtr x = load("<root><data/></root>");
        ASSERT_TRUE(x->FirstChild2());
        // Only the first four bytes are the caller's payload.
        ASSERT_TRUE(x->SetBinaryContent2(bytes, 4, zip, enc, pw)) << lastError(*x);
        DataBuffer out;
        ASSERT_TRUE(x->GetBinaryContent(zip, enc, pw, out));
        EXPECT_TRUE(bytesOf(out) == Bytes(bytes, bytes + 4));
    }
    XmlPtr x = load("<root/>");
    // A null pointer is refused when bytes are promised, but accepted with a count of 0 at the end
    // of the test.
    EXPECT_FALSE(x->SetBinaryContent2(nullptr, 3, false, false, pw));
    // The count is an unsigned long, which has 32 bits on Windows and cannot hold 2^32 there.
    // Where it is wider, the value must be refused: cut to 32 bits it would become 0 and look like
    // an empty payload.
    if (sizeof(unsigned long) > 4) {
        EXPECT_FALSE(x->SetBinaryContent2(bytes, 0x100000000UL, false, false, pw));
        EXPECT_NE(lastError(*x).find("Byte count too large."), std::string::npos);
    }
    EXPECT_TRUE(x->SetBinaryContent2(nullptr, 0, false, false, pw));
}
