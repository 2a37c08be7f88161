/*
 * Computes the hashes and RSA signatures for DKIM and DomainKeys signing, and verifies such
 * signatures in a received message. Each path splits the message with DkimHeaderBlock, picks the
 * fields named in a header list, canonicalizes them with DkimCanon and hashes the result, so
 * signer and verifier must build the same bytes in the same order. For DKIM the body hash is
 * computed first and travels in bh=, and the header hash then covers the signature field itself
 * with an empty b=. DomainKeys hashes header and body as one text. Verifying takes the key from
 * the map of pre-loaded records or else from DNS, and both schemes end in verifyBytes.
 */
#include "dkim/VornDkim.h"

#include <ctime>
#include <exception>

#include "core/DataBuffer.h"
#include "core/HashMap.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/vnHash.h"
#include "dkim/DkimCanon.h"
#include "dkim/DkimHeaderBlock.h"
#include "dkim/DkimKeyRecord.h"
#include "dkim/DkimTagList.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"
#include "net/VornResolve.h"
#include "pubkey/Rsa2.h"
#include "pubkey/rsa_key.h"
#include "pubkey/vnPublicKey.h"

namespace {

// These ids go both to _vnHash, which makes the digest, and to Rsa2, which is told what digest it
// gets, so they must mean the same hash in both.
const int kSha1 = 1;
const int kSha256 = 7;
// The longest DNS name (RFC 1035 section 3.1, without the final dot).
const size_t kMaxDnsName = 253;

bool containsNoCase(const std::string& text, const char* part)
{
    std::string a = DkimHeaderBlock::lower(text), b = DkimHeaderBlock::lower(part);
    return a.find(b) != std::string::npos;
}

bool endsWith(const std::string& s, const char* tail)
{
    size_t n = std::char_traits<char>::length(tail);
    // The size test must come first, because s.size() - n is unsigned and would wrap for a string
    // shorter than the tail.
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

void digestOf(const std::string& text, int hashId, DataBuffer& out)
{
    _vnHash::doHash(reinterpret_cast<const unsigned char*>(text.data()), (int)text.size(), hashId, out);
}

std::string base64(const DataBuffer& bytes)
{
    StringBuffer sb;
    ContentCoding::encodeBase64_noCrLf(bytes.getData2(), bytes.getSize(), sb);
    return sb.getString();
}

bool decodeBase64(const std::string& text, DataBuffer& out)
{
    // Folded header values carry white space inside the base64 text, so it is removed before
    // decoding.
    out.clear();
    std::string t = DkimTagList::withoutWhiteSpace(text);
    return ContentCoding::decodeBase64ToDb(t.c_str(), (unsigned)t.size(), out);
}

// A name that may go into a DNS question: letters, digits, '-', '_', '.',
// and the bytes of UTF-8 sequences; no empty label, at most 253 bytes.
bool dnsNameOk(const std::string& name, bool allowEmpty)
{
    // Only a selector may be empty; the callers pass allowEmpty false for the domain.
    if (name.empty())
        return allowEmpty;
    if (name.size() > kMaxDnsName || name.front() == '.' || name.back() == '.' ||
        name.find("..") != std::string::npos)
        return false;
    // The loop variable is unsigned so that bytes of UTF-8 sequences compare as 0x80 and above and
    // not as negative numbers.
    for (unsigned char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_' || c == '.' || c >= 0x80;
        if (!ok)
            return false;
    }
    return true;
}

// The value of a whole field: everything after its first ':'.
std::string fieldValue(const std::string& field)
{
    size_t colon = field.find(':');
    // The value starts right after the colon, with its leading space kept. The tag offsets are
    // counted from there, and withEmptyB relies on that when it maps them back to the field.
    return colon == std::string::npos ? std::string() : field.substr(colon + 1);
}

// The signature field with its b= value emptied (RFC 6376 section 3.7: the
// value and the white space around it), so that "b=" stays.
std::string withEmptyB(const std::string& field, const DkimTagList::Tag& b)
{
    // Shifts the tag's offsets from the value to the field. In "X: b=ab; d=e" the value starts at
    // 2 and b has rawStart 3 and rawEnd 5, so bytes 5 and 6 are cut, which leaves "X: b=; d=e".
    size_t valueAt = field.find(':') + 1;
    size_t start = valueAt + b.rawStart;
    size_t end = valueAt + b.rawEnd;
    // rawEnd stops at the last character of the value, so the white space after it is skipped
    // here. When b= is the last tag this also takes the line end of the field.
    while (end < field.size() && (field[end] == ' ' || field[end] == '\t' || field[end] == '\r' || field[end] == '\n'))
        ++end;
    return field.substr(0, start) + field.substr(end);
}

}  // namespace

std::vector<std::string> VornDkim::headerNames(XString& list)
{
    return DkimHeaderBlock::splitNames(list.getUtf8());
}

bool VornDkim::bodyOf(const DataBuffer& mime, size_t& offset, LogBase& log)
{
    DkimHeaderBlock hb;
    // offset is set only on success, so callers must check the result before using it.
    if (!hb.load(mime.getData2(), mime.getSize())) {
        log.LogError("Failed to find end of MIME header (double-CRLF)");
        return false;
    }
    offset = hb.bodyOffset();
    return true;
}

// ---- signing ----

bool VornDkim::computeBodyHash(const DataBuffer& mime, bool relaxed, const StringBuffer& alg, unsigned maxLen,
                               StringBuffer& bodyHash, unsigned& hashedLen, LogBase& log)
{
    LogContextExitor ctx(log, "computeBodyHash");
    // The outputs are reset before anything can fail, so a false result comes with an empty hash
    // and a length of 0.
    bodyHash.clear();
    hashedLen = 0;
    size_t off = 0;
    if (!bodyOf(mime, off, log))
        return false;
    const unsigned char* body = mime.getData2() + off;
    size_t n = mime.getSize() - off;
    std::string canon = relaxed ? DkimCanon::relaxedBody(body, n) : DkimCanon::simpleBody(body, n);
    size_t len = canon.size();
    // maxLen counts bytes of the canonicalized body, and 0 means no limit. For a canonical body of
    // 500 bytes, 200 hashes the first 200 and 900 hashes all 500.
    if (maxLen > 0 && maxLen < len)
        len = maxLen;
    canon.resize(len);
    // Reports the number of bytes really hashed, which can be less than maxLen.
    hashedLen = (unsigned)len;
    // Any algorithm name without "sha1" or "sha-1" in it, an empty one included, selects SHA-256.
    bool sha1 = containsNoCase(alg.getString(), "sha1") || containsNoCase(alg.getString(), "sha-1");
    log.LogInfo(sha1 ? "Using SHA-1 to compute body hash." : "Using SHA256 to compute body hash.");
    DataBuffer digest;
    digestOf(canon, sha1 ? kSha1 : kSha256, digest);
    bodyHash.append(base64(digest).c_str());
    return true;
}

bool VornDkim::computeDkimMessageHash(const DataBuffer& mime, bool relaxed, XString& alg, XString& headerList,
                                      const StringBuffer& sigField, DataBuffer& hash, LogBase& log)
{
    LogContextExitor ctx(log, "computeDkimMessageHash");
    hash.clear();
    DkimHeaderBlock hb;
    if (!hb.load(mime.getData2(), mime.getSize())) {
        log.LogError("Failed to find end of MIME header (double-CRLF)");
        return false;
    }
    std::vector<std::string> names = headerNames(headerList);
    // picked runs parallel to names: picked[i] is the index of the field chosen for names[i], or
    // negative when the message has none left for it.
    std::vector<long> picked = hb.selectDkim(names);
    std::string block;
    for (size_t i = 0; i < names.size(); ++i) {
        // A listed name without a field adds nothing to the block. verifyDkimSignedMime skips it
        // in the same way, so both sides hash the same bytes.
        if (picked[i] < 0) {
            log.LogData("headerNotFound", names[i].c_str());
            continue;
        }
        std::string field = hb.text((size_t)picked[i]);
        if (relaxed)
            field = DkimCanon::relaxedHeader(field);
        log.LogData("headerValue", field.c_str());
        block += field;
    }
    // The signature field goes last, after all the listed fields, and must arrive with its b= tag
    // at the end and still empty.
    std::string sig(sigField.getString(), sigField.getSize());
    block += relaxed ? DkimCanon::relaxedHeader(sig) : sig;
    // The signature field is hashed without its final line end, unlike the fields before it. The
    // verifier removes it too.
    if (endsWith(block, "\r\n"))
        block.resize(block.size() - 2);
    // Catches a signature field that already has a b= value or has another tag after b=. Signing
    // such a block would give a signature over text other than the one the verifier rebuilds.
    if (!endsWith(block, "b=")) {
        log.LogError("Canonicalized message is incorrect.");
        return false;
    }
    log.LogData("canonHeader", block.c_str());
    // The default differs from that of computeBodyHash: only a name containing "256" selects
    // SHA-256 here, and anything else selects SHA-1.
    digestOf(block, alg.getUtf8Sb().containsSubstring("256") ? kSha256 : kSha1, hash);
    return true;
}

bool VornDkim::signCanonicalized(const DataBuffer& hash, _vnPublicKey& key, const char* alg, StringBuffer& sig,
                                 LogBase& log)
{
    LogContextExitor ctx(log, "signCanonicalized");
    // sig is emptied first and filled only after padAndSignHash succeeds, so a failure never
    // leaves an old signature in it.
    sig.clear();
    rsa_key* rsa = key.getRsaKey_careful();
    if (!rsa) {
        log.LogError("Not an RSA key.");
        return false;
    }
    // A public key also yields an rsa_key, so having one does not yet mean that it can sign.
    if (!rsa->isPrivate()) {
        log.LogError("Not a private key.");
        return false;
    }
    if (key.getBitLength() < kMinVerifyKeyBits) {
        // Verifiers refuse such keys (RFC 8301 section 3.2): a signature
        // made with one could never verify.
        log.LogError("RSA keys under 1024 bits cannot sign DKIM or DomainKeys signatures.");
        log.LogDataLong("keyBits", key.getBitLength());
        return false;
    }
    if (hash.getSize() == 0) {
        log.LogError("Nothing to sign.");
        return false;
    }
    // alg must name the hash that produced the bytes in hash, since those bytes are signed as they
    // are and not hashed again here.
    int hashId = _vnHash::hashId(alg);
    DataBuffer out;
    if (!Rsa2::padAndSignHash(hash.getData2(), hash.getSize(), 1, hashId, *rsa, 1, true, out, log))
        return false;
    sig.append(base64(out).c_str());
    return true;
}

bool VornDkim::getDomainKeysHdrFieldOrder(const DataBuffer& mime, XString& wanted, StringBuffer& ordered,
                                          LogBase& log)
{
    LogContextExitor ctx(log, "getDomainKeysHdrFieldOrder");
    ordered.clear();
    DkimHeaderBlock hb;
    // A header block that does not load gives an empty order and still returns true, so a caller
    // learns of it only from ordered.
    if (!hb.load(mime.getData2(), mime.getSize()))
        return true;
    std::vector<std::string> names = hb.domainKeysOrder(headerNames(wanted));
    // Joins the names in the form of an h= value, such as "from:to:subject", with no colon at
    // either end.
    for (size_t i = 0; i < names.size(); ++i) {
        if (i)
            ordered.appendChar(':');
        ordered.append(names[i].c_str());
    }
    return true;
}

std::string VornDkim::domainKeyHashedText(const DataBuffer& mime, bool nofws, const std::vector<std::string>& names,
                                          LogBase& log)
{
    DkimHeaderBlock hb;
    // The result of load is not tested because both callers have already loaded the same message
    // successfully.
    hb.load(mime.getData2(), mime.getSize());
    std::vector<long> picked = hb.selectDomainKeys(names);
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        // Signer and verifier both come through here, so a name without a field is left out on
        // both sides.
        if (picked[i] < 0) {
            log.LogData("headerNotFound", names[i].c_str());
            continue;
        }
        std::string field = DkimCanon::domainKeyHeader(hb.text((size_t)picked[i]), nofws);
        log.LogData("headerValue", field.c_str());
        out += field;
        // The line end is added here, after canonicalization, so each field takes exactly one CRLF
        // in the hashed text.
        out += "\r\n";
    }
    if (hb.bodyOffset() == 0)
        return out;
    // The separating empty line goes with the body, and neither is hashed
    // when the body has no content (the signer and the verifier share this).
    std::string body =
        DkimCanon::domainKeyBody(mime.getData2() + hb.bodyOffset(), mime.getSize() - hb.bodyOffset(), nofws);
    // With fields F1 and F2 and the canonical body "x" plus CRLF, the text is F1 CRLF F2 CRLF CRLF
    // x CRLF. With an empty body it stops after the CRLF of F2.
    if (!body.empty()) {
        out += "\r\n";
        out += body;
    }
    return out;
}

bool VornDkim::addDomainKeyHeaders(const DataBuffer& mime, bool nofws, XString& headerList, StringBuffer& out,
                                   LogBase& log)
{
    LogContextExitor ctx(log, "addDomainKeyHeaders");
    DkimHeaderBlock hb;
    hb.load(mime.getData2(), mime.getSize());
    std::vector<std::string> names = headerNames(headerList);
    // The selection and the form of the fields match the header part of domainKeyHashedText, so a
    // change to one must be made in the other as well.
    std::vector<long> picked = hb.selectDomainKeys(names);
    for (size_t i = 0; i < names.size(); ++i) {
        if (picked[i] < 0) {
            log.LogData("headerNotFound", names[i].c_str());
            continue;
        }
        std::string field = DkimCanon::domainKeyHeader(hb.text((size_t)picked[i]), nofws);
        log.LogData("headerValue", field.c_str());
        // Appends to whatever out already holds; unlike the other signing methods, this one does
        // not clear its output first.
        out.append(field.c_str());
        out.append("\r\n");
    }
    return true;
}

bool VornDkim::computeDomainKeyMessageHash(const DataBuffer& mime, bool nofws, XString& alg, XString& headerList,
                                           DataBuffer& hash, LogBase& log)
{
    LogContextExitor ctx(log, "computeDomainKeyMessageHash");
    hash.clear();
    size_t off = 0;
    // Called only to make sure that the header block has an end; the offset itself is not used, as
    // domainKeyHashedText finds the body again.
    if (!bodyOf(mime, off, log))
        return false;
    std::string text = domainKeyHashedText(mime, nofws, headerNames(headerList), log);
    // Header and body go into a single digest, so DomainKeys has no separate body hash to compare.
    digestOf(text, alg.getUtf8Sb().containsSubstring("256") ? kSha256 : kSha1, hash);
    log.LogDataLong("hashSize", (long)hash.getSize());
    return true;
}

// ---- keys ----

std::string VornDkim::keyCacheName(const std::string& selector, const std::string& domain)
{
    // Selector "S1" and domain "Example.COM" give "s1.example.com", without the "_domainkey" label
    // of the DNS name. Whoever fills the key map must use this same form, or the lookup misses and
    // DNS is asked.
    return DkimHeaderBlock::lower(selector) + "." + DkimHeaderBlock::lower(domain);
}

DkimKeyRecord* VornDkim::checkPublicKeyHash(const char* selector, const char* domain, HashMap& keys, LogBase& log)
{
    LogContextExitor ctx(log, "checkPublicKeyHash");
    StringBuffer name(keyCacheName(selector ? selector : "", domain ? domain : "").c_str());
    log.LogInfo("Checking pre-loaded public keys...");
    log.LogDataSb("hashKey", name);
    // The cast is not checked at run time, so the map must hold DkimKeyRecord objects and nothing
    // else.
    DkimKeyRecord* key = static_cast<DkimKeyRecord*>(keys.hashLookupSb(name));
    log.LogInfo(key ? "Using pre-loaded public key.  No DNS lookup necessary."
                    : "Pre-loaded public key not found, DNS lookup will be used.");
    return key;
}

bool VornDkim::lookupKeyRecord(const std::string& selector, const std::string& domain, std::string& record,
                               LogBase& log)
{
    record.clear();
    // Selector "s1" and domain "example.com" give "s1._domainkey.example.com"; an empty selector
    // gives "_domainkey.example.com", without a leading dot.
    std::string name = selector.empty() ? "_domainkey." + domain : selector + "._domainkey." + domain;
    StringBuffer txt;
    // The checks run from left to right, so a refused name never reaches the DNS query. The whole
    // name is measured again because selector and domain can each be within 253 bytes while the
    // joined name is not. An empty TXT answer counts as a failed lookup.
    if (!dnsNameOk(selector, true) || !dnsNameOk(domain, false) || name.size() > kMaxDnsName ||
        !vn_dkimLookup(name.c_str(), txt, log, false) || txt.getSize() == 0) {
        log.LogError("Failed to DNS lookup public key.");
        log.LogData("fullDomain", name.c_str());
        return false;
    }
    record.assign(txt.getString(), txt.getSize());
    return true;
}

DkimKeyRecord* VornDkim::keyForSignature(bool dkim, const DkimTagList& tags, HashMap& keys, DkimKeyRecord& scratch,
                                         LogBase& log)
{
    // get() returns an empty string for a missing tag, so an absent d= and an empty one are both
    // refused here.
    std::string domain = tags.get("d");
    if (domain.empty()) {
        log.LogError(dkim ? "No domain found in DKIM-Signature header." : "No domain found in DomainKey-Signature header.");
        return nullptr;
    }
    log.LogData("domain", domain.c_str());
    std::string selector = tags.get("s");
    log.LogData("selector", selector.c_str());
    // Whether the key is looked up or was given in advance, the signer is
    // the domain named: d= and s= are DNS names, nothing an application
    // could read as another domain ("legitimate.test(.evil.test").
    if (!dnsNameOk(domain, false)) {
        log.LogError("The d= tag is not a domain name.");
        return nullptr;
    }
    // An absent s= passes as an empty selector, for which lookupKeyRecord has its own form of the
    // name.
    if (!dnsNameOk(selector, true)) {
        log.LogError("The s= tag is not a selector name.");
        return nullptr;
    }
    // A pre-loaded record wins over DNS, and no query is made when there is one.
    DkimKeyRecord* key = checkPublicKeyHash(selector.c_str(), domain.c_str(), keys, log);
    if (key)
        return key;
    std::string record;
    if (!lookupKeyRecord(selector, domain, record, log))
        return nullptr;
    // This parse serves the log only. loadRecord parses the text again and alone decides whether
    // the record is accepted.
    DkimTagList rt;
    if (rt.parse(record.data(), record.size()))
        log.LogData(dkim ? "p" : "publicKey", rt.get("p").c_str());
    // The result points either to the entry from the map or to scratch, so the caller must keep
    // both alive while it uses the key and must not delete the pointer.
    return scratch.loadRecord(record, log) ? &scratch : nullptr;
}

bool VornDkim::verifyBytes(const char* hashName, const DataBuffer& data, const DataBuffer& signature,
                           _vnPublicKey& key, LogBase& log)
{
    LogContextExitor ctx(log, "dkimVerifyBytes");
    // A null result is how a key of another type shows itself, so it is tested before the size
    // check and before *rsa is used.
    rsa_key* rsa = key.getRsaKey_careful();
    if (!rsa) {
        log.LogError("Not an RSA public key..");
        return false;
    }
    if (key.getBitLength() < kMinVerifyKeyBits) {
        log.LogError("The RSA key is under 1024 bits: too small to verify with (RFC 8301).");
        log.LogDataLong("keyBits", key.getBitLength());
        return false;
    }
    log.LogDataLong("DataSize", (long)data.getSize());
    log.LogDataLong("SignatureSize", (long)signature.getSize());
    // Only the exact text "sha256" selects SHA-256; null or any other name selects SHA-1.
    int hashId = std::string(hashName ? hashName : "") == "sha256" ? kSha256 : kSha1;
    DataBuffer digest;
    // data is the canonicalized text itself. It is hashed here, so callers must not pass a digest.
    _vnHash::doHash(data.getData2(), (int)data.getSize(), hashId, digest);
    log.LogDataLong("hashSize", (long)digest.getSize());
    log.LogDataHex("hashToVerify", digest.getData2(), digest.getSize());
    // Two separate answers: checked says whether verifyHash could carry out the check, and valid
    // says what the check found. valid means something only when checked is true.
    bool valid = false;
    bool checked = false;
    try {
        checked = Rsa2::verifyHash(signature.getData2(), signature.getSize(), digest.getData2(), digest.getSize(), 1,
                                   hashId, valid, *rsa, 0, log);
    } catch (const std::exception&) {
        log.LogError("Exception occurred while verifying hash.");
    }
    // A check that was carried out is final, even when it found the signature wrong. Only one that
    // failed or threw goes on to the PSS attempt.
    if (checked)
        return valid;
    log.LogInfo("Retry with PSS padding...");
    try {
        // The same digest and signature are tried again; only the padding argument changes, from 1
        // to 3.
        checked = Rsa2::verifyHash(signature.getData2(), signature.getSize(), digest.getData2(), digest.getSize(), 3,
                                   hashId, valid, *rsa, 0, log);
    } catch (const std::exception&) {
        log.LogError("Exception occurred while verifying hash (2).");
        return false;
    }
    // Both must be true, so an attempt that could not be carried out counts as a bad signature.
    return checked && valid;
}

// ---- verifying ----

namespace {

// A number of seconds since 1970 as a UTC date, for the log.
std::string utcDate(unsigned long long seconds)
{
    std::time_t t = (std::time_t)seconds;
    struct tm parts;
    char text[64];
    // A time that cannot be turned into a date gives an empty string, which leaves only the x=
    // number in the log message.
    if (!gmtime_r(&t, &parts) || !std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S UTC", &parts))
        return std::string();
    return text;
}

// l= may have 76 digits, t= and x= 12 (RFC 6376 section 3.5).
bool decimalTag(const DkimTagList& tags, const char* name, size_t maxDigits, unsigned long long& value,
                LogBase& log)
{
    // An absent tag is no error and leaves value untouched, so the caller must set its default
    // beforehand.
    if (!tags.has(name))
        return true;
    // With maxDigits 12, "1700000000" is accepted, while an empty value, "-5" or a number of 13
    // digits is refused.
    if (DkimTagList::decimal(tags.get(name), maxDigits, value))
        return true;
    log.LogError((std::string("The ") + name + "= tag is not a decimal number of at most " +
                  std::to_string(maxDigits) + " digits.")
                     .c_str());
    log.LogData(name, tags.get(name).c_str());
    return false;
}

}  // namespace

bool VornDkim::checkDkimTags(const DkimTagList& tags, long long now, SignatureForm& form, LogBase& log)
{
    // Starts from the defaults so that nothing from an earlier signature stays in form. Its fields
    // are filled along the way, so they are to be used only when the result is true.
    form = SignatureForm();
    // A missing v= reads as an empty string and fails this same comparison.
    if (tags.get("v") != "1") {
        log.LogError("The DKIM-Signature has no v=1 tag.");
        return false;
    }
    std::string alg = DkimHeaderBlock::lower(tags.get("a"));
    if (alg == "rsa-sha1") {
        log.LogError("rsa-sha1 signatures are not accepted for verifying (RFC 8301 section 3.1).");
        return false;
    }
    if (alg != "rsa-sha256") {
        log.LogError("Unrecognized hash algorithm");
        return false;
    }
    // c= defaults to simple/simple, and a single name is the header form
    // with a simple body.
    std::string canon = tags.get("c");
    // "relaxed" gives a relaxed header and a simple body, and "simple/relaxed" the reverse.
    // Without a '/', find returns npos and substr takes the whole text. "relaxed/" leaves an empty
    // body name, which the check below refuses.
    std::string headerCanon = canon.empty() ? "simple" : canon.substr(0, canon.find('/'));
    std::string bodyCanon = canon.find('/') == std::string::npos ? "simple" : canon.substr(canon.find('/') + 1);
    headerCanon = DkimHeaderBlock::lower(headerCanon);
    bodyCanon = DkimHeaderBlock::lower(bodyCanon);
    if ((headerCanon != "simple" && headerCanon != "relaxed") || (bodyCanon != "simple" && bodyCanon != "relaxed")) {
        log.LogError("Unknown canonicalization.");
        return false;
    }
    form.relaxedHeader = headerCanon == "relaxed";
    form.relaxedBody = bodyCanon == "relaxed";
    // q=: unknown query methods are ignored; with none left there is no
    // way to the key.
    if (tags.has("q")) {
        bool dnsTxt = false;
        // One known method is enough: "other:DNS/TXT" passes and "other" alone is refused. Without
        // a q= tag the whole check is skipped.
        for (const std::string& q : DkimHeaderBlock::splitNames(tags.get("q")))
            dnsTxt = dnsTxt || DkimHeaderBlock::lower(q) == "dns/txt";
        if (!dnsTxt) {
            log.LogError("The q= tag names no query method for the key (dns/txt).");
            log.LogData("q", tags.get("q").c_str());
            return false;
        }
    }
    // The flag is needed beside the number because l=0 is a real limit, whereas no l= means that
    // the whole body is signed.
    form.hasLimit = tags.has("l");
    unsigned long long t = 0, x = 0;
    if (!decimalTag(tags, "l", 76, form.limit, log) || !decimalTag(tags, "t", 12, t, log) ||
        !decimalTag(tags, "x", 12, x, log))
        return false;
    if (form.hasLimit)
        log.LogDataInt64("bodyLengthCount", (long long)form.limit);
    // Equal times are refused too: with t=1000, x=1000 fails and x=1001 passes. The test needs
    // both tags, since a missing one would read as 0.
    if (tags.has("x") && tags.has("t") && x <= t) {
        log.LogError("The x= expiry is not later than the t= signing time.");
        log.LogDataInt64("t", (long long)t);
        log.LogDataInt64("x", (long long)x);
        return false;
    }
    // An expired signature is refused: x= exists so that a signed message
    // cannot be replayed for ever.
    if (tags.has("x") && (long long)x < now) {
        // The second named by x= still counts as valid: with x=1000 the signature passes at
        // now=1000 and fails at 1001. At most 12 digits were let through, so the cast to a signed
        // number keeps the value.
        log.LogError(("The signature expired at " + utcDate(x) + " (x=" + tags.get("x") + ").").c_str());
        return false;
    }
    return true;
}

// Goes from cheap checks to costly ones: tag rules, From coverage, identity and body hash, then
// the key and its rules, and last the RSA check. Each step returns false on failure, so a later
// step may rely on the earlier ones having passed.
bool VornDkim::verifyDkimSignedMime(int index, const DataBuffer& mime, HashMap& keys, long long now, LogBase& log)
{
    LogContextExitor ctx(log, "verifyDkimSignedMime");
    DkimHeaderBlock hb;
    if (!hb.load(mime.getData2(), mime.getSize())) {
        log.LogError("Failed to find end of MIME header (double-CRLF)");
        return false;
    }
    long at = hb.nth("DKIM-Signature", index);
    // Fails without a log entry when the message has no signature field for this index.
    if (at < 0)
        return false;
    // The field is kept exactly as it stands in the message, because its own bytes, less the b=
    // value, are part of what was signed.
    std::string sigField = hb.text((size_t)at);
    std::string value = fieldValue(sigField);
    DkimTagList tags;
    if (!tags.parse(value.data(), value.size())) {
        log.LogError("The DKIM-Signature field is not a valid tag list.");
        log.LogData("reason", tags.error().c_str());
        return false;
    }
    std::string canon = tags.get("c");
    log.LogData("canonicalization", canon.empty() ? "default" : canon.c_str());
    std::string alg = DkimHeaderBlock::lower(tags.get("a"));
    log.LogData("algorithm", alg.empty() ? "default" : alg.c_str());
    SignatureForm form;
    // Past this point the algorithm is known to be rsa-sha256, which is why "sha256" and kSha256
    // are written out below.
    if (!checkDkimTags(tags, now, form, log))
        return false;
    // b points into the tag list, so tags must not be parsed again or changed before withEmptyB
    // and the decoding have used it.
    const DkimTagList::Tag* b = tags.find("b");
    if (!b) {
        log.LogError("No signature found in DKIM-Signature header.");
        return false;
    }
    const DkimTagList::Tag* h = tags.find("h");
    if (!h) {
        log.LogError("Missing DKIM-Signature 'h' sub-header.");
        return false;
    }
    std::vector<std::string> names = DkimHeaderBlock::splitNames(h->value);
    // RFC 6376 section 5.4: a signature must cover From; and a From field
    // it does not cover (one added above the signed one) would be shown to
    // the reader as the sender, so it fails the signature too.
    int fromListed = 0;
    for (const std::string& n : names)
        fromListed += DkimHeaderBlock::namesEqual(n, "from") ? 1 : 0;
    if (fromListed == 0) {
        log.LogError("The signature does not cover the From header field.");
        return false;
    }
    // Listing From more often than it occurs is allowed: h=from:from with one From field passes,
    // and it makes a From field added later break the signature. h=from with two From fields is
    // refused here.
    if (hb.count("From") > fromListed) {
        log.LogError("The message has a From header field that the signature does not cover.");
        return false;
    }
    std::string domain = tags.get("d");
    // Stays empty when there is no i= tag, and allowsDkimSignature then skips its t=s rule.
    std::string identityDomain;
    if (tags.has("i")) {
        // RFC 6376 section 3.5: the identity is in d= or a subdomain of it.
        std::string i = DkimHeaderBlock::lower(tags.get("i"));
        std::string dl = DkimHeaderBlock::lower(domain);
        identityDomain = i.substr(i.find('@') == std::string::npos ? 0 : i.find('@') + 1);
        if (!dnsNameOk(identityDomain, false)) {
            log.LogError("The domain of the i= identity is not a domain name.");
            return false;
        }
        // The dot put before d= makes the match stop at a label: for d=example.com,
        // "mail.example.com" is within it and "myexample.com" is not. Both sides are in small
        // letters by now.
        if (dl.empty() || !(identityDomain == dl || (identityDomain.size() > dl.size() &&
                                                     endsWith(identityDomain, ("." + dl).c_str())))) {
            log.LogError("The i= identity is not within the d= domain.");
            return false;
        }
    }
    const DkimTagList::Tag* bh = tags.find("bh");
    if (!bh) {
        log.LogError("No body hash (bh=) found in DKIM-Signature header.");
        return false;
    }

    // The body hash first: a message whose body was changed fails before
    // any key is fetched or any RSA work is done. l=0 signs no body octet.
    const unsigned char* body = mime.getData2() + hb.bodyOffset();
    size_t bodyLen = mime.getSize() - hb.bodyOffset();
    std::string canonBody =
        form.relaxedBody ? DkimCanon::relaxedBody(body, bodyLen) : DkimCanon::simpleBody(body, bodyLen);
    // The limit applies after canonicalization, as in computeBodyHash. It is below the body size
    // when it is used, so the cast to size_t keeps its value even where l= held a very large
    // number.
    if (form.hasLimit && form.limit < canonBody.size())
        canonBody.resize((size_t)form.limit);
    DataBuffer bodyDigest;
    digestOf(canonBody, kSha256, bodyDigest);
    log.LogData("computedBodyHash", base64(bodyDigest).c_str());
    DataBuffer expected;
    // A bh= value that does not decode is treated like a wrong hash. The comparison is on the
    // decoded bytes, so folding inside bh= makes no difference.
    if (!decodeBase64(bh->value, expected) || !expected.equals(bodyDigest)) {
        log.LogError("The body hash does not match the bh= tag: the body was changed.");
        return false;
    }

    // Declared here because key may point to it until verifyBytes has returned.
    DkimKeyRecord scratch;
    DkimKeyRecord* key = keyForSignature(true, tags, keys, scratch, log);
    // The record's rules are applied to pre-loaded keys as well as to keys from DNS. A key loaded
    // without a record has none and passes.
    if (!key || !key->allowsDkimSignature("sha256", domain, identityDomain, log))
        return false;

    // From here the block is built as computeDkimMessageHash builds it: the listed fields in the
    // order of h=, then the signature field. A change to one side must be made to the other, or
    // good signatures stop verifying.
    std::vector<long> picked = hb.selectDkim(names);
    std::string block;
    for (size_t i = 0; i < names.size(); ++i) {
        if (picked[i] < 0)
            continue;
        std::string field = hb.text((size_t)picked[i]);
        block += form.relaxedHeader ? DkimCanon::relaxedHeader(field) : field;
    }
    // b= is emptied before canonicalization, because the recorded offsets fit only the field as it
    // stands in the message.
    std::string own = withEmptyB(sigField, *b);
    if (form.relaxedHeader)
        own = DkimCanon::relaxedHeader(own);
    // The line end may already be gone, since withEmptyB takes it when b= is the last tag, so it
    // is cut only if present.
    if (endsWith(own, "\r\n"))
        own.resize(own.size() - 2);
    block += own;

    log.LogInfo("Verifying canonicalized message...");
    DataBuffer sig;
    decodeBase64(b->value, sig);
    DataBuffer data;
    data.append(block.data(), (unsigned)block.size());
    return verifyBytes("sha256", data, sig, key->key(), log);
}

// Checks a DomainKeys signature, which has no bh= tag: a changed body shows only in the final RSA
// check, so the key is fetched before any text is built.
bool VornDkim::verifyDomainKeySignedMime(int index, const DataBuffer& mime, HashMap& keys, LogBase& log)
{
    LogContextExitor ctx(log, "verifyDomainKeySignedMime");
    DkimHeaderBlock hb;
    if (!hb.load(mime.getData2(), mime.getSize())) {
        log.LogError("Failed to find end of MIME header (double-CRLF)");
        return false;
    }
    long at = hb.nth("DomainKey-Signature", index);
    if (at < 0)
        return false;
    std::string value = fieldValue(hb.text((size_t)at));
    DkimTagList tags;
    if (!tags.parse(value.data(), value.size())) {
        log.LogError("The DomainKey-Signature field is not a valid tag list.");
        log.LogData("reason", tags.error().c_str());
        return false;
    }
    std::string alg = DkimHeaderBlock::lower(tags.get("a"));
    // An algorithm that does not end in "-sha256", a missing a= included, is verified with SHA-1.
    bool sha256 = endsWith(alg, "-sha256");
    DkimKeyRecord scratch;
    // Only the key is taken from the record here; its h=, s= and t=s rules are not consulted on
    // this path.
    DkimKeyRecord* key = keyForSignature(false, tags, keys, scratch, log);
    if (!key)
        return false;
    std::string canon = tags.get("c");
    log.LogData("canonicalization", canon.empty() ? "default" : canon.c_str());
    log.LogData("algorithm", alg.empty() ? "default" : alg.c_str());
    const DkimTagList::Tag* b = tags.find("b");
    if (!b) {
        log.LogError("No signature found in DomainKey-Signature header.");
        return false;
    }
    std::string sigText = DkimTagList::withoutWhiteSpace(b->value);
    log.LogData("signature", sigText.c_str());
    // Only c=simple selects the simple form; a missing c= or any other value means nofws.
    bool nofws = DkimHeaderBlock::lower(canon) != "simple";

    std::vector<std::string> names;
    if (tags.has("h")) {
        names = DkimHeaderBlock::splitNames(tags.get("h"));
    } else {
        // Without h= the fields below this signature are signed.
        std::string all;
        // Goes through all the fields but collects for signing only those after the signature
        // field. With Received, DomainKey-Signature, From and To in this order, names becomes From
        // and To, while all four go to the log.
        for (size_t i = 0; i < hb.fields().size(); ++i) {
            const std::string& n = hb.fields()[i].name;
            // A field without a name could not be selected by name, so it is left out of both
            // lists.
            if (n.empty())
                continue;
            if (!all.empty())
                all += ':';
            all += n;
            if (i > (size_t)at)
                names.push_back(n);
        }
        log.LogData("AllHeaderFields", all.c_str());
    }
    std::string list;
    for (const std::string& n : names)
        list += (list.empty() ? "" : ":") + n;
    log.LogData("signedHeaders", list.c_str());
    for (const std::string& n : names)
        log.LogData("headerName", n.c_str());
    // The same method built the text for the signer, so names must keep the order of h=, or of the
    // message when there is no h=.
    std::string text = domainKeyHashedText(mime, nofws, names, log);

    DataBuffer sig;
    decodeBase64(sigText, sig);
    DataBuffer data;
    data.append(text.data(), (unsigned)text.size());
    // The text goes in unhashed, because verifyBytes makes the digest with the hash named here.
    return verifyBytes(sha256 ? "sha256" : "sha1", data, sig, key->key(), log);
}
