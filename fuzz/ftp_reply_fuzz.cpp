// libFuzzer target for the FTP reply parsing: the input is a server's
// control-channel text, split at LF into reply lines and classified as one
// or more replies; each complete reply is then read as a PASV, EPSV and 150
// RETR reply (the announced size), on an engine with the quirk flags the
// first byte chooses. None may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>

#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "ftp/Ftp2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    const uint8_t flags = data[0];
    ++data;
    --size;
    Ftp2 engine;
    engine.m_ignoreReplySize = (flags & 1) != 0;
    engine.m_modeZActive = (flags & 2) != 0;
    engine.m_binaryMode = (flags & 4) != 0;
    engine.m_isProFtpd = (flags & 8) != 0;
    engine.m_restartPosition = (flags & 16) ? 1000 : 0;
    engine.m_progressMonSize64 = (flags & 32) ? 5000 : 0;
    engine.m_listingDialect = (flags & 64) ? Ftp2::kDialectOpenVms : 0;
    if (flags & 128)
        engine.m_systReply.setString("UNKNOWN");
    LogNull log;

    StringBuffer reply;
    bool first = true;
    int status = 0;
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != '\n')
            continue;
        size_t end = i < size ? i + 1 : i;
        const char* line = reinterpret_cast<const char*>(data + start);
        unsigned n = static_cast<unsigned>(end - start);
        start = end;
        if (n == 0)
            break;
        bool done = false;
        int r = Ftp2::classifyReplyLine(line, n, first, status, done);
        reply.appendN(line, n);
        if (r != Ftp2::kLineOk || done) {
            reply.trim2();
            StringBuffer upper;
            upper.append(reply);
            upper.toUpperCase();
            int v[6];
            int failCode = 0;
            Ftp2::parsePasvReply(upper, v, failCode);
            int dots = 0;
            Ftp2::parseEpsvReply(reply, dots);
            bool empty = false, unreliable = false;
            int64_t expected = 0;
            engine.parseIntermediateRetryReply(reply, (flags & 16) != 0, true, nullptr, log, empty, expected,
                                               unreliable);
            reply.clear();
            first = true;
            status = 0;
            continue;
        }
        first = false;
    }
    return 0;
}
