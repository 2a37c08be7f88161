// The object behind the public Mime class: a view of one entity of a MIME
// document held by a SharedMime. GetPart gives a second object on a
// sub-part of the same document, so changes made through either are seen
// by both. Each call takes the object's lock, then, only while it touches
// the tree, the document's lock; an entity removed through another view is
// noticed and the object starts over on a new empty document.
//
// The implementation is split along its seams: the view, loading, saving,
// structure and header fields (ClsMime.cpp), bodies, files and content
// properties (ClsMimeBody.cpp), and S/MIME (ClsMimeSmime.cpp).
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "cert/SystemCerts.h"
#include "core/ExtPtrArray.h"
#include "frame/ClsBase.h"
#include "mime/SharedMime.h"
#include "mime/UnwrapInfo.h"
#include "pkcs/clsCades.h"

class ClsCert;
class ClsCertChain;
class ClsPrivateKey;
class ClsStringArray;
class ClsXmlCertVault;
class DataBuffer;
class ProgressEvent;
class StringBuffer;
class VornSysTime;
class XString;

class ClsMime : public _clsCades, public SystemCertsHolder, public ClsBase {
public:
    ClsMime();
    ~ClsMime() override;

    ClsMime(const ClsMime&) = delete;
    ClsMime& operator=(const ClsMime&) = delete;

    // A new object on a new empty document, one reference; null when memory
    // is exhausted.
    static ClsMime* createNewCls();
    // A view of entity id of doc (one reference taken on doc).
    static ClsMime* createNewCls2(SharedMime* doc, long long id, bool useXPkcs7);

    // Gives up the document and the certificate lists, then views the root
    // of a new empty document.
    void initNew();
    void dispose();

    // ---- loading (each replaces what the object shows) ----
    bool LoadMime(XString& mimeText);
    bool LoadMimeBytes(const DataBuffer& bytes);
    bool LoadMimeFile(XString& path);
    bool loadMimeBinary(DataBuffer& bytes, LogBase& log);
    bool loadMimeSb(StringBuffer& text, LogBase& log, bool allow8bit);
    bool LoadXml(XString& xml);
    bool loadXmlSbUtf8(StringBuffer& xml, LogBase& log);
    bool LoadXmlFile(XString& path);

    // ---- output ----
    bool GetMime(XString& out);
    bool GetMimeBytes(DataBuffer& out);
    bool getMimeBytes(DataBuffer& out, LogBase& log);
    bool SaveMime(XString& path);
    bool GetXml(XString& out);
    bool getXmlSb(StringBuffer& out, LogBase& log);
    bool SaveXml(XString& path);
    bool GetEntireHead(XString& out);
    void getEntireHeadSb(StringBuffer& out, LogBase& log);
    bool GetEntireBody(XString& out);

    // ---- structure ----
    int get_NumParts();
    ClsMime* GetPart(int index);
    ClsMime* getPart(int index, LogBase& log);
    bool AppendPart(ClsMime& part);
    bool appendPart(ClsMime* part, LogBase& log);
    bool RemovePart(int index);
    bool NewMultipartMixed();
    bool NewMultipartAlternative();
    bool NewMultipartRelated();
    bool NewMultipartReport(XString& reportType);
    bool NewMessageRfc822(ClsMime& msg);
    bool ConvertToMultipartMixed();
    bool ConvertToMultipartAlt();
    ClsStringArray* ExtractPartsToFiles(XString& dirPath);

    // ---- header fields ----
    bool SetHeaderField(XString& name, XString& value);
    bool AddHeaderField(XString& name, XString& value);
    void RemoveHeaderField(XString& name, bool allOccurrences);
    bool GetHeaderField(XString& name, XString& out);
    bool GetHeaderFieldName(int index, XString& out);
    bool GetHeaderFieldValue(int index, XString& out);
    int get_NumHeaderFields();
    bool GetHeaderFieldAttribute(XString& name, XString& attrName, XString& out);
    bool get_UseMmDescription();
    void put_UseMmDescription(bool on);
    void get_CurrentDateTime(XString& out);

    // ---- media-type tests ----
    bool IsMultipart();
    bool IsPlainText();
    bool IsHtml();
    bool IsXml();
    bool IsText();
    bool IsApplicationData();
    bool IsImage();
    bool IsAudio();
    bool IsVideo();
    bool IsMultipartMixed();
    bool IsMultipartAlternative();
    bool IsMultipartRelated();
    bool IsAttachment();

    // ---- bodies (ClsMimeBody.cpp) ----
    void SetBody(XString& text);
    bool SetBodyFromPlainText(XString& text);
    bool SetBodyFromHtml(XString& html);
    bool SetBodyFromXml(XString& xml);
    bool SetBodyFromBinary(const DataBuffer& data);
    bool SetBodyFromEncoded(XString& encoding, XString& encodedBody);
    bool SetBodyFromFile(XString& path);
    bool AppendPartFromFile(XString& path);
    bool GetBodyDecoded(XString& out);
    bool GetBodyBinary(DataBuffer& out);
    void getBodyBinary(DataBuffer& out);
    bool GetBodyEncoded(XString& out);
    bool SaveBody(XString& path);
    bool saveBody(XString& path, LogBase& log);
    bool AsnBodyToXml(XString& out);
    void UrlEncodeBody(XString& charset);
    void AddContentLength();
    void Convert8Bit();

    // ---- content properties (ClsMimeBody.cpp) ----
    void get_ContentType(XString& out);
    void put_ContentType(XString& value);
    void get_Encoding(XString& out);
    void put_Encoding(XString& value);
    void get_Disposition(XString& out);
    void put_Disposition(XString& value);
    void get_Charset(XString& out);
    void put_Charset(XString& value);
    void get_Filename(XString& out);
    void put_Filename(XString& value);
    void get_Name(XString& out);
    void put_Name(XString& value);
    void get_Boundary(XString& out);
    void put_Boundary(XString& value);
    void get_Protocol(XString& out);
    void put_Protocol(XString& value);

    // ---- S/MIME (ClsMimeSmime.cpp) ----
    bool AddEncryptCert(ClsCert& cert);
    void ClearEncryptCerts();
    bool AddDecryptCert(ClsCert& cert);
    bool SetVerifyCert(ClsCert& cert);
    bool AddPfxSourceFile(XString& path, XString& password);
    bool AddPfxSourceData(const DataBuffer& pfx, XString& password);
    bool UseCertVault(ClsXmlCertVault& vault);
    ClsCert* FindIssuer(ClsCert& cert);
    int get_NumSignerCerts();
    int get_NumEncryptCerts();
    ClsCert* GetSignerCert(int index);
    ClsCert* GetEncryptCert(int index);
    ClsCertChain* GetSignerCertChain(int index);
    bool HasSignatureSigningTime(int index);
    bool GetSignatureSigningTime(int index, VornSysTime& out);
    bool GetSignatureSigningTimeStr(int index, XString& out);

    bool IsSigned();
    bool IsEncrypted();
    bool ContainsSignedParts();
    bool ContainsEncryptedParts();

    bool AddDetachedSignature(ClsCert& cert);
    bool AddDetachedSignature2(ClsCert& cert, bool transferHeaderFields);
    bool AddDetachedSignaturePk(ClsCert& cert, ClsPrivateKey& key);
    bool AddDetachedSignaturePk2(ClsCert& cert, ClsPrivateKey& key, bool transferHeaderFields);
    bool addDetachedSignature(ClsCert& cert, ClsPrivateKey* key, bool transferHeaders, LogBase& log);
    bool ConvertToSigned(ClsCert& cert);
    bool convertToSigned(ClsCert& cert, ClsPrivateKey* key, LogBase& log);
    bool ConvertToSignedPk(ClsCert& cert, ClsPrivateKey& key);
    bool Encrypt(ClsCert& cert);
    bool EncryptN();
    bool UnwrapSecurity();
    bool Verify();
    bool Decrypt();
    bool DecryptUsingCert(ClsCert& cert);
    bool Decrypt2(ClsCert& cert, ClsPrivateKey& key);
    // progress: the Async twin's task event (null from the faces), whose
    // cancel stops the PFX's key derivations.
    bool DecryptUsingPfxFile(XString& pfxPath, XString& password, ProgressEvent* progress);
    bool DecryptUsingPfxData(const DataBuffer& pfx, XString& password, ProgressEvent* progress);
    bool decryptUsingPfx(DataBuffer& pfx, XString& password, LogBase& log);
    bool decryptMime(LogBase& log);

    bool get_UnwrapExtras() const { return m_unwrapExtras; }
    void put_UnwrapExtras(bool on) { m_unwrapExtras = on; }
    bool get_UseXPkcs7() const { return m_useXPkcs7; }
    void put_UseXPkcs7(bool on) { m_useXPkcs7 = on; }
    void get_SigningHashAlg(XString& out);
    void put_SigningHashAlg(XString& name);
    void get_Pkcs7CryptAlg(XString& out);
    void put_Pkcs7CryptAlg(XString& name);
    int get_Pkcs7KeyLength() const { return m_pkcs7KeyLength; }
    void put_Pkcs7KeyLength(int bits) { m_pkcs7KeyLength = bits; }
    void get_Micalg(XString& out);
    void put_Micalg(XString& name);

    // ---- internal ----
    SharedMime* getSharedMime() const { return m_sharedMime; }
    long long getPartId() const { return m_partId; }

private:
    // Runs f(entity) on the viewed entity under the document lock; the
    // default result when no entity can be had (memory exhausted).
    template <class F>
    auto withPart(LogBase& log, F&& f) -> decltype(f(std::declval<MimeMessage2&>()));
    // The viewed entity with its document locked (into locked); a removed
    // entity makes the object start over on a new document.
    MimeMessage2* lockMyPart(SharedMime*& locked, LogBase& log);

    void sbMimeToXString(StringBuffer& text, XString& out, LogBase& log);
    bool readOtherMime(ClsMime& other, DataBuffer& out);
    bool appendMimeText(DataBuffer& text, LogBase& log);
    void prepareToAddPart(LogBase& log);
    bool convertToMultipart(int kind, LogBase& log);
    bool loadFromFileUtf8(XString& path, MimeMessage2& entity, bool removeSubparts, bool asAttachment,
                          LogBase& log);
    bool setTextBody(XString& text, const char* mediaType, bool logIs7bit, LogBase& log);
    void clearCertLists();
    void startNewLists();
    const char* signatureType() const;
    const char* opaqueType() const;
    bool signingCert(ClsCert& cert, ClsPrivateKey* key, bool verbose, LogBase& log);
    bool envelope(ExtPtrArray& recipients, LogBase& log);

    bool m_unwrapExtras;
    bool m_unwrapDone;
    bool m_useXPkcs7;
    int m_signingHashAlg;
    int m_pkcs7CryptAlg;
    int m_pkcs7KeyLength;
    UnwrapInfo m_unwrapInfo;
    // CertificateHolder, owned: the recipients of EncryptN.
    ExtPtrArray m_encryptCerts;
    SharedMime* m_sharedMime;
    long long m_partId;
};

template <class F>
auto ClsMime::withPart(LogBase& log, F&& f) -> decltype(f(std::declval<MimeMessage2&>()))
{
    using Result = decltype(f(std::declval<MimeMessage2&>()));
    SharedMime* doc = nullptr;
    MimeMessage2* part = lockMyPart(doc, log);
    if (!part) {
        log.LogError("Memory allocation failed.");
        if constexpr (std::is_void_v<Result>)
            return;
        else
            return Result{};
    }
    // The document lock is left however f ends.
    struct Unlock {
        SharedMime* doc;
        ~Unlock() { doc->unlockMe(); }
    } unlock{doc};
    return f(*part);
}
