// The TLS engine's parts on their own, over a socket pair: the PRFs and
// the SSL 3.0 key block against python3's hmac and hashlib, the record
// layer's protection of every suite and version (padding, explicit IVs,
// MAC and padding failures, 16 KiB records), the handshake queue, alerts,
// the ClientHello each setting produces and the option parsing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingLog.h"
#include "TlsEnginePair.h"
#include "VornTestSupport.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "net/SocketParams.h"
#include "pubkey/vnPublicKey.h"
#include "tls/TlsSignature.h"

using namespace vorn_test;

namespace {

// Drives TlsProtocol objects directly, with no real server, and checks the resulting bytes, fields
// and log text. Key derivation is compared with short python3 scripts. The record tests use an
// EnginePair, whose client engine works on socket a and whose server engine works on b; bytes
// given to inject are read from b by whichever engine the test picks. The parser, hello and option
// tests need no sockets. Tests often set version, role or session state by hand, and this must
// happen before the call that depends on it.
std::string hex(const unsigned char* p, size_t n) { return vorntest::toHex(p, n); }

// Runs the script it is given and returns what it prints. On failure it returns a text that cannot
// equal a hex string, so the caller's comparison fails and shows the reason.
std::string pythonPrf(const std::string& code)
{
    bool ok = false;
    std::string out = vorntest::runPython(code, &ok);
    return ok ? out : std::string("python3 failed");
}

// P_hash in python, the reference.
const char kPHash[] =
    "import hmac,hashlib\n"
    "def p(h,s,seed,n):\n"
    "  out=bytes();a=seed\n"
    "  while len(out)<n:\n"
    "    a=hmac.new(s,a,h).digest();out+=hmac.new(s,a+seed,h).digest()\n"
    "  return out[:n]\n";

}  // namespace

// Feeds the same secret, label and seed to the library and to python and compares 104 bytes of
// output. That length is no multiple of the 16, 20 or 32 bytes that MD5, SHA-1 and SHA-256
// produce, so the last block has to be cut short in each.
TEST(TlsPrf, MatchesPython)
{
    // The odd lengths matter for TLS 1.0, which splits the secret into two halves that share the
    // middle byte. With 47 bytes each half has 24: bytes 0 to 23 and bytes 23 to 46. With 1 byte
    // both halves are that same byte.
    for (unsigned secretLen : { 48u, 47u, 20u, 1u }) {
        std::vector<unsigned char> secret(secretLen), seed(64);
        for (unsigned i = 0; i < secretLen; ++i)
            secret[i] = (unsigned char)(i * 7 + 3);
        for (unsigned i = 0; i < 64; ++i)
            seed[i] = (unsigned char)(255 - i);
        unsigned char out10[104], out12[104];
        TlsProtocol::tls10_prf(secret.data(), secretLen, "key expansion", seed.data(), 64, out10, sizeof(out10));
        TlsProtocol::tls12_prf(secret.data(), secretLen, "key expansion", seed.data(), 64, out12, sizeof(out12));
        std::string s = hex(secret.data(), secretLen), sd = hex(seed.data(), 64);
        // P_hash takes label and seed joined together, so the script prepends the label that the
        // library receives as a separate argument. The h here is the rounded-up half length.
        std::string common = std::string(kPHash) + "s=bytes.fromhex(\"" + s +
                             "\");sd=bytes(\"key expansion\",\"ascii\")+bytes.fromhex(\"" + sd +
                             "\")\nh=(len(s)+1)//2\n";
        // TLS 1.0 XORs an MD5 stream keyed with the first half and a SHA-1 stream keyed with the
        // second.
        std::string ref10 = pythonPrf(common + "a=p(hashlib.md5,s[:h],sd,104);b=p(hashlib.sha1,s[len(s)-h:],sd,104)\n"
                                               "print(bytes(x^y for x,y in zip(a,b)).hex())");
        // TLS 1.2 uses the undivided secret with SHA-256 alone.
        std::string ref12 = pythonPrf(common + "print(p(hashlib.sha256,s,sd,104).hex())");
        EXPECT_EQ(hex(out10, sizeof(out10)), ref10) << secretLen;
        EXPECT_EQ(hex(out12, sizeof(out12)), ref12) << secretLen;
    }
}

// Fills in by hand what a handshake would have left in the engine (version, both hellos,
// pre-master secret) and then derives the master secret from it.
TEST(TlsKeys, Ssl3KeyBlockAndMasterSecretMatchPython)
{
    EnginePair p;
    RecordingLog log;
    for (TlsProtocol* e : { &p.client }) {
        e->m_majorVersion = 3;
        e->m_minorVersion = 0;
        e->m_clientHello = TlsClientHello::createNewObject();
        e->m_serverHello = TlsServerHello::createNewObject();
        // The two randoms differ in each byte (00 to 1f against 80 to 9f), so hashing them in the
        // wrong order gives another result.
        for (int i = 0; i < 32; ++i) {
            e->m_clientHello->m_random.appendChar((unsigned char)i);
            e->m_serverHello->m_random.appendChar((unsigned char)(0x80 + i));
        }
        // The hello's version has to equal the first two bytes of the pre-master secret, because
        // computeMasterSecret compares them.
        e->m_clientHello->m_majorVersion = 3;
        e->m_clientHello->m_minorVersion = 0;
        e->m_preMasterSecret.appendChar(3);
        e->m_preMasterSecret.appendChar(0);
        // Two version bytes and 46 more make the 48 bytes of an RSA pre-master secret.
        e->m_preMasterSecret.appendCharN(0x5A, 46);
    }
    ASSERT_TRUE(p.client.computeMasterSecret(log)) << log.text;
    std::string cr = hex(p.client.m_clientHello->m_random.getData2(), 32);
    std::string sr = hex(p.client.m_serverHello->m_random.getData2(), 32);
    // SSL 3.0 salts three rounds with "A", "BB" and "CCC", written here as byte 65+i repeated i+1
    // times. Each round yields one 16-byte MD5 digest, 48 bytes in total.
    std::string ref = pythonPrf("import hashlib\npm=bytes([3,0])+bytes([0x5a])*46\ncr=bytes.fromhex(\"" + cr +
                                "\");sr=bytes.fromhex(\"" + sr +
                                "\")\nm=bytes().join(hashlib.md5(pm+hashlib.sha1(bytes([65+i])*(i+1)+pm+cr+sr).digest())."
                                "digest() for i in range(3))\nprint(m.hex())");
    EXPECT_EQ(hex(p.client.m_masterSecret.getData2(), 48), ref);
    EXPECT_EQ(p.client.m_preMasterSecret.getSize(), 0u) << "the pre-master is wiped";
}

// The hello keeps the version it was created with, 3,3 according to the expected log line, while
// the pre-master secret starts with 3,1.
TEST(TlsKeys, PremasterWithTheWrongVersionIsReplaced)
{
    EnginePair p;
    RecordingLog log;
    TlsProtocol& e = p.client;
    e.m_minorVersion = 1;
    e.m_clientHello = TlsClientHello::createNewObject();
    e.m_serverHello = TlsServerHello::createNewObject();
    e.m_clientHello->m_random.appendCharN(1, 32);
    e.m_serverHello->m_random.appendCharN(2, 32);
    e.m_preMasterSecret.appendChar(3);
    e.m_preMasterSecret.appendChar(1);
    e.m_preMasterSecret.appendCharN(7, 46);
    // The call must succeed although the versions differ; the mismatch shows in the log and not in
    // the return value.
    ASSERT_TRUE(e.computeMasterSecret(log));
    EXPECT_NE(log.text.find("E:clientHello(3,3) != premaster(3,1)"), std::string::npos) << log.text;
}

// The counter is 8 bytes, big-endian. The first case carries out of the last byte, and the second
// ripples through seven bytes into the first.
TEST(TlsRecords, SequenceNumbersCarry)
{
    unsigned char a[8] = { 0, 0, 0, 0, 0, 0, 0, 0xFF };
    TlsProtocol::incrementSeqNum(a);
    EXPECT_EQ(hex(a, 8), "0000000000000100");
    unsigned char b[8] = { 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };
    TlsProtocol::incrementSeqNum(b);
    EXPECT_EQ(hex(b, 8), "0100000000000000");
}

namespace {

struct RecordCase {
    const char* name;
    // The minor version beside major 3: 0 is SSL 3.0, and 1 to 3 are TLS 1.0 to 1.2.
    uint32_t minor;
    // The low byte of the suite number; 0x2F is RSA with AES-128-CBC and SHA-1, for example.
    unsigned char suite;
};

// Mixes the RC4 stream cipher, which has no padding, with block ciphers of 8 and 16 bytes, on both
// sides of the change from chained IVs (up to TLS 1.0) to explicit ones (from TLS 1.1).
const RecordCase kRecordCases[] = {
    { "Ssl3_Rc4Md5", 0, 0x04 },  { "Ssl3_3Des", 0, 0x0A },   { "Ssl3_Aes128", 0, 0x2F },
    { "Tls10_Rc4Sha", 1, 0x05 }, { "Tls10_3Des", 1, 0x0A },  { "Tls10_Aes256", 1, 0x35 },
    { "Tls11_Aes128", 2, 0x2F }, { "Tls11_3Des", 2, 0x0A },  { "Tls12_Aes128Sha256", 3, 0x3C },
    { "Tls12_Aes256Sha256", 3, 0x3D }, { "Tls12_Rc4Md5", 3, 0x04 }, { "Tls12_DheAes128", 3, 0x33 },
};

class Records : public ::testing::TestWithParam<RecordCase> {};

}  // namespace

// Sends each size in both directions over one pair of engines. Sequence numbers and cipher state
// therefore carry on from one size to the next, and a slip in either shows up in a later record.
TEST_P(Records, RoundTripOfEveryRecordSize)
{
    const RecordCase& c = GetParam();
    EnginePair p;
    RecordingLog log;
    ASSERT_TRUE(p.installKeys(c.minor, c.suite, log)) << log.text;
    SocketParams sp(nullptr);
    // The sizes sit at the edges: 15, 16 and 17 surround an AES block, 11 plus a 20-byte SHA-1 MAC
    // leaves room for exactly one padding byte, 16384 fills a record, and 40000 has to be split.
    for (unsigned n : { 1u, 11u, 15u, 16u, 17u, 100u, 16384u, 40000u }) {
        std::vector<unsigned char> data(n);
        // The pattern depends on n as well as i, so bytes left over from an earlier size do not
        // pass as the current ones.
        for (unsigned i = 0; i < n; ++i)
            data[i] = (unsigned char)(i * 31 + n);
        ASSERT_TRUE(p.client.sendApplicationData(data.data(), n, p.a, 2000, sp, log)) << log.text;
        DataBuffer got;
        // One receive may deliver just part of the data, since 40000 bytes arrive in several
        // records, so the loop goes on until n bytes are there.
        while (got.getSize() < n)
            ASSERT_TRUE(p.server.receiveApplicationData(p.b, got, 2000, sp, log)) << n << log.text;
        EXPECT_TRUE(got.equals2(data.data(), n)) << n;
        // And back the other way.
        ASSERT_TRUE(p.server.sendApplicationData(data.data(), n, p.b, 2000, sp, log));
        DataBuffer back;
        while (back.getSize() < n)
            ASSERT_TRUE(p.client.receiveApplicationData(p.a, back, 2000, sp, log)) << log.text;
        EXPECT_TRUE(back.equals2(data.data(), n));
    }
}

// Protects a record with the client engine, flips one bit, and expects the server engine to refuse
// it with the same log line wherever the damage lies.
TEST_P(Records, ATamperedRecordFailsWithBadRecordMac)
{
    const RecordCase& c = GetParam();
    for (int flip : { 0, 1 }) {
        // A new pair for each flip, because the failed receive leaves the engines of the previous
        // round in an error state.
        EnginePair p;
        RecordingLog log;
        ASSERT_TRUE(p.installKeys(c.minor, c.suite, log)) << log.text;
        DataBuffer work;
        const unsigned char msg[] = "an application record of some length, 48 bytes";
        // Leaves out the terminating null of the literal. The variable is both input and output:
        // encryptFragment replaces the plaintext length with the protected length, which the
        // header below needs.
        uint32_t len = sizeof(msg) - 1;
        const unsigned char* out = p.client.encryptFragment(23, 3, c.minor, msg, len, work, log);
        ASSERT_TRUE(out);
        DataBuffer rec;
        unsigned char hdr[5] = { 23, 3, (unsigned char)c.minor, (unsigned char)(len >> 8), (unsigned char)len };
        rec.append(hdr, 5);
        // The fragment starts at index 5, after the header. The early flip lands at 5 + 16 = 21
        // when the fragment is longer than 32 bytes, which is past the explicit IV of TLS 1.1 and
        // 1.2 with AES. The late flip hits the last byte, so with a CBC suite it damages the block
        // that holds the padding length.
        rec.append(out, len);
        // flip 0: a bit of the last block (padding or MAC); 1: of the first.
        rec.getData2()[flip ? 5 + (len > 32 ? 16 : 0) : rec.getSize() - 1] ^= 0x01;
        ASSERT_TRUE(p.inject(rec.getData2(), rec.getSize()));
        SocketParams sp(nullptr);
        DataBuffer got;
        // The receive has to fail as a whole; returning the data along with an error would defeat
        // the MAC.
        EXPECT_FALSE(p.server.receiveApplicationData(p.b, got, 1000, sp, log));
        // Padding and MAC failures read alike (the CBC check tells neither).
        EXPECT_NE(log.text.find("E:Invalid MAC"), std::string::npos) << log.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Suites, Records, ::testing::ValuesIn(kRecordCases),
                         [](const ::testing::TestParamInfo<RecordCase>& i) { return std::string(i.param.name); });

// Looks at the layout encryptFragment builds: first the padding of TLS 1.0 with encryption
// switched off, then the leading IV block of TLS 1.1.
TEST(TlsRecords, PaddingIsTheShortestAndExplicitIvsAreFresh)
{
    EnginePair p;
    RecordingLog log;
    ASSERT_TRUE(p.installKeys(1, 0x2F, log));
    // TLS 1.0, AES, HMAC-SHA1: 16 + 20 bytes take 11 padding bytes and the
    // pad-length byte (12 x 0x0B); 11 + 20 bytes take only the 0x00.
    for (unsigned n : { 16u, 11u }) {
        std::vector<unsigned char> data(n, 0x41);
        TlsSecurityParams* w = p.client.m_writeParams;
        // The flag is saved and put back around the call, so just this one record is built without
        // encryption.
        bool enc = w->m_encrypting;
        w->m_encrypting = false;  // the protected bytes before encryption
        DataBuffer work;
        uint32_t len = n;
        const unsigned char* out = p.client.encryptFragment(23, 3, 1, data.data(), len, work, log);
        w->m_encrypting = enc;
        ASSERT_TRUE(out);
        // TLS 1.0 has no explicit IV, so the data starts at offset 0, the MAC at 16 and the
        // padding at 36.
        if (n == 16) {
            EXPECT_EQ(len, 48u);
            EXPECT_EQ(hex(out + 36, 12), "0b0b0b0b0b0b0b0b0b0b0b0b");
        }
        else {
            // 11 + 20 = 31, so the pad-length byte at index 31 completes the second block, and its
            // value is 0 because no padding comes before it.
            EXPECT_EQ(len, 32u);
            EXPECT_EQ(out[31], 0x00);
        }
    }
    // TLS 1.1: the same plaintext twice gives two different records, each
    // starting with a fresh block.
    EnginePair q;
    ASSERT_TRUE(q.installKeys(2, 0x2F, log));
    const unsigned char same[] = "0123456789abcdef";
    DataBuffer w1, w2;
    uint32_t l1 = 16, l2 = 16;
    // encryptFragment does not advance the sequence number itself, so both calls MAC the same
    // input, and the difference between the records comes from the IV.
    const unsigned char* r1 = q.client.encryptFragment(23, 3, 2, same, l1, w1, log);
    const unsigned char* r2 = q.client.encryptFragment(23, 3, 2, same, l2, w2, log);
    ASSERT_TRUE(r1 && r2);
    EXPECT_EQ(l1, 64u) << "IV 16, data 16, MAC 20, padding 12";
    EXPECT_NE(hex(r1, 16), hex(r2, 16));
}

// An empty record is legal in TLS and must neither end the receive nor count as data. The test
// puts one in front of a normal record and expects a single receive to return the second one's
// bytes.
TEST(TlsRecords, AnExplicitIvOnlyRecordAddsNothing)
{
    EnginePair p;
    RecordingLog log;
    ASSERT_TRUE(p.installKeys(2, 0x2F, log));
    DataBuffer work;
    uint32_t len = 0;
    // Gives the call a valid pointer to go with a length of zero.
    unsigned char none = 0;
    // With no data the fragment still holds 16 bytes of IV, 20 of MAC and 12 of padding, 48 in
    // all.
    const unsigned char* out = p.client.encryptFragment(23, 3, 2, &none, len, work, log);
    ASSERT_TRUE(out);
    DataBuffer rec;
    unsigned char hdr[5] = { 23, 3, 2, (unsigned char)(len >> 8), (unsigned char)len };
    rec.append(hdr, 5);
    rec.append(out, len);
    const unsigned char msg[] = "after the empty one";
    uint32_t len2 = sizeof(msg) - 1;
    DataBuffer work2;
    // The sequence number has to be advanced by hand between two direct calls. Without this the
    // second record would be MACed with number 0 while the server expects 1, and it would be
    // refused.
    p.client.incrementSeqNum(p.client.m_writeSeqNum);
    const unsigned char* out2 = p.client.encryptFragment(23, 3, 2, msg, len2, work2, log);
    unsigned char hdr2[5] = { 23, 3, 2, (unsigned char)(len2 >> 8), (unsigned char)len2 };
    rec.append(hdr2, 5);
    rec.append(out2, len2);
    ASSERT_TRUE(p.inject(rec.getData2(), rec.getSize()));
    SocketParams sp(nullptr);
    DataBuffer got;
    ASSERT_TRUE(p.server.receiveApplicationData(p.b, got, 1000, sp, log)) << log.text;
    EXPECT_TRUE(got.equals2(msg, sizeof(msg) - 1));
}

// No keys are installed, so the fragments read back are plain and their sizes are the sizes of the
// split itself.
TEST(TlsRecords, LargeSendsAreSplitAt16KiB)
{
    EnginePair p;
    RecordingLog log;
    SocketParams sp(nullptr);
    std::vector<unsigned char> data(40000, 0x55);
    ASSERT_TRUE(p.client.sendApplicationData2(data.data(), 40000, 3, 3, false, p.a, 1000, sp, log));
    std::vector<unsigned> sizes;
    for (int i = 0; i < 3; ++i) {
        TlsRawRecord rec;
        // Reads raw records below the message layer, which would hide where one record ends and
        // the next begins.
        ASSERT_TRUE(p.server.readTlsRecord(p.b, 1000, sp, log, rec));
        sizes.push_back(rec.m_fragment.getSize());
    }
    // 40000 - 2 x 16384 = 7232.
    EXPECT_EQ(sizes, (std::vector<unsigned>{ 16384, 16384, 7232 }));
    // A send of zero bytes is refused and does not produce an empty record.
    EXPECT_FALSE(p.client.sendApplicationData2(data.data(), 0, 3, 3, false, p.a, 1000, sp, log));
}

// Feeds hand-made records to the server engine. The first five bytes are the header (type 21 for
// an alert, version, two length bytes), followed by the alert's level and description.
TEST(TlsRecords, AlertsAndCloseNotify)
{
    EnginePair p;
    RecordingLog log;
    SocketParams sp(nullptr);
    // A 3-byte alert is refused without an alert in reply.
    unsigned char bad[] = { 21, 3, 3, 0, 3, 1, 0, 0 };
    // The header announces 3 bytes, while an alert consists of exactly 2.
    ASSERT_TRUE(p.inject(bad, sizeof(bad)));
    TlsIncomingSummary sum;
    EXPECT_FALSE(p.server.readIncomingMessages(p.b, 1000, sp, sum, log));
    EXPECT_NE(log.text.find("E:Unexpected messages size when processing Alert."), std::string::npos);
    // Description 41 is logged by number.
    RecordingLog log2;
    unsigned char a41[] = { 21, 3, 3, 0, 2, 1, 41 };
    ASSERT_TRUE(p.inject(a41, sizeof(a41)));
    // A warning does not fail the read, unlike the malformed alert before it.
    EXPECT_TRUE(p.server.readIncomingMessages(p.b, 1000, sp, sum, log2));
    EXPECT_NE(log2.text.find("D:descrip=41"), std::string::npos) << log2.text;
    EXPECT_NE(log2.text.find("D:level=warning"), std::string::npos);
    // Data before a close_notify is delivered first; then the receive fails.
    p.server.m_sessionEstablished = true;
    // Two records in one write: type 23 with "abcd", then an alert of level 1 and description 0,
    // which is close_notify.
    unsigned char data[] = { 23, 3, 3, 0, 4, 'a', 'b', 'c', 'd', 21, 3, 3, 0, 2, 1, 0 };
    ASSERT_TRUE(p.inject(data, sizeof(data)));
    TlsIncomingSummary s2;
    // Each call handles one record, so the first one stores the data and the second one sees the
    // close_notify.
    ASSERT_TRUE(p.server.readIncomingMessages(p.b, 1000, sp, s2, log));
    ASSERT_TRUE(p.server.readIncomingMessages(p.b, 1000, sp, s2, log));
    EXPECT_TRUE(p.server.get_CloseNotifyReceived());
    DataBuffer got;
    // The stored bytes are handed out although the close has already been noted; the next receive
    // finds nothing left and fails.
    EXPECT_TRUE(p.server.receiveApplicationData(p.b, got, 500, sp, log));
    EXPECT_TRUE(got.equals2("abcd", 4));
    RecordingLog log3;
    EXPECT_FALSE(p.server.receiveApplicationData(p.b, got, 500, sp, log3));
    EXPECT_NE(log3.text.find("E:Already received close-notify."), std::string::npos);
}

// Follows handshake bytes through reassembly: a message cut off by the end of a record waits in
// m_partialHandshake, and complete messages are queued and taken out in order of arrival.
TEST(TlsQueue, MessagesAcrossAndWithinRecords)
{
    EnginePair p;
    RecordingLog log;
    SocketParams sp(nullptr);
    // A server engine that has sent its flight: the client's
    // ClientKeyExchange and the first three bytes of its CertificateVerify
    // in one record, the rest in the next.
    TlsProtocol& e = p.server;
    e.m_isServer = true;
    // Declares which message type may come next, here the ClientKeyExchange as the first message
    // of the client's answer.
    e.beginHandshake(TlsProtocol::typeBit(TlsHandshakeMessage::kClientKeyExchange));
    // The record's 11 bytes are a ClientKeyExchange of 8 (type 16, length 4, four body bytes) and
    // three of the four header bytes of a CertificateVerify (type 15).
    unsigned char r1[] = { 22, 3, 3, 0, 11, 16, 0, 0, 4, 0, 2, 0xAA, 0xBB, 15, 0, 0 };
    ASSERT_TRUE(p.inject(r1, sizeof(r1)));
    TlsIncomingSummary sum;
    ASSERT_TRUE(e.readIncomingMessages(p.b, 1000, sp, sum, log)) << log.text;
    // Just the complete message is counted; the fragment of the next one is not.
    EXPECT_EQ(sum.m_numHandshake, 1u);
    EXPECT_EQ(e.nextHandshakeMessageType(), 16u);
    EXPECT_EQ(e.dqCertificateVerify(log), nullptr) << "the head is not a CertificateVerify";
    EXPECT_EQ(e.queueSize(), 1);
    EXPECT_EQ(e.m_partialHandshake.getSize(), 3u);
    // The first byte, 5, completes the length left open by the previous record. The body is then
    // 0, 3 as the signature length and three signature bytes.
    unsigned char r2[] = { 22, 3, 3, 0, 6, 5, 0, 3, 1, 2, 3 };
    ASSERT_TRUE(p.inject(r2, sizeof(r2)));
    ASSERT_TRUE(e.readIncomingMessages(p.b, 1000, sp, sum, log)) << log.text;
    EXPECT_EQ(e.queueSize(), 2);
    EXPECT_EQ(e.m_certVerifyOffset, 8u) << "the CertificateVerify starts after the ClientKeyExchange";
    // 8 bytes of ClientKeyExchange and 4 + 5 bytes of CertificateVerify, headers included.
    EXPECT_EQ(e.m_pendingHandshakeBytes.getSize(), 17u);
    // A dequeued message belongs to the caller, who deletes it. Removing this one makes the
    // CertificateVerify the head, so the typed dequeue that returned null before now succeeds.
    delete e.dqHandshakeMessage(log);
    TlsCertificateVerify* cv = e.dqCertificateVerify(log);
    ASSERT_TRUE(cv);
    EXPECT_EQ(cv->m_signature.getSize(), 3u);
    delete cv;
    // The value for an empty queue. Zero would not do, because it is the type of a HelloRequest.
    EXPECT_EQ(e.nextHandshakeMessageType(), 0xFFFFFFFFu);
    // A message of type 5 fails the record with unexpected_message.
    unsigned char r3[] = { 22, 3, 3, 0, 5, 5, 0, 0, 1, 0 };
    ASSERT_TRUE(p.inject(r3, sizeof(r3)));
    RecordingLog l3;
    l3.m_verboseTls = 1;
    EXPECT_FALSE(e.readIncomingMessages(p.b, 1000, sp, sum, l3));
    // Searching for the lines as one string also fixes their order: the error comes first, then
    // the fatal alert sent in reply.
    EXPECT_NE(l3.text.find("E:Unexpected handshake message type.\nD:messageType=5\nC:sendFatalAlert\nC:sendAlert\n"
                           "C:TlsAlert\nD:level=fatal\nD:descrip=unexpected message"),
              std::string::npos)
        << l3.text;
}

TEST(TlsQueue, AHelloRequestBetweenHandshakesIsQueuedUnhashed)
{
    EnginePair p;
    RecordingLog log;
    SocketParams sp(nullptr);
    TlsProtocol& e = p.client;
    // Marks the first handshake as finished, the state in which a server may ask for a
    // renegotiation.
    e.m_sessionEstablished = true;
    unsigned char r[] = { 22, 3, 3, 0, 4, 0, 0, 0, 0 };
    ASSERT_TRUE(p.inject(r, sizeof(r)));
    TlsIncomingSummary sum;
    ASSERT_TRUE(e.readIncomingMessages(p.b, 1000, sp, sum, log)) << log.text;
    EXPECT_EQ(e.nextHandshakeMessageType(), 0u);
    // TLS leaves HelloRequest out of the handshake hash, so its bytes must not join those kept for
    // it.
    EXPECT_EQ(e.m_pendingHandshakeBytes.getSize(), 0u);
}

// Calls the parsers directly on one engine, without sockets. The sections share that engine, so
// version, role and queue carry over and are reset where a later section needs it.
TEST(TlsMessages, ParsersRefuseWhatTheyMust)
{
    TlsProtocol e;
    RecordingLog log;
    // A Finished body has 36 bytes in SSL 3.0 and 12 in TLS 1.0 to 1.2, so 37 is too long for
    // either.
    unsigned char fin[37] = { 0 };
    EXPECT_FALSE(e.processFinished(fin, 37, log));
    EXPECT_NE(log.text.find("E:Finished message is too long"), std::string::npos);
    e.m_majorVersion = 3;
    e.m_minorVersion = 3;
    // 13 bytes pass the upper limit but do not fit TLS 1.2, which wants 12.
    EXPECT_FALSE(e.processFinished(fin, 13, log));
    EXPECT_NE(log.text.find("E:Finished message of the wrong length for the protocol version."), std::string::npos);
    e.m_majorVersion = e.m_minorVersion = 0;
    // An empty list is a client's to send (it has no certificate), never
    // a server's.
    unsigned char emptyCerts[] = { 0, 0, 0 };
    e.m_isServer = true;
    EXPECT_TRUE(e.processIncomingCertificates(emptyCerts, 3, log));
    EXPECT_NE(log.text.find("I:Warning, no certificates were received!"), std::string::npos);
    e.m_isServer = false;
    EXPECT_FALSE(e.processIncomingCertificates(emptyCerts, 3, log));
    EXPECT_NE(log.text.find("E:The server's Certificate message holds no certificate."), std::string::npos);
    // The list claims 5 bytes while 4 follow.
    unsigned char shortCerts[] = { 0, 0, 5, 0, 0, 1, 0 };
    EXPECT_FALSE(e.processIncomingCertificates(shortCerts, sizeof(shortCerts), log));
    EXPECT_NE(log.text.find("E:Total certificate message length is incorrect."), std::string::npos);
    // A one-byte CertificateVerify before TLS 1.2: the length check must
    // not wrap (fuzz/corpus/tls_engine/regress-certverify-one-byte).
    e.m_majorVersion = 3;
    e.m_minorVersion = 2;
    unsigned char oneByte[] = { 0xF5 };
    EXPECT_FALSE(e.processCertificateVerify(oneByte, 1, log));
    EXPECT_NE(log.text.find("E:Invalid signature length -- does not match message length + 2."), std::string::npos);
    // The first byte is the status type. OCSP is type 1, so 2 is refused and its number logged.
    unsigned char status[] = { 2, 0, 0, 0 };
    EXPECT_FALSE(e.processCertificateStatus(status, 4, log));
    EXPECT_NE(log.text.find("D:statusType=2"), std::string::npos);

    // CertificateRequest under TLS 1.2: 6 types keep 4, 40 pairs keep 32.
    e.m_majorVersion = 3;
    e.m_minorVersion = 3;
    DataBuffer req;
    req.appendChar(6);
    for (int i = 1; i <= 6; ++i)
        req.appendChar((unsigned char)i);
    // The list's length in bytes: 40 pairs of two bytes, 39 from the loop and one after it.
    req.appendUint16_be(80);
    for (int i = 0; i < 39; ++i) {
        req.appendChar(6);
        req.appendChar(1);
    }
    req.appendChar(2);
    req.appendChar(1);
    // An empty list of certificate authorities, which ends the message.
    req.appendUint16_be(0);
    // The typed dequeue looks at the head of the queue, so the older message has to go before
    // dqServerCertReq can find the request.
    delete e.dqHandshakeMessage(log);  // the empty Certificate message above
    RecordingLog rlog;
    ASSERT_TRUE(e.processCertificateRequest(req.getData2(), req.getSize(), rlog)) << rlog.text;
    TlsCertificateRequest* cr = e.dqServerCertReq(log);
    ASSERT_TRUE(cr);
    // The surplus entries are dropped and the request is still accepted.
    EXPECT_EQ(cr->m_numCertTypes, 4u);
    EXPECT_EQ(cr->m_numSigAndHash, 32u);
    // The client's choice among the schemes listed: this engine's order
    // (ECDSA, RSA-PSS, then PKCS#1 v1.5; SHA-256 before SHA-384 before
    // SHA-512) among those the key makes; never SHA-1 or MD5.
    // Real keys: a scheme fits a key it can sign with (RSA-PSS needs a
    // modulus that holds the salt).
    _vnPublicKey rsa, ec;
    for (auto k : { std::make_pair(&rsa, "server.key"), std::make_pair(&ec, "ecserver.key") }) {
        std::vector<unsigned char> b = vorntest::readFile(std::string(VORN_TEST_DATA_DIR "/tls/") + k.second);
        XString pem;
        pem.setFromUtf8(std::string(b.begin(), b.end()).c_str());
        ASSERT_TRUE(k.first->loadPem(true, pem, log)) << k.second;
    }
    struct Choice {
        // In the order the peer lists them, which must not decide the result. In the last row RSA
        // gets 0x0804 (RSA-PSS with SHA-256) although 0x0401 stands before it, and EC gets 0x0503
        // (SHA-384) although 0x0603 comes first.
        std::vector<uint16_t> listed;
        uint16_t forRsa, forEc;  // 0: none
    } choices[] = {
        { { 0x0201, 0x0401 }, 0x0401, 0 },
        { { 0x0601, 0x0501, 0x0201 }, 0x0501, 0 },
        { { 0x0601 }, 0x0601, 0 },
        { { 0x0201, 0x0101 }, 0, 0 },
        { { 0x0403, 0x0201, 0x0203 }, 0, 0x0403 },
        { { 0x0603, 0x0503, 0x0401, 0x0804 }, 0x0804, 0x0503 },
    };
    for (const Choice& c : choices) {
        DataBuffer listed;
        for (uint16_t id : c.listed)
            listed.appendUint16_be(id);
        const TlsSigScheme* r = TlsSignature::choose(listed, rsa, false);
        const TlsSigScheme* e2 = TlsSignature::choose(listed, ec, false);
        // choose returns null when no listed scheme fits the key, which the table writes as 0.
        EXPECT_EQ(r ? r->id : 0, c.forRsa);
        EXPECT_EQ(e2 ? e2->id : 0, c.forEc);
    }
    delete cr;
}

namespace {

// The ClientHello body an option set produces.
std::string helloFor(const char* protocol, const char* allowed, const char* host)
{
    TlsProtocol e;
    vorn_test::Opts<_clsTls> opts;
    XString p, a;
    p.setFromUtf8(protocol);
    a.setFromUtf8(allowed);
    opts->put_SslProtocol(p);
    opts->put_SslAllowedCiphers(a);
    RecordingLog log;
    // Hands the parsed protocol setting to the engine before the hello is built, since version,
    // suites and extensions depend on it.
    e.setSslProtocol(opts->m_sslProtocol, log);
    SocketParams sp(nullptr);
    // The text returned on failure matches no expected hello, so the calling test fails and shows
    // it.
    if (!e.buildClientHello(*opts, sp, log))
        return "build failed";
    DataBuffer msg, none;
    StringBuffer sni(host);
    e.m_clientHello->buildMessage(false, none, sni, msg, log);
    // In hex digits the message header takes 8, the version 4 and the random 64. The random is cut
    // out because it changes with each hello; the rest is fixed by the options.
    std::string h = hex(msg.getData2(), msg.getSize());
    // Without header and random: version, then what follows the random.
    return h.substr(8, 4) + "|" + h.substr(8 + 4 + 64);
}

}  // namespace

TEST(TlsClientHello, EachSettingGivesItsHello)
{
    struct Case {
        const char* protocol;
        // A list that names just a key size, such as "rsa2048", leaves no suite at all, and the
        // curve extensions go with them. Overlapping names are not merged: "aes,aes128" lists the
        // AES-128 suites twice, 14 + 8 = 22 suites or 0x2c bytes.
        const char* allowed;
        // An empty host leaves out the server_name extension. The host "x" adds 10 bytes at the
        // front of the extensions (type 0000, length 6, list length 4, name type 0, name length 1,
        // 78), which takes their total from 0x46 to 0x50.
        const char* host;
        const char* expect;
    } cases[] = {
        // Version | session id, suites, compression, extensions: the AEAD
        // suites with ECDHE first, then DHE; the CBC suites; RSA key
        // transport last; 3DES and RC4 only when named;
        // supported_groups and ec_point_formats with an ECDHE suite, the
        // signature schemes for TLS 1.2 (Ed25519 and RSASSA-PSS keys among
        // them), extended_master_secret from TLS 1.0. The hellos of the
        // version policy as set, before a client's connection lifts it to
        // TLS 1.3 (whose hello carries fresh key shares).
        { "", "", "", "0303|00" "0032"
          "c02bc02fc02cc030cca9cca8009e009fccaa" "c023c027c009c013c00ac014" "009c009d"
          "006b006700390033003d003c0035002f" "0100"
          "0046" "000500050100000000" "ff01000100" "000a000a0008001d001700180019" "000b00020100"
          "000d001c001a 0403 0503 0603 0807 0804 0805 0806 0809 080a 080b 0401 0501 0601" "00170000" },
        { "TLS 1.1", "", "", "0302|00" "0010" "c009c013c00ac014003900330035002f" "0100" "0026"
          "000500050100000000" "ff01000100" "000a000a0008001d001700180019" "000b00020100" "00170000" },
        { "SSL 3.0", "", "", "0300|00" "0008" "003900330035002f" "0100" "000e" "000500050100000000"
          "ff01000100" },
        { "", "aes256, rc4", "", "0303|00" "0010" "c00ac014006b0039003d003500050004" "0100" "0046"
          "000500050100000000" "ff01000100" "000a000a0008001d001700180019" "000b00020100"
          "000d001c001a04030503060308070804080508060809080a080b040105010601" "00170000" },
        { "", "rsa2048", "", "0303|00" "0000" "0100" "0032" "000500050100000000" "ff01000100"
          "000d001c001a04030503060308070804080508060809080a080b040105010601" "00170000" },
        { "", "aes,aes128", "x", "0303|00" "002c"
          "c023c027c009c013c00ac014006b006700390033003d003c0035002f" "c023c027c009c01300670033003c002f" "0100"
          "0050" "0000000600040000 0178" "000500050100000000" "ff01000100" "000a000a0008001d001700180019"
          "000b00020100" "000d001c001a04030503060308070804080508060809080a080b040105010601" "00170000" },
    };
    for (const Case& c : cases) {
        std::string expect;
        // Spaces in the table are there for reading and are stripped before the comparison.
        for (const char* q = c.expect; *q; ++q)
            if (*q != ' ')
                expect += *q;
        EXPECT_EQ(helloFor(c.protocol, c.allowed, c.host), expect) << c.protocol << " / " << c.allowed;
    }
}

// Covers the text forms of the protocol option, the minimum RSA key size taken from the cipher
// list, and the name given to a suite without one.
TEST(TlsOptions, ProtocolTextsAndKeySizes)
{
    // The input, the normalised text read back, and the stored code. Case and spaces do not
    // matter, so "Tls1.2orHigher" reads back as "TLS 1.2 or higher"; a text that is not recognised
    // falls back to DEFAULT and 0.
    struct P {
        const char* in;
        const char* out;
        int code;
    } ps[] = { { "TLS 1.1", "TLS 1.1", 32 },
               { "tls 1.1 or higher", "TLS 1.1 or higher", 332 },
               { "Tls1.2orHigher", "TLS 1.2 or higher", 333 },
               { "TLS 1.3", "TLS 1.3", 34 },
               { "tls 1.3 or higher", "TLS 1.3 or higher", 334 },
               { "TLS 1.4", "DEFAULT", 0 },
               { "SSL 3.0 or higher", "DEFAULT", 0 },
               { "ssl30", "SSL 3.0", 30 } };
    for (const P& p : ps) {
        vorn_test::Opts<_clsTls> o;
        XString in, out;
        in.setFromUtf8(p.in);
        o->put_SslProtocol(in);
        o->get_SslProtocol(out);
        EXPECT_STREQ(out.getUtf8(), p.out) << p.in;
        EXPECT_EQ(o->m_sslProtocol, p.code);
    }
    vorn_test::Opts<_clsTls> o;
    XString x;
    o->get_SslProtocol(x);
    EXPECT_STREQ(x.getUtf8(), "DEFAULT");
    EXPECT_TRUE(o->get_RequireSslCertVerify());
    // The smallest RSA size named in the list becomes the minimum, wherever it stands: "rsa2048,
    // rsa1024" gives 1024.
    struct K {
        const char* list;
        int min;
    } ks[] = { { "rsa2048, rsa1024", 1024 }, { "rsa2048", 2048 }, { "", 2048 }, { "aes, rsa512, rsa2048", 512 } };
    // The same options object takes each list in turn, so a new list has to replace the earlier
    // minimum, upwards (1024 to 2048) as well as downwards (2048 to 512).
    for (const K& k : ks) {
        x.setFromUtf8(k.list);
        o->put_SslAllowedCiphers(x);
        EXPECT_EQ(o->m_minRsaKeySize, k.min) << k.list;
    }
    // A fresh object, so the check runs against the starting minimum and not the 512 left by the
    // last row above.
    vorn_test::Opts<_clsTls> d;
    RecordingLog log;
    EXPECT_TRUE(d->verifyRsaKeySize(1024, log));
    EXPECT_FALSE(d->verifyRsaKeySize(512, log));
    EXPECT_NE(log.text.find("E:RSA key size is too small."), std::string::npos);
    StringBuffer name;
    // A suite without a name in the library is shown as its two bytes in hex, separated by a
    // comma.
    unsigned char s65[2] = { 0x00, 0x65 };
    TlsProtocol::cipherSuiteName(s65, name);
    EXPECT_STREQ(name.getString(), "00,65");
}
