// The extension decoders of chain validation and the name checks on them:
// basicConstraints, keyUsage, extendedKeyUsage and nameConstraints as
// openssl writes them and as forged DER (malformed, duplicated), the
// subtree comparison of each name form, name constraints against a
// subordinate's names, and the host-name match with a NUL inside a name.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestPki.h"
#include "cert/CertExtensions.h"
#include "cert/Der.h"
#include "cert/DistinguishedName.h"
#include "cert/VornX509.h"
#include "core/DataBuffer.h"
#include "frame/LogBase.h"

using vorntest::TestPki;

namespace {

// ---- a certificate built from DER pieces (the signature is not checked here) ----

// One DER element: the identifier octet as written (class, constructed
// bit and a low tag number), then the length and the content.
std::string tlv(unsigned char tag, const std::string& content)
{
    // The tag octet is split into its three parts: 0xA3 gives class 2 (context-specific),
    // constructed, number 3, and 0x30 gives class 0, constructed, number 16. Number 31 would
    // announce the long tag form in DER, so callers stay below it.
    DataBuffer h;
    Der::appendHeader(tag >> 6, (tag & 0x20) != 0, tag & 0x1F, (unsigned)content.size(), h);
    // The header is copied by length because it can hold zero bytes: a NULL element is 05 00, and
    // a C-string copy would lose its length octet.
    return std::string(reinterpret_cast<const char*>(h.getData2()), h.getSize()) + content;
}

// Gives raw octets, not text, so the result may contain NUL and has to be handled by its size.
std::string hex(const char* h)
{
    std::vector<unsigned char> b = vorntest::fromHex(h);
    return std::string(b.begin(), b.end());
}

// 0x30 is the constructed SEQUENCE tag. Empty content is allowed and gives 30 00, which the tests
// for empty extensions use.
std::string seq(const std::string& c) { return tlv(0x30, c); }

// Looks a dotted OID up in a fixed table instead of encoding it. A test that needs another OID has
// to add a row here first.
std::string oid(const char* dotted)
{
    // Only the OIDs the tests use: written out by hand.
    struct Known {
        const char* dotted;
        const char* der;
    } known[] = {
        { "2.5.29.19", "551d13" }, { "2.5.29.15", "551d0f" }, { "2.5.29.37", "551d25" }, { "2.5.29.30", "551d1e" },
        { "2.5.29.17", "551d11" }, { "2.5.4.3", "550403" },   { "1.3.6.1.5.5.7.3.1", "2b06010505070301" },
        { "1.3.6.1.5.5.7.3.2", "2b06010505070302" },           { "2.5.29.37.0", "551d2500" },
        { "1.2.840.113549.1.1.11", "2a864886f70d01010b" },
    };
    for (const Known& k : known)
        if (std::string(k.dotted) == dotted)
            return tlv(0x06, hex(k.der));
    // This marks the test as failed but does not stop it. The empty string returned next leaves
    // the OID out of the certificate, so later failures in the same test may only follow from this
    // one.
    ADD_FAILURE() << dotted;
    return std::string();
}

// A Name with one SET (0x31) holding one attribute, the common name as a UTF8String (0x0C). The
// text goes in by length, so a NUL inside it reaches the certificate.
std::string nameCn(const std::string& cn) { return seq(tlv(0x31, seq(oid("2.5.4.3") + tlv(0x0C, cn)))); }

struct Ext {
    // Dotted form, which must be one of the rows in oid().
    const char* oid;
    std::string value;  // DER of the extension's value
};

// Puts a version 3 certificate together from the inside out: extension list, algorithm, the part
// to be signed, then the outer sequence. The key and the signature are filler bytes, so the result
// serves for parsing and name checks, not for verifying a chain.
std::unique_ptr<VornX509> makeCert(const std::string& subjectCn, const std::vector<Ext>& exts)
{
    std::string list;
    // Extensions are written in the order given and repeats are kept, which is how a duplicated
    // extension is made. No critical flag is written, so by DER's default rule each one is
    // non-critical.
    for (const Ext& e : exts)
        list += seq(oid(e.oid) + tlv(0x04, e.value));
    // One AlgorithmIdentifier (sha256WithRSAEncryption with NULL parameters) is used in three
    // places: inside the signed part, beside the signature and in the key. X.509 wants the first
    // two to be equal.
    std::string alg = seq(oid("1.2.840.113549.1.1.11") + tlv(0x05, ""));
    // The leading [0] element holds INTEGER 2, meaning version 3, the version that may carry
    // extensions. The UTCTime years 25 and 35 read as 2025 and 2035. With no extensions the [3]
    // element is left out altogether, because an empty extension list is not valid X.509.
    std::string tbs = seq(tlv(0xA0, tlv(0x02, hex("02"))) + tlv(0x02, hex("01")) + alg + nameCn("Test Issuer") +
                          seq(tlv(0x17, "250101000000Z") + tlv(0x17, "350101000000Z")) + nameCn(subjectCn) +
                          seq(alg + tlv(0x03, hex("0000"))) + (exts.empty() ? "" : tlv(0xA3, seq(list))));
    // The first octet of a BIT STRING counts its unused bits, so 00aa is a one-byte signature,
    // 0xaa.
    std::string der = seq(tbs + alg + tlv(0x03, hex("00aa")));
    LogNull log;
    return std::unique_ptr<VornX509>(
        VornX509::createFromDer(reinterpret_cast<const unsigned char*>(der.data()), (unsigned)der.size(), log));
}

// 0x82 is context tag 2, primitive: the dNSName form of a GeneralName. The same element serves in
// a subjectAltName and as the base of a subtree.
std::string dns(const std::string& n) { return tlv(0x82, n); }
// Context tag 7, iPAddress. A subjectAltName takes the bare address (7f000001), while a constraint
// takes the address followed by its mask (7f000000ff000000).
std::string ipName(const char* h) { return tlv(0x87, hex(h)); }
// The second argument takes ready-made elements to follow the base, such as minimum (tag 0x80) or
// maximum (tag 0x81).
std::string subtree(const std::string& generalName, const std::string& more = "") { return seq(generalName + more); }

// Reads the first certificate block of a PEM file. The result is null when a marker line is
// absent, so callers assert on it before use.
std::unique_ptr<VornX509> loadPemFile(const std::string& path)
{
    std::vector<unsigned char> pem = vorntest::readFile(path);
    std::string text(pem.begin(), pem.end());
    size_t b = text.find("-----BEGIN CERTIFICATE-----"), e = text.find("-----END CERTIFICATE-----");
    if (b == std::string::npos || e == std::string::npos)
        return nullptr;
    // 27 is the length of the BEGIN line: 5 dashes, 17 characters of text, 5 dashes. The text from
    // here up to the END marker is the base64 body.
    b += 27;
    DataBuffer der;
    std::string body;
    // Line breaks are dropped so that the decoder gets one unbroken run of base64.
    for (char c : text.substr(b, e - b))
        if (c != '\n' && c != '\r')
            body.push_back(c);
    der.appendEncoded(body.c_str(), "base64");
    LogNull log;
    return std::unique_ptr<VornX509>(VornX509::createFromDer(der.getData2(), der.getSize(), log));
}

std::unique_ptr<VornX509> loadPem(const char* name) { return loadPemFile(TestPki::path(name)); }

}  // namespace

TEST(CertExtensions, WhatOpensslWrites)
{
    // Without the generated PKI there is nothing to load, so the test is skipped rather than
    // failed.
    if (!TestPki::ok())
        GTEST_SKIP() << "openssl could not make the test PKI";
    std::unique_ptr<VornX509> ca(loadPem("ca.pem")), srv(loadPem("server.pem")), cli(loadPem("client.pem"));
    // The three pointers are dereferenced on the next line, so a failed load has to end the test
    // here.
    ASSERT_TRUE(ca && srv && cli);
    CertExtensions c(*ca), s(*srv), k(*cli);
    EXPECT_FALSE(c.malformed() || s.malformed() || k.malformed());
    EXPECT_TRUE(c.hasBasicConstraints() && c.isCa());
    // -1 stands for a CA certificate that sets no path length, which differs from a limit of 0.
    EXPECT_EQ(c.pathLen(), -1);
    EXPECT_TRUE(c.keyUsageAllows(CertExtensions::kKeyCertSign | CertExtensions::kCrlSign));
    EXPECT_FALSE(c.keyUsageAllows(CertExtensions::kDigitalSignature));
    // The server certificate carries basicConstraints and still is no CA: having the extension and
    // being a CA are separate answers.
    EXPECT_TRUE(s.hasBasicConstraints() && !s.isCa());
    EXPECT_TRUE(s.keyUsageAllows(CertExtensions::kDigitalSignature | CertExtensions::kKeyEncipherment));
    EXPECT_FALSE(s.keyUsageAllows(CertExtensions::kKeyCertSign));
    EXPECT_TRUE(s.extKeyUsageAllows("1.3.6.1.5.5.7.3.1"));
    EXPECT_FALSE(k.extKeyUsageAllows("1.3.6.1.5.5.7.3.1"));
    // A fatal check, because entries 0 and 2 are indexed below.
    ASSERT_EQ(s.subjectAltNames().size(), 3u);
    EXPECT_EQ(CertExtensions::describe(s.subjectAltNames()[0]), "DNS:localhost");
    EXPECT_EQ(CertExtensions::describe(s.subjectAltNames()[2]), "IP:127.0.0.1");
}

TEST(CertExtensions, ForgedDer)
{
    struct Case {
        const char* name;
        std::vector<Ext> exts;
        // When this is true only malformed() is checked for the row; the three expected values
        // after it are filler that is never compared.
        bool malformed;
        bool ca;
        // -1 where no limit is given. A limit too large for an int is capped, not refused: the
        // five-octet 7fffffffff is expected back as 0x7fffffff. The single octet ff is -1 as a DER
        // INTEGER, and a negative limit makes the extension malformed.
        int pathLen;
        // Zero skips the check. KeyUsage bits count from the top of the first octet: in 07a080 the
        // 07 says seven bits are unused, leaving 9 of 16; a0 sets bits 0 and 2 (digitalSignature,
        // keyEncipherment) and 80 sets bit 8 (decipherOnly).
        unsigned keyUsage;  // bits that must be allowed
    } cases[] = {
        { "CaWithPathLen", { { "2.5.29.19", seq(tlv(0x01, hex("ff")) + tlv(0x02, hex("03"))) } }, false, true, 3, 0 },
        { "EmptyBasicConstraints", { { "2.5.29.19", seq("") } }, false, false, -1, 0 },
        { "HugePathLen", { { "2.5.29.19", seq(tlv(0x01, hex("ff")) + tlv(0x02, hex("7fffffffff"))) } }, false, true,
          0x7fffffff, 0 },
        { "NegativePathLen", { { "2.5.29.19", seq(tlv(0x01, hex("ff")) + tlv(0x02, hex("ff"))) } }, true, true, -1, 0 },
        { "BooleanOfTwoOctets", { { "2.5.29.19", seq(tlv(0x01, hex("ffff"))) } }, true, false, -1, 0 },
        { "TrailingBytes", { { "2.5.29.19", seq(tlv(0x01, hex("ff"))) + hex("00") } }, true, false, -1, 0 },
        { "DuplicateBasicConstraints",
          { { "2.5.29.19", seq(tlv(0x01, hex("ff"))) }, { "2.5.29.19", seq(tlv(0x01, hex("ff"))) } }, true, true, -1,
          0 },
        // keyCertSign is bit 5: 0x04 with one unused bit.
        { "KeyUsageCertSign", { { "2.5.29.15", tlv(0x03, hex("0104")) } }, false, false, -1,
          CertExtensions::kKeyCertSign },
        { "KeyUsageUnusedBitsOverSeven", { { "2.5.29.15", tlv(0x03, hex("0880")) } }, true, false, -1, 0 },
        { "KeyUsageUnusedBitsWithoutBits", { { "2.5.29.15", tlv(0x03, hex("03")) } }, true, false, -1, 0 },
        { "KeyUsageNineBits", { { "2.5.29.15", tlv(0x03, hex("07a080")) } }, false, false, -1,
          CertExtensions::kDigitalSignature | CertExtensions::kKeyEncipherment | CertExtensions::kDecipherOnly },
        { "KeyUsageNotABitString", { { "2.5.29.15", tlv(0x05, "") } }, true, false, -1, 0 },
        { "EmptyExtendedKeyUsage", { { "2.5.29.37", seq("") } }, true, false, -1, 0 },
        { "NameConstraintsWithMaximum",
          { { "2.5.29.30", seq(tlv(0xA0, subtree(dns("good.test"), tlv(0x81, hex("01"))))) } }, true, false, -1, 0 },
        { "NameConstraintsWithMinimumZero",
          { { "2.5.29.30", seq(tlv(0xA0, subtree(dns("good.test"), tlv(0x80, hex("00"))))) } }, false, false, -1, 0 },
        { "EmptyNameConstraints", { { "2.5.29.30", seq("") } }, true, false, -1, 0 },
        { "ConstructedDnsName", { { "2.5.29.17", seq(tlv(0xA2, tlv(0x16, "a.test"))) } }, true, false, -1, 0 },
        { "AltNameOfAnotherClass", { { "2.5.29.17", seq(tlv(0x16, "a.test")) } }, true, false, -1, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<VornX509> x = makeCert("leaf", c.exts);
        // The forged extension must not keep the certificate itself from parsing. The fault is
        // expected to show up in CertExtensions, one layer above.
        ASSERT_TRUE(x);
        CertExtensions e(*x);
        // The decoder's own reason is printed on a mismatch, which tells a row refused for an
        // unexpected reason from one accepted by mistake.
        EXPECT_EQ(e.malformed(), c.malformed) << e.malformedWhat();
        if (c.malformed)
            continue;
        EXPECT_EQ(e.isCa(), c.ca);
        EXPECT_EQ(e.pathLen(), c.pathLen);
        if (c.keyUsage) {
            EXPECT_TRUE(e.keyUsageAllows(c.keyUsage));
        }
    }
}

TEST(CertExtensions, ExtendedKeyUsageAny)
{
    std::unique_ptr<VornX509> any = makeCert("leaf", { { "2.5.29.37", seq(oid("2.5.29.37.0")) } });
    std::unique_ptr<VornX509> client = makeCert("leaf", { { "2.5.29.37", seq(oid("1.3.6.1.5.5.7.3.2")) } });
    ASSERT_TRUE(any && client);
    // The certificate lists only anyExtendedKeyUsage, and that has to admit serverAuth although
    // serverAuth is not named.
    EXPECT_TRUE(CertExtensions(*any).extKeyUsageAllows("1.3.6.1.5.5.7.3.1"));
    EXPECT_FALSE(CertExtensions(*client).extKeyUsageAllows("1.3.6.1.5.5.7.3.1"));
    // The temporary certificate lives until the end of the full expression, so it outlasts the
    // CertExtensions object that is built from it.
    EXPECT_FALSE(CertExtensions(*makeCert("leaf", {})).hasExtKeyUsage());
}

namespace {

// The value is the content of the name without tag or length: text for DNS, mailbox and URI names,
// raw octets for IP addresses, DER for directory names.
CertExtensions::GeneralName gn(int type, const std::string& v) { return { type, v }; }

std::string dirName(const char* text)
{
    DataBuffer der;
    LogNull log;
    // EXPECT and not ASSERT, since GoogleTest's fatal assertions return without a value and cannot
    // stand in a function that returns a string.
    EXPECT_TRUE(DistinguishedName::stringToDer(text, der, log)) << text;
    return std::string(reinterpret_cast<const char*>(der.getData2()), der.getSize());
}

}  // namespace

TEST(CertExtensions, SubtreesOfEachNameForm)
{
    using CE = CertExtensions;
    struct Case {
        const char* name;
        CE::GeneralName n;
        // The subtree's base. For an IP address it is address and mask together, 8 octets for IPv4
        // and 32 for IPv6. 7f000001 masked with ff000000 gives 7f000000 and is inside; 0a000001
        // gives 0a000000 and is not. A 4-octet base has no mask and is refused with -1.
        CE::GeneralName base;
        bool excluded;
        // 1 is inside the subtree, 0 is outside, and -1 means the two cannot be compared. Keep -1
        // apart from 0: for an excluded subtree, reading "cannot tell" as "outside" would let a
        // malformed name such as .bad.test through.
        int want;
    } cases[] = {
        { "DnsSame", gn(CE::kDnsName, "good.test"), gn(CE::kDnsName, "good.test"), false, 1 },
        { "DnsBelow", gn(CE::kDnsName, "www.good.test"), gn(CE::kDnsName, "good.test"), false, 1 },
        { "DnsCase", gn(CE::kDnsName, "WWW.Good.TEST"), gn(CE::kDnsName, "good.test"), false, 1 },
        { "DnsNotAtALabel", gn(CE::kDnsName, "badgood.test"), gn(CE::kDnsName, "good.test"), false, 0 },
        // A leading period is the URI form of a subtree, not the DNS one.
        { "DnsLeadingDotBaseRefused", gn(CE::kDnsName, "good.test"), gn(CE::kDnsName, ".good.test"), false, -1 },
        { "DnsLeadingDotBaseRefusedBelow", gn(CE::kDnsName, "a.good.test"), gn(CE::kDnsName, ".good.test"), false,
          -1 },
        { "DnsLeadingDotBaseRefusedExcluded", gn(CE::kDnsName, "a.good.test"), gn(CE::kDnsName, ".good.test"), true,
          -1 },
        { "DnsWildcardBaseRefused", gn(CE::kDnsName, "a.good.test"), gn(CE::kDnsName, "*.good.test"), false, -1 },
        { "DnsBaseWithEmptyLabel", gn(CE::kDnsName, "a.good.test"), gn(CE::kDnsName, "good..test"), false, -1 },
        // A name that is no host name is compared with nothing.
        { "DnsLeadingDotName", gn(CE::kDnsName, ".good.test"), gn(CE::kDnsName, "good.test"), false, -1 },
        { "DnsLeadingDotNameExcluded", gn(CE::kDnsName, ".bad.test"), gn(CE::kDnsName, "bad.test"), true, -1 },
        { "DnsEmptyLabelName", gn(CE::kDnsName, "a..good.test"), gn(CE::kDnsName, "good.test"), false, -1 },
        { "DnsEmptyName", gn(CE::kDnsName, ""), gn(CE::kDnsName, ""), false, -1 },
        { "DnsSpaceInName", gn(CE::kDnsName, "a b.good.test"), gn(CE::kDnsName, "good.test"), false, -1 },
        { "DnsEightBitName", gn(CE::kDnsName, "\xc3\xa4.good.test"), gn(CE::kDnsName, "good.test"), false, -1 },
        { "DnsLabelOf64", gn(CE::kDnsName, std::string(64, 'a') + ".good.test"), gn(CE::kDnsName, "good.test"), false,
          -1 },
        { "DnsLabelOf63", gn(CE::kDnsName, std::string(63, 'a') + ".good.test"), gn(CE::kDnsName, "good.test"), false,
          1 },
        { "DnsStarInsideLabel", gn(CE::kDnsName, "a*.good.test"), gn(CE::kDnsName, "good.test"), false, -1 },
        { "DnsUnderscoreAndTrailingDot", gn(CE::kDnsName, "_srv.Good.Test."), gn(CE::kDnsName, "good.test"), false,
          1 },
        { "DnsEmptyBase", gn(CE::kDnsName, "anything.test"), gn(CE::kDnsName, ""), false, 1 },
        { "DnsNulNameIsNoHostName", gn(CE::kDnsName, std::string("good.test\0.evil", 15)),
          gn(CE::kDnsName, "good.test"), false, -1 },
        { "WildcardAllPermitted", gn(CE::kDnsName, "*.good.test"), gn(CE::kDnsName, "good.test"), false, 1 },
        { "WildcardPartlyPermitted", gn(CE::kDnsName, "*.good.test"), gn(CE::kDnsName, "www.good.test"), false, 0 },
        { "WildcardCoversExcluded", gn(CE::kDnsName, "*.good.test"), gn(CE::kDnsName, "bad.good.test"), true, 1 },
        { "WildcardAgainstLeadingDotBase", gn(CE::kDnsName, "*.good.test"), gn(CE::kDnsName, ".good.test"), true, -1 },
        { "WildcardAboveDeeperExcluded", gn(CE::kDnsName, "*.good.test"), gn(CE::kDnsName, "x.bad.good.test"), true,
          0 },
        { "WildcardElsewhere", gn(CE::kDnsName, "*.evil.test"), gn(CE::kDnsName, "good.test"), true, 0 },
        { "Ipv4InNet", gn(CE::kIpAddress, hex("7f000001")), gn(CE::kIpAddress, hex("7f000000ff000000")), false, 1 },
        { "Ipv4OutOfNet", gn(CE::kIpAddress, hex("0a000001")), gn(CE::kIpAddress, hex("7f000000ff000000")), false, 0 },
        { "Ipv6AgainstIpv4Net", gn(CE::kIpAddress, hex("00000000000000000000000000000001")),
          gn(CE::kIpAddress, hex("7f000000ff000000")), false, 0 },
        { "Ipv6InNet", gn(CE::kIpAddress, hex("20010db8000000000000000000000001")),
          gn(CE::kIpAddress, hex("20010db8000000000000000000000000ffffffff000000000000000000000000")), false, 1 },
        { "IpBaseOfBadLength", gn(CE::kIpAddress, hex("7f000001")), gn(CE::kIpAddress, hex("7f000000")), false, -1 },
        { "MailboxOnHost", gn(CE::kRfc822Name, "a@good.test"), gn(CE::kRfc822Name, "good.test"), false, 1 },
        { "MailboxNotBelowDomain", gn(CE::kRfc822Name, "a@good.test"), gn(CE::kRfc822Name, ".good.test"), false, 0 },
        { "MailboxBelowDomain", gn(CE::kRfc822Name, "a@x.good.test"), gn(CE::kRfc822Name, ".good.test"), false, 1 },
        { "OneMailbox", gn(CE::kRfc822Name, "a@good.test"), gn(CE::kRfc822Name, "a@GOOD.test"), false, 1 },
        { "OtherMailbox", gn(CE::kRfc822Name, "b@good.test"), gn(CE::kRfc822Name, "a@good.test"), false, 0 },
        { "MailboxWithoutHost", gn(CE::kRfc822Name, "nohost"), gn(CE::kRfc822Name, "good.test"), false, -1 },
        { "MailboxOfTwoAts", gn(CE::kRfc822Name, "invalid@address@good.test"), gn(CE::kRfc822Name, "good.test"), false,
          -1 },
        { "MailboxOfTwoAtsExcluded", gn(CE::kRfc822Name, "a@b@bad.test"), gn(CE::kRfc822Name, "bad.test"), true, -1 },
        { "MailboxEmptyLocalPart", gn(CE::kRfc822Name, "@good.test"), gn(CE::kRfc822Name, "good.test"), false, -1 },
        { "MailboxLocalPartDoubleDot", gn(CE::kRfc822Name, "a..b@good.test"), gn(CE::kRfc822Name, "good.test"), false,
          -1 },
        { "MailboxHostLeadingDot", gn(CE::kRfc822Name, "a@.good.test"), gn(CE::kRfc822Name, "good.test"), false, -1 },
        { "MailboxQuotedAt", gn(CE::kRfc822Name, "\"a@b\"@good.test"), gn(CE::kRfc822Name, "good.test"), false, 1 },
        { "MailboxQuotedEscapedQuote", gn(CE::kRfc822Name, "\"a\\\"b\"@good.test"), gn(CE::kRfc822Name, "good.test"),
          false, 1 },
        { "MailboxQuoteUnclosed", gn(CE::kRfc822Name, "\"a\\\"@good.test"), gn(CE::kRfc822Name, "good.test"), false,
          -1 },
        // An asterisk in a mailbox or its subtree is a character like any other.
        { "MailboxLiteralAsterisk", gn(CE::kRfc822Name, "*@good.test"), gn(CE::kRfc822Name, "*@good.test"), false, 1 },
        { "MailboxAsteriskIsNoWildcard", gn(CE::kRfc822Name, "user@good.test"), gn(CE::kRfc822Name, "*@good.test"),
          false, 0 },
        { "MailboxAsterisksCounted", gn(CE::kRfc822Name, "*@good.test"), gn(CE::kRfc822Name, "**@good.test"), false,
          0 },
        { "MailboxBaseOfTwoAts", gn(CE::kRfc822Name, "a@good.test"), gn(CE::kRfc822Name, "invalid@invalid@good.test"),
          false, -1 },
        { "MailboxBaseEmptyLabel", gn(CE::kRfc822Name, "a@good.test"), gn(CE::kRfc822Name, "good..test"), false, -1 },
        { "UriBelowDomain", gn(CE::kUri, "https://www.good.test/x"), gn(CE::kUri, ".good.test"), false, 1 },
        { "UriHostWithPort", gn(CE::kUri, "https://good.test:443/"), gn(CE::kUri, "good.test"), false, 1 },
        { "UriUserinfoIsNotTheHost", gn(CE::kUri, "https://good.test@evil.test/"), gn(CE::kUri, "good.test"), false,
          0 },
        { "UriWithoutAuthority", gn(CE::kUri, "urn:x:y"), gn(CE::kUri, "good.test"), false, -1 },
        { "DirNamePrefix", gn(CE::kDirectoryName, dirName("C=US, O=Org, CN=x")),
          gn(CE::kDirectoryName, dirName("C=US, O=Org")), false, 1 },
        { "DirNameCaseAndSpaces", gn(CE::kDirectoryName, dirName("C=US, O=  my   org , CN=x")),
          gn(CE::kDirectoryName, dirName("C=us, O=My Org")), false, 1 },
        { "DirNameOther", gn(CE::kDirectoryName, dirName("C=US, O=Other, CN=x")),
          gn(CE::kDirectoryName, dirName("C=US, O=Org")), false, 0 },
        { "DirNameShorter", gn(CE::kDirectoryName, dirName("C=US")), gn(CE::kDirectoryName, dirName("C=US, O=Org")),
          false, 0 },
        { "OtherNameUnsupported", gn(CE::kOtherName, "x"), gn(CE::kOtherName, "x"), false, -1 },
    };
    // The expectation is not fatal, so one run reports each row that differs, by its name.
    for (const Case& c : cases)
        EXPECT_EQ(CertExtensions::nameInSubtree(c.n, c.base, c.excluded), c.want) << c.name;
}

TEST(CertExtensions, ConstraintsOnASubordinatesNames)
{
    std::string nc = seq(tlv(0xA0, subtree(dns("good.test")) + subtree(ipName("7f000000ff000000"))) +
                         tlv(0xA1, subtree(dns("bad.good.test"))));
    std::unique_ptr<VornX509> ca = makeCert("Constrained CA", { { "2.5.29.30", nc } });
    ASSERT_TRUE(ca);
    CertExtensions caExt(*ca);
    ASSERT_TRUE(caExt.hasNameConstraints());
    struct Case {
        const char* name;
        // The whole subjectAltName value. Empty means the leaf gets no such extension; its subject
        // is then the only name left, and it passes because no subtree here is of the
        // directoryName form.
        std::string san;
        bool ok;
        const char* bad;
        // Tells the three refusals apart: outside the permitted subtrees, inside an excluded one,
        // or a name that cannot be compared.
        const char* why;
    } cases[] = {
        { "Inside", seq(dns("a.good.test") + ipName("7f000001")), true, "", "" },
        { "NoAltNames", "", true, "", "" },
        { "DnsOutside", seq(dns("a.good.test") + dns("evil.test")), false, "DNS:evil.test", "not permitted" },
        { "DnsExcluded", seq(dns("x.bad.good.test")), false, "DNS:x.bad.good.test", "excluded" },
        { "IpOutside", seq(ipName("0a000001")), false, "IP:10.0.0.1", "not permitted" },
        { "NulShownEscaped", seq(dns(std::string("a\0.evil", 7))), false, "DNS:a\\x00.evil", "unsupported" },
        { "DnsNotAHostName", seq(dns("a.good.test") + dns(".good.test")), false, "DNS:.good.test", "unsupported" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<VornX509> leaf =
            makeCert("leaf", c.san.empty() ? std::vector<Ext>() : std::vector<Ext>{ { "2.5.29.17", c.san } });
        ASSERT_TRUE(leaf);
        CertExtensions leafExt(*leaf);
        // Declared anew for each row, so an accepted row also checks that both strings are left
        // empty.
        std::string bad, why;
        EXPECT_EQ(caExt.namesAllowed(*leaf, leafExt, bad, why), c.ok);
        EXPECT_EQ(bad, c.bad);
        EXPECT_EQ(why, c.why);
    }
    std::string why;
    EXPECT_TRUE(caExt.dnsNameAllowed("www.good.test", why));
    // No address or alternative name is involved here: one host name is held against the same
    // subtrees, and localhost is not below good.test.
    EXPECT_FALSE(caExt.dnsNameAllowed("localhost", why));
    EXPECT_EQ(why, "not permitted");
}

// The budget of comparisons across a verification: each subtree a name is
// held against takes one, of the name's form or not, and a spent budget
// stops the check with "limit" however the names would have fared.
TEST(CertExtensions, EverySubtreeLookedAtTakesOneComparison)
{
    // Four subtrees in three forms: DNS, IP address and mailbox (tag 0x81) permitted, and a second
    // DNS one excluded. The IP and mailbox ones match no name of the leaf and are there to show
    // that they are charged for as well.
    std::string nc = seq(tlv(0xA0, subtree(dns("good.test")) + subtree(ipName("7f000000ff000000")) +
                                        subtree(tlv(0x81, "good.test"))) +
                         tlv(0xA1, subtree(dns("bad.good.test"))));
    std::unique_ptr<VornX509> ca = makeCert("Constrained CA", { { "2.5.29.30", nc } });
    std::unique_ptr<VornX509> leaf =
        makeCert("leaf", { { "2.5.29.17", seq(dns("a.good.test") + dns("b.good.test")) } });
    ASSERT_TRUE(ca && leaf);
    CertExtensions caExt(*ca), leafExt(*leaf);
    // Three names (two dNSNames and the subject as a directoryName) against
    // four subtrees.
    struct Case {
        const char* name;
        // 3 names times 4 subtrees is 12 comparisons, so 12 is just enough and 11 fails at the
        // last one.
        long budget;
        bool ok;
        // What remains afterwards: 100 - 12 = 88. A check that runs out leaves exactly 0, never a
        // negative count.
        long left;
        const char* why;
    } cases[] = {
        { "Enough", 12, true, 0, "" },
        { "Spare", 100, true, 88, "" },
        { "OneShort", 11, false, 0, "limit" },
        { "None", 0, false, 0, "limit" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        long left = c.budget;
        std::string bad, why;
        // The budget is passed by pointer and counted down in place, which lets one budget be
        // shared by several calls.
        EXPECT_EQ(caExt.namesAllowed(*leaf, leafExt, bad, why, &left), c.ok);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(why, c.why);
    }
    // One name against four subtrees uses the budget up exactly. The first call still succeeds,
    // and the second finds 0 and fails for a name that was accepted a moment before.
    long left = 4;
    std::string why;
    EXPECT_TRUE(caExt.dnsNameAllowed("www.good.test", why, &left));
    EXPECT_EQ(left, 0);
    EXPECT_FALSE(caExt.dnsNameAllowed("www.good.test", why, &left));
    EXPECT_EQ(why, "limit");
}

TEST(CertExtensions, HostNamesComparedByLength)
{
    struct Case {
        const char* name;
        // Built with an explicit length where a NUL is wanted: "localhost", the NUL and
        // ".evil.test" are 9 + 1 + 10 = 20 octets. Without the length the string would end at the
        // NUL and the row would test plain localhost.
        std::string cn;
        std::string san;  // empty: no subjectAltName
        // The name asked for. Letter case and one trailing dot do not count (LOCALHOST. matches
        // localhost), and a host of blanks matches nothing.
        const char* host;
        bool match;
        // True only where the match came from the subject's common name. That name is a fallback:
        // it is ignored beside a dNSName and is not used for an IP address.
        bool viaCn;
    } cases[] = {
        { "SanNul", "x", seq(dns(std::string("localhost\0.evil.test", 20))), "localhost", false, false },
        { "SanNulAgainstWholeName", "x", seq(dns(std::string("localhost\0.evil.test", 20))), "localhost.evil.test",
          false, false },
        { "CnNul", std::string("localhost\0.evil.test", 20), "", "localhost", false, false },
        { "Cn", "localhost", "", "LOCALHOST.", true, true },
        { "CnIgnoredBesideDnsNames", "localhost", seq(dns("other.test")), "localhost", false, false },
        { "WildcardOneLabel", "x", seq(dns("*.d.test")), "a.d.test", true, false },
        { "WildcardNotTwo", "x", seq(dns("*.d.test")), "a.b.d.test", false, false },
        { "WildcardNotNone", "x", seq(dns("*.d.test")), "d.test", false, false },
        { "Ip", "127.0.0.1", seq(ipName("7f000001")), "127.0.0.1", true, false },
        { "IpNotFromCn", "127.0.0.1", "", "127.0.0.1", false, false },
        { "EmptyHost", "x", seq(dns("a.test")), "  ", false, false },
        // A dNSName outside the preferred name syntax names no host, even
        // the same bytes; the certificate's other names still count.
        { "SanUnderscore", "x", seq(dns("foo_bar.example.com")), "foo_bar.example.com", false, false },
        { "SanSpace", "x", seq(dns("foo bar.example.com")), "foo bar.example.com", false, false },
        { "SanEightBit", "x", seq(dns("\xc3\xa4.example.com")), "\xc3\xa4.example.com", false, false },
        { "SanUnderscoreBesideGoodName", "x", seq(dns("foo_bar.example.com") + dns("good.example.com")),
          "good.example.com", true, false },
        { "CnUnderscore", "foo_bar.example.com", "", "foo_bar.example.com", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<VornX509> x =
            makeCert(c.cn, c.san.empty() ? std::vector<Ext>() : std::vector<Ext>{ { "2.5.29.17", c.san } });
        ASSERT_TRUE(x);
        // Starts as false, so the rows without a match also check that the flag is not set by a
        // failed comparison.
        bool viaCn = false;
        std::string cn;
        EXPECT_EQ(CertExtensions::matchesHostName(*x, c.host, &viaCn, &cn), c.match);
        EXPECT_EQ(viaCn, c.viaCn);
        LogNull log;
        // The certificate's own method has to agree with the static one, so that callers of either
        // get the same answer.
        EXPECT_EQ(x->matchesHostName(c.host, log), c.match);
    }
}

// Wildcard names (RFC 6125 6.4.3) as openssl's host check takes them: the
// same certificates, made by openssl, go to `openssl x509 -checkhost`.
// Partial-label wildcards ("f*") are matched by openssl's default but left
// unmatched here, as RFC 6125 allows; their rows are not compared.
TEST(CertExtensions, WildcardsAgainstOpensslCheckhost)
{
    // Reused by the commands below; each one that receives its address reports there whether it
    // succeeded.
    bool ok = false;
    vorntest::runCommand("openssl version", &ok);
    if (!ok)
        GTEST_SKIP() << "no openssl";
    std::string d = vorntest::makeTempDir("vn-wild");
    // One key serves all the certificates of the test, since the rows differ only in the
    // alternative name.
    vorntest::runCommand("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out '" + d +
                             "/k.pem' 2>&1",
                         &ok);
    ASSERT_TRUE(ok);
    struct Case {
        const char* name;
        const char* pattern;
        const char* host;
        // The answer expected here. A star must be the whole leftmost label, stands for exactly
        // one label, and needs at least two labels after it: *.com fails for example.com while
        // *.co.uk passes for example.co.uk, so no list of public suffixes is consulted.
        bool match;
        bool compare;  // openssl's answer is the same
    } cases[] = {
        { "TopLevelOnly", "*.com", "example.com", false, true },
        { "TopLevelOnlyDeeper", "*.com", "www.example.com", false, true },
        { "SingleLabelName", "*.localhost", "a.localhost", false, true },
        { "TwoLabelsAfter", "*.example.com", "www.example.com", true, true },
        { "CaseIgnored", "*.example.com", "WWW.Example.COM", true, true },
        { "NotTheBase", "*.example.com", "example.com", false, true },
        { "OneLabelOnly", "*.example.com", "a.b.example.com", false, true },
        { "CountryCodeSecondLevel", "*.co.uk", "example.co.uk", true, true },
        { "NotLeftMost", "a.*.example.com", "a.b.example.com", false, true },
        { "TwoWildcards", "*.*.example.com", "a.b.example.com", false, true },
        { "DoubleStar", "**.example.com", "a.example.com", false, true },
        { "StarAlone", "*", "localhost", false, true },
        { "EmptyLabelAfter", "*..example.com", "a..example.com", false, true },
        { "ALabelHost", "*.example.com", "xn--bcher-kva.example.com", true, true },
        { "Exact", "www.example.com", "www.example.com", true, true },
        { "PartialLabel", "f*.example.com", "foo.example.com", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row's name becomes a file name inside a quoted shell argument, so it has to be
        // unique and free of quotes and slashes.
        std::string pem = d + "/" + c.name + ".pem";
        // The single quotes around the extension keep the shell from expanding the star in the
        // pattern.
        vorntest::runCommand("openssl req -x509 -new -key '" + d + "/k.pem' -subj /CN=leaf -days 2 -addext 'subjectAltName=DNS:" +
                                 c.pattern + "' -out '" + pem + "' 2>&1",
                             &ok);
        ASSERT_TRUE(ok);
        std::unique_ptr<VornX509> x = loadPemFile(pem);
        LogNull log;
        ASSERT_TRUE(x);
        // Both outputs may be null when the caller needs only the answer.
        EXPECT_EQ(CertExtensions::matchesHostName(*x, c.host, nullptr, nullptr), c.match);
        EXPECT_EQ(x->matchesHostName(c.host, log), c.match);
        std::string said = vorntest::runCommand("openssl x509 -in '" + pem + "' -noout -checkhost '" + c.host + "' 2>&1");
        // The two sentences cannot be confused: "does NOT match" does not contain "does match".
        bool opensslMatch = said.find("does match") != std::string::npos;
        // One of the two sentences must be present. Otherwise an openssl run that failed for
        // another reason would count as "no match" and agree with most of the rows.
        ASSERT_TRUE(opensslMatch || said.find("does NOT match") != std::string::npos) << said;
        // A false flag still checks something: openssl must then give the opposite answer. For
        // f*.example.com it matches foo.example.com and this code does not, so the row fails if
        // either side changes.
        if (c.compare)
            EXPECT_EQ(opensslMatch, c.match) << said;
        else
            EXPECT_NE(opensslMatch, c.match) << said;
    }
    vorntest::removeTree(d);
}
