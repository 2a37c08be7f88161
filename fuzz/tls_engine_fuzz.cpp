// The TLS engine fed arbitrary bytes from its peer through a socket pair
// whose far end closes after them. The first byte picks what reads them:
// the client handshake (a server's answer), the server handshake (a
// client's flight, against a small RSA certificate), the record layer of
// an established session (alerts, HelloRequest declined or answered by a
// renegotiation, application data), or one handshake message parser. Every input must
// end at once, with no fault and nothing left allocated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

#include "cert/Certificate.h"
#include "cert/ClsCertChain.h"
#include "cert/SharedCertChain.h"
#include "cert/SystemCerts.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "net/SocketParams.h"
#include "net/VornSocket.h"
#include "tls/TlsEndpoint.h"
#include "tls/TlsHandshakeMessages.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSecurityParams.h"
#include "tls/clsTls.h"

#include "peer_bytes.h"

namespace {

const char kCertAndKey[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIICBDCCAW2gAwIBAgIUaLJ7HFAgNt18LB8bQzt/C8W2VlEwDQYJKoZIhvcNAQEL\n"
    "BQAwFDESMBAGA1UEAwwJZnV6ei50ZXN0MB4XDTI2MTIyODIxMjAxM1oXDTQ2MTIy\n"
    "MzIxMjAxM1owFDESMBAGA1UEAwwJZnV6ei50ZXN0MIGfMA0GCSqGSIb3DQEBAQUA\n"
    "A4GNADCBiQKBgQC7fBU9YKrpcHFKU+B23BgUhsShyOxH1Ibz5HhpZ7TMDpw57N2g\n"
    "Jeas0+so+bTmO4VeyGndl0vfpWJkjD9kxGNKXJbm0AQOF92CYSRmIr9LWehY+4Mj\n"
    "a4rp1CtpyySgWs1kQOb9kRMQWUA+rEIbow7tP42luH86PBDas7ZaBkXxcQIDAQAB\n"
    "o1MwUTAdBgNVHQ4EFgQUBETMUsBfDr98oIn55/u/hfKi3MswHwYDVR0jBBgwFoAU\n"
    "BETMUsBfDr98oIn55/u/hfKi3MswDwYDVR0TAQH/BAUwAwEB/zANBgkqhkiG9w0B\n"
    "AQsFAAOBgQACq2Ve0SDvym81zRYU4TeQKlGhDHZTAn509B2O3ChLAbVH+Em3RXJp\n"
    "pFkyRmjWRbl/BIPC3NRiT0uNarzKnijwORHqTQH+Vy9YHROel3nxml5B1DpTL7GR\n"
    "hUO37v0xwOwcv5olaPXOH+hkYphCOg9XNba/TafclzTY26y0nwDPiw==\n"
    "-----END CERTIFICATE-----\n"
    "-----BEGIN PRIVATE KEY-----\n"
    "MIICdwIBADANBgkqhkiG9w0BAQEFAASCAmEwggJdAgEAAoGBALt8FT1gqulwcUpT\n"
    "4HbcGBSGxKHI7EfUhvPkeGlntMwOnDns3aAl5qzT6yj5tOY7hV7Iad2XS9+lYmSM\n"
    "P2TEY0pclubQBA4X3YJhJGYiv0tZ6Fj7gyNriunUK2nLJKBazWRA5v2RExBZQD6s\n"
    "QhujDu0/jaW4fzo8ENqztloGRfFxAgMBAAECgYA9pLKnF52aW2okciefbQZN2XHV\n"
    "b+agR3SHxFsC7SI45aTgNs031r5dnN/4/QFJodBcNbD5NsGvqwUK4kIFs7yhKnXS\n"
    "4qiUjKfB5P4rEvzd2TKkExNCZDX3VRsw/COGvjX63u66BAVvwInRSi0jAunKiBis\n"
    "bXJgdjVYZu9Mhl+vMQJBAN0tu6xk+8qZnlgWR/atYzZWGK5RD0mtBJeI9DVw00L3\n"
    "BilG7VFxqkV4H2+IZoIwMil6MAGf//RuVRLemE6SFX8CQQDZAF3vKeRhjalum8eS\n"
    "3D6m0hr5/iraoJkF3AfpkoBrd5ig2Wk5aV+LFyELCUreePgtRq6eyunFWyklw83Q\n"
    "1tEPAkEA2m9ULcn9sfVNIInAwKo0lXEqJt3/TzAEnPOw2yZ2PmhgOVvG/OxY0Qr1\n"
    "YN1A/8pBgB0gVDqEOg7NDjmwCcjUWQJBAIsmchXQDjQELDbSS/q/oqlEp6nRM1e4\n"
    "jge03ZoIqLLBIS1b3N7E1FCTx0uVbN4WQkZ+QbFvutIkL9GYqp0Vcz8CQE86jJIC\n"
    "Ka2zGXJiSwQb9exITCG6n7hYvolThd1WPWv62tzRwLeFW9QdXP/Y6w4kqZ8RoBPe\n"
    "1hYhqC9AaOpB2hE=\n"
    "-----END PRIVATE KEY-----\n";

// The server's chain, made once.
SharedCertChain* serverChain()
{
    static SharedCertChain* chain = [] {
        LogNull log;
        SystemCertsHolder store;
        XString pem, none;
        pem.setFromUtf8(kCertAndKey);
        CertificateHolder* first = nullptr;
        SharedCertChain* c = nullptr;
        if (store.getSystemCertsPtr()->addPemSource(pem, none, &first, log) && first) {
            ClsCertChain* cc = ClsCertChain::constructCertChain(first->getCertPtr(log), *store.getSystemCertsPtr(),
                                                                false, log);
            c = SharedCertChain::createWithRefcount1(cc, log);
        }
        delete first;
        return c;
    }();
    return chain;
}

void parseOne(TlsProtocol& p, TlsEndpoint& ep, uint8_t which, const uint8_t* body, uint32_t n, LogBase& log)
{
    p.m_majorVersion = 3;
    p.m_minorVersion = which >> 4 & 3;
    switch (which % 8) {
    case 0: p.processServerHello(body, n, ep, log); break;
    case 1: p.processClientHello(body, n, ep, log); break;
    case 2: p.processIncomingCertificates(body, n, log); break;
    case 3: p.processCertificateRequest(body, n, log); break;
    case 4: p.processCertificateVerify(body, n, log); break;
    case 5: p.processCertificateStatus(body, n, log); break;
    case 6: p.processFinished(body, n, log); break;
    default: {
        // A ServerKeyExchange needs a ServerHello that chose DHE.
        TlsServerHello* h = TlsServerHello::createNewObject();
        h->m_cipherSuite[1] = 0x33;
        delete p.m_serverHello;
        p.m_serverHello = h;
        p.processServerKeyExchange(body, n, log);
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // VORN_TLS_FUZZ_MODE=0..3 holds every input to one mode, for runs that
    // give each reader its own time.
    static const char* const kForcedMode = std::getenv("VORN_TLS_FUZZ_MODE");
    uint8_t mode = (uint8_t)((kForcedMode ? (unsigned)std::atoi(kForcedMode) : data[0]) % 4), arg = data[1];
    data += 2;
    size -= 2;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return 0;
    int big = 1 << 20;
    ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof(big));
    vfuzz::sendAndShut(fds[1], data, size);
    {
        TlsEndpoint ep;
        ep.setVornSocket(new VornSocket(fds[0], AF_UNIX));
        TlsProtocol p;
        _clsTls* opts = new _clsTls();
        opts->put_RequireSslCertVerify(false);
        XString protocol;
        static const char* const kProtocols[] = { "", "SSL 3.0", "TLS 1.0", "TLS 1.1", "TLS 1.2", "tls 1.0 or higher" };
        protocol.setFromUtf8(kProtocols[arg % 6]);
        opts->put_SslProtocol(protocol);
        SocketParams sp(nullptr);
        LogNull log;
        if (mode == 0) {
            p.clientHandshake("fuzz.test", ep, *opts, 200, sp, log);
        }
        else if (mode == 1) {
            if (arg & 0x80)
                p.addAcceptedCA("CN=fuzz.test");
            if (SharedCertChain* chain = serverChain())
                p.serverHandshake(*opts, ep, 200, sp, *chain, log);
        }
        else if (mode == 2) {
            // An established session without record protection.
            p.m_majorVersion = 3;
            p.m_minorVersion = arg % 4;
            p.m_sessionEstablished = true;
            p.m_handshakeComplete = true;
            // A HelloRequest renegotiates only after a secure first handshake.
            p.m_peerSecureRenegotiation = (arg & 0x40) != 0;
            p.checkCreateTlsOptions();
            DataBuffer got;
            for (int i = 0; i < 8; ++i)
                if (!p.receiveApplicationData(ep, got, 200, sp, log))
                    break;
            p.readCloseNotify(ep, 50, sp, log);
        }
        else {
            parseOne(p, ep, arg, data, (uint32_t)size, log);
        }
        opts->deleteSelf();
    }
    ::close(fds[1]);
    return 0;
}
