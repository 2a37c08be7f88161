// Mixin of connections that supplies the three structured reads (exactly N
// bytes, everything until the peer stops, everything through a byte
// pattern) on top of the connection's raw receive. Bytes received beyond
// what a read needs go back into the connection's pending buffer, so the
// next read starts with them.
#pragma once

class DataBuffer;
class LogBase;
class SocketParams;
class StringBuffer;

class ReadUntilMatchSrc {
public:
    ReadUntilMatchSrc() {}
    virtual ~ReadUntilMatchSrc() {}

    // Received bytes not yet consumed; null in the base.
    virtual DataBuffer* rumGetBuffer();
    // Waits up to maxWaitMs and appends what arrives (at most bufSize per
    // underlying receive) to out; false with the reason in sp's flags.
    virtual bool rumReceiveBytes(DataBuffer& out, unsigned int bufSize, unsigned int maxWaitMs,
                                 SocketParams& sp, LogBase& log);
    virtual bool rumIsConnected(LogBase& log);

    // Appends exactly n bytes to out.
    static bool rumReceiveN(ReadUntilMatchSrc& src, unsigned int n, DataBuffer& out,
                            unsigned int bufSize, unsigned int maxWaitMs, SocketParams& sp,
                            LogBase& log);
    // Appends everything until a receive fails or delivers nothing.
    static bool rumReceiveToEnd(ReadUntilMatchSrc& src, DataBuffer& out, unsigned int bufSize,
                                unsigned int maxWaitMs, SocketParams& sp, LogBase& log);
    // Replaces out with the bytes up to and including the first match (the
    // first pattern wins over the second, which may be null). maxBytes (0:
    // none) caps that length: passing it fails with sp's line-too-long flag.
    // Each read waits at most maxWaitMs, and no read starts after the
    // deadline of sp.
    static bool rumReceiveUntilMatchDb(ReadUntilMatchSrc& src, const char* match,
                                       unsigned int matchLen, const char* match2,
                                       unsigned int match2Len, DataBuffer& out,
                                       unsigned int bufSize, unsigned int maxWaitMs,
                                       SocketParams& sp, LogBase& log, unsigned int maxBytes = 0);
    static bool rumReceiveUntilMatchSb(ReadUntilMatchSrc& src, StringBuffer& match,
                                       StringBuffer& out, unsigned int bufSize,
                                       unsigned int maxWaitMs, SocketParams& sp, LogBase& log,
                                       unsigned int maxBytes = 0);

private:
    ReadUntilMatchSrc(const ReadUntilMatchSrc&) = delete;
    ReadUntilMatchSrc& operator=(const ReadUntilMatchSrc&) = delete;
};
