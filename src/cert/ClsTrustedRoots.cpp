/*
 * Collects trusted root certificates in a list of its own and, on request, makes them the
 * process-wide roots. Single certificates and PEM bundles both go through addUnique, which keeps
 * the list free of duplicates. Loading changes only this list; Activate hands it to TrustedRoots
 * and Deactivate empties the process-wide set. A bundle is read tolerantly: damaged blocks are
 * counted and skipped, and only a failure to store a certificate stops the load.
 */
#include "cert/ClsTrustedRoots.h"

#include <new>

#include "cert/Certificate.h"
#include "cert/ClsCert.h"
#include "cert/Der.h"
#include "cert/TrustedRoots.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "frame/api/VnSettings.h"
#include "pkcs/PemCoder.h"

ClsTrustedRoots::ClsTrustedRoots() { m_certs.m_ownsObjects = true; }

ClsTrustedRoots::~ClsTrustedRoots() {}

ClsTrustedRoots* ClsTrustedRoots::createNewCls() { return new (std::nothrow) ClsTrustedRoots(); }

int ClsTrustedRoots::get_NumCerts()
{
    CritSecExitor lock(this);
    return m_certs.getSize();
}

// Duplicates are found by comparing whole DER encodings, so two certificates with the same subject
// but different bytes are both kept. A duplicate returns true with added false; false means the
// holder could not be made or stored. cert must not be null.
bool ClsTrustedRoots::addUnique(Certificate* cert, bool& added, LogBase& log)
{
    added = false;
    for (int i = 0; i < m_certs.getSize(); ++i) {
        Certificate* c = CertificateHolder::getNthCert(m_certs, i, log);
        if (c && c->getDer().equals(cert->getDer()))
            return true;
    }
    if (!CertificateHolder::appendNewCertHolder(cert, m_certs, log))
        return false;
    added = true;
    return true;
}

bool ClsTrustedRoots::AddCert(ClsCert& cert)
{
    return runMethod("AddCert", [&](LogBase& log) {
        Certificate* c = cert.getCertificateDoNotDelete();
        if (!c) {
            log.LogError("No certificate");
            return false;
        }
        XString dn;
        c->getSubjectDN(dn, log);
        log.LogDataX("subjectDN", dn);
        bool added = false;
        if (!addUnique(c, added, log))
            return false;
        if (!added)
            log.LogInfo("The certificate is already in the list.");
        log.LogDataLong("numCerts", m_certs.getSize());
        return true;
    });
}

namespace {

// The certificate of a PEM block's DER. A TRUSTED CERTIFICATE body is the
// certificate followed by OpenSSL's trust settings: only the first TLV is
// the certificate.
Certificate* certFromBlock(const PemCoder& pem, LogBase& log)
{
    DataBuffer der;
    if (!pem.getPemBody(der) || der.getSize() == 0)
        return nullptr;
    unsigned n = der.getSize();
    if (pem.m_label.equals("TRUSTED CERTIFICATE")) {
        DerTlv tlv;
        const char* err = nullptr;
        // An indefinite length does not say where the certificate ends, so the settings behind it
        // could not be cut off; such a block is refused.
        if (!Der::parseTlv(der.getData2(), n, tlv, err) || tlv.indefinite)
            return nullptr;
        // Added in 64 bits so that a huge length cannot wrap: 4 + 4294967295 gives 4294967299 and
        // is refused below, where 32 bits would give 3. In a good block of 1040 bytes with a
        // 4-byte header and 1000 bytes of content, n becomes 1004 and the last 36 bytes are left
        // out.
        unsigned long long whole = (unsigned long long)tlv.headerLen + tlv.contentLen;
        if (whole > n)
            return nullptr;
        n = (unsigned)whole;
    }
    return Certificate::createFromDer_refcount1(der.getData2(), n, log);
}

// The first damaged blocks are named in the log; the rest only counted.
void logSkipped(LogBase& log, const char* why, int blockIndex, int& skipped)
{
    // The count goes up first, so skips 1 to 10 are logged and the 11th is only counted.
    if (++skipped <= 10) {
        log.LogInfo(why);
        log.LogDataLong("block", blockIndex);
    }
}

bool isCertLabel(const StringBuffer& label)
{
    return label.equals("CERTIFICATE") || label.equals("TRUSTED CERTIFICATE") || label.equals("X509 CERTIFICATE");
}

}  // namespace

// Returns the number of certificates read, counting those already in the list, or -1 when memory
// fails; certificates added before that stay. skipped is added to, not reset, so the caller sets
// it to zero.
int ClsTrustedRoots::addPemBundle(std::string_view text, int& skipped, LogBase& log)
{
    static const std::string_view kBegin("-----BEGIN"), kEnd("-----END");
    constexpr size_t npos = std::string_view::npos;
    int loaded = 0, blockIndex = 0;
    // Each block is cut out of the text before PemCoder reads it, and every
    // search starts where the last one of its kind ended: a file of many
    // damaged blocks costs one pass, not one pass per block.
    size_t begin = text.find(kBegin);
    size_t end = npos;
    bool endKnown = false;
    LogNull nolog;
    while (begin != npos) {
        ++blockIndex;
        size_t next = text.find(kBegin, begin + 1);
        // The END position is searched again only once it lies behind the current BEGIN. When no
        // END is left, end stays npos and the rest of the text is not searched for it again.
        if (!endKnown || (end != npos && end < begin)) {
            end = text.find(kEnd, begin + kBegin.size());
            endKnown = true;
        }
        // An END beyond the next BEGIN belongs to a later block. With BEGIN at 0 and 100 and the
        // only END at 300, block 1 is skipped because 100 < 300; block 2 then reuses 300 without a
        // new search and is cut out.
        if (end == npos || (next != npos && next < end)) {
            logSkipped(log, "Skipped a PEM block that has no END line.", blockIndex, skipped);
            begin = next;
            continue;
        }
        // The cut includes the rest of the END line, label and dashes, which PemCoder needs. A
        // last line without a line break runs to the end of the text.
        size_t lineEnd = text.find_first_of("\r\n", end);
        if (lineEnd == npos)
            lineEnd = text.size();
        StringBuffer one;
        if (!one.appendN(text.data() + begin, (unsigned)(lineEnd - begin)))
            return -1;
        // Moved on before the block is parsed, so each continue below goes to the next block
        // instead of repeating this one.
        begin = next;
        PemCoder pem;
        if (!pem.loadPemSb(one, nolog)) {
            logSkipped(log, "Skipped a PEM block with a broken BEGIN or END line.", blockIndex, skipped);
            continue;
        }
        // Intact blocks of other kinds, such as keys, are passed over without being counted as
        // skipped.
        if (!isCertLabel(pem.m_label))
            continue;
        // Why a block does not parse is told for the ones named in the log.
        LogBase& detail = skipped < 10 ? log : static_cast<LogBase&>(nolog);
        // skipped does not include this block yet, so below 10 here matches the blocks that
        // logSkipped will still name.
        LogContextExitor ctx(detail, "certBlock");
        Certificate* c = certFromBlock(pem, detail);
        if (!c) {
            logSkipped(log, "Skipped a certificate block that does not parse.", blockIndex, skipped);
            continue;
        }
        bool added = false;
        bool ok = addUnique(c, added, log);
        // The list has its own reference by now, or had the certificate already; ours is returned
        // before the result is checked.
        c->decRefCount();
        if (!ok)
            return -1;
        ++loaded;
    }
    return loaded;
}

bool ClsTrustedRoots::LoadCaCertsPem(XString& path)
{
    return runMethod("LoadCaCertsPem", [&](LogBase& log) {
        log.LogDataX("path", path);
        DataBuffer raw;
        if (!raw.loadFileX(path, &log)) {
            log.LogError("Failed to read the PEM file.");
            return false;
        }
        int skipped = 0;
        int loaded = addPemBundle(
            std::string_view(reinterpret_cast<const char*>(raw.getData2()), raw.getSize()), skipped, log);
        if (loaded < 0)
            return false;
        log.LogDataLong("numLoaded", loaded);
        if (skipped)
            log.LogDataLong("numSkipped", skipped);
        // Duplicates count as loaded, so reading the same file twice succeeds both times; this
        // error means that no block gave a certificate.
        if (loaded == 0) {
            log.LogError("The file holds no certificate.");
            return false;
        }
        log.LogDataLong("numCerts", m_certs.getSize());
        return true;
    });
}

ClsCert* ClsTrustedRoots::GetCert(int index)
{
    return runMethodFrame("GetCert", false, [&](LogBase& log) -> ClsCert* {
        log.LogDataLong("index", index);
        Certificate* cert = CertificateHolder::getNthCert(m_certs, index, log);
        if (!cert) {
            log.LogError("Index out of range.");
            return nullptr;
        }
        return ClsCert::createFromCert(cert, log);
    });
}

bool ClsTrustedRoots::Activate()
{
    return runMethod("Activate", [&](LogBase& log) {
        log.LogDataLong("numCerts", m_certs.getSize());
        // An empty list is refused, so Activate cannot be used to clear the process-wide roots;
        // that is what Deactivate is for.
        if (m_certs.getSize() == 0) {
            log.LogError("There are no certificates to activate.");
            return false;
        }
        if (!TrustedRoots::replaceAll(m_certs, log)) {
            if (TrustedRoots::isFinalized())
                log.LogError("The process-wide trusted roots were freed (VnSettings::cleanupMemory).");
            return false;
        }
        return true;
    });
}

bool ClsTrustedRoots::Deactivate()
{
    return runMethod("Deactivate", [&](LogBase& log) {
        log.LogDataLong("numRootsBefore", TrustedRoots::getNumRoots());
        // This removes the process-wide roots whichever object activated them. The list in this
        // object stays and can be activated again.
        TrustedRoots::removeAll();
        return true;
    });
}

// The setting is a static of VnSettings, not a member: changing it through one object changes it
// for all, and it takes effect without Activate.
bool ClsTrustedRoots::get_TrustSystemCaRoots() { return VnSettings::m_trustSystemCaRoots; }

void ClsTrustedRoots::put_TrustSystemCaRoots(bool trust) { VnSettings::m_trustSystemCaRoots = trust; }
