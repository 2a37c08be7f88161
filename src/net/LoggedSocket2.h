// A connection stack wrapped so that the bytes it sends and receives are
// appended to a session-log file, with a delimiter line whenever the
// direction changes. The HTTP engine keeps one in each of its connections.
#pragma once

#include <cstdint>

#include "core/XString.h"
#include "io/Output.h"

class DataBuffer;
class LogBase;
class ProgressMonitor;
class SocketParams;
class Socket2;
class StringBuffer;
class _clsTls;

class LoggedSocket2 : public Output {
public:
    enum { kNone = 0, kSending = 1, kReceived = 2, kNotConnected = 3 };

    LoggedSocket2();
    ~LoggedSocket2() override;

    LoggedSocket2(const LoggedSocket2&) = delete;
    LoggedSocket2& operator=(const LoggedSocket2&) = delete;

    // Replaces the wrapped stack by a new one and connects it.
    bool socket2Connect(const char* host, int port, bool useTls, _clsTls& options, uint32_t idleTimeoutMs,
                        SocketParams& sp, LogBase& log);
    // shown, when given, goes to the session log in place of the bytes
    // sent (a header with its credentials hidden).
    bool sendBytes(const unsigned char* data, uint32_t n, uint32_t packetSize, uint32_t timeoutMs, LogBase& log,
                   SocketParams& sp, const StringBuffer* shown = nullptr);
    bool sendString(const StringBuffer& text, uint32_t packetSize, uint32_t timeoutMs, LogBase& log,
                    SocketParams& sp, const StringBuffer* shown = nullptr);
    // The file's bytes go to the connection only, not to the session log.
    bool sendFile(XString& path, uint32_t packetSize, uint32_t timeoutMs, LogBase& log, SocketParams& sp);
    bool _writeBytes(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log) override;
    bool readUntilMatch(const char* match, const char* match2, DataBuffer& out, uint32_t timeoutMs,
                        SocketParams& sp, LogBase& log);
    // Exactly count bytes to out (only logged with discard); with endAtClose
    // the peer's close ends the read successfully.
    bool readNToOutput(int64_t count, Output& out, bool discard, bool endAtClose, uint32_t timeoutMs,
                       SocketParams& sp, LogBase& log);
    bool readNToDb(int64_t count, DataBuffer& out, uint32_t timeoutMs, SocketParams& sp, LogBase& log);
    bool isConnectedAndWriteable(LogBase& log);
    void sockClose(bool forceClose, bool sendCloseNotify, uint32_t maxWaitMs, LogBase& log, ProgressMonitor* pm);

    void logSocketData(const unsigned char* bytes, uint32_t n);
    void outputSendingDelim();
    void outputReceivingDelim();
    void outputNotConnectedDelim();

    void put_IdleTimeoutMs(uint32_t ms);
    void setSoRcvBuf(uint32_t n, LogBase& log);
    void setSoSndBuf(uint32_t n, LogBase& log);
    bool SetKeepAlive(bool on, LogBase& log);
    void put_EnablePerf(bool on);
    void logSocketOptions(LogBase& log);
    void beginPerformanceChunk(bool receiving, LogBase& log);
    void endPerformanceChunk(bool receiving, ProgressMonitor* pm, LogBase& log);

    void setSessionLogPath(const char* path);
    bool sessionLogging() const { return m_sessionLogging; }
    Socket2* getConnection() const { return m_connection; }
    uint32_t getDirection() const { return m_direction; }

private:
    void release();
    void delim(uint32_t which, const char* text);

    Socket2* m_connection;
    uint32_t m_direction;
    bool m_sessionLogging;
    XString m_sessionLogPath;
};
