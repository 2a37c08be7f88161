// DKIM signatures against dkimpy, with the public keys served as TXT records
// by dnsmasq: the test runs itself again in a private network and mount
// namespace where dnsmasq on 127.0.0.1 is the only resolver, so that dkimpy
// and this library both fetch the keys from DNS. Signatures made here verify
// in dkimpy and dkimpy's verify here, for both canonical forms, empty and
// blank bodies, bodies with trailing empty lines and repeated header names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "DkimTestSupport.h"
#include "ServerProcess.h"
#include "VnByteData.h"
#include "VnDkim.h"
#include "VnString.h"
#include "VnTask.h"

namespace {

// Two runs of the same program share this code, told apart by an environment variable. The outer
// run makes the RSA keys, turns their public halves into TXT records and starts the inner run with
// the work directory in a second variable. In the inner run the fixture reads the private keys
// from that directory, signs with one implementation and hands the message to the other, passing
// it to dkimpy as a file. The outer test passes only if the inner run does, and it shows the inner
// output on failure. This domain must match the one spelled out in the zone records.
const char* const kDomain = "vorn.test";

// Only the presence of the variable counts, so even an empty value marks the inner run.
bool inNamespace()
{
    return std::getenv("VORN_DKIM_NS") != nullptr;
}

// A missing variable becomes an empty string, since building a std::string from a null pointer is
// undefined.
std::string workDir()
{
    const char* d = std::getenv("VORN_DKIM_DIR");
    return d ? d : "";
}

// ---- the parent: keys, the zone, and the run inside the namespace ----

TEST(DkimPeer, AgainstDkimpyWithKeysFromDnsmasq)
{
    if (inNamespace())
        GTEST_SKIP() << "this is the namespace run";
    if (!dkimtest::haveDkimpy())
        GTEST_SKIP() << "python3-dkim is not installed";
    if (!vorn_test::haveProgram("dnsmasq") || !vorn_test::haveProgram("unshare"))
        GTEST_SKIP() << "dnsmasq or unshare is not installed";
    std::string dir = vorntest::makeTempDir("dkimpeer");
    bool ok1 = false, ok2 = false, ok3 = false;
    vorntest::runCommand("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + dir +
                             "/ours.pem 2>/dev/null",
                         &ok1);
    // This key is written in the traditional PKCS#1 form, while genpkey writes PKCS#8 for the
    // other two.
    vorntest::runCommand("openssl genrsa -traditional -out " + dir + "/py.pem 2048 2>/dev/null", &ok2);
    vorntest::runCommand("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:4096 -out " + dir +
                             "/big.pem 2>/dev/null",
                         &ok3);
    ASSERT_TRUE(ok1 && ok2 && ok3);
    std::string records;
    const char* names[] = {"ours", "py", "big"};
    // Each name is both the key's file name and its selector in DNS. signHere relies on this when
    // it uses the key name as the selector.
    for (const char* n : names) {
        bool ok = false;
        std::string pub = dkimtest::trimEnd(vorntest::runCommand(
            "openssl pkey -in " + dir + "/" + n + ".pem -pubout -outform DER 2>/dev/null | base64 -w0", &ok));
        // A shell pipeline returns the status of its last command, here base64, so a failing
        // openssl may show only as empty output. Both tests are therefore needed.
        ASSERT_TRUE(ok && !pub.empty());
        records += dkimtest::txtRecord(std::string(n) + "._domainkey.vorn.test", "v=DKIM1; k=rsa; p=" + pub);
    }
    records += dkimtest::txtRecord("revoked._domainkey.vorn.test", "v=DKIM1; k=rsa; p=");
    // This record sits directly under _domainkey, without a selector label, and serves the
    // signature with an empty selector in KeysFromDns. It carries the "ours" key and leaves out
    // "k", for which DKIM assumes rsa.
    records += dkimtest::txtRecord("_domainkey.vorn.test",
                                   "v=DKIM1; p=" + dkimtest::trimEnd(vorntest::runCommand(
                                                       "openssl pkey -in " + dir +
                                                       "/ours.pem -pubout -outform DER 2>/dev/null | base64 -w0")));
    std::string out;
    dkimtest::NamespaceRun run = dkimtest::runInDnsNamespace(dir, dkimtest::dnsmasqConf(records), "DkimDns.*",
                                                             "VORN_DKIM_NS=1 VORN_DKIM_DIR='" + dir + "'", &out);
    // Removed before the result is looked at, because GTEST_SKIP returns from the test. The inner
    // run has ended by then and no longer needs the keys.
    vorntest::removeTree(dir);
    if (run == dkimtest::NamespaceRun::NotPermitted)
        GTEST_SKIP() << "network and mount namespaces are not permitted here";
    EXPECT_EQ(run, dkimtest::NamespaceRun::Passed) << out;
}

// ---- inside the namespace ----

class DkimDns : public ::testing::Test {
protected:
    // A skip in SetUp also keeps the test body from running, so in an ordinary run no test here
    // touches DNS or an empty m_dir.
    void SetUp() override
    {
        if (!inNamespace())
            GTEST_SKIP() << "runs inside DkimPeer.AgainstDkimpyWithKeysFromDnsmasq";
        m_dir = workDir();
    }

    std::string keyPem(const char* name) { return dkimtest::readText(m_dir + "/" + name + ".pem"); }

    // Signs msg here with the key published under the selector.
    std::string signHere(const std::string& msg, const char* canon, const char* headers, const char* key = "ours",
                         int bodyLength = 0, const char* selector = nullptr)
    {
        // A new object for each signature, so that no header list, length or selector carries over
        // from an earlier call.
        VnDkim dkim;
        EXPECT_TRUE(dkim.LoadDkimPk(keyPem(key).c_str(), "")) << dkim.lastErrorText();
        dkim.put_DkimDomain(kDomain);
        // Null means the selector is the key's name, while an empty string is a real choice and is
        // passed on as such.
        dkim.put_DkimSelector(selector ? selector : key);
        dkim.put_DkimCanon(canon);
        // Null leaves the library's default header list in place.
        if (headers)
            dkim.put_DkimHeaders(headers);
        dkim.put_DkimBodyLengthCount(bodyLength);
        VnByteData in, out;
        in.append2(msg.data(), msg.size());
        // The ASSERT macros return without a value and so cannot be used in a function that
        // returns a string. A failure is recorded here and the helper still returns what it has.
        EXPECT_TRUE(dkim.AddDkimSignature(in, out)) << dkim.lastErrorText();
        EXPECT_EQ(in.getSize(), msg.size());
        return std::string(reinterpret_cast<const char*>(out.getData()), out.getSize());
    }

    // dkimpy's verdict on the index-th signature, with its reasons.
    std::string dkimpyVerify(const std::string& msg, int index, std::string* why = nullptr)
    {
        std::string path = m_dir + "/verify.eml";
        dkimtest::writeText(path, msg);
        // The error stream goes to a file of its own, so the returned text is the bare verdict
        // that callers compare with "pass" or "fail". The next call overwrites that file, so the
        // reasons have to be read right away.
        std::string out = vorntest::runCommand("/usr/bin/python3 " + dkimtest::peerPath() + " verify " + path + " " +
                                               std::to_string(index) + " 2>" + m_dir + "/verify.err");
        if (why)
            *why = dkimtest::readText(m_dir + "/verify.err");
        return out;
    }

    std::string dkimpySign(const std::string& msg, const char* hcanon, const char* bcanon, const char* headers,
                           bool length = false)
    {
        std::string path = m_dir + "/sign.eml";
        dkimtest::writeText(path, msg);
        bool ok = false;
        // dkimpy signs with the "py" key under the selector "py" on each call. The quotes around
        // the header list matter: an empty list without them would vanish from the command line
        // and the length flag would move into its place.
        std::string out = vorntest::runCommand("/usr/bin/python3 " + dkimtest::peerPath() + " sign " + path + " " + m_dir +
                                                   "/py.pem py " + kDomain + " " + hcanon + " " + bcanon + " '" +
                                                   headers + "' " + (length ? "1" : "0"),
                                               &ok);
        EXPECT_TRUE(ok) << out;
        return out;
    }

    // Verifies here with the key from DNS; the log in *log.
    bool verifyHere(const std::string& msg, int index, std::string* log = nullptr)
    {
        // No key is loaded into this new object, so the public key has to come from DNS on every
        // call.
        VnDkim dkim;
        VnByteData in;
        in.append2(msg.data(), msg.size());
        bool ok = dkim.VerifyDkimSignature(index, in);
        if (log)
            *log = dkim.lastErrorText();
        EXPECT_EQ(in.getSize(), msg.size());
        return ok;
    }

    std::string m_dir;
};

// There are no expected forms here, since the two implementations judge each other's signatures.
struct BodyCase {
    const char* name;
    std::string body;
};

std::vector<BodyCase> bodies()
{
    return {
        {"empty", ""},
        {"one empty line", "\r\n"},
        {"blank lines", " \r\n\t\r\n  \r\n"},
        {"trailing empty lines", "Hello.\r\n\r\n\r\n"},
        {"no final line break", "Hello."},
        {"blanks inside and at line ends", "Line  one \t\r\n\tLine two\r\n\r\nThird   line.\r\n"},
    };
}

// Two X-Trace fields, listed three times: the two fields bottom up, then
// a listing that takes none (RFC 6376 section 5.4.2).
const char* const kRepeatedHeaders = "from:x-trace:x-trace:x-trace:subject:to";
// The two values differ in text and in blanks, so taking them in the wrong order, or treating
// blanks differently under simple, breaks the signature.
const std::string kRepeatedFields = "X-Trace: first\r\nX-Trace:  second \r\n";

TEST_F(DkimDns, SignaturesMadeHereVerifyInDkimpy)
{
    // Two forms, six bodies and two header lists make 24 signatures, each checked by both sides.
    for (const char* canon : {"relaxed", "simple"}) {
        for (const BodyCase& b : bodies()) {
            for (bool repeated : {false, true}) {
                std::string name = std::string(canon) + ", " + b.name + (repeated ? ", repeated names" : "");
                std::string msg = dkimtest::message(b.body, repeated ? kRepeatedFields : "");
                std::string sig = signHere(msg, canon, repeated ? kRepeatedHeaders : nullptr);
                std::string why;
                EXPECT_EQ(dkimpyVerify(sig, 0, &why), "pass") << name << "\n" << sig << "\n" << why;
                EXPECT_TRUE(verifyHere(sig, 0)) << name;
            }
        }
    }
}

TEST_F(DkimDns, DkimpySignaturesVerifyHere)
{
    // dkimpy takes separate forms for header and body, so the mixed pairs are covered in this
    // direction, while signHere passes a single name.
    const char* forms[][2] = {{"relaxed", "relaxed"}, {"simple", "simple"}, {"relaxed", "simple"},
                              {"simple", "relaxed"}};
    for (auto& f : forms) {
        for (const BodyCase& b : bodies()) {
            for (bool repeated : {false, true}) {
                std::string name = std::string(f[0]) + "/" + f[1] + ", " + b.name + (repeated ? ", repeated" : "");
                std::string msg = dkimtest::message(b.body, repeated ? kRepeatedFields : "");
                std::string sig = dkimpySign(msg, f[0], f[1], repeated ? kRepeatedHeaders : "");
                std::string log;
                EXPECT_TRUE(verifyHere(sig, 0, &log)) << name << "\n" << sig << "\n" << log;
            }
        }
    }
}

TEST_F(DkimDns, BodyLengthLimitBothWays)
{
    std::string msg = dkimtest::message("First line.\r\nSecond line.\r\n");
    // The first line is 11 characters plus its line break, 13 bytes, so a limit of 12 ends between
    // CR and LF. The limit counts bytes of the canonical body, not lines.
    std::string ours = signHere(msg, "relaxed", nullptr, "ours", 12);
    EXPECT_NE(ours.find("; l=12;"), std::string::npos) << ours;
    EXPECT_EQ(dkimpyVerify(ours, 0), "pass");
    // A limit beyond the body is written as the bytes the hash covered.
    std::string longer = signHere(msg, "simple", nullptr, "ours", 100000);
    // The body has 13 + 14 = 27 bytes, and that is the number written in place of 100000. The
    // semicolons in the search text keep a longer number from matching.
    EXPECT_NE(longer.find("; l=27;"), std::string::npos) << longer;
    EXPECT_EQ(dkimpyVerify(longer, 0), "pass");
    std::string theirs = dkimpySign(msg, "relaxed", "simple", "", true);
    std::string log;
    EXPECT_TRUE(verifyHere(theirs, 0, &log)) << log;
}

TEST_F(DkimDns, ChangedMessagesFailBothWays)
{
    std::string msg = dkimtest::message("Pay 10 euros.\r\n");
    std::string theirs = dkimpySign(msg, "relaxed", "relaxed", "");
    std::string ours = signHere(msg, "relaxed", nullptr);
    struct Change {
        const char* name;
        std::string from, to;
        // Why this library refuses it, for its own signature and dkimpy's
        // (which lists From twice, so that the added field breaks the RSA
        // signature).
        const char* reason;
        const char* theirReason;
    } changes[] = {
        {"body", "Pay 10", "Pay 99", "body hash does not match", "body hash does not match"},
        {"subject", "Subject: A message", "Subject: The message", "dkimVerifyBytes", "dkimVerifyBytes"},
        {"added From above", "From: Alice", "From: mallory@evil.test\r\nFrom: Alice", "From header field",
         "dkimVerifyBytes"},
    };
    for (const Change& c : changes) {
        // Each change is applied to a fresh copy of both signed messages, and the pointer later
        // tells which signer's reason to expect.
        for (const std::string* signedMsg : {&theirs, &ours}) {
            std::string m = *signedMsg;
            size_t at = m.find(c.from);
            ASSERT_NE(at, std::string::npos) << c.name;
            m.replace(at, c.from.size(), c.to);
            std::string log;
            EXPECT_FALSE(verifyHere(m, 0, &log)) << c.name;
            // The reasons part only for the added From. Our default list names From once, and
            // selection from the bottom still finds Alice's field, so the RSA signature holds and
            // the refusal comes from a separate check of the From field.
            const char* reason = signedMsg == &ours ? c.reason : c.theirReason;
            EXPECT_NE(log.find(reason), std::string::npos) << c.name << "\n" << log;
            if (signedMsg == &ours) {
                std::string why;
                EXPECT_EQ(dkimpyVerify(m, 0, &why), "fail") << c.name << "\n" << why;
            }
        }
    }
}

TEST_F(DkimDns, TwoSignaturesEachVerify)
{
    std::string msg = dkimtest::message("Two signers.\r\n");
    // dkimpy signs the message that already carries our signature, so each verifier must pick the
    // right field by index and leave the other out of its work.
    std::string both = dkimpySign(signHere(msg, "simple", nullptr), "relaxed", "relaxed", "");
    for (int i = 0; i < 2; ++i) {
        std::string log;
        EXPECT_TRUE(verifyHere(both, i, &log)) << i << "\n" << log;
        EXPECT_EQ(dkimpyVerify(both, i), "pass") << i;
    }
    VnDkim dkim;
    VnByteData in;
    in.append2(both.data(), both.size());
    EXPECT_EQ(dkim.NumDkimSignatures(in), 2);
    // Indices start at zero, so with two signatures 2 is the first one out of range.
    EXPECT_FALSE(dkim.VerifyDkimSignature(2, in));
    EXPECT_NE(std::string(dkim.lastErrorText()).find("Index out of range."), std::string::npos);
}

TEST_F(DkimDns, KeysFromDns)
{
    std::string msg = dkimtest::message("Keys.\r\n");
    // A 4096-bit key's record does not fit a 512-byte UDP answer.
    std::string big = signHere(msg, "relaxed", nullptr, "big");
    std::string log;
    // The public key is 550 bytes in DER and 736 characters in base64. A TXT string holds at most
    // 255 bytes, so the record arrives in several strings that must be joined before the key can
    // be read.
    EXPECT_TRUE(verifyHere(big, 0, &log)) << log;
    EXPECT_EQ(dkimpyVerify(big, 0), "pass");

    VnDkim dkim;
    // Blanks around the selector and the domain are trimmed before the DNS name is built.
    EXPECT_TRUE(dkim.PrefetchPublicKey("  ours \t", " vorn.test ")) << dkim.lastErrorText();
    EXPECT_NE(std::string(dkim.lastErrorText()).find("v=DKIM1; k=rsa; p="), std::string::npos);
    // This record exists but its "p" is empty, so the lookup succeeds and the key is still
    // refused. The next case has no record at all and fails in the lookup.
    EXPECT_FALSE(dkim.PrefetchPublicKey("revoked", kDomain));
    EXPECT_NE(std::string(dkim.lastErrorText()).find("revoked"), std::string::npos) << dkim.lastErrorText();
    EXPECT_FALSE(dkim.PrefetchPublicKey("missing", kDomain));
    EXPECT_NE(std::string(dkim.lastErrorText()).find("Failed to DNS lookup public key."), std::string::npos);
    EXPECT_NE(std::string(dkim.lastErrorText()).find("missing._domainkey.vorn.test"), std::string::npos);

    // An empty selector asks for _domainkey.<domain>.
    std::string sig = signHere(msg, "relaxed", nullptr, "ours", 0, "");
    ASSERT_NE(sig.find("; s=;"), std::string::npos) << sig;
    EXPECT_TRUE(verifyHere(sig, 0, &log)) << log;

    // The Async twins: the task takes a copy of the bytes and reports the bool.
    std::string good = signHere(msg, "simple", nullptr);
    VnByteData g;
    g.append2(good.data(), good.size());
    std::unique_ptr<VnTask> task(dkim.VerifyDkimSignatureAsync(0, g));
    // The conditions run from left to right: the task must exist, then be started, then finish
    // within the wait before its result is read. The caller owns the task, and it is destroyed
    // before dkim, which was declared earlier.
    ASSERT_TRUE(task && task->Run() && task->Wait(20000));
    EXPECT_TRUE(task->GetResultBool());
    EXPECT_EQ(g.getSize(), good.size()) << "the caller keeps its bytes";
    std::unique_ptr<VnTask> fetch(dkim.PrefetchPublicKeyAsync("py", kDomain));
    ASSERT_TRUE(fetch && fetch->Run() && fetch->Wait(20000));
    EXPECT_TRUE(fetch->GetResultBool());
}

}  // namespace
