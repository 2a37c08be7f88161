// The upload client: form parameters and files sent to one web server as a
// single HTTP/1.1 POST with a multipart/form-data body, over a connection of
// its own (TCP or TLS, directly or to an HTTP proxy), blocking, as a task or
// on a background thread that the application polls; or the whole request
// written to memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/Logger.h"
#include "tls/clsTls.h"

class Output;
class ProgressEvent;
class ProgressMonitor;
class Socket2;
class SocketParams;
class StringBuffer;

class ClsUpload : public _clsTls {
public:
    ClsUpload();
    ~ClsUpload() override;
    ClsUpload(const ClsUpload&) = delete;
    ClsUpload& operator=(const ClsUpload&) = delete;

    // One reference, owned by the caller; null when memory is exhausted.
    static ClsUpload* createNewCls();

    // ---- configuration ----
    void get_Hostname(XString& out);
    // Lower-cased, the first "http://" and "https://" removed, cut at the first '/'.
    void put_Hostname(XString& host);
    int get_Port() const { return (int)m_port; }
    void put_Port(int port) { m_port = (uint32_t)port; }
    bool get_Ssl() const { return m_ssl; }
    void put_Ssl(bool b) { m_ssl = b; }
    void get_Path(XString& out);
    void put_Path(XString& path);
    void get_Login(XString& out);
    void put_Login(XString& s);
    void get_Password(XString& out);
    void put_Password(XString& s);
    void get_ProxyDomain(XString& out);
    void put_ProxyDomain(XString& s);
    int get_ProxyPort() const { return (int)m_proxyPort; }
    void put_ProxyPort(int port) { m_proxyPort = (uint32_t)port; }
    void get_ProxyLogin(XString& out);
    void put_ProxyLogin(XString& s);
    void get_ProxyPassword(XString& out);
    void put_ProxyPassword(XString& s);
    bool get_Expect100Continue() const { return m_expect100; }
    void put_Expect100Continue(bool b) { m_expect100 = b; }
    int get_ChunkSize() const { return (int)m_chunkSize; }
    // 65535 for a value up to 0, else clamped to 300 .. 3,000,000; returns what was stored.
    int put_ChunkSize(int n);
    int get_IdleTimeoutMs() const { return (int)m_idleTimeoutMs; }
    void put_IdleTimeoutMs(int ms) { m_idleTimeoutMs = ms < 0 ? 0u : (uint32_t)ms; }
    void put_BandwidthThrottleUp(int n) override;
    // The face names of the inherited TCP options.
    void get_ClientIpAddress(XString& out) { _clsTcp::get_ClientIpAddress(out); }
    void put_ClientIpAddress(XString& s) { _clsTcp::put_ClientIpAddress(s); }

    // ---- progress and results (plain reads, pollable during a background upload) ----
    unsigned long get_TotalUploadSize() const { return m_totalUploadSize.load(); }
    unsigned long get_NumBytesSent() const { return m_numBytesSent.load(); }
    unsigned long get_PercentUploaded() const;
    bool get_UploadInProgress() const { return m_inProgress.load(); }
    bool get_UploadSuccess() const { return m_success.load(); }
    int get_ResponseStatus() const { return m_responseStatus.load(); }
    void get_ResponseHeader(XString& out);
    void get_ResponseBody(DataBuffer& out);

    // ---- methods ----
    void AddParam(XString& name, XString& value);
    void AddFileReference(XString& name, XString& path);
    // Content-Length and Authorization are refused; User-Agent replaces the agent.
    void AddCustomHeader(XString& name, XString& value);
    void ClearParams();
    void ClearFileReferences();
    bool BlockingUpload(ProgressEvent* progress);
    bool BeginUpload();
    void AbortUpload();
    bool UploadToMemory(DataBuffer& out);
    void SleepMs(int ms);

private:
    struct StringPair {
        std::string name;
        std::string value;
    };

    bool uploadToServer(ProgressMonitor* pm, LogBase& log);
    bool uploadOnConnection(Output& out, Socket2* conn, SocketParams& sp, LogBase& log);
    bool fetch100Continue(Socket2& conn, SocketParams& sp, LogBase& log);
    bool fetchHttpResponse(Socket2& conn, SocketParams& sp, LogBase& log);
    bool fetchResponseData(Socket2& conn, const StringBuffer& header, SocketParams& sp, LogBase& log);
    // False (logged) when text of the application would break a line of
    // the request header or of a part header.
    bool checkRequestText(LogBase& log);
    void composeHeader(const StringBuffer& boundary, uint64_t bodyLen, StringBuffer& out);
    bool asyncUploadToServer();
    static void* uploadThreadProc(void* arg);

    XString m_hostname;
    uint32_t m_port;
    bool m_ssl;
    XString m_path;
    XString m_login;
    XString m_password;
    XString m_proxyDomain;
    uint32_t m_proxyPort;
    XString m_proxyLogin;
    XString m_proxyPassword;
    StringBuffer m_userAgent;
    std::vector<StringPair> m_customHeaders;
    std::vector<StringPair> m_params;
    std::vector<StringPair> m_files;
    std::vector<std::string> m_unsizedFiles;
    bool m_expect100;
    uint32_t m_chunkSize;
    uint32_t m_pieceSize;
    uint32_t m_idleTimeoutMs;

    std::atomic<unsigned long> m_totalUploadSize;
    std::atomic<unsigned long> m_numBytesSent;
    std::atomic<bool> m_inProgress;
    std::atomic<bool> m_success;
    std::atomic<int> m_responseStatus;
    // The connection of the running upload, for BandwidthThrottleUp.
    std::atomic<Socket2*> m_liveConnection;
    // Raised by AbortUpload; tested by the background upload's monitor.
    std::atomic<bool> m_abortBackground;
    Logger m_bgLog;
    XString m_responseHeader;
    DataBuffer m_responseBody;
};
