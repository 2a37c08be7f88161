#include "cert/ClsXmlCertVault.h"

#include <new>

#include "cert/ClsCert.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"

ClsXmlCertVault::ClsXmlCertVault() {}

ClsXmlCertVault::~ClsXmlCertVault() {}

ClsXmlCertVault* ClsXmlCertVault::createNewCls() { return new (std::nothrow) ClsXmlCertVault(); }

int ClsXmlCertVault::get_NumCerts()
{
    CritSecExitor lock(this);
    return m_mgr.getNumCerts();
}

bool ClsXmlCertVault::AddCert(ClsCert& cert)
{
    return runMethod("AddCert", [&](LogBase& log) {
        Certificate* c = cert.getCertificateDoNotDelete();
        if (!c) {
            log.LogError("No certificate");
            return false;
        }
        return m_mgr.addCertificate(c, log);
    });
}

bool ClsXmlCertVault::AddPfxFile(XString& path, XString& password)
{
    return runMethod("AddPfxFile", [&](LogBase& log) {
        password.secure = true;
        log.LogDataX("path", path);
        DataBuffer pfx;
        if (!pfx.loadFileX(path, &log)) return false;
        return m_mgr.addPfx(pfx, password.getUtf8(), log);
    });
}
