// LogBase helpers that log bytes through the library's encoders, charset
// converter and digests.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "crypto/vnHash.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"

bool LogBase::LogDataAnsi(const char* name, const char* ansiText)
{
    StringBuffer s;
    // Null and empty text skip the conversion, and the name is still logged with an empty value.
    if (ansiText && *ansiText) {
        DataBuffer db;
        EncodingConvert conv;
        // Conversion messages would land in the very log being written.
        LogNull quiet;
        // 65001 is the code page number of UTF-8, so the log receives UTF-8 whatever the ANSI code
        // page is.
        conv.AnsiToMultiByte(65001, ansiText, static_cast<int>(std::strlen(ansiText)), db, quiet);
        s.append(db);
    }
    return LogData(name, s.getString());
}

bool LogBase::LogDataBase64(const char* name, const unsigned char* data, unsigned len)
{
    StringBuffer s;
    // With no data the value stays empty; the line is still written.
    if (data && len)
        DataBuffer::encodeDB2("base64", data, len, s);
    return LogData(name, s.getString());
}

bool LogBase::LogDataQP(const char* name, const char* text)
{
    StringBuffer s;
    if (text && *text) {
        ContentCoding cc;
        cc.encodeQuotedPrintable(text, static_cast<unsigned>(std::strlen(text)), s);
    }
    return LogData(name, s.getString());
}

bool LogBase::LogDataQP_sb(const char* name, StringBuffer& sb)
{
    if (!sb.isValidObject())
        Psdk::corruptObjectFound(nullptr);
    StringBuffer s;
    ContentCoding cc;
    // The stored size is passed on, whereas LogDataQP measures its text up to the first zero byte.
    cc.encodeQuotedPrintable(sb.getString(), sb.getSize(), s);
    return LogData(name, s.getString());
}

bool LogBase::LogDataQP2(const char* name, const unsigned char* data, unsigned len)
{
    StringBuffer enc;
    if (data && len)
        DataBuffer::encodeDB2("qp-2048", data, len, enc);
    StringBuffer s;
    // The brackets show where the encoded text starts and ends; missing data appears as "[]".
    s.appendChar('[');
    s.append(enc);
    s.appendChar(']');
    return LogData(name, s.getString());
}

bool LogBase::LogHash(const char* name, const char* hashAlg, const char* encoding,
                      const unsigned char* data, unsigned len)
{
    DataBuffer digest;
    // Null data forces the length to 0, so a non-zero len cannot make the hash read through a null
    // pointer.
    _vnHash::doHash(data, data ? static_cast<int>(len) : 0, _vnHash::hashId(hashAlg), digest);
    StringBuffer s;
    // The digest is raw bytes, so it must be encoded as text before LogData can take it as a C
    // string.
    digest.encodeDB(encoding, s);
    return LogData(name, s.getString());
}
