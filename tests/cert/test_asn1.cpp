// The ASN.1 tree, its BER/DER codec and XML form, and OIDs: structures made
// by openssl decode and re-encode to the same bytes; hostile input fails
// with a log entry in bounded time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingLog.h"
#include "VornTestSupport.h"
#include "cert/Asn1.h"
#include "cert/AsnItem.h"
#include "cert/Der.h"
#include "cert/Oid.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/vnHash.h"
#include "pubkey/VornMp.h"
#include "xml/ClsXml.h"

using vorntest::fromHex;

namespace {

// The caller owns the returned tree and has to release it, which the tests do by wrapping it in an
// Asn1Owner. Null means the decode failed. On success, used holds the number of bytes consumed, so
// comparing it with der.size() shows whether trailing bytes were left over.
Asn1* decode(const std::vector<unsigned char>& der, unsigned& used, LogBase& log)
{
    return Asn1::DecodeToAsn(der.data(), (unsigned)der.size(), used, log);
}

// Passes false for the reemit flag, so the result has definite lengths even when the tree came
// from indefinite BER. It uses EXPECT because the fatal ASSERT macros need a function returning
// void; a failed encode is reported and the hex of whatever reached out is still returned.
std::string reencode(Asn1* a)
{
    DataBuffer out;
    LogNull log;
    EXPECT_TRUE(a->EncodeToDer(out, false, log));
    return vorntest::hexOf(out);
}

}  // namespace

TEST(Oid, DottedAndDerFormsAgree)
{
    struct Case {
        const char* dotted;
        // Content octets without the 06 tag and length. The first two arcs share one number, 40 *
        // first + second: 1.2 gives 42, or 2a. Under 2 the second arc may exceed 39, so 2.999
        // gives 1079, which is 8 * 128 + 55 and needs two base-128 octets, 88 37.
        const char* der;
    } cases[] = {
        { "1.2.840.113549.1.1.1", "2a864886f70d010101" },
        { "1.3.132.0.34", "2b81040022" },
        { "2.16.840.1.101.3.4.2.1", "608648016503040201" },
        { "0.9.2342.19200300.100.1.25", "0992268993f22c640119" },
        { "2.999.3", "883703" },
    };
    for (const Case& c : cases) {
        Oid oid;
        ASSERT_TRUE(oid.setByString(c.dotted)) << c.dotted;
        DataBuffer der;
        ASSERT_TRUE(oid.getDer(der));
        EXPECT_EQ(vorntest::hexOf(der), c.der) << c.dotted;
        Oid back;
        std::vector<unsigned char> bytes = fromHex(c.der);
        ASSERT_TRUE(back.setByDer(bytes.data(), (unsigned)bytes.size()));
        StringBuffer text;
        back.getString(text);
        EXPECT_STREQ(text.getString(), c.dotted);
        StringBuffer dotted;
        ASSERT_TRUE(Oid::derToDotted(bytes.data(), (unsigned)bytes.size(), dotted));
        EXPECT_STREQ(dotted.getString(), c.dotted);
    }
}

TEST(Oid, ArcsOfAnySizeConvertAndBadTextFails)
{
    // A UUID arc under 2.25 needs 128 bits.
    const char* uuid = "2.25.329800735698586629295641978511506172918";
    DataBuffer der;
    ASSERT_TRUE(Oid::dottedToDer(uuid, der));
    StringBuffer back;
    ASSERT_TRUE(Oid::derToDotted(der.getData2(), der.getSize(), back));
    EXPECT_STREQ(back.getString(), uuid);

    Oid oid;
    // One arc alone cannot be encoded, the first arc may not exceed 2, and under 0 or 1 the second
    // stops at 39, since 1.40 would give 80, the same number as 2.0. Empty arcs and letters fail
    // too. The last entry is 2 to the 32nd, one more than a 32-bit arc holds; setByString refuses
    // it although dottedToDer above takes a 128-bit arc.
    for (const char* bad : { "", "1", "3.1", "1.40", "1..2", "1.2.", "a.b", "1.2.4294967296" })
        EXPECT_FALSE(oid.setByString(bad)) << bad;
    std::vector<unsigned char> cut = fromHex("2a86");  // last octet continues
    EXPECT_FALSE(oid.setByDer(cut.data(), (unsigned)cut.size()));

    unsigned arcs[] = { 1, 2, 3 };
    // The array has three elements, so a count of 11 has to be rejected before the arcs are read.
    // The Oid is then empty, and the valid call after it shows that the object can still be
    // filled.
    oid.setByLongs(arcs, 11);
    EXPECT_TRUE(oid.isEmpty());
    oid.setByLongs(arcs, 3);
    EXPECT_TRUE(oid.equalsString("1.2.3"));
}

TEST(Oid, HashRegistryNamesDigestInfoOids)
{
    struct Case {
        int id;
        const char* oid;
    } cases[] = { { 1, "1.3.14.3.2.26" },          { 2, "2.16.840.1.101.3.4.2.2" },
                  { 3, "2.16.840.1.101.3.4.2.3" }, { 4, "1.2.840.113549.2.2" },
                  { 5, "1.2.840.113549.2.5" },     { 7, "2.16.840.1.101.3.4.2.1" } };
    for (const Case& c : cases) {
        Oid oid;
        ASSERT_TRUE(_vnHash::getPkcs1Oid(c.id, oid)) << c.id;
        StringBuffer sb;
        oid.getString(sb);
        EXPECT_STREQ(sb.getString(), c.oid);
        EXPECT_EQ(_vnHash::oidToHashAlg(sb), c.id);
    }
    // An id without a DigestInfo OID must return false and leave the output alone. The preset
    // 1.2.3 makes a stray write visible, which an empty Oid might not.
    Oid untouched;
    untouched.setByString("1.2.3");
    for (int id : { 0, 6, 8, 13, 99 })
        EXPECT_FALSE(_vnHash::getPkcs1Oid(id, untouched)) << id;
    EXPECT_TRUE(untouched.equalsString("1.2.3"));
}

// A SubjectPublicKeyInfo written by openssl decodes into the expected shape
// and re-encodes to identical bytes.
TEST(Asn1, OpensslKeyRoundTrips)
{
    bool ok = false;
    std::string dir = vorntest::makeTempDir("vn-asn1");
    vorntest::runCommand("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + dir +
                             "/k.pem 2>/dev/null && openssl pkey -in " + dir + "/k.pem -pubout -outform DER -out " +
                             dir + "/pub.der",
                         &ok);
    if (!ok) {
        vorntest::removeTree(dir);
        GTEST_SKIP() << "no openssl";
    }
    std::vector<unsigned char> der = vorntest::readFile(dir + "/pub.der");
    // Cleaned up before the first ASSERT, because a failing ASSERT leaves the test at once and
    // would strand the directory with the private key in it.
    vorntest::removeTree(dir);
    // 91 is 2 octets of outer header, 21 for the algorithm SEQUENCE (2 + 9 + 10 for its two OIDs)
    // and 68 for the BIT STRING (2 + 1 unused-bits octet + 65).
    ASSERT_EQ(der.size(), 91u);
    RecordingLog log;
    unsigned used = 0;
    Asn1Owner root(decode(der, used, log));
    ASSERT_TRUE(root);
    EXPECT_EQ(used, der.size());
    ASSERT_TRUE(root->isSequence());
    ASSERT_EQ(root->numAsnParts(), 2);
    Asn1* alg = root->getAsnPart(0);
    StringBuffer oid;
    ASSERT_TRUE(alg->getAsnPart(0)->GetOid(oid));
    EXPECT_STREQ(oid.getString(), "1.2.840.10045.2.1");
    oid.clear();
    alg->getAsnPart(1)->GetOid(oid);
    EXPECT_STREQ(oid.getString(), "1.2.840.10045.3.1.7");
    DataBuffer bits;
    ASSERT_TRUE(root->getAsnPart(1)->getBitString(bits));
    // The unused-bits octet is not part of the returned data. What remains is an uncompressed
    // P-256 point: the octet 04 and two 32-octet coordinates.
    EXPECT_EQ(bits.getSize(), 65u);
    EXPECT_EQ(reencode(root.get()), vorntest::toHex(der));
}

TEST(Asn1, IntegersAndBuildersGiveMinimalDer)
{
    struct Case {
        int v;
        const char* der;
    } cases[] = { { 0, "020100" }, { 127, "02017f" }, { 128, "02020080" }, { -1, "0201ff" },
                  { -129, "0202ff7f" }, { 65537, "0203010001" } };
    // INTEGER is two's complement in the fewest octets. 127 fits in 7f, but 128 is 80 with its top
    // bit set and would read as -128, so it becomes 00 80. In the same way -129 needs ff 7f, while
    // -1 is just ff.
    for (const Case& c : cases) {
        Asn1Owner a(Asn1::newInteger(c.v));
        EXPECT_EQ(reencode(a.get()), c.der) << c.v;
    }
    // Leading zeros are dropped first, leaving ff01; its top bit is set, so one zero octet goes
    // back in front and the content is three octets long.
    std::vector<unsigned char> mag = fromHex("0000ff01");
    Asn1Owner u(Asn1::newUnsignedInteger2(mag.data(), (unsigned)mag.size()));
    EXPECT_EQ(reencode(u.get()), "020300ff01");
    std::vector<unsigned char> zeros = fromHex("0000");
    // A magnitude of nothing but zeros gives null, not an INTEGER of value 0, so a caller has to
    // handle null here.
    EXPECT_EQ(Asn1::newUnsignedInteger2(zeros.data(), 2), nullptr);

    // Twenty hex digits make ten octets, more than a 64-bit integer can hold. With the sign octet
    // the length is 11, or 0b.
    _vnMpInt big;
    ASSERT_EQ(mp_read_radix(big, "80000000000000000000", 16), MP_OKAY);
    LogNull log;
    Asn1Owner m(Asn1::newMpInt(big, log));
    EXPECT_EQ(reencode(m.get()), "020b0080000000000000000000");

    // SET elements come out in DER order whatever the order they were added.
    Asn1Owner set(Asn1::newSet());
    // The new parts are handed to the set, and just the set is released here. Sorting compares the
    // encodings: 020101 comes before 020105, and both come before 0500.
    set->AppendPart(Asn1::newInteger(5));
    set->AppendPart(Asn1::newInteger(1));
    set->AppendPart(Asn1::newNull());
    EXPECT_EQ(reencode(set.get()), "31080201010201050500");
}

TEST(Asn1, BerIndefiniteAndConstructedStringsAreRead)
{
    // SEQUENCE (indefinite) { OCTET STRING (constructed, indefinite) { "ab", "c" } }
    std::vector<unsigned char> ber = fromHex("3080 2480 04026162 040163 0000 0000");
    LogNull log;
    unsigned used = 0;
    Asn1Owner root(decode(ber, used, log));
    ASSERT_TRUE(root);
    EXPECT_EQ(used, ber.size());
    // The content of a constructed string is its segments joined in order, here "ab" and "c",
    // without their inner headers.
    DataBuffer content;
    ASSERT_TRUE(root->getAsnPart(0)->getAsnContent(content));
    EXPECT_EQ(std::string((const char*)content.getData2(), content.getSize()), "abc");
    // DER output uses definite lengths; reemitIndefinite keeps the BER form.
    EXPECT_EQ(reencode(root.get()), "3009240704026162040163");
    // For this to match the input, a decoded node has to remember that its length was indefinite.
    // In the definite form above, the string still keeps its constructed tag 24 and its two
    // segments; what changes is the lengths and the end-of-contents octets.
    DataBuffer again;
    ASSERT_TRUE(root->EncodeToDer(again, true, log));
    EXPECT_EQ(vorntest::hexOf(again), vorntest::toHex(ber));
}

// Each malformed input gives null and an error entry.
TEST(Asn1, MalformedInputFailsWithALogEntry)
{
    // The cases break different rules. 300a promises ten octets where two follow. In 3003020501
    // the child claims five octets with one left in its parent. 85 announces five length octets
    // and is refused for that count, though their value is just 1. ffffffff would wrap if a header
    // size were added to it in 32 bits. 30020000 has end-of-contents octets inside a definite
    // length, where nothing is open for them to close.
    struct Case {
        const char* name;
        std::string hex;
    } cases[] = {
        { "empty", "" },
        { "header only", "30" },
        { "length past end", "300a0201" },
        { "child past parent", "3003020501" },
        { "five-octet length", "3085000000000102" },
        { "reserved length", "30ff" },
        { "indefinite primitive", "0480" },
        { "missing end-of-contents", "30800201010201" },
        { "huge length", "3084ffffffff" },
        { "stray end-of-contents", "30020000" },
    };
    for (const Case& c : cases) {
        RecordingLog log;
        // For the empty case data() may be a null pointer, so the decoder also has to cope with
        // null and size 0.
        std::vector<unsigned char> der = fromHex(c.hex);
        unsigned used = 0;
        Asn1* a = Asn1::DecodeToAsn(der.data(), (unsigned)der.size(), used, log);
        EXPECT_EQ(a, nullptr) << c.name;
        // Reached when a bad input decodes after all: the check above does not stop the test, so
        // the tree is released here to avoid a leak.
        if (a)
            a->decRefCount();
        EXPECT_FALSE(log.errors.empty()) << c.name;
    }
}

TEST(Asn1, DeepNestingIsRefused)
{
    // 10,000 nested SEQUENCEs, definite and indefinite.
    std::vector<unsigned char> indef;
    // The 10,000 headers are matched by 10,000 end-of-contents pairs, so the input is well formed
    // and depth is the sole reason to refuse it.
    for (int i = 0; i < 10000; ++i) {
        indef.push_back(0x30);
        indef.push_back(0x80);
    }
    for (int i = 0; i < 10000; ++i) {
        indef.push_back(0);
        indef.push_back(0);
    }
    // Built from the inside out, because a definite header needs the size of what it encloses. The
    // core is a NULL, and each pass wraps the previous result in class 0, constructed, tag 16,
    // which is a SEQUENCE (30).
    std::vector<unsigned char> def(2, 0);
    def = { 0x05, 0x00 };
    for (int i = 0; i < 10000; ++i) {
        std::vector<unsigned char> outer;
        DataBuffer hdr;
        Der::appendHeader(0, true, 16, (unsigned)def.size(), hdr);
        outer.assign(hdr.getData2(), hdr.getData2() + hdr.getSize());
        outer.insert(outer.end(), def.begin(), def.end());
        def.swap(outer);
    }
    for (auto* input : { &indef, &def }) {
        RecordingLog log;
        unsigned used = 0;
        EXPECT_EQ(Asn1::DecodeToAsn(input->data(), (unsigned)input->size(), used, log), nullptr);
        // The exact message is checked so that a refusal for another reason, such as a bad length,
        // does not pass.
        EXPECT_TRUE(log.has("E:ASN.1 nesting is too deep"));
    }
}

// The XML form of a structure converts back to the same DER.
TEST(Asn1, XmlFormRoundTrips)
{
    // SEQUENCE { OID, [0] { INTEGER }, BIT STRING (4 unused bits), UTF8String,
    //            PrintableString with a control character, BOOLEAN, [1] primitive }
    std::vector<unsigned char> der =
        fromHex("3027 06032a0304 a003020107 030204f0 0c03c3a96b 130201ff 0101ff 8102abcd 0500 1a03617e3c");
    // The outer length is set from the real byte count: 5 + 5 + 4 + 5 + 4 + 3 + 4 + 2 + 5 = 37, or
    // 25 hex, replaces the 27 in the literal. One octet is enough as long as the content stays
    // below 128 octets.
    der[1] = (unsigned char)(der.size() - 2);
    LogNull log;
    unsigned used = 0;
    Asn1Owner root(decode(der, used, log));
    ASSERT_TRUE(root);
    StringBuffer xml;
    ASSERT_TRUE(root->toXml(xml));
    // These lookups pin down the notation: n counts the unused bits, text with octets that do not
    // fit as characters is written in hex and marked hex="1", and a less-than sign is escaped.
    EXPECT_NE(std::string(xml.getString()).find("<oid>1.2.3.4</oid>"), std::string::npos);
    EXPECT_NE(std::string(xml.getString()).find("<bits n=\"4\">F0</bits>"), std::string::npos);
    EXPECT_NE(std::string(xml.getString()).find("<printable hex=\"1\">01FF</printable>"), std::string::npos);
    EXPECT_NE(std::string(xml.getString()).find("<visible>a~&lt;</visible>"), std::string::npos);

    ClsXml* x = ClsXml::createNewCls();
    ASSERT_TRUE(x->loadXml(xml, true, log));
    Asn1Owner back(Asn1::xml_to_asn(*x, log));
    // The XML object goes through deleteSelf, not delete. The tree is encoded after that, so it
    // must not depend on the XML nodes it was built from.
    x->deleteSelf();
    ASSERT_TRUE(back);
    EXPECT_EQ(reencode(back.get()), vorntest::toHex(der));

    // Going straight from bytes to XML has to give the same text as decoding and calling toXml.
    StringBuffer viaDer;
    DataBuffer db;
    db.append(der.data(), (unsigned)der.size());
    ASSERT_TRUE(Der::der_to_xml(db, false, true, viaDer, nullptr, log));
    EXPECT_STREQ(viaDer.getString(), xml.getString());
}

// The diagnostic XML of a failed key load carries no key material.
TEST(Asn1, LoggedShapeHidesValues)
{
    std::vector<unsigned char> der = fromHex("300f 020101 0404deadbeef 06032a0304 0500");
    // The content is 3 + 6 + 5 + 2 = 16 octets, so the length octet becomes 10 hex.
    der[1] = (unsigned char)(der.size() - 2);
    DataBuffer db;
    db.append(der.data(), (unsigned)der.size());
    RecordingLog log;
    // INTEGER and OCTET STRING values are reduced to their lengths, while the OID stays readable,
    // so the log still shows what kind of structure it was.
    Der::logDerAsXml(db, log);
    ASSERT_EQ(log.data.size(), 1u);
    EXPECT_EQ(log.data[0].second,
              "<sequence><int len=\"1\"></int><octets len=\"4\"></octets><oid>1.2.3.4</oid><null></null></sequence>");
    EXPECT_EQ(log.text.find("DEADBEEF"), std::string::npos);
}

TEST(AsnItem, DigestInfoAndSignatureValues)
{
    AsnItem* seq = AsnItem::createNewObject();
    seq->newSequence();
    AsnItem* alg = AsnItem::createNewObject();
    alg->newSequence();
    Oid oid;
    _vnHash::getPkcs1Oid(7, oid);
    ASSERT_TRUE(alg->appendOid(oid));
    ASSERT_TRUE(alg->appendNull());
    // seq takes over alg here, so deleting seq later frees both; deleting alg as well would be a
    // double free.
    ASSERT_TRUE(seq->append(alg));
    unsigned char digest[32] = { 1, 2, 3 };
    ASSERT_TRUE(seq->appendOctet(digest, 32));
    DataBuffer der;
    ASSERT_TRUE(Der::EncodeAsn(*seq, der));
    delete seq;
    // 38 hex digits are the 19 octets before the digest. The outer length 31 hex is 49: 15 for the
    // algorithm SEQUENCE plus 34 for the OCTET STRING with its header.
    EXPECT_EQ(vorntest::hexOf(der).substr(0, 38), "3031300d060960864801650304020105000420");

    LogNull log;
    unsigned used = 0;
    AsnItem* back = Der::DecodeAsn(der.getData2(), der.getSize(), used, log);
    ASSERT_NE(back, nullptr);
    StringBuffer dotted;
    // Sub-items stay owned by their parent; the one delete on back frees them.
    EXPECT_TRUE(back->getSubItem_doNotDelete(0)->getSubItem_doNotDelete(0)->getOidStr(dotted));
    EXPECT_STREQ(dotted.getString(), "2.16.840.1.101.3.4.2.1");
    EXPECT_EQ(back->getSubItem_doNotDelete(1)->getDataCount(), 32u);
    delete back;

    // r with its top bit set gets a zero octet; a negative number is refused.
    AsnItem* sig = AsnItem::createNewObject();
    sig->newSequence();
    _vnMpInt r, s, neg;
    mp_set_u32(r, 0x80);
    mp_set_u32(s, 0x7f);
    mp_set_u32(neg, 5);
    ASSERT_EQ(mp_neg(neg, neg), MP_OKAY);
    RecordingLog rec;
    EXPECT_TRUE(sig->appendUnsignedInt(r, rec));
    EXPECT_TRUE(sig->appendUnsignedInt(s, rec));
    // The refused number must add nothing to the sequence. The final DER shows this: its length 7
    // is 4 octets for r and 3 for s.
    EXPECT_FALSE(sig->appendUnsignedInt(neg, rec));
    EXPECT_TRUE(rec.has("I:AsnItem: Appending negative number!"));
    DataBuffer sigDer;
    Der::EncodeAsn(*sig, sigDer);
    delete sig;
    EXPECT_EQ(vorntest::hexOf(sigDer), "3007020200800201" "7f");
}

// Inputs the fuzzer found: each decodes, and its DER encoding decodes whole
// to the same DER and comes back from the XML form; or it does not decode.
TEST(Asn1, FuzzFoundInputsRoundTrip)
{
    struct Case {
        const char* hex;
        bool decodes;
    };
    // In the a007 case, 9f9a00 is context tag 26 * 128 = 3328 with length 0, and 008100 is
    // universal tag 0 with a long-form length of 0. Written minimally that element would be 0000,
    // the same as end-of-contents, so it could not be read back. The last case holds the text
    // "&gt;[&r", which must survive as plain characters and not turn into a greater-than sign.
    const Case cases[] = {
        { "0303ffffff", true },  // unused-bits count above 7: the generic XML form
        { "030104", true },      // unused bits without any bits
        { "0300", true },        // no unused-bits octet
        { "0603 2a8001", true },  // a padded arc: not an OID, so the generic form
        { "a0079f9a000000810003010203", false },  // [0] { [3328], universal 0 }
        { "2000", false },                        // universal 0 constructed
        { "12020d29", true },                     // a CR: XML would read it as LF
        { "0c0520610a2009", true },               // white space at both ends
        { "0c03efbfbe", true },                   // U+FFFE, no XML character
        { "0c03eda080", true },                   // a UTF-16 surrogate
        { "0c03e08080", true },                   // an over-long form
        { "1c0100", true },                       // a UniversalString of one NUL octet
        { "1807266774 3b5b2672", true },          // text that looks like a reference
    };
    for (const Case& c : cases) {
        // Adds the input's hex to any failure below, including the ASSERTs, which end the whole
        // test and not just this case.
        SCOPED_TRACE(c.hex);
        std::vector<unsigned char> in = fromHex(c.hex);
        RecordingLog log;
        unsigned used = 0;
        Asn1Owner root(decode(in, used, log));
        ASSERT_EQ((bool)root, c.decodes);
        if (!root)
            continue;
        // The later comparisons use this first DER output, not the input, because BER input may
        // change when it is normalised.
        DataBuffer der;
        ASSERT_TRUE(root->EncodeToDer(der, false, log));
        unsigned used2 = 0;
        Asn1Owner again(Asn1::DecodeToAsn(der.getData2(), der.getSize(), used2, log));
        ASSERT_TRUE(again) << vorntest::hexOf(der);
        // The encoder's own output must be consumed to its last octet; a shorter count would mean
        // that a length or an end-of-contents was misread.
        EXPECT_EQ(used2, der.getSize()) << vorntest::hexOf(der);
        EXPECT_EQ(reencode(again.get()), vorntest::hexOf(der));
        StringBuffer xml;
        ASSERT_TRUE(root->toXml(xml));
        ClsXml* x = ClsXml::createNewCls();
        ASSERT_TRUE(x->loadXml(xml, true, log)) << xml.getString();
        Asn1Owner back(Asn1::xml_to_asn(*x, log));
        x->deleteSelf();
        ASSERT_TRUE(back) << xml.getString();
        EXPECT_EQ(reencode(back.get()), vorntest::hexOf(der)) << xml.getString();
    }
}
