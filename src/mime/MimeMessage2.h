// One MIME entity: a node of a MIME tree with its header, its decoded body
// and its sub-parts, which it owns (the root owns the whole tree). The
// values of Content-Type, Content-Disposition, Content-Transfer-Encoding and
// Content-ID and the Content-Type parameters are kept parsed ("cached") so
// that kind tests need no header parse. A text body is held in UTF-8 whatever
// its declared charset: it is converted when stored from MIME text and back
// when MIME text is written.
//
// The implementation is split along its seams: the entity itself
// (MimeMessage2.cpp), the Content-* fields and the multipart constructors
// (MimeMessage2Content.cpp), body storage and transfer encodings
// (MimeMessage2Body.cpp), the parser (MimeMessage2Parse.cpp), the writer
// and whole-tree operations (MimeMessage2Write.cpp), the XML form
// (MimeMessage2Xml.cpp) and S/MIME unwrapping (MimeMessage2Unwrap.cpp).
//
// Nesting is bounded: the parser keeps a multipart deeper than kMaxNesting
// as a leaf whose body is the unparsed rest, and every recursive walk stops
// descending there, so no input recurses without limit.
//
// The entity has no lock of its own; the holder of a shared tree
// (SharedMime) or the private owner serialises access.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/OptionalSb.h"
#include "core/StringBuffer.h"
#include "encoding/vnCharset.h"
#include "mime/MimeHeader.h"

class ExtPtrArraySb;
class LogBase;
class ClsXml;
class Pkcs7;
class SavedNames;
class SystemCerts;
class TreeNode;
class UnwrapInfo;
class XString;
class _vnEmailAddress;

class MimeMessage2 : public VornObjectWithId {
public:
    static constexpr uint32_t kMimeMagic = 0xA4EE21FB;
    // Depth (the root is 0) below which no multipart is split into parts.
    static constexpr int kMaxNesting = 100;

    MimeMessage2();
    ~MimeMessage2() override;

    MimeMessage2(const MimeMessage2&) = delete;
    MimeMessage2& operator=(const MimeMessage2&) = delete;

    // Null when memory is exhausted.
    static MimeMessage2* createNewObject();
    bool isValidMime() const { return m_magic == kMimeMagic; }
    // Empties header, body, signed data and cached values and deletes the
    // sub-parts; the preamble and format=flowed switches stay.
    void clear();

    // ---- sub-parts (0-based; the entity owns them) ----
    int getNumParts() const;
    MimeMessage2* getPart(int i) const;
    void addPart(MimeMessage2* p);
    void addPartInFront(MimeMessage2* p);
    // Stores p at i without deleting what stood there; ignored for a bad i.
    void replacePart(int i, MimeMessage2* p, LogBase& log);
    // Hands the part to the caller; marks the entity modified even for a
    // bad index.
    MimeMessage2* extractPart(int i);
    void removePart(int i, LogBase& log);
    void removeSubparts();

    // ---- body buffers ----
    DataBuffer& getMimeBodyDb() const;
    void copyMimeBody(DataBuffer& out, LogBase& log);
    void extractMimeBody(DataBuffer& out, LogBase& log);
    void clearMimeBody();
    DataBuffer& getSignedData() const { return const_cast<DataBuffer&>(m_signedData); }
    void setSignedData(const unsigned char* data, unsigned n);
    void setUseMmMessage(bool on) { if (isValidMime()) m_useMmMessage = on; }
    bool getUseMmMessage() const { return m_useMmMessage; }
    bool getFormatFlowed() const { return m_formatFlowed; }

    // ---- cached values: the append getters append, the pointer getters
    //      return the text itself ----
    void getContentType(StringBuffer& out) const;
    const char* getContentType() const;
    void getDisposition(StringBuffer& out) const;
    const char* getDisposition() const;
    void getContentEncoding(StringBuffer& out) const;
    const char* getContentEncoding() const;
    void getContentId(StringBuffer& out) const;
    void getName(StringBuffer& out) const;
    void getMimeFilename(StringBuffer& out) const;
    void getProtocol(StringBuffer& out) const;
    void getMicalg(StringBuffer& out) const;
    void getBoundary(StringBuffer& out) const;
    void getSmimeType(StringBuffer& out) const;
    void getSubType(StringBuffer& out) const;
    // Appends the charset name only for text and message types.
    void getCharset(StringBuffer& out) const;
    // Replaces out with the charset name whatever the media type.
    void getCharset2(StringBuffer& out) const;
    const char* getCharset() const;
    int getCharsetCodePage() const;

    // ---- kind tests ----
    bool isMultipart() const;
    bool isMultipartMixed() const;
    bool isMultipartRelated() const;
    bool isMultipartAlternative() const;
    bool isMultipartVoiceMessage() const;
    bool isAttachment(LogBase& log) const;
    bool isSignaturePart(LogBase& log) const;
    // multipart/signed whose protocol is not application/pgp-signature.
    bool isMultipartSigned(LogBase& log) const;
    // application/(x-)pkcs7-mime with smime-type signed-data (or from
    // GroupWise, whose envelopes of signed data say otherwise).
    bool isSignedData(LogBase& log) const;
    bool isEnvelopedData(LogBase& log) const;
    bool containsEncryptedParts(LogBase& log);
    bool containsSignedParts(LogBase& log);

    // ---- header fields (names ignore ASCII case; values UTF-8) ----
    // The first field's value as stored (its RFC 2047 words decoded when it
    // was set); an address list, stored with its words, as a reader takes
    // it (MimeField::appendValueForReading).
    bool getHeaderFieldUtf8(const char* name, StringBuffer& out, LogBase& log) const;
    bool getSubFieldUtf8(const char* field, const char* param, StringBuffer& out, LogBase& log);
    int getNumHeaderFields() const;
    bool getHeaderFieldName(int i, StringBuffer& out, LogBase& log) const;
    bool getHeaderFieldValue(int i, StringBuffer& out, LogBase& log) const;
    // Replaces the first field of the name (or appends one); an empty value
    // removes them all. Content-* names derive their cached values again.
    // False, nothing changed, when the header refuses the name or the value.
    bool addReplaceHeaderFieldUtf8(const char* name, const char* value, LogBase& log);
    bool addHeaderFieldUtf8(const char* name, const char* value, bool allowEmpty, LogBase& log);
    void removeHeaderField(const char* name, bool all, LogBase& log);
    void collapseMultiple(const char* name, LogBase& log);
    void moveHeaderToBottom(const char* name, LogBase& log);
    // Keeps only Content-Type, Content-Disposition and
    // Content-Transfer-Encoding.
    void removeHeaderFieldsAfterSig(LogBase& log);
    // The header as MIME text, fields joined by CRLF, no final CRLF.
    void getMimeHeader(StringBuffer& out, LogBase& log);
    void getQBEncodedHeader(StringBuffer& out, LogBase& log) const;
    int getHeaderDetectedCP();
    MimeHeader& getHeaderRef() { return m_header; }
    // One _vnEmailAddress per mailbox of the first field of the name,
    // appended to out: the field is taken apart as it arrived and only its
    // display names' encoded words are decoded.
    void getEmailAddresses(const char* name, ExtPtrArray& out, LogBase& log) const;
    // The first mailbox of that field; false (out empty) when it names none.
    bool getFirstEmailAddress(const char* name, _vnEmailAddress& out, LogBase& log) const;
    void getAndRemoveBccAddresses(ExtPtrArray& out, LogBase& log);

    // ---- tree searches ----
    MimeMessage2* findByVornObjectId(long long id);
    MimeMessage2* findMultipartRelated();

    // ---- content types of file names ----
    static void getTypeFromExtension(const char* ext, StringBuffer& out, LogBase& log);
    static void getTypeFromFilename(const char* name, StringBuffer& out, LogBase& log);

    // ---- Content-* fields (MimeMessage2Content.cpp) ----
    void cacheContentType(LogBase& log);
    void cacheDisposition(LogBase& log);
    void cacheEncoding(LogBase& log);
    void cacheContentId(LogBase& log);
    void cacheAll(int unused, LogBase& log);

    // The Content-Type setters rebuild the field from the cached values in
    // a fixed parameter order; the "2" forms add no us-ascii default for
    // text types without a charset.
    void setContentType(const char* type, const char* name, const char* protocol, const char* micalg,
                        const _vnCharset& cs, const char* boundary, const char* smimeType, const char* subType,
                        LogBase& log);
    void setContentType2(const char* type, const char* name, const char* protocol, const char* micalg,
                         const _vnCharset& cs, const char* boundary, const char* smimeType, const char* subType,
                         LogBase& log);
    void setContentType(const char* type, LogBase& log);
    void setContentType2(const char* type, LogBase& log);
    void setContentType(const char* type, const _vnCharset& cs, LogBase& log);
    void setCharset(const _vnCharset& cs, LogBase& log);
    void setCharset(const char* name, LogBase& log);
    void setSubType(const char* type, LogBase& log);
    void setBoundary(const char* b, LogBase& log);
    void setNameUtf8(const char* name, LogBase& log);
    void setProtocol(const char* p, LogBase& log);
    void setMicalg(const char* m, LogBase& log);
    void setSMimeType(const char* s, LogBase& log);
    void setFormatFlowed(bool on, LogBase& log);
    void setContentDisposition(const char* disp, const char* filename, LogBase& log);
    void setFilenameUtf8(const char* filename, LogBase& log);
    void setDisposition(const char* disp, LogBase& log);
    void setContentEncoding(const char* enc, LogBase& log);
    // The Content-Type field text only: nothing derived, not marked modified.
    void setContentTypeExplicit_careful(const char* text, LogBase& log);
    void set_m_contentType(const char* s);
    void set_m_boundary(const char* s);
    void set_m_charset(const char* name);

    // ---- body storage (MimeMessage2Body.cpp) ----
    // The parser's entry: decodes by transfer encoding, text to UTF-8.
    void setMimeBodyByEncoding(const char* encoding, const void* data, unsigned n, const _vnCharset& cs,
                               bool isText, bool bodyIsUtf8, LogBase& log);
    void setMimeBodyBase64(const void* text, unsigned n, const _vnCharset& cs, LogBase& log);
    void setMimeBodyQP(const void* text, unsigned n, const _vnCharset& cs, LogBase& log);
    void setMimeBody8Bit_2(const void* data, unsigned n, const _vnCharset& cs, int unused, bool convertToUtf8,
                           LogBase& log);
    void setMimeBodyByEncoding_Careful(const char* encoding, const StringBuffer& text, const _vnCharset& cs,
                                       LogBase& log);
    void setMimeBodyString_Unencoded(const StringBuffer& text, const _vnCharset& cs, LogBase& log);
    void setMimeBodyString(XString& s, LogBase& log);
    void setMimeBodyString_UnencodedX(XString& s, LogBase& log);
    void setMimeBodyBinary2(const unsigned char* data, unsigned n, LogBase& log);
    bool setBodyFromPlainText(XString& text, LogBase& log);
    void urlEncodeBody(const char* charset, LogBase& log);

    // The body as MIME text holds it: converted to the declared charset and
    // transfer-encoded.
    void getMimeBodyEncodedDb(DataBuffer& out, LogBase& log) const;
    void getMimeBodyEncoded2(StringBuffer& out, LogBase& log) const;
    // Transfer-encoded but left in UTF-8 (the XML form).
    void getMimeBodyEncoded2aUtf8(StringBuffer& out) const;
    void getMimeBodyQP(StringBuffer& out, int codePage, LogBase& log);
    void getMimeBodyBase64(StringBuffer& out, int codePage, LogBase& log);
    void getMimeBody8Bit(DataBuffer& out, int codePage, LogBase& log);

    // Set by the quoted-printable store when ISO-8859-1 text was really
    // windows-1252; one flag per thread.
    static bool getWasReally1252();
    static void setWasReally1252(bool b);

    // ---- parsing (MimeMessage2Parse.cpp) ----
    bool loadMimeComplete(const StringBuffer& text, LogBase& log, bool bodyIsUtf8);
    bool loadMimeCompleteDb(DataBuffer& data, LogBase& log);
    // Clears the entity and parses n bytes into it. depth is the entity's
    // depth in the tree it belongs to (0 for a root).
    bool loadMimeComplete2(const char* data, unsigned n, bool normalizeLineEnds, StringBuffer& charsetClue,
                           LogBase& log, bool bodyIsUtf8, int depth = 0);
    void parseMimeBody(const char* encoding, const char* body, unsigned n, bool normalizeLineEnds,
                       StringBuffer& charsetClue, LogBase& log, bool bodyIsUtf8, int depth = 0);
    // The first CR LF CR LF, else LF LF, else CR CR of a NUL-terminated text.
    static const char* findEndOfHeader(const char* text);

    // ---- writing (MimeMessage2Write.cpp) ----
    void getMimeTextDb(DataBuffer& out, LogBase& log) const;
    void getMimeTextSb(StringBuffer& out, LogBase& log) const;
    // The content only: no header, no separator, no preamble.
    void assemble2(DataBuffer& out, LogBase& log) const;
    void assembleToSb(StringBuffer& out, LogBase& log) const;
    // The preamble (when due) and the content.
    void getMimeBodyAll(DataBuffer& out, LogBase& log) const;
    bool getAssembledMime8bitCharset(StringBuffer& out);
    MimeMessage2* cloneMimeMessage(LogBase* log);
    void takeMimeMessage(MimeMessage2& other, LogBase& log);
    void convert8Bit(LogBase& log);
    void makeAttachmentFilenamesRelative(LogBase& log);
    void getMimeStructure(int indent, StringBuffer& out, LogBase& log);
    void extractPartsToFiles(ExtPtrArray& paths, XString& dir, LogBase& log);

    // ---- multipart constructors (MimeMessage2Content.cpp) ----
    void newMultipartMixed(LogBase& log);
    void newMultipartRelated(LogBase& log);
    void newMultipartAlternative(LogBase& log);
    void newMultipartReport(const char* reportType, LogBase& log);
    void newMessageRfc822(XString& message, LogBase& log);
    void newMessageRfc822Sb(StringBuffer& message, LogBase& log);

    // ---- XML form (MimeMessage2Xml.cpp) ----
    bool getMimeXml(StringBuffer& out, LogBase& log);
    bool getMimeXmlR(ClsXml& node, LogBase& log, int depth = 0);
    bool needsCData(const char* text) const;
    static MimeMessage2* createMimeFromXml(const StringBuffer& xml, const char* tag, bool useMm, LogBase& log);
    static bool createMultipleFromXml(const StringBuffer& xml, const char* tag, ExtPtrArray& out, bool useMm,
                                      LogBase& log);
    static void findMimeAndCreate(TreeNode& node, const char* tag, ExtPtrArray& out, bool useMm, LogBase& log);
    static MimeMessage2* createMimeFromTree(TreeNode& node, bool useMm, LogBase& log, int depth = 0);
    static bool buildHeaderFromXml(TreeNode& header, StringBuffer& out, LogBase& log);
    static bool addNodeToHeader(TreeNode& field, StringBuffer& out, LogBase& log);
    static void buildAddressesFromXml(TreeNode& field, StringBuffer& out, bool unused, LogBase& log);
    static bool buildBodyFromXml(TreeNode& body, StringBuffer& bodyText, ExtPtrArray& parts, bool useMm,
                                 LogBase& log, int depth = 0);
    bool loadMime(const char* headerText, const unsigned char* body, unsigned n, ExtPtrArray& parts, bool fromXml,
                  LogBase& log);

    // ---- S/MIME unwrapping (MimeMessage2Unwrap.cpp) ----
    void unwrapSecurity3(UnwrapInfo& info, SystemCerts& certs, LogBase& log);
    void unwrapInner2(UnwrapInfo& info, SystemCerts& certs, LogBase& log, int depth = 0);
    void unwrapMultipartSigned(UnwrapInfo& info, SystemCerts& certs, LogBase& log, int depth = 0);
    void unwrapSignedData(UnwrapInfo& info, SystemCerts& certs, LogBase& log, int depth = 0);
    bool unenvelope(UnwrapInfo& info, SystemCerts& certs, bool& wasSigned, LogBase& log, int depth = 0);
    void replaceEncryptedWithDecrypted(DataBuffer& data, UnwrapInfo* info, SystemCerts& certs, LogBase& log,
                                       int depth = 0);
    void setSignerCerts(Pkcs7& p7, UnwrapInfo& info, LogBase& log);
    void unwrapSignedNoRecursion(UnwrapInfo& info, SystemCerts& certs, LogBase& log);
    MimeMessage2* getHtmlBodyObject(LogBase& log);
    bool getHtmlBody(DataBuffer& out, LogBase& log);
    MimeMessage2* getAppleDoubleAttachment(LogBase& log);
    void uuDecodeAttachment(LogBase& log);

    // ---- fields ----
    uint32_t m_magic;
    // The first part of a multipart/signed as it stood in the received
    // text, written back byte for byte so its signature stays valid.
    DataBuffer m_signedData;
    bool m_modified;
    DataBuffer m_body;
    MimeHeader m_header;
    bool m_useMmMessage;
    ExtPtrArray m_parts;
    StringBuffer m_contentType;
    // Empty in most parts: they cost a pointer until set.
    OptionalSb m_disposition;
    OptionalSb m_encoding;
    OptionalSb m_name;
    OptionalSb m_filename;
    OptionalSb m_protocol;
    OptionalSb m_micalg;
    _vnCharset m_charset;
    OptionalSb m_boundary;
    OptionalSb m_contentId;
    OptionalSb m_smimeType;
    OptionalSb m_subType;
    bool m_formatFlowed;

private:
    bool isGroupWise(LogBase& log) const;
    bool isPkcs7Mime() const;
    void buildContentType(bool defaultCharset, const char* type, const char* name, const char* protocol,
                          const char* micalg, const _vnCharset& cs, const char* boundary, const char* smimeType,
                          const char* subType, LogBase& log);
    void rebuildContentType(bool defaultCharset, LogBase& log);
    void cacheByName(const StringBuffer& name, LogBase& log);
    void newMultipart(const char* type, LogBase& log);

    unsigned long long textSizeEstimate(int depth) const;
    void reserveForText(DataBuffer& out) const;
    void writeEntity(DataBuffer& out, bool topLevel, bool withHeader, LogBase& log, int depth) const;
    void writeContent(DataBuffer& out, LogBase& log, int depth, bool boundaryChecked) const;
    // Whether "--" boundary would read as a delimiter in the text of the
    // parts below this entity.
    bool partsHoldDelimiter(const StringBuffer& boundary, int depth) const;
    // A boundary found in the parts' text is replaced, logged, by a new one.
    void keepBoundaryOutOfParts(LogBase& log, int depth);
    void mimeStructure(int indent, StringBuffer& out, LogBase& log, int depth);
    void extractPartsToFilesR(ExtPtrArray& paths, XString& dir, SavedNames& names, LogBase& log, int depth);
    bool assembledMime8bitCharset(StringBuffer& out, int depth);
    void convert8BitR(LogBase& log, int depth);
    void makeFilenamesRelativeR(LogBase& log, int depth);
    MimeMessage2* findByIdR(long long id, int depth);
    MimeMessage2* findMultipartRelatedR(int depth);
    bool containsPartsR(bool encrypted, LogBase& log, int depth);
    MimeMessage2* getHtmlBodyObjectR(LogBase& log, int depth);

    void findEndOfHeader2(const char** data, unsigned n, bool normalizeLineEnds, StringBuffer& clue, LogBase& log,
                          bool unused, StringBuffer& work1, StringBuffer& work2, unsigned& outN, const char** end,
                          const char** marker);
    void parseMultipartBody(const char* body, unsigned n, bool normalizeLineEnds, StringBuffer& charsetClue,
                            LogBase& log, bool bodyIsUtf8, int depth);
    void parseSingleBody(const char* encoding, const char* body, unsigned n, StringBuffer& charsetClue,
                         LogBase& log, bool bodyIsUtf8);
    void liftInner(MimeMessage2& inner, LogBase& log);
};
