// Loading from the e-mail XML form (through the MIME XML reader) and the
// removal of S/MIME layers met while loading, with their outcome recorded.
#include <cctype>
#include <string>
#include <vector>

#include "cert/CertExtensions.h"
#include "cert/Certificate.h"
#include "cert/SystemCerts.h"
#include "cert/VornX509.h"
#include "core/ExtPtrArray.h"
#include "core/XString.h"
#include "crypto/CryptoSettings2.h"
#include "email/Email2.h"
#include "email/vnEmailAddress.h"
#include "frame/LogBase.h"
#include "mime/MimeMessage2.h"
#include "mime/UnwrapInfo.h"

namespace {

const char* const kOidEmailAddress = "1.2.840.113549.1.9.1";

// The mail addresses a certificate holds: its subjectAltName rfc822Names
// and the emailAddress attributes of its subject.
std::vector<std::string> certAddresses(const VornX509& x)
{
    std::vector<std::string> out;
    CertExtensions ext(x);
    for (const CertExtensions::GeneralName& n : ext.subjectAltNames())
        if (n.type == CertExtensions::kRfc822Name)
            out.push_back(n.value);
    for (const std::vector<DistinguishedName::Attr>& rdn : x.subjectName().m_rdns)
        for (const DistinguishedName::Attr& a : rdn)
            if (a.oid == kOidEmailAddress && !a.hexForm)
                out.push_back(a.value);
    return out;
}

// One mailbox: the local part byte for byte, the domain without regard to
// case (RFC 5321 2.4), both by length and bytes.
bool sameMailbox(const std::string& a, const char* b, unsigned bLen)
{
    std::string other(b, bLen);
    // The last @ separates the parts, because a quoted local part may itself contain one. Equal
    // positions and equal total sizes also mean equal domain lengths, so the loop below cannot run
    // past either string.
    size_t at = a.rfind('@'), otherAt = other.rfind('@');
    if (at == std::string::npos || otherAt == std::string::npos || at != otherAt || a.size() != other.size())
        return false;
    if (a.compare(0, at, other, 0, at) != 0)
        return false;
    for (size_t i = at; i < a.size(); ++i) {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)other[i];
        // Case is ignored only when both bytes are ASCII; bytes from 0x80 up must be identical, so
        // the locale's tolower has no say over them.
        if (x != y && !(x < 0x80 && y < 0x80 && std::tolower(x) == std::tolower(y)))
            return false;
    }
    return true;
}

// The address of the mailbox in a From or Sender field; empty when none.
void fieldAddress(MimeMessage2& mime, const char* field, StringBuffer& out, LogBase& log)
{
    out.clear();
    _vnEmailAddress a;
    if (mime.getFirstEmailAddress(field, a, log))
        out.append(a.m_address);
}

}  // namespace

// RFC 8550 3: the From or Sender address is one of the addresses in each
// signer's certificate. A certificate without addresses is not held to
// it.
bool Email2::sendersMatchSigners(MimeMessage2& mime, ExtPtrArray& signers, LogBase& log)
{
    StringBuffer from, sender;
    fieldAddress(mime, "From", from, log);
    fieldAddress(mime, "Sender", sender, log);
    bool ok = true;
    for (int i = 0; i < signers.getSize(); ++i) {
        Certificate* c = CertificateHolder::getNthCert(signers, i, log);
        if (!c)
            continue;
        std::vector<std::string> addrs = certAddresses(c->x509());
        // Starting from true for an empty list is what exempts certificates without addresses. If
        // both header fields are empty, a certificate that has addresses fails.
        bool match = addrs.empty();
        for (const std::string& a : addrs)
            match = match || (from.getSize() && sameMailbox(a, from.getString(), from.getSize())) ||
                    (sender.getSize() && sameMailbox(a, sender.getString(), sender.getSize()));
        if (match)
            continue;
        log.LogError("Neither the From nor the Sender address is an address of the signer's certificate.");
        log.LogDataSb("fromAddress", from);
        if (sender.getSize())
            log.LogDataSb("senderAddress", sender);
        for (const std::string& a : addrs)
            log.LogData("certAddress", a.c_str());
        XString subject;
        c->getSubjectDN_noTags(subject, log);
        log.LogDataX("signer", subject);
        // Keeps looping instead of returning, so that every signer that does not match is logged.
        ok = false;
    }
    return ok;
}

// Removes the security layers from mime and records the outcome on node. The certificates are
// moved out of the local info object, so node's lists own what they receive and info keeps the
// rest.
void Email2::unwrapLayers(MimeMessage2& mime, Email2& node, SystemCerts& certs, LogBase& log)
{
    LogContextExitor uctx(log, "unwrapSecurity");
    if (log.m_verbose) {
        // Verbose mode logs these two fields as they stand before any layer is removed.
        StringBuffer v;
        if (mime.getHeaderFieldUtf8("From", v, log) && v.getSize())
            log.LogDataSb("FromHeader", v);
        v.clear();
        if (mime.getHeaderFieldUtf8("To", v, log) && v.getSize())
            log.LogDataSb("ToHeader", v);
    }
    UnwrapInfo info;
    mime.unwrapSecurity3(info, certs, log);
    node.m_wasUnwrapped = info.m_foundSecurity;
    node.m_allSignaturesValid = info.m_allSigsValid;
    node.m_allDataDecrypted = info.m_allDecrypted;
    node.m_numSigned = info.m_numSigned;
    node.m_numEncrypted = info.m_numEncrypted;
    node.m_signedWhole = info.m_topSigned;
    // The lists are emptied first, so that they describe this run only.
    node.m_signedBy.removeAllObjects();
    node.m_encryptedBy.removeAllObjects();
    // The signers of the message are those whose signatures cover it
    // whole; a signed part names only its own.
    for (int i = 0; i < info.m_numTopSigners && info.m_signerCerts.getSize(); ++i)
        node.m_signedBy.appendPtr(info.m_signerCerts.removeAt(0));
    node.m_encryptedBy.transferPtrs(info.m_decryptCerts);
    // Must follow the move above, since it reads node's signer list. It can only turn a valid
    // result into an invalid one, and it is skipped when no signature covers the whole message.
    if (info.m_topSigned && node.m_allSignaturesValid && !sendersMatchSigners(mime, node.m_signedBy, log))
        node.m_allSignaturesValid = false;
    if (info.m_foundSecurity) {
        if (info.m_numSigned && info.m_numEncrypted)
            log.LogInfo("A signed and encrypted email was received");
        else if (info.m_numSigned)
            log.LogInfo("A digitally signed email was received");
        else if (info.m_numEncrypted)
            log.LogInfo("An encrypted email was received");
        // This summary reads info and so reports the signature checks alone; an address mismatch
        // has already logged its own error.
        if (!info.m_allSigsValid)
            log.LogError("Not all signatures were valid");
        else if (info.m_numSigned)
            log.LogInfo("All signatures are valid");
        if (!info.m_allDecrypted)
            log.LogError("Not all data was decrypted");
        else if (info.m_numEncrypted)
            log.LogInfo("All data successfully decrypted");
        if (info.m_numSigned)
            log.LogDataLong("num_parts_signed", info.m_numSigned);
        if (info.m_numEncrypted)
            log.LogDataLong("num_parts_encrypted", info.m_numEncrypted);
    }
}

// The MIME object is only an intermediate step and is deleted once the tree is built. Null means
// that either the XML or the tree could not be produced.
Email2* Email2::createFromEmailXml(const StringBuffer& xml, bool unwrap, CryptoSettings2& cs, SystemCerts& certs,
                                   LogBase& log)
{
    MimeMessage2* m = MimeMessage2::createMimeFromXml(xml, "mime_message", true, log);
    if (!m)
        return nullptr;
    Email2* e = createFromMimeObject2(*m, true, unwrap, cs, log, certs);
    delete m;
    return e;
}

// Only a failure to read the XML gives false. A message that cannot be turned into a tree is
// skipped, so trees may gain fewer entries than the XML has messages, and positions need not
// correspond.
bool Email2::createListFromEmailXml(const StringBuffer& xml, ExtPtrArray& trees, CryptoSettings2& cs,
                                    SystemCerts& certs, LogBase& log)
{
    ExtPtrArray mimes;
    mimes.m_ownsObjects = true;
    if (!MimeMessage2::createMultipleFromXml(xml, "mime_message", mimes, true, log))
        return false;
    for (int i = 0; i < mimes.getSize(); ++i) {
        MimeMessage2* m = static_cast<MimeMessage2*>(mimes.elementAt(i));
        if (!m)
            continue;
        // Security layers are always unwrapped here, whereas createFromEmailXml leaves that choice
        // to its caller.
        Email2* e = createFromMimeObject2(*m, true, true, cs, log, certs);
        // The list takes over the tree only when the append succeeds; otherwise it must be deleted
        // here or it would leak.
        if (e && !trees.appendObject(e))
            delete e;
    }
    return true;
}
