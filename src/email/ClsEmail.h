// The object behind the public Email class: one e-mail tree (Email2) and
// the per-object settings the tree does not hold. Every public method locks
// the object, keeps its log and works on the tree; other subsystems reach
// the tree through getInternalEmail4 while they hold the lock.
#pragma once

#include <utility>

#include "cert/SystemCerts.h"
#include "core/ExtPtrArray.h"
#include "core/XString.h"
#include "crypto/CryptoSettings2.h"
#include "frame/ClsBase.h"

class ClsDateTime;
class DataBuffer;
class Email2;
class ExtPtrArraySb;
class MimeMessage2;
class SavedNames;
class StringBuffer;
class VornSysTime;

class ClsCert;
class ClsXmlCertVault;
class ClsCertChain;
class ClsStringArray;
class ClsPrivateKey;

// Besides the tree pointer this object holds plain settings. Attachments and related items are
// looked up by index in the current tree, and the Email2 pointers the lookups return are used only
// within the same locked call and are not deleted by the caller.
class ClsEmail : public ClsBase, public SystemCertsHolder {
public:
    ClsEmail();
    ~ClsEmail() override;
    // A member-wise copy would leave two objects holding the same m_email pointer, so copying and
    // assignment are both refused.
    ClsEmail(const ClsEmail&) = delete;
    ClsEmail& operator=(const ClsEmail&) = delete;

    // ---- construction (one reference, null when memory is exhausted) ----
    static ClsEmail* createNewCls();
    // Takes the tree (a new empty message for null).
    static ClsEmail* createNewClsEm(Email2* email);
    static ClsEmail* createNewClsDb(DataBuffer& mime);

    // ---- internal access (the caller holds the lock) ----
    Email2* getInternalEmail4(bool& created);
    void replaceEmail2(Email2* email);
    // A true result has to mean that m_email is set and usable: the attachment and related-item
    // methods dereference it straight afterwards with no test of their own. A false result makes
    // them return false at once.
    bool verifyEmailObject(bool leaveContext, LogBase& log);
    bool verifyNotReadOnly(LogBase& log);
    void ClearContent2();
    void dotNetDispose() override;
    uint32_t getSendCost();
    void get_UidlUtf8(StringBuffer& out);
    bool setFromMimeText(StringBuffer& mime, bool clearSource, CryptoSettings2& cs, SystemCerts& certs, bool isUtf8,
                         LogBase& log);
    bool setFromMimeText_fc(StringBuffer& mime, bool clearSource, CryptoSettings2& cs, bool isUtf8, LogBase& log);
    bool setFromMimeBytes(DataBuffer& mime, const char* charset, bool clearSource, bool unwrap, CryptoSettings2& cs,
                          SystemCerts& certs, LogBase& log);
    bool setFromMimeBytesExt(DataBuffer& mime, const char* charset, bool clearSource, bool unwrap, LogBase& log);
    bool setFromMimeMessage2(MimeMessage2& mime, LogBase& log);
    bool loadEml2(XString& path, bool unwrap, CryptoSettings2& cs, SystemCerts& certs, LogBase& log);
    bool getMimeSb3(StringBuffer& out, const char* omitPrefix, LogBase& log);
    bool getMimeSb(StringBuffer& out, LogBase& log);
    bool getXmlSb(bool withDeclaration, StringBuffer& out, LogBase& log);
    bool setFromXmlText(XString& xml, LogBase& log);
    bool loadXml(XString& path, LogBase& log);
    bool getHeaderFieldUtf8(const char* name, StringBuffer& out, LogBase& log);
    bool _getHeaderFieldUtf8(const char* name, StringBuffer& out);
    void getSmtpReversePath(StringBuffer& out, LogBase& log);
    bool getAllRecipientAddressesA(ExtPtrArraySb& out, LogBase& log);
    bool addBccUtf8(const char* name, const char* address, LogBase& log);
    void get_SubjectUtf8(StringBuffer& out);
    void get_FromUtf8(StringBuffer& out);
    void get_FromNameUtf8(StringBuffer& out);
    void get_FromAddressUtf8(StringBuffer& out);
    bool _getToUtf8(int index, StringBuffer& out);
    bool getBccAddrUtf8(int index, StringBuffer& out);
    bool getBccNameUtf8(int index, StringBuffer& out);
    int suggestAndSetCharset(XString& text, LogBase& log);
    bool getTextBodyUtf8(const char* contentType, XString& out, LogBase& log);
    bool getHtmlBodyUtf8(XString& out, LogBase& log);
    void get_BodyUtf8(XString& out, LogBase& log);
    bool hasPlainTextBody(LogBase& log);
    bool getMbPlainTextBody(XString& charset, DataBuffer& out, LogBase& log);
    bool setMbTextBody(const char* charset, DataBuffer& data, const char* contentType, LogBase& log);
    bool addAltBodyUtf8(DataBuffer& data, bool isText, const char* contentType, LogBase& log);
    ClsEmail* clone(LogBase& log);
    Email2* cloneWithReplacements(LogBase& log);
    // Same count that get_NumReplacePatterns reports. It takes no lock itself, so the caller must
    // already hold it.
    bool hasReplaceStrings() const { return m_replacePatterns.getSize() > 0; }
    ClsEmail* createReport(const char* reportType, const char* statusContentType, XString& explanation,
                           XString& statusXml, bool headerOnly, LogBase& log);
    // Returns false both for a bad index and for an attachment whose name is empty, so false alone
    // does not tell that the index was wrong. The log has the index error only in the first case.
    bool getAttachmentFilename(int index, StringBuffer& out, LogBase& log);
    // Both outputs are cleared before anything is checked. A uuencoded body comes back decoded,
    // and contentType is filled in before that decoding, so it is set even when the decoding
    // fails.
    bool getAttachmentData(int index, DataBuffer& out, StringBuffer& contentType, LogBase& log);
    // Reads the bytes through getAttachmentData, so uuencoded text is decoded first, then converts
    // them from charset. A charset name that is not recognized is logged and handled as utf-8
    // rather than failing the call.
    bool getAttachmentString(int index, XString& charset, bool crlf, XString& out, LogBase& log);
    // Gives the size of the body as it is stored, or -1 for an empty object or a bad index. For a
    // uuencoded attachment this is the encoded size, which differs from the number of bytes
    // getAttachmentData returns.
    int getAttachmentSize(int index, LogBase& log);
    // The file name an attachment named given is saved under, before the
    // saving call's own unique-name rule: a URL gives way to the content
    // type's name parameter (typeName, may be empty) or a generated name,
    // and what is left is cleaned by the shared rule for names a document
    // chose (a generated name when nothing usable remains).
    static void attachmentFileName(const StringBuffer& given, const StringBuffer& typeName, StringBuffer& out,
                                   LogBase& log);
    // names, when given, holds the files saved so far by the same call, none
    // of which this save replaces.
    bool saveAttachedFile(int index, XString& directory, LogBase& log, SavedNames* names = nullptr);
    // Can be called with no tree at all, in which case the logged attachment count is 0.
    void logAttachIndexOutOfRange(int index, LogBase& log);

    bool get_ReadOnly() const { return m_readOnly; }
    void put_ReadOnly(bool on);

    // ---- loading and saving ----
    bool SetFromMimeText(XString& mime);
    bool SetFromMimeBytes(DataBuffer& mime);
    bool SetFromMimeBytes2(DataBuffer& mime, XString& charset);
    bool SetFromMimeText2(const char* mime, int numBytes, bool unused, bool isUtf8);
    bool LoadEml(XString& pathOrMime);
    bool SaveEml(XString& path);
    bool GetMime(XString& out);
    bool GetMimeBinary(DataBuffer& out);
    bool GetXml(XString& out);
    bool SaveXml(XString& path);
    bool SetFromXmlText(XString& xml);
    bool LoadXmlString(XString& xml);
    bool LoadXml(XString& path);
    void get_Uidl(XString& out);
    bool UidlEquals(ClsEmail& other);
    int get_Size();
    void get_Header(XString& out);
    int GetImapUid();

    // ---- dates, Message-ID, internal flags, encoded words ----
    void get_EmailDate(VornSysTime& out);
    void put_EmailDate(VornSysTime& value);
    void get_LocalDate(VornSysTime& out);
    void put_LocalDate(VornSysTime& value);
    void get_EmailDateStr(XString& out);
    void put_EmailDateStr(XString& text);
    void get_LocalDateStr(XString& out);
    void put_LocalDateStr(XString& text);
    ClsDateTime* GetDt();
    bool SetDt(ClsDateTime& dt);
    int get_NumDaysOld();
    void GenerateMessageID(bool keepExisting);
    bool get_ReturnReceipt();
    void put_ReturnReceipt(bool on);
    void get_FileDistList(XString& out);
    void put_FileDistList(XString& path);
    bool QEncodeBytes(const DataBuffer& data, XString& charset, XString& out);
    bool BEncodeBytes(const DataBuffer& data, XString& charset, XString& out);
    bool QEncodeString(XString& text, XString& charset, XString& out);
    bool BEncodeString(XString& text, XString& charset, XString& out);

    // ---- header fields and recipients ----
    void get_Subject(XString& out);
    void put_Subject(XString& text);
    void get_From(XString& out);
    void put_From(XString& text);
    void get_FromName(XString& out);
    void put_FromName(XString& text);
    void get_FromAddress(XString& out);
    void put_FromAddress(XString& text);
    void get_ReplyTo(XString& out);
    void put_ReplyTo(XString& text);
    void get_BounceAddress(XString& out);
    void put_BounceAddress(XString& text);
    void get_Sender(XString& out);
    void put_Sender(XString& text);
    void get_Mailer(XString& out);
    void put_Mailer(XString& text);
    int get_NumTo();
    int get_NumCC();
    int get_NumBcc();
    int get_NumHeaderFields();
    bool get_PrependHeaders() const { return m_prependHeaders; }
    void put_PrependHeaders(bool on);
    bool AddTo(XString& name, XString& address);
    bool AddCC(XString& name, XString& address);
    bool AddBcc(XString& name, XString& address);
    bool AddMultipleTo(XString& list);
    bool AddMultipleCC(XString& list);
    bool AddMultipleBcc(XString& list);
    void ClearTo();
    void ClearCC();
    void ClearBcc();
    bool GetToAddr(int index, XString& out);
    bool GetCcAddr(int index, XString& out);
    bool GetBccAddr(int index, XString& out);
    bool GetToName(int index, XString& out);
    bool GetCcName(int index, XString& out);
    bool GetBccName(int index, XString& out);
    bool GetTo(int index, XString& out);
    bool GetCC(int index, XString& out);
    bool GetBcc(int index, XString& out);
    bool GetHeaderField(XString& name, XString& out);
    bool GetHeaderFieldName(int index, XString& out);
    bool GetHeaderFieldValue(int index, XString& out);
    bool GetAltHeaderField(int index, XString& name, XString& out);
    bool HasHeaderMatching(XString& name, XString& pattern, bool ignoreCase);
    void RemoveHeaderField(XString& name);
    bool AddHeaderField(XString& name, XString& value);

    // ---- language and links (ClsEmailLanguage.cpp) ----
    // "latin1", "russian", "chinese", ... guessed from the charset and the
    // scripts of the subject and bodies; "unknown" without a message.
    void get_Language(XString& out);
    void getTextForLanguageAnalysis(StringBuffer& subject, StringBuffer& body);
    ClsStringArray* GetLinkedDomains();
    void getLinkedDomains(ClsStringArray& out);
    void UnSpamify();

    // ---- attached messages and reports (ClsEmailReports.cpp) ----
    int get_NumAttachedMessages();
    ClsEmail* GetAttachedMessage(int index);
    bool GetAttachedMessageAttr(int index, XString& field, XString& attr, XString& out);
    bool GetAttachedMessageFilename(int index, XString& out);
    bool AttachMessage(const DataBuffer& mime);
    void RemoveAttachedMessage(int index);
    void RemoveAttachedMessages();
    int get_NumReports();
    bool GetReport(int index, XString& out);
    bool GetDeliveryStatusInfo(XString& field, XString& out);
    ClsStringArray* GetDsnFinalRecipients();

    // ---- S/MIME (ClsEmailSecurity.cpp) ----
    bool get_SendSigned();
    void put_SendSigned(bool b);
    bool get_SendEncrypted();
    void put_SendEncrypted(bool b);
    void get_SigningHashAlg(XString& out);
    void put_SigningHashAlg(XString& name);
    void get_Pkcs7CryptAlg(XString& out);
    void put_Pkcs7CryptAlg(XString& name);
    int get_Pkcs7KeyLength() const { return m_pkcs7KeyLength; }
    // Stored exactly as given, with no effect on the tree at this point.
    void put_Pkcs7KeyLength(int bits) { m_pkcs7KeyLength = bits; }
    int getPkcs7CryptAlgId() const { return m_pkcs7CryptAlg; }
    int getSigningHashAlgId() const { return m_signingHashAlg; }
    bool get_ReceivedSigned();
    bool get_ReceivedEncrypted();
    bool get_SignaturesValid();
    bool get_Decrypted();
    void get_SignedBy(XString& out);
    void get_EncryptedBy(XString& out);
    bool SetSigningCert(ClsCert& cert);
    bool SetSigningCert2(ClsCert& cert, ClsPrivateKey& key);
    ClsCert* GetSigningCert();
    bool SetEncryptCert(ClsCert& cert);
    bool AddEncryptCert(ClsCert& cert);
    void ClearEncryptCerts();
    ClsCert* GetEncryptCert();
    bool SetDecryptCert(ClsCert& cert);
    bool SetDecryptCert2(ClsCert& cert, ClsPrivateKey& key);
    bool AddPfxSourceFile(XString& path, XString& password);
    bool AddPfxSourceData(const DataBuffer& pfx, XString& password);
    bool UseCertVault(ClsXmlCertVault& vault);
    ClsCert* FindIssuer(ClsCert& cert);
    ClsCert* GetSignedByCert();
    ClsCert* GetEncryptedByCert();
    ClsCertChain* GetSignedByCertChain();
    // Every body AES-encrypted under the password in place, and back.
    bool AesEncrypt(XString& password);
    bool AesDecrypt(XString& password);
    // MD5 of the first Message-ID, Subject, From, Date and To values,
    // folded to 8 bytes when asked, in the named encoding ("hex", "base64").
    bool ComputeGlobalKey(XString& encoding, bool fold, XString& out);
    // False, the field not added, when the header refuses the name or value.
    bool AddHeaderField2(XString& name, XString& value);
    bool GetMbHeaderField(XString& name, XString& charset, DataBuffer& out);
    bool GetMbHeaderField2(XString& charset, XString& name, DataBuffer& out);
    bool HasHeaderField(XString& name);
    int GetHeaderFieldInt(XString& name);
    bool IsMultipartReport();

    // ---- bodies and charsets ----
    void get_Body(XString& out);
    void put_Body(XString& text);
    void get_Charset(XString& out);
    bool put_Charset(XString& name);
    void get_PreferredCharset(XString& out);
    void put_PreferredCharset(XString& name);
    int get_NumAlternatives();
    bool GetPlainTextBody(XString& out);
    bool GetHtmlBody(XString& out);
    bool GetAlternativeBodyByContentType(XString& contentType, XString& out);
    bool GetAlternativeBody(int index, XString& out);
    bool GetAlternativeContentType(int index, XString& out);
    bool HasHtmlBody();
    bool HasPlainTextBody();
    bool AddPlainTextAlternativeBody(XString& text);
    bool AddHtmlAlternativeBody(XString& html);
    bool AddiCalendarAlternativeBody(XString& body, XString& method);
    void RemoveHtmlAlternative();
    void RemovePlainTextAlternative();
    void SetTextBody(XString& text, XString& contentType);
    void SetHtmlBody(XString& html);
    bool SetMbPlainTextBody(XString& charset, const DataBuffer& data);
    bool SetMbHtmlBody(XString& charset, const DataBuffer& data);
    bool LoadBodyFromFile(XString& path, bool isHtml, XString& charset);
    void AppendToBody(XString& text);
    void SetEdifactBody(XString& message, XString& name, XString& filename, XString& charset);
    bool SetBinaryBody(const DataBuffer& data, XString& contentType, XString& disposition, XString& filename);
    int GetNumPartsOfType(XString& contentType, bool inlineOnly, bool excludeAttachments);
    bool GetNthTextPartOfType(int index, XString& contentType, bool inlineOnly, bool excludeAttachments,
                              XString& out);
    bool GetNthBinaryPartOfType(int index, XString& contentType, bool inlineOnly, bool excludeAttachments,
                                DataBuffer& out);
    bool GetMbPlainTextBody(XString& charset, DataBuffer& out);
    bool GetMbHtmlBody(XString& charset, DataBuffer& out);
    bool GetFileContent(XString& path, DataBuffer& out);

    // ---- attachments ----
    int get_NumAttachments();
    // outContentType is cleared first and receives the type the part was given, so it stays empty
    // when the file cannot be added.
    bool AddFileAttachment(XString& path, XString& outContentType);
    // The type is trimmed and lower-cased before use, and the short form "text" becomes
    // "text/plain". The caller's own string is left as it was.
    bool AddFileAttachment2(XString& path, XString& contentType);
    // The name is trimmed and no content type is passed on, which leaves the type to the tree.
    // AddDataAttachment2 differs in both: it takes the name untrimmed and passes the caller's
    // type.
    bool AddDataAttachment(XString& filename, const DataBuffer& data);
    bool AddDataAttachment2(XString& filename, const DataBuffer& data, XString& contentType);
    // The attachment holds the UTF-8 bytes of the text. AddStringAttachment2 is the form that
    // converts to another charset first, and it fails without adding anything when that conversion
    // fails.
    bool AddStringAttachment(XString& filename, XString& text);
    bool AddStringAttachment2(XString& filename, XString& text, XString& charset);
    void DropAttachments();
    bool DropSingleAttachment(int index);
    // out is set from the result even on failure, so no earlier content survives a failed call.
    bool GetAttachmentFilename(int index, XString& out);
    // Stores the name as given. The cleaning that makes it fit for a file system takes place when
    // the attachment is saved, and the save may then rename the part.
    bool SetAttachmentFilename(int index, XString& name);
    bool SetAttachmentCharset(int index, XString& charset);
    bool SetAttachmentDisposition(int index, XString& disposition);
    bool GetAttachmentData(int index, DataBuffer& out);
    // Line ends are left as they are in the attachment; GetAttachmentStringCrLf is the same call
    // with them normalized to CR LF.
    bool GetAttachmentString(int index, XString& charset, XString& out);
    bool GetAttachmentStringCrLf(int index, XString& charset, XString& out);
    // Returns -1 on failure, so a result of 0 means an attachment that exists and is empty.
    int GetAttachmentSize(int index);
    // An absent field and a field with an empty value both give false and an empty out.
    bool GetAttachmentHeader(int index, XString& fieldName, XString& out);
    // Returns nothing and does nothing without a valid tree. The tree does its own index lookup,
    // so this does not pass through attachmentAt.
    void AddAttachmentHeader(int index, XString& fieldName, XString& value);
    bool GetAttachmentContentType(int index, XString& out);
    // The value comes without surrounding white space and without the angle brackets of the
    // header. The call returns true with an empty out when the part has no Content-ID.
    bool GetAttachmentContentID(int index, XString& out);
    bool GetAttachmentAttr(int index, XString& fieldName, XString& attrName, XString& out);
    // An existing file is either replaced or left alone for a free name beside it, depending on
    // OverwriteExisting. When the saved name differs from the attachment's name, the attachment is
    // renamed to match.
    bool SaveAttachedFile(int index, XString& directory);
    // Goes on after a failed attachment and returns true only when every one was saved. A message
    // without attachments counts as success.
    bool SaveAllAttachments(XString& directory);
    // The flag lives in the tree, not in this object. Without a valid tree the getter returns
    // false and the setter has no effect. It governs saved attachments and saved related items
    // alike.
    bool get_OverwriteExisting();
    void put_OverwriteExisting(bool on);
    bool GenerateFilename(XString& out);
    bool ZipAttachments(XString& zipName);
    bool UnzipAttachments();
    void RemoveAttachmentPaths();
    // Prefers the size recorded in a message header numbered from 1, so index 0 reads the field
    // ending in "-1". When that field is absent the stored body size is returned, with its -1 for
    // failure.
    int GetImapAttachSize(int index);
    // Looks in the numbered message header first and falls back to the attachment's own name.
    // False means that neither gave a non-empty name.
    bool GetImapAttachFilename(int index, XString& out);

    // ---- related items ----
    int get_NumRelatedItems();
    // outCid receives the new item's Content-ID without angle brackets, the form used after "cid:"
    // in HTML. It is cleared first, so it is empty after a failure.
    bool AddRelatedFile(XString& path, XString& outCid);
    // For HTML that refers to the item by name instead of by Content-ID; no identifier is handed
    // back.
    bool AddRelatedFile2(XString& path, XString& nameInHtml);
    // The one adder that asks addRelatedCommon to repair a Content-ID generated with nothing
    // between its prefix and the "@".
    bool AddRelatedData(XString& filename, const DataBuffer& data, XString& outCid);
    // Wraps the pointer and length in a DataBuffer and forwards to AddRelatedData. The bytes must
    // stay valid until the call returns.
    bool AddRelatedDataP(XString& filename, const unsigned char* data, unsigned long n, XString& outCid);
    void AddRelatedData2(const DataBuffer& data, XString& nameInHtml);
    void AddRelatedData2P(const unsigned char* data, unsigned long n, XString& nameInHtml);
    bool AddRelatedString(XString& filename, XString& text, XString& charset, XString& outCid);
    void AddRelatedString2(XString& text, XString& charset, XString& nameInHtml);
    // Returns true for any existing item, even one with an empty name. GetAttachmentFilename
    // returns false in that case.
    bool GetRelatedFilename(int index, XString& out);
    bool SetRelatedFilename(int index, XString& name);
    // Appends the item's bytes to whatever out already contains.
    bool GetRelatedData(int index, DataBuffer& out);
    bool GetRelatedString(int index, XString& charset, XString& out);
    // Puts a CR before a bare LF but leaves a bare CR alone, a narrower rule than the one
    // GetAttachmentStringCrLf applies.
    bool GetRelatedStringCrLf(int index, XString& charset, XString& out);
    bool GetRelatedContentType(int index, XString& out);
    bool GetRelatedContentID(int index, XString& out);
    bool GetRelatedContentLocation(int index, XString& out);
    bool GetRelatedAttr(int index, XString& fieldName, XString& attrName, XString& out);
    void AddRelatedHeader(int index, XString& fieldName, XString& value);
    void DropRelatedItem(int index);
    void DropRelatedItems();
    // Unlike an attachment, an item may keep the directories in its name, below the target
    // directory. An item with an empty body is not written and the call returns false.
    bool SaveRelatedItem(int index, XString& directory);

    // ---- reply, forward, clone, reports, mail merge ----
    ClsEmail* CreateReply();
    ClsEmail* CreateForward();
    ClsEmail* Clone();
    ClsEmail* CreateDsn(XString& explanation, XString& statusXml, bool headerOnly);
    ClsEmail* CreateMdn(XString& explanation, XString& statusXml, bool headerOnly);
    bool SetReplacePattern(XString& pattern, XString& replacement);
    int get_NumReplacePatterns() const { return m_replacePatterns.getSize(); }
    bool GetReplacePattern(int index, XString& out);
    bool GetReplaceString(int index, XString& out);
    bool GetReplaceString2(XString& pattern, XString& out);

    bool get_UnpackUseRelPaths() const { return m_unpackUseRelPaths; }
    void put_UnpackUseRelPaths(bool on);

    // ---- HTML unpacking and temporary MHT (ClsEmailUnpack.cpp) ----
    bool UnpackHtml(XString& unpackDir, XString& htmlFilename, XString& partsDir);
    bool AspUnpack(XString& prefix, XString& saveDir, XString& urlPath, bool cleanFiles);
    bool AspUnpack2(XString& prefix, XString& saveDir, XString& urlPath, bool cleanFiles, DataBuffer& out);
    bool CreateTempMht(XString& inPath, XString& outPath);

private:
    bool aspUnpack(XString& prefix, XString& saveDir, XString& urlPath, bool cleanFiles, DataBuffer* out,
                   LogBase& log);
    // The tree, or null after logging the tree check's error.
    Email2* checkedTree(LogBase& log);
    bool addRecipientChecked(int kind, XString& name, XString& address, bool dropEqualName, bool chooseCharset,
                             LogBase& log);
    bool addMultipleChecked(int kind, XString& list, LogBase& log);
    bool recipientAt(int kind, int index, XString& out, int what);
    void putDateCommon(VornSysTime& value, LogBase& log);
    bool messageDate(bool local, VornSysTime& out, LogBase& log);
    void setMailDate(VornSysTime& value, LogBase& log);
    void dateStr(bool local, XString& out);
    bool encodeWord(bool q, DataBuffer& bytes, XString& charset, XString& out);
    // Tests the tree itself, so it may be called without verifyEmailObject. It logs the bad index
    // and the attachment count before returning null.
    Email2* attachmentAt(int index, LogBase& log);
    // Null for a missing tree or a bad index, with the index logged. It has the same signature as
    // attachmentAt so that onPart can take either one.
    Email2* relatedAt(int index, LogBase& log);
    // A public method on the attachment (or related item) at the index: the
    // frame, the tree check and the index report, then f(part, log).
    template <typename F>
    bool onPart(const char* method, int index, Email2* (ClsEmail::*lookup)(int, LogBase&), F&& f)
    {
        // All the work is done inside the callback, so the lookup and f run in the same method
        // frame and write to the same log.
        return runMethod(method, [&](LogBase& log) {
            // Must come before the lookup, so that an empty object is reported as such and not as
            // an index out of range.
            if (!verifyEmailObject(true, log))
                return false;
            // The lookup is a pointer to member, which is what lets one template serve both lists.
            // It writes its own index error.
            Email2* p = (this->*lookup)(index, log);
            // f runs only with a part that was found, so it can take a reference and needs no null
            // test. Its result becomes the result of the public method.
            return p && f(*p, log);
        });
    }
    // Fixes the lookup to attachments. f is called as f(Email2&, LogBase&) and must return
    // something that converts to bool.
    template <typename F>
    bool onAttachment(const char* method, int index, F&& f)
    {
        return onPart(method, index, &ClsEmail::attachmentAt, std::forward<F>(f));
    }
    // The counterpart for related items, with the same demands on f. Index 0 here is the first
    // related item, not the first attachment.
    template <typename F>
    bool onRelated(const char* method, int index, F&& f)
    {
        return onPart(method, index, &ClsEmail::relatedAt, std::forward<F>(f));
    }
    // Finishes every related-item adder. A null item means that its creation failed and is
    // reported with failText. A null outCid means that the caller wants no Content-ID back. The
    // caller must not use or delete the item after it has been handed to the tree.
    bool addRelatedCommon(Email2* item, XString* outCid, const char* failText, bool repairCid, LogBase& log);
    bool setFromNewTree(Email2* tree);
    void securityCertDn(bool signer, XString& out);
    bool useSigningCert(ClsCert& cert, LogBase& log);
    const char* guessLanguage(LogBase& log);
    ClsCert* securityCert(bool signer, LogBase& log);

    bool m_readOnly;
    // May be null or fail tagOk(), so a method that skips verifyEmailObject has to test both
    // before using it.
    Email2* m_email;
    CryptoSettings2 m_cryptoSettings;
    bool m_prependHeaders;
    XString m_preferredCharset;
    bool m_unpackUseRelPaths;
    // Search and replacement pairs for mail merge. An empty list is what makes hasReplaceStrings
    // false.
    ExtPtrArray m_replacePatterns;
    int m_pkcs7CryptAlg;
    // In bits, set through put_Pkcs7KeyLength without touching the tree.
    int m_pkcs7KeyLength;
    int m_signingHashAlg;
};
