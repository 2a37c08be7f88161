// The SSH-2 client engine over one TCP connection (RFC 4251 to 4254): the
// identification exchange, the binary packet protocol, key exchange and
// re-keying, message reading and dispatch, user authentication and the
// connection protocol's channels. One transport is shared by reference
// between its creator and the objects that borrow it; its recursive lock
// (the RefCountedObject's) serialises every exchange with the server.
#pragma once

#include <cstdint>
#include <vector>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/ExtPtrArraySb.h"
#include "core/RefCountedObject.h"
#include "core/StringBuffer.h"
#include "core/VornObject.h"
#include "core/XString.h"
#include "compress/VornDeflate.h"
#include "net/VornSocket.h"
#include "pubkey/VornDh.h"
#include "ssh/SshAead.h"
#include "ssh/SshCipher.h"

class ExtIntArray;
class LogBase;
class Output;
class ProgressMonitor;
class SocketParams;
class VornFdSet;
class _clsTcp;
class _vnPublicKey;
class SshKexEphemeral;
struct SshHostKeyAlg;
class dsa_key;
class rsa_key;

// A list of texts that owns them (the base array does not by itself).
class SshStrings : public ExtPtrArraySb {
public:
    SshStrings() { m_ownsObjects = true; }
};

// One channel of the connection protocol (RFC 4254 section 5).
class SshChannel : public NonRefCountedObj {
public:
    static constexpr uint32_t kChannelMagic = 0x5C4A11E7;

    SshChannel();
    ~SshChannel() override;
    SshChannel(const SshChannel&) = delete;
    SshChannel& operator=(const SshChannel&) = delete;

    // Null when memory is short.
    static SshChannel* createNewObject();
    // False (and reported) for a damaged record.
    bool assertValid() const;

    uint32_t m_channelMagic;
    bool m_released;
    StringBuffer m_channelType;
    uint32_t m_clientChannelNum;
    uint32_t m_clientInitialWindowSize;
    uint32_t m_clientMaxPacketSize;
    uint32_t m_serverChannelNum;
    uint32_t m_serverInitialWindowSize;
    uint32_t m_serverMaxPacketSize;
    uint32_t m_clientWindowSize;
    uint32_t m_serverWindowSize;
    DataBuffer m_receivedData;
    DataBuffer m_receivedExtData;
    bool m_receivedEof;
    bool m_receivedClose;
    bool m_sentEof;
    bool m_sentClose;
    bool m_disconnected;
    // The server broke the channel's rules (data past the maximum packet):
    // this side closed it, and what still comes for it is dropped.
    bool m_failed;
    bool m_receivedExitStatus;
    uint32_t m_exitStatus;
    StringBuffer m_x11OriginatorAddr;
    uint32_t m_x11OriginatorPort;
    StringBuffer m_directTcpHost;
    uint32_t m_directTcpPort;
};

// The options and the outcome of one read of SSH messages.
class SshReadParams {
public:
    SshReadParams()
        : m_startTickMs(0), m_idleTimeoutMs(0), m_readTimeoutMs(10000), m_reliefMode(false), m_channel(nullptr),
          m_anyChannel(false), m_queueOtherChannels(true), m_receivedEof(false), m_receivedClose(false),
          m_receivedDisconnect(false), m_msgType(0), m_channelNum(0), m_payloadAccounted(false),
          m_dataSink(nullptr), m_dataDelivered(false), m_awaitReply(false)
    {
    }
    virtual ~SshReadParams() {}

    uint32_t m_startTickMs;
    // Longest wait for one packet; 0: only a packet already waiting.
    uint32_t m_idleTimeoutMs;
    // Overall limit from m_startTickMs; 0: none.
    uint32_t m_readTimeoutMs;
    bool m_reliefMode;
    SshChannel* m_channel;
    bool m_anyChannel;
    bool m_queueOtherChannels;
    bool m_receivedEof;
    bool m_receivedClose;
    bool m_receivedDisconnect;
    uint32_t m_msgType;
    DataBuffer m_payload;
    uint32_t m_channelNum;
    // The data handed over was already taken from the channel's client window
    // (it was read while the channel was being sent on).
    bool m_payloadAccounted;
    // Where CHANNEL_DATA of m_channel is wanted: its bytes are appended
    // here straight from the receive buffer, and the message is handed over
    // as m_msgType alone with m_dataDelivered set (m_payload empty).
    DataBuffer* m_dataSink;
    bool m_dataDelivered;
    // The read waits for m_channel's answer to a request (OPEN_CONFIRMATION
    // or OPEN_FAILURE, SUCCESS or FAILURE): the channel's other messages
    // are kept, in order, for its next read (a WINDOW_ADJUST is applied at
    // once); a CLOSE is kept too and ends the wait (m_msgType CLOSE).
    bool m_awaitReply;
};

// A channel message read early and kept for its channel's next read;
// accounted: its data was already taken from the client window.
class SshQueuedPayload : public NonRefCountedObj {
public:
    DataBuffer m_payload;
    bool m_accounted = false;
    // Data bytes counted against the channel's window while they wait.
    uint32_t m_pendingLen = 0;
};

class SshTransport : public RefCountedObject {
public:
    // Message numbers (RFC 4250 section 4.1).
    enum {
        MSG_DISCONNECT = 1,
        MSG_IGNORE = 2,
        MSG_UNIMPLEMENTED = 3,
        MSG_DEBUG = 4,
        MSG_SERVICE_REQUEST = 5,
        MSG_SERVICE_ACCEPT = 6,
        MSG_EXT_INFO = 7,
        MSG_KEXINIT = 20,
        MSG_NEWKEYS = 21,
        MSG_KEXDH_INIT = 30,
        MSG_KEXDH_REPLY = 31,
        MSG_KEX_DH_GEX_INIT = 32,
        MSG_KEX_DH_GEX_REPLY = 33,
        MSG_KEX_DH_GEX_REQUEST = 34,
        MSG_USERAUTH_REQUEST = 50,
        MSG_USERAUTH_FAILURE = 51,
        MSG_USERAUTH_SUCCESS = 52,
        MSG_USERAUTH_BANNER = 53,
        MSG_USERAUTH_INFO_REQUEST = 60,
        MSG_USERAUTH_INFO_RESPONSE = 61,
        MSG_GLOBAL_REQUEST = 80,
        MSG_REQUEST_SUCCESS = 81,
        MSG_REQUEST_FAILURE = 82,
        MSG_CHANNEL_OPEN = 90,
        MSG_CHANNEL_OPEN_CONFIRMATION = 91,
        MSG_CHANNEL_OPEN_FAILURE = 92,
        MSG_CHANNEL_WINDOW_ADJUST = 93,
        MSG_CHANNEL_DATA = 94,
        MSG_CHANNEL_EXTENDED_DATA = 95,
        MSG_CHANNEL_EOF = 96,
        MSG_CHANNEL_CLOSE = 97,
        MSG_CHANNEL_REQUEST = 98,
        MSG_CHANNEL_SUCCESS = 99,
        MSG_CHANNEL_FAILURE = 100
    };

    // Key exchange ids (m_kexAlgorithm).
    enum {
        kKexGroup1Sha1 = 1,
        kKexGroup14Sha1 = 14,
        kKexGexSha1 = 160,
        kKexGexSha256 = 256,
        kKexGroup14Sha256 = 1400,
        kKexGroup16Sha512 = 1600,
        kKexEcdhP256 = 5656256,
        kKexEcdhP384 = 5656384,
        kKexEcdhP521 = 5656521,
        kKexCurve25519 = 25519,
        kKexCurve25519Libssh = 25520,
        kKexMlKem768X25519 = 768
    };
    // Host-key ids (m_hostKeyAlgorithm): the key type and the signature.
    enum {
        kHostKeySshRsa = 1,
        kHostKeySshDss = 2,
        kHostKeyRsaSha256 = 3,
        kHostKeyRsaSha512 = 4,
        kHostKeyEd25519 = 5,
        kHostKeyEcdsaP256 = 6,
        kHostKeyEcdsaP384 = 7,
        kHostKeyEcdsaP521 = 8
    };

    // The largest packet_length read (RFC 4253 section 6.1: 35000 bytes must
    // be accepted; this is OpenSSH's 256 KiB plus room for padding and MAC).
    static constexpr uint32_t kMaxPacketLength = 256 * 1024 + 1024;
    // Bytes of payloads set aside for later reads before the peer is taken
    // to be flooding the connection.
    static constexpr uint32_t kMaxQueuedBytes = 64u * 1024 * 1024;
    // Bytes from the start of a corrupted CBC packet read before it is
    // refused: the largest packet with the largest MAC.
    static constexpr uint32_t kCorruptPacketDiscard = 4 + kMaxPacketLength + 64;
    // The group sizes a group exchange asks for and accepts (RFC 8270
    // section 4: at least 2048 bits; RFC 4419's largest, 8192).
    static constexpr uint32_t kGexMinBits = 2048;
    static constexpr uint32_t kGexMaxBits = 8192;

    SshTransport();
    ~SshTransport() override;
    SshTransport(const SshTransport&) = delete;
    SshTransport& operator=(const SshTransport&) = delete;

    // One reference; null when memory is short.
    static SshTransport* createNewSshTransport();

    // ---- settings and string properties ----
    void setHostnameUtf8(const char* host);
    void setIdleTimeoutMs(uint32_t ms) { m_idleTimeoutMs = ms; }
    // "serverversion", "fingerprint" (contained), "hostname", "forcecipher",
    // "clientversion", "authbanner" (contained), "disconnectreason"
    // (contained), "knownhostkey"; the name trimmed and lower-cased.
    void setStringPropUtf8(const char* name, const char* valueUtf8);
    void getStringPropUtf8(const char* name, StringBuffer& out);
    bool stringPropContainsUtf8(const char* name, const char* text);
    bool isBitvise();
    bool isWeOnlyDo();
    // A known host key as the application gave it: a digest of the host key
    // blob (SHA-256 or MD5) or the blob itself.
    struct KnownHostKey {
        enum { kSha256, kMd5, kBlob } form = kBlob;
        DataBuffer value;
    };
    // Reads ssh-keygen's "SHA256:..." (padded or not) and "MD5:aa:bb:..."
    // fingerprints, alone or inside its -l line, a public-key line, and the
    // SSH fingerprint "ssh-rsa 2048 aa:bb:..."; false when it is none of these.
    static bool readKnownHostKey(const StringBuffer& text, KnownHostKey& out);
    // The key type a known host key names ("ssh-ed25519", "ssh-rsa", ...):
    // the blob's, or the leading word of a line or fingerprint; empty when it
    // names none (a bare digest).
    static void knownHostKeyType(const StringBuffer& text, StringBuffer& type);
    // The host-key algorithms in the order this client asks for them: those
    // of the known host key's type first, then Ed25519, ECDSA and RSA.
    void hostKeyOrder(std::vector<const SshHostKeyAlg*>& out);

    // ---- session log ----
    void toSessionLog(const char* prefix, const char* text, const char* suffix);
    void toSessionLog(const char* prefix, int number, const char* suffix);
    void getSessionLog(StringBuffer& out);
    void clearSessionLog();
    void toSessionLogFile() {}

    // ---- connecting and key exchange ----
    bool sshConnect(_clsTcp& tcp, SocketParams& sp, LogBase& log);
    bool sendServiceRequest(const char* serviceName, SocketParams& sp, LogBase& log);
    bool reKey(SocketParams& sp, LogBase& log);
    void build_kexInit(DataBuffer& out);
    bool sendKexInit(SocketParams& sp, LogBase& log);
    bool parseKexInit(DataBuffer& payload, LogBase& log);
    static bool isSupportedByServer(const char* name, ExtPtrArraySb& serverList);
    void calcKeyExchangeNumBits(unsigned& numBits, unsigned& pbits);

    // ---- packets ----
    bool sendMessage(const char* name, DataBuffer& payload, SocketParams& sp, LogBase& log);
    bool sendMessageInOnePacket(const char* name, DataBuffer& payload, unsigned& packetSize, SocketParams& sp,
                                LogBase& log);
    bool readRawPacket(DataBuffer& payload, uint32_t maxWaitMs, SocketParams& sp, LogBase& log);
    // The same without the copy: payload points into the receive buffer (or
    // the inflater's output) and stays valid until the next read.
    bool readPacketInPlace(const unsigned char*& payload, unsigned& payloadLen, uint32_t maxWaitMs,
                           SocketParams& sp, LogBase& log);
    bool sendIgnoreMsg(DataBuffer& data, SocketParams& sp, LogBase& log);
    // Packets sent from holdSends until flushSends leave in one socket write
    // (a run of pipelined requests is then one segment for the server to
    // wake up for). A read that has to wait on the socket sends them first,
    // so nothing waits on a reply to a request still held here.
    void holdSends() { m_holdSends = true; }
    bool flushSends(SocketParams& sp, LogBase& log);
    static unsigned msgType(const DataBuffer& payload);
    static const char* msgTypeName(int type, StringBuffer& scratch);
    static unsigned macSizeInBytes(int macId) { return SshMac::sizeOf(macId); }

    // ---- reading and dispatch ----
    void setDefaultSshReadParamsTimeouts(SshReadParams& rp);
    bool sshReadMessage(SshReadParams& rp, SocketParams& sp, LogBase& log);
    bool readExpectedMessage(SshReadParams& rp, bool skipWindowAdjust, SocketParams& sp, LogBase& log);
    bool sshRead_TooMuchTime(SshReadParams& rp, SocketParams& sp, LogBase& log);
    bool pollDataAvailable(SocketParams& sp, LogBase& log);
    bool checkSendIgnore(SocketParams& sp, LogBase& log);
    int processQueuedWindowAdjusts(SshChannel& channel, LogBase& log);
    static uint32_t parseChannelNum(const DataBuffer& payload);
    static bool isChannelSpecificMsg(int type) { return type >= 91 && type <= 100; }
    bool sendReqWindowAdjust(SshChannel& channel, SocketParams& sp, LogBase& log);
    bool sendChannelReply(bool success, SshChannel& channel, SocketParams& sp, LogBase& log);
    // One CHANNEL_DATA or CHANNEL_EXTENDED_DATA of the channel, handed over
    // to its reader (charged: its bytes were already taken from the window):
    // taken from the window the client granted (past it the connection
    // ends: false), then judged by the channel's rules. deliver: the bytes
    // are the reader's; not so for data after the server's EOF, extended
    // data other than stderr, data of a failed channel, or data past the
    // maximum packet announced (which fails the channel: CLOSE is sent).
    bool takeChannelData(SshChannel& channel, const DataBuffer& payload, bool charged, bool& deliver,
                         SocketParams& sp, LogBase& log);
    bool hasQueuedPayloads() const { return m_queuedPayloads.getSize() > 0; }
    void closeTcpConnection(ProgressMonitor* pm, LogBase& log);

    // Payload parsers; each checks the type byte.
    static bool parseData(const DataBuffer& p, unsigned& channel, unsigned& length, bool lengthOnly, DataBuffer& data,
                          LogBase& log);
    static bool parseExtendedData(const DataBuffer& p, unsigned& channel, unsigned& dataType, unsigned& length,
                                  bool lengthOnly, DataBuffer& data, LogBase& log);
    static bool parseChannelRequest2(const DataBuffer& p, unsigned& channel, StringBuffer& requestType,
                                     bool& wantReply);
    static bool parseExitStatus2(const DataBuffer& p, unsigned& channel, StringBuffer& requestType,
                                 unsigned& exitStatus);
    static bool parseDisconnect(const DataBuffer& p, unsigned& reasonCode, StringBuffer& description, LogBase& log);
    static bool parseBannerMsg(const DataBuffer& p, XString& message, XString& language, LogBase& log);
    static bool parseGlobalRequest(const DataBuffer& p, XString& name, bool& wantReply, LogBase& log);
    static bool parseNameList3(const DataBuffer& p, unsigned& off, ExtPtrArraySb& names, StringBuffer& raw);
    static bool parseNameList2(const DataBuffer& p, unsigned& off, ExtPtrArraySb& names);
    static bool parseNameList(const DataBuffer& p, unsigned& off, ExtPtrArraySb& names);
    static unsigned* parseBignum(const DataBuffer& p, unsigned& off, LogBase& log);
    static bool parseBinaryStringToOutput(const DataBuffer& p, unsigned& off, Output& out, unsigned& n,
                                          ProgressMonitor* pm, LogBase& log);
    static bool parseRsaKey(const DataBuffer& blob, rsa_key& key, LogBase& log);
    static bool parseDssKey(const DataBuffer& blob, dsa_key& key, LogBase& log);
    static bool rsaVerifySig(rsa_key& key, int hostKeyAlg, const unsigned char* sig, unsigned sigLen,
                             const unsigned char* data, unsigned dataLen, LogBase& log);
    static bool dssVerifySig(dsa_key& key, const unsigned char* sig, unsigned sigLen, const unsigned char* data,
                             unsigned dataLen, LogBase& log);

    // ---- user authentication ----
    bool sshAuthenticatePw(XString& login, XString& password, int& failReason, SocketParams& sp, LogBase& log,
                           bool& passwordChangeRequested);
    bool sshAuthenticatePk(XString& login, const char* password, _vnPublicKey& key, int& failReason,
                           SocketParams& sp, LogBase& log);
    bool startKeyboardAuth(XString& login, XString& xmlOut, SocketParams& sp, LogBase& log);
    bool continueKeyboardAuth(XString& response, XString& xmlOut, SocketParams& sp, LogBase& log);
    static bool parseOldNewPasswords(const StringBuffer& text, StringBuffer& oldPw, StringBuffer& newPw);
    static bool infoRequestToXml(const DataBuffer& payload, XString& xml, unsigned& numPrompts, LogBase& log);
    static bool parseUserAuthFailMsg(const DataBuffer& payload, ExtPtrArraySb& methods, bool& partialSuccess,
                                     LogBase& log);
    // The signature algorithm a key signs with: "rsa-sha2-512", "rsa-sha2-256"
    // or "ssh-rsa" for RSA as the server's server-sig-algs allows, "ssh-dss",
    // "ecdsa-sha2-<curve>"; empty for a key of no SSH type.
    void chooseUserKeySigAlg(_vnPublicKey& key, StringBuffer& alg);

    // ---- channels ----
    bool openChannel(SshChannel& channel, int& messageType, unsigned& failReasonCode, StringBuffer& failDescription,
                     SocketParams& sp, LogBase& log, bool& disconnected);
    bool sendReqPty(SshChannel& channel, XString& termType, long widthInChars, long heightInRows, long widthInPixels,
                    long heightInPixels, ExtPtrArraySb& modeNames, ExtIntArray& modeValues, SocketParams& sp,
                    LogBase& log, bool& disconnected);
    bool sendReqX11Forwarding(SshChannel& channel, bool singleConnection, XString& authProtocol, XString& authCookie,
                              long screenNumber, SocketParams& sp, LogBase& log, bool& disconnected);
    bool sendReqSetEnv(SshChannel& channel, XString& name, XString& value, SocketParams& sp, LogBase& log,
                       bool& disconnected);
    bool sendReqShell(SshChannel& channel, SocketParams& sp, LogBase& log, bool& disconnected);
    bool sendReqExec(SshChannel& channel, DataBuffer& command, SocketParams& sp, LogBase& log, bool& disconnected);
    bool sendReqSubsystem(SshChannel& channel, XString& name, SocketParams& sp, LogBase& log, bool& disconnected);
    bool sendReqWindowChange(int clientChannelNum, int serverChannelNum, int widthInChars, int heightInRows,
                             int widthInPixels, int heightInPixels, SocketParams& sp, LogBase& log);
    bool sendReqSignal(int clientChannelNum, int serverChannelNum, XString& signalName, SocketParams& sp,
                       LogBase& log);
    static bool isValidTtyMode(StringBuffer& name);
    // The RFC 4254 opcode of a terminal mode named by its mnemonic, or a
    // control character's without the V ("ERASE"), in any case; -1 for none.
    static int ttyModeOpcode(const char* name);
    static bool encodeTerminalModes(ExtPtrArraySb& names, ExtIntArray& values, DataBuffer& out);
    bool channelSendData2(SshChannel& channel, const unsigned char* data, unsigned numBytes, unsigned maxPacket,
                          SocketParams& sp, LogBase& log);
    bool readChannelData(SshReadParams& rp, bool skipExtendedData, DataBuffer& data, DataBuffer* extendedData,
                         SocketParams& sp, LogBase& log);
    int waitForChannelData(SshReadParams& rp, int& channelNum, SocketParams& sp, LogBase& log);
    bool channelSendEof(SshChannel& channel, SocketParams& sp, LogBase& log);
    bool channelSendEof(int serverChannelNum, SocketParams& sp, LogBase& log);
    bool channelSendClose(SshChannel& channel, SocketParams& sp, LogBase& log);
    bool closeChannel(SshChannel& channel, bool& disconnected, SocketParams& sp, LogBase& log);
    bool readChannelToClose(SshChannel& channel, SocketParams& sp, LogBase& log, bool& disconnected);
    bool sendDisconnect(SocketParams& sp, LogBase& log);
    // Forgets a channel record the owner is about to delete: later messages
    // for its number are dropped as for a channel never opened.
    void forgetChannel(SshChannel& channel);

    // ---- the TCP socket ----
    void forcefulClose(LogBase& log);
    bool getPeerName(StringBuffer& ip, int& port);
    bool getSockName2(StringBuffer& ip, int& port, LogBase& log);
    void get_LastConnectedIpAddress(StringBuffer& out);
    bool isConnected(LogBase& log);
    bool isInvalidSocket() const { return m_tcpSocket.isInvalidSocket(); }
    void resetPerformanceMon(bool receiving, LogBase& log);
    void beginPerformanceChunk(bool receiving, LogBase& log);
    void endPerformanceChunk(bool receiving, ProgressMonitor* pm, LogBase& log);
    void forcePerfUpdate(bool receiving, ProgressMonitor* pm, LogBase& log);
    void setEnablePerf(bool on);
    void logSocketOptions(LogBase& log);
    void setNoDelay(bool on, LogBase& log) { m_tcpSocket.setNoDelay(on, log); }
    bool setKeepAlive(bool on, LogBase& log);
    void setSoRcvBuf(uint32_t n, LogBase& log);
    void setSoSndBuf(uint32_t n, LogBase& log);
    void setMaxRecvBandwidth(int bytesPerSecond);
    void setMaxSendBandwidth(int bytesPerSecond);
    int checkWriteable(uint32_t maxWaitMs, bool pollFlag, LogBase& log, SocketParams& sp);
    bool waitForDataHB(uint32_t maxWaitMs, SocketParams& sp, LogBase& log);
    bool waitWriteable(uint32_t maxWaitMs, bool pollFlag, bool connectFlag, SocketParams& sp, LogBase& log);
    bool addToFdSet(VornFdSet& set, int objectId) { return m_tcpSocket.addToFdSet(set, objectId); }
    bool isFdSet(VornFdSet& set) { return m_tcpSocket.isFdSet(set); }
    long long getSocketHandle64() const { return m_tcpSocket.getSocketHandle64(); }
    VornSocket* getUnderlyingVornSocket2() { return &m_tcpSocket; }

    // ---- state the owners set or read directly ----
    StringBuffer m_sessionLog;
    bool m_keepSessionLog;
    bool m_rekeyInProgress;
    bool m_preferRsaHostKey;
    bool m_answerServerKexInit;
    bool m_gexRequestSent;
    uint32_t m_kexNumBits;
    uint32_t m_kexPbits;
    uint32_t m_dhInitMsgType;
    uint32_t m_dhReplyMsgType;
    uint32_t m_lastSendTickMs;
    uint32_t m_inSeqNum;
    uint32_t m_keepAliveIntervalMs;
    uint32_t m_port;
    StringBuffer m_hostname;
    uint32_t m_outSeqNum;
    bool m_hmacBugServer;
    bool m_offerCompression;
    bool m_offerCtrCiphers;
    uint32_t m_idleTimeoutMs;
    uint32_t m_readTimeoutMs;
    XString m_authBanner;
    XString m_forceCipher;
    StringBuffer m_serverVersion;
    StringBuffer m_clientVersion;
    DataBuffer m_clientKexInit;
    DataBuffer m_serverKexInit;
    DataBuffer m_hostKeyBlob;
    DataBuffer m_hostKeySig;
    unsigned* m_dhF;
    StringBuffer m_hostKeyFingerprint;
    // The host key the application expects: an SSH fingerprint ("ssh-rsa
    // 2048 aa:bb:..."), an OpenSSH SHA256 fingerprint ("SHA256:..."), or a
    // public-key line ("ssh-rsa AAAA..."); empty: any key is taken.
    StringBuffer m_knownHostKey;
    // The host key of the connection's first key exchange; every re-key
    // must show the same.
    DataBuffer m_firstHostKeyBlob;
    DataBuffer m_exchangeHash;
    DataBuffer m_sessionId;
    uint32_t m_compressionIn;
    uint32_t m_compressionOut;
    bool m_delayedCompression;
    uint32_t m_macIn;
    uint32_t m_macOut;
    uint32_t m_kexAlgorithm;
    uint32_t m_hostKeyAlgorithm;
    bool m_failedAfterE;
    uint32_t m_cipherIn;
    uint32_t m_cipherOut;
    uint32_t m_chosenCipherIn;
    uint32_t m_chosenCipherOut;
    uint32_t m_chosenMacIn;
    uint32_t m_chosenMacOut;
    uint32_t m_chosenCompressionIn;
    uint32_t m_chosenCompressionOut;
    uint32_t m_disconnectCode;
    StringBuffer m_disconnectReason;
    // The server's server-sig-algs of SSH_MSG_EXT_INFO (RFC 8308).
    StringBuffer m_serverSigAlgs;
    bool m_authenticated;
    // The server's first KEXINIT offered OpenSSH's strict key exchange (the
    // client always offers it): only key-exchange messages before the first
    // NEWKEYS, and the sequence numbers start again at each NEWKEYS.
    bool m_strictKex;
    // The server's host-key algorithms of its last KEXINIT; the key types
    // refused this connect against a known host key that names no type.
    StringBuffer m_serverHostKeyAlgs;
    SshStrings m_refusedHostKeyTypes;

private:
    friend class SshTransportTest;

    // connect and key exchange
    bool sshConnectInner(_clsTcp& tcp, SocketParams& sp, LogBase& log);
    bool connectTcp(_clsTcp& tcp, SocketParams& sp, LogBase& log);
    bool exchangeIdentification(SocketParams& sp, LogBase& log);
    // The next packet of the first key exchange that the rule for messages
    // allowed at any point leaves to it; false on a failed read, DISCONNECT
    // or a message forbidden before the keys.
    bool readKexPacket(DataBuffer& payload, const char* sockTag, const char* failMsg, SocketParams& sp,
                       LogBase& log);
    bool startDhFromChoice(bool rekey, SocketParams& sp, LogBase& log);
    bool handleGexGroup(DataBuffer& payload, LogBase& log);
    bool sendDhInit(SocketParams& sp, LogBase& log);
    bool handleDhReply(DataBuffer& payload, SocketParams& sp, LogBase& log);
    bool sendEphemeralInit(SocketParams& sp, LogBase& log);
    // A message number the running key exchange accepts before NEWKEYS.
    bool isKexMessage(unsigned type) const;
    bool computeExchangeHash(unsigned replyMsgType, LogBase& log);
    bool verifyHostKey(LogBase& log);
    bool checkKnownHostKey(LogBase& log);
    void calculateKeys(LogBase& log);
    void calculateKey(unsigned size, unsigned char letter, DataBuffer& out);
    void getKeySizes(unsigned& ivOut, unsigned& ivIn, unsigned& keyOut, unsigned& keyIn, unsigned& macOut,
                     unsigned& macIn);
    bool installNewKeys(LogBase& log);
    int kexHashBits() const;
    bool chooseCipher(uint32_t& id, ExtPtrArraySb& serverList, StringBuffer& name, LogBase& log);
    // The MAC of the direction whose cipher is the one chosen there.
    bool chooseMac(uint32_t cipher, uint32_t& id, ExtPtrArraySb& serverList, StringBuffer& name);
    bool chooseCompression(uint32_t& id, ExtPtrArraySb& serverList, StringBuffer& name);
    bool chooseKex(ExtPtrArraySb& serverList, StringBuffer& name);
    bool chooseHostKey(ExtPtrArraySb& serverList, StringBuffer& name);
    void cipherList(StringBuffer& out);
    void clearKexState();

    // re-key handlers of the read loop
    bool rekeyStart(DataBuffer& payload, SocketParams& sp, LogBase& log);
    bool rekeyKexDhGexGroup(DataBuffer& payload, SocketParams& sp, LogBase& log);
    bool rekeyKexDhReply(DataBuffer& payload, SocketParams& sp, LogBase& log);
    bool rekeyNewKeys(LogBase& log);

    // packets
    bool fillInput(uint32_t need, uint32_t maxWaitMs, SocketParams& sp, LogBase& log, uint32_t& got);
    // SSH_MSG_DISCONNECT with the reason, on a state of its own: the outgoing
    // direction still works when the incoming one has failed.
    void sendDisconnectReason(unsigned code, const char* text, LogBase& log);
    bool sendRaw(const unsigned char* data, unsigned n, SocketParams& sp, LogBase& log);
    bool sendHeld(SocketParams& sp, LogBase& log);
    void failPacket(const char* error, SocketParams& sp, LogBase& log);
    // A packet whose MAC does not match, or under CBC one whose length is
    // not acceptable: refused the same way (false).
    bool failCorruptPacket(uint32_t seq, uint32_t waitMs, SocketParams& sp, LogBase& log);
    void applyDelayedCompression();
    // Inflates one received payload into payload, at most a packet's worth;
    // past that the connection is ended.
    bool inflatePayload(const unsigned char* data, unsigned n, DataBuffer& payload, SocketParams& sp, LogBase& log);

    // dispatch
    // What the rule for messages allowed at any point made of one.
    enum AnyTime {
        kAnyPass,      // not one of them: the caller's to dispatch
        kAnyConsumed,  // handled here; the read goes on (a relief read returns)
        kAnyKex,       // a step of a re-key; the read goes on
        kAnyEndRead,   // the client's own re-key ended: the read returns
        kAnyFailed     // the read fails (DISCONNECT, a failed step or send)
    };
    // The one rule both readers (the connect's and sshReadMessage) apply to
    // a packet just read, before their own dispatch: IGNORE, DEBUG,
    // UNIMPLEMENTED, DISCONNECT, EXT_INFO, the banner, global requests, a
    // re-key, the packet after a wrong key-exchange guess, and the answer
    // UNIMPLEMENTED to numbers not recognised in this state (RFC 4253
    // sections 7.1, 11 and 11.4; RFC 4254 section 4).
    AnyTime anyTimeMessage(unsigned type, DataBuffer& payload, SshReadParams* rp, SocketParams& sp, LogBase& log);
    // A number that means nothing to this client in its present state.
    bool isUnrecognised(unsigned type) const;
    bool sendUnimplemented(uint32_t seq, SocketParams& sp, LogBase& log);
    // Keeps the DISCONNECT's code and text for the owners, logs them and
    // closes the connection.
    void takeDisconnect(DataBuffer& payload, SocketParams& sp, LogBase& log);
    AnyTime rekeyMessage(unsigned type, DataBuffer& payload, SocketParams& sp, LogBase& log);
    // dropped: the message broke the channel's rules and was dropped.
    bool sshRead_ProcessChannelMsg(unsigned type, DataBuffer& payload, SshReadParams& rp, SocketParams& sp,
                                   LogBase& log, bool accounted, bool& dropped);
    bool sshRead_WasExtraneous(unsigned type, DataBuffer& payload, SshReadParams* rp, SocketParams& sp,
                               LogBase& log);
    // Takes len received bytes from the channel's client window (false: more
    // than the window, the connection is ended) and tops the window up once
    // it is down to one packet.
    bool chargeClientWindow(SshChannel& ch, unsigned len, bool& adjustOk, SocketParams& sp, LogBase& log);
    // The length of a CHANNEL_DATA or CHANNEL_EXTENDED_DATA's data; false
    // for another message or one whose length field lies.
    static bool channelDataLength(const DataBuffer& payload, unsigned& len, unsigned& dataType);
    // The window and the channel's rules for one data message of len bytes
    // (charged: already taken from the window).
    enum DataVerdict { kDataDeliver, kDataDrop, kDataFailChannel, kDataFailConnection };
    DataVerdict judgeChannelData(SshChannel& ch, unsigned type, unsigned dataType, unsigned len, bool charged,
                                 SocketParams& sp, LogBase& log);
    // Data past the window the client granted on the channel: the
    // connection ends.
    void refuseBeyondWindow(uint32_t channelNum, unsigned len, uint32_t window, SocketParams& sp, LogBase& log);
    // CHANNEL_DATA for the channel read, given in place, appended to
    // rp.m_dataSink and handed over (delivered); false on a failure that
    // ends the read.
    bool deliverDataInPlace(const unsigned char* in, unsigned n, SshReadParams& rp, SocketParams& sp, LogBase& log,
                            bool& delivered);
    // Sets the payload aside for its channel's read. Data not yet charged
    // counts against the window of its channel meanwhile: past it, the
    // connection ends (false, sp's flags set).
    bool queuePayload(DataBuffer& payload, SocketParams& sp, LogBase& log, bool accounted = false);
    // replyOnly: only an answer to a request or a WINDOW_ADJUST is taken;
    // *closeWaiting tells that the channel's CLOSE waits in the queue.
    bool sshRead_queuedMsg(uint32_t channelNum, bool anyChannel, DataBuffer& out, bool& accounted, LogBase& log,
                           bool replyOnly = false, bool* closeWaiting = nullptr);
    static bool isChannelReply(unsigned type);
    void handleExtInfo(DataBuffer& payload, LogBase& log);
    void rememberChannel(uint32_t clientNum, uint32_t window);
    void dropChannelNumber(uint32_t clientNum);
    void handOver(unsigned type, DataBuffer& payload, SshReadParams& rp);

    // authentication
    bool requestUserAuthService(SocketParams& sp, LogBase& log);
    bool readAuthReply(DataBuffer& payload, SocketParams& sp, LogBase& log);
    // After a request: the send's outcome, then the reply read (reason 1 for
    // either failing).
    bool authExchange(bool sent, const char* sendError, const char* sentInfo, const char* readError,
                      DataBuffer& reply, int& failReason, SocketParams& sp, LogBase& log);
    // FAILURE (reason 5), SUCCESS, or anything else (reason 4).
    bool finishAuth(DataBuffer& reply, const char* successInfo, int& failReason, LogBase& log);
    bool sendPasswordRequest(XString& login, const StringBuffer* oldPw, const StringBuffer& password,
                             SocketParams& sp, LogBase& log);
    bool sendKeyboardInteractiveRequest(XString& login, SocketParams& sp, LogBase& log);
    bool sendInfoResponse(ExtPtrArraySb& responses, SocketParams& sp, LogBase& log);
    bool sshKeyboardInteractive(ExtPtrArraySb& responses, SocketParams& sp, LogBase& log, ExtPtrArraySb& prompts,
                                bool& finished, bool& passwordChange);
    bool getKeyboardAuthResponse(bool final, XString& xmlOut, SocketParams& sp, LogBase& log);
    bool parseUserAuthInfoRequest(const DataBuffer& payload, ExtPtrArraySb& prompts, LogBase& log,
                                  bool& passwordChange);
    void logUserAuthFailure(const DataBuffer& payload, LogBase& log);
    // A USERAUTH_FAILURE's methods joined by ",", written to the session log.
    bool readAuthList(const DataBuffer& reply, StringBuffer& list, bool& partial, LogBase& log);
    // After the server refused the key (methods: what it still allows): the
    // password when one was given and "password" is allowed, else reason 5.
    bool passwordAfterRefusedKey(XString& login, const char* password, const StringBuffer& methods,
                                 DataBuffer& reply, int& failReason, SocketParams& sp, LogBase& log);
    // The PK_OK names exactly the algorithm and key blob of the query.
    static bool pkOkMatches(const DataBuffer& reply, const StringBuffer& alg, const DataBuffer& blob, LogBase& log);
    bool signUserAuth(_vnPublicKey& key, const char* alg, const DataBuffer& signedData, DataBuffer& sigBlob,
                      LogBase& log);
    void authSucceeded();

    // channels
    // One relief-mode read for the channel while sending on it; false (with
    // the reason logged) on a failed read, abort, DISCONNECT or CLOSE.
    bool reliefRead(SshChannel& channel, const char* readError, const char* disconnectError, SocketParams& sp,
                    LogBase& log);
    bool channelRequestReply(SshChannel& channel, const char* label, SocketParams& sp, LogBase& log,
                             bool& disconnected);
    bool sendChannelRequest(SshChannel& channel, const char* type, DataBuffer& fields, bool wantReply,
                            const char* label, const char* sentMsg, const char* failMsg, SocketParams& sp,
                            LogBase& log, bool& disconnected);

    uint32_t m_clientChannelCount;
    ExtPtrArray m_queuedPayloads;
    uint32_t m_queuedBytes;
    VornSocket m_tcpSocket;
    bool m_compressStarting;
    bool m_decompressStarting;
    VornDeflate m_compressor;
    VornDeflate m_decompressor;
    DataBuffer m_sendCompressedBuf;
    DataBuffer m_sendPacketBuf;
    bool m_holdSends;
    DataBuffer m_heldSends;
    uint32_t m_storedBlocksLeft;
    uint32_t m_inBlockSize;
    // Bytes read from the socket and not yet consumed, from m_inPos on.
    DataBuffer m_inBuf;
    uint32_t m_inPos;
    // The last received payload inflated, when compression is in force.
    DataBuffer m_inflated;
    SshCipher m_encryptor;
    SshCipher m_decryptor;
    SshMac m_macOutState;
    SshMac m_macInState;
    // The AEAD cipher of a direction, when one is in force (the cipher and
    // MAC engines above are then idle).
    SshAead m_aeadOut;
    SshAead m_aeadIn;
    DataBuffer m_ivC2S, m_ivS2C, m_keyC2S, m_keyS2C, m_macKeyC2S, m_macKeyS2C;
    VornDh m_dh;
    // The running exchange of the ECDH message pair, its two public values,
    // and the shared secret K as the hash and the key derivation encode it.
    SshKexEphemeral* m_kexEph;
    DataBuffer m_kexQc, m_kexQs;
    DataBuffer m_sharedSecret;
    bool m_firstOutAfterNewKeys;
    bool m_firstInAfterNewKeys;
    // The channels opened (or being opened) on this connection by client
    // number, so a message naming any other number is refused. An orphan's
    // record was let go before the server's CLOSE came.
    // window: what is left of the window the client granted, as of the
    // channel's last charge or WINDOW_ADJUST; pending: bytes of its data set
    // aside uncharged. Data that would take pending past window is refused
    // when it arrives, whichever channel is being read.
    struct KnownChannel {
        uint32_t clientNum;
        uint32_t serverNum;
        bool orphan;
        bool sentClose;
        uint32_t window;
        uint32_t pending;
    };
    KnownChannel* findKnown(uint32_t clientNum);
    std::vector<KnownChannel> m_channels;
    bool m_sentExtInfoC;
    // Our KEXINIT is out and our NEWKEYS not yet.
    bool m_inKex;
    // The server's KEXINIT of the running exchange has come.
    bool m_peerKexInitSeen;
    bool m_awaitingNewKeys;
    // The first NEWKEYS has put keys in force.
    bool m_keyed;
    // The server's KEXINIT guessed wrong with first_kex_packet_follows: its
    // next key-exchange packet is dropped unread (RFC 4253 section 7.1).
    bool m_skipGuessedKexPacket;
    // The sequence number of the last packet read.
    uint32_t m_lastInSeq;
};
