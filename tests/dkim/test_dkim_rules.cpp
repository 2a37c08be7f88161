// The rules of RFC 6376 and RFC 8301 that a verifier holds a signature and
// its key record to, row by row, on messages dkimpy signs at test time
// (its tags edited before it signs where a row needs a signer that breaks a
// rule; the key record edited after signing where the row is about the
// record). Every row runs with the key both ways: the record given to
// LoadPublicKey, and the record served by dnsmasq on 127.0.0.1 in a private
// network namespace, looked up at verification and prefetched. The same
// rule gives the same verdict and the same log line each way. dkimpy
// verifies each message with the same record; rows marked so must agree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DkimTestSupport.h"
#include "VnByteData.h"
#include "VnDkim.h"

namespace {

// The refusal of a row whose signature verifies.
const char* const kSaysPass = nullptr;

struct Row {
    const char* name;
    // dkimpy's signing: c=, a=, the i= identity ("-" its default @d=), l=
    // of the whole body, and the edits of its tags (see dkimpy_peer.py).
    const char* canon;
    const char* alg;
    const char* identity;
    bool length;
    const char* edits;
    // The key record, "p=<key>" following, and the d= signed.
    const char* record;
    const char* signDomain;
    // The domain the record is given to LoadPublicKey for.
    const char* keyDomain;
    // Appended to the body after signing.
    const char* appended;
    // The line the refusal logs, or kSaysPass.
    const char* refusal;
    // dkimpy takes the same view (its verdict is checked).
    bool dkimpyAgrees;
};

const std::vector<Row>& rows()
{
    static const std::vector<Row> table = {
        {"plain dkimpy signature", "relaxed/simple", "rsa-sha256", "-", false, "-", "v=DKIM1; k=rsa; ", "vorn.test",
         "vorn.test", "", kSaysPass, true},
        {"simple/simple", "simple/simple", "rsa-sha256", "-", false, "-", "v=DKIM1; ", "vorn.test", "vorn.test", "",
         kSaysPass, true},

        // ---- the key record's flags ----
        {"record s=foo", "relaxed/simple", "rsa-sha256", "-", false, "-", "v=DKIM1; k=rsa; s=foo; ", "vorn.test",
         "vorn.test", "", "not for e-mail", true},
        {"record s=*", "relaxed/relaxed", "rsa-sha256", "-", false, "-", "v=DKIM1; s=*; ", "vorn.test", "vorn.test",
         "", kSaysPass, true},
        // dkimpy reads s= as one word, not a list.
        {"record s=foo:email", "relaxed/simple", "rsa-sha256", "-", false, "-", "v=DKIM1; s=foo:email; ",
         "vorn.test", "vorn.test", "", kSaysPass, false},
        // dkimpy does not read t=s.
        {"record t=s, i= in a subdomain", "relaxed/simple", "rsa-sha256", "news@mail.vorn.test", false, "-",
         "v=DKIM1; t=s; ", "vorn.test", "vorn.test", "", "t=s", false},
        {"record t=y:s, i= in a subdomain", "relaxed/simple", "rsa-sha256", "@mail.vorn.test", false, "-",
         "v=DKIM1; t=y:s; ", "vorn.test", "vorn.test", "", "t=s", false},
        {"record t=s, i= the d= domain", "relaxed/simple", "rsa-sha256", "news@vorn.test", false, "-",
         "v=DKIM1; t=s; ", "vorn.test", "vorn.test", "", kSaysPass, true},
        {"record t=y, i= in a subdomain", "relaxed/simple", "rsa-sha256", "@mail.vorn.test", false, "-",
         "v=DKIM1; t=y; ", "vorn.test", "vorn.test", "", kSaysPass, true},
        // dkimpy does not read a record's h=.
        {"record h=sha1, a=rsa-sha256", "relaxed/simple", "rsa-sha256", "-", false, "-", "v=DKIM1; h=sha1; ",
         "vorn.test", "vorn.test", "", "does not allow the signature's hash algorithm", false},
        {"record h=sha1:sha256", "relaxed/simple", "rsa-sha256", "-", false, "-", "v=DKIM1; h=sha1:sha256; ",
         "vorn.test", "vorn.test", "", kSaysPass, true},
        {"key for vorn.test, d=VORN.TEST", "relaxed/simple", "rsa-sha256", "-", false, "-", "v=DKIM1; ",
         "VORN.TEST", "vorn.test", "", kSaysPass, true},
        {"key for Vorn.Test, d=vorn.test", "relaxed/simple", "rsa-sha256", "-", false, "-", "v=DKIM1; ",
         "vorn.test", "Vorn.Test", "", kSaysPass, true},

        // ---- tag values ----
        {"l=abc", "relaxed/simple", "rsa-sha256", "-", false, "l=abc", "v=DKIM1; ", "vorn.test", "vorn.test", "",
         "The l= tag is not a decimal number", true},
        {"t=abc", "relaxed/simple", "rsa-sha256", "-", false, "t=abc", "v=DKIM1; ", "vorn.test", "vorn.test", "",
         "The t= tag is not a decimal number", true},
        {"x=abc", "relaxed/simple", "rsa-sha256", "-", false, "x=abc", "v=DKIM1; ", "vorn.test", "vorn.test", "",
         "The x= tag is not a decimal number", true},
        // 12 digits reach beyond the year 33000; dkimpy reads any number.
        {"x= of 13 digits", "relaxed/simple", "rsa-sha256", "-", false, "x=1000000000000", "v=DKIM1; ", "vorn.test",
         "vorn.test", "", "The x= tag is not a decimal number of at most 12 digits.", false},
        {"V=1 in place of v=1", "relaxed/simple", "rsa-sha256", "-", false, "-v;V=1", "v=DKIM1; ", "vorn.test",
         "vorn.test", "", "no v=1 tag", true},
        {"q=http/well-known alone", "relaxed/simple", "rsa-sha256", "-", false, "q=http/well-known", "v=DKIM1; ",
         "vorn.test", "vorn.test", "", "The q= tag names no query method", true},
        // Unknown methods are ignored; dkimpy wants q= to be dns/txt alone.
        {"q= with dns/txt after an unknown method", "relaxed/simple", "rsa-sha256", "-", false,
         "q=http/well-known:dns/txt", "v=DKIM1; ", "vorn.test", "vorn.test", "", kSaysPass, false},

        // ---- l=0 signs no body octet ----
        {"l=0 with the hash of no body", "relaxed/relaxed", "rsa-sha256", "-", false, "l=0", "v=DKIM1; ",
         "vorn.test", "vorn.test", "", kSaysPass, true},
        {"l=0 with the hash of the whole body", "relaxed/relaxed", "rsa-sha256", "-", false, "l=0;bh=whole",
         "v=DKIM1; ", "vorn.test", "vorn.test", "", "The body hash does not match", true},
        {"l= of the body, text appended", "relaxed/simple", "rsa-sha256", "-", true, "-", "v=DKIM1; ", "vorn.test",
         "vorn.test", "Appended after signing.\r\n", kSaysPass, true},

        // ---- expiry ----
        {"x= in 2001", "relaxed/simple", "rsa-sha256", "-", false, "t=999999000;x=1000000000", "v=DKIM1; ",
         "vorn.test", "vorn.test", "", "The signature expired at 2001-09-09 01:46:40 UTC (x=1000000000).", true},
        // dkimpy does not compare x= with t=.
        {"x= before t=", "relaxed/simple", "rsa-sha256", "-", false, "t=now+3000;x=now+2000", "v=DKIM1; ",
         "vorn.test", "vorn.test", "", "The x= expiry is not later than the t= signing time.", false},
        {"x= equal to t=", "relaxed/simple", "rsa-sha256", "-", false, "t=now+2000;x=now+2000", "v=DKIM1; ",
         "vorn.test", "vorn.test", "", "The x= expiry is not later than the t= signing time.", false},
        {"x= tomorrow", "relaxed/simple", "rsa-sha256", "-", false, "x=now+86400", "v=DKIM1; ", "vorn.test",
         "vorn.test", "", kSaysPass, true},
        {"t= an hour ahead", "relaxed/simple", "rsa-sha256", "-", false, "t=now+3600", "v=DKIM1; ", "vorn.test",
         "vorn.test", "", kSaysPass, true},

        // ---- algorithms ----
        // dkimpy still verifies rsa-sha1.
        {"a=rsa-sha1", "relaxed/simple", "rsa-sha1", "-", false, "-", "v=DKIM1; ", "vorn.test", "vorn.test", "",
         "rsa-sha1 signatures are not accepted for verifying", false},
        // An ABNF literal is case-insensitive; dkimpy wants small letters.
        {"a=RSA-SHA256", "relaxed/simple", "RSA-SHA256", "-", false, "-", "v=DKIM1; ", "vorn.test", "vorn.test", "",
         kSaysPass, false},
    };
    return table;
}

std::string selectorOf(size_t i)
{
    return "r" + std::to_string(i);
}

const char* const kDirVariable = "VORN_DKIM_RULES_DIR";

bool inNamespace()
{
    return std::getenv(kDirVariable) != nullptr;
}

// The rows signed once for the test program: dir/rN.eml, dir/rN.record and
// dkimpy's verdicts.
class DkimRules : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (inNamespace() || !dkimtest::haveDkimpy())
            return;
        s_dir = vorntest::makeTempDir("dkimrules");
        bool ok1 = false, ok2 = false;
        vorntest::runCommand("openssl genrsa -traditional -out " + s_dir + "/k.pem 2048 2>/dev/null", &ok1);
        std::string pub = dkimtest::trimEnd(vorntest::runCommand(
            "openssl pkey -in " + s_dir + "/k.pem -pubout -outform DER 2>/dev/null | base64 -w0", &ok2));
        if (!ok1 || !ok2 || pub.empty())
            return;
        dkimtest::writeText(s_dir + "/msg.eml", dkimtest::message("Pay 10 euros.\r\nTo account 42.\r\n"));
        std::string lines;
        for (size_t i = 0; i < rows().size(); ++i) {
            const Row& r = rows()[i];
            std::string id = selectorOf(i);
            dkimtest::writeText(s_dir + "/" + id + ".record", std::string(r.record) + "p=" + pub);
            lines += id + "\t" + s_dir + "/msg.eml\t" + s_dir + "/k.pem\t" + id + "\t" + r.signDomain + "\t" +
                     r.canon + "\t" + r.alg + "\t" + r.identity + "\t" + (r.length ? "1" : "0") + "\t-\t" + r.edits +
                     "\t" + s_dir + "/" + id + ".record\n";
        }
        dkimtest::writeText(s_dir + "/rows", lines);
        bool ok = false;
        std::string out = vorntest::runCommand(
            "/usr/bin/python3 " + dkimtest::peerPath() + " batch '" + s_dir + "/rows' '" + s_dir + "' 2>&1", &ok);
        s_signed = ok;
        if (!ok)
            s_why = out;
    }
    static void TearDownTestSuite()
    {
        if (!s_dir.empty())
            vorntest::removeTree(s_dir);
        s_dir.clear();
    }
    void SetUp() override
    {
        if (inNamespace())
            GTEST_SKIP() << "the namespace run checks DkimRulesDns";
        if (!dkimtest::haveDkimpy())
            GTEST_SKIP() << "python3-dkim is not installed";
        ASSERT_TRUE(s_signed) << s_why;
    }

    static std::string s_dir;
    static bool s_signed;
    static std::string s_why;
};

std::string DkimRules::s_dir;
bool DkimRules::s_signed = false;
std::string DkimRules::s_why;

// The signed message of row i as the verifier gets it.
std::string signedMessage(const std::string& dir, size_t i)
{
    return dkimtest::readText(dir + "/" + selectorOf(i) + ".eml") + rows()[i].appended;
}

// Verifies the row's message with dkim; checks the verdict and the line.
void expectVerdict(VnDkim& dkim, const std::string& msg, const Row& r, const char* road)
{
    VnByteData in;
    in.append2(msg.data(), msg.size());
    bool ok = dkim.VerifyDkimSignature(0, in);
    std::string log = dkim.lastErrorText();
    bool shouldPass = r.refusal == kSaysPass;
    EXPECT_EQ(ok, shouldPass) << r.name << " (" << road << ")\n" << msg << "\n" << log;
    if (!shouldPass) {
        EXPECT_NE(log.find(r.refusal), std::string::npos) << r.name << " (" << road << ")\n" << log;
    }
}

TEST_F(DkimRules, RecordGivenToLoadPublicKey)
{
    for (size_t i = 0; i < rows().size(); ++i) {
        const Row& r = rows()[i];
        VnDkim dkim;
        std::string record = dkimtest::readText(s_dir + "/" + selectorOf(i) + ".record");
        ASSERT_TRUE(dkim.LoadPublicKey(selectorOf(i).c_str(), r.keyDomain, record.c_str()))
            << r.name << "\n" << dkim.lastErrorText();
        expectVerdict(dkim, signedMessage(s_dir, i), r, "LoadPublicKey");
        // The key given in advance is the one used: no lookup falls back to DNS.
        EXPECT_EQ(std::string(dkim.lastErrorText()).find("DNS lookup will be used"), std::string::npos) << r.name;
    }
}

TEST_F(DkimRules, DkimpyVerdictsWithTheSameRecords)
{
    std::map<std::string, std::string> verdicts;
    std::istringstream lines(dkimtest::readText(s_dir + "/verdicts"));
    for (std::string line; std::getline(lines, line);)
        verdicts[line.substr(0, line.find(' '))] = line.substr(line.find(' ') + 1);
    for (size_t i = 0; i < rows().size(); ++i) {
        const Row& r = rows()[i];
        ASSERT_EQ(verdicts.count(selectorOf(i)), 1u) << r.name;
        if (r.dkimpyAgrees) {
            EXPECT_EQ(verdicts[selectorOf(i)] == "pass", r.refusal == kSaysPass)
                << r.name << ": dkimpy says " << verdicts[selectorOf(i)];
        }
    }
}

TEST_F(DkimRules, RecordFromDns)
{
    if (!vorn_test::haveProgram("dnsmasq") || !vorn_test::haveProgram("unshare"))
        GTEST_SKIP() << "dnsmasq or unshare is not installed";
    std::string records;
    for (size_t i = 0; i < rows().size(); ++i)
        records += dkimtest::txtRecord(selectorOf(i) + "._domainkey.vorn.test",
                                       dkimtest::readText(s_dir + "/" + selectorOf(i) + ".record"));
    std::string out;
    dkimtest::NamespaceRun run = dkimtest::runInDnsNamespace(s_dir, dkimtest::dnsmasqConf(records), "DkimRulesDns.*",
                                                             std::string(kDirVariable) + "='" + s_dir + "'", &out);
    if (run == dkimtest::NamespaceRun::NotPermitted)
        GTEST_SKIP() << "network and mount namespaces are not permitted here";
    EXPECT_EQ(run, dkimtest::NamespaceRun::Passed) << out;
}

// ---- inside the namespace ----

TEST(DkimRulesDns, LookedUpAndPrefetched)
{
    if (!inNamespace())
        GTEST_SKIP() << "runs inside DkimRules.RecordFromDns";
    std::string dir = std::getenv(kDirVariable);
    for (size_t i = 0; i < rows().size(); ++i) {
        const Row& r = rows()[i];
        std::string msg = signedMessage(dir, i);
        VnDkim looked;
        expectVerdict(looked, msg, r, "DNS");
        VnDkim prefetched;
        ASSERT_TRUE(prefetched.PrefetchPublicKey(selectorOf(i).c_str(), r.keyDomain))
            << r.name << "\n" << prefetched.lastErrorText();
        expectVerdict(prefetched, msg, r, "PrefetchPublicKey");
        EXPECT_EQ(std::string(prefetched.lastErrorText()).find("DNS lookup will be used"), std::string::npos)
            << r.name;
    }
}

}  // namespace
