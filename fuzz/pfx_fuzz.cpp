// libFuzzer target for the PKCS#12 reader: any bytes as a PFX, opened with
// the password "pw" (the seeds' password) and with the empty password, into
// a certificate store as the public classes open it (MAC, safes, encrypted
// and plain bags, certificates and their keys); every certificate that
// loads is read (DN text, names, validity) and its key matched.
//
// The first byte chooses: bit 0 drops the MacData before loading, so the
// mutations reach the bags behind a MAC they would break; bit 1 opens the
// PFX through the public certificate object instead. Inputs whose MAC or
// bag encryption asks for more than 2048 iterations are skipped
// (pbe_iterations.h). Nothing may crash, hang or leak.
#include <cstddef>
#include <cstdint>

#include "cert/Asn1.h"
#include "cert/Certificate.h"
#include "cert/ClsCert.h"
#include "cert/SystemCerts.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "pbe_iterations.h"

namespace {

// The PFX without its third element (MacData); the bytes as given when they
// do not decode.
void dropMacData(DataBuffer& pfx)
{
    LogNull log;
    unsigned used = 0;
    Asn1Owner root(Asn1::DecodeToAsn(pfx.getData2(), pfx.getSize(), used, log));
    if (!root || root->numAsnParts() < 3)
        return;
    Asn1Owner mac(root->removePart(2));
    DataBuffer out;
    if (root->EncodeToDer(out, false, log)) {
        pfx.clear();
        pfx.append(out);
    }
}

void readCert(Certificate* c, LogBase& log)
{
    XString s;
    c->getSubjectDN(s, log);
    c->getIssuerDN(s, log);
    c->getSubjectDN_noTags(s, log);
    c->getSubjectPart("CN", s, log);
    c->getSerialNumber(s, log);
    StringBuffer sb;
    c->getEmailAddress(sb);
    c->x509().isCertExpired(log);
    if (c->hasPrivateKey(false, log)) {
        DataBuffer key;
        bool elsewhere = false;
        if (c->getPrivateKeyAsDER(key, elsewhere, log))
            c->privateKeyMatches(key, log);
    }
}

void openInStore(const DataBuffer& pfx, const char* password)
{
    LogNull log;
    SystemCerts* store = SystemCerts::createWithRefcount1();
    if (!store)
        return;
    CertificateHolder* first = nullptr;
    if (store->addPfxSource(pfx, password, &first, log)) {
        for (int i = 0; i < store->getNumCerts(); ++i)
            if (Certificate* c = store->getCert(i)) {
                readCert(c, log);
                c->decRefCount();
            }
    }
    delete first;
    store->decRefCount();
}

void openInCertObject(DataBuffer& pfx, const char* password)
{
    ClsCert* cert = ClsCert::createNewCls();
    if (!cert)
        return;
    XString pw, s;
    pw.setFromUtf8(password);
    if (cert->LoadPfxData(pfx, pw)) {
        cert->get_SubjectDN(s);
        cert->get_IssuerDN(s);
        cert->get_ValidFromStr(s);
        cert->get_ValidToStr(s);
        cert->get_HasPrivateKey();
        cert->ExportCertPem(s);
    }
    cert->decRefCount();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 18) || vfuzz::asksForManyIterations(data + 1, size - 1))
        return 0;
    const uint8_t sel = data[0];
    DataBuffer pfx;
    pfx.append(data + 1, (unsigned)(size - 1));
    if (sel & 1)
        dropMacData(pfx);
    for (const char* password : { "pw", "" }) {
        if (sel & 2)
            openInCertObject(pfx, password);
        else
            openInStore(pfx, password);
    }
    return 0;
}
