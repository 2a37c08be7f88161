// The ordered header fields of one MIME entity, and the header store of every
// other header-carrying object (HTTP requests, responses and per-call
// settings, the e-mail tree, upload parts). Names compare ignoring ASCII case
// and must match whole; values are held in UTF-8; repeated names are kept.
#pragma once

#include "core/ExtPtrArray.h"
#include "core/VornObject.h"
#include "mime/MimeField.h"

class ClsXml;
class LogBase;
class StringBuffer;
class _vnCharset;

class MimeHeader : public VornObject {
public:
    // Fields kept by one parse of header text; the rest are dropped (logged).
    static constexpr int kMaxFields = 10000;

    MimeHeader();
    ~MimeHeader() override;

    MimeHeader(const MimeHeader&) = delete;
    MimeHeader& operator=(const MimeHeader&) = delete;

    // Deletes every field; the detected code page becomes 0.
    void clear(int unused = 0);
    int getNumFields() const { return m_fields.getSize(); }
    // Entry i, null for a bad index or a damaged field; not the caller's.
    MimeField* getMimeField(int i) const;
    bool getFieldNameUtf8(int i, StringBuffer& out, LogBase& log) const;
    bool getFieldValueUtf8(int i, StringBuffer& out, LogBase& log) const;
    // Takes ownership; null is ignored.
    void appendMimeField(MimeField* f);
    void prependMimeField(MimeField* f);
    bool hasField(const char* name, LogBase& log) const;
    bool hasField(const char* name) const;
    int getDetectedCP() const { return m_detectedCodePage; }

    // Appends the first value of the field; false for a null or empty name
    // or when there is none.
    bool getMimeFieldUtf8(const char* name, StringBuffer& out, LogBase& log) const;
    // The first field's value as a reader takes it (address lists with
    // their display names decoded, MimeField::appendValueForReading),
    // appended to out; false when there is no such field.
    bool getMimeFieldForReading(const char* name, StringBuffer& out, LogBase& log) const;
    bool getMimeFieldUtf8(const char* name, StringBuffer& out) const;
    bool getMimeFieldUtf8_2(const char* name, unsigned nameLen, StringBuffer& out, LogBase& log) const;
    // The first field of that name whose value begins with prefix (exact bytes).
    bool getMimeFieldStartingWith(const char* name, const char* prefix, StringBuffer& out, LogBase& log) const;
    // One attribute of a field value split at ';' (not inside quotes or after
    // a backslash), value trimmed and unquoted.
    bool getSubFieldUtf8(const char* name, const char* attr, StringBuffer& out, LogBase& log) const;
    // Some field of that name matches pattern ('*' any run).
    bool hasHeaderMatchingUtf8(const char* name, const char* pattern, bool caseInsensitive, LogBase& log) const;
    bool hasFieldWithValueIgnoreCaseUtf8(const char* name, const char* value) const;

    // The setters below take the program's text (MimeField::setMfContents):
    // false, the header unchanged and the reason logged, when the name or
    // the value is refused.
    // The first field of that name takes the value, later ones go, or a new
    // field is appended; a null, empty or blank value removes every field of
    // the name.
    bool replaceMimeFieldUtf8(const char* name, const char* value, LogBase& log);
    // The same, a new field put first when prepend is set; with allowEmpty an
    // empty value is stored.
    bool replaceMimeFieldUtf8_a(const char* name, const char* value, bool prepend, bool allowEmpty, LogBase& log);
    // The same with a copy of f's stored contents, taken as they are.
    void replaceMimeField(MimeField& f, LogBase& log);
    // The first field of that name, every later one deleted.
    MimeField* getFirstAndRemoveDuplicates(const char* name);
    bool addMimeField(const char* name, const char* value, bool prepend, LogBase& log);
    bool addMimeFieldAllowEmpty(const char* name, const char* value, LogBase& log);
    void removeMimeField(const char* name, bool all);
    void removeMimeFieldAtIndex(int i);
    void removeEmpty();
    void removeHeaderFieldsAfterSig(LogBase& log);
    void moveToBottom(const char* name, LogBase& log);
    void collapseMultiple(const char* name, LogBase& log);
    void replacePattern(const char* find, const char* replacement, LogBase& log);
    void copyMimeHeaderFrom(const MimeHeader& other, LogBase& log);
    void copyMimeHeaderFrom2(const MimeHeader& other, LogBase& log);
    void addFrom(const MimeHeader& other, LogBase& log);

    // Replaces every field by those parsed from raw header text up to
    // endMarker (CRLF CRLF when null), guessing the charset of raw 8-bit text
    // and decoding encoded words; a header whose control keeps octets
    // (m_keepOctets) stores the values' octets as they came.
    void loadMimeHeaderText(const char* text, const char* endMarker, int knownCodePage, StringBuffer& charsetClue,
                            LogBase& log);
    void testCodePage(const char* text, StringBuffer& header, const char* charsetName, int codePage, int& detected,
                      LogBase& log);

    // The fields as MIME text joined by CRLF, without a final line end.
    void getMimeHeader(StringBuffer& out, const char* excludePrefix, const _vnCharset& charset,
                       bool contentFieldsOnly, LogBase& log) const;
    // The fields as HTTP header lines, each ending in CRLF.
    void getMimeHeaderHttp2(StringBuffer& out, const _vnCharset& charset, bool skipContentType,
                            bool skipContentLength, bool skipExpect, LogBase& log) const;
    bool mimeHeaderToXml(ClsXml& xml, _vnCharset& charset, LogBase& log);
    unsigned getMimeHeaderSize() const;
    unsigned getSendCost() const { return (unsigned)m_fields.getSize() * 60; }
    void logMimeHeader(LogBase& log) const;

    int m_detectedCodePage;
    ExtPtrArray m_fields;
    MimeControl m_mimeControl;

private:
    int findIndex(const char* name, int start) const;
    void effectiveCharset(const _vnCharset& given, _vnCharset& out, bool utf7Rule) const;
    int detectCodePage(const char* text, StringBuffer& header, int knownCodePage, StringBuffer& charsetClue,
                       LogBase& log);
    void addParsedField(StringBuffer& f, int cp, bool lastField, int& contentTypeIndex, LogBase& log);
};
