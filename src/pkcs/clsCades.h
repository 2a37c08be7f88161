// The CAdES options of a signing object: whether new PKCS#7 signatures get
// the signing-certificate attribute, and the signature policy (OID, URI and
// the base64 hash of the policy document) they name.
#pragma once

#include "core/XString.h"

class _clsCades {
public:
    _clsCades();
    virtual ~_clsCades();

    bool get_CadesEnabled() const { return m_cadesEnabled; }
    void put_CadesEnabled(bool on) { m_cadesEnabled = on; }
    void get_CadesSigPolicyHash(XString& out) { out.copyFromX(m_cadesSigPolicyHash); }
    void put_CadesSigPolicyHash(XString& v) { m_cadesSigPolicyHash.copyFromX(v); }
    void get_CadesSigPolicyId(XString& out) { out.copyFromX(m_cadesSigPolicyId); }
    void put_CadesSigPolicyId(XString& v) { m_cadesSigPolicyId.copyFromX(v); }
    void get_CadesSigPolicyUri(XString& out) { out.copyFromX(m_cadesSigPolicyUri); }
    void put_CadesSigPolicyUri(XString& v) { m_cadesSigPolicyUri.copyFromX(v); }

    bool m_cadesEnabled;
    XString m_cadesSigPolicyId;
    XString m_cadesSigPolicyUri;
    XString m_cadesSigPolicyHash;
};
