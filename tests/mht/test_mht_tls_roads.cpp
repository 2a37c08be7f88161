// The web-page archiver's TLS roads with every certificate case of
// TlsRoads.h: a page fetched over HTTPS from nginx presenting the case's
// chain, and an image of a trusted HTTPS page that lives on such a server.
// A trusted server gives a modern negotiation and its page or image in the
// archive; any other is refused for the case's reason, its image left out
// of an archive whose page is trusted.
#include <gtest/gtest.h>

#include <string>

#include "../http/HttpTestSupport.h"
#include "TlsRoads.h"
#include "core/XString.h"
#include "mht/ClsMht.h"
#include "tls/TlsSessionInfo.h"

using namespace vorn_test;

namespace {

void writeBytes(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

bool startTlsNginx(NginxServer& n, const TlsRoadCert& c)
{
    return n.start(nginxTlsLines(c), " ssl");
}

std::string at(NginxServer& n, const std::string& path)
{
    return "https://localhost:" + std::to_string(n.port()) + path;
}

// A PNG signature and a few bytes: enough for a part of type image/png.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "not really an image";

}  // namespace

TEST(MhtTlsRoads, PagesAndImagesOverHttps)
{
    VORN_TLS_ROAD_ROOTS(roots);
    if (!haveNginx())
        GTEST_SKIP() << "nginx is not installed";
    NginxServer trusted;
    ASSERT_TRUE(startTlsNginx(trusted, tlsRoadCerts()[0])) << trusted.process().output();
    for (const TlsRoadCert& c : tlsRoadCerts()) {
        SCOPED_TRACE(c.label());
        NginxServer other;
        ASSERT_TRUE(startTlsNginx(other, c)) << other.process().output();
        writeBytes(other.www() + "/img.png", kPng);
        writeBytes(other.www() + "/page.html", "<html><body><p>page over tls</p></body></html>\n");
        std::string img = at(other, "/img.png");
        std::string pageName = "/page-" + std::string(c.name) + (c.tls13Only ? "-tls13" : "") + ".html";
        writeBytes(trusted.www() + pageName, "<html><body><img src=\"" + img + "\"></body></html>\n");
        {
            SCOPED_TRACE("Page");
            TlsSessionCache::clearAll();
            ClsMht* mht = ClsMht::createNewCls();
            XString url(at(other, "/page.html").c_str()), out;
            TlsRoadOutcome o = outcomeOf(mht->GetMHT(url, out, nullptr), *mht);
            expectTlsRoadOutcome(c, o);
            if (o.ok) {
                EXPECT_NE(std::string(out.getUtf8()).find("page over tls"), std::string::npos);
            }
            mht->decRefCount();
        }
        {
            SCOPED_TRACE("ImageOfATrustedPage");
            TlsSessionCache::clearAll();
            ClsMht* mht = ClsMht::createNewCls();
            XString url(at(trusted, pageName).c_str()), out;
            ASSERT_TRUE(mht->GetMHT(url, out, nullptr)) << lastErrorOf(*mht);
            std::string archive = out.getUtf8();
            std::string log = lastErrorOf(*mht);
            bool hasImage = archive.find("Content-Location: " + img) != std::string::npos;
            EXPECT_EQ(hasImage, !c.refusal) << archive;
            if (c.refusal) {
                EXPECT_NE(log.find(c.refusal), std::string::npos) << log;
            }
            mht->decRefCount();
        }
    }
}

// A server whose handshake signature is made by another key than its
// certificate's: its page is refused, and its image is left out of the
// archive of a trusted page, for the forgery's reason.
TEST(MhtTlsRoads, ForgedHandshakeSignaturePageAndImage)
{
    VORN_TLS_ROAD_ROOTS(roots);
    if (!haveNginx())
        GTEST_SKIP() << "nginx is not installed";
    NginxServer trusted;
    ASSERT_TRUE(startTlsNginx(trusted, tlsRoadCerts()[0])) << trusted.process().output();
    for (const TlsRoadForgery& f : tlsRoadForgeries()) {
        ServerProcess forger;
        int port = startTlsRoadForgery(forger, f);
        ASSERT_GT(port, 0) << forger.output();
        std::string img = "https://localhost:" + std::to_string(port) + "/img.png";
        std::string pageName = "/forged-" + std::string(f.name) + ".html";
        writeBytes(trusted.www() + pageName, "<html><body><img src=\"" + img + "\"></body></html>\n");
        {
            SCOPED_TRACE("Page");
            TlsSessionCache::clearAll();
            ClsMht* mht = ClsMht::createNewCls();
            XString url(("https://localhost:" + std::to_string(port) + "/page.html").c_str()), out;
            bool ok = mht->GetMHT(url, out, nullptr);
            expectForgeryRefused(f, ok, lastErrorOf(*mht), forger);
            mht->decRefCount();
        }
        {
            SCOPED_TRACE("ImageOfATrustedPage");
            TlsSessionCache::clearAll();
            ClsMht* mht = ClsMht::createNewCls();
            XString url(at(trusted, pageName).c_str()), out;
            ASSERT_TRUE(mht->GetMHT(url, out, nullptr)) << lastErrorOf(*mht);
            EXPECT_EQ(std::string(out.getUtf8()).find("Content-Location: " + img), std::string::npos)
                << out.getUtf8();
            std::string log = lastErrorOf(*mht);
            EXPECT_NE(log.find(f.refusal), std::string::npos) << log;
            mht->decRefCount();
        }
    }
}
