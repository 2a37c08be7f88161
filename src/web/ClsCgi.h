// The CGI request reader: the request method, query string and POST body
// of a request a web server hands a CGI program (REQUEST_METHOD,
// QUERY_STRING, CONTENT_TYPE, CONTENT_LENGTH and standard input), with
// multipart/form-data uploads kept in memory or streamed into a directory,
// blocking or on a background thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/ClsBase.h"

class Output;

// Where the request body comes from: standard input in a CGI program, a
// buffer for a body already read (and for the tests and fuzz targets).
class CgiInput {
public:
    virtual ~CgiInput() {}
    // Up to n bytes into buf; 0 at the end of the input or on an error.
    virtual unsigned read(unsigned char* buf, unsigned n) = 0;
    virtual void close() {}
};

class CgiMemoryInput : public CgiInput {
public:
    CgiMemoryInput(const unsigned char* data, size_t n) : m_data(data), m_size(n), m_pos(0) {}
    unsigned read(unsigned char* buf, unsigned n) override;

private:
    const unsigned char* m_data;
    size_t m_size;
    size_t m_pos;
};

class ClsCgi : public ClsBase {
public:
    ClsCgi();
    ~ClsCgi() override;
    ClsCgi(const ClsCgi&) = delete;
    ClsCgi& operator=(const ClsCgi&) = delete;

    // One reference, owned by the caller; null when memory is exhausted.
    static ClsCgi* createNewCls();

    // ---- properties ----
    unsigned long get_AsyncBytesRead() const { return m_asyncBytesRead.load(); }
    bool get_AsyncInProgress() const { return m_asyncInProgress.load(); }
    unsigned long get_AsyncPostSize() const { return m_asyncPostSize.load(); }
    bool get_AsyncSuccess() const { return m_asyncSuccess.load(); }
    int get_IdleTimeoutMs() const { return (int)m_idleTimeoutMs; }
    void put_IdleTimeoutMs(int ms) { m_idleTimeoutMs = ms < 0 ? 0u : (unsigned)ms; }
    int get_NumParams();
    int get_NumUploadFiles();
    int get_ReadChunkSize() const { return (int)m_readChunkSize; }
    void put_ReadChunkSize(int n) { m_readChunkSize = n < 0 ? 0u : (unsigned)n; }
    // Largest POST body in KiB, checked against CONTENT_LENGTH before a byte is read; 0 = none.
    unsigned long get_SizeLimitKB() const { return m_sizeLimitKb; }
    void put_SizeLimitKB(unsigned long kb) { m_sizeLimitKb = kb; }
    // Files are written while the body arrives; a file whose part fails is
    // removed. The number of parts (and so of files) a request may hold is
    // not limited: SizeLimitKB bounds the body that carries them.
    bool get_StreamToUploadDir() const { return m_streamToUploadDir; }
    void put_StreamToUploadDir(bool b) { m_streamToUploadDir = b; }
    void get_UploadDir(XString& out);
    void put_UploadDir(XString& dir);

    // ---- reading the request ----
    bool ReadRequest();
    bool Consume();
    bool ConsumeAsp(DataBuffer& body);
    bool TestConsumeAspUpload(XString& path);
    bool AsyncReadRequest();
    void AbortAsync();
    // Start the multipart or the plain-post reader thread for a body of size
    // bytes without AsyncReadRequest's look at the CGI variables; SizeLimitKB
    // still holds. True when the thread started.
    bool beginAsyncConsumeUpload(unsigned size, const char* contentType);
    bool beginAsyncConsumePost(unsigned size);

    // A body held in memory that starts directly with a delimiter line
    // (after blank space): its boundary, without the hyphens.
    static bool isHeadless(const char* data, unsigned int len, StringBuffer& boundary);
    static bool isHeadlessBinary(DataBuffer& body, StringBuffer& boundary);
    bool getBoundaryFromDbRequest(DataBuffer& body, StringBuffer& boundary);

    // ---- results ----
    bool GetEnv(XString& name, XString& out);
    bool GetParam(XString& name, XString& out);
    bool GetParamName(int index, XString& out);
    bool GetParamValue(int index, XString& out);
    bool GetUploadFilename(int index, XString& out);
    bool GetUploadName(int index, XString& out);
    bool SetUploadFilename(int index, XString& name);
    unsigned long GetUploadSize(int index);
    bool GetUploadData(int index, DataBuffer& out);
    bool SaveNthToUploadDir(int index);
    bool GetRawPostData(DataBuffer& out);
    bool IsGet() const { return m_requestMethod == 0; }
    bool IsPost() const { return m_requestMethod == 1; }
    bool IsHead() const { return m_requestMethod == 2; }
    bool IsUpload();
    void SleepMs(int ms);

    // The streaming multipart reader over any input: the delimiter comes from
    // contentType, contentLength bytes are taken at most.
    bool consumeMultipart(CgiInput& in, const char* contentType, unsigned contentLength, LogBase& log);
    // Parses a query string into the parameter lists.
    void processQueryString(const char* text, LogBase& log);
    // The file a record is saved to: the upload directory trimmed, with a '/'
    // unless it ends in one, then the file name; an empty directory is the
    // current directory.
    void constructFullSavePath(const char* fileName, StringBuffer& out);
    // Waits until standard input is readable, in HeartbeatMs slices up to
    // IdleTimeoutMs (0 = no limit).
    bool waitForInputOnlyWorksForSockets(bool& failed, bool& aborted, bool& timedOut);
    void SizeLimitError(int size, LogBase& log);

private:
    struct UploadedFile {
        XString contentType;
        XString fileName;
        XString formName;
        // A file kept in memory, in pieces of at most kPieceSize bytes filled
        // in turn: one buffer grown by reallocation would hold the old and
        // the new block at once, twice the file.
        std::vector<std::string> pieces;
        XString savedPath;
        unsigned long long size() const;
        bool appendTo(DataBuffer& out) const;
    };
    static constexpr size_t kPieceSize = 1u << 20;
    class PieceOutput;

    enum RequestKind { kDone, kFailed, kPost };
    // GET (the query string parsed), HEAD and other methods end here; POST
    // goes on to the body. Sets the request method.
    RequestKind classifyRequest(const char* method, LogBase& log);
    bool consumeRequest(bool inMemory, DataBuffer* body, LogBase& log);
    bool doConsumeAspUpload(DataBuffer& body, LogBase& log);
    // SizeLimitKB against a body length, before anything is read.
    bool sizeWithinLimit(unsigned long long length, LogBase& log);
    bool readPostBody(CgiInput& in, unsigned length, LogBase& log);
    bool readUntilBoundary(CgiInput& in, unsigned& remaining, const StringBuffer& pattern, Output& out,
                           bool checkFinal, bool& isFinal);
    bool readN(CgiInput& in, unsigned& remaining, unsigned char* buf, int n);
    unsigned readSize() const { return m_readChunkSize == 0 ? 1024u : m_readChunkSize; }
    // The most bytes a part's header block (its fields up to CR LF CR LF)
    // may hold.
    static constexpr unsigned kMaxPartHeader = 65536;
    UploadedFile* fileAt(int index, LogBase& log);
    void addParam(const std::string& name, const std::string& value, bool hasValue);
    void finishAsync(bool ok);
    static void* multipartThreadProc(void* arg);
    static void* postThreadProc(void* arg);
    bool startThread(void* (*proc)(void*));
    bool beginAsyncRead(unsigned size, const char* contentType, bool multipart);

    unsigned m_requestMethod;
    std::vector<std::string> m_paramNames;
    std::vector<std::string> m_paramValues;
    // name -> (has a value, value); a later value replaces an earlier one.
    std::unordered_map<std::string, std::pair<bool, std::string>> m_paramTable;
    unsigned m_readChunkSize;
    unsigned m_idleTimeoutMs;
    unsigned long m_sizeLimitKb;
    std::atomic<unsigned long> m_asyncPostSize;
    StringBuffer m_asyncContentType;
    std::atomic<unsigned long> m_asyncBytesRead;
    std::atomic<bool> m_asyncInProgress;
    std::atomic<bool> m_asyncSuccess;
    std::atomic<bool> m_abort;
    std::vector<std::unique_ptr<UploadedFile>> m_files;
    DataBuffer m_rawPostData;
    std::string m_readAhead;
    XString m_uploadDir;
    bool m_streamToUploadDir;
};
