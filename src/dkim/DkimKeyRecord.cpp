/*
 * Turns the text of a key record, or the bytes of a bare key, into an RSA key with the limits the
 * record sets, and later checks a signature against those limits. Both loaders clear the object
 * first and again when the key itself is refused, so a failed load leaves neither key nor rules.
 * The two has-flags keep an absent tag, which restricts nothing, apart from a present one whose
 * list matches nothing.
 */
#include "dkim/DkimKeyRecord.h"

#include <new>

#include "core/DataBuffer.h"
#include "dkim/DkimHeaderBlock.h"
#include "dkim/DkimTagList.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"

namespace {

// A colon-separated list of a key record's tag in small letters (the
// literals of h=, s= and t= are case-insensitive ABNF strings).
std::vector<std::string> lowerItems(const std::string& value)
{
    std::vector<std::string> out = DkimHeaderBlock::splitNames(value);
    for (std::string& item : out)
        item = DkimHeaderBlock::lower(item);
    return out;
}

// The comparison is exact, so items must come from lowerItems and item must be given in small
// letters.
bool holds(const std::vector<std::string>& items, const char* item)
{
    for (const std::string& i : items)
        if (i == item)
            return true;
    return false;
}

}  // namespace

DkimKeyRecord* DkimKeyRecord::createNewObject()
{
    // Gives null instead of throwing when memory runs out, so the result must be checked.
    return new (std::nothrow) DkimKeyRecord();
}

void DkimKeyRecord::clear()
{
    m_key.clearPublicKey();
    m_hasHashes = false;
    m_hashes.clear();
    m_hasServices = false;
    m_services.clear();
    m_sameDomainOnly = false;
}

bool DkimKeyRecord::loadRecord(const std::string& record, LogBase& log)
{
    clear();
    DkimTagList tags;
    if (!tags.parse(record.data(), record.size())) {
        log.LogError("The key record is not a valid tag list.");
        log.LogData("reason", tags.error().c_str());
        return false;
    }
    // v= is optional, but when present it is the first tag and is DKIM1.
    if (tags.has("v") && (tags.tags().front().name != "v" || tags.get("v") != "DKIM1")) {
        log.LogError("Unsupported key record version.");
        log.LogData("v", tags.get("v").c_str());
        return false;
    }
    if (tags.has("k") && DkimHeaderBlock::lower(tags.get("k")) != "rsa") {
        log.LogError("The key record is not for an RSA key.");
        log.LogData("k", tags.get("k").c_str());
        return false;
    }
    // find() is used instead of get() so that a missing p= and an empty one, which means revoked,
    // get different messages.
    const DkimTagList::Tag* p = tags.find("p");
    if (!p) {
        log.LogError("The key record has no p= tag.");
        return false;
    }
    std::string b64 = DkimTagList::withoutWhiteSpace(p->value);
    if (b64.empty()) {
        log.LogError("The key has been revoked (empty p= tag).");
        return false;
    }
    DataBuffer der;
    if (!ContentCoding::decodeBase64ToDb(b64.c_str(), (unsigned)b64.size(), der) || der.getSize() == 0 ||
        !m_key.loadAnyDer(der, log)) {
        log.LogError("Invalid public key");
        clear();
        return false;
    }
    // k= is only the record's claim and may be absent, so the type of the loaded key is checked
    // too.
    if (!m_key.isRsa()) {
        log.LogError("The key record does not hold an RSA key.");
        clear();
        return false;
    }
    // The rules are filled in only once the key has been accepted.
    m_hasHashes = tags.has("h");
    m_hashes = lowerItems(tags.get("h"));
    m_hasServices = tags.has("s");
    m_services = lowerItems(tags.get("s"));
    // t= flags: "y" (testing) changes nothing for a verifier; unknown flags
    // are ignored.
    m_sameDomainOnly = holds(lowerItems(tags.get("t")), "s");
    return true;
}

bool DkimKeyRecord::loadKey(DataBuffer& bytes, LogBase& log)
{
    clear();
    // After clear() no rule is set, so allowsDkimSignature refuses nothing for a key loaded here.
    if (!m_key.loadAnyFormat(false, bytes, log) || !m_key.isRsa()) {
        log.LogError("Invalid public key");
        clear();
        return false;
    }
    return true;
}

bool DkimKeyRecord::allowsDkimSignature(const std::string& hashAlg, const std::string& domain,
                                        const std::string& identityDomain, LogBase& log) const
{
    // s=: the record serves the services listed; "*" (the default) is all.
    if (m_hasServices && !holds(m_services, "email") && !holds(m_services, "*")) {
        log.LogError("The key record is not for e-mail: its s= service types name neither email nor *.");
        return false;
    }
    // m_hashes holds small letters, so hashAlg must too: with h=SHA256, "sha256" passes and
    // "SHA256" would not.
    if (m_hasHashes && !holds(m_hashes, hashAlg.c_str())) {
        log.LogError("The key record does not allow the signature's hash algorithm.");
        std::string listed;
        for (const std::string& h : m_hashes)
            listed += (listed.empty() ? "" : ":") + h;
        log.LogData("h", listed.c_str());
        return false;
    }
    // t=s: the i= domain must be d= itself, not a subdomain of it.
    if (m_sameDomainOnly && !identityDomain.empty() &&
        DkimHeaderBlock::lower(identityDomain) != DkimHeaderBlock::lower(domain)) {
        log.LogError("The key record has t=s: the i= domain must be the d= domain, not a subdomain of it.");
        log.LogData("identityDomain", identityDomain.c_str());
        return false;
    }
    return true;
}
