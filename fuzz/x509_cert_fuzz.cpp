// libFuzzer target for the certificate reader: any bytes as the public
// certificate object loads them (DER, PEM, base64 DER), then everything the
// name and extension decoders give: subject and issuer DN text (both
// orders, values only, single parts), the DN text read back into DER,
// subjectAltName entries and the host-name match, validity, extensions,
// the self-signature check and the PEM and base64 exports.
//
// The first byte chooses: bit 0 hands the rest over as PEM text (the body
// base64-encoded between CERTIFICATE lines), else as it stands. Nothing may
// crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cert/Certificate.h"
#include "cert/ClsCert.h"
#include "cert/DistinguishedName.h"
#include "cert/VornX509.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"

namespace {

void readDn(const DistinguishedName& dn, LogBase& log)
{
    StringBuffer text, values, part;
    dn.toDnString(text, log);
    dn.toDnText(true, part);
    dn.toValuesOnly(values);
    for (const char* name : { "CN", "O", "OU", "C", "E", "DC", "2.5.4.45" })
        dn.getPart(name, part);
    // The text form names a Name again; what it names need not be the same
    // bytes (string types are chosen anew), but it must read.
    DataBuffer der;
    if (DistinguishedName::stringToDer(text.getString(), der, log)) {
        DistinguishedName back;
        if (back.loadDnDer(der, log))
            back.toDnString(part, log);
    }
}

void readX509(const VornX509& x, LogBase& log)
{
    StringBuffer s;
    for (bool subject : { true, false })
        for (bool alt : { false, true })
            x.getDN(subject, alt, s, log);
    readDn(x.subjectName(), log);
    readDn(x.issuerName(), log);
    x.get_SerialNumber(s);
    x.getSha1Thumbprint(s);
    x.isIssuerSelf(log);
    x.isCertExpired(log);
    x.isExpiredAt(x.notBefore());
    x.isCA();
    std::vector<std::string> dns;
    std::vector<DataBuffer*> ips;
    x.getSubjectAltNames(dns, ips);
    for (DataBuffer* ip : ips)
        delete ip;
    for (const char* host : { "localhost", "a.wild.test", "127.0.0.1", "::1" })
        x.matchesHostName(host, log);
    DataBuffer der;
    for (const VornX509::Extension& e : x.extensions())
        x.getExtensionDerDataByOid(e.oid.c_str(), der, log);
    x.get_PublicKey(der, log);
    x.verifyCertSignature(nullptr, log);
    x.logCertInfo(log);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 18))
        return 0;
    DataBuffer in;
    if (data[0] & 1) {
        DataBuffer body;
        body.append(data + 1, (unsigned)(size - 1));
        StringBuffer b64;
        body.encodeDB("base64", b64);
        in.appendStr("-----BEGIN CERTIFICATE-----\r\n");
        in.appendStr(b64.getString());
        in.appendStr("\r\n-----END CERTIFICATE-----\r\n");
    }
    else {
        in.append(data + 1, (unsigned)(size - 1));
    }
    ClsCert* cert = ClsCert::createNewCls();
    if (!cert)
        return 0;
    if (cert->LoadFromBinary(in)) {
        XString s;
        cert->get_SubjectDN(s);
        cert->get_IssuerDN(s);
        cert->get_SubjectCN(s);
        cert->get_SubjectO(s);
        cert->get_IssuerCN(s);
        cert->get_SerialNumber(s);
        cert->get_Sha1Thumbprint(s);
        cert->get_ValidFromStr(s);
        cert->get_ValidToStr(s);
        cert->get_Expired();
        cert->get_SelfSigned();
        cert->GetEncoded(s);
        cert->ExportCertPem(s);
        LogNull log;
        if (Certificate* c = cert->getCertificateDoNotDelete()) {
            readX509(c->x509(), log);
            StringBuffer email;
            c->getEmailAddress(email);
        }
    }
    cert->decRefCount();
    return 0;
}
