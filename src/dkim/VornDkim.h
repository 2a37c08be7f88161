// The DKIM (RFC 6376) and DomainKeys (RFC 4870) engine: body hashes, the
// hashed header blocks, RSA signing of their digests, and the verification
// of one signature field of a received message with its signer's key from
// the prefetched keys or from DNS. It holds no state; the message is never
// changed (a body without a line break at its end is read as if it had
// one, as the canonical forms ask).
#pragma once

#include <string>
#include <vector>

class DataBuffer;
class DkimKeyRecord;
class DkimTagList;
class HashMap;
class LogBase;
class StringBuffer;
class XString;
class _vnPublicKey;

class VornDkim {
public:
    VornDkim() {}
    virtual ~VornDkim() {}

    // Smallest RSA modulus a signature is verified with (RFC 8301 section 3.2).
    static const int kMinVerifyKeyBits = 1024;

    // ---- signing ----
    // The base64 body hash for bh=: the body in its canonical form (relaxed
    // or simple), cut to maxLen bytes when maxLen is above 0 and smaller;
    // SHA-1 when alg names sha1 ("sha1" or "sha-1", any case), else SHA-256.
    // hashedLen receives the number of canonical bytes hashed.
    static bool computeBodyHash(const DataBuffer& mime, bool relaxed, const StringBuffer& alg, unsigned maxLen,
                                StringBuffer& bodyHash, unsigned& hashedLen, LogBase& log);
    // The digest of the signed header block: the fields headerList names
    // (each listing taking the next field of that name from the bottom),
    // then sigField (the new DKIM-Signature field ending in "b="), each in
    // the header form, less the block's final CR LF. SHA-256 when alg holds
    // "256", else SHA-1.
    static bool computeDkimMessageHash(const DataBuffer& mime, bool relaxed, XString& alg, XString& headerList,
                                       const StringBuffer& sigField, DataBuffer& hash, LogBase& log);
    // RSASSA-PKCS1-v1_5 over a digest with the hash alg names ("rsa-sha256"
    // SHA-256, "rsa-sha1" SHA-1); base64 without line breaks.
    static bool signCanonicalized(const DataBuffer& hash, _vnPublicKey& key, const char* alg, StringBuffer& sig,
                                  LogBase& log);
    // The DomainKeys h= list: the names of the message's fields that wanted
    // covers, in small letters, in message order, joined by ':'.
    static bool getDomainKeysHdrFieldOrder(const DataBuffer& mime, XString& wanted, StringBuffer& ordered,
                                           LogBase& log);
    // The canonical DomainKeys header lines of headerList, each ending CR LF.
    static bool addDomainKeyHeaders(const DataBuffer& mime, bool nofws, XString& headerList, StringBuffer& out,
                                    LogBase& log);
    // The DomainKeys digest: header lines, then (for a body with content)
    // CR LF and the canonical body. SHA-256 when alg holds "256", else SHA-1.
    static bool computeDomainKeyMessageHash(const DataBuffer& mime, bool nofws, XString& alg, XString& headerList,
                                            DataBuffer& hash, LogBase& log);

    // ---- verifying ----
    // The signature in the index-th (from 0, top first) DKIM-Signature field,
    // verified at the time now (seconds since 1970, for x=).
    static bool verifyDkimSignedMime(int index, const DataBuffer& mime, HashMap& keys, long long now,
                                     LogBase& log);
    static bool verifyDomainKeySignedMime(int index, const DataBuffer& mime, HashMap& keys, LogBase& log);
    // How a DKIM signature's header and body are hashed, read from its tags.
    struct SignatureForm {
        bool relaxedHeader = false;
        bool relaxedBody = false;
        // l=: the number of canonical body bytes hashed (0 is none).
        bool hasLimit = false;
        unsigned long long limit = 0;
    };
    // The tags of a DKIM-Signature that a verifier checks before any hash:
    // v=1; a=rsa-sha256 (any case; rsa-sha1 is refused, RFC 8301 section
    // 3.1); c= simple or relaxed; q=, when present, listing dns/txt; l=, t=
    // and x= decimal; x= later than t= and not earlier than now (seconds
    // since 1970). Logs the tag that refuses.
    static bool checkDkimTags(const DkimTagList& tags, long long now, SignatureForm& form, LogBase& log);
    // The prefetched key stored under keyCacheName(selector, domain), or null.
    static DkimKeyRecord* checkPublicKeyHash(const char* selector, const char* domain, HashMap& keys, LogBase& log);
    // The name a signer's key is kept under: selector + "." + domain in
    // small letters, as DNS names compare without regard to case.
    static std::string keyCacheName(const std::string& selector, const std::string& domain);
    // Hashes data with hashName ("sha256" or "sha1") and verifies the RSA
    // signature over the digest: PKCS#1 v1.5, or PSS when that cannot be
    // checked. Keys under kMinVerifyKeyBits are refused.
    static bool verifyBytes(const char* hashName, const DataBuffer& data, const DataBuffer& signature,
                            _vnPublicKey& key, LogBase& log);

    // ---- key records ----
    // The TXT record of selector._domainkey.domain (or _domainkey.domain).
    static bool lookupKeyRecord(const std::string& selector, const std::string& domain, std::string& record,
                                LogBase& log);

    // ---- shared pieces ----
    // The name list of a signer's setting or an h= tag.
    static std::vector<std::string> headerNames(XString& list);
    // The bytes of the message after the header's empty line; false (with
    // the error logged) when the message has no CR LF CR LF.
    static bool bodyOf(const DataBuffer& mime, size_t& offset, LogBase& log);

private:
    static DkimKeyRecord* keyForSignature(bool dkim, const DkimTagList& tags, HashMap& keys, DkimKeyRecord& scratch,
                                          LogBase& log);
    static std::string domainKeyHashedText(const DataBuffer& mime, bool nofws,
                                           const std::vector<std::string>& names, LogBase& log);
};
