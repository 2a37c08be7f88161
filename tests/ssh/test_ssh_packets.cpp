// The packet layer with the length outside the encrypted body
// (encrypt-then-MAC, AES-GCM, chacha20-poly1305), between two transports on
// a socket pair: packets of every size go through; a length past the bound,
// or not a whole number of blocks, is refused before anything is read or
// allocated for it; a packet whose MAC or tag does not match is refused
// before it is decrypted, and each ends the connection. Last, the sequence
// number of the packets read before the first NEWKEYS.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "frame/Logger.h"
#include "net/SocketParams.h"
#include "net/VornSocket.h"
#include "ssh/SshMessage.h"
#include "ssh/SshTransport.h"

class SshTransportTest {
public:
    static void adoptSocket(SshTransport& t, int fd)
    {
        VornSocket s(fd, AF_UNIX);
        t.m_tcpSocket.TakeSocket(s);
    }
    // Both directions of t under the cipher and MAC (0 with an AEAD
    // cipher) with fixed keys.
    static bool key(SshTransport& t, int cipher, int mac)
    {
        DataBuffer k, iv, mk;
        k.appendCharN(0x11, 64);
        iv.appendCharN(0x22, 16);
        mk.appendCharN(0x33, 64);
        Logger log;
        t.m_cipherIn = t.m_cipherOut = (uint32_t)cipher;
        t.m_macIn = t.m_macOut = (uint32_t)mac;
        if (!mac) {
            bool ok = t.m_aeadOut.setup(cipher, k, iv, log) && t.m_aeadIn.setup(cipher, k, iv, log);
            t.m_inBlockSize = t.m_aeadIn.blockSize();
            return ok;
        }
        bool ok = t.m_encryptor.setup(cipher, k, iv, true, log) && t.m_decryptor.setup(cipher, k, iv, false, log) &&
                  t.m_macOutState.setup(mac, mk, log) && t.m_macInState.setup(mac, mk, log);
        t.m_inBlockSize = t.m_decryptor.blockSize();
        return ok;
    }
};

namespace {

std::string text(Logger& log)
{
    StringBuffer t;
    log.getText(t);
    return t.getString();
}

struct PacketCase {
    const char* name;
    int cipher;
    int mac;         // 0: the cipher's tag
    unsigned block;  // the body is a whole number of these
    unsigned tag;    // MAC or tag bytes after the packet
    bool clearLength;
};

class EtmPackets : public ::testing::TestWithParam<PacketCase> {
protected:
    void SetUp() override { fresh(); }
    // Both ends new, keyed, with their sequence numbers at 0.
    void fresh()
    {
        TearDown();
        sender = reader = nullptr;
        m_readerFd = -1;
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        sender = SshTransport::createNewSshTransport();
        reader = SshTransport::createNewSshTransport();
        ASSERT_TRUE(sender && reader);
        SshTransportTest::adoptSocket(*sender, fds[0]);
        if (m_raw >= 0)
            ::close(m_raw);
        m_raw = fds[1];
        // Short: a refused packet closes the connection waiting this long for
        // the peer's FIN, which this test never sends.
        reader->m_idleTimeoutMs = 100;
        sender->m_idleTimeoutMs = 2000;
        ASSERT_TRUE(SshTransportTest::key(*sender, GetParam().cipher, GetParam().mac));
        ASSERT_TRUE(SshTransportTest::key(*reader, GetParam().cipher, GetParam().mac));
    }
    void TearDown() override
    {
        if (sender)
            sender->decRefCount();
        if (reader)
            reader->decRefCount();
        if (m_readerFd >= 0)
            ::close(m_readerFd);
    }
    // What the sender wrote, taken off the wire.
    std::string wire()
    {
        std::string out;
        char buf[65536];
        struct pollfd pfd = { m_raw, POLLIN, 0 };
        while (::poll(&pfd, 1, 20) == 1) {
            ssize_t k = ::read(m_raw, buf, sizeof buf);
            if (k <= 0)
                break;
            out.append(buf, (size_t)k);
        }
        return out;
    }
    // The reader on a fresh socket pair whose other end gets the bytes.
    bool readFrom(const std::string& bytes, std::string& payload, Logger& log)
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
            return false;
        if (m_readerFd >= 0)
            ::close(m_readerFd);
        SshTransportTest::adoptSocket(*reader, fds[0]);
        m_readerFd = fds[1];
        if (::write(fds[1], bytes.data(), bytes.size()) != (ssize_t)bytes.size())
            return false;
        DataBuffer p;
        SocketParams sp(nullptr);
        bool ok = reader->readRawPacket(p, 2000, sp, log);
        payload.assign((const char*)p.getData2(), p.getSize());
        return ok;
    }
    std::string sent(const std::string& payload)
    {
        DataBuffer p;
        p.append(payload.data(), (unsigned)payload.size());
        Logger log;
        SocketParams sp(nullptr);
        EXPECT_TRUE(sender->sendMessage("TEST", p, sp, log)) << text(log);
        return wire();
    }

    SshTransport* sender = nullptr;
    SshTransport* reader = nullptr;
    int m_raw = -1;
    int m_readerFd = -1;
};

}  // namespace

TEST_P(EtmPackets, EverySizeGoesThrough)
{
    const PacketCase& c = GetParam();
    for (size_t n : { 1, 2, 7, 11, 12, 16, 100, 32768 }) {
        SCOPED_TRACE(n);
        std::string payload(n, 'p');
        payload[0] = 94;
        std::string w = sent(payload);
        // The length (in the clear where the mode says so), a whole number
        // of blocks of body at least 4 bytes longer than the payload, the
        // MAC or tag.
        ASSERT_GT(w.size(), 4 + c.tag);
        const size_t body = w.size() - 4 - c.tag;
        EXPECT_EQ(body % c.block, 0u);
        EXPECT_GE(body, n + 5);
        EXPECT_LT(body, n + 5 + c.block + 4);
        if (c.clearLength) {
            uint32_t len = ((uint32_t)(unsigned char)w[0] << 24) | ((uint32_t)(unsigned char)w[1] << 16) |
                           ((uint32_t)(unsigned char)w[2] << 8) | (unsigned char)w[3];
            EXPECT_EQ(len, body);
        }
        Logger log;
        std::string got;
        ASSERT_TRUE(readFrom(w, got, log)) << text(log);
        EXPECT_EQ(got, payload);
    }
}

TEST_P(EtmPackets, BadLengthsAndMacsEndTheConnection)
{
    const std::string good = sent(std::string(40, '\x5e'));
    struct {
        const char* name;
        std::string bytes;
        const char* error;
    } cases[] = {
        // 2 GB announced and four bytes sent: refused at once.
        { "huge", std::string("\x7f\xff\xff\xf0", 4) + good.substr(4), "Refused a packet of an invalid length." },
        { "not_whole_blocks", std::string("\x00\x00\x00\x31", 4) + good.substr(4),
          "Refused a packet of an invalid length." },
        { "flipped_ciphertext", good.substr(0, 9) + std::string(1, (char)(good[9] ^ 1)) + good.substr(10),
          "corrupted MAC on input" },
        { "flipped_mac", good.substr(0, good.size() - 1) + std::string(1, (char)(good.back() ^ 0x80)),
          "corrupted MAC on input" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case from sequence number 0, as the good packet was sent.
        fresh();
        Logger log;
        std::string got;
        EXPECT_FALSE(readFrom(c.bytes, got, log));
        EXPECT_NE(text(log).find(c.error), std::string::npos) << text(log);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ciphers, EtmPackets,
    ::testing::Values(PacketCase{ "aes128_ctr_etm", SshCipher::kAes128Ctr, SshMac::kSha256Etm, 16, 32, true },
                      PacketCase{ "aes256_cbc_etm", SshCipher::kAes256Cbc, SshMac::kSha256Etm, 16, 32, true },
                      PacketCase{ "aes128_gcm", SshCipher::kAes128Gcm, 0, 16, 16, true },
                      PacketCase{ "aes256_gcm", SshCipher::kAes256Gcm, 0, 16, 16, true },
                      // The length is encrypted under a key of its own.
                      PacketCase{ "chacha20_poly1305", SshCipher::kChaCha20Poly1305, 0, 8, 16, false }),
    [](const ::testing::TestParamInfo<PacketCase>& i) { return std::string(i.param.name); });

// Before the first NEWKEYS the incoming sequence number may not wrap: 2^32
// packets (IGNOREs a server slipped in) would otherwise make the KEXINIT
// after them look like the first packet, which strict key exchange asks for.
TEST(InitialKeyExchangePackets, SequenceNumberMayNotWrap)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    SshTransport* sender = SshTransport::createNewSshTransport();
    SshTransport* reader = SshTransport::createNewSshTransport();
    ASSERT_TRUE(sender && reader);
    SshTransportTest::adoptSocket(*sender, fds[0]);
    SshTransportTest::adoptSocket(*reader, fds[1]);
    reader->m_idleTimeoutMs = 100;
    reader->m_inSeqNum = 0xfffffffeu;
    for (int i = 0; i < 2; ++i) {
        DataBuffer p;
        p.appendChar(2);  // IGNORE
        SshMessage::pack_uint32(0, p);
        Logger log;
        SocketParams sp(nullptr);
        ASSERT_TRUE(sender->sendMessage("IGNORE", p, sp, log)) << text(log);
    }
    Logger log;
    SocketParams sp(nullptr);
    DataBuffer got;
    EXPECT_TRUE(reader->readRawPacket(got, 2000, sp, log)) << text(log);
    EXPECT_EQ(reader->m_inSeqNum, 0xffffffffu);
    EXPECT_FALSE(reader->readRawPacket(got, 2000, sp, log));
    EXPECT_NE(text(log).find("sequence number wrapped during the initial key exchange"), std::string::npos)
        << text(log);
    EXPECT_TRUE(sp.m_connectionClosed);
    sender->decRefCount();
    reader->decRefCount();
}
