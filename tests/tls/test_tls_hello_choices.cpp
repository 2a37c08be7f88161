// A ServerHello must choose what the ClientHello offered: a scripted server
// answering with a cipher suite the client did not offer, a compression
// method other than null, or a version outside the client's range (SSL 3.0
// unless the application names it) makes
// the handshake fail with the reason in the log and the RFC's alert
// (illegal_parameter, protocol_version) on the wire; one that cannot be
// parsed (a session ID over 32 bytes) gets decode_error.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "TlsPeers.h"
#include "core/XString.h"

using namespace vorn_test;

namespace {

// A ServerHello record: version, a fixed random, a session id of n bytes,
// the suite and the compression method.
std::string serverHelloHex(const char* version, const char* suite, const char* compression, unsigned sessionIdLen)
{
    char sid[8];
    std::snprintf(sid, sizeof(sid), "%02x", sessionIdLen);
    std::string body = std::string(version) + std::string(64, 'a') + sid + std::string(sessionIdLen * 2, '5') +
                       suite + compression;
    char len[16];
    unsigned bodyLen = (unsigned)body.size() / 2;
    std::snprintf(len, sizeof(len), "%04x", bodyLen + 4);
    std::string rec = std::string("16") + version + len + "02";
    std::snprintf(len, sizeof(len), "%06x", bodyLen);
    return rec + len + body;
}

struct ChoiceCase {
    const char* name;
    const char* version;
    const char* suite;
    const char* compression;
    const char* sslProtocol;     // "" for the default
    const char* allowedCiphers;  // "" for all
    const char* logLine;
    const char* alert;           // what the server must read: "ALERT 2 <n>"
    uint32_t reason;
    unsigned sessionIdLen = 0;
};

const ChoiceCase kChoices[] = {
    { "SuiteNeverOffered", "0303", "c028", "00", "", "", "E:Server chose a cipher suite that the client did not offer.",
      "ALERT 2 47", 102 },
    { "SuiteOutsideAllowedCiphers", "0303", "002f", "00", "", "rc4",
      "E:Server chose a cipher suite that the client did not offer.", "ALERT 2 47", 102 },
    { "Sha256SuiteUnderTls11", "0302", "003c", "00", "TLS 1.1", "",
      "E:Server chose a cipher suite that the client did not offer.", "ALERT 2 47", 102 },
    { "DeflateCompression", "0303", "002f", "01", "", "",
      "E:Server chose a compression method that the client did not offer.", "ALERT 2 47", 102 },
    { "VersionAboveMaximum", "0304", "002f", "00", "", "", "E:Server chose a version of SSL/TLS higher than offered.",
      "ALERT 2 70", 107 },
    { "VersionBelowMinimum", "0301", "002f", "00", "TLS 1.1 or higher", "",
      "E:Server did not choose a high enough version of SSL/TLS.", "ALERT 2 70", 107 },
    { "NotTheExactVersion", "0302", "002f", "00", "TLS 1.2", "",
      "E:Server did not choose the exact version of SSL/TLS that is required.", "ALERT 2 70", 107 },
    { "MajorVersion4", "0400", "002f", "00", "", "", "E:Unexpected major version number received from server.",
      "ALERT 2 70", 105 },
    // RFC 7568: the default settings never take SSL 3.0.
    { "Ssl30AtTheDefault", "0300", "002f", "00", "", "", "E:Server did not choose a high enough version of SSL/TLS.",
      "ALERT 2 70", 107 },
    { "Ssl30UnderSsl30OrHigher", "0300", "002f", "00", "SSL 3.0 or higher", "",
      "E:Server did not choose a high enough version of SSL/TLS.", "ALERT 2 70", 107 },
    { "SessionIdOf32Bytes", "0303", "c028", "00", "", "", "E:Server chose a cipher suite that the client did not offer.",
      "ALERT 2 47", 102, 32 },
    { "SessionIdOf33Bytes", "0303", "002f", "00", "", "", "E:ServerHello session ID longer than 32 bytes.",
      "ALERT 2 50", 103, 33 },
};

class HelloChoices : public ::testing::TestWithParam<ChoiceCase> {};

}  // namespace

TEST_P(HelloChoices, WhatWasNotOfferedFailsTheHandshake)
{
    const ChoiceCase& c = GetParam();
    ServerProcess peer;
    std::string script = std::string(VORN_SOURCE_DIR) + "/tests/tls/peers/tls_fault_peer.py";
    ASSERT_TRUE(peer.start({ "/usr/bin/python3", script, "hello", serverHelloHex(c.version, c.suite, c.compression, c.sessionIdLen) }));
    int port = peer.readPortLine(10000);
    ASSERT_GT(port, 0) << peer.output();
    Opts<_clsTls> opts;
    opts->put_RequireSslCertVerify(false);
    XString v;
    if (*c.sslProtocol) {
        v.setFromUtf8(c.sslProtocol);
        opts->put_SslProtocol(v);
    }
    if (*c.allowedCiphers) {
        v.setFromUtf8(c.allowedCiphers);
        opts->put_SslAllowedCiphers(v);
    }
    TlsStack st;
    SocketParams sp(nullptr);
    RecordingLog log;
    EXPECT_FALSE(st->socket2Connect("127.0.0.1", port, true, *opts, 3000, sp, log));
    EXPECT_NE(log.text.find(c.logLine), std::string::npos) << c.logLine << "\n" << log.text;
    EXPECT_EQ(sp.m_connectFailReason, c.reason);
    for (int i = 0; i < 500 && peer.output().find("ALERT") == std::string::npos &&
                    peer.output().find("CLOSED") == std::string::npos;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(peer.output().find(c.alert), std::string::npos) << peer.output();
}

INSTANTIATE_TEST_SUITE_P(Peers, HelloChoices, ::testing::ValuesIn(kChoices),
                         [](const ::testing::TestParamInfo<ChoiceCase>& i) { return std::string(i.param.name); });
