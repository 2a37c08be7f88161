// The DKIM object without DNS: settings, the layout of the fields it writes,
// signing and verifying with keys loaded in advance, the refusals, and
// DomainKeys signing and verification (no peer speaks DomainKeys any more,
// so these check the RFC 4870 rules on messages made here).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DkimTestSupport.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "dkim/ClsDkim.h"
#include "dkim/DkimKeyRecord.h"
#include "dkim/VornDkim.h"
#include "frame/LogBase.h"
#include "pubkey/vnPublicKey.h"

namespace {

// An XString made from UTF-8 text, passed where the methods take XString&.
struct Xs {
    // Only c_str() is passed on, so text with an embedded NUL would be cut there.
    explicit Xs(const std::string& s) { v.setFromUtf8(s.c_str()); }
    // The reference points into this object, so it is valid only while the Xs lives. The
    // conversion is non-const because the ClsDkim setters and loaders take XString&, which a plain
    // string could not bind to.
    operator XString&() { return v; }
    XString v;
};

// The returned string is a copy of the object's last error text, so read it before the next call
// on the same object if a test is to judge that call's log.
std::string logOf(ClsDkim& d)
{
    XString t;
    d.get_LastErrorText(t);
    return t.getUtf8();
}

// Takes the getter as a pointer to member, so one helper reads any string property that fills an
// XString.
std::string prop(ClsDkim& d, void (ClsDkim::*get)(XString&))
{
    XString v;
    (d.*get)(v);
    return v.getUtf8();
}

// gtest builds a new fixture for each test, so settings and cached keys changed in one test do not
// reach the next. One RSA pair serves both schemes: the private half signs, and the public half is
// loaded under sel and vorn.test, the same names the signer writes, so a signature made here finds
// its key without DNS.
class DkimSign : public ::testing::Test {
protected:
    void SetUp() override
    {
        const dkimtest::TestKey& k = dkimtest::keys().get(2048);
        ASSERT_TRUE(k.ok) << "openssl could not make a key";
        m_key = k;
        m_dkim = ClsDkim::createNewCls();
        ASSERT_NE(m_dkim, nullptr);
        Xs pem(k.privatePem), pw("");
        ASSERT_TRUE(m_dkim->LoadDkimPk(pem, pw)) << logOf(*m_dkim);
        ASSERT_TRUE(m_dkim->LoadDomainKeyPk(pem, pw));
        Xs dom("vorn.test"), sel("sel");
        m_dkim->put_DkimDomain(dom);
        m_dkim->put_DkimSelector(sel);
        m_dkim->put_DomainKeyDomain(dom);
        m_dkim->put_DomainKeySelector(sel);
        // This is the bare base64 key with no tags around it. LoadPublicKey takes this form as
        // well as a full "v=DKIM1; ... p=" record, which PublicKeyCache loads under the same name.
        Xs pub(m_key.publicB64);
        ASSERT_TRUE(m_dkim->LoadPublicKey(sel, dom, pub)) << logOf(*m_dkim);
    }
    void TearDown() override
    {
        // gtest runs TearDown even when an ASSERT in SetUp has failed, so the object may not have
        // been created yet.
        if (m_dkim)
            m_dkim->decRefCount();
    }

    // Signs with the current settings. It uses EXPECT because ASSERT cannot be used in a function
    // that returns a value, so after a failed signing the caller still gets whatever is in the
    // output buffer. It also checks that signing leaves the input buffer as it was.
    std::string sign(const std::string& msg, bool domainKeys = false)
    {
        DataBuffer in, out;
        dkimtest::fill(in, msg);
        bool ok = domainKeys ? m_dkim->AddDomainKeySignature(in, out) : m_dkim->AddDkimSignature(in, out);
        EXPECT_TRUE(ok) << logOf(*m_dkim);
        EXPECT_EQ(dkimtest::str(in), msg);
        return dkimtest::str(out);
    }
    // Returns the verdict instead of expecting one, since tests need refusals as much as passes.
    // The index counts signatures from 0, and the input must come back unchanged whatever the
    // verdict.
    bool verify(const std::string& msg, bool domainKeys = false, int index = 0)
    {
        DataBuffer in;
        dkimtest::fill(in, msg);
        bool ok = domainKeys ? m_dkim->VerifyDomainKeySignature(index, in, nullptr)
                             : m_dkim->VerifyDkimSignature(index, in, nullptr);
        EXPECT_EQ(dkimtest::str(in), msg);
        return ok;
    }
    // Lets a test change a string setting in one line; put is a pointer to one of the put_ methods
    // of ClsDkim.
    void set(void (ClsDkim::*put)(XString&), const std::string& v)
    {
        Xs s(v);
        (m_dkim->*put)(s);
    }

    dkimtest::TestKey m_key;
    ClsDkim* m_dkim = nullptr;
};

TEST(DkimSettings, DefaultsAndSetters)
{
    ClsDkim* d = ClsDkim::createNewCls();
    const std::string hdrs = "mime-version:date:message-id:subject:from:to:content-type";
    EXPECT_EQ(prop(*d, &ClsDkim::get_DkimCanon), "relaxed");
    EXPECT_EQ(prop(*d, &ClsDkim::get_DomainKeyCanon), "nofws");
    EXPECT_EQ(prop(*d, &ClsDkim::get_DkimAlg), "rsa-sha256");
    EXPECT_EQ(prop(*d, &ClsDkim::get_DomainKeyAlg), "rsa-sha1");
    EXPECT_EQ(prop(*d, &ClsDkim::get_DkimHeaders), hdrs);
    EXPECT_EQ(prop(*d, &ClsDkim::get_DomainKeyHeaders), hdrs);
    EXPECT_EQ(prop(*d, &ClsDkim::get_DkimDomain), "");
    EXPECT_EQ(prop(*d, &ClsDkim::get_DomainKeySelector), "");
    EXPECT_EQ(d->get_DkimBodyLengthCount(), 0);
    // The setter drops surrounding blanks and ignores case, then stores one of two words: "
    // SIMPLE\t" becomes simple, while nofws, a DomainKeys form, and the empty string both become
    // relaxed.
    struct {
        const char* given;
        const char* stored;
    } canons[] = {{" SIMPLE\t", "simple"}, {"nofws", "relaxed"}, {"Relaxed", "relaxed"}, {"", "relaxed"}};
    for (auto& c : canons) {
        Xs v(c.given);
        d->put_DkimCanon(v);
        EXPECT_EQ(prop(*d, &ClsDkim::get_DkimCanon), c.stored) << c.given;
    }
    // DomainKeys knows no SHA-256 signature here: the setter takes the value without complaint and
    // the property still reads rsa-sha1.
    Xs alg("rsa-sha256");
    d->put_DomainKeyAlg(alg);
    EXPECT_EQ(prop(*d, &ClsDkim::get_DomainKeyAlg), "rsa-sha1");
    d->decRefCount();
}

TEST_F(DkimSign, FieldLayoutAndOutput)
{
    std::string msg = dkimtest::message("Hello.\r\n");
    std::string out = sign(msg);
    // Finds the end of the folded field. A CR LF followed by a space is a fold, so the search
    // steps on until a CR LF is followed by something else. "bh=" does not match "b=", so the
    // search starts at the signature tag.
    size_t end = out.find("\r\n", out.find("b="));
    while (end != std::string::npos && end + 2 < out.size() && out[end + 2] == ' ')
        end = out.find("\r\n", end + 2);
    ASSERT_NE(end, std::string::npos);
    std::string field = out.substr(0, end + 2);
    // The output is the new field, the message, and one CR LF.
    EXPECT_EQ(out.substr(field.size()), msg + "\r\n");
    EXPECT_EQ(field.substr(0, field.find("\r\n")),
              "DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; q=dns/txt;");
    // The 21 characters include the CR, which proves that the line ends right after "s=sel;" and
    // that nothing else was put on it.
    EXPECT_EQ(field.substr(field.find("\r\n") + 2, 21), " d=vorn.test; s=sel;\r");
    EXPECT_NE(field.find("\r\n h=mime-version:date:message-id:subject:from:to:content-type;\r\n bh="),
              std::string::npos);
    // 344 base64 characters: 68 on the b= line, then 70, 70, 70 and 66.
    std::string b = field.substr(field.find(" b=") + 3);
    std::vector<size_t> lines;
    // The step of 3 skips CR, LF and the space that opens the next line. After the last line p
    // lies past the end of the string, where find returns npos and the loop stops.
    for (size_t p = 0, q; (q = b.find("\r\n", p)) != std::string::npos; p = q + 3)
        lines.push_back(q - p);
    EXPECT_EQ(lines, (std::vector<size_t>{68, 70, 70, 70, 66}));
    EXPECT_TRUE(verify(out)) << logOf(*m_dkim);
    // Shows that the key loaded in SetUp was used and that the pass did not depend on a DNS
    // lookup.
    EXPECT_NE(logOf(*m_dkim).find("Using pre-loaded public key."), std::string::npos);
}

TEST_F(DkimSign, FormsAlgorithmsAndBodies)
{
    struct Case {
        const char* name;
        const char* canon;
        const char* alg;
        std::string msg;
    } cases[] = {
        {"relaxed sha256", "relaxed", "rsa-sha256", dkimtest::message("a  b \r\n\r\n")},
        {"simple sha256", "simple", "rsa-sha256", dkimtest::message("a  b \r\n\r\n")},
        // Signed as the application asks, but no verifier takes it (RFC 8301).
        {"relaxed sha1", "relaxed", "rsa-sha1", dkimtest::message("x\r\n")},
        {"simple empty body", "simple", "rsa-sha256", dkimtest::message("")},
        {"relaxed blank body", "relaxed", "rsa-sha256", dkimtest::message("\r\n \r\n")},
        // A header with no empty line after it is a message with an empty body.
        {"header only", "relaxed", "rsa-sha256", "From: a@vorn.test\r\nSubject: s\r\n"},
    };
    // The settings stay on m_dkim between cases, so each case sets both the form and the
    // algorithm.
    for (const Case& c : cases) {
        set(&ClsDkim::put_DkimCanon, c.canon);
        set(&ClsDkim::put_DkimAlg, c.alg);
        std::string out = sign(c.msg);
        EXPECT_NE(out.find(std::string("a=") + c.alg + ";"), std::string::npos) << c.name;
        EXPECT_NE(out.find(std::string("c=") + c.canon + "/" + c.canon + ";"), std::string::npos) << c.name;
        bool sha1 = std::string(c.alg) == "rsa-sha1";
        // An rsa-sha1 signature is made without error but refused at verification; the log line
        // checked below tells that refusal from an ordinary hash mismatch.
        EXPECT_EQ(verify(out), !sha1) << c.name << "\n" << logOf(*m_dkim);
        if (sha1) {
            EXPECT_NE(logOf(*m_dkim).find("rsa-sha1 signatures are not accepted"), std::string::npos);
        }
        // No body length count is set, so the whole body is hashed and text added after signing
        // must break the signature.
        EXPECT_FALSE(verify(out + "extra\r\n")) << c.name;
    }
}

TEST_F(DkimSign, Refusals)
{
    // A new object has neither key nor domain. The missing key refuses the signing, while the
    // empty domain is logged as a warning.
    ClsDkim* bare = ClsDkim::createNewCls();
    DataBuffer in, out;
    dkimtest::fill(in, dkimtest::message("x\r\n"));
    EXPECT_FALSE(bare->AddDkimSignature(in, out));
    EXPECT_NE(logOf(*bare).find("Not an RSA key."), std::string::npos);
    EXPECT_NE(logOf(*bare).find("Warning: The DkimDomain is empty."), std::string::npos);
    bare->decRefCount();

    // The last header line has no line end at all. This differs from the "header only" case above,
    // whose last line ends in CR LF and which is signed as a message with an empty body.
    dkimtest::fill(in, "From: a@b\r\nSubject: no end");
    EXPECT_FALSE(m_dkim->AddDkimSignature(in, out));
    EXPECT_NE(logOf(*m_dkim).find("Failed to find end of MIME header (double-CRLF)"), std::string::npos);

    // The text that looks like a signature stands in the body, so it must not be counted. After
    // signing, the count is 1 because of the field in the header, and index 1 is then already out
    // of range.
    std::string plain = dkimtest::message("DKIM-Signature: v=1; not a field\r\n");
    EXPECT_EQ(m_dkim->NumDkimSignatures(dkimtest::fill(in, plain)), 0);
    EXPECT_FALSE(verify(plain));
    EXPECT_NE(logOf(*m_dkim).find("No DKIM-Signature header fields are present."), std::string::npos);
    std::string signedMsg = sign(plain);
    EXPECT_EQ(m_dkim->NumDkimSignatures(dkimtest::fill(in, signedMsg)), 1);
    EXPECT_FALSE(verify(signedMsg, false, 1));
    EXPECT_NE(logOf(*m_dkim).find("Index out of range."), std::string::npos);
    EXPECT_FALSE(verify(signedMsg, false, -1));

    // A semicolon in a setting would end the tag and forge the next one.
    set(&ClsDkim::put_DkimSelector, "sel; l=0");
    EXPECT_FALSE(m_dkim->AddDkimSignature(dkimtest::fill(in, plain), out));
    set(&ClsDkim::put_DkimSelector, "sel");
    set(&ClsDkim::put_DkimHeaders, "subject:to");
    // The header list lacks from, and signing is refused outright, since a signature that leaves
    // out the From field would say nothing about the sender shown.
    EXPECT_FALSE(m_dkim->AddDkimSignature(dkimtest::fill(in, plain), out));
    EXPECT_NE(logOf(*m_dkim).find("must name the From"), std::string::npos);
}

TEST_F(DkimSign, PublicKeyCache)
{
    // The names carry blanks on purpose. SetUp already cached a key for sel and vorn.test, and the
    // count staying at 1 after the next load shows that names are trimmed before they are compared
    // and that a second load replaces the entry.
    Xs sel(" sel "), dom("vorn.test\t"), bad("not a key");
    EXPECT_EQ(m_dkim->numCachedKeys(), 1);
    Xs record("v=DKIM1; k=rsa; p=" + m_key.publicB64);
    ASSERT_TRUE(m_dkim->LoadPublicKey(sel, dom, record)) << logOf(*m_dkim);
    EXPECT_EQ(m_dkim->numCachedKeys(), 1);
    EXPECT_FALSE(m_dkim->LoadPublicKey(sel, dom, bad));
    EXPECT_NE(logOf(*m_dkim).find("Invalid public key"), std::string::npos);
    // The failed load just before must not have disturbed the good key, so signing and verifying
    // still work.
    EXPECT_TRUE(verify(sign(dkimtest::message("cached\r\n"))));
    // Disposing empties the key cache but does not release the object; TearDown still drops its
    // reference.
    m_dkim->dotNetDispose();
    EXPECT_EQ(m_dkim->numCachedKeys(), 0);
}

// A DKIM-Signature field written here from its tags (b= last and empty),
// signed the way a signer would, put in front of msg.
std::string handSigned(const std::string& msg, const std::string& tags, bool relaxedHeader, bool relaxedBody,
                       const std::string& pem)
{
    // The order of steps matters. The body hash comes first because bh= is part of the field that
    // gets signed; the header hash is then taken over the field with b= empty; the signature and
    // the closing CR LF are added last, as neither belongs to the hashed text.
    LogNull log;
    _vnPublicKey key;
    Xs text(pem), pw("");
    EXPECT_TRUE(key.loadAnyStringPw(true, text, pw, log));
    DataBuffer in;
    dkimtest::fill(in, msg);
    StringBuffer bh;
    unsigned hashed = 0;
    EXPECT_TRUE(VornDkim::computeBodyHash(in, relaxedBody, StringBuffer("rsa-sha256"), 0, bh, hashed, log));
    StringBuffer field("DKIM-Signature: ");
    field.append(tags.c_str());
    field.append("; bh=");
    field.append(bh);
    field.append(";\r\n b=");
    // These are fixed whatever the tags say. A caller's h= must therefore be from:to:subject, and
    // its a= rsa-sha256, for the result to verify; tags that differ give a signature that fails on
    // its hash as well.
    Xs alg("rsa-sha256"), headers("from:to:subject");
    DataBuffer digest;
    EXPECT_TRUE(VornDkim::computeDkimMessageHash(in, relaxedHeader, alg, headers, field, digest, log));
    StringBuffer sig;
    EXPECT_TRUE(VornDkim::signCanonicalized(digest, key, "rsa-sha256", sig, log));
    field.append(sig);
    field.append("\r\n");
    return std::string(field.getString(), field.getSize()) + msg;
}

// RFC 6376 section 3.5: no c= is simple/simple, and a single name is the
// header form with a simple body.
TEST_F(DkimSign, CanonicalizationDefaultsOfTheStandard)
{
    // Trailing blanks on a line tell the two body forms apart.
    std::string msg = dkimtest::message("Body line   \r\n");
    const std::string base = "v=1; a=rsa-sha256; d=vorn.test; s=sel; h=from:to:subject";
    struct {
        const char* name;
        std::string c;
        bool relaxedHeader, relaxedBody;
    } cases[] = {
        {"absent", "", false, false},
        {"simple alone", "; c=simple", false, false},
        {"relaxed alone", "; c=relaxed", true, false},
        {"relaxed/simple", "; c=relaxed/simple", true, false},
        {"simple/relaxed", "; c=simple/relaxed", false, true},
    };
    for (auto& c : cases) {
        std::string signedMsg = handSigned(msg, base + c.c, c.relaxedHeader, c.relaxedBody, m_key.privatePem);
        EXPECT_TRUE(verify(signedMsg)) << c.name << "\n" << logOf(*m_dkim);
        // The other body form does not verify.
        std::string wrong = handSigned(msg, base + c.c, c.relaxedHeader, !c.relaxedBody, m_key.privatePem);
        // The header form is still the one c= asks for and the key is right, so the refusal comes
        // from the body form alone. For "relaxed alone" this hashes the body as relaxed, while the
        // verifier must read the tag as relaxed/simple.
        EXPECT_FALSE(verify(wrong)) << c.name;
    }
}

// Signatures a signer could not make honestly, and key records that do not
// allow them.
TEST_F(DkimSign, ForgedSignaturesAndKeyRecords)
{
    std::string msg = dkimtest::message("Hello.\r\n");
    struct {
        const char* name;
        std::string tags;
        const char* reason;
    } forged[] = {
        {"identity outside the domain", "v=1; a=rsa-sha256; c=relaxed/relaxed; d=vorn.test; s=sel; "
                                        "i=ceo@bank.test; h=from:to:subject",
         "i= identity is not within"},
        {"no version", "a=rsa-sha256; c=relaxed/relaxed; d=vorn.test; s=sel; h=from:to:subject", "v=1"},
        {"From not signed", "v=1; a=rsa-sha256; c=relaxed/relaxed; d=vorn.test; s=sel; h=to:subject",
         "does not cover the From"},
        {"tag given twice", "v=1; a=rsa-sha256; c=relaxed/relaxed; d=vorn.test; d=evil.test; s=sel; h=from",
         "not a valid tag list"},
        {"unknown algorithm", "v=1; a=rsa-md5; c=relaxed/relaxed; d=vorn.test; s=sel; h=from:to:subject",
         "Unrecognized hash algorithm"},
    };
    for (auto& f : forged) {
        std::string m = handSigned(msg, f.tags, true, true, m_key.privatePem);
        EXPECT_FALSE(verify(m)) << f.name;
        // The reason is checked because a false verdict proves little: the rows with h=to:subject
        // or h=from would fail on the header hash anyway, as handSigned hashes from, to and
        // subject. The log shows that the intended rule refused them.
        EXPECT_NE(logOf(*m_dkim).find(f.reason), std::string::npos) << f.name << "\n" << logOf(*m_dkim);
    }
    // A subdomain identity is fine.
    std::string sub = handSigned(msg, "v=1; a=rsa-sha256; c=relaxed/relaxed; d=vorn.test; s=sel; "
                                      "i=news@mail.vorn.test; h=from:to:subject",
                                 true, true, m_key.privatePem);
    EXPECT_TRUE(verify(sub)) << logOf(*m_dkim);

    struct {
        const char* name;
        std::string record;
        const char* hash;
        // True when the record can be read and also permits a signature with the given hash. A
        // record with h=sha1 holds a good key but does not permit sha256, so its row is false.
        bool loads;
    } records[] = {
        {"plain", "v=DKIM1; k=rsa; p=" + m_key.publicB64, "sha256", true},
        {"no version or type", "p=" + m_key.publicB64, "sha256", true},
        {"other version", "v=DKIM2; p=" + m_key.publicB64, "sha256", false},
        {"other key type", "v=DKIM1; k=ed25519; p=" + m_key.publicB64, "sha256", false},
        {"hash not allowed", "v=DKIM1; h=sha1; p=" + m_key.publicB64, "sha256", false},
        {"hash allowed", "v=DKIM1; h=sha1:sha256; p=" + m_key.publicB64, "sha256", true},
        {"revoked", "v=DKIM1; p=", "sha256", false},
        {"not base64 DER", "v=DKIM1; p=AAAA", "sha256", false},
    };
    for (auto& r : records) {
        // The && keeps allowsDkimSignature from being asked about a record that did not load.
        LogNull log;
        DkimKeyRecord key;
        EXPECT_EQ(key.loadRecord(r.record, log) && key.allowsDkimSignature(r.hash, "vorn.test", "", log), r.loads)
            << r.name;
    }
}

// The signer is a domain whether its key comes from DNS or was given in
// advance: d=, s= and the domain of i= are DNS names.
TEST_F(DkimSign, SignerNamesAreDomainNames)
{
    std::string msg = dkimtest::message("Hello.\r\n");
    Xs pub(m_key.publicB64);
    // The selector and domain are the names the key is loaded under, apart from the tags. In the
    // last case the i= domain "(evil).vorn.test" ends in ".vorn.test", so a check of the ending
    // alone would take it as a subdomain of d=; its form as a domain name has to be checked too.
    struct {
        const char* name;
        const char* selector;
        const char* domain;
        std::string tags;
        const char* reason;
    } cases[] = {
        {"d= that reads as another domain", "sel", "legitimate.test(.evil.test",
         "v=1; a=rsa-sha256; c=relaxed/relaxed; d=legitimate.test(.evil.test; s=sel; h=from:to:subject",
         "d= tag is not a domain name"},
        {"d= with a blank and a comma", "sel", "vorn.test, evil.test",
         "v=1; a=rsa-sha256; c=relaxed/relaxed; d=vorn.test,evil.test; s=sel; h=from:to:subject",
         "d= tag is not a domain name"},
        {"s= with a slash", "a/b", "vorn.test",
         "v=1; a=rsa-sha256; c=relaxed/relaxed; d=vorn.test; s=a/b; h=from:to:subject", "s= tag is not a selector"},
        {"i= domain that is no domain", "sel", "vorn.test",
         "v=1; a=rsa-sha256; c=relaxed/relaxed; d=vorn.test; s=sel; i=x@(evil).vorn.test; h=from:to:subject",
         "i= identity is not a domain name"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Xs sel(c.selector), dom(c.domain);
        // Loading does not refuse these odd names, so the rule is enforced when a signature is
        // verified, and a key given in advance is no way around it.
        ASSERT_TRUE(m_dkim->LoadPublicKey(sel, dom, pub)) << logOf(*m_dkim);
        std::string m = handSigned(msg, c.tags, true, true, m_key.privatePem);
        EXPECT_FALSE(verify(m));
        EXPECT_NE(logOf(*m_dkim).find(c.reason), std::string::npos) << logOf(*m_dkim);
    }
}

// A key record given in advance is held to the rules of one from DNS.
TEST_F(DkimSign, KeyRecordsGivenInAdvance)
{
    struct {
        const char* name;
        std::string record;
        bool loads;
    } cases[] = {
        {"record", "v=DKIM1; k=rsa; p=" + m_key.publicB64, true},
        {"version not first", "k=rsa; v=DKIM1; p=" + m_key.publicB64, false},
        {"version in lower case", "v=dkim1; p=" + m_key.publicB64, false},
        {"another key type", "v=DKIM1; k=ed25519; p=" + m_key.publicB64, false},
        {"revoked", "v=DKIM1; k=rsa; p=", false},
    };
    std::string msg = dkimtest::message("Hello.\r\n");
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object starts with an empty cache, so the count after the load is exactly what
        // this record added: 1 when accepted, 0 when refused.
        ClsDkim* d = ClsDkim::createNewCls();
        Xs sel("sel"), dom("vorn.test"), rec(c.record);
        EXPECT_EQ(d->LoadPublicKey(sel, dom, rec), c.loads) << logOf(*d);
        EXPECT_EQ(d->numCachedKeys(), c.loads ? 1 : 0);
        d->decRefCount();
        LogNull log;
        DkimKeyRecord key;
        // The same text goes straight to DkimKeyRecord, and both roads must give the same answer,
        // so the rules on version, key type and revocation cannot drift apart.
        EXPECT_EQ(key.loadRecord(c.record, log), c.loads);
    }
}

// A key record read from a file keeps its rules as one given as text.
TEST_F(DkimSign, KeyRecordFileKeepsItsRules)
{
    // Signed by the fixture's object but verified below by a new one, whose single key is the one
    // read from the file.
    std::string signedMsg = sign(dkimtest::message("Hello.\r\n"));
    std::string dir = vorntest::makeTempDir("dkim-recfile");
    struct {
        const char* name;
        std::string record;
        bool verifies;
    } cases[] = {
        {"record", "v=DKIM1; k=rsa; p=" + m_key.publicB64, true},
        {"record with h=sha1", "v=DKIM1; h=sha1; p=" + m_key.publicB64, false},
        {"record for another service", "v=DKIM1; s=tlsrpt; p=" + m_key.publicB64, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file ends in a line feed, as text files usually do, and the loader has to cope with
        // it.
        dkimtest::writeText(dir + "/key.txt", c.record + "\n");
        ClsDkim* d = ClsDkim::createNewCls();
        Xs sel("sel"), dom("vorn.test"), path(dir + "/key.txt");
        // All three records load, including those that do not fit the signature. Their h= and s=
        // limits must be kept with the key, because they are applied only at verification: h=sha1
        // excludes the default rsa-sha256, and s=tlsrpt excludes e-mail.
        ASSERT_TRUE(d->LoadPublicKeyFile(sel, dom, path)) << logOf(*d);
        DataBuffer in;
        EXPECT_EQ(d->VerifyDkimSignature(0, dkimtest::fill(in, signedMsg), nullptr), c.verifies) << logOf(*d);
        d->decRefCount();
    }
    vorntest::removeTree(dir);
}

// Messages saved with LF line ends read as if their lines ended in CR LF:
// dkimpy's signatures of such messages verify here, ours in dkimpy.
TEST(DkimLineEnds, LfOnlyMessages)
{
    std::string record = dkimtest::trimEnd(dkimtest::readText(vorntest::dataPath("dkim/lf-key.txt")));
    for (const char* name : {"lf-relaxed.eml", "lf-simple.eml"}) {
        SCOPED_TRACE(name);
        std::string msg = dkimtest::readText(vorntest::dataPath(std::string("dkim/") + name));
        // Guards the test data: if a tool had turned the line ends into CR LF, the test would pass
        // without testing LF input.
        ASSERT_EQ(msg.find('\r'), std::string::npos);
        ClsDkim* d = ClsDkim::createNewCls();
        Xs sel("lf"), dom("vorn.test"), rec(record);
        ASSERT_TRUE(d->LoadPublicKey(sel, dom, rec)) << logOf(*d);
        DataBuffer in;
        dkimtest::fill(in, msg);
        EXPECT_EQ(d->NumDkimSignatures(in), 1);
        EXPECT_TRUE(d->VerifyDkimSignature(0, in, nullptr)) << logOf(*d);
        // The line ends are still LF in the caller's buffer, so reading them as CR LF must not
        // write back to it.
        EXPECT_EQ(dkimtest::str(in), msg);
        // The same message with CR LF line ends is the same message.
        std::string crlf;
        for (char ch : msg)
            crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        dkimtest::fill(in, crlf);
        EXPECT_TRUE(d->VerifyDkimSignature(0, in, nullptr)) << logOf(*d);
        std::string changed = msg;
        // Both texts are 10 characters long, so the length stays the same and one changed
        // character must be enough to break the signature.
        changed.replace(changed.find("Last line."), 10, "Last line!");
        dkimtest::fill(in, changed);
        EXPECT_FALSE(d->VerifyDkimSignature(0, in, nullptr));
        d->decRefCount();
    }
}

TEST_F(DkimSign, LfOnlyMessagesSignedHereVerifyInDkimpy)
{
    std::string msg = dkimtest::message("Line  one \n\nLast line.\n\n");
    // Removes one CR per pass and searches again from the start, so the loop ends when no CR LF is
    // left, in the header as well as the body.
    for (size_t at = msg.find("\r\n"); at != std::string::npos; at = msg.find("\r\n"))
        msg.erase(at, 1);
    std::string dir = vorntest::makeTempDir("dkim-lf");
    dkimtest::writeText(dir + "/key.txt", "v=DKIM1; k=rsa; p=" + m_key.publicB64);
    for (const char* canon : {"relaxed", "simple"}) {
        SCOPED_TRACE(canon);
        set(&ClsDkim::put_DkimCanon, canon);
        std::string signedMsg = sign(msg);
        EXPECT_TRUE(verify(signedMsg)) << logOf(*m_dkim);
        // Without dkimpy the check of our own verifier above has still run for this form, so the
        // test goes on to the next one instead of being skipped as a whole.
        if (!dkimtest::haveDkimpy())
            continue;
        dkimtest::writeText(dir + "/msg.eml", signedMsg);
        bool ok = false;
        std::string out = vorntest::runCommand("/usr/bin/python3 " + dkimtest::peerPath() + " verify-record '" + dir +
                                                   "/msg.eml' 0 '" + dir + "/key.txt' 2>&1",
                                               &ok);
        // The peer's error output is merged into the text, so a failure shows its cause.
        EXPECT_NE(out.find("pass"), std::string::npos) << out;
    }
    vorntest::removeTree(dir);
}

TEST(DkimKeys, SmallKeysAreRefused)
{
    bool ok = false;
    std::string dir = vorntest::makeTempDir("dkimsmall");
    vorntest::runCommand("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:768 -out " + dir +
                             "/k.pem 2>/dev/null",
                         &ok);
    ASSERT_TRUE(ok);
    ClsDkim* d = ClsDkim::createNewCls();
    Xs pem(dkimtest::readText(dir + "/k.pem")), pw(""), dom("vorn.test");
    // A 768-bit key loads without complaint; its size is judged when it is used to sign. The log
    // text checked below ties the refusal to the size and not to some other setting.
    ASSERT_TRUE(d->LoadDkimPk(pem, pw));
    d->put_DkimDomain(dom);
    DataBuffer in, out;
    dkimtest::fill(in, dkimtest::message("x\r\n"));
    EXPECT_FALSE(d->AddDkimSignature(in, out));
    EXPECT_NE(logOf(*d).find("under 1024 bits"), std::string::npos);
    d->decRefCount();
    vorntest::removeTree(dir);
}

// ---- DomainKeys ----

TEST_F(DkimSign, DomainKeysFieldAndRoundTrip)
{
    // The body has a double blank, a blank at a line end and empty lines at the end, which are the
    // places where nofws and simple treat text differently. X-Extra is in no header list, so it
    // stays unsigned.
    std::string msg = dkimtest::message("Line  one \r\n\r\n\r\n", "X-Extra: not listed\r\n");
    for (const char* canon : {"nofws", "simple"}) {
        set(&ClsDkim::put_DomainKeyCanon, canon);
        set(&ClsDkim::put_DomainKeyHeaders, "to:from:x-absent:subject");
        std::string out = sign(msg, true);
        EXPECT_EQ(out.substr(0, out.find("\r\n")),
                  std::string("DomainKey-Signature: q=dns; a=rsa-sha1; c=") + canon + ";");
        if (std::string(canon) == "nofws") {
            // c= names the form hashed, whatever the setting's spelling.
            set(&ClsDkim::put_DomainKeyCanon, "NoFWS!");
            EXPECT_EQ(sign(msg, true).find("c=NoFWS!"), std::string::npos);
            set(&ClsDkim::put_DomainKeyCanon, canon);
        }
        // h= holds the names present, in small letters, in message order.
        EXPECT_NE(out.find("\r\n h=from:to:subject;\r\n b="), std::string::npos) << out;
        // rsa-sha1 is accepted here, although the DKIM verifier refuses it: DomainKeys has its own
        // verification path.
        EXPECT_TRUE(verify(out, true)) << canon << "\n" << logOf(*m_dkim);
        std::string changed = out;
        changed.replace(changed.find("Line  one"), 9, "Line  two");
        EXPECT_FALSE(verify(changed, true)) << canon;
        // Unsigned fields may change.
        changed = out;
        // Both texts have 10 characters, and the field is not named in h=, so the signature must
        // hold.
        changed.replace(changed.find("not listed"), 10, "other text");
        EXPECT_TRUE(verify(changed, true)) << canon;
        if (std::string(canon) == "nofws") {
            changed = out;
            // Moves one blank from the middle to the end. With blanks removed, the line is
            // "Lineone" before and after, so the hash is the same; simple would see a change, so
            // this is tried for nofws alone.
            changed.replace(changed.find("Line  one"), 9, "Line one ");
            EXPECT_TRUE(verify(changed, true)) << "nofws ignores blanks";
        }
    }
}

// A name asked for n times takes the last n fields of that name, in the h=
// list and in the hashed text alike.
TEST_F(DkimSign, DomainKeysRepeatedNamesTakeTheLastInstances)
{
    // The list below asks for received twice and the message has three, so middle and bottom are
    // signed and top is not. Editing top must leave the signature valid, while editing either of
    // the others must break it.
    std::string msg = dkimtest::message("body\r\n", "Received: top\r\nReceived: middle\r\nReceived: bottom\r\n");
    set(&ClsDkim::put_DomainKeyHeaders, "received:from:received");
    std::string out = sign(msg, true);
    EXPECT_NE(out.find(" h=from:received:received;"), std::string::npos) << out;
    EXPECT_TRUE(verify(out, true)) << logOf(*m_dkim);
    struct {
        const char* field;
        bool stillVerifies;
    } edits[] = {{"top", true}, {"middle", false}, {"bottom", false}};
    for (auto& e : edits) {
        std::string changed = out;
        // "Received: " is 10 characters, so the replaced span is the whole line up to its line
        // end. Just one of the three fields changes, as each round starts from the signed message
        // again.
        changed.replace(changed.find(std::string("Received: ") + e.field), 10 + std::string(e.field).size(),
                        "Received: changed");
        EXPECT_EQ(verify(changed, true), e.stillVerifies) << e.field;
    }
}

TEST_F(DkimSign, DomainKeysBodiesAndMissingH)
{
    // A body of one line break signs and verifies alike (both leave out the
    // empty line and the body).
    for (const std::string& body : {std::string(), std::string("\r\n"), std::string("\r\n\r\n"), std::string("x")}) {
        for (const char* canon : {"nofws", "simple"}) {
            set(&ClsDkim::put_DomainKeyCanon, canon);
            std::string out = sign(dkimtest::message(body), true);
            EXPECT_TRUE(verify(out, true)) << canon << " body of " << body.size() << "\n" << logOf(*m_dkim);
        }
    }
    // Without h= the fields below the signature are signed, and those above
    // it are not.
    set(&ClsDkim::put_DomainKeyCanon, "nofws");
    set(&ClsDkim::put_DomainKeyHeaders, "from:to:subject:date:message-id:mime-version:content-type");
    // The list names all the fields of the test message. It has to: once h= is gone, the verifier
    // hashes every field below the signature, and a field left unsigned here would make the hashes
    // differ.
    std::string out = sign(dkimtest::message("text\r\n"), true);
    size_t h = out.find("\r\n h=");
    // Cuts from the CR LF before h= through its semicolon, fold included, so the rest of the field
    // stays well formed. This can be done after signing because DomainKeys does not hash its own
    // signature field, unlike DKIM.
    out.erase(h, out.find(";", h) + 1 - h);
    EXPECT_EQ(out.find("h="), std::string::npos);
    EXPECT_TRUE(verify(out, true)) << logOf(*m_dkim);
    // The added field stands above the signature, where a later mail server would put it, and so
    // falls outside the signed text.
    EXPECT_TRUE(verify("Received: added later\r\n" + out, true));
    std::string changed = out;
    // A field below the signature is covered even without h=, so changing one letter of the
    // subject must be noticed.
    changed.replace(changed.find("Subject: A"), 10, "Subject: B");
    EXPECT_FALSE(verify(changed, true));
}

}  // namespace
