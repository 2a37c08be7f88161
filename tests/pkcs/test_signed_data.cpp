// Signed data and signed mail as a receiver meets them: every message is
// made at test time by openssl cms -sign (and, for the forms openssl will
// not write, by editing its DER here and signing the edited attributes
// again with openssl), then goes through each verifying call: Crypt2 over
// bytes and over files, Mime's Verify on the S/MIME mail around it, and
// Email's ReceivedSigned and SignaturesValid. With the PKI's root activated
// in VnTrustedRoots the sound messages pass and every other fails with its
// line in the log; without it, and with the root given only through
// SetVerifyCert or UseCertVault, none passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DerEdit.h"
#include "SignerPki.h"
#include "VnByteData.h"
#include "VnCert.h"
#include "VnCrypt2.h"
#include "VnEmail.h"
#include "VnMime.h"
#include "VnXmlCertVault.h"
#include "VornTestSupport.h"

namespace {

using vorntest::Der;
using vorntest::SignerPki;

// The signed entity; a multipart/signed signs it without the CRLF before
// the next delimiter.
const char kEntity[] = "Content-Type: text/plain; charset=us-ascii\r\n\r\nPay 100 EUR to Bob.";
// The default From of a Row. Its address is the one in Alice's certificate, so the sender rule
// that Email applies is met and a row fails for its own reason.
const std::string kAliceFrom = "Alice Signer <alice@example.com>";
// The verdict expected in the log of a sound message whose signer's root is not activated. It is
// matched as a substring, so its wording must follow the library's text exactly.
const char kUntrusted[] = "Signature verified, but signing certificate(s) not verified.";

std::string pki(const char* name) { return SignerPki::path(name); }

// Binary mode keeps CR, LF and DER bytes as they are. An existing file is replaced, which lets the
// tests reuse one scratch name, and the stream closes on return, so a command run next sees the
// whole file.
void writeFile(const std::string& path, const Der& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

// Base64 with CRLF line ends for a MIME body. The three bytes of "Pay", 0x506179, split into the
// indexes 20, 6, 5 and 57 and give UGF5; a last group of one byte gives two characters and "==",
// one of two bytes three characters and "=".
std::string base64Lines(const Der& in)
{
    static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        unsigned v = (unsigned)in[i] << 16;
        if (i + 1 < in.size()) v |= (unsigned)in[i + 1] << 8;
        if (i + 2 < in.size()) v |= in[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? kAlphabet[v & 63] : '=';
        // Each pass writes 4 characters, so a break after every 19th group makes lines of 76, the
        // longest that MIME allows for base64.
        if ((i / 3 + 1) % 19 == 0) out += "\r\n";
    }
    return out + "\r\n";
}

// The hex is the whole element, tag and length included; no dotted form is encoded here. Results
// can therefore be compared directly with what attrType returns.
Der oidDer(const char* hex) { return vorntest::fromHex(hex); }

const Der kOidContentType = oidDer("06092a864886f70d010903");
const Der kOidMessageDigest = oidDer("06092a864886f70d010904");

// One message and what a receiver that trusts the PKI's root must make of
// it: pass, or fail with the line why in its log.
struct Row {
    std::string name;
    // A whole ContentInfo. Most rows hold DER, but the -stream row holds BER.
    Der p7;
    // Must agree with how the message was signed: it picks the detached or opaque verifying call
    // in Channels and the shape of the mail in signedEntity.
    bool detached = true;
    // Null marks a sound message. Otherwise it is a piece of text that the log of each verifying
    // call must contain when the root is activated.
    const char* why = nullptr;
    // The mail's From and Sender fields.
    std::string from = kAliceFrom;
    // Left empty, the mail gets no Sender field.
    std::string sender;
};

// The SignedData of a ContentInfo taken apart, and put together again
// after an edit of its fields or of its first SignerInfo.
struct Cms {
    // The contentType OID of the ContentInfo, kept whole so that a row can swap it.
    Der type;
    // The fields of the SignedData in order. In the messages edited here index 2 is the
    // encapContentInfo, index 3 the certificates, and the last one the set of SignerInfos.
    std::vector<Der> sd;
    std::vector<Der> infos;
    // The fields of the first SignerInfo: version, signer identifier, digest algorithm, signed
    // attributes, signature algorithm, signature. With -noattr the fourth is absent and the later
    // ones move down by one, so indexes 3 to 5 and attrs() hold only for a message with signed
    // attributes.
    std::vector<Der> si;

    // Takes the layers off from the outside in. The second child of the ContentInfo is the
    // explicit [0] wrapper, whose child is the SignedData. The at() calls throw on an empty or cut
    // message, so callers check for that first.
    explicit Cms(const Der& contentInfo)
    {
        std::vector<Der> ci = vorntest::derChildren(contentInfo);
        type = ci.at(0);
        sd = vorntest::derChildren(vorntest::derChildren(ci.at(1)).at(0));
        infos = vorntest::derChildren(sd.back());
        si = vorntest::derChildren(infos.at(0));
    }
    // Builds from the inside out so that each enclosing length is computed anew. The first
    // SignerInfo is taken from si and the last SignedData field from infos, so an edit made
    // directly to infos[0] or sd.back() is lost. The signature is copied as it stands; resign
    // makes a new one.
    Der der() const
    {
        std::vector<Der> allInfos = infos;
        allInfos[0] = vorntest::derElement(0x30, vorntest::derJoin(si));
        std::vector<Der> fields = sd;
        fields.back() = vorntest::derElement(0x31, vorntest::derJoin(allInfos));
        Der signedData = vorntest::derElement(0x30, vorntest::derJoin(fields));
        return vorntest::derElement(0x30, vorntest::derJoin({type, vorntest::derElement(0xa0, signedData)}));
    }
    // The signed attributes, each whole.
    std::vector<Der> attrs() const { return vorntest::derChildren(si.at(3)); }
};

// An attribute's type OID, as its DER.
Der attrType(const Der& attr) { return vorntest::derChildren(attr).at(0); }

// Gives SEQUENCE { type, SET of values }. The values keep the order given, and an empty list
// yields an empty SET, which the row for an attribute without values relies on.
Der attribute(const Der& type, const std::vector<Der>& values)
{
    return vorntest::derElement(0x30, vorntest::derJoin({type, vorntest::derElement(0x31, vorntest::derJoin(values))}));
}

// The messages are made once for the suite, since each one costs at least one openssl run, and the
// tests share them through the static rows. SetUpTestSuite fills them, SetUp decides whether a
// test can run. The files in the directory have fixed names and are overwritten from call to call,
// so each result is read back before the next one is made.
class SignedData : public ::testing::Test {
protected:
    // The order matters: path() needs dir, sign() needs the content file, and buildRows() needs
    // the chain file and the rows vector.
    static void SetUpTestSuite()
    {
        // Leaves dir and rows null. SetUp then skips each test before anything dereferences them.
        if (!SignerPki::ok()) return;
        dir = new std::string(vorntest::makeTempDir("signed-data"));
        content = path("content");
        // The minus one drops the terminating NUL of the literal, which would otherwise become
        // part of the signed content.
        writeFile(content, Der(kEntity, kEntity + sizeof(kEntity) - 1));
        // openssl's -certfile option is given one file, so the CA:FALSE issuer and the
        // intermediate above it are joined into one.
        vorntest::runCommand("cat '" + pki("notca.pem") + "' '" + pki("int.pem") + "' > '" + path("notca-chain.pem") +
                             "'");
        rows = new std::vector<Row>();
        ready = buildRows();
    }
    // Also runs when the PKI could not be made. dir is null then, so no tree is removed, and
    // deleting a null pointer does nothing.
    static void TearDownTestSuite()
    {
        if (dir) vorntest::removeTree(*dir);
        delete dir;
        delete rows;
        dir = nullptr;
        rows = nullptr;
    }
    // The PKI check comes first: without openssl ready is false as well, and the tests would then
    // fail instead of being skipped. If a message could not be built, buildError shows which
    // command failed.
    void SetUp() override
    {
        if (!SignerPki::ok()) GTEST_SKIP() << "openssl could not make the signer PKI";
        ASSERT_TRUE(ready) << buildError;
    }

    static std::string path(const std::string& name) { return *dir + "/" + name; }

    // Runs through the shell, so callers put paths in single quotes. Error output is merged into
    // the captured text and gathered in buildError over all calls, which lets a later assertion
    // print it.
    static bool openssl(const std::string& args)
    {
        bool ok = false;
        std::string out = vorntest::runCommand("openssl " + args + " 2>&1", &ok);
        if (!ok) buildError += args + ": " + out + "\n";
        return ok;
    }
    // openssl cms -sign over the entity (by default the test's) with Alice
    // or the signer options given, DER out.
    static Der sign(const std::string& options, const std::string& signer = "", const std::string& entity = "")
    {
        // An empty signer means Alice with the intermediate certificate, and an empty entity means
        // the content file written for the suite.
        std::string who = signer.empty() ? as("alice.pem") : signer;
        std::string in = content;
        if (!entity.empty()) {
            in = path("entity");
            writeFile(in, Der(entity.begin(), entity.end()));
        }
        std::string out = path("sig.der");
        // With -binary openssl signs the bytes as they are, without converting line ends. The
        // signature is detached unless the options hold -nodetach. On failure an empty Der is
        // returned, and the caller has to check for it.
        if (!openssl("cms -sign -binary -outform DER -in '" + in + "' " + who + " " + options + " -out '" + out + "'"))
            return {};
        return vorntest::readFile(out);
    }
    // The options for one signer. Two results joined by a space give a message with two signers;
    // the second then passes a null chain, because the first already brings the intermediate.
    static std::string as(const char* cert, const char* key = "signer.key", const char* chain = "int.pem")
    {
        std::string s = "-signer '" + pki(cert) + "' -inkey '" + pki(key) + "'";
        // A chain name without a slash is a file of the PKI, such as int.pem; one with a slash is
        // a path of its own, such as the joined chain file in the temporary directory.
        if (chain) s += " -certfile '" + (std::string(chain).find('/') == std::string::npos ? pki(chain) : chain) + "'";
        return s;
    }
    // The signed attributes replaced, in DER order, and signed again with
    // Alice's key: the signature holds, only the rule is broken.
    static Der resign(Cms cms, std::vector<Der> attrs)
    {
        // DER wants the members of a SET OF in ascending order of their encodings, and comparing
        // the vectors byte by byte gives that order.
        std::sort(attrs.begin(), attrs.end());
        // RFC 5652 signs the attributes under the SET OF tag 0x31, although the message carries
        // them under the implicit tag 0xa0. The same content is therefore wrapped twice: here for
        // signing, below for the SignerInfo. Signing the 0xa0 form would give a signature that
        // does not hold.
        Der set = vorntest::derElement(0x31, vorntest::derJoin(attrs));
        writeFile(path("attrs.der"), set);
        // The digest and the key must match the SignerInfo being edited, so resign fits messages
        // that Alice signed with -md sha256.
        if (!openssl("dgst -sha256 -sign '" + pki("signer.key") + "' -out '" + path("attrs.sig") + "' '" +
                     path("attrs.der") + "'"))
            return {};
        // cms was passed by value, so the caller's copy stays unedited and can serve for the next
        // row.
        cms.si[3] = vorntest::derElement(0xa0, vorntest::derJoin(attrs));
        cms.si[5] = vorntest::derElement(0x04, vorntest::readFile(path("attrs.sig")));
        return cms.der();
    }

    static bool buildRows();

    // Null until the suite is set up. Owned by the fixture and freed in TearDownTestSuite, as is
    // rows.
    static std::string* dir;
    static std::string content;
    static std::vector<Row>* rows;
    // Stays false unless buildRows ran to its end, so one message that could not be made fails the
    // tests instead of dropping a row unnoticed.
    static bool ready;
    static std::string buildError;
};

std::string* SignedData::dir = nullptr;
std::string SignedData::content;
std::vector<Row>* SignedData::rows = nullptr;
bool SignedData::ready = false;
std::string SignedData::buildError;

// Fills rows in a fixed order, and other tests pick by index: row 0 must stay the detached default
// message and row 1 the opaque one.
bool SignedData::buildRows()
{
    std::vector<Row>& r = *rows;
    // The returned pointer is good only until the next row is added, since push_back may move the
    // vector's elements. Use it at once, as the row with two signers does.
    auto add = [&](const std::string& name, const Der& p7, bool detached, const char* why) {
        Row row;
        row.name = name;
        row.p7 = p7;
        row.detached = detached;
        row.why = why;
        r.push_back(row);
        return &r.back();
    };

    // Sound messages.
    add("default attributes", sign("-md sha256"), true, nullptr);
    add("default attributes, opaque", sign("-md sha256 -nodetach"), false, nullptr);
    add("-nosmimecap", sign("-md sha256 -nosmimecap"), true, nullptr);
    // Without signed attributes the signature is made directly over the content, so the verifier
    // has no messageDigest attribute to compare.
    add("-noattr", sign("-md sha256 -noattr"), true, nullptr);
    add("-noattr, opaque", sign("-md sha256 -noattr -nodetach"), false, nullptr);
    // Email wants an address of each signer's certificate among From and Sender. Alice is in the
    // From, so Bob has to be the Sender for this row to pass.
    add("two signers", sign("-md sha256", as("alice.pem") + " " + as("bob.pem", "other.key", nullptr)), true, nullptr)
        ->sender = "bob@example.com";
    // Names the signer by subject key identifier instead of issuer and serial number, so the
    // certificate has to be found by the other kind of identifier.
    add("-keyid", sign("-md sha256 -keyid"), true, nullptr);
    add("SHA-512", sign("-md sha512"), true, nullptr);
    // Streaming gives indefinite lengths and an eContent in pieces, which the verifier has to put
    // together before digesting.
    add("-stream BER, opaque", sign("-md sha256 -nodetach -stream"), false, nullptr);
    // A SHA-1 message digest is accepted, unlike a certificate signed with SHA-1, which a row
    // further down expects to be refused.
    add("SHA-1 digest", sign("-md sha1"), true, nullptr);

    // Signers a receiver must not take.
    add("root nobody trusts", sign("-md sha256", as("rogue.pem", "signer.key", "rogueroot.pem")), true,
        "The root certificate of the chain is not trusted.");
    // With a null chain the message carries just Alice's own certificate, and the activated root
    // alone does not link to it.
    add("intermediate missing", sign("-md sha256", as("alice.pem", "signer.key", nullptr)), true,
        "Unable to build certificate chain to root.");
    // Kept in a named string because as() takes a plain pointer, which must stay valid during the
    // call.
    std::string notcaChain = path("notca-chain.pem");
    add("issued by a CA:FALSE certificate", sign("-md sha256", as("undernotca.pem", "signer.key", notcaChain.c_str())),
        true, "The issuer is not a CA");
    add("issuer's name over another key", sign("-md sha256", as("forged.pem")), true,
        "Certificate signature is not valid.");
    add("expired", sign("-md sha256", as("expired.pem")), true, "A certificate of the chain is expired or not yet valid.");
    add("not yet valid", sign("-md sha256", as("notyet.pem")), true,
        "A certificate of the chain is expired or not yet valid.");
    add("keyUsage keyEncipherment only", sign("-md sha256", as("keyenc.pem")), true,
        "its keyUsage includes neither digitalSignature nor nonRepudiation.");
    add("extendedKeyUsage serverAuth only", sign("-md sha256", as("serverauth.pem")), true,
        "its extendedKeyUsage does not include emailProtection.");
    add("certificate signed with MD5", sign("-md sha256", as("md5.pem")), true,
        "The certificate is signed with MD5, which is refused");
    add("certificate signed with SHA-1", sign("-md sha256", as("sha1.pem")), true,
        "The certificate is signed with SHA-1, which is refused");

    // SignedData that breaks RFC 5652, its signature made good again.
    Der base = sign("-md sha256");
    Der opaque = sign("-md sha256 -nodetach");
    Der noattr = sign("-md sha256 -noattr");
    // Checked before any editing, because taking an empty message apart would throw. The other
    // rows are checked in the loop at the end.
    if (base.empty() || opaque.empty() || noattr.empty()) return false;
    Cms cms(base);
    std::vector<Der> attrs = cms.attrs();
    // Copies the attributes and leaves out those of one type, so a row can put its altered version
    // in their place.
    auto without = [&](const Der& type) {
        std::vector<Der> out;
        for (const Der& a : attrs)
            if (attrType(a) != type) out.push_back(a);
        return out;
    };
    // Returns a copy of the first attribute of the type, or an empty Der where there is none.
    auto find = [&](const Der& type) {
        for (const Der& a : attrs)
            if (attrType(a) == type) return a;
        return Der();
    };
    // Attribute, then its SET, then the first value: the whole OCTET STRING with tag and length,
    // ready to go into another attribute.
    const Der digestValue = vorntest::derChildren(vorntest::derChildren(find(kOidMessageDigest)).at(1)).at(0);

    add("contentType missing", resign(cms, without(kOidContentType)), true,
        "The signed attributes have no contentType attribute.");
    std::vector<Der> twice = attrs;
    twice.push_back(find(kOidContentType));
    add("contentType twice", resign(cms, twice), true,
        "The signed attributes hold the contentType attribute more than once.");
    std::vector<Der> otherType = without(kOidContentType);
    // Well formed and properly signed, but it names signedData while the encapsulated content is
    // still id-data, so the comparison of the two is what must fail.
    otherType.push_back(attribute(kOidContentType, {oidDer("06092a864886f70d010702")}));
    add("contentType not the eContentType", resign(cms, otherType), true,
        "The contentType attribute differs from the eContentType.");
    std::vector<Der> twoDigests = without(kOidMessageDigest);
    // Both values are the right digest, so a verifier that looked at the first one alone would
    // accept the message. The count has to be what refuses it.
    twoDigests.push_back(attribute(kOidMessageDigest, {digestValue, digestValue}));
    add("messageDigest with two values", resign(cms, twoDigests), true,
        "The messageDigest attribute does not hold exactly one OCTET STRING.");
    std::vector<Der> bitDigest = without(kOidMessageDigest);
    // The content of a BIT STRING starts with the number of unused bits, here 0. The digest bytes
    // that follow are the right ones, so the wrong type is the sole difference.
    Der bits{0x00};
    Der digestBytes = vorntest::derContent(digestValue);
    bits.insert(bits.end(), digestBytes.begin(), digestBytes.end());
    bitDigest.push_back(attribute(kOidMessageDigest, {vorntest::derElement(0x03, bits)}));
    add("messageDigest a BIT STRING", resign(cms, bitDigest), true,
        "The messageDigest attribute does not hold exactly one OCTET STRING.");
    std::vector<Der> digestTwice = attrs;
    digestTwice.push_back(find(kOidMessageDigest));
    add("messageDigest twice", resign(cms, digestTwice), true,
        "The signed attributes hold the messageDigest attribute more than once.");
    std::vector<Der> integer = attrs;
    integer.push_back(vorntest::fromHex("020105"));
    add("an attribute that is an INTEGER", resign(cms, integer), true,
        "A signed attribute is not a SEQUENCE of a type and a SET of values.");
    std::vector<Der> noValues = attrs;
    noValues.push_back(attribute(oidDer("06032a0304"), {}));
    add("an attribute without values", resign(cms, noValues), true,
        "A signed attribute is not a SEQUENCE of a type and a SET of values.");

    Cms tst(noattr);
    // In a detached message the encapContentInfo holds nothing but the type OID, so the whole
    // field is replaced. Without signed attributes the signature covers the content alone and
    // still holds after the edit; the rule that any type other than id-data needs signed
    // attributes must refuse it.
    tst.sd[2] = vorntest::derElement(0x30, oidDer("060b2a864886f70d0109100104"));
    add("eContentType TSTInfo without signed attributes", tst.der(), true,
        "The SignerInfo has no signed attributes, but the content is not id-data.");

    Cms longer(base);
    // The signedData OID with one more arc at its end. Comparing only as many bytes as the known
    // OID has would take it for signedData.
    longer.type = oidDer("060a2a864886f70d01070263");
    add("ContentInfo type 1.2.840.113549.1.7.2.99", longer.der(), true, "Not a PKCS7 ContentInfo.");

    Cms utf8(opaque);
    std::vector<Der> encap = vorntest::derChildren(utf8.sd[2]);
    Der octets = vorntest::derChildren(encap.at(1)).at(0);
    // Gives the same content bytes the tag of a UTF8String. The digest is taken over the content
    // without tag and length, so it would still match, and the type check has to catch the change.
    encap[1] = vorntest::derElement(0xa0, vorntest::derElement(0x0c, vorntest::derContent(octets)));
    utf8.sd[2] = vorntest::derElement(0x30, vorntest::derJoin(encap));
    add("eContent a UTF8String", utf8.der(), false, "The encapsulated content is not an OCTET STRING.");

    // An INTEGER, and a SEQUENCE that holds an INTEGER. The second has the outer tag of a
    // certificate, so looking at the tag alone would not find it.
    for (const char* junk : {"020107", "3003020101"}) {
        Cms certs(base);
        std::vector<Der> list = vorntest::derChildren(certs.sd[3]);
        list.push_back(vorntest::fromHex(junk));
        // The certificates are not covered by the signature, so Alice's still holds and her chain
        // can still be built. The extra element alone must make the message fail.
        certs.sd[3] = vorntest::derElement(0xa0, vorntest::derJoin(list));
        add(std::string("not a certificate among the certificates: ") + junk, certs.der(), true,
            "A certificate of the SignedData cannot be read.");
    }

    Cms ecdsa(base);
    // The signatureAlgorithm field lies outside the signed attributes, so the RSA signature value
    // is still the right one and just the name of the algorithm disagrees with the key.
    ecdsa.si[4] = vorntest::derElement(0x30, oidDer("06082a8648ce3d040302"));
    add("ecdsa-with-SHA256 on an RSA key", ecdsa.der(), true,
        "The signature algorithm does not fit the signing certificate's key.");

    add("MD5 digest", sign("-md md5"), true, "The signature's digest algorithm is MD5, which is refused");
    Cms md2(base);
    // Changes the digest algorithm of the SignerInfo and nothing else: the signature and the
    // SignedData's own list of digest algorithms stay as they were, so the refusal has to come
    // from this field.
    md2.si[2] = vorntest::derElement(0x30, vorntest::derJoin({oidDer("06082a864886f70d0202"), {0x05, 0x00}}));
    add("MD2 digest", md2.der(), true, "The signature's digest algorithm is MD2, which is refused");

    // An empty message would be refused by each verifier and could look like an ordinary failing
    // row, so the suite stops here and names it.
    for (const Row& row : r)
        if (row.p7.empty()) {
            buildError += "no message for " + row.name + "\n";
            return false;
        }
    return true;
}

// How the root reaches a verifier: activated in VnTrustedRoots (set up by
// the caller), not at all, or only as a certificate the object is given.
enum Trust { kActivated, kNone, kVerifyCert, kCertVault };

const char* trustName(Trust t)
{
    switch (t) {
    case kActivated: return "root activated";
    case kNone: return "no root";
    case kVerifyCert: return "root by SetVerifyCert";
    case kCertVault: return "root by UseCertVault";
    }
    return "";
}

// The log is copied into a string because the object that wrote it is gone once the channel
// returns.
struct Outcome {
    bool ok;
    std::string log;
};

void setVerifyCert(VnCrypt2& c, VnCert& root) { EXPECT_TRUE(c.SetVerifyCert(root)); }
void setVerifyCert(VnMime& m, VnCert& root) { EXPECT_TRUE(m.SetVerifyCert(root)); }
// Needed so that GivenRoot::to compiles for VnEmail. The calls table keeps Email away from
// kVerifyCert, so reaching this is reported as a failure.
void setVerifyCert(VnEmail&, VnCert&) { ADD_FAILURE() << "Email takes no verifying certificate"; }

// The root given to an object as a certificate of its own, by
// SetVerifyCert or UseCertVault, for as long as the object lives.
struct GivenRoot {
    VnXmlCertVault vault;
    VnCert root;

    // Does nothing for kActivated and kNone. It returns void because the ASSERT macros need that;
    // a failed one leaves this function and marks the test failed, but the caller goes on.
    template <class Obj>
    void to(Obj& obj, Trust t)
    {
        if (t != kVerifyCert && t != kCertVault) return;
        ASSERT_TRUE(root.LoadFromFile(pki("root.pem").c_str()));
        if (t == kVerifyCert) {
            setVerifyCert(obj, root);
            return;
        }
        ASSERT_TRUE(vault.AddCert(root));
        ASSERT_TRUE(obj.UseCertVault(vault));
    }
};

// The length is passed explicitly, so zero bytes in the data do not end it early.
VnByteData bytesOf(const std::string& s)
{
    VnByteData b;
    b.append2(s.data(), (unsigned long)s.size());
    return b;
}

VnByteData bytesOf(const Der& d)
{
    VnByteData b;
    b.append2(d.data(), (unsigned long)d.size());
    return b;
}

// The S/MIME entity of a signature: a multipart/signed around the signed
// entity, or the opaque signed-data.
std::string signedEntity(const Der& p7, bool detached, const std::string& entity = kEntity)
{
    // The CRLF after the entity belongs to the next delimiter and not to the signed bytes. The
    // micalg parameter says sha-256 for each message, also for the one with SHA-512, which must
    // pass; the digest has to come from the SignerInfo.
    if (detached)
        return "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; micalg=sha-256; "
               "boundary=\"sig-b\"\r\n\r\n--sig-b\r\n" +
               entity +
               "\r\n--sig-b\r\nContent-Type: application/pkcs7-signature; name=smime.p7s\r\n"
               "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=smime.p7s\r\n\r\n" +
               base64Lines(p7) + "--sig-b--\r\n";
    return "Content-Type: application/pkcs7-mime; smime-type=signed-data; name=smime.p7m\r\n"
           "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=smime.p7m\r\n\r\n" +
           base64Lines(p7);
}

// A mail around an entity.
std::string mailAround(const std::string& entity, const std::string& from, const std::string& sender = "")
{
    // No blank line separates these fields from the entity: the entity starts with its own
    // Content-Type field, which continues the header, and brings the blank line before the body.
    std::string head = "From: " + from + "\r\n";
    if (!sender.empty()) head += "Sender: " + sender + "\r\n";
    return head + "To: Bob <bob@example.com>\r\nSubject: payment\r\nMIME-Version: 1.0\r\n" + entity;
}

std::string mailOf(const Row& r) { return mailAround(signedEntity(r.p7, r.detached), r.from, r.sender); }

// One method for each way a receiver can verify. Each makes a fresh object, gives it the root if
// the Trust asks for that, verifies the row and returns verdict and log. For kActivated the caller
// must hold a SignerRootScope, since nothing here activates the root.
class Channels {
public:
    explicit Channels(const std::string& dir) : m_dir(dir) {}

    Outcome crypt2Bytes(const Row& r, Trust t) const
    {
        VnCrypt2 c;
        GivenRoot given;
        given.to(c, t);
        VnByteData p7 = bytesOf(r.p7), data = bytesOf(std::string(kEntity)), out;
        bool ok = r.detached ? c.VerifyBytes(data, p7) : c.OpaqueVerifyBytes(p7, out);
        // An opaque message must also give back exactly the entity that was signed, not just a
        // good verdict.
        if (ok && !r.detached) {
            EXPECT_TRUE(out.equals(data)) << r.name;
        }
        return {ok, c.lastErrorText()};
    }
    Outcome crypt2Files(const Row& r, Trust t) const
    {
        VnCrypt2 c;
        GivenRoot given;
        given.to(c, t);
        std::string p7 = m_dir + "/row.p7", out = m_dir + "/row.out";
        writeFile(p7, r.p7);
        // Removes the output of the row before, so the comparison below cannot succeed on a stale
        // file.
        std::remove(out.c_str());
        bool ok = r.detached ? c.VerifyP7S((m_dir + "/content").c_str(), p7.c_str())
                             : c.VerifyP7M(p7.c_str(), out.c_str());
        if (ok && !r.detached) {
            EXPECT_EQ(vorntest::readFile(out), Der(kEntity, kEntity + sizeof(kEntity) - 1));
        }
        return {ok, c.lastErrorText()};
    }
    Outcome mime(const Row& r, Trust t) const
    {
        VnMime m;
        GivenRoot given;
        given.to(m, t);
        EXPECT_TRUE(m.LoadMime(mailOf(r).c_str()));
        bool ok = m.Verify();
        return {ok, m.lastErrorText()};
    }
    // The mail is signed as a whole, and its signatures hold.
    Outcome email(const Row& r, Trust t) const
    {
        VnEmail e;
        GivenRoot given;
        given.to(e, t);
        EXPECT_TRUE(e.SetFromMimeBytes(bytesOf(mailOf(r))));
        // Holds for the failing rows as well: this property tells that the mail as a whole is
        // signed, not that its signature is good.
        EXPECT_TRUE(e.get_ReceivedSigned()) << r.name;
        bool ok = e.get_SignaturesValid();
        return {ok, e.lastErrorText()};
    }

private:
    std::string m_dir;
};

}  // namespace

TEST_F(SignedData, EveryMessageThroughEveryVerifyingCall)
{
    Channels ch(*dir);
    struct Call {
        const char* name;
        std::function<Outcome(const Row&, Trust)> run;
        // Whether the call is also run with the root given by SetVerifyCert. Email has no such
        // method, and the file calls are left out because they use the same class as the byte
        // calls.
        bool verifyCert;
    };
    const std::vector<Call> calls = {
        {"Crypt2 bytes", [&](const Row& r, Trust t) { return ch.crypt2Bytes(r, t); }, true},
        {"Crypt2 files", [&](const Row& r, Trust t) { return ch.crypt2Files(r, t); }, false},
        {"Mime Verify", [&](const Row& r, Trust t) { return ch.mime(r, t); }, true},
        {"Email", [&](const Row& r, Trust t) { return ch.email(r, t); }, false},
    };
    for (const Row& r : *rows) {
        SCOPED_TRACE(r.name);
        {
            // The inner block ends the scope, and with it the activation, before the loop below
            // expects the same messages to be refused.
            vorntest::SignerRootScope roots;
            ASSERT_TRUE(roots.ok());
            for (const Call& call : calls) {
                SCOPED_TRACE(call.name);
                Outcome o = call.run(r, kActivated);
                // Checks both directions: a null why must pass, anything else must fail.
                EXPECT_EQ(o.ok, r.why == nullptr) << o.log;
                if (r.why) {
                    EXPECT_NE(o.log.find(r.why), std::string::npos) << o.log;
                }
            }
        }
        for (Trust t : {kNone, kVerifyCert, kCertVault}) {
            SCOPED_TRACE(trustName(t));
            for (const Call& call : calls) {
                // With no root all four calls run, with SetVerifyCert two (Crypt2 bytes and Mime),
                // and with UseCertVault three (those and Email). With the four under the activated
                // root that makes 13 runs for each row.
                if (t == kVerifyCert && !call.verifyCert) continue;
                if (t != kNone && std::string(call.name) == "Crypt2 files") continue;
                SCOPED_TRACE(call.name);
                Outcome o = call.run(r, t);
                EXPECT_FALSE(o.ok) << o.log;
                // A broken message may be refused for its own defect before trust is looked at, so
                // the line about the untrusted certificate is required of sound ones alone.
                if (!r.why) {
                    EXPECT_NE(o.log.find(kUntrusted), std::string::npos) << o.log;
                }
            }
        }
    }
}

// A refusal of the signer's path says why and how to trust a private CA;
// the certificates of SetVerifyCert and UseCertVault are never its root.
TEST_F(SignedData, UntrustedSignerLogSaysWhyAndHowToTrust)
{
    Channels ch(*dir);
    // The default message, whose one obstacle is the missing trust in its root.
    const Row& sound = rows->front();
    Outcome o = ch.crypt2Bytes(sound, kVerifyCert);
    ASSERT_FALSE(o.ok);
    const size_t verdict = o.log.find(kUntrusted);
    const size_t reason = o.log.find("The root certificate of the chain is not trusted.");
    const size_t howTo = o.log.find("To trust signers of a private CA, activate the CA's root certificate with "
                                    "VnTrustedRoots.");
    const size_t notAnchors = o.log.find("Certificates given with SetVerifyCert or UseCertVault only help to build");
    ASSERT_NE(verdict, std::string::npos) << o.log;
    ASSERT_NE(reason, std::string::npos) << o.log;
    ASSERT_NE(howTo, std::string::npos) << o.log;
    ASSERT_NE(notAnchors, std::string::npos) << o.log;
    // The log must read as verdict, then reason, then remedy. The place of the sentence about
    // SetVerifyCert and UseCertVault is left open.
    EXPECT_LT(verdict, reason);
    EXPECT_LT(reason, howTo);
    EXPECT_EQ(o.log.find("RequireSslCertVerify"), std::string::npos) << o.log;
}

namespace {

const char kUnsignedText[] = "Content-Type: text/plain; charset=us-ascii\r\n\r\nPay 900 EUR to Mallory.\r\n";

// Each part is followed by the CRLF that belongs to the next delimiter, so a part's own bytes,
// signed ones included, come through unchanged.
std::string mixed(const std::vector<std::string>& parts)
{
    std::string out = "Content-Type: multipart/mixed; boundary=\"mix-b\"\r\n\r\n";
    for (const std::string& p : parts)
        out += "--mix-b\r\n" + p + "\r\n";
    return out + "--mix-b--\r\n";
}

struct Received {
    bool signedWhole;
    bool valid;
    std::string signedBy;
    std::string log;
};

Received receive(const std::string& mail, const char* pfx = nullptr)
{
    VnEmail e;
    if (pfx) {
        // Added before the mail is loaded, so the private key is at hand when an enveloped one is
        // opened.
        EXPECT_TRUE(e.AddPfxSourceFile(pki(pfx).c_str(), SignerPki::password()));
    }
    VnByteData bytes;
    bytes.append2(mail.data(), (unsigned long)mail.size());
    EXPECT_TRUE(e.SetFromMimeBytes(bytes)) << e.lastErrorText();
    // Members in a braced list are evaluated from left to right, so the log is read after both
    // getters have run. A null signedBy becomes an empty string.
    return {e.get_ReceivedSigned(), e.get_SignaturesValid(), e.signedBy() ? e.signedBy() : "", e.lastErrorText()};
}

}  // namespace

// The study's partial signing: a valid signature on one part of a
// multipart/mixed does not make the mail signed, nor name a signer; the
// part is still verified, and a failing one still fails SignaturesValid. A
// signature over the whole message, also inside an envelope, does.
TEST_F(SignedData, OnlyASignatureOverTheWholeMessageMakesItSigned)
{
    vorntest::SignerRootScope roots;
    ASSERT_TRUE(roots.ok());
    const Der detached = rows->at(0).p7, opaque = rows->at(1).p7;
    // Guards the use of rows by index: a changed order in buildRows stops the test here.
    ASSERT_TRUE(rows->at(0).detached && !rows->at(1).detached);
    std::string tampered = signedEntity(detached, true);
    // Changes one digit and keeps the length. Base64 has no blanks, so the search finds the
    // readable text and not the signature, whose digest then no longer matches.
    tampered.replace(tampered.find("100 EUR"), 7, "900 EUR");

    const std::string whole = mixed({kEntity, kUnsignedText});
    // Signs the multipart/mixed with both of its parts, unlike the cases that put a signed part
    // inside one.
    const Der wholeSig = sign("-md sha256", "", whole);
    ASSERT_FALSE(wholeSig.empty()) << buildError;
    const std::string signedWhole = signedEntity(wholeSig, true, whole);
    writeFile(path("whole.eml"), Der(signedWhole.begin(), signedWhole.end()));
    ASSERT_TRUE(openssl("cms -encrypt -aes256 -in '" + path("whole.eml") + "' -out '" + path("enveloped.eml") + "' '" +
                        pki("alice.pem") + "'"));
    // Encrypted to Alice, which is why that case needs alice.pfx. The header lines openssl puts
    // before Content-Type are cut off, since mailAround writes its own and the entity has to start
    // with its Content-Type.
    Der enveloped = vorntest::readFile(path("enveloped.eml"));
    // openssl writes its own header: the From goes in front of it.
    const std::string envelopedEntity(enveloped.begin() + (long)std::string(enveloped.begin(), enveloped.end())
                                                              .find("Content-Type"),
                                      enveloped.end());

    struct Case {
        const char* name;
        std::string mail;
        bool signedWhole;
        bool valid;
        const char* pfx;
    };
    const Case cases[] = {
        {"signed part, then an unsigned one", mailAround(mixed({signedEntity(detached, true), kUnsignedText}), kAliceFrom),
         false, true, nullptr},
        {"unsigned part first", mailAround(mixed({kUnsignedText, signedEntity(detached, true)}), kAliceFrom), false,
         true, nullptr},
        {"opaque signed part", mailAround(mixed({kUnsignedText, signedEntity(opaque, false)}), kAliceFrom), false, true,
         nullptr},
        {"signed part that fails", mailAround(mixed({kUnsignedText, tampered}), kAliceFrom), false, false, nullptr},
        {"signature over a multipart/mixed", mailAround(signedWhole, kAliceFrom), true, true, nullptr},
        {"signed, then enveloped", mailAround(envelopedEntity, kAliceFrom), true, true, "alice.pfx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Received got = receive(c.mail, c.pfx);
        EXPECT_EQ(got.signedWhole, c.signedWhole) << got.log;
        EXPECT_EQ(got.valid, c.valid) << got.log;
        // A signature on one part must not lend its signer's name to the mail, even where that
        // signature is valid.
        EXPECT_EQ(got.signedBy, c.signedWhole ? "US, Vorn Mail Test, Alice Signer" : "") << got.log;
        // The log carries this line exactly in the cases where the mail as a whole is not signed.
        EXPECT_EQ(got.log.find("Only part of the message is signed.") != std::string::npos, !c.signedWhole) << got.log;
    }
    // Mime's Verify takes the top entity only.
    VnMime m;
    // The same mail for which Email reports valid signatures: its top entity is a multipart/mixed,
    // so Verify finds no signed message there.
    ASSERT_TRUE(m.LoadMime(cases[0].mail.c_str()));
    EXPECT_FALSE(m.Verify());
    EXPECT_NE(std::string(m.lastErrorText()).find("Not a signed message"), std::string::npos);
}

// RFC 8550 3: a sound signature by a certificate with addresses holds only
// for a mail whose From or Sender is one of them (the domain compared
// without regard to case); a certificate without addresses is not held to
// it.
TEST_F(SignedData, TheSenderIsAnAddressOfTheSignersCertificate)
{
    vorntest::SignerRootScope roots;
    ASSERT_TRUE(roots.ok());
    const Der alice = rows->at(0).p7;
    // Carol's address is found in the emailAddress of her certificate's subject; two cases below
    // rest on that.
    const Der carol = sign("-md sha256", as("carol.pem"));
    const Der plain = sign("-md sha256", as("plain.pem"));
    const Der both = sign("-md sha256", as("alice.pem") + " " + as("bob.pem", "other.key", nullptr));
    ASSERT_TRUE(!carol.empty() && !plain.empty() && !both.empty()) << buildError;
    struct Case {
        const char* name;
        const Der* p7;
        std::string from;
        std::string sender;
        bool valid;
    };
    const Case cases[] = {
        {"From another address", &alice, "Mallory <mallory@example.net>", "", false},
        {"domain in other case", &alice, "Alice <alice@EXAMPLE.com>", "", true},
        {"local part in other case", &alice, "ALICE@example.com", "", false},
        {"Sender is the signer", &alice, "Mallory <mallory@example.net>", "alice@example.com", true},
        {"emailAddress of the subject", &carol, "carol@example.com", "", true},
        {"not the subject's emailAddress", &carol, "mallory@example.net", "", false},
        {"certificate without addresses", &plain, "mallory@example.net", "", true},
        {"two signers, From and Sender", &both, kAliceFrom, "bob@example.com", true},
        {"two signers, From only", &both, kAliceFrom, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Received got = receive(mailAround(signedEntity(*c.p7, true), c.from, c.sender));
        EXPECT_TRUE(got.signedWhole) << got.log;
        EXPECT_EQ(got.valid, c.valid) << got.log;
        const size_t line =
            got.log.find("Neither the From nor the Sender address is an address of the signer's certificate.");
        // The signatures here are sound, so the sender rule must be the reason for each failure,
        // and its line must be absent where the mail passes.
        EXPECT_EQ(line != std::string::npos, !c.valid) << got.log;
        if (!c.valid) {
            EXPECT_NE(got.log.find("fromAddress:"), std::string::npos) << got.log;
            EXPECT_NE(got.log.find("certAddress:"), std::string::npos) << got.log;
        }
    }
    Received mallory = receive(mailAround(signedEntity(alice, true), "Mallory <mallory@example.net>"));
    EXPECT_NE(mallory.log.find("fromAddress: mallory@example.net"), std::string::npos) << mallory.log;
    EXPECT_NE(mallory.log.find("certAddress: alice@example.com"), std::string::npos) << mallory.log;
}

// The sender rule reads From and Sender by RFC 5322's grammar: Alice's
// signature holds under every form of her own address (white space,
// folds, comments, a quoted local part equal to a dot-atom, a route,
// an encoded-word name) and under none whose mailbox is another one,
// however it spells hers (an encoded word, a comment, a quoted local
// part, an obsolete local part, a route, a quoted name). The log names
// the address read. openssl verifies each signature: only the sender rule
// tells the rows apart.
TEST_F(SignedData, TheSenderRuleReadsTheAddressByTheGrammar)
{
    vorntest::SignerRootScope roots;
    ASSERT_TRUE(roots.ok());
    const Der alice = rows->at(0).p7;
    struct Case {
        const char* name;
        const char* from;
        const char* sender;
        const char* address;  // FromAddress (Sender's address where one is given)
        bool valid;
    };
    const Case cases[] = {
        {"blanks around the at sign", "alice @ example.com", "", "alice@example.com", true},
        {"folded domain", "Alice <alice@\r\n example.com>", "", "alice@example.com", true},
        {"quoted local part equal to a dot-atom", "\"alice\"@example.com", "", "alice@example.com", true},
        {"comment in the angle brackets", "Alice <(office)alice@example.com>", "", "alice@example.com", true},
        {"comment in the local part", "alice(c)@example.com", "", "alice@example.com", true},
        {"route dropped", "<@relay.example,@b.example:alice@example.com>", "", "alice@example.com", true},
        {"encoded-word name", "=?utf-8?q?Alice_Signer?= <alice@example.com>", "", "alice@example.com", true},
        {"Sender in a comment-laden form", "Mallory <mallory@example.net>", "(Alice) alice @ example.com",
         "alice@example.com", true},
        {"encoded word spells her address", "=?utf-8?q?alice=40example.com?= <mallory@example.net>", "",
         "mallory@example.net", false},
        {"encoded word is the whole mailbox", "=?utf-8?b?YWxpY2VAZXhhbXBsZS5jb20=?=", "", "", false},
        {"encoded word as the local part", "=?utf-8?q?alice?=@example.com", "", "", false},
        {"comment holds her address", "(alice@example.com) mallory@example.net", "", "mallory@example.net", false},
        {"comment hides the angle bracket", "<mallory@example.net(>alice@example.com)>", "", "mallory@example.net",
         false},
        {"comment in the domain", "mallory@(alice@example.com)example.net", "", "mallory@example.net", false},
        {"quoted local part holds her address", "\"alice@example.com\"@example.net", "",
         "\"alice@example.com\"@example.net", false},
        {"obsolete local part", "mallory . alice@example.com", "", "mallory.alice@example.com", false},
        {"route to another mailbox", "Alice <@example.com:mallory@example.net>", "", "mallory@example.net", false},
        {"quoted name holds her address", "\"alice@example.com\" <mallory@example.net>", "", "mallory@example.net",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string mail = mailAround(signedEntity(alice, true), c.from, c.sender);
        writeFile(path("sender.eml"), Der(mail.begin(), mail.end()));
        // With -purpose any the certificate's intended use does not enter into openssl's verdict,
        // which then rests on the signature and the chain to the root.
        EXPECT_TRUE(openssl("cms -verify -in '" + path("sender.eml") + "' -CAfile '" + pki("root.pem") +
                            "' -purpose any -out /dev/null"))
            << buildError;
        VnEmail e;
        VnByteData bytes;
        bytes.append2(mail.data(), (unsigned long)mail.size());
        ASSERT_TRUE(e.SetFromMimeBytes(bytes)) << e.lastErrorText();
        // Taken before the getters run, so the checks below require that loading the mail has
        // already logged the sender rule's result.
        std::string log = e.lastErrorText();
        EXPECT_TRUE(e.get_ReceivedSigned()) << log;
        EXPECT_EQ(e.get_SignaturesValid(), c.valid) << log;
        // Where a Sender is given, address holds the Sender's mailbox, while fromAddress() would
        // still give the From one.
        if (*c.sender == 0) {
            EXPECT_STREQ(e.fromAddress(), c.address);
        }
        const size_t line = log.find("Neither the From nor the Sender address is an address of the signer's certificate.");
        EXPECT_EQ(line != std::string::npos, !c.valid) << log;
        if (!c.valid) {
            // The line end makes the match cover the whole address: a longer one that starts the
            // same would not pass, and an empty address must be logged as empty.
            EXPECT_NE(log.find(std::string("fromAddress: ") + c.address + "\n"), std::string::npos) << log;
        }
    }
}
