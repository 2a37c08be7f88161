// The object behind the public SSH session class: one connection at a time
// through an SshTransport, its authentication, and the session's channels
// in a ChannelPool addressed by client channel numbers that are never
// reused. Reading methods buffer what arrives in each channel's record; the
// Get methods take it from there, also after the channel or the connection
// is gone.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/ExtIntArray.h"
#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "ssh/ChannelPool.h"
#include "ssh/clsSshClient.h"

class ClsSshKey;
class ClsStringArray;
class DataSource;
class Output;
class ProgressEvent;
class SocketParams;
class SshChannel;
class SshReadParams;
class SshTransport;
class _vnPublicKey;

class ClsSsh : public _clsSshClient {
public:
    ClsSsh();
    ~ClsSsh() override;
    ClsSsh(const ClsSsh&) = delete;
    ClsSsh& operator=(const ClsSsh&) = delete;

    // One reference; null when memory is short.
    static ClsSsh* createNewCls();

    void dotNetDispose() override;

    // ---- properties (the connection settings are _clsSshClient's) ----
    int get_AuthFailReason() const { return m_authFailReason; }
    bool get_CaretControl() const { return m_caretControl; }
    void put_CaretControl(bool b) { m_caretControl = b; }
    int get_ChannelOpenFailCode() const { return (int)m_channelOpenFailCode; }
    void get_ChannelOpenFailReason(XString& out);
    int get_DisconnectCode() const { return (int)m_disconnectCode; }
    void get_DisconnectReason(XString& out);
    bool get_IsConnected();
    int get_MaxPacketSize() const { return (int)m_maxPacketSize; }
    void put_MaxPacketSize(int n) { m_maxPacketSize = (uint32_t)n; }
    int get_NumOpenChannels();
    bool get_PasswordChangeRequested() const { return m_passwordChangeRequested; }
    int get_ReadTimeoutMs() const { return (int)m_readTimeoutMs; }
    void put_ReadTimeoutMs(int ms);
    void get_ReqExecCharset(XString& out);
    void put_ReqExecCharset(XString& v);
    bool get_StderrToStdout() const { return m_stderrToStdout; }
    void put_StderrToStdout(bool b) { m_stderrToStdout = b; }
    void get_UserAuthBanner(XString& out);
    void put_UserAuthBanner(XString& v);

    // ---- connection and authentication ----
    bool Connect(XString& hostname, int port, ProgressEvent* progress);
    void Disconnect();
    bool CheckConnection();
    bool AuthenticatePw(XString& login, XString& password, ProgressEvent* progress);
    bool AuthenticatePk(XString& login, ClsSshKey& key, ProgressEvent* progress);
    bool AuthenticatePwPk(XString& login, XString& password, ClsSshKey& key, ProgressEvent* progress);
    bool StartKeyboardAuth(XString& login, XString& xmlOut, ProgressEvent* progress);
    bool ContinueKeyboardAuth(XString& response, XString& xmlOut, ProgressEvent* progress);
    bool ReKey(ProgressEvent* progress);
    bool SendIgnore(ProgressEvent* progress);
    bool SetTtyMode(XString& name, int value);
    void ClearTtyModes();
    // Public-key authentication with the key of a key object, or of a key
    // holder when keyObject is null; password non-null for the
    // password-and-key form.
    bool authenticateWithKey(const char* methodName, XString& login, XString* password, ClsSshKey* keyObject,
                             _vnPublicKey* keyHolder, ProgressEvent* progress);

    // ---- channels, requests, sending ----
    int OpenSessionChannel(ProgressEvent* progress);
    int OpenDirectTcpIpChannel(XString& hostname, int port, ProgressEvent* progress);
    int OpenCustomChannel(XString& channelType, ProgressEvent* progress);
    int GetChannelNumber(int index);
    bool GetChannelType(int index, XString& outType);
    bool SendReqPty(int channel, XString& termType, int widthInChars, int heightInRows, int widthInPixels,
                    int heightInPixels, ProgressEvent* progress);
    bool SendReqX11Forwarding(int channel, bool singleConnection, XString& authProtocol, XString& authCookie,
                              int screenNumber, ProgressEvent* progress);
    bool SendReqSetEnv(int channel, XString& name, XString& value, ProgressEvent* progress);
    bool SendReqShell(int channel, ProgressEvent* progress);
    bool SendReqExec(int channel, XString& command, ProgressEvent* progress);
    bool SendReqSubsystem(int channel, XString& subsystemName, ProgressEvent* progress);
    bool SendReqWindowChange(int channel, int widthInChars, int heightInRows, int widthInPixels,
                             int heightInPixels, ProgressEvent* progress);
    bool SendReqXonXoff(int channel, bool clientCanDo, ProgressEvent* progress);
    bool SendReqSignal(int channel, XString& signalName, ProgressEvent* progress);
    bool ChannelSendData(int channel, const DataBuffer& data, ProgressEvent* progress);
    bool ChannelSendString(int channel, XString& text, XString& charset, ProgressEvent* progress);
    bool ChannelSendEof(int channel, ProgressEvent* progress);
    bool ChannelSendClose(int channel, ProgressEvent* progress);
    bool ChannelIsOpen(int channel);
    void ChannelRelease(int channel);

    // ---- reading ----
    int ChannelRead(int channel, ProgressEvent* progress);
    int ChannelPoll(int channel, int pollTimeoutMs, ProgressEvent* progress);
    int ChannelReadAndPoll(int channel, int pollTimeoutMs, ProgressEvent* progress);
    int ChannelReadAndPoll2(int channel, int pollTimeoutMs, int maxNumBytes, ProgressEvent* progress);
    bool ChannelReceiveToClose(int channel, ProgressEvent* progress);
    bool ChannelReceiveUntilMatch(int channel, XString& matchPattern, XString& charset, bool caseSensitive,
                                  ProgressEvent* progress);
    bool ChannelReceiveUntilMatchN(int channel, ClsStringArray& matchPatterns, XString& charset,
                                   bool caseSensitive, ProgressEvent* progress);
    int WaitForChannelMessage(int pollTimeoutMs, ProgressEvent* progress);
    bool GetReceivedData(int channel, DataBuffer& outBytes);
    bool GetReceivedDataN(int channel, int maxNumBytes, DataBuffer& outBytes);
    bool GetReceivedStderr(int channel, DataBuffer& outBytes);
    int GetReceivedNumBytes(int channel);
    bool GetReceivedText(int channel, XString& charset, XString& outStr);
    bool GetReceivedTextS(int channel, XString& substr, XString& charset, XString& outStr);
    bool GetReceivedStderrText(int channel, XString& charset, XString& outStr);
    bool PeekReceivedText(int channel, XString& charset, XString& outStr);
    bool ChannelReceivedEof(int channel);
    bool ChannelReceivedClose(int channel);
    bool ChannelReceivedExitStatus(int channel);
    int GetChannelExitStatus(int channel);

    // ---- internal forms, for the SCP client ----
    int openSessionChannel(SocketParams& sp, LogBase& log);
    bool sendReqExec(int channel, XString& command, SocketParams& sp, LogBase& log);
    bool channelSendData(int channel, DataBuffer& data, SocketParams& sp, LogBase& log);
    bool channelSendNFromSource(int channel, DataSource& source, long long numBytes, SocketParams& sp,
                                LogBase& log);
    bool channelSendClose(int channel, SocketParams& sp, LogBase& log);
    int channelRead(int channel, SocketParams& sp, LogBase& log);
    bool channelReadNToOutput(int channel, long long numBytes, Output& out, SocketParams& sp, LogBase& log);
    bool channelReceiveToClose(int channel, SocketParams& sp, LogBase& log);
    bool channelReceiveUntilMatch(int channel, XString& pattern, XString& charset, bool caseSensitive,
                                  SocketParams& sp, LogBase& log);
    bool getReceivedData(int channel, DataBuffer& out, LogBase& log);
    bool receivedDataContainsChar(int channel, char c);
    bool channelReceivedEof(int channel, LogBase& log);
    bool channelReceivedClose(int channel, LogBase& log);
    // ChannelRelease without the method frame: the record goes (SCP ends
    // every transfer's channel with it).
    void channelRelease(int channel, LogBase& log);
    // Caret notation in sent text (^C is 0x03, ^^ is 0x1E, ^? is 0x7F).
    bool translateCaretControl(DataBuffer& data, LogBase& log);
    // The transport (one reference for the caller), null when not connected.
    SshTransport* getTransport();

private:
    void enterContext(const char* name) { enterSshContext(name); }
    bool checkConnected2(bool leaveContext, LogBase& log);
    void handleReadFailure(SocketParams& sp, bool disconnectReceived, LogBase& log);
    void lostConnection(LogBase& log);
    bool setTtyMode(const char* name, int value);
    template <class Exchange>
    bool runRequest(int channel, ProgressEvent* progress, bool handleFailure, Exchange exchange);
    SshChannel* allocateNewChannel(const char* channelType);
    int openChannel(SshChannel* channel, const char* successMsg, const char* numName, SocketParams& sp,
                    LogBase& log);
    void prepareRead(SshReadParams& rp, SshChannel& channel, uint32_t idleMs, uint32_t readMs);
    bool readOnce(SshReadParams& rp, SshChannel& channel, SocketParams& sp, LogBase& log);
    void afterRead(SshReadParams& rp);
    int bufferedCount(SshChannel& channel);
    void logChannelStatus(SshChannel& channel, LogBase& log);
    bool receiveUntilPatterns(int channel, ExtPtrArraySb& patterns, const char* charset, bool caseSensitive,
                              bool nForm, SocketParams& sp, LogBase& log);
    int channelReadAndPoll_A(int channel, int pollTimeoutMs, unsigned maxNumBytes, ProgressEvent* progress,
                             LogBase& log);
    bool takeText(int channel, bool stderrBuf, bool peek, XString& charset, XString& outStr, const char* method);

    XString m_reqExecCharset;
    int m_authFailReason;
    bool m_authenticated;
    bool m_passwordChangeRequested;
    bool m_stderrToStdout;
    XString m_userAuthBanner;
    ChannelPool m_pool;
    uint32_t m_nextChannelNum;
    uint32_t m_readTimeoutMs;
    uint32_t m_channelWindow;
    uint32_t m_maxPacketSize;
    bool m_bareLfMode;
    uint32_t m_channelOpenFailCode;
    StringBuffer m_channelOpenFailReason;
    bool m_caretControl;
    ExtPtrArraySb m_ttyModeNames;
    ExtIntArray m_ttyModeValues;
};
