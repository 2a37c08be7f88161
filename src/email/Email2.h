// The e-mail tree: one node per MIME entity of a message, with the entity's
// ordered header fields, its own decoded body (text in UTF-8 whatever
// charset labels it), its children, cached views of the header values the
// e-mail operations read all the time, the S/MIME state found on load and
// the signing and encryption wishes for sending. Independent of the MIME
// tree: built from it when a message is loaded, written back by its own
// emitter.
//
// No lock of its own: a tree belongs to one ClsEmail (or to one thread that
// builds it privately) and is used under that owner's lock.
#pragma once

#include <cstdint>

#include "core/OptionalSb.h"
#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/VornObject.h"
#include "email/Expression.h"
#include "email/vnEmailAddress.h"
#include "encoding/vnCharset.h"
#include "io/VornSysTime.h"
#include "mime/MimeHeader.h"

class Certificate;
class ClsStringArray;
class ClsXml;
class CryptoSettings2;
class ExtPtrArraySb;
class LogBase;
class MimeMessage2;
class _clsCades;
class Output;
class ProgressMonitor;
class SystemCerts;
class XString;

class Email2 : public VornObject, public ExpressionTermSource {
public:
    static constexpr uint32_t kEmailMagic = 0xF592C107;
    // Nesting below this many levels is never walked: loading keeps the
    // rest as one unparsed leaf, and every recursive walk stops there.
    static constexpr int kMaxDepth = 100;

    ~Email2() override;

    // ---- construction ----
    // A complete empty message: MIME-Version, Date, Message-ID, text/plain,
    // 7bit, X-Priority. Null when memory is exhausted.
    static Email2* createNewObject();
    // A bare entity without header fields.
    static Email2* createNewObject0();

    bool isValidEmailObject() const;
    bool tagOk() const { return m_emailMagic == kEmailMagic; }

    // ---- children and content types ----
    int getNumParts() const;
    Email2* getPart(int i);
    const Email2* getPartConst(int i) const;
    void removeAllSubparts();
    // Takes ownership; false (and the part deleted) when it cannot be added.
    bool addPart(Email2* part);
    bool insertPart(int i, Email2* part);
    // Detaches the child (the caller owns it); null out of range.
    Email2* detachPart(int i);
    void getContentType(StringBuffer& out) const;
    void getContentType(StringBuffer& type, StringBuffer& name, StringBuffer& protocol, StringBuffer& micalg,
                        _vnCharset& charset, StringBuffer& boundary, StringBuffer& smimeType,
                        StringBuffer& subType) const;
    const StringBuffer& contentType() const { return m_sbContentType; }
    Email2* findContentType(const char* type);
    bool isMultipart() const;
    bool isMultipartMixed() const;
    bool isMultipartAlternative() const;
    bool isMultipartRelated() const;
    bool isMultipartReport() const;
    bool isMultipartDigest() const;
    bool isMultipartFax() const;
    bool isMultipartSigned() const;
    // kind 1 mixed, 2 alternative, 3 related; down to four levels below.
    Email2* findMultipartEnclosure(int kind, int depth);
    Email2* ensureAlternativeEnclosure(LogBase& log);
    bool addAlternativeEnclosure(LogBase& log);

    // ---- alternatives and the effective body ----
    void enumerateAlternatives(const Email2& root, ExtPtrArray& out, int depth = 0);
    static void checkAddEmailUniqueContentType(Email2* part, ExtPtrArray& list);
    bool isNotAlternativeBody() const;
    int getNumAlternatives();
    Email2* getAlternative(const Email2& root, int index);
    DataBuffer* getEffectiveBodyObject3(const Email2& root);
    DataBuffer* getNonMultipartBody3() { return tagOk() ? &m_bodyData : nullptr; }
    void getNonMultipartBodyData(DataBuffer& out) const;
    bool getRawBodyThisPart(DataBuffer& out) const;
    const DataBuffer& bodyData() const { return m_bodyData; }

    // ---- sizes, memory, encodings ----
    uint32_t getSize(LogBase& log) const;
    uint32_t getSendCost() const;
    void minimizeMemUsage();
    void setIdOnServer(int id);
    int getIdOnServer() const { return m_idOnServer; }
    void getContentEncoding(StringBuffer& out) const;
    bool setContentEncodingNonRecursive(const char* value, LogBase& log);
    bool setContentEncodingRecursive(const char* value, LogBase& log);
    void setEncodingViaCodePage(int codePage, int unused, LogBase& log);
    bool getUidlUtf8(StringBuffer& out, LogBase& log) const;

    // ---- date and Message-ID ----
    // Stores the text as the Date field; when it names a date that date is
    // the message's, otherwise the message has none (hasDate false).
    bool setDate(const char* text, LogBase& log);
    void resetDate(LogBase& log);
    // The message date; false, out untouched, when the message has none.
    bool getDate(VornSysTime& out) const;
    bool hasDate() const { return m_hasDate; }
    bool generateMessageID(LogBase& log);
    void logEmailStructure(StringBuffer& scratch, LogBase& log);
    void updateContentType(LogBase& log);

    // ---- header fields ----
    bool getHeaderFieldUtf8(const char* name, StringBuffer& out, LogBase& log) const;
    bool getHeaderFieldX(const char* name, XString& out, LogBase& log) const;
    void getSubjectUtf8(StringBuffer& out, LogBase& log) const;
    void getReplyToUtf8(StringBuffer& out, LogBase& log) const;
    void getMailerUtf8(StringBuffer& out, LogBase& log) const;
    bool hasHeaderField(const char* name, LogBase& log) const;
    int getNumHeaderFields() const;
    bool getHeaderFieldName(int index, StringBuffer& out, LogBase& log) const;
    bool getHeaderFieldValue(int index, StringBuffer& out, LogBase& log) const;
    bool getHeaderFieldAttr(const char* fieldName, const char* attrName, XString& out, LogBase& log);
    bool hasHeaderMatchingUtf8(const char* name, const char* pattern, bool ignoreCase, LogBase& log) const;
    // The setters take the program's text and give false, the reason
    // logged, when the header refuses the name or the value (a name that is
    // no field name, a line break in a structured value, an address or
    // display name no reader would take as given).
    bool setHeaderField(const char* name, const char* value, LogBase& log);
    bool setHeaderField_a(const char* name, const char* value, bool insertAtTop, LogBase& log);
    bool addHeaderField2(const char* name, const char* value, LogBase& log);
    bool addHeaderField2_a(const char* name, const char* value, bool insertAtTop, LogBase& log);
    void removeHeaderField(const char* name);
    void getQBEncodedMimeHeader(StringBuffer& out, LogBase& log, bool unused) const;
    void copyHeader(Email2& source, LogBase& log);
    void transferCustomHeaderFields(MimeHeader& source, LogBase& log);
    MimeHeader& header() { return m_header; }

    // ---- recipients ----
    ExtPtrArray* recipientList(int kind);
    int getNumRecipients(int kind) const;
    bool getRecipientNameUtf8(int kind, int index, StringBuffer& out) const;
    bool getRecipientAddrUtf8(int kind, int index, StringBuffer& out) const;
    // One entry, or the whole list, for a reader: display names as text,
    // quoted where they need it, so the text reads back as the same
    // mailboxes (_vnEmailAddress::emitSelfForReading).
    bool getRecipientFullUtf8(int kind, int index, StringBuffer& out, LogBase& log) const;
    void getAllRecipients(int kind, StringBuffer& out, LogBase& log) const;
    void getAllRecipientAddresses(StringBuffer& out) const;
    bool getAllRecipientAddressesA(ExtPtrArraySb& out, const ExtPtrArray& replacements, LogBase& log) const;
    bool addRecipientsForType(int kind, ExtPtrArraySb& out, const ExtPtrArray& replacements, LogBase& log) const;
    // The address must be local-part@domain and the name hold no line break
    // (_vnEmailAddress::checkAddrSpec, checkDisplayName); false otherwise.
    bool addRecipient(int kind, const char* name, const char* address, LogBase& log);
    // Every address of the text is checked first: one refused, none taken.
    int addMultipleRecip(int kind, const char* text, LogBase& log);
    // The same, the check left out when check is false (lists copied).
    int addRecipientList(int kind, const char* text, bool check, LogBase& log);
    void clearRecipients(int kind);
    void clearBccFromHeader();
    void copyRecipients(Email2& source, LogBase& log);

    // ---- From, Reply-To and reverse path ----
    bool setFromFullUtf8(const char* text, LogBase& log);
    bool setFromName(const char* name, LogBase& log);
    bool setFromAddr(const char* address, LogBase& log);
    void updateFromInHeader(LogBase& log);
    // The From view for a reader, as getRecipientFullUtf8 writes an entry.
    void getFromFullUtf8(StringBuffer& out, LogBase& log) const;
    void getFromNameUtf8(StringBuffer& out, LogBase& log) const;
    void getFromAddrUtf8(StringBuffer& out) const;
    bool setReplyToUtf8(const char* text, LogBase& log);
    void getSmtpReversePathUtf8(StringBuffer& out, LogBase& log);
    static bool qbChooseForEmailAddrEncoding(int codePage);

    // ---- content fields ----
    void setContentTypeUtf8(const char* contentType, const char* name, const char* protocol, const char* micalg,
                            const _vnCharset& charset, const char* boundary, const char* smimeType,
                            const char* subType, LogBase& log);
    void setContentSubtype(const char* subType, LogBase& log);
    void setContentDispositionUtf8(const char* disposition, const char* filename, LogBase& log);
    void setContentDisposition1(const char* disposition, LogBase& log);
    void getContentDisposition(StringBuffer& disposition, StringBuffer& filename) const;
    bool setContentId(const char* id, LogBase& log);
    void getContentId(StringBuffer& out) const;
    void getMicalg(StringBuffer& out) const;
    void setMicalg(const char* value);
    void getName(StringBuffer& out) const;
    void setBoundary(const char* boundary, LogBase& log);
    // The Content-Type field rebuilt from the cached views with the given
    // parts replaced (null keeps the part; the micalg survives only on
    // pkcs7 types).
    void rebuildContentType(const char* type, const char* name, const _vnCharset* charset, const char* boundary,
                            const char* subType, LogBase& log);
    // A new node with only its content fields: the message constructor's
    // Date, X-Mailer, X-Priority, MIME-Version and Message-ID removed.
    static Email2* newContentOnlyPart(LogBase& log);

    // ---- bodies and alternatives ----
    void getEffectiveBodyData(const Email2& root, DataBuffer& out, LogBase& log);
    void getEffectiveBodyMb(const Email2& root, int codePage, DataBuffer& out, LogBase& log);
    Email2* getPlainTextAlternative();
    Email2* getHtmlAlternative();
    Email2* getAlternativeByContentType(const char* contentType);
    int getAlternativeIndexByContentType(const char* contentType);
    int getPlainTextAlternativeIndex();
    int getHtmlAlternativeIndex();
    bool getAlternativeContentType(int index, StringBuffer& out, LogBase& log);
    bool getAlternativeBodyData(const Email2& root, int index, DataBuffer& out, LogBase& log);
    bool getAlternativeBodyMb(const Email2& root, int index, DataBuffer& out, int codePage, LogBase& log);
    Email2* findPlainTextPart();
    Email2* findHtmlPart();
    bool hasPlainTextBody();
    bool hasHtmlBody();
    bool getPlainTextBodyUtf8(const Email2& root, DataBuffer& out, LogBase& log);
    bool getHtmlBodyUtf8(const Email2& root, DataBuffer& out, LogBase& log);
    bool getPlainTextBodyQP(const Email2& root, StringBuffer& out, LogBase& log);
    bool getHtmlBodyQP(const Email2& root, StringBuffer& out, LogBase& log);
    bool equalsContentType(const char* contentType) const;
    Email2* getNthPartOfType(int n, const char* contentType, bool inlineOnly, bool excludeAttachments, int& count,
                             LogBase& log);
    void getRawBodyUtf8(XString& out) const;
    void setBodyDb(DataBuffer& bytes);
    bool setBody(DataBuffer& data, bool isText, const char* contentType, const char* preferredCharset,
                 Email2** outPart, LogBase& log);
    bool addAlternativeBody(DataBuffer& data, bool isText, const char* contentType, const char* preferredCharset,
                            Email2** outPart, LogBase& log);
    bool replaceBody(Email2* target, DataBuffer& data, bool isText, const char* contentType, LogBase& log);
    Email2* createNonMultipart(DataBuffer& data, bool isText, const char* contentType, LogBase& log);
    bool insertNewNonMultipart(Email2* enclosure, bool relatedRoot, DataBuffer& data, bool isText,
                               const _vnCharset& charset, const char* contentType, Email2** outPart, LogBase& log);
    bool addReplaceAlternative(Email2* part, const char* contentType, LogBase& log);
    void removeAlternative(const char* contentType, LogBase& log);
    static Email2* createCalendarAlternativeUtf8(DataBuffer& data, const char* method, int codePage, LogBase& log);
    void prepHtmlBody(DataBuffer& data, LogBase& log);

    // ---- charsets ----
    void charsetChooseIfNecessary(const DataBuffer& data, const char* preferredCharset, LogBase& log);
    void setCharset99(const char* name, LogBase& log);
    void setCharset99(const _vnCharset& charset, LogBase& log);
    bool setHtmlCharset99(const _vnCharset& charset, LogBase& log);
    bool setPlainTextCharset99(const _vnCharset& charset, LogBase& log);
    void checkSetCharset(LogBase& log);
    void findExistingCharset(int& codePage);
    void checkFixUnicodeHtml(LogBase& log);
    void getDetectedCharset(_vnCharset& out) const;
    void getCharset(_vnCharset& out) const;
    void getCharset(StringBuffer& name) const;
    int getCharsetCP() const;
    bool getHtmlCharset(_vnCharset& out);
    bool getPlainTextCharset(_vnCharset& out);

    // ---- attachments ----
    bool isEmailAttachment(bool underMixed, LogBase& log);
    bool isStrictAttachment(LogBase* log);
    void logAttachmentReason(LogBase& log, const char* reason);
    bool isMultipartMixedForAttachmentPurposes() const;
    bool attachmentIterate2(bool underMixed, ExtPtrArray& list, int wanted, LogBase& log);
    int getNumAttachments(LogBase& log);
    Email2* getAttachment(int index);
    Email2* extractAttachment(int index);
    bool dropSingleAttachment(int index, LogBase& log);
    void dropAttachments();
    void setAttachmentHeader(int index, const char* name, const char* value, LogBase& log);
    static void getTypeFromExtension(const char* ext, StringBuffer& out);
    static bool getExtensionFromType(const char* contentType, StringBuffer& out);
    // filename, else name, else a Content-Location holding a '.', else one
    // made from the content type; as stored (already decoded), NULs kept.
    void getFilenameUtf8(StringBuffer& out, LogBase& log);
    void getAttachmentName(StringBuffer& out) const;
    void setFilenameUtf8(const char* name, LogBase& log);
    void generateFilename(StringBuffer& out);
    static Email2* createAttachmentFromDataUtf8(const char* name, const char* contentType, const unsigned char* bytes,
                                                unsigned n, LogBase& log);
    static Email2* createAttachmentFromFileX(XString& path, const char* contentType, LogBase& log);
    bool addDataAttachmentUtf8(const char* name, const char* contentType, const unsigned char* bytes, unsigned n,
                               StringBuffer& outContentType, LogBase& log);
    bool addFileAttachmentX(XString& path, const char* contentType, StringBuffer& outContentType, LogBase& log);
    bool addAttachment(Email2* part, StringBuffer& outContentType, LogBase& log);
    void convertToMultipartMixed(LogBase& log);
    void convertMultipartRelatedToMultipartMixed(LogBase& log);
    void removeAttachmentPaths(LogBase& log);
    bool getOverwriteExisting() const { return m_overwriteExisting; }
    void setOverwriteExisting(bool on);

    // ---- related items ----
    Email2* relatedEnclosure();
    int getNumRelatedItems(LogBase& log);
    Email2* getRelatedItem(int index, LogBase& log);
    void setRelatedHeader(int index, const char* name, const char* value, LogBase& log);
    void dropRelatedItem(int index, LogBase& log);
    void dropRelatedItems();
    bool generateContentId(LogBase& log);
    static Email2* createRelatedFromFileUtf8(const char* path, const char* contentType, LogBase& log);
    static Email2* createRelatedFromFileNoCid(const char* path, const char* htmlName, LogBase& log);
    static Email2* createRelatedFromDataUtf8(const char* name, const char* contentType, DataBuffer& bytes,
                                             LogBase& log);
    static Email2* createRelatedFromDataNoCid(const char* name, DataBuffer& bytes, LogBase& log);
    static Email2* createEmptyMultipartRelated(LogBase& log);
    static Email2* createEmptyMultipartDigest(LogBase& log);
    void convertToMultipartRelated(Email2* item, LogBase& log);
    void addRelatedContent(Email2* item, LogBase& log);

    // ---- rendering ----
    bool assembleMimeBody2(const Email2& root, StringBuffer& out, Output* output, const char* omitPrefix,
                           ProgressMonitor* pm, LogBase& log, int depth, bool eightBitToQp, bool contentFieldsOnly,
                           bool verbose);
    bool getEncodedBody(StringBuffer& out, ProgressMonitor* pm, LogBase& log, bool raw, Output* output) const;
    // Whether "--" boundary would read as a delimiter in the text of the
    // parts below this node.
    bool partsHoldDelimiter(const StringBuffer& boundary, int depth) const;
    // A boundary found in the parts' text is replaced, logged, by a new one.
    void keepBoundaryOutOfParts(LogBase& log, int depth);
    void getMimeBodyEncodedUtf8(StringBuffer& out, LogBase& log) const;
    void safeguardBodies(LogBase& log, int depth = 0);
    static void bEncodeData(const unsigned char* data, long n, const char* charset, StringBuffer& out);
    static void qEncodeData(const unsigned char* data, long n, const char* charset, StringBuffer& out);
    static void qbEncodeData(const unsigned char* data, long n, const char* charset, StringBuffer& out);

    // ---- XML form ----
    bool getEmailXml(bool withDeclaration, StringBuffer& out, LogBase& log);
    bool getEmailXmlR(ClsXml& node, LogBase& log, int depth = 0);

    // ---- loading from MIME ----
    static Email2* createFromMimeText2(StringBuffer& mime, bool clearSource, bool unwrap, CryptoSettings2& cs,
                                       SystemCerts& certs, LogBase& log, bool isUtf8);
    static Email2* createFromMimeText2a(const char* mime, int numBytes, CryptoSettings2& cs, SystemCerts& certs,
                                        LogBase& log, bool isUtf8);
    static Email2* createFromMimeDb(DataBuffer& mime, bool clearSource, bool unwrap, CryptoSettings2& cs,
                                    SystemCerts& certs, LogBase& log, bool isUtf8);
    // response: the text of a RETR or TOP reply after its status line,
    // closing line included; read as pop3TextToMime says.
    static Email2* createFromPop3(StringBuffer& response, bool unwrap, CryptoSettings2& cs, SystemCerts& certs,
                                  LogBase& log);
    // The message a POP3 multi-line reply carries (RFC 1939 3): its closing
    // "." line is removed, and so is the first octet of every other line
    // that begins with "." (the server's stuffing). Lines end at CRLF only,
    // so a "." after a bare LF stays message text. False when memory runs
    // out, the text left as it was.
    static bool pop3TextToMime(StringBuffer& text);
    static Email2* createFromMimeObject2(MimeMessage2& mime, bool extractBodies, bool unwrap, CryptoSettings2& cs,
                                         LogBase& log, SystemCerts& certs, int depth = 0);
    static void loadFromMimeTextProcessing(MimeMessage2& mime, LogBase& log);
    // The e-mail XML form read into a new tree (through a MIME entity).
    static Email2* createFromEmailXml(const StringBuffer& xml, bool unwrap, CryptoSettings2& cs, SystemCerts& certs,
                                      LogBase& log);
    // One new tree (owned by trees) per "mime_message" element of the text,
    // in document order, S/MIME unwrapped; false when the text is no XML.
    static bool createListFromEmailXml(const StringBuffer& xml, ExtPtrArray& trees, CryptoSettings2& cs,
                                       SystemCerts& certs, LogBase& log);
    static void transformMmToMa(MimeMessage2& mime, LogBase& log);
    bool splitOutlookHtmlUU(StringBuffer& text, Email2& email, LogBase& log);
    // Removes the signed and enveloped layers of the MIME entity and records
    // their outcome in the node.
    static void unwrapLayers(MimeMessage2& mime, Email2& node, SystemCerts& certs, LogBase& log);
    // Each signer's certificate that holds mail addresses holds the From or
    // the Sender address of mime; false with both named in the log.
    static bool sendersMatchSigners(MimeMessage2& mime, ExtPtrArray& signers, LogBase& log);

    // ---- copies and mail merge ----
    Email2* clone2(LogBase& log);
    // A deep copy for a temporary MHT (owned by the caller): attachments not
    // referenced by html dropped, a plain-text body turned into HTML.
    Email2* cloneToMht2(const StringBuffer& html, LogBase& log);
    void dropAttachmentsForTempMht(const StringBuffer& html, LogBase& log, int depth);
    Email2* cloneAndReplace2(const ExtPtrArray& patterns, LogBase& log);
    void replaceStrings(const ExtPtrArray& patterns, LogBase& log, int depth = 0);
    static void replaceStringsSb(const ExtPtrArray& patterns, StringBuffer& text);
    void convertToReply(LogBase& log);
    void convertToForward(LogBase& log);

    // ---- delivery, disposition and feedback reports ----
    // The first entity of the tree (this one, then the children depth
    // first) whose content type passes test, or null.
    Email2* findPartOfType(bool (*test)(const StringBuffer& contentType));
    // The report part: the first message/delivery-status,
    // message/disposition-notification or message/feedback-report entity of
    // the tree (this one, then the children depth first), or null.
    Email2* findReportPart();
    // A field of the report part, its body read as header fields (the
    // per-message and per-recipient groups of RFC 3464 alike; the first
    // field of that name); false when there is no such part or it is empty.
    bool getDeliveryStatusInfo(const char* name, StringBuffer& out, LogBase& log);
    // The whole text of the report part.
    bool getDeliveryStatusContent(StringBuffer& out, LogBase& log);
    // The index-th attached message (a message/rfc822 part, searched through
    // multipart/mixed and multipart/report parts) parsed into a new tree
    // that the caller deletes; counter counts the attached messages passed
    // so far (start at 0). Null when there is none.
    Email2* getAttachedMessage(int index, int& counter, CryptoSettings2& cs, SystemCerts& certs, LogBase& log,
                               int depth = 0);

    // ---- attached messages and report parts (Email2Attached.cpp) ----
    bool isAttachedMessage() const;
    // Not message/rfc822, and message/... or text/rfc822-headers.
    bool isReportPart() const;
    int getNumAttachedMessages(LogBase& log, int depth = 0);
    // The index-th message/rfc822 entity in the order getNumAttachedMessages
    // counts; count runs over the whole search (start it at 0).
    Email2* findAttachedMessage(int index, int& count, int depth);
    // Its enclosed message parsed into a new tree with S/MIME unwrapped.
    Email2* getAttachedMessageUnwrapped(int index, int& count, CryptoSettings2& cs, SystemCerts& certs,
                                        LogBase& log);
    // An attribute of a header field of the message/rfc822 entity itself.
    bool getAttachedMessageAttr(int index, int& count, const char* field, const char* attr, LogBase& log,
                                StringBuffer& out);
    // A message/rfc822 node over the bytes as they are.
    static Email2* createRfc822AttachedMessage(DataBuffer& mime, LogBase& log);
    bool attachMessage(DataBuffer& mime, LogBase& log);
    bool removeAttachedMessage(int index, int depth);
    bool removeAttachedMessages();
    int getNumReports(int depth = 0);
    bool getReport(int index, StringBuffer& out, int depth = 0);
    // The Final-Recipient values of the delivery-status part, "RFC822;" removed.
    bool getDsnFinalRecipients(ClsStringArray& out, LogBase& log);

    // ---- links (ClsEmailLanguage.cpp) ----
    // "http://host" and "https://host" of the links of the alternatives and
    // the effective body, link obfuscation undone.
    void captureHyperlinkUrls(ExtPtrArraySb& out, int depth);
    // The HTML body with comments removed and its anchor tags decoded.
    void unSpamify(LogBase& log);

    // ---- filter terms ----
    void supplyTermValue(const char* term, StringBuffer& value) override;

    // ---- flags ----
    bool getSendSigned() const { return m_sendSigned; }
    void setSendSigned(bool on);
    bool getSendEncrypted() const { return m_sendEncrypted; }
    void setSendEncrypted(bool on);
    bool getAllSignaturesValid() const { return m_allSignaturesValid; }
    bool getAllDataDecrypted() const { return m_allDataDecrypted; }

    // ---- S/MIME for sending (Email2Smime.cpp) ----
    // One reference taken; the previous one released.
    void setSigningCert(Certificate* cert);
    // Borrowed; null when none is set.
    Certificate* getSigningCert() const { return tagOk() ? m_signingCert : nullptr; }
    // Null is ignored.
    void addEncryptCert(Certificate* cert, LogBase& log);
    void setEncryptCert(Certificate* cert, LogBase& log);
    void clearEncryptCerts();
    // Borrowed first encryption certificate; null when none.
    Certificate* getEncryptCert(LogBase& log);
    int getNumSigned() const { return m_numSigned; }
    bool getSignedWhole() const { return m_signedWhole; }
    int getNumEncrypted() const { return m_numEncrypted; }
    // Borrowed nth certificate of the signers and decryptors found on load.
    Certificate* getSignedBy(int index, LogBase& log);
    Certificate* getEncryptedBy(int index, LogBase& log);
    // New top-level trees the caller owns, or null: an opaque SignedData
    // ("application/pkcs7-mime; smime-type=signed-data"), a detached
    // "multipart/signed", and an EnvelopedData for the recipients'
    // certificates.
    Email2* createSignedData(bool embedCertChain, bool includeRootCert, _clsCades& cades, const char* fileName,
                             SystemCerts& store, LogBase& log);
    Email2* createMultipartSigned(bool embedCertChain, bool includeRootCert, _clsCades& cades,
                                  const char* fileName, SystemCerts& store, LogBase& log);
    Email2* createPkcs7Mime(int cryptAlg, int keyLength, const char* fileName, SystemCerts& store, LogBase& log);
    // Every non-empty body AES-encrypted under the password (base64, the
    // old transfer encoding kept in "x-original-encoding"), and back.
    void aesStandardEncryptAnsi(const char* password, LogBase& log, int depth = 0);
    void aesStandardDecryptAnsi(const char* password, LogBase& log, int depth = 0);

    // Cached views and state; the setters keep them in step with m_header.
    uint32_t m_emailMagic;
    DataBuffer m_bodyData;
    MimeHeader m_header;
    ExtPtrArray m_subParts;
    bool m_overwriteExisting;
    ExtPtrArray m_toAddrs;
    ExtPtrArray m_ccAddrs;
    ExtPtrArray m_bccAddrs;
    _vnEmailAddress m_fromAddr;
    VornSysTime m_date;
    // Whether the Date field named a date (m_date is then that date).
    bool m_hasDate = false;
    StringBuffer m_sbContentType;
    // Empty in most parts: they cost a pointer until set.
    OptionalSb m_sbDisposition;
    OptionalSb m_sbEncoding;
    OptionalSb m_sbContentId;
    OptionalSb m_sbName;
    OptionalSb m_sbProtocol;
    OptionalSb m_sbMicalg;
    _vnCharset m_charset;
    OptionalSb m_sbBoundary;
    OptionalSb m_sbSmimeType;
    OptionalSb m_sbFilename;
    OptionalSb m_sbSubType;
    bool m_formatFlowed;
    OptionalSb m_sbHeaderCharset;
    int m_idOnServer;
    bool m_wasUnwrapped;
    bool m_allSignaturesValid;
    bool m_allDataDecrypted;
    int m_numSigned;
    int m_numEncrypted;
    // A signature covers the top entity (after any enveloping layer): the
    // message as a whole was received signed, not only a part of it.
    bool m_signedWhole;
    // The signers whose signatures cover the whole message.
    ExtPtrArray m_signedBy;
    ExtPtrArray m_encryptedBy;
    bool m_sendSigned;
    bool m_sendEncrypted;
    Certificate* m_signingCert;
    ExtPtrArray m_encryptCerts;
    _vnCharset m_htmlCharset;

private:
    explicit Email2(bool completeMessage);
    Email2(const Email2&) = delete;
    Email2& operator=(const Email2&) = delete;

    // Shared steps.
    void copyContentFieldsTo(Email2& to, LogBase& log) const;
    void moveContentTo(Email2& to, LogBase& log);
    void attachmentWalk(bool underMixed, ExtPtrArray& list, int wanted, bool topLevel, bool& done, LogBase& log,
                        int depth);
    bool takeAsAttachment(Email2* parent, int childIndex, ExtPtrArray& list, int wanted, bool& done);
    void dropAttachmentsR(int depth);
    void removeAttachmentPathsR(LogBase& log, int depth);
    bool getEmailXmlBody(ClsXml& body, LogBase& log, int depth);
};

// Shared by the e-mail helpers: the bytes of one text as a C string up to
// its first NUL.
bool email2IsTextType(const StringBuffer& contentType);
