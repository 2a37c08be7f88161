// The TLS 1.3 message forms: what a CertificateVerify signs (RFC 8446
// 4.4.3), Certificate and CertificateRequest both ways, NewSessionTicket,
// KeyUpdate and the ServerHello's TLS 1.3 extensions, with the malformed
// forms each refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "tls/Tls13Messages.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Fixtures pass adjacent literals, which the language joins into one string: each piece is a wire
// field or a small group of them, so a length can be checked against the pieces after it.
DataBuffer db(const std::string& hex)
{
    Bytes b = vorntest::fromHex(hex);
    DataBuffer d;
    d.append(b.data(), (unsigned)b.size());
    return d;
}

std::string hx(const DataBuffer& d) { return vorntest::toHex(d.getData2(), d.getSize()); }

}  // namespace

TEST(Tls13Messages, CertificateVerifyInput)
{
    unsigned char hash[32];
    // Every byte differs, so a shifted or cut hash would show in the comparison.
    for (int i = 0; i < 32; ++i)
        hash[i] = (unsigned char)i;
    DataBuffer out;
    Tls13Messages::certificateVerifyInput(true, hash, 32, out);
    std::string spaces;
    for (int i = 0; i < 64; ++i)
        spaces += "20";
    // 33 is the length of the context string without its terminator; the zero byte that separates
    // it from the hash is written out as "00".
    std::string expect = spaces + vorntest::toHex((const unsigned char*)"TLS 1.3, server CertificateVerify", 33) +
                         "00" + vorntest::toHex(hash, 32);
    EXPECT_EQ(hx(out), expect);
    // The same buffer goes in again without being cleared: a size of 64 + 33 + 1 + 32 = 130 holds
    // only if the call replaces the earlier content.
    Tls13Messages::certificateVerifyInput(false, hash, 32, out);
    EXPECT_EQ(out.getSize(), 64u + 33 + 1 + 32);
    EXPECT_EQ(std::string((const char*)out.getData2() + 64, 33), "TLS 1.3, client CertificateVerify");
}

TEST(Tls13Messages, CertificateBothWaysAndMalformed)
{
    DataBuffer ctx, body;
    // The lengths are explicit because the second entry holds a zero byte, at which a plain C
    // string would end.
    std::vector<std::string> certs = { std::string("\x30\x03\x02\x01\x01", 5), std::string("\x30\x00", 2) };
    Tls13Messages::buildCertificate(ctx, certs, body);
    // After the empty context, the list length 0x11 is 17: (3 + 5 + 2) + (3 + 2 + 2), each entry
    // being a three-byte length, the certificate and a two-byte extensions length.
    EXPECT_EQ(hx(body), "00" "000011" "000005" "3003020101" "0000" "000002" "3000" "0000");
    DataBuffer ctx2;
    std::vector<std::string> got;
    uint32_t alert = 0;
    ASSERT_TRUE(Tls13Messages::parseCertificate(body.getData2(), body.getSize(), ctx2, got, alert));
    EXPECT_EQ(got, certs);
    // An entry with extensions is read past them; a length one short, a
    // zero-length certificate and bytes after the list are refused.
    DataBuffer withExt = db("00" "00000d" "000003" "020101" "0005" "0005000100");
    // got still holds the two entries parsed above, so a size of 1 also shows that the list is
    // replaced.
    ASSERT_TRUE(Tls13Messages::parseCertificate(withExt.getData2(), withExt.getSize(), ctx2, got, alert));
    EXPECT_EQ(got.size(), 1u);
    // In the first form the list claims 17 bytes and 16 follow.
    for (const char* bad : { "00" "000011" "000005" "3003020101" "0000" "000002" "3000" "00",
                             "00" "000005" "000000" "0000", "00" "000000" "00" }) {
        DataBuffer b = db(bad);
        EXPECT_FALSE(Tls13Messages::parseCertificate(b.getData2(), b.getSize(), ctx2, got, alert)) << bad;
        // 50 is the decode_error alert.
        EXPECT_EQ(alert, 50u);
    }
}

TEST(Tls13Messages, CertificateRequestNeedsSignatureAlgorithms)
{
    DataBuffer schemes = db("04030804");
    std::vector<std::string> cas = { "0\x02\x31\x00" };
    DataBuffer body;
    Tls13Messages::buildCertificateRequest(schemes, cas, body);
    DataBuffer ctx, got;
    std::vector<std::string> gotCas;
    uint32_t alert = 0;
    ASSERT_TRUE(Tls13Messages::parseCertificateRequest(body.getData2(), body.getSize(), ctx, got, gotCas, alert));
    EXPECT_EQ(hx(got), "04030804");
    EXPECT_EQ(gotCas, cas);
    // An empty context and no extensions: well formed, but without the mandatory
    // signature_algorithms, hence alert 109, missing_extension.
    DataBuffer none = db("00" "0000");
    EXPECT_FALSE(Tls13Messages::parseCertificateRequest(none.getData2(), none.getSize(), ctx, got, gotCas, alert));
    EXPECT_EQ(alert, 109u);
}

TEST(Tls13Messages, NewSessionTicketAndKeyUpdate)
{
    // Lifetime 0x1c20 is 7200 seconds; the nonce has a one-byte length, the ticket a two-byte one.
    // The extension 0x2a is early_data, its four bytes giving 0x4000.
    DataBuffer nst = db("00001c20" "01020304" "02aabb" "0003010203" "0008" "002a000400004000");
    Tls13Messages::Ticket t;
    uint32_t alert = 0;
    ASSERT_TRUE(Tls13Messages::parseNewSessionTicket(nst.getData2(), nst.getSize(), t, alert));
    EXPECT_EQ(t.lifetime, 7200u);
    EXPECT_EQ(t.ageAdd, 0x01020304u);
    EXPECT_EQ(hx(t.nonce), "aabb");
    EXPECT_EQ(hx(t.ticket), "010203");
    EXPECT_EQ(t.maxEarlyData, 0x4000u);
    // 0x93a81 is 604801 seconds, one more than the seven days TLS 1.3 allows, hence alert 47,
    // illegal_parameter.
    DataBuffer week = db("00093a81" "00000000" "00" "000101" "0000");
    EXPECT_FALSE(Tls13Messages::parseNewSessionTicket(week.getData2(), week.getSize(), t, alert));
    EXPECT_EQ(alert, 47u);
    // The lifetime is acceptable here; the ticket itself has length zero.
    DataBuffer empty = db("00000001" "00000000" "00" "0000" "0000");
    EXPECT_FALSE(Tls13Messages::parseNewSessionTicket(empty.getData2(), empty.getSize(), t, alert));
    bool requested = false;
    // KeyUpdate defines 0 and 1, where 1 asks the peer to update too; 2 is the first value
    // outside.
    unsigned char one = 1, two = 2;
    EXPECT_TRUE(Tls13Messages::parseKeyUpdate(&one, 1, requested, alert));
    EXPECT_TRUE(requested);
    EXPECT_FALSE(Tls13Messages::parseKeyUpdate(&two, 1, requested, alert));
    EXPECT_EQ(alert, 47u);
}

TEST(Tls13Messages, ServerHelloExtensionsAndClientShares)
{
    Tls13Messages::ServerHelloExts e;
    // A ServerHello's key share carries group, length and key; a retry request's names the group
    // alone, so the flag passed to the parser selects the form.
    DataBuffer v = db("0304"), ks = db("001d0004" "01020304"), hrr = db("11ec");
    EXPECT_TRUE(Tls13Messages::parseServerHelloExt(43, v.getData2(), 2, false, e));
    EXPECT_EQ(e.selectedVersion, 0x0304);
    EXPECT_TRUE(Tls13Messages::parseServerHelloExt(51, ks.getData2(), ks.getSize(), false, e));
    EXPECT_EQ(e.keyShare.group, 0x001d);
    EXPECT_EQ(hx(e.keyShare.share), "01020304");
    // The share still claims four bytes while three remain.
    EXPECT_FALSE(Tls13Messages::parseServerHelloExt(51, ks.getData2(), ks.getSize() - 1, false, e));
    Tls13Messages::ServerHelloExts r;
    EXPECT_TRUE(Tls13Messages::parseServerHelloExt(51, hrr.getData2(), 2, true, r));
    EXPECT_EQ(r.keyShare.group, 0x11ec);
    EXPECT_FALSE(Tls13Messages::parseServerHelloExt(41, v.getData2(), 2, true, r)) << "no PSK in a retry request";

    std::vector<Tls13Messages::KeyShareEntry> shares(2);
    shares[0].group = 0x11ec;
    shares[0].share.appendCharN(7, 3);
    shares[1].group = 0x001d;
    shares[1].share.appendCharN(9, 2);
    DataBuffer body;
    Tls13Messages::clientKeyShares(shares, body);
    // The list length 0x0d is 13: (2 + 2 + 3) + (2 + 2 + 2), in the order the shares were given.
    EXPECT_EQ(hx(body), "000d" "11ec0003070707" "001d00020909");
    std::vector<Tls13Messages::KeyShareEntry> back;
    ASSERT_TRUE(Tls13Messages::parseClientKeyShares(body.getData2(), body.getSize(), back));
    EXPECT_EQ(back.size(), 2u);
    // The lengths add up, 2 * 6 = 12, so the repeated group is what gets this refused.
    DataBuffer twice = db("000c" "001d00020909" "001d00020909");
    EXPECT_FALSE(Tls13Messages::parseClientKeyShares(twice.getData2(), twice.getSize(), back));
    DataBuffer versions;
    Tls13Messages::clientSupportedVersions(3, versions);
    // The client's form is a list with a one-byte length, here 4, highest version first, unlike
    // the bare version a ServerHello selects.
    EXPECT_EQ(hx(versions), "0403040303");
}
