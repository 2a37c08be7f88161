// Certificate validity times are read strictly (RFC 5280 4.1.2.5): a
// certificate openssl makes at test time, its Validity replaced by forged
// UTCTime and GeneralizedTime values, loads only when each is exactly
// YYMMDDHHMMSSZ or YYYYMMDDHHMMSSZ with every field in range; the UTCTime
// century rule; GeneralizedTime years openssl writes past 2049. Faults of
// form (not DER, a field the TBSCertificate does not define, a version
// that allows no extensions, two different signature fields) are recorded
// on a certificate that still loads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DerEdit.h"
#include "OpensslPeer.h"
#include "RecordingLog.h"
#include "VnByteData.h"
#include "VnCert.h"
#include "VornTestSupport.h"
#include "cert/VornX509.h"

using vorntest::Der;

namespace {

// A self-signed certificate over the rsa1024 test key, made once.
class StrictFiles {
public:
    static StrictFiles& get()
    {
        static StrictFiles f;
        return f;
    }
    std::string path(const std::string& name) const { return m_dir + "/" + name; }
    bool ok() const { return m_ok; }

private:
    StrictFiles() : m_dir(vorntest::makeTempDir("vornx509"))
    {
        const std::string key = vorntest::dataPath("pubkey/keys/rsa1024.pem");
        bool a = false, b = false;
        vorntest::runCommand("openssl req -x509 -key '" + key + "' -outform DER -out '" + path("cert.der") +
                                 "' -days 30 -subj '/CN=Vorn Strict' 2>&1",
                             &a);
        // 12000 days reach past 2049: openssl writes notAfter as GeneralizedTime.
        vorntest::runCommand("openssl req -x509 -key '" + key + "' -outform DER -out '" + path("long.der") +
                                 "' -days 12000 -subj '/CN=Vorn Strict' 2>&1",
                             &b);
        m_ok = a && b;
    }
    ~StrictFiles() { vorntest::removeTree(m_dir); }
    std::string m_dir;
    bool m_ok = false;
};

const unsigned char kUtc = 0x17, kGeneralized = 0x18;

// The certificate with its Validity replaced.
Der withValidity(const Der& cert, const Der& notBefore, const Der& notAfter)
{
    std::vector<Der> top = vorntest::derChildren(cert);
    std::vector<Der> tbs = vorntest::derChildren(top.at(0));
    // version [0], serialNumber, signature, issuer, validity, ...
    tbs.at(4) = vorntest::derElement(0x30, vorntest::derJoin({ notBefore, notAfter }));
    top[0] = vorntest::derRebuild(top[0], tbs);
    return vorntest::derRebuild(cert, top);
}

std::unique_ptr<VornX509> parse(const Der& der, RecordingLog& log)
{
    return std::unique_ptr<VornX509>(VornX509::createFromDer(der.data(), (unsigned)der.size(), log));
}

class X509Strict : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!vorntest::haveOpensslTool() || !StrictFiles::get().ok())
            GTEST_SKIP() << "openssl could not make the certificates";
        cert = vorntest::readFile(StrictFiles::get().path("cert.der"));
    }
    Der cert;
};

}  // namespace

TEST_F(X509Strict, ValidityTimes)
{
    struct Case {
        const char* name;
        unsigned char tag;
        const char* text;
        bool ok;
        int64_t epoch;
    } cases[] = {
        { "UTCTime", kUtc, "240229123456Z", true, 1709210096 },
        { "UTCTime 49 is 2049", kUtc, "491231235959Z", true, 2524607999 },
        { "UTCTime 50 is 1950", kUtc, "500101000000Z", true, -631152000 },
        { "UTCTime 99 is 1999", kUtc, "991231235959Z", true, 946684799 },
        { "UTCTime 00 is 2000", kUtc, "000101000000Z", true, 946684800 },
        { "UTCTime epoch", kUtc, "700101000000Z", true, 0 },
        { "GeneralizedTime", kGeneralized, "20500101000000Z", true, 2524608000 },
        { "GeneralizedTime 9999", kGeneralized, "99991231235959Z", true, 253402300799 },
        { "GeneralizedTime 1601", kGeneralized, "16010101000000Z", true, -11644473600 },
        { "GeneralizedTime leap day 2000", kGeneralized, "20000229000000Z", true, 951782400 },
        // A GeneralizedTime's text in a UTCTime: once read as 7 Feb 2019.
        { "UTCTime of 15 characters", kUtc, "19020701025736Z", false, 0 },
        { "UTCTime without seconds", kUtc, "2402291234Z", false, 0 },
        { "UTCTime with an offset", kUtc, "240229123456+0100", false, 0 },
        { "UTCTime with -0000", kUtc, "2402291234-0000", false, 0 },
        { "UTCTime without Z", kUtc, "240229123456", false, 0 },
        { "UTCTime with lower-case z", kUtc, "240229123456z", false, 0 },
        { "UTCTime with a fraction", kUtc, "240229123456.5Z", false, 0 },
        { "UTCTime with a blank", kUtc, "24022912345 Z", false, 0 },
        { "UTCTime with a sign", kUtc, "2402+9123456Z", false, 0 },
        { "UTCTime empty", kUtc, "", false, 0 },
        { "month 0", kUtc, "240029123456Z", false, 0 },
        { "month 13", kUtc, "241301123456Z", false, 0 },
        { "day 0", kUtc, "240200123456Z", false, 0 },
        { "29 February 2023", kUtc, "230229123456Z", false, 0 },
        { "31 April", kUtc, "240431123456Z", false, 0 },
        { "32 January", kUtc, "240132123456Z", false, 0 },
        { "hour 24", kUtc, "240229243456Z", false, 0 },
        { "minute 60", kUtc, "240229126056Z", false, 0 },
        { "second 60", kUtc, "240229123460Z", false, 0 },
        { "GeneralizedTime of 13 characters", kGeneralized, "240229123456Z", false, 0 },
        { "GeneralizedTime without seconds", kGeneralized, "205001010000Z", false, 0 },
        { "GeneralizedTime with a fraction", kGeneralized, "20500101000000.5Z", false, 0 },
        { "GeneralizedTime local time", kGeneralized, "20500101000000", false, 0 },
        { "GeneralizedTime with an offset", kGeneralized, "20500101000000+0000", false, 0 },
        { "29 February 1900", kGeneralized, "19000229000000Z", false, 0 },
        { "29 February 2100", kGeneralized, "21000229000000Z", false, 0 },
    };
    const Der good = vorntest::derElement(kUtc, std::string("240101000000Z"));
    for (const Case& c : cases) {
        const Der t = vorntest::derElement(c.tag, std::string(c.text));
        for (int slot = 0; slot < 2; ++slot) {
            RecordingLog log;
            std::unique_ptr<VornX509> x = parse(withValidity(cert, slot ? good : t, slot ? t : good), log);
            ASSERT_EQ(x != nullptr, c.ok) << c.name << (slot ? " notAfter" : " notBefore") << "\n" << log.text;
            if (c.ok) {
                EXPECT_EQ(slot ? x->notAfter() : x->notBefore(), c.epoch) << c.name;
            } else {
                EXPECT_NE(log.text.find(c.tag == kUtc ? "Invalid UTCTime in certificate validity."
                                                      : "Invalid GeneralizedTime in certificate validity."),
                          std::string::npos)
                    << c.name << "\n" << log.text;
            }
        }
    }
}

TEST_F(X509Strict, OtherTypesAndShapes)
{
    const Der good = vorntest::derElement(kUtc, std::string("240101000000Z"));
    struct Case {
        const char* name;
        Der time;
    } cases[] = {
        { "PrintableString", vorntest::derElement(0x13, std::string("240101000000Z")) },
        { "constructed UTCTime", vorntest::derElement(0x37, vorntest::derElement(0x04, std::string("240101000000Z"))) },
        { "INTEGER", Der{ 0x02, 0x01, 0x01 } },
        { "context tag", vorntest::derElement(0x97, std::string("240101000000Z")) },
    };
    for (const Case& c : cases) {
        RecordingLog log;
        EXPECT_EQ(parse(withValidity(cert, c.time, good), log), nullptr) << c.name;
        EXPECT_NE(log.text.find("not a UTCTime or GeneralizedTime"), std::string::npos) << c.name << "\n"
                                                                                         << log.text;
    }
}

TEST_F(X509Strict, OpensslTimesRead)
{
    for (const char* file : { "cert.der", "long.der" }) {
        std::string p = StrictFiles::get().path(file);
        RecordingLog log;
        std::unique_ptr<VornX509> x = parse(vorntest::readFile(p), log);
        ASSERT_TRUE(x) << file << "\n" << log.text;
        for (const char* which : { "startdate", "enddate" }) {
            bool ok = false;
            std::string d = vorntest::runCommand("openssl x509 -inform DER -noout -" + std::string(which) + " -in '" +
                                                     p + "'",
                                                 &ok);
            ASSERT_TRUE(ok);
            d = d.substr(d.find('=') + 1);
            while (!d.empty() && d.back() == '\n')
                d.pop_back();
            std::string epoch = vorntest::runCommand("date -u -d '" + d + "' +%s", &ok);
            ASSERT_TRUE(ok) << d;
            int64_t want = std::stoll(epoch);
            EXPECT_EQ(which[0] == 's' ? x->notBefore() : x->notAfter(), want) << file << " " << which;
        }
    }
    // The long one's notAfter is a GeneralizedTime past 2049.
    RecordingLog log;
    std::unique_ptr<VornX509> x = parse(vorntest::readFile(StrictFiles::get().path("long.der")), log);
    ASSERT_TRUE(x);
    EXPECT_GT(x->notAfter(), 2524608000);
}

TEST_F(X509Strict, PublicCertClassSaysWhy)
{
    Der bad = withValidity(cert, vorntest::derElement(kUtc, std::string("19020701025736Z")),
                           vorntest::derElement(kUtc, std::string("300101000000Z")));
    VnByteData data;
    data.append2(bad.data(), bad.size());
    VnCert c;
    EXPECT_FALSE(c.LoadFromBinary(data));
    EXPECT_NE(std::string(c.lastErrorText()).find("Invalid UTCTime in certificate validity."), std::string::npos)
        << c.lastErrorText();
    VnByteData fine;
    fine.append2(cert.data(), cert.size());
    EXPECT_TRUE(c.LoadFromBinary(fine)) << c.lastErrorText();
}

// Faults of form (CertFormCheck) on the openssl certificate, each made by
// hand in its bytes: the certificate still loads, for the public class too,
// and the fault is recorded with the sentence the path check logs.
namespace {

struct FormCase {
    const char* name;
    Der (*edit)(const Der& cert);
    const char* fault;
};

// The TBSCertificate's fields passed through f, the certificate rebuilt.
template <typename F>
Der editTbs(const Der& cert, F f)
{
    std::vector<Der> top = vorntest::derChildren(cert);
    std::vector<Der> tbs = vorntest::derChildren(top.at(0));
    f(tbs);
    top[0] = vorntest::derRebuild(top[0], tbs);
    return vorntest::derRebuild(cert, top);
}

// version [0], serialNumber, signature, issuer, validity, subject,
// subjectPublicKeyInfo, extensions [3].
const size_t kSerial = 1, kSignature = 2, kSubject = 5, kSpki = 6, kExtensions = 7;

const FormCase kFormCases[] = {
    { "SerialLeadingZero",
      [](const Der& c) {
          return editTbs(c, [](std::vector<Der>& t) { t[kSerial] = vorntest::derElement(0x02, Der{ 0x00, 0x12 }); });
      },
      "The certificate is not DER: the serial number has a needless leading zero byte." },
    { "SerialEmpty",
      [](const Der& c) { return editTbs(c, [](std::vector<Der>& t) { t[kSerial] = Der{ 0x02, 0x00 }; }); },
      "The certificate is not DER: the serial number is empty." },
    { "SubjectLengthInLongForm",
      [](const Der& c) {
          return editTbs(c, [](std::vector<Der>& t) {
              Der body = vorntest::derContent(t[kSubject]);
              Der e = { 0x30, 0x81, (unsigned char)body.size() };
              e.insert(e.end(), body.begin(), body.end());
              t[kSubject] = e;
          });
      },
      "The certificate is not DER: a length is not in its shortest form (in the subject)." },
    { "ExtensionsEmpty",
      [](const Der& c) { return editTbs(c, [](std::vector<Der>& t) { t[kExtensions] = Der{ 0xA3, 0x02, 0x30, 0x00 }; }); },
      "The certificate is not DER: the extensions field is an empty SEQUENCE." },
    { "FieldFiveAfterTheExtensions",
      [](const Der& c) { return editTbs(c, [](std::vector<Der>& t) { t.push_back(Der{ 0xA5, 0x00 }); }); },
      "The certificate is not DER: the TBSCertificate has a field it does not define ([5])." },
    { "SignatureFieldWithoutNull",
      [](const Der& c) {
          return editTbs(c, [](std::vector<Der>& t) {
              t[kSignature] = vorntest::derElement(0x30, vorntest::derChildren(t[kSignature]).at(0));
          });
      },
      "The certificate's two signature algorithm fields differ: the TBSCertificate's signature is not the same as "
      "the signatureAlgorithm." },
    { "Version1WithExtensions",
      [](const Der& c) { return editTbs(c, [](std::vector<Der>& t) { t.erase(t.begin()); }); },
      "The certificate is version 1 but has extensions, which only version 3 may have." },
    { "PublicKeyUnusedBits",
      [](const Der& c) {
          return editTbs(c, [](std::vector<Der>& t) {
              std::vector<Der> spki = vorntest::derChildren(t[kSpki]);
              Der bits = vorntest::derContent(spki.at(1));
              bits[0] = 1;
              spki[1] = vorntest::derElement(0x03, bits);
              t[kSpki] = vorntest::derRebuild(t[kSpki], spki);
          });
      },
      "The certificate is not DER: the subjectPublicKey BIT STRING's unused-bits octet is not 0." },
    { "SignatureUnusedBits",
      [](const Der& c) {
          std::vector<Der> top = vorntest::derChildren(c);
          Der bits = vorntest::derContent(top.at(2));
          bits[0] = 1;
          top[2] = vorntest::derElement(0x03, bits);
          return vorntest::derRebuild(c, top);
      },
      "The certificate is not DER: the signature BIT STRING's unused-bits octet is not 0." },
    { "BytesAfterTheCertificate",
      [](const Der& c) {
          Der d = c;
          d.push_back(0);
          return d;
      },
      "The certificate is not DER: bytes follow the certificate." },
};

}  // namespace

TEST_F(X509Strict, FaultsOfFormAreRecordedAndTheCertificateLoads)
{
    RecordingLog log;
    std::unique_ptr<VornX509> clean = parse(cert, log);
    ASSERT_TRUE(clean) << log.text;
    EXPECT_TRUE(clean->formFaults().empty()) << clean->formFaults().at(0);
    for (const FormCase& c : kFormCases) {
        SCOPED_TRACE(c.name);
        Der bad = c.edit(cert);
        std::unique_ptr<VornX509> x = parse(bad, log);
        ASSERT_TRUE(x) << log.text;
        ASSERT_FALSE(x->formFaults().empty());
        EXPECT_EQ(x->formFaults().at(0), c.fault);
        VnByteData data;
        data.append2(bad.data(), bad.size());
        VnCert pub;
        EXPECT_TRUE(pub.LoadFromBinary(data)) << pub.lastErrorText();
        EXPECT_STREQ(pub.subjectCN(), "Vorn Strict");
    }
}
