// Renegotiation and resumption as the client takes them, against the
// scripted server (tests/tls/peers/tls_hostile_server.py). Renegotiation in
// TLS 1.2 and 1.0, in the connection's version and protection; a server
// that answers it in another version refused; no data of the new handshake
// delivered before its Finished verified and its certificate passed, and
// none between its ChangeCipherSpec and Finished. Resumption on a
// connection converted to TLS, as an FTP data connection does it, refused
// when the server then sends a full flight, names another suite or
// version than the session's, or a wrong Finished. Each case checks the
// outcome, the alert the server read and the data that reached the caller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptedServer.h"
#include "core/XString.h"
#include "tls/TlsSessionInfo.h"

using namespace vorn_test;

namespace {

// ---- renegotiation ----

struct Renegotiation {
    const char* name;
    const char* tls;
    const char* reneg;
    const char* received;  // what reaches the caller, all of it
    int alert;             // 0: the renegotiation completes
    const char* logLine;
};

const char kBetween[] = "Received application data between the ChangeCipherSpec and the Finished.";

const Renegotiation kRenegotiations[] = {
    { "Tls12", "1.2", "ok", "after", 0, "" },
    { "Tls10", "1.0", "ok", "after", 0, "" },
    // Data under the old keys while the new handshake runs reaches the
    // caller once it has completed, before the data of the new keys.
    { "DataDuringTheHandshake", "1.2", "data-before-ccs", "earlyafter", 0, "" },
    { "DataDuringTheHandshakeTls10", "1.0", "data-before-ccs", "earlyafter", 0, "" },
    // Between the new ChangeCipherSpec and Finished: refused, whatever
    // follows.
    { "DataBeforeTheFinished", "1.2", "data-after-ccs", "", 10, kBetween },
    { "DataBeforeTheFinishedTls10", "1.0", "data-after-ccs", "", 10, kBetween },
    { "DataBeforeAWrongFinished", "1.2", "data-bad-finished", "", 10, kBetween },
    { "DataBeforeTheFinishedOfAnUntrustedServer", "1.2", "untrusted-data", "", 10, kBetween },
    // The new certificate is checked before any data of the new keys.
    { "UntrustedCertificate", "1.2", "untrusted", "", 42, "Server certificate verification failed. (renegotiation)" },
    { "WrongFinished", "1.2", "bad-finished", "", 51, "Verify data in Server FINISHED message is invalid." },
    // The renegotiation keeps the connection's version.
    { "Tls10AnswerOnTls12", "1.2", "version", "", 70,
      "The server answered the renegotiation with another protocol version." },
    { "Tls12AnswerOnTls10", "1.0", "version", "", 70,
      "The server answered the renegotiation with another protocol version." },
};

class Renegotiations : public HostileServer, public ::testing::WithParamInterface<Renegotiation> {};

void PrintTo(const Renegotiation& c, std::ostream* os) { *os << c.name; }

}  // namespace

TEST_P(Renegotiations, OnlyAFinishedAndCheckedHandshakeDeliversData)
{
    const Renegotiation& c = GetParam();
    TlsServer srv;
    ASSERT_TRUE(startServer(srv, { "--tls", c.tls, "--reneg", c.reneg })) << srv.server.output();
    Client cl;
    ASSERT_TRUE(cl.connect("127.0.0.1", srv.port)) << cl.log.text;
    std::string got = cl.sendThenReceiveUntil("renegotiate", "after");
    EXPECT_TRUE(srv.waitFor("HELLOREQUEST")) << srv.server.output();
    EXPECT_EQ(got, c.received) << cl.log.text;
    if (c.alert == 0) {
        EXPECT_TRUE(srv.waitFor("RENEGOTIATED")) << srv.server.output();
        EXPECT_EQ(cl.echo("ping"), "ping") << cl.log.text;
        EXPECT_TRUE(srv.waitFor("ECHO ping")) << srv.server.output();
        cl.st->sockClose(true, true, 1000, cl.log, nullptr);
        return;
    }
    std::string alert = "ALERT 2 " + std::to_string(c.alert);
    EXPECT_TRUE(srv.waitFor(alert.c_str())) << alert << "\n" << srv.server.output();
    EXPECT_TRUE(cl.log.has(std::string("E:") + c.logLine)) << c.logLine << "\n" << cl.log.text;
    EXPECT_EQ(cl.echo("ping"), "") << "the session is over";
}

INSTANTIATE_TEST_SUITE_P(Cases, Renegotiations, ::testing::ValuesIn(kRenegotiations),
                         [](const ::testing::TestParamInfo<Renegotiation>& i) { return std::string(i.param.name); });

namespace {

// ---- resumption ----

struct Resumption {
    const char* name;
    const char* tls;
    const char* suite;
    const char* resume;
    int alert;  // 0: resumed
    const char* logLine;
};

const Resumption kResumptions[] = {
    { "Tls12", "1.2", "rsa", "ok", 0, "" },
    { "Tls10", "1.0", "rsa", "ok", 0, "" },
    { "Tls12Dhe", "1.2", "dhe", "ok", 0, "" },
    // The id echoed, then a full flight.
    { "FullHandshakeAfterTheEcho", "1.2", "rsa", "full", 10, "Handshake message out of order." },
    { "FullHandshakeAfterTheEchoTls10", "1.0", "rsa", "full", 10, "Handshake message out of order." },
    // RFC 5246 7.4.1.3: the session's suite and version.
    { "RsaSessionResumedAsDhe", "1.2", "rsa", "suite", 47,
      "The server resumes the session with another cipher suite than the session's." },
    { "DheSessionResumedAsRsa", "1.2", "dhe", "suite", 47,
      "The server resumes the session with another cipher suite than the session's." },
    { "Tls12SessionResumedAsTls10", "1.2", "rsa", "version", 47,
      "The server resumes the session in another protocol version than the session's." },
    { "Tls10SessionResumedAsTls12", "1.0", "rsa", "version", 47,
      "The server resumes the session in another protocol version than the session's." },
    // As in a full handshake: decrypt_error.
    { "WrongFinished", "1.2", "rsa", "bad-finished", 51, "Verify data in Server FINISHED message is invalid." },
    { "WrongFinishedTls10", "1.0", "rsa", "bad-finished", 51, "Verify data in Server FINISHED message is invalid." },
};

class Resumptions : public HostileServer, public ::testing::WithParamInterface<Resumption> {};

void PrintTo(const Resumption& c, std::ostream* os) { *os << c.name; }

}  // namespace

TEST_P(Resumptions, TheAbbreviatedHandshakeKeepsItsSession)
{
    const Resumption& c = GetParam();
    TlsServer srv;
    ASSERT_TRUE(startServer(srv, { "--tls", c.tls, "--suite", c.suite, "--resume", c.resume })) << srv.server.output();
    TlsSessionInfo session;
    {
        Client first;
        ASSERT_TRUE(first.connect("127.0.0.1", srv.port)) << first.log.text;
        ASSERT_TRUE(first.st->getSslSessionInfo(session));
        EXPECT_EQ(first.echo("first"), "first");
        first.st->sockClose(true, true, 1000, first.log, nullptr);
    }
    // A data connection: plain TCP, then TLS resuming the session.
    Client cl;
    cl.log.m_verboseTls = 1;
    ASSERT_TRUE(cl.st->socket2Connect("127.0.0.1", srv.port, false, *cl.opts, 5000, cl.sp, cl.log)) << cl.log.text;
    cl.sp.m_reuseTlsSession = true;
    cl.sp.m_tlsSessionToReuse = &session;
    bool ok = cl.st->convertToTls(nullptr, *cl.opts, 5000, cl.sp, cl.log);
    cl.sp.m_reuseTlsSession = false;
    EXPECT_TRUE(srv.waitFor("RESUMING")) << srv.server.output();
    if (c.alert == 0) {
        ASSERT_TRUE(ok) << cl.log.text;
        EXPECT_TRUE(cl.log.has("I:Server will allow for re-using the session.")) << cl.log.text;
        EXPECT_EQ(cl.echo("second"), "second");
        EXPECT_TRUE(srv.waitFor("ECHO second")) << srv.server.output();
        cl.st->sockClose(true, true, 1000, cl.log, nullptr);
        return;
    }
    EXPECT_FALSE(ok);
    std::string alert = "ALERT 2 " + std::to_string(c.alert);
    EXPECT_TRUE(srv.waitFor(alert.c_str())) << alert << "\n" << srv.server.output();
    EXPECT_TRUE(cl.log.has(std::string("E:") + c.logLine)) << c.logLine << "\n" << cl.log.text;
    EXPECT_FALSE(cl.log.has("Apparently it is not going to re-use the session."));
}

INSTANTIATE_TEST_SUITE_P(Cases, Resumptions, ::testing::ValuesIn(kResumptions),
                         [](const ::testing::TestParamInfo<Resumption>& i) { return std::string(i.param.name); });
