// Loading from the e-mail XML form (through the MIME XML reader) and the
// removal of S/MIME layers met while loading, with their outcome recorded.
#include "cert/SystemCerts.h"
#include "core/ExtPtrArray.h"
#include "crypto/CryptoSettings2.h"
#include "email/Email2.h"
#include "frame/LogBase.h"
#include "mime/MimeMessage2.h"
#include "mime/UnwrapInfo.h"

void Email2::unwrapLayers(MimeMessage2& mime, Email2& node, SystemCerts& certs, LogBase& log)
{
    LogContextExitor uctx(log, "unwrapSecurity");
    if (log.m_verbose) {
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
    node.m_signedBy.removeAllObjects();
    node.m_encryptedBy.removeAllObjects();
    node.m_signedBy.transferPtrs(info.m_signerCerts);
    node.m_encryptedBy.transferPtrs(info.m_decryptCerts);
    if (info.m_foundSecurity) {
        if (info.m_numSigned && info.m_numEncrypted)
            log.LogInfo("A signed and encrypted email was received");
        else if (info.m_numSigned)
            log.LogInfo("A digitally signed email was received");
        else if (info.m_numEncrypted)
            log.LogInfo("An encrypted email was received");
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
        Email2* e = createFromMimeObject2(*m, true, true, cs, log, certs);
        if (e && !trees.appendObject(e))
            delete e;
    }
    return true;
}
