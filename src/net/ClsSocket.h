// The object behind the public Socket class: one TCP endpoint that
// connects (directly, through SOCKS or an HTTP proxy, as a channel in an
// SSH tunnel), listens and accepts, sends and receives through its
// read-ahead buffer, holds a set of other socket objects for select, and
// runs connect, accept, DNS, send and receive on threads of their own.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/ExtPtrArrayRc.h"
#include "core/XString.h"
#include "frame/DataLog.h"
#include "frame/Logger.h"
#include "frame/ProgressMonitorPtr.h"
#include "io/ReadUntilMatchSrc.h"
#include "ssh/clsSshClient.h"
#include "tls/clsTls.h"

class ClsCert;
class ClsSshKey;
class ProgressEvent;
class Socket2;
class SshTransport;
class VornFdSet;
class _vnStringTable;

// Starting background work takes the object lock, while its running state sits in atomic flags
// that can be polled without that lock. When the object holds a set, calls go on to the selected
// member, so the async properties read the flags of target() and not of this object. A change to
// the async code must keep three things together: the flag, the reference the worker holds, and
// the lock.
class ClsSocket : public _clsTls, public ReadUntilMatchSrc {
public:
    // Value that magicOk() compares with m_magic. The thread procedure tests it before it calls a
    // worker, so an object without this mark gets no work done on it.
    static constexpr uint32_t kSocketMagic = 0x99AA22BB;

    ClsSocket();
    // Takes over the connection's reference (accepted connections).
    explicit ClsSocket(Socket2* connection);
    ClsSocket(const ClsSocket& other);
    ~ClsSocket() override;
    ClsSocket& operator=(const ClsSocket&) = delete;

    // One reference, owned by the caller; null when memory is exhausted.
    static ClsSocket* createNewCls();

    // ---- _clsTcp setters that also reach an open connection ----
    void put_SoRcvBuf(int n) override;
    void put_SoSndBuf(int n) override;
    void put_TcpNoDelay(bool b) override;
    void put_BandwidthThrottleUp(int n) override;
    void put_BandwidthThrottleDown(int n) override;

    // ---- the frame members, forwarded to the selected member ----
    bool get_VerboseLogging() override;
    void put_VerboseLogging(bool b) override;
    void get_DebugLogFilePath(XString& out) override;
    void put_DebugLogFilePath(XString& path) override;
    bool SaveLastError(XString& path) override;
    void get_LastErrorXml(XString& out) override;
    void get_LastErrorHtml(XString& out) override;
    void get_LastErrorText(XString& out) override;

    // ---- properties ----
    bool get_IsConnected();
    int get_ObjectId();
    void get_LocalIpAddress(XString& out);
    int get_LocalPort();
    void get_RemoteIpAddress(XString& out);
    int get_RemotePort();
    void get_MyIpAddress(XString& out);
    int get_ClientPort();
    void put_ClientPort(int port);
    bool get_KeepAlive();
    void put_KeepAlive(bool b);
    bool get_SoReuseAddr();
    void put_SoReuseAddr(bool b);
    // Reads and writes the field of this very object, with no step through target(). On a socket
    // that holds a set, the selected member keeps its own value.
    bool get_ListenIpv6() { return m_preferIpv6; }
    void put_ListenIpv6(bool b) { m_preferIpv6 = b; }
    bool get_BigEndian();
    void put_BigEndian(bool b);
    void get_UserData(XString& out);
    void put_UserData(XString& s);
    bool get_LastMethodFailed();
    int get_ElapsedSeconds();
    // The debug delays, like the inline index properties below, belong to the object they are
    // called on and are not looked up in the selected member.
    int get_DebugConnectDelayMs() { return m_debugConnectDelayMs; }
    void put_DebugConnectDelayMs(int n) { m_debugConnectDelayMs = n; }
    int get_DebugDnsDelayMs() { return m_debugDnsDelayMs; }
    void put_DebugDnsDelayMs(int n) { m_debugDnsDelayMs = n; }
    bool get_KeepSessionLog();
    void put_KeepSessionLog(bool b);
    void get_SessionLog(XString& out);
    void get_SessionLogEncoding(XString& out);
    void put_SessionLogEncoding(XString& s);
    bool get_TcpNoDelay();
    int get_AcceptFailReason();
    int get_SendFailReason();
    int get_ReceiveFailReason();
    bool get_Ssl();
    void put_Ssl(bool b);
    int get_NumReceivedClientCerts();
    int get_NumSslAcceptableClientCAs();
    // Counts the direct members under this object, not the sets that those members may hold in
    // turn.
    int get_NumSocketsInSet() { return m_childSockets.getSize(); }
    int get_SelectorIndex() { return m_selectorIndex; }
    void put_SelectorIndex(int i);
    int get_SelectorReadIndex() { return m_selectorReadIndex; }
    void put_SelectorReadIndex(int i);
    int get_SelectorWriteIndex() { return m_selectorWriteIndex; }
    void put_SelectorWriteIndex(int i);
    int get_SendPacketSize();
    void put_SendPacketSize(int n);
    int get_MaxSendIdleMs();
    void put_MaxSendIdleMs(int n);
    int get_ReceivePacketSize();
    void put_ReceivePacketSize(int n);
    int get_MaxReadIdleMs();
    void put_MaxReadIdleMs(int n);
    int get_ReceivedCount();
    void put_ReceivedCount(int n);
    int get_MaxToReceive();
    void put_MaxToReceive(int n);
    int get_ReceivedInt();
    void put_ReceivedInt(int n);
    void get_StringCharset(XString& out);
    void put_StringCharset(XString& s);
    void get_SshKnownHostKey(XString& out);
    void put_SshKnownHostKey(XString& s);
    int get_HeartbeatMs();
    void put_HeartbeatMs(int n);
    // Each finished property is the in-progress flag inverted. True therefore says that no such
    // operation is running now, not that one was ever started. The success property next to it has
    // meaning once this one is true.
    bool get_AsyncConnectFinished();
    bool get_AsyncConnectSuccess();
    bool get_AsyncDnsFinished();
    bool get_AsyncDnsSuccess();
    bool get_AsyncAcceptFinished();
    bool get_AsyncAcceptSuccess();
    bool get_AsyncSendFinished();
    bool get_AsyncSendSuccess();
    bool get_AsyncReceiveFinished();
    bool get_AsyncReceiveSuccess();
    void get_AsyncConnectLog(XString& out);
    void get_AsyncDnsLog(XString& out);
    void get_AsyncDnsResult(XString& out);
    void get_AsyncAcceptLog(XString& out);
    void get_AsyncSendLog(XString& out);
    void get_AsyncReceiveLog(XString& out);
    void get_AsyncReceivedString(XString& out);
    bool get_AsyncReceivedBytes(DataBuffer& out);
    // Port of this object itself. The accept worker treats 0 as not listening and refuses to
    // accept.
    int get_ListenPort() { return m_listenPort; }

    // ---- connecting, lookups, upkeep ----
    bool Connect(XString& hostname, int port, bool ssl, int maxWaitMs, ProgressEvent* progress);
    bool DnsLookup(XString& hostname, int maxWaitMs, XString& ipAddress, ProgressEvent* progress);
    void DnsCacheClear();
    bool BuildHttpGetRequest(XString& url, XString& request);
    void StartTiming();
    void SleepMs(int ms);
    void ClearSessionLog();

    // ---- listening, accepting, TLS, copies ----
    bool BindAndListen(int port, int backlog);
    ClsSocket* AcceptNextConnection(int maxWaitMs, ProgressEvent* progress);
    bool InitSslServer(ClsCert& cert);
    bool ConvertToSsl(ProgressEvent* progress);
    bool ConvertFromSsl(ProgressEvent* progress);
    ClsCert* GetMyCert();
    ClsCert* GetSslServerCert();
    ClsCert* GetReceivedClientCert(int index);
    bool AddSslAcceptableClientCaDn(XString& dn);
    bool GetSslAcceptableClientCaDn(int index, XString& dn);
    ClsSocket* CloneSocket();
    void Dispose();

    // ---- SSH tunnel ----
    bool SshOpenTunnel(XString& sshHostname, int sshPort, ProgressEvent* progress);
    bool SshAuthenticatePw(XString& login, XString& password, ProgressEvent* progress);
    bool SshAuthenticatePk(XString& login, ClsSshKey& key, ProgressEvent* progress);
    ClsSocket* SshOpenChannel(XString& hostname, int port, bool ssl, int maxWaitMs, ProgressEvent* progress);
    bool SshCloseTunnel(ProgressEvent* progress);
    // The tunnel's transport with one reference added; null without one.
    SshTransport* getSshTransport(LogBase& log);

    // ---- socket sets ----
    bool TakeSocket(ClsSocket& other);
    int SelectForReading(int timeoutMs, ProgressEvent* progress);
    int SelectForWriting(int timeoutMs, ProgressEvent* progress);

    // ---- sending and closing ----
    bool SendBytes(const DataBuffer& data, ProgressEvent* progress);
    // Same operation as SendBytes under a second name, so a change to sending belongs in
    // SendBytes.
    bool SendByteData(DataBuffer& data, ProgressEvent* progress) { return SendBytes(data, progress); }
    bool SendString(XString& text, ProgressEvent* progress);
    bool SendBytesENC(XString& encodedText, XString& encoding, ProgressEvent* progress);
    bool SendByte(int value, ProgressEvent* progress);
    bool SendInt16(int value, bool bigEndian, ProgressEvent* progress);
    bool SendInt32(int value, bool bigEndian, ProgressEvent* progress);
    bool SendCount(int count, ProgressEvent* progress);
    int CheckWriteable(int maxWaitMs, ProgressEvent* progress);
    bool Close(int maxWaitMs, ProgressEvent* progress);

    // ---- receiving ----
    bool ReceiveBytes(DataBuffer& out, ProgressEvent* progress);
    bool ReceiveBytesN(unsigned long n, DataBuffer& out, ProgressEvent* progress);
    bool ReceiveUntilByte(int byte, DataBuffer& out, ProgressEvent* progress);
    bool ReceiveBytesToFile(XString& path, ProgressEvent* progress);
    bool PollDataAvailable();
    bool ReceiveString(XString& out, ProgressEvent* progress);
    bool ReceiveStringMaxN(int maxBytes, XString& out, ProgressEvent* progress);
    bool ReceiveStringUntilByte(int byte, XString& out, ProgressEvent* progress);
    bool ReceiveToCRLF(XString& out, ProgressEvent* progress);
    bool ReceiveUntilMatch(XString& match, XString& out, ProgressEvent* progress);
    bool ReceiveByte(bool bUnsigned, ProgressEvent* progress);
    bool ReceiveInt16(bool bigEndian, bool bUnsigned, ProgressEvent* progress);
    bool ReceiveInt32(bool bigEndian, ProgressEvent* progress);
    int ReceiveCount(ProgressEvent* progress);
    bool ReceiveBytesENC(XString& encoding, XString& out, ProgressEvent* progress);
    bool ReceiveNBytesENC(unsigned long n, XString& encoding, XString& out, ProgressEvent* progress);

    // ---- thread-based background operations ----
    bool AsyncDnsStart(XString& hostname, int maxWaitMs);
    // A start returns true when its thread was created. Whether the connect itself worked is known
    // later, from the finished and success properties and the async log.
    bool AsyncConnectStart(XString& hostname, int port, bool ssl, int maxWaitMs);
    bool AsyncAcceptStart(int maxWaitMs);
    // Hands over the accepted connection once. A second call without a new accept in between
    // returns null.
    ClsSocket* AsyncAcceptSocket();
    bool AsyncSendBytes(const DataBuffer& data);
    // Takes the same path as AsyncSendBytes, so its log entries carry that method's name.
    bool AsyncSendByteData(const DataBuffer& data) { return AsyncSendBytes(data); }
    bool AsyncSendString(XString& text);
    bool AsyncReceiveBytes();
    // The count is cut to 32 bits and then kept as an int. The worker, not the start, rejects a
    // count that is not positive, so the start can return true for 0 and the failure shows up in
    // the async receive log.
    bool AsyncReceiveBytesN(unsigned long n);
    bool AsyncReceiveString();
    bool AsyncReceiveToCRLF();
    bool AsyncReceiveUntilMatch(XString& match);
    // The aborts signal the worker and return without waiting for it to end. The caller still has
    // to poll the matching finished property before it relies on the result.
    void AsyncDnsAbort();
    void AsyncConnectAbort();
    void AsyncAcceptAbort();
    void AsyncSendAbort();
    void AsyncReceiveAbort();

    // ---- ReadUntilMatchSrc over the read-ahead buffer ----
    DataBuffer* rumGetBuffer() override;
    bool rumReceiveBytes(DataBuffer& buf, unsigned int maxBytes, unsigned int idleMs, SocketParams& sp,
                         LogBase& log) override;
    bool rumIsConnected(LogBase& log) override;

    // Selected member of the set (recursively the object to act on), or null.
    ClsSocket* getSelectorSocket();
    ClsSocket* findSocketWithFd(long long handle);
    ClsSocket* findSocketWithObjectId(int id);
    void deleteSocketInSet(ClsSocket* member);
    // Returns the bare pointer with no reference added, unlike getSshTransport(). A caller that
    // keeps it beyond the life of this object's own reference must add one itself.
    Socket2* getConnection() const { return m_socket; }
    // Reads an atomic, so a worker thread can test it before it holds the object lock.
    bool magicOk() const { return m_magic == kSocketMagic; }

    // ---- the thread workers (public for their thread procedures) ----
    void doAsyncDns();
    void doAsyncConnect();
    void doAsyncAccept();
    void doAsyncSend();
    void doAsyncReceive();

private:
    // Lets ClsSocketFrame and its nested Use reach the private connection state. The workers
    // create a Use around their calls on the connection.
    friend class ClsSocketFrame;

    // The last object of the selection chain.
    ClsSocket* target();
    void enterContext(const char* name);
    // The "objectId" (and "selObjectId") entry lines of a method.
    void logIds();
    void enterContext2(LogBase& log, const char* name);
    bool checkCreate(LogBase& log);
    // The background connect passes true for keepSshTunnel, because a connection opened as a
    // channel in a tunnel depends on that tunnel outliving the replaced socket.
    bool checkRecreate(bool keepSshTunnel, ProgressMonitor* pm, LogBase& log);
    void releaseSocket();
    bool connectInner(XString& hostname, int port, bool ssl, int maxWaitMs, ProgressEvent* progress, LogBase& log);
    bool checkAsyncInProgress(LogBase& log);
    // The three checks return true when the operation may go on. For reading, the async starts
    // record 1 as the receive fail reason when it returns false.
    bool checkAsyncInProgressForReading(LogBase& log);
    bool checkAsyncInProgressForSending(LogBase& log);
    bool checkConnectedForReceiving(LogBase& log);
    bool readyToReceive(bool needConnection);
    bool checkConnectedForSending(LogBase& log);
    void checkDeleteDisconnected(SocketParams& sp, LogBase& log);
    // Takes the current reason and returns the new one, which the two setters below store. Being
    // static, it cannot touch the object, so the same mapping serves sending and receiving.
    static int mapFailReason(SocketParams& sp, int current);
    void setReceiveFailReason(SocketParams& sp) { m_receiveFailReason = mapFailReason(sp, m_receiveFailReason); }
    void setSendFailReason(SocketParams& sp) { m_sendFailReason = mapFailReason(sp, m_sendFailReason); }
    void setAcceptFailReason(SocketParams& sp);
    bool anySyncInProgress() const;
    bool anyAsyncInProgress() const;
    bool takeSocket(ClsSocket& other, LogBase& log);
    int buildFdSet(VornFdSet& set);
    int selectFor(bool forRead, int timeoutMs, ProgressEvent* progress);
    bool sendFrame(const char* name, DataBuffer& bytes, const char* label, ProgressEvent* progress);
    bool sendBytesInner(const unsigned char* data, uint32_t size, const char* label, SocketParams& sp, LogBase& log);
    void sessionLog(const char* label, const unsigned char* data, uint32_t n);
    bool receiveBytesW(DataBuffer& out, ProgressMonitor* pm, LogBase& log);
    bool receiveBytesN(uint32_t n, DataBuffer& out, ProgressEvent* progress, bool noPercent, LogBase& log);
    bool receiveN(uint32_t n, DataBuffer& out, ProgressMonitor* pm, LogBase& log);
    bool receiveMaxN(uint32_t n, DataBuffer& out, ProgressMonitor* pm, LogBase& log);
    bool receiveUntilByte(unsigned char byte, DataBuffer& out, ProgressMonitor* pm, LogBase& log);
    bool receiveString(XString& out, ProgressMonitor* pm, LogBase& log);
    bool receiveUntilMatchX(XString& match, XString& out, ProgressMonitor* pm, LogBase& log);
    bool receiveInt(bool bUnsigned, bool bigEndian, int size, LogBase& log, ProgressEvent* progress);
    void bytesToText(const DataBuffer& bytes, XString& out, bool diagnose, LogBase& log);
    // Passes this object to proc and gives the new thread a reference of its own. The caller sets
    // the in-progress flag before the call and must clear it when false comes back, since no
    // worker exists to do so.
    bool startThread(void* (*proc)(void*), LogBase& log);
    // Takes a pointer to member rather than a Logger, because the log has to be picked from
    // target() and not from this object.
    void asyncLogText(Logger ClsSocket::*which, XString& out);
    // True means the call is refused and already logged, so the caller returns false at once.
    // False is no permission: the caller still takes the lock and runs the full check.
    bool refusedWithoutWaiting(const char* name, bool sending);
    ClsCert* handshakeCert(const char* name, const char* noSocket);
    // An accepted connection takes this listener's TLS settings (the
    // server handshake's time limit with them) and shares its store, for a
    // server handshake that ConvertToSsl runs later.
    void passTlsSetupTo(ClsSocket& accepted);
    // Bounded wait for running workers: it lets them finish first, then signals an abort and waits
    // once more.
    void waitForAsyncOnDestroy();

    int m_socketUseCount;
    Socket2* m_socket;
    _vnStringTable* m_acceptableClientCaDns;
    ExtPtrArrayRc m_childSockets;
    // Mirror of the set's size, read without the lock.
    std::atomic<int> m_numChildren;
    // Separate sets for reading and writing, matching the separate read and write selector indexes
    // below.
    VornFdSet* m_readFdSet;
    VornFdSet* m_writeFdSet;
    int m_selectorIndex;
    int m_selectorReadIndex;
    int m_selectorWriteIndex;
    bool m_bigEndian;
    bool m_soReuseAddr;
    bool m_keepAlive;
    // Atomic because threadProc reads it on the worker thread without the object lock.
    std::atomic<uint32_t> m_magic;
    int m_objectId;
    int m_receivedInt;
    bool m_ssl;
    bool m_lastMethodFailed;
    bool m_sslServerReady;
    // These flags are plain bools, in contrast to the async flags further down, which are atomic
    // because they are polled from other threads without the lock.
    bool m_dnsLookupInProgress;
    bool m_receiveInProgress;
    bool m_sendInProgress;
    bool m_acceptInProgress;
    bool m_connectInProgress;
    bool m_closeInProgress;
    int64_t m_timingStart;
    XString m_userData;
    // Used by more than receiving: the background connect passes it to the connection, and the
    // background accept sets it as the idle timeout.
    int m_maxReadIdleMs;
    int m_maxSendIdleMs;
    // Name of the charset for text sent and received. When it is empty, AsyncSendString converts
    // with "ansi".
    XString m_stringCharset;
    // The SSH tunnel's settings: the host key its server must present.
    SshSettings m_sshSettings;
    int m_sendPacketSize;
    int m_receivePacketSize;
    bool m_keepSessionLog;
    DataLog m_sessionLog;
    XString m_sessionLogEncoding;
    int m_maxToReceive;

    // The worker stores success first and clears the in-progress flag second. A reader that finds
    // the flag cleared therefore sees the success value of the same run.
    std::atomic<bool> m_asyncDnsInProgress, m_asyncDnsSuccess;
    int m_asyncDnsMaxWaitMs;
    // Copies of the start's arguments and the result. The worker may run long after the caller's
    // own strings are gone, so it reads these instead.
    XString m_asyncDnsHostname, m_asyncDnsResult;
    Logger m_asyncDnsLog;
    // Carries the abort request to the worker. Each start clears it, or an abort meant for an
    // earlier run would stop the new one.
    ProgressMonitorPtr m_asyncDnsProgress;
    std::atomic<bool> m_asyncConnectInProgress, m_asyncConnectSuccess;
    int m_asyncConnectMaxWaitMs;
    Logger m_asyncConnectLog;
    XString m_asyncConnectHostname;
    int m_asyncConnectPort;
    bool m_asyncConnectSsl;
    ProgressMonitorPtr m_asyncConnectProgress;
    // Owns one reference to a connection that nobody has claimed yet. AsyncAcceptSocket moves that
    // reference into a new ClsSocket; a new accept releases it.
    Socket2* m_asyncAcceptedSocket;
    std::atomic<bool> m_asyncAcceptInProgress, m_asyncAcceptSuccess;
    int m_asyncAcceptMaxWaitMs;
    Logger m_asyncAcceptLog;
    ProgressMonitorPtr m_asyncAcceptProgress;
    // The send data is a private copy, so the caller may change or free its buffer once the start
    // returns. The received bytes stay here until the next receive start clears them.
    DataBuffer m_asyncReceivedBytes, m_asyncSendData;
    XString m_asyncReceivedString;
    std::atomic<bool> m_asyncSendInProgress, m_asyncSendSuccess;
    Logger m_asyncSendLog;
    ProgressMonitorPtr m_asyncSendProgress;
    std::atomic<bool> m_asyncReceiveInProgress, m_asyncReceiveSuccess;
    Logger m_asyncReceiveLog;
    ProgressMonitorPtr m_asyncReceiveProgress;
    // Selects the work in doAsyncReceive: 1 takes the bytes at hand, 2 a fixed count, 3 a string,
    // 4 text up to CRLF, 5 text up to m_asyncReceiveMatch. The start methods and the switch must
    // agree on these values.
    int m_asyncReceiveKind;
    // Meaningful for kind 2 and set to 0 by the others. A count of 3000000000 turns into
    // -1294967296 as an int, which the worker refuses as invalid.
    int m_asyncReceiveCount;
    XString m_asyncReceiveMatch;
    // Read-ahead bytes that came in beyond what an earlier read needed. Receives must drain this
    // before they read the connection, or the data would come out of order.
    DataBuffer m_receiveBuffer;
    // Zero means no listening port; the accept worker tests this before it touches the connection.
    int m_listenPort;
    int m_listenBacklog;
    int m_acceptFailReason;
    // The async receive starts store 1 here when they are refused because of an operation in
    // progress.
    int m_receiveFailReason;
    int m_sendFailReason;
    int m_debugDnsDelayMs;
    int m_debugConnectDelayMs;
};
