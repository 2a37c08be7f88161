// The TrustedRoots class in its C++ faces: the object's own list (AddCert,
// LoadCaCertsPem over PEM bundles made from the test PKI with damaged
// blocks among them, GetCert), and the process-wide list it activates,
// seen by the Socket class connecting with verification on to openssl
// s_server: Activate, Deactivate, two objects activating in turn, and
// TrustSystemCaRoots with the test root as the system CA bundle.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../tls/TlsPeers.h"
#include "VnCert.h"
#include "VnCertW.h"
#include "VnSocket.h"
#include "VnTrustedRoots.h"
#include "VnTrustedRootsW.h"
#include "cert/Certificate.h"
#include "cert/SysTrustedRoots.h"
#include "cert/TrustedRoots.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "frame/api/VnSettings.h"

using namespace vorn_test;

namespace {

// TearDown puts this path back. The bundle path is process-wide, so without that a later test in
// the same process would still be pointed at a file in a removed temp directory.
const char kDefaultBundle[] = "/etc/ssl/certs/ca-certificates.crt";

// The bytes come back as a std::string so that tests can join PEM texts with + and cut them with
// find and substr.
std::string pkiText(const char* name)
{
    std::vector<unsigned char> b = vorntest::readFile(vorntest::TestPki::path(name));
    return std::string(b.begin(), b.end());
}

// The CN of root i of the process-wide list; empty when there is none.
std::string activeRootCn(int i)
{
    // getRoot hands over a reference that the caller must release, so the CN is copied into cn
    // before decRefCount.
    Certificate* c = TrustedRoots::getRoot(i);
    if (!c)
        return std::string();
    XString cn;
    LogNull nolog;
    c->getSubjectPart("CN", cn, nolog);
    c->decRefCount();
    return cn.getUtf8();
}

bool contains(const char* text, const std::string& part)
{
    // A null text counts as not containing the part, because building a std::string from a null
    // pointer is undefined.
    return text && std::string(text).find(part) != std::string::npos;
}

// Tests here change three process-wide things: the active root list, the system CA setting and the
// bundle path. SetUp sets only the path, so each test relies on the TearDown before it for an
// empty list and a setting of true.
class TrustedRootsClass : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!vorntest::TestPki::ok())
            GTEST_SKIP() << "openssl could not make the test PKI";
        // m_dir has to be set before write() is called, since write() builds its path from it.
        m_dir = vorntest::makeTempDir("trustedroots");
        // No system root of this machine may make a chain pass or fail.
        SysTrustedRoots::setBundlePath(write("empty-bundle.pem", "").c_str());
    }
    void TearDown() override
    {
        // gtest runs TearDown after a failed assertion and after a skip too, so the list is
        // emptied even when a test stops between Activate and Deactivate.
        TrustedRoots::removeAll();
        VnSettings::m_trustSystemCaRoots = true;
        SysTrustedRoots::setBundlePath(kDefaultBundle);
        // m_dir is still empty when SetUp skipped, and then there is no directory to remove.
        if (!m_dir.empty())
            vorntest::removeTree(m_dir);
    }
    std::string write(const std::string& name, const std::string& content)
    {
        std::string path = m_dir + "/" + name;
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before the path is returned. Binary mode keeps DER content byte for byte.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // A failed ASSERT returns from this helper alone; the calling test records the failure but
    // runs on with a certificate that was not loaded.
    static void loadCert(VnCert& cert, const char* name)
    {
        ASSERT_TRUE(cert.LoadFromFile(vorntest::TestPki::path(name).c_str())) << cert.lastErrorText();
    }
    std::string m_dir;
};

// openssl s_server with the server certificate and its intermediate.
class TrustedRootsTls : public TrustedRootsClass {
protected:
    void SetUp() override
    {
        TrustedRootsClass::SetUp();
        // The skip in the base SetUp returns only from that function, so it must be checked here
        // before a server is started without a PKI.
        if (IsSkipped())
            return;
        // s_server sends int.pem along with its own certificate, so the one thing a client lacks
        // for a full chain is the root. That is what lets the active list alone decide whether
        // connects() succeeds.
        ASSERT_TRUE(m_srv.startOpenssl("server.pem", "server.key",
                                       { "-www", "-tls1_2", "-cert_chain", vorntest::TestPki::path("int.pem") }))
            << m_srv.server.output();
    }
    // A verified connection to the server; the log of a failure in *why.
    bool connects(std::string* why = nullptr)
    {
        VnSocket s;
        // Verification must be on without being asked for; if it were off, a connection would say
        // nothing about the trusted roots.
        EXPECT_TRUE(s.get_RequireSslCertVerify());
        bool ok = s.Connect("localhost", m_srv.port, true, 5000);
        if (!ok) {
            // A refusal counts only if both the reason and the log name certificate verification,
            // so a dead server or a timeout cannot pass for an untrusted root. On success *why is
            // left as it was.
            EXPECT_EQ(s.get_ConnectFailReason(), 106) << s.lastErrorText();
            EXPECT_TRUE(contains(s.lastErrorText(), "SSL server certificate verification failed."));
            if (why)
                *why = s.lastErrorText();
        }
        s.Close(1000);
        return ok;
    }
    TlsServer m_srv;
};

}  // namespace

TEST_F(TrustedRootsClass, AddCertCountsAndGivesBack)
{
    VnTrustedRoots roots;
    EXPECT_EQ(roots.get_NumCerts(), 0);
    VnCert ca, inter, again;
    loadCert(ca, "ca.pem");
    loadCert(inter, "int.pem");
    // This is a second object loaded from the same file, so the duplicate has to be recognised by
    // the certificate it holds and not by the object's address.
    loadCert(again, "ca.pem");

    ASSERT_TRUE(roots.AddCert(ca)) << roots.lastErrorText();
    EXPECT_TRUE(roots.get_LastMethodSuccess());
    ASSERT_TRUE(roots.AddCert(inter));
    ASSERT_TRUE(roots.AddCert(again)) << "a duplicate is not an error";
    // The log must be read before the next call on roots that could replace it. Here it carries a
    // note although AddCert returned true.
    EXPECT_TRUE(contains(roots.lastErrorText(), "The certificate is already in the list."));
    EXPECT_EQ(roots.get_NumCerts(), 2);
    EXPECT_EQ(TrustedRoots::getNumRoots(), 0) << "nothing is process-wide before Activate";

    // GetCert gives a new object that the caller must delete. Index order is the order of adding:
    // the root at 0, the intermediate at 1.
    VnCert* first = roots.GetCert(0);
    VnCert* second = roots.GetCert(1);
    ASSERT_TRUE(first && second);
    EXPECT_STREQ(first->subjectCN(), "Vorn Test Root CA");
    EXPECT_STREQ(first->sha1Thumbprint(), ca.sha1Thumbprint());
    EXPECT_STREQ(second->subjectCN(), "Vorn Test Intermediate CA");
    delete first;
    delete second;

    // With two certificates held, 0 and 1 are the valid indexes, so 2 is the first one past the
    // end and -1 the last one before the start.
    for (int bad : { 2, -1, 1000000 }) {
        EXPECT_EQ(roots.GetCert(bad), nullptr) << bad;
        EXPECT_FALSE(roots.get_LastMethodSuccess());
        EXPECT_TRUE(contains(roots.lastErrorText(), "Index out of range."));
    }

    // A VnCert into which nothing was loaded is refused, and the count stays at 2.
    VnCert empty;
    EXPECT_FALSE(roots.AddCert(empty));
    EXPECT_TRUE(contains(roots.lastErrorText(), "No certificate"));
    EXPECT_EQ(roots.get_NumCerts(), 2);
}

TEST_F(TrustedRootsClass, LoadCaCertsPemBundles)
{
    bool ran = false;
    // -trustout with -addtrust makes openssl write a TRUSTED CERTIFICATE block, which has trust
    // data after the certificate.
    vorntest::runCommand("openssl x509 -in '" + vorntest::TestPki::path("ca.pem") + "' -trustout -addtrust serverAuth"
                         " -out '" + m_dir + "/trusted-ca.pem' 2>&1",
                         &ran);
    ASSERT_TRUE(ran);
    vorntest::runCommand("openssl x509 -in '" + vorntest::TestPki::path("ca.pem") + "' -outform DER -out '" + m_dir +
                             "/ca.der' 2>&1",
                         &ran);
    ASSERT_TRUE(ran);
    std::string ca = pkiText("ca.pem"), inter = pkiText("int.pem"), server = pkiText("server.pem");
    // The BEGIN and END lines are proper and only the content is no certificate, so this block is
    // skipped for not parsing and not for its framing.
    std::string junk = "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGUgYXQgYWxs\n-----END CERTIFICATE-----\n";
    // Everything before the END line is kept, so when another block is appended its BEGIN line
    // arrives while this one is still open.
    std::string noEnd = ca.substr(0, ca.find("-----END"));
    // The first line of ca is swapped for one without its closing dashes; the body and the END
    // line stay intact.
    std::string brokenBegin = "-----BEGIN CERTIFICATE\n" + ca.substr(ca.find('\n') + 1);
    // Each piece is 33 bytes, 1,650,000 in all. A loader that searched from every BEGIN line to
    // the END line of the last block would read about 41 GB, so such a search would show up as a
    // very slow test.
    std::string manyBegins;
    for (int i = 0; i < 50000; ++i)
        manyBegins += "-----BEGIN CERTIFICATE-----\nAAAA\n";
    std::vector<unsigned char> der = vorntest::readFile(m_dir + "/ca.der");
    std::string derText(der.begin(), der.end());
    std::vector<unsigned char> tr = vorntest::readFile(m_dir + "/trusted-ca.pem");
    std::string trusted(tr.begin(), tr.end());
    // Were the block an ordinary CERTIFICATE one, the TrustedCertificateForm case would pass
    // without testing that form.
    ASSERT_NE(trusted.find("BEGIN TRUSTED CERTIFICATE"), std::string::npos);

    // numCerts is what the object holds, while numLoaded in the log counts parsed blocks,
    // duplicates included: ca + ca + inter logs 3 and holds 2. A load succeeds if at least one
    // certificate is found, however many blocks were skipped.
    struct Case {
        const char* name;
        std::string content;
        bool ok;
        int numCerts;
        const char* logLine;  // a part of LastErrorText
    } const cases[] = {
        { "ThreeCertsAndAJunkBlock", ca + junk + inter + "comment between blocks\n" + server, true, 3,
          "Skipped a certificate block that does not parse." },
        { "KeysArePassedOver", pkiText("server.key") + server, true, 1, "numLoaded: 1" },
        // Trust settings follow the certificate in this form: the
        // certificate alone is taken, the same DER as ca.pem's.
        { "TrustedCertificateForm", trusted + ca, true, 1, "numLoaded: 2" },
        { "DuplicateHeldOnce", ca + ca + inter, true, 2, "numLoaded: 3" },
        { "BlockWithoutEndLine", noEnd + inter, true, 1, "Skipped a PEM block that has no END line." },
        { "BrokenBeginLine", brokenBegin + inter, true, 1, "Skipped a PEM block with a broken BEGIN or END line." },
        { "TruncatedLastBlock", inter + noEnd, true, 1, "numSkipped: 1" },
        // Each damaged block costs no more than its own length.
        { "ManyBlocksWithoutEndLines", manyBegins + inter, true, 1, "numSkipped: 50000" },
        { "OnlyJunk", junk + junk, false, 0, "The file holds no certificate." },
        { "NoPemAtAll", "just some text\n", false, 0, "The file holds no certificate." },
        { "EmptyFile", "", false, 0, "The file holds no certificate." },
        { "DerNotPem", derText, false, 0, "The file holds no certificate." },
        { "OnlyAKey", pkiText("server.key"), false, 0, "The file holds no certificate." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case makes the counts start from zero.
        VnTrustedRoots roots;
        std::string path = write(std::string(c.name) + ".pem", c.content);
        EXPECT_EQ(roots.LoadCaCertsPem(path.c_str()), c.ok) << roots.lastErrorText();
        EXPECT_EQ(roots.get_LastMethodSuccess(), c.ok);
        EXPECT_EQ(roots.get_NumCerts(), c.numCerts);
        EXPECT_TRUE(contains(roots.lastErrorText(), c.logLine)) << c.logLine << "\n" << roots.lastErrorText();
    }
}

// The leaf goes first and the root last, so a loader that sorted by issuer or kept only CA
// certificates would fail. With no duplicates or skipped blocks, index i is the i-th block.
TEST_F(TrustedRootsClass, LoadCaCertsPemGivesTheCertificatesInFileOrder)
{
    VnTrustedRoots roots;
    std::string path = write("bundle.pem", pkiText("server.pem") + pkiText("int.pem") + pkiText("ca.pem"));
    ASSERT_TRUE(roots.LoadCaCertsPem(path.c_str())) << roots.lastErrorText();
    const char* cns[] = { "localhost", "Vorn Test Intermediate CA", "Vorn Test Root CA" };
    for (int i = 0; i < 3; ++i) {
        VnCert* c = roots.GetCert(i);
        ASSERT_TRUE(c) << i;
        EXPECT_STREQ(c->subjectCN(), cns[i]);
        delete c;
    }
}

// Two kinds of failure are tried, a file that cannot be read and one without a certificate. The
// certificate added earlier must survive both.
TEST_F(TrustedRootsClass, AFailedLoadLeavesTheListAsItWas)
{
    VnTrustedRoots roots;
    VnCert ca;
    loadCert(ca, "ca.pem");
    ASSERT_TRUE(roots.AddCert(ca));
    std::string missing = m_dir + "/no-such-file.pem";
    EXPECT_FALSE(roots.LoadCaCertsPem(missing.c_str()));
    EXPECT_TRUE(contains(roots.lastErrorText(), "Failed to read the PEM file.")) << roots.lastErrorText();
    EXPECT_FALSE(roots.LoadCaCertsPem(write("junk.pem", "nothing").c_str()));
    EXPECT_EQ(roots.get_NumCerts(), 1);
}

TEST_F(TrustedRootsClass, WideFace)
{
    VnTrustedRootsW roots;
    std::string path = write("bundle.pem", pkiText("ca.pem") + pkiText("int.pem"));
    // Each byte becomes one wchar_t, which gives the same path only while the path is plain ASCII.
    std::wstring wpath(path.begin(), path.end());
    ASSERT_TRUE(roots.LoadCaCertsPem(wpath.c_str())) << roots.lastErrorText();
    EXPECT_EQ(roots.get_NumCerts(), 2);
    VnCertW* c = roots.GetCert(1);
    ASSERT_TRUE(c);
    EXPECT_STREQ(c->subjectCN(), L"Vorn Test Intermediate CA");
    delete c;
    EXPECT_EQ(roots.GetCert(2), nullptr);
    VnCertW cert;
    // The file holds two certificates but a cert object takes one. That one is already in the
    // list, so AddCert succeeds and the count stays at 2.
    ASSERT_TRUE(cert.LoadFromFile(wpath.c_str()));
    EXPECT_TRUE(roots.AddCert(cert));
    EXPECT_EQ(roots.get_NumCerts(), 2);

    EXPECT_TRUE(roots.get_TrustSystemCaRoots());
    roots.put_TrustSystemCaRoots(false);
    EXPECT_FALSE(VnSettings::m_trustSystemCaRoots);
    VnTrustedRoots other;
    EXPECT_FALSE(other.get_TrustSystemCaRoots()) << "one process-wide setting";
    // The value is put back through the narrow class and read through the wide one, so sharing is
    // checked in both directions.
    other.put_TrustSystemCaRoots(true);
    EXPECT_TRUE(roots.get_TrustSystemCaRoots());

    ASSERT_TRUE(roots.Activate());
    EXPECT_EQ(TrustedRoots::getNumRoots(), 2);
    ASSERT_TRUE(roots.Deactivate());
    EXPECT_EQ(TrustedRoots::getNumRoots(), 0);
}

TEST_F(TrustedRootsClass, ActivateReplacesTheProcessWideList)
{
    VnTrustedRoots a, b, none;
    VnCert ca, inter, self;
    loadCert(ca, "ca.pem");
    loadCert(inter, "int.pem");
    // This certificate also has the CN localhost, which is how activeRootCn tells b's list from
    // a's.
    loadCert(self, "selfsigned.pem");
    ASSERT_TRUE(a.AddCert(ca) && a.AddCert(inter));
    ASSERT_TRUE(b.AddCert(self));

    ASSERT_TRUE(a.Activate()) << a.lastErrorText();
    EXPECT_EQ(TrustedRoots::getNumRoots(), 2);
    ASSERT_TRUE(b.Activate());
    EXPECT_EQ(TrustedRoots::getNumRoots(), 1) << "the later list replaces the earlier";
    EXPECT_EQ(activeRootCn(0), "localhost");

    EXPECT_FALSE(none.Activate()) << "an empty object activates nothing";
    EXPECT_TRUE(contains(none.lastErrorText(), "There are no certificates to activate."));
    EXPECT_EQ(TrustedRoots::getNumRoots(), 1) << "the active list stays";

    // The process-wide list holds its own references.
    {
        // The inner block destroys this object before the list is looked at, so reading the CN
        // afterwards needs a certificate that outlived the object that added it.
        VnTrustedRoots scoped;
        ASSERT_TRUE(scoped.AddCert(inter));
        ASSERT_TRUE(scoped.Activate());
    }
    EXPECT_EQ(TrustedRoots::getNumRoots(), 1);
    EXPECT_EQ(activeRootCn(0), "Vorn Test Intermediate CA");

    // The active list came from the destroyed object and not from a, yet it is emptied: Deactivate
    // clears whatever list is active.
    EXPECT_TRUE(a.Deactivate());
    EXPECT_EQ(TrustedRoots::getNumRoots(), 0);
    EXPECT_EQ(a.get_NumCerts(), 2) << "the object's own list stays";
    EXPECT_TRUE(b.Deactivate()) << "deactivating an empty list is no error";
}

// While one thread swaps lists of one and of two roots, lookups see one of
// the two whole lists, never an empty or a half-built one.
TEST_F(TrustedRootsClass, LookupsDuringActivateSeeAWholeList)
{
    // The test root is in both lists, at index 0 in one and index 1 in the other, so a lookup for
    // it must succeed whichever list is active.
    VnTrustedRoots one, two;
    VnCert ca, inter;
    loadCert(ca, "ca.pem");
    loadCert(inter, "int.pem");
    ASSERT_TRUE(one.AddCert(ca));
    ASSERT_TRUE(two.AddCert(inter) && two.AddCert(ca));
    // One list has to be active before the reader starts, or its first lookup could rightly find
    // nothing.
    ASSERT_TRUE(one.Activate());

    std::atomic<bool> stop(false), started(false);
    std::atomic<int> bad(0);
    std::thread reader([&] {
        StringBuffer dn("C=US, O=Vorn Test, CN=Vorn Test Root CA");
        started.store(true);
        while (!stop.load()) {
            // Each root found carries a reference, dropped below so that thousands of lookups do
            // not leak.
            Certificate* c = TrustedRoots::findRoot(dn, nullptr);
            if (!c)
                bad.fetch_add(1);
            else
                c->decRefCount();
            // This is a separate call, and a swap may fall between it and findRoot, so either
            // count is accepted.
            int n = TrustedRoots::getNumRoots();
            if (n != 1 && n != 2)
                bad.fetch_add(1);
        }
    });
    // Without this wait the swaps could be over before the reader's first lookup, and nothing
    // would overlap.
    while (!started.load())
        std::this_thread::yield();
    bool allActivated = true;
    // Even i activates one and odd i activates two. Activate stands left of &&, so it still runs
    // after an earlier failure.
    for (int i = 0; i < 5000; ++i)
        allActivated = (i % 2 ? one : two).Activate() && allActivated;
    stop.store(true);
    // The thread must be joined before the test can return, since destroying a joinable
    // std::thread ends the process. That is why results are gathered in allActivated and bad and
    // checked only after this.
    reader.join();
    EXPECT_TRUE(allActivated);
    EXPECT_EQ(bad.load(), 0);
}

TEST_F(TrustedRootsTls, ActivateThenConnectThenDeactivate)
{
    // With no active list and an empty system bundle, this first attempt shows that later
    // successes come from Activate.
    std::string why;
    EXPECT_FALSE(connects(&why)) << "the test root is trusted nowhere yet";
    EXPECT_TRUE(contains(why.c_str(), "Unable to build certificate chain to root.\n")) << why;
    EXPECT_TRUE(contains(why.c_str(), "activate the CA's root certificate with VnTrustedRoots, or turn off "
                                      "RequireSslCertVerify"))
        << why;

    VnTrustedRoots roots;
    // The root alone is enough here, because the server sends the intermediate itself.
    std::string path = write("ca-bundle.pem", pkiText("ca.pem"));
    ASSERT_TRUE(roots.LoadCaCertsPem(path.c_str())) << roots.lastErrorText();
    ASSERT_TRUE(roots.Activate()) << roots.lastErrorText();
    EXPECT_TRUE(connects(&why)) << why;

    ASSERT_TRUE(roots.Deactivate());
    EXPECT_FALSE(connects());

    // Another object's list replaces this one: a root that did not issue
    // the server's chain.
    VnTrustedRoots other;
    VnCert self;
    loadCert(self, "selfsigned.pem");
    // Deactivate left the object's own certificates in place, so it can be activated again without
    // another load.
    ASSERT_TRUE(roots.Activate());
    ASSERT_TRUE(other.AddCert(self) && other.Activate());
    // The active root has the server's name, localhost, but another key, so a match by name alone
    // would wrongly connect.
    EXPECT_FALSE(connects());
    ASSERT_TRUE(roots.Activate());
    EXPECT_TRUE(connects());
}

TEST_F(TrustedRootsTls, TrustSystemCaRoots)
{
    // The test root as the whole system CA bundle.
    SysTrustedRoots::setBundlePath(vorntest::TestPki::path("ca.pem").c_str());
    VnTrustedRoots roots;
    EXPECT_TRUE(roots.get_TrustSystemCaRoots()) << "on by default";
    std::string why;
    EXPECT_TRUE(connects(&why)) << why;

    // The bundle still names the test root, so the refusal that follows comes from the setting
    // alone.
    roots.put_TrustSystemCaRoots(false);
    EXPECT_FALSE(VnSettings::m_trustSystemCaRoots);
    EXPECT_FALSE(connects(&why));

    // The activated list counts whatever the setting says.
    VnCert ca;
    loadCert(ca, "ca.pem");
    ASSERT_TRUE(roots.AddCert(ca) && roots.Activate());
    EXPECT_TRUE(connects(&why)) << why;
    // The setting is still off, so once the list is empty the root has no source of trust left.
    ASSERT_TRUE(roots.Deactivate());
    EXPECT_FALSE(connects());

    // Turning the setting on again is enough; the bundle path does not have to be set a second
    // time.
    roots.put_TrustSystemCaRoots(true);
    EXPECT_TRUE(connects(&why)) << why;
}
