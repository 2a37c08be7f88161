// What a full-road request sends after its header: an ordered list of items
// (text parameters and upload parts), an explicit body, or a body file; the
// url-encoded, name=value and multipart/form-data forms of the items, sized
// exactly and written to any output with upload files streamed from disk.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/VornObject.h"
#include "core/XString.h"

class ClsXml;
class LogBase;
class Output;
class ProgressMonitor;
class SocketParams;

class HttpRequestItem : public VornObject {
public:
    HttpRequestItem();
    ~HttpRequestItem() override;

    HttpRequestItem(const HttpRequestItem&) = delete;
    HttpRequestItem& operator=(const HttpRequestItem&) = delete;

    static HttpRequestItem* createNewObject();

    // The file's size for a stream item (ok false when it cannot be read),
    // else the data's size.
    int64_t getDataSize64(LogBase& log, bool& ok) const;
    // A stream item's data read from its file; the stream flag is cleared.
    bool loadDataFromFileIfNecessary(LogBase& log);
    // Writes the content, adding the bytes written to count.
    bool sendDataToOutput(Output& out, LogBase& log, ProgressMonitor* pm, int64_t& count);
    void toXml(ClsXml& xml) const;
    void fromXml(ClsXml& xml);
    void logRequestItem(LogBase& log) const;

    DataBuffer m_data;
    XString m_name;
    StringBuffer m_contentType;
    bool m_stream;
    XString m_fileName;
    bool m_textParam;
};

class HttpRequestData {
public:
    enum { kBodyNone = 0, kBodyMultipart = 1, kBodyEncoded = 2, kBodyFile = 3, kBodyMemory = 4 };

    HttpRequestData();
    virtual ~HttpRequestData();

    HttpRequestData(const HttpRequestData&) = delete;
    HttpRequestData& operator=(const HttpRequestData&) = delete;

    // Deletes every item; nothing else changes.
    void clear();
    // Takes ownership; the body mode becomes multipart.
    void addRequestItem(HttpRequestItem* item);
    void addRequestParamUtf8(const char* name, const char* value);
    void removeRequestParamUtf8(const char* name);
    int getNumParams() const { return m_items.getSize(); }
    HttpRequestItem* itemAt(int i) const;
    bool getParamNameUtf8(int index, StringBuffer& out) const;
    bool getParamValueUtf8(int index, StringBuffer& out, LogBase& log) const;
    bool getParamByNameUtf8(const char* name, StringBuffer& out, LogBase& log) const;

    // The items as application/x-www-form-urlencoded pairs (names and
    // values percent-encoded alike, RFC 3986 unreserved characters kept),
    // converted first to charset unless that is utf-8 or unknown.
    void getEncodedData2(StringBuffer& out, const char* charset);
    // The items as raw name=value pairs joined by '&'; false (logged,
    // nothing appended) when a name holds '&' or '=' or a value '&' (and,
    // forQuery, either a '#'), which would change the pairs.
    bool getNameValueData(StringBuffer& out, const char* charset, bool forQuery, LogBase& log);
    // False (logged) when an item's name, file name or content type would
    // break a line of its part header (a CR, LF or NUL).
    bool checkPartHeaders(LogBase& log) const;
    // Writes the multipart body to output, or without output only counts
    // it into m_multipartSize. Null charset or boundary: the remembered one.
    bool genMultipartFormData(const char* charset, const char* boundary, Output* output, SocketParams* sp,
                              LogBase& log);
    // Whether the pattern occurs in the content of some part, text
    // parameters converted to charset as genMultipartFormData sends them
    // and upload files read from disk.
    bool partsHold(const StringBuffer& pattern, const char* charset, LogBase& log);
    // The code page of text parameters in a multipart body of charset.
    static int textParamCodePage(const char* charset);
    int64_t computeRequestDataSize(LogBase& log);
    int64_t computeMultipartFormDataSize(LogBase& log);
    // The whole body of the current body mode into out.
    bool genRequestBody(DataBuffer& out, LogBase& log);
    void addContentTypeHeader(const HttpRequestItem& item, StringBuffer& out, LogBase& log) const;
    void toXml(ClsXml& xml) const;
    void fromXml(ClsXml& xml);
    void logRequestData(LogBase& log) const;

    // A child whose content is text quoted-printable encoded, and back.
    static void qpChild(ClsXml& xml, const char* tag, const char* text);
    static bool qpFromChild(ClsXml& xml, const char* tag, StringBuffer& out);

    uint32_t m_bodyMode;
    DataBuffer m_altBody;
    XString m_bodyFile;
    ExtPtrArray m_items;
    StringBuffer m_multipartCharset;
    StringBuffer m_multipartBoundary;
    StringBuffer m_encodedBody;
    int64_t m_multipartSize;

private:
    void partHeader(const HttpRequestItem& item, const StringBuffer& boundary, StringBuffer& out, LogBase& log,
                    ProgressMonitor* pm) const;
    bool encodedText(StringBuffer& out, const char* charset, bool encode, bool forQuery, LogBase& log);
};
