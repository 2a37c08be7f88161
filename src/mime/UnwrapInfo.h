// The record of one S/MIME unwrapping run over a MIME tree: whether any
// signed or enveloped layer was met, whether every signature verified and
// every envelope opened, how many of each were met, the signer certificates
// with their signing times and the certificates whose keys opened the
// envelopes. The record owns its lists; the runs never clear them.
#pragma once

#include "core/ExtPtrArray.h"
#include "core/ExtPtrArraySb.h"

class UnwrapInfo {
public:
    UnwrapInfo();
    virtual ~UnwrapInfo();

    UnwrapInfo(const UnwrapInfo&) = delete;
    UnwrapInfo& operator=(const UnwrapInfo&) = delete;

    // Deletes every entry of the three lists.
    void clearLists();
    // found false, all valid and all decrypted true, counts 0, nothing of
    // the top entity signed, the run at the top entity.
    void resetFlags();

    // Enveloped layers are not decrypted, signatures only verified.
    bool m_verifyOnly;
    bool m_foundSecurity;
    bool m_allSigsValid;
    bool m_allDecrypted;
    int m_numSigned;
    int m_numEncrypted;
    // A signed layer covers the top entity the run started at (after any
    // enveloping layer): the message as a whole is signed, not just one
    // part of it. The signer certificates of such layers come first in
    // m_signerCerts, m_numTopSigners of them.
    bool m_topSigned;
    int m_numTopSigners;
    // The entity being unwrapped is the top entity or what its layers
    // carried; false while the run is inside a sub-part.
    bool m_atTop;
    // CertificateHolder, owned; one signing-time text per entry (empty when
    // the signer gave none).
    ExtPtrArray m_signerCerts;
    ExtPtrArraySb m_signingTimes;
    // CertificateHolder, owned.
    ExtPtrArray m_decryptCerts;
};
