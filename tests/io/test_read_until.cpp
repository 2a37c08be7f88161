// Receive-until-match reads over a scripted connection: exact-length reads
// with the surplus pushed back, reads to the end, pattern reads across
// receive boundaries, the pattern priority, closed peers and failed
// receives; and the per-call socket state they report through.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "io/ReadUntilMatchSrc.h"
#include "net/SocketParams.h"
#include "RecordingLog.h"

namespace {

// A connection that delivers one scripted chunk per receive. When the
// script runs out it behaves as the script's end says: a time-out, a
// closed peer, or a receive that succeeds with nothing.
class ScriptedConnection : public ReadUntilMatchSrc {
public:
    enum class End { Timeout, Closed, Empty };

    DataBuffer* rumGetBuffer() override { return noBuffer ? nullptr : &pending; }
    bool rumReceiveBytes(DataBuffer& out, unsigned int bufSize, unsigned int maxWaitMs, SocketParams& sp,
                         LogBase&) override
    {
        ++receives;
        lastBufSize = bufSize;
        waits.push_back(maxWaitMs);
        if (onReceive)
            onReceive();
        if (chunks.empty()) {
            switch (end) {
            case End::Timeout:
                sp.m_timedOut = true;
                return false;
            case End::Closed:
                sp.m_connectionClosed = true;
                connected = false;
                return false;
            case End::Empty:
                return receives < 50;
            }
        }
        std::string c = chunks.front();
        chunks.pop_front();
        out.append(c.data(), (unsigned)c.size());
        return true;
    }
    bool rumIsConnected(LogBase&) override { return connected; }

    void buffer(const std::string& s) { pending.append(s.data(), (unsigned)s.size()); }
    std::string buffered() const { return std::string((const char*)pending.getData2(), pending.getSize()); }

    DataBuffer pending;
    std::deque<std::string> chunks;
    End end = End::Timeout;
    bool connected = true;
    bool noBuffer = false;
    int receives = 0;
    unsigned int lastBufSize = 0;
    std::vector<unsigned int> waits;
    void (*onReceive)() = nullptr;
};

std::string str(const DataBuffer& db)
{
    return std::string((const char*)db.getData2(), db.getSize());
}

}  // namespace

// ---------------------------------------------------------------------------
// exactly N bytes

TEST(ReceiveN, Cases)
{
    struct Case {
        const char* name;
        std::string buffered;
        std::vector<std::string> chunks;
        unsigned int n;
        bool ok;
        std::string out;
        std::string left;
        int receives;
    } cases[] = {
        {"4 buffered and 8 received for 10", "abcd", {"efghijkl"}, 10, true, "abcdefghij", "kl", 1},
        {"served from the buffer alone", "abcdefgh", {}, 5, true, "abcde", "fgh", 0},
        {"buffer holds exactly n", "abcde", {}, 5, true, "abcde", "", 0},
        {"n 0 with an empty buffer", "", {}, 0, true, "", "", 0},
        {"several receives", "", {"ab", "cd", "efg"}, 7, true, "abcdefg", "", 3},
        {"the connection times out", "ab", {"cd"}, 10, false, "abcd", "", 2},
    };
    for (const Case& c : cases) {
        ScriptedConnection conn;
        conn.buffer(c.buffered);
        conn.chunks.assign(c.chunks.begin(), c.chunks.end());
        DataBuffer out;
        out.append("prefix:", 7);
        SocketParams sp(nullptr);
        RecordingLog log;
        EXPECT_EQ(c.ok, ReadUntilMatchSrc::rumReceiveN(conn, c.n, out, 2048, 1000, sp, log)) << c.name;
        EXPECT_EQ("prefix:" + c.out, str(out)) << c.name << ": bytes are appended";
        EXPECT_EQ(c.left, conn.buffered()) << c.name;
        EXPECT_EQ(c.receives, conn.receives) << c.name;
        if (!c.ok) {
            EXPECT_TRUE(log.has("D:rumReceiveN=Socket operation timeout.")) << c.name;
        }
    }
}

TEST(ReceiveN, NothingReceivedAndNoBuffer)
{
    ScriptedConnection conn;
    conn.end = ScriptedConnection::End::Empty;
    DataBuffer out;
    SocketParams sp(nullptr);
    RecordingLog log;
    EXPECT_FALSE(ReadUntilMatchSrc::rumReceiveN(conn, 3, out, 2048, 1000, sp, log));
    EXPECT_TRUE(log.has("E:NumRead = 0"));

    ScriptedConnection none;
    none.noBuffer = true;
    RecordingLog log2;
    EXPECT_FALSE(ReadUntilMatchSrc::rumReceiveN(none, 3, out, 2048, 1000, sp, log2));
    EXPECT_TRUE(log2.has("E:No buffer for reading N bytes."));
}

TEST(ReceiveN, BufferedBytesThatCompleteTheRequestAreReported)
{
    ProgressMonitor pm(nullptr, 0, 100, 1000);
    SocketParams sp(&pm);
    LogNull log;
    ScriptedConnection conn;
    conn.buffer("0123456789");
    DataBuffer out;
    ASSERT_TRUE(ReadUntilMatchSrc::rumReceiveN(conn, 6, out, 2048, 1000, sp, log));
    EXPECT_EQ(6, pm.amountConsumed_64());
    ASSERT_TRUE(ReadUntilMatchSrc::rumReceiveN(conn, 4, out, 2048, 1000, sp, log));
    EXPECT_EQ(10, pm.amountConsumed_64());
    conn.buffer("ab");
    conn.chunks = {"cd"};
    ASSERT_TRUE(ReadUntilMatchSrc::rumReceiveN(conn, 4, out, 2048, 1000, sp, log));
    EXPECT_EQ(10, pm.amountConsumed_64()) << "buffered bytes that do not complete the request are not reported";
}

// ---------------------------------------------------------------------------
// to the end

TEST(ReceiveToEnd, CollectsUntilTheReceiveStops)
{
    for (auto end : {ScriptedConnection::End::Timeout, ScriptedConnection::End::Closed}) {
        ScriptedConnection conn;
        conn.end = end;
        conn.buffer("head|");
        conn.chunks = {"one|", "two|", "three"};
        DataBuffer out;
        SocketParams sp(nullptr);
        LogNull log;
        EXPECT_TRUE(ReadUntilMatchSrc::rumReceiveToEnd(conn, out, 2048, 1000, sp, log));
        EXPECT_EQ(std::string("head|one|two|three"), str(out));
        EXPECT_EQ(std::string(), conn.buffered());
    }
    ScriptedConnection none;
    none.noBuffer = true;
    DataBuffer out;
    SocketParams sp(nullptr);
    RecordingLog log;
    EXPECT_FALSE(ReadUntilMatchSrc::rumReceiveToEnd(none, out, 2048, 1000, sp, log));
    EXPECT_TRUE(log.has("E:No buffer for reading N bytes."));
}

// ---------------------------------------------------------------------------
// until a pattern

TEST(ReceiveUntilMatch, Cases)
{
    struct Case {
        const char* name;
        std::string buffered;
        std::vector<std::string> chunks;
        std::string match;
        std::string match2;
        bool ok;
        std::string out;
        std::string left;
        int receives;
    } cases[] = {
        {"buffered status line plus one byte", "HTTP/1.1 200 OK\r\nX", {}, "\r\n", "", true,
         "HTTP/1.1 200 OK\r\n", "X", 0},
        {"CR LF split across receives", "", {"line one\r", "\nrest"}, "\r\n", "", true, "line one\r\n", "rest", 2},
        {"long pattern split three ways", "ab", {"c\r\n", "\r", "\nbody"}, "\r\n\r\n", "", true, "abc\r\n\r\n",
         "body", 3},
        {"first pattern wins over an earlier second", "", {"aa;bb|cc"}, "|", ";", true, "aa;bb|", "cc", 1},
        {"second pattern when the first is absent", "", {"aa;bb"}, "|", ";", true, "aa;", "bb", 1},
        {"pattern at the very start", "\n", {}, "\n", "", true, "\n", "", 0},
        {"time-out drops what was gathered", "partial", {"more"}, "\r\n", "", false, "", "", 2},
    };
    for (const Case& c : cases) {
        ScriptedConnection conn;
        conn.buffer(c.buffered);
        conn.chunks.assign(c.chunks.begin(), c.chunks.end());
        DataBuffer out;
        out.append("old", 3);
        SocketParams sp(nullptr);
        sp.m_aborted = true;  // stale from an earlier call
        RecordingLog log;
        bool ok = ReadUntilMatchSrc::rumReceiveUntilMatchDb(
            conn, c.match.data(), (unsigned)c.match.size(), c.match2.empty() ? nullptr : c.match2.data(),
            (unsigned)c.match2.size(), out, 2048, 1000, sp, log);
        EXPECT_EQ(c.ok, ok) << c.name;
        EXPECT_EQ(c.out, str(out)) << c.name << ": out is replaced";
        EXPECT_EQ(c.left, conn.buffered()) << c.name;
        EXPECT_EQ(c.receives, conn.receives) << c.name;
        EXPECT_FALSE(sp.m_aborted) << c.name << ": flags are cleared at the start";
        EXPECT_TRUE(log.has("D:recvUntilMatch=Socket operation timeout.") || ok) << c.name;
    }
}

// A cap on the bytes through the match: a line at the cap passes, one byte
// more fails with the line-too-long flag and a log line naming the cap, and
// a line without end stops as soon as it passes the cap.
TEST(ReceiveUntilMatch, CapCases)
{
    struct Case {
        const char* name;
        std::string buffered;
        std::vector<std::string> chunks;
        unsigned int cap;
        bool ok;
        int maxReceives;
    } cases[] = {
        {"line at the cap", "", {"abc", "def\r\n"}, 8, true, 2},
        {"match one byte past the cap", "", {"abcdefg\r\n"}, 8, false, 1},
        {"endless line stops at the cap", "", std::vector<std::string>(100, std::string(100, 'x')), 1000, false, 11},
        {"buffered bytes already past the cap", std::string(20, 'x'), {"\r\n"}, 10, false, 0},
        {"no cap", "", std::vector<std::string>(100, std::string(100, 'x')), 0, false, 101},
    };
    for (const Case& c : cases) {
        ScriptedConnection conn;
        conn.buffer(c.buffered);
        conn.chunks.assign(c.chunks.begin(), c.chunks.end());
        DataBuffer out;
        SocketParams sp(nullptr);
        RecordingLog log;
        bool ok =
            ReadUntilMatchSrc::rumReceiveUntilMatchDb(conn, "\r\n", 2, nullptr, 0, out, 2048, 1000, sp, log, c.cap);
        EXPECT_EQ(c.ok, ok) << c.name;
        EXPECT_LE(conn.receives, c.maxReceives) << c.name;
        bool capped = c.cap != 0 && !c.ok;
        EXPECT_EQ(capped, sp.m_lineTooLong) << c.name;
        EXPECT_EQ(capped, log.hasPrefix("D:maxLineBytes=")) << c.name << "\n" << log.text;
        if (capped) {
            EXPECT_EQ(0u, out.getSize()) << c.name;
        }
    }
}

namespace {

uint32_t g_fakeNow = 5000;
uint32_t fakeNow() { return g_fakeNow; }
void advance400() { g_fakeNow += 400; }

}  // namespace

// One deadline over the whole read: each receive waits at most what is left
// of it, and the read fails as timed out once it has passed, however often
// bytes arrive before each receive's own wait would end.
TEST(ReceiveUntilMatch, DeadlineBoundsTheWholeRead)
{
    ProgressMonitor::setTickSource(fakeNow);
    ScriptedConnection conn;
    conn.chunks.assign(20, "x");
    conn.onReceive = advance400;
    DataBuffer out;
    SocketParams sp(nullptr);
    sp.startDeadline(1000);
    RecordingLog log;
    bool ok = ReadUntilMatchSrc::rumReceiveUntilMatchDb(conn, "\n", 1, nullptr, 0, out, 2048, 3000, sp, log);
    ProgressMonitor::setTickSource(nullptr);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(sp.m_timedOut);
    EXPECT_TRUE(log.hasPrefix("D:phaseDeadlineMs=1000")) << log.text;
    ASSERT_EQ(3u, conn.waits.size());
    EXPECT_EQ(1000u, conn.waits[0]);
    EXPECT_EQ(600u, conn.waits[1]);
    EXPECT_EQ(200u, conn.waits[2]);
}

// A long line is gathered in a block that fits it: it grows by doubling and
// gives up the slack at the end.
TEST(ReceiveUntilMatch, LongLineEndsInABlockThatFitsIt)
{
    ScriptedConnection conn;
    conn.chunks.assign(3000, std::string(1000, 'y'));
    conn.chunks.push_back("\r\n");
    DataBuffer out;
    SocketParams sp(nullptr);
    RecordingLog log;
    ASSERT_TRUE(ReadUntilMatchSrc::rumReceiveUntilMatchDb(conn, "\r\n", 2, nullptr, 0, out, 2048, 1000, sp, log,
                                                          16u * 1024 * 1024));
    EXPECT_EQ(3000002u, out.getSize());
    EXPECT_LE(out.getBufSize(), out.getSize() + out.getSize() / 4 + 8192);
}

TEST(ReceiveUntilMatch, ClosedPeerSetsTheFlag)
{
    ScriptedConnection conn;
    conn.connected = false;
    conn.buffer("no end here");
    DataBuffer out;
    SocketParams sp(nullptr);
    RecordingLog log;
    log.m_verbose = true;
    EXPECT_FALSE(ReadUntilMatchSrc::rumReceiveUntilMatchDb(conn, "\n", 1, nullptr, 0, out, 2048, 1000, sp, log));
    EXPECT_TRUE(sp.m_connectionClosed);
    EXPECT_TRUE(log.has("I:No longer connected."));
    EXPECT_EQ(0, conn.receives);

    // Closed during the call: the receive's flag surfaces and verbose logs
    // what had arrived.
    ScriptedConnection closing;
    closing.end = ScriptedConnection::End::Closed;
    closing.chunks = {"a=b"};
    RecordingLog log2;
    log2.m_verbose = true;
    EXPECT_FALSE(ReadUntilMatchSrc::rumReceiveUntilMatchDb(closing, "\n", 1, nullptr, 0, out, 2048, 1000, sp, log2));
    EXPECT_TRUE(sp.m_connectionClosed);
    EXPECT_TRUE(log2.has("D:recvUntilMatch=Socket connection closed."));
    EXPECT_TRUE(log2.has("D:nReceived=3"));
}

TEST(ReceiveUntilMatch, FailedReceiveWithoutAReasonAndBadArguments)
{
    ScriptedConnection conn;
    conn.end = ScriptedConnection::End::Empty;
    conn.chunks = {"abc"};
    DataBuffer out;
    SocketParams sp(nullptr);
    RecordingLog log;
    EXPECT_FALSE(ReadUntilMatchSrc::rumReceiveUntilMatchDb(conn, "\n", 1, nullptr, 0, out, 2048, 1000, sp, log));
    EXPECT_TRUE(log.has("E:Failed to receive more bytes."));
    EXPECT_EQ(std::string(), conn.buffered());

    ScriptedConnection none;
    none.noBuffer = true;
    RecordingLog log2;
    EXPECT_FALSE(ReadUntilMatchSrc::rumReceiveUntilMatchDb(none, "\n", 1, nullptr, 0, out, 2048, 1000, sp, log2));
    EXPECT_TRUE(log2.has("E:No buffer for reading until match."));

    ScriptedConnection empty;
    empty.buffer("data");
    LogNull quiet;
    EXPECT_FALSE(ReadUntilMatchSrc::rumReceiveUntilMatchDb(empty, "", 0, nullptr, 0, out, 2048, 1000, sp, quiet))
        << "an empty pattern is refused";
    EXPECT_EQ(std::string("data"), empty.buffered());
}

TEST(ReceiveUntilMatch, PassesTheReadSizeAndKeepsLeftoversForTheNextCall)
{
    ScriptedConnection conn;
    conn.chunks = {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbo", "dy"};
    SocketParams sp(nullptr);
    LogNull log;
    StringBuffer crlf("\r\n");
    StringBuffer line;
    ASSERT_TRUE(ReadUntilMatchSrc::rumReceiveUntilMatchSb(conn, crlf, line, 2048, 1000, sp, log));
    EXPECT_STREQ("HTTP/1.1 200 OK\r\n", line.getString());
    EXPECT_EQ(2048u, conn.lastBufSize);
    ASSERT_TRUE(ReadUntilMatchSrc::rumReceiveUntilMatchSb(conn, crlf, line, 2048, 1000, sp, log));
    EXPECT_STREQ("Content-Length: 4\r\n", line.getString()) << "out is emptied first";
    ASSERT_TRUE(ReadUntilMatchSrc::rumReceiveUntilMatchSb(conn, crlf, line, 2048, 1000, sp, log));
    EXPECT_STREQ("\r\n", line.getString());
    DataBuffer body;
    ASSERT_TRUE(ReadUntilMatchSrc::rumReceiveN(conn, 4, body, 2048, 1000, sp, log));
    EXPECT_EQ(std::string("body"), str(body));
    EXPECT_EQ(2, conn.receives);
}

TEST(ReadUntilMatchBase, HasNoBufferAndNoConnection)
{
    ReadUntilMatchSrc base;
    LogNull log;
    DataBuffer out;
    SocketParams sp(nullptr);
    EXPECT_EQ(nullptr, base.rumGetBuffer());
    EXPECT_FALSE(base.rumReceiveBytes(out, 10, 10, sp, log));
    EXPECT_FALSE(base.rumIsConnected(log));
    EXPECT_FALSE(ReadUntilMatchSrc::rumReceiveN(base, 1, out, 10, 10, sp, log));
}

// ---------------------------------------------------------------------------
// per-call socket state

TEST(SocketParamsTest, FlagsQueriesAndResultLines)
{
    ProgressMonitor pm;
    SocketParams sp(&pm);
    EXPECT_EQ(&pm, sp.m_progressMonitor);
    EXPECT_FALSE(sp.hasAnyError());

    struct Case {
        const char* name;
        bool SocketParams::*flag;
        bool counts;
        const char* text;
    } cases[] = {
        {"timedOut", &SocketParams::m_timedOut, true, "Socket operation timeout."},
        {"aborted", &SocketParams::m_aborted, true, "Socket operation aborted by application."},
        {"fatalError", &SocketParams::m_fatalError, true, "Socket fatal error."},
        {"connectionClosed", &SocketParams::m_connectionClosed, true, "Socket connection closed."},
        {"sshChannelEof", &SocketParams::m_sshChannelEof, false, "SSH channel EOF."},
        {"sshChannelClosed", &SocketParams::m_sshChannelClosed, false, "SSH channel closed."},
        {"lookupFailed", &SocketParams::m_lookupFailed, true, nullptr},
    };
    for (const Case& c : cases) {
        sp.initFlags();
        sp.*c.flag = true;
        EXPECT_EQ(c.counts, sp.hasAnyError()) << c.name;
        RecordingLog log;
        sp.logSocketResults("step", log);
        if (c.text) {
            ASSERT_EQ(1u, log.lines.size()) << c.name;
            EXPECT_EQ(std::string("D:step=") + c.text, log.lines[0]) << c.name;
        } else {
            EXPECT_TRUE(log.lines.empty()) << c.name;
        }
    }

    sp.initFlags();
    EXPECT_FALSE(sp.hasAnyError());
    EXPECT_EQ(&pm, sp.m_progressMonitor) << "the monitor stays";

    // All set: the fixed order of the result lines.
    for (const Case& c : cases)
        sp.*c.flag = true;
    RecordingLog log;
    sp.logSocketResults("all", log);
    std::vector<std::string> expect = {
        "D:all=Socket operation timeout.", "D:all=Socket operation aborted by application.",
        "D:all=Socket connection closed.", "D:all=Socket fatal error.",
        "D:all=SSH channel EOF.",          "D:all=SSH channel closed.",
    };
    EXPECT_EQ(expect, log.lines);
}
