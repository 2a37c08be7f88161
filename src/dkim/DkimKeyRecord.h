// A signer's public key as the verifiers use it: the key of a DKIM key
// record (RFC 6376 section 3.6.1) together with the record's rules on the
// signatures it may verify (h=, s=, t=s), or a key given without a record,
// which has no such rules. A record is read by the same rules whether it
// came from DNS or was given in advance.
#pragma once

#include <string>
#include <vector>

#include "core/VornObject.h"
#include "pubkey/vnPublicKey.h"

class DataBuffer;
class LogBase;

class DkimKeyRecord : public NonRefCountedObj {
public:
    DkimKeyRecord() {}
    ~DkimKeyRecord() override {}
    DkimKeyRecord(const DkimKeyRecord&) = delete;
    DkimKeyRecord& operator=(const DkimKeyRecord&) = delete;

    static DkimKeyRecord* createNewObject();

    // Reads a key record. False (with the reason logged) for a record that
    // is not a tag list, a v= other than "DKIM1" or not first, a k= other
    // than "rsa", no p= or an empty one (a revoked key), and a key that does
    // not load or is not RSA.
    bool loadRecord(const std::string& record, LogBase& log);
    // An RSA public key in one of the key formats, with no record rules.
    bool loadKey(DataBuffer& bytes, LogBase& log);

    // Whether the record lets its key verify a DKIM signature made with the
    // hash hashAlg ("sha1" or "sha256") by the signing domain d= for the
    // identity domain of i= (empty when the signature has no i=): the
    // service types of s= include "email" or "*", the hashes of h= include
    // hashAlg, and with t=s the identity domain is d= itself, not a
    // subdomain. Logs the rule that refuses.
    bool allowsDkimSignature(const std::string& hashAlg, const std::string& domain,
                             const std::string& identityDomain, LogBase& log) const;

    _vnPublicKey& key() { return m_key; }

private:
    void clear();

    _vnPublicKey m_key;
    bool m_hasHashes = false;
    std::vector<std::string> m_hashes;
    bool m_hasServices = false;
    std::vector<std::string> m_services;
    bool m_sameDomainOnly = false;
};
