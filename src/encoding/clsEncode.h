// The EncodingMode property of public classes: the text form in which their
// ENC methods deliver and accept bytes, with the uuencode and encoded-word
// settings, and the lenient parser of encoding names.
#pragma once

#include "core/StringBuffer.h"
#include "core/XString.h"

class DataBuffer;
class LogBase;

class _clsEncode {
public:
    _clsEncode();
    virtual ~_clsEncode();

    void get_EncodingMode(XString& out) const;
    void put_EncodingMode(XString& name);
    int get_EncodingModeInt() const { return m_encodingMode; }
    void put_EncodingModeInt(int mode) { m_encodingMode = mode; }
    void logEncodingMode(LogBase& log) const;

    void get_UuMode(StringBuffer& out) const;
    void get_UuMode(XString& out) const;
    void put_UuMode(XString& mode);
    void put_UuMode(const StringBuffer& mode);
    void get_UuFilename(XString& out) const;
    void put_UuFilename(XString& name);
    void get_QbCharset(XString& out) const;
    void put_QbCharset(XString& charset);

    // Mode code of a name; unknown names give 1 (base64).
    static int parseEncodingName(const char* name);
    // The name of a mode code; "base64" for a code without one.
    static const char* modeName(int mode);

    // out is cleared first unless append is set. False for a code without a
    // mode or when the encoder fails.
    bool encodeBinary(const DataBuffer& data, XString& out, bool append, LogBase& log);
    // The decoded bytes replace out's content unless append is set. May trim
    // (and for modBase64 rewrite) text in place.
    bool decodeBinary(XString& text, DataBuffer& out, bool append, LogBase& log);
    bool encodeString(XString& text, XString& charset, bool append, XString& out, LogBase& log);
    bool decodeString(XString& text, XString& charset, bool append, XString& out, LogBase& log);

    int m_encodingMode;
    StringBuffer m_uuMode;
    XString m_uuFilename;
    XString m_qbCharset;
};
