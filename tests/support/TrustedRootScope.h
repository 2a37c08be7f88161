// Trusts the certificates of a PEM file as process-wide roots for the life
// of the object: only the trusted-root list anchors a server's chain.
// Header-only.
#pragma once

#include <string>

#include "cert/Certificate.h"
#include "cert/SystemCerts.h"
#include "cert/TrustedRoots.h"
#include "core/XString.h"
#include "frame/LogBase.h"

namespace vorntest {

class TrustedRootScope {
public:
    // False from ok() when the file gave no certificate.
    TrustedRootScope(const std::string& pemPath, LogBase& log)
    {
        SystemCertsHolder h;
        XString path, none;
        path.setFromUtf8(pemPath.c_str());
        if (!h.getSystemCertsPtr() || !h.getSystemCertsPtr()->addPemSource(path, none, nullptr, log))
            return;
        for (int i = 0; i < h.getSystemCertsPtr()->getNumCerts(); ++i) {
            Certificate* c = h.getSystemCertsPtr()->getCert(i);
            if (c && TrustedRoots::addCertificate(c, log))
                ++m_count;
            if (c)
                c->decRefCount();
        }
    }
    ~TrustedRootScope() { TrustedRoots::removeAll(); }
    TrustedRootScope(const TrustedRootScope&) = delete;
    TrustedRootScope& operator=(const TrustedRootScope&) = delete;

    bool ok() const { return m_count > 0; }

private:
    int m_count = 0;
};

}  // namespace vorntest
