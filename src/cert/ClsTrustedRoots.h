// The object behind the public TrustedRoots class: a list of root
// certificates the application trusts, which Activate makes the
// process-wide trusted roots (TrustedRoots) that TLS server verification
// completes chains to.
#pragma once

#include <string_view>

#include "core/ExtPtrArray.h"
#include "frame/ClsBase.h"

class Certificate;
class ClsCert;
class LogBase;
class XString;

class ClsTrustedRoots : public ClsBase {
public:
    ClsTrustedRoots();
    ~ClsTrustedRoots() override;
    ClsTrustedRoots(const ClsTrustedRoots&) = delete;
    ClsTrustedRoots& operator=(const ClsTrustedRoots&) = delete;

    // One reference, owned by the caller; null when memory is exhausted.
    static ClsTrustedRoots* createNewCls();

    int get_NumCerts();
    // Adds the certificate unless one with the same DER is held; false with
    // "No certificate" for an empty certificate object.
    bool AddCert(ClsCert& cert);
    // Every CERTIFICATE (also TRUSTED and X509 CERTIFICATE) block of a PEM
    // file. A block that does not parse, or has no END line, is logged and
    // skipped; false when the file cannot be read or no certificate loads.
    bool LoadCaCertsPem(XString& path);
    // The certificates of PEM text (as LoadCaCertsPem reads a file's) added
    // to the list; the number of certificate blocks loaded (duplicates
    // included), -1 when memory fails. skipped counts the damaged blocks.
    int addPemBundle(std::string_view text, int& skipped, LogBase& log);
    // Certificate index as a new certificate object owned by the caller;
    // null with "Index out of range." past the last.
    ClsCert* GetCert(int index);

    // Replaces the process-wide trusted roots with this list in one step;
    // false (the process-wide list untouched) for an empty list or once the
    // library's tables are freed.
    bool Activate();
    // Empties the process-wide trusted roots.
    bool Deactivate();

    // The process-wide VnSettings::m_trustSystemCaRoots.
    bool get_TrustSystemCaRoots();
    void put_TrustSystemCaRoots(bool trust);

private:
    // Adds cert (one reference taken) unless the same DER is held already;
    // added says which. False when memory fails.
    bool addUnique(Certificate* cert, bool& added, LogBase& log);

    // CertificateHolder elements, owned.
    ExtPtrArray m_certs;
};
