#include "cert/CertRootIndex.h"

#include "cert/Certificate.h"
#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/HashMap.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "pkcs/PemCoder.h"

bool CertRootIndex::addCert(ExtPtrArray& roots, HashMap& index, Certificate* cert, LogBase& log)
{
    if (!cert)
        return false;
    StringBuffer dn;
    cert->x509().getDN(true, false, dn, log);
    ExtPtrArray* same = static_cast<ExtPtrArray*>(index.hashLookupSb(dn));
    if (same) {
        for (int i = 0; i < same->getSize(); ++i) {
            Certificate* c = CertificateHolder::getNthCert(*same, i, log);
            if (c && c->getDer().equals(cert->getDer()))
                return true;
        }
    }
    else {
        same = ExtPtrArray::createNewObject();
        if (!same || !index.hashInsertSb(dn, same)) {
            delete same;
            return false;
        }
    }
    CertificateHolder* h = CertificateHolder::createFromCert(cert, log);
    if (!h)
        return false;
    if (!roots.appendObject(h)) {
        delete h;
        return false;
    }
    return same->appendPtr(h);
}

Certificate* CertRootIndex::find(HashMap& index, const StringBuffer& dn, const DataBuffer* der)
{
    ExtPtrArray* same = static_cast<ExtPtrArray*>(index.hashLookupSb(dn));
    if (!same)
        return nullptr;
    LogNull nolog;
    for (int i = 0; i < same->getSize(); ++i) {
        Certificate* c = CertificateHolder::getNthCert(*same, i, nolog);
        if (c && (!der || c->getDer().equals(*der))) {
            c->incRefCount();
            return c;
        }
    }
    return nullptr;
}

int CertRootIndex::addPemFile(ExtPtrArray& roots, HashMap& index, const char* path, LogBase& log)
{
    StringBuffer text;
    DataBuffer raw;
    if (!raw.loadFileUtf8(path, nullptr))
        return 0;
    text.append(raw);
    int added = 0;
    unsigned pos = 0;
    LogNull nolog;
    PemCoder pem;
    while (pem.nextBlock(text.getString(), pos, nolog)) {
        if (!pem.m_label.equals("CERTIFICATE") && !pem.m_label.equals("TRUSTED CERTIFICATE"))
            continue;
        DataBuffer der;
        pem.getPemBody(der);
        Certificate* c = Certificate::createFromDer_refcount1(der.getData2(), der.getSize(), nolog);
        if (!c)
            continue;
        if (addCert(roots, index, c, log))
            ++added;
        c->decRefCount();
    }
    return added;
}

void CertRootIndex::clear(ExtPtrArray& roots, HashMap& index)
{
    index.hashClear();
    roots.removeAllObjects();
}
