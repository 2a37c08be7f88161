// S/MIME unwrapping: multipart/signed, opaque signed-data and enveloped
// layers are verified or decrypted and replaced in place by the entity they
// carry, with the outcome recorded in an UnwrapInfo. Also the small
// conversions the e-mail tree uses (HTML body, AppleDouble, uuencode).
#include <cstring>
#include <new>

#include "cert/Certificate.h"
#include "cert/SystemCerts.h"
#include "core/XString.h"
#include "encoding/ContentCoding.h"
#include "encoding/Uu.h"
#include "frame/LogBase.h"
#include "io/MemoryDataSource.h"
#include "mime/MimeMessage2.h"
#include "mime/UnwrapInfo.h"
#include "pkcs/Pkcs7.h"

namespace {

// Passes of the layer loop over one entity.
constexpr int kMaxLayerPasses = 30;

bool isSignatureType(const MimeMessage2& m)
{
    StringBuffer t(m.getContentType());
    return t.equalsIgnoreCase("application/x-pkcs7-signature") || t.equalsIgnoreCase("application/pkcs7-signature");
}

// A signed layer that cannot be taken apart is left as it is; it cannot
// be said to verify.
void signedLayerUnusable(UnwrapInfo& info)
{
    info.m_allSigsValid = false;
}

// One more signed layer; on the top entity it signs the whole message.
void countSignedLayer(UnwrapInfo& info)
{
    info.m_numSigned += 1;
    if (info.m_atTop)
        info.m_topSigned = true;
}

}  // namespace

void MimeMessage2::unwrapSecurity3(UnwrapInfo& info, SystemCerts& certs, LogBase& log)
{
    if (!isValidMime())
        return;
    info.resetFlags();
    unwrapInner2(info, certs, log, 0);
    if (info.m_numSigned > 0 && !info.m_topSigned)
        log.LogInfo("Only part of the message is signed.");
    m_modified = true;
}

void MimeMessage2::unwrapInner2(UnwrapInfo& info, SystemCerts& certs, LogBase& log, int depth)
{
    if (!isValidMime())
        return;
    LogContextExitor ctx(log, "unwrapInner2");
    StringBuffer mailer;
    bool groupWise = m_header.getMimeFieldUtf8("X-Mailer", mailer, log) && mailer.containsSubstringNoCase("GroupWise");
    if (groupWise)
        log.LogInfo("X-Mailer is GroupWise...");
    bool decryptAllowed = true;

    for (int pass = 1; pass <= kMaxLayerPasses; ++pass) {
        if (isMultipartSigned(log)) {
            log.LogInfo("Unwrapping multipart/signed...");
            unwrapMultipartSigned(info, certs, log, depth);
            if (!info.m_allSigsValid)
                return;
        } else if (isEnvelopedData(log)) {
            if (decryptAllowed) {
                log.LogInfo("Unwrapping enveloped (encrypted or signed)...");
                bool wasSigned = false;
                if (!unenvelope(info, certs, wasSigned, log, depth))
                    return;
                // GroupWise: only the first envelope of an entity is one;
                // the layers after it are signed data.
                if (groupWise)
                    decryptAllowed = false;
            } else {
                unwrapSignedData(info, certs, log, depth);
                if (!info.m_allSigsValid)
                    return;
            }
        } else if (isSignedData(log)) {
            unwrapSignedData(info, certs, log, depth);
            if (!info.m_allSigsValid)
                return;
        } else {
            if (depth >= kMaxNesting)
                return;
            // A layer met below here signs or encrypts only that part.
            bool atTop = info.m_atTop;
            info.m_atTop = false;
            for (int i = 0; i < m_parts.getSize(); ++i) {
                MimeMessage2* p = getPart(i);
                if (p && p->isValidMime())
                    p->unwrapInner2(info, certs, log, depth + 1);
            }
            info.m_atTop = atTop;
            return;
        }
    }
}

void MimeMessage2::unwrapMultipartSigned(UnwrapInfo& info, SystemCerts& certs, LogBase& log, int depth)
{
    if (!isValidMime())
        return;
    LogContextExitor ctx(log, "unwrapMultipartSigned");
    info.m_foundSecurity = true;
    countSignedLayer(info);

    if (m_parts.getSize() != 2) {
        log.LogError("unwrap multipart/signed: number of parts is not equal to 2");
        log.LogDataLong("num_parts", m_parts.getSize());
        signedLayerUnusable(info);
        return;
    }
    MimeMessage2* p0 = getPart(0);
    MimeMessage2* p1 = getPart(1);
    if (!p0 || !p1 || !p0->isValidMime() || !p1->isValidMime()) {
        log.LogError("unwrap multipart/signed -- missing subparts");
        signedLayerUnusable(info);
        return;
    }
    MimeMessage2* sig = p1;
    MimeMessage2* content = p0;
    if (isSignatureType(*p0)) {
        sig = p0;
        content = p1;
    }
    if (!isSignatureType(*sig)) {
        log.LogError("unwrap multipart/signed: unexpected content type");
        log.LogData("content_type", sig->getContentType());
        signedLayerUnusable(info);
        return;
    }

    Pkcs7 p7;
    bool platformOnly = false;
    DataBuffer der;
    der.append(sig->m_body);
    bool parsed = p7.loadPkcs7Der(der, false, nullptr, Pkcs7::kSignedData, platformOnly, certs, log);
    if (!parsed && !platformOnly) {
        log.LogError("Failed to create PKCS7 from DER.");
        signedLayerUnusable(info);
        return;
    }
    bool verified = false;
    if (parsed) {
        // The content as it stood in the received text: the parser kept it.
        const DataBuffer& signedBytes = content->m_signedData;
        if (signedBytes.getSize() != 0) {
            MemoryDataSource src;
            src.initializeMemSource(reinterpret_cast<const char*>(signedBytes.getData2()), signedBytes.getSize());
            verified = p7.verifyDetachedSignature(src, certs, log);
        } else {
            // Loaded from XML, say: nothing to verify, but the signers are
            // still known from the signature's certificates or the store.
            log.LogError("The signed part's bytes as received are not known.");
            p7.findSignerCerts(certs, log);
        }
        setSignerCerts(p7, info, log);
    }
    if (!verified) {
        log.LogError("Failed to verify detached digital signature");
        info.m_allSigsValid = false;
    }

    content->unwrapInner2(info, certs, log, depth + 1);
    // The list holds the signature part (deleted now) and the content,
    // which is lifted into this entity and then deleted.
    m_parts.removeAll();
    delete sig;
    liftInner(*content, log);
    delete content;
}

void MimeMessage2::unwrapSignedData(UnwrapInfo& info, SystemCerts& certs, LogBase& log, int depth)
{
    if (!isValidMime())
        return;
    LogContextExitor ctx(log, "unwrapSignedData");
    info.m_foundSecurity = true;
    countSignedLayer(info);

    Pkcs7 p7;
    bool platformOnly = false;
    DataBuffer der;
    der.append(m_body);
    bool parsed = p7.loadPkcs7Der(der, false, nullptr, Pkcs7::kSignedData, platformOnly, certs, log);
    if (!parsed && !platformOnly) {
        log.LogError("Failed to create PKCS7 from DER..");
        signedLayerUnusable(info);
        return;
    }
    DataBuffer content;
    bool verified = false;
    if (parsed) {
        verified = p7.verifyOpaqueSignature(content, certs, log);
        setSignerCerts(p7, info, log);
    }
    if (!verified) {
        log.LogError("Failed to verify signature (Unwrap Signed Data)");
        info.m_allSigsValid = false;
        return;
    }
    MimeMessage2* inner = createNewObject();
    if (!inner)
        return;
    StringBuffer clue;
    const char* p = reinterpret_cast<const char*>(content.getData2());
    inner->loadMimeComplete2(p ? p : "", content.getSize(), true, clue, log, false, depth);
    liftInner(*inner, log);
    delete inner;
}

bool MimeMessage2::unenvelope(UnwrapInfo& info, SystemCerts& certs, bool& wasSigned, LogBase& log, int depth)
{
    wasSigned = false;
    if (!isValidMime())
        return false;
    LogContextExitor ctx(log, "unenvelope");
    info.m_foundSecurity = true;

    Pkcs7 p7;
    bool platformOnly = false;
    DataBuffer der;
    der.append(m_body);
    if (!p7.loadPkcs7Der(der, false, nullptr, Pkcs7::kEnvelopedData, platformOnly, certs, log)) {
        log.LogError("Not PKCS7 DER");
        info.m_allDecrypted = false;
        return false;
    }
    DataBuffer content, certDer;
    bool unused = false;
    bool ok = p7.unEnvelope3(info.m_verifyOnly, certs, content, certDer, unused, wasSigned, log);
    if (!ok)
        log.LogError("Failed to unenvelope message");

    CertificateHolder* holder = nullptr;
    if (certDer.getSize() != 0)
        holder = CertificateHolder::createFromDer(certDer.getData2(), certDer.getSize(), nullptr, log);
    if (wasSigned) {
        countSignedLayer(info);
        setSignerCerts(p7, info, log);
    } else {
        info.m_numEncrypted += 1;
    }
    if (holder) {
        Certificate* c = holder->getCertPtr(log);
        if (c) {
            XString issuer, subject;
            c->getIssuerDN_noTags(issuer, log);
            c->getSubjectDN_noTags(subject, log);
            log.LogDataX("cert_issuer", issuer);
            log.LogDataX("cert_subject", subject);
        }
        info.m_decryptCerts.appendObject(holder);
    }
    if (!ok) {
        if (wasSigned)
            info.m_allSigsValid = false;
        else
            info.m_allDecrypted = false;
        return false;
    }
    log.LogDataUint32("unenvelopedDataSize", content.getSize());
    {
        LogContextExitor ctx2(log, "replaceWithUnenveloped");
        replaceEncryptedWithDecrypted(content, &info, certs, log, depth);
    }
    return true;
}

void MimeMessage2::replaceEncryptedWithDecrypted(DataBuffer& data, UnwrapInfo* info, SystemCerts& certs,
                                                 LogBase& log, int depth)
{
    if (!isValidMime())
        return;
    MimeMessage2* inner = createNewObject();
    if (!inner)
        return;
    StringBuffer name(m_name);
    if (name.endsWith(".p7m"))
        name.replaceAllOccurances(".p7m", "");
    DataBuffer text;
    DataBuffer* mime = &data;
    if (name.containsChar('.')) {
        StringBuffer type;
        getTypeFromFilename(name.getString(), type, log);
        if (type.getSize() != 0 && !type.containsSubstringNoCase("mime")) {
            log.LogInfo("Unwrapped non-MIME document.");
            log.LogDataSb("name", name);
            log.LogDataSb("contentType", type);
            // The name goes into a header line of its own making: no line
            // breaks or quotes may come with it.
            name.replaceChar5("\r\n\"", '_');
            StringBuffer h("Content-Type: ");
            h.append(type);
            h.append("\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"");
            h.append(name);
            h.append("\"\r\n\r\n");
            ContentCoding::encodeBase64_noCrLf(data.getData2(), data.getSize(), h);
            text.append(h);
            mime = &text;
        }
    }
    StringBuffer clue;
    const char* p = reinterpret_cast<const char*>(mime->getData2());
    inner->loadMimeComplete2(p ? p : "", mime->getSize(), false, clue, log, false, depth);
    if (info && inner->isSignedData(log))
        inner->unwrapSignedData(*info, certs, log, depth);
    liftInner(*inner, log);
    delete inner;
}

void MimeMessage2::liftInner(MimeMessage2& inner, LogBase& log)
{
    for (int i = 0; i < inner.m_parts.getSize(); ++i) {
        VornObject* p = inner.m_parts.elementAt(i);
        if (p)
            m_parts.appendObject(p);
    }
    inner.m_parts.removeAll();
    m_body.clear();
    m_body.takeData(inner.m_body);
    m_header.removeMimeField("content-disposition", true);
    m_header.removeMimeField("content-type", true);
    m_header.removeMimeField("content-transfer-encoding", true);
    m_header.addFrom(inner.m_header, log);
    cacheAll(0, log);
    m_modified = true;
}

void MimeMessage2::setSignerCerts(Pkcs7& p7, UnwrapInfo& info, LogBase& log)
{
    int n = p7.numSignerCerts();
    for (int i = 0; i < n; ++i) {
        Certificate* c = p7.getSignerCert_DoNotDelete(i);
        if (!c)
            continue;
        CertificateHolder* h = CertificateHolder::createFromCert(c, log);
        if (!h)
            continue;
        StringBuffer* t = StringBuffer::createNewSB();
        if (!t) {
            delete h;
            continue;
        }
        p7.getSignerTime(i, *t);
        info.m_signerCerts.appendObject(h);
        info.m_signingTimes.appendObject(t);
    }
    if (info.m_atTop)
        info.m_numTopSigners = info.m_signerCerts.getSize();
}

void MimeMessage2::unwrapSignedNoRecursion(UnwrapInfo& info, SystemCerts& certs, LogBase& log)
{
    if (!isValidMime())
        return;
    LogContextExitor ctx(log, "unwrapSignedNoRecursion");
    log.LogDataSb("contentType", m_contentType);
    if (isMultipartSigned(log)) {
        unwrapMultipartSigned(info, certs, log, 0);
    } else if (isSignedData(log)) {
        unwrapSignedData(info, certs, log, 0);
    } else if (isEnvelopedData(log)) {
        bool wasSigned = false;
        unenvelope(info, certs, wasSigned, log, 0);
    }
}

// ---- HTML body, AppleDouble, uuencode ----

MimeMessage2* MimeMessage2::getHtmlBodyObjectR(LogBase& log, int depth)
{
    if (!isMultipartAlternative() && m_parts.getSize() > 0) {
        if (depth >= kMaxNesting)
            return nullptr;
        for (int i = 0; i < m_parts.getSize(); ++i) {
            MimeMessage2* p = getPart(i);
            if (!p || !p->isValidMime())
                continue;
            if (p->isMultipartAlternative())
                return p->getHtmlBodyObjectR(log, depth + 1);
            if (p->m_contentType.containsSubstringNoCase("text/html"))
                return p;
        }
        for (int i = 0; i < m_parts.getSize(); ++i) {
            MimeMessage2* p = getPart(i);
            if (p && p->isValidMime() && p->isMultipart())
                return p->getHtmlBodyObjectR(log, depth + 1);
        }
    } else if (isMultipartAlternative()) {
        for (int i = 0; i < m_parts.getSize(); ++i) {
            MimeMessage2* p = getPart(i);
            if (p && p->isValidMime() && !p->isMultipart() && !p->m_disposition.equalsIgnoreCase("attachment") &&
                p->m_contentType.equalsIgnoreCase("text/html"))
                return p;
        }
        return nullptr;
    }
    return m_contentType.equalsIgnoreCase("text/html") ? this : nullptr;
}

MimeMessage2* MimeMessage2::getHtmlBodyObject(LogBase& log)
{
    return isValidMime() ? getHtmlBodyObjectR(log, 0) : nullptr;
}

bool MimeMessage2::getHtmlBody(DataBuffer& out, LogBase& log)
{
    if (!isValidMime())
        return false;
    MimeMessage2* e = this;
    for (int d = 0; d < kMaxNesting && !e->isMultipartAlternative() && e->getNumParts() > 0; ++d) {
        MimeMessage2* first = e->getPart(0);
        if (!first || !first->isValidMime())
            break;
        e = first;
    }
    if (!e->isMultipartAlternative()) {
        if (!e->m_contentType.equalsIgnoreCase("text/html"))
            return false;
        out.append(e->m_body);
        return true;
    }
    MimeMessage2* html = e->getHtmlBodyObjectR(log, 0);
    if (!html)
        return false;
    out.append(html->m_body);
    return true;
}

MimeMessage2* MimeMessage2::getAppleDoubleAttachment(LogBase&)
{
    if (!isValidMime() || !m_contentType.equalsIgnoreCase("multipart/appledouble") || !getPart(1))
        return nullptr;
    return static_cast<MimeMessage2*>(m_parts.removeAt(1));
}

void MimeMessage2::uuDecodeAttachment(LogBase& log)
{
    if (!isValidMime() || !m_encoding.equalsIgnoreCase("X-UUencode"))
        return;
    StringBuffer text;
    text.append(m_body);
    Uu uu;
    DataBuffer decoded;
    uu.uu_decode(text, decoded);
    m_body.clear();
    m_body.takeData(decoded);
    m_encoding.setString("base64");
    m_header.replaceMimeFieldUtf8("Content-Transfer-Encoding", "base64", log);
    m_modified = true;
}
