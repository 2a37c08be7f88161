#include "email/VornMbx.h"

#include <cstdio>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "io/FileSys.h"

bool MbxProcessor::processMime(XString&, DataBuffer&, LogBase& log)
{
    log.LogInfo("processMime base (empty) implementation.");
    return false;
}

void VornMbx::untransformMbxrd(DataBuffer& mime)
{
    const unsigned char* p = mime.getData2();
    unsigned n = mime.getSize();
    if (n < 6)
        return;
    DataBuffer out;
    unsigned start = 0;
    for (unsigned i = 0; i < n; ++i) {
        if (p[i] != '\n' || i + 1 >= n || p[i + 1] != '>')
            continue;
        unsigned j = i + 1;
        while (j < n && p[j] == '>')
            ++j;
        if (j + 5 <= n && std::memcmp(p + j, "From ", 5) == 0) {
            // Keep everything up to and including the LF, drop one '>'.
            out.append(p + start, i + 1 - start);
            start = i + 2;
        }
        i = j - 1;
    }
    if (start == 0)
        return;
    out.append(p + start, n - start);
    mime.clear();
    mime.takeData(out);
}

namespace {

// Reads the file in windows and keeps the unconsumed bytes.
class MbxWindow {
public:
    static constexpr unsigned kChunk = 64 * 1024;

    explicit MbxWindow(std::FILE* f) : m_f(f), m_eof(false) {}
    bool more()
    {
        if (m_eof)
            return false;
        unsigned char buf[kChunk];
        size_t got = std::fread(buf, 1, sizeof(buf), m_f);
        if (got == 0) {
            m_eof = true;
            return false;
        }
        return m_buf.append(buf, (unsigned)got);
    }
    DataBuffer m_buf;

private:
    std::FILE* m_f;
    bool m_eof;
};

const unsigned char* findBytes(const DataBuffer& b, unsigned from, const char* pat, unsigned n)
{
    if (from >= b.getSize())
        return nullptr;
    return DataBuffer::findBytes2(b.getData2() + from, b.getSize() - from, (const unsigned char*)pat, n);
}

}  // namespace

bool VornMbx::processMbxrdFile(XString& context, XString& mbxPath, MbxProcessor& processor, LogBase& log)
{
    LogContextExitor ctx(log, "processMbxrdFile");
    log.LogDataX("mbxPath", mbxPath);
    bool ok = false;
    long long size = FileSys::fileSizeUtf8_64(mbxPath.getUtf8(), &log, ok);
    if (!ok)
        return false;
    log.LogDataInt64("mbxSize", size);
    std::FILE* f = std::fopen(mbxPath.getUtf8(), "rb");
    if (!f) {
        log.LogError("Failed to open mbox file.");
        return false;
    }
    MbxWindow w(f);
    DataBuffer& b = w.m_buf;
    while (b.getSize() < 5 && w.more()) {
    }
    if (b.getSize() == 0) {
        std::fclose(f);
        return true;
    }
    if (b.getSize() < 5 || std::memcmp(b.getData2(), "From ", 5) != 0) {
        log.LogError("Expected From line, but got something else.");
        std::fclose(f);
        return true;
    }
    for (;;) {
        // The From line must end within its first 2000 bytes.
        const unsigned char* lf = nullptr;
        for (;;) {
            unsigned limit = b.getSize() < 2000 ? b.getSize() : 2000;
            lf = DataBuffer::findBytes2(b.getData2(), limit, (const unsigned char*)"\n", 1);
            if (lf || limit >= 2000 || !w.more())
                break;
        }
        if (!lf) {
            log.LogError("Did not find CRLF line ending for the From line");
            break;
        }
        unsigned msgStart = (unsigned)(lf - b.getData2()) + 1;
        // The separator is a line end followed by "From ".
        unsigned scan = msgStart - 1;
        const unsigned char* sep = nullptr;
        for (;;) {
            sep = findBytes(b, scan, "\nFrom ", 6);
            if (sep)
                break;
            if (b.getSize() > 6)
                scan = b.getSize() - 6 > scan ? b.getSize() - 6 : scan;
            if (!w.more())
                break;
        }
        unsigned end, next;
        if (sep) {
            end = (unsigned)(sep - b.getData2());
            next = end + 1;
            if (end > msgStart && b.byteAt(end - 1) == '\r')
                --end;
        } else {
            end = next = b.getSize();
        }
        if (end < msgStart)
            end = msgStart;
        DataBuffer mime;
        mime.append(b.getData2() + msgStart, end - msgStart);
        untransformMbxrd(mime);
        if (!processor.processMime(context, mime, log)) {
            log.LogError(sep ? "Failed to process MIME (1)" : "Failed to process MIME (2)");
            if (sep)
                log.LogDataLong("dbMime_size", (long)mime.getSize());
            LogContextExitor again(log, sep ? "reprocessMimeForLogging1" : "reprocessMimeForLogging2");
            processor.processMime(context, mime, log);
        }
        if (!sep || next == 0)
            break;
        b.removeHead(next);
    }
    std::fclose(f);
    return true;
}
