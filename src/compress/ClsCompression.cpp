#include "compress/ClsCompression.h"

#include <cstring>
#include <new>

#include "core/Psdk.h"
#include "core/VornCritSec.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"
#include "io/FileSys.h"

namespace {

constexpr int kEncBase64 = 1;
constexpr int kCpUtf8 = 65001;
constexpr int kCpUtf16Le = 1200;
constexpr int kCpUtf16Be = 1201;
constexpr int kCpLatin1 = 28591;
constexpr int kCpWindows1252 = 1252;

// Length in bytes of the UTF-8 sequence starting with lead byte c (stray
// continuation bytes count as one character each).
inline unsigned utf8SeqLen(unsigned char c)
{
    if (c >= 0xF0 && c < 0xF8)
        return 4;
    if (c >= 0xE0 && c < 0xF0)
        return 3;
    if (c >= 0xC0 && c < 0xE0)
        return 2;
    return 1;
}

// Byte offset of the first `count` characters of the UTF-8 text p[0..n).
unsigned utf8PrefixBytes(const char* p, unsigned n, unsigned count)
{
    unsigned off = 0;
    while (count > 0 && off < n) {
        unsigned len = utf8SeqLen(static_cast<unsigned char>(p[off]));
        off = (off + len > n) ? n : off + len;
        --count;
    }
    return off;
}

unsigned utf8CharCount(const char* p, unsigned n)
{
    unsigned count = 0;
    for (unsigned off = 0; off < n; ++count) {
        unsigned len = utf8SeqLen(static_cast<unsigned char>(p[off]));
        off = (off + len > n) ? n : off + len;
    }
    return count;
}

// Bytes at the end of data that start a character not yet complete.
unsigned incompleteTail(const DataBuffer& data, int cp)
{
    const unsigned char* p = data.getData2();
    unsigned n = data.getSize();
    if (n == 0)
        return 0;
    if (cp == kCpUtf8) {
        for (unsigned back = 1; back <= 4 && back <= n; ++back) {
            unsigned char c = p[n - back];
            if ((c & 0xC0) == 0x80)
                continue;
            unsigned len = utf8SeqLen(c);
            return len > back ? back : 0;
        }
        return 0;
    }
    if (cp == kCpUtf16Le || cp == kCpUtf16Be) {
        unsigned odd = n % 2;
        unsigned whole = n - odd;
        if (whole >= 2) {
            unsigned hi = cp == kCpUtf16Le ? p[whole - 1] : p[whole - 2];
            if (hi >= 0xD8 && hi <= 0xDB)
                return odd + 2;
        }
        return odd;
    }
    return 0;
}

inline bool isB64Space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

ClsCompression::ClsCompression()
{
    m_algorithmName.setString("ppmd");
    m_charset.setByCodePage(static_cast<int>(Psdk::getAnsiCodePage()));
    // The engine stays on its own default (raw deflate) until Algorithm is
    // assigned, so data from a fresh object is raw deflate.
}

ClsCompression::~ClsCompression() {}

ClsCompression* ClsCompression::createNewCls()
{
    return new (std::nothrow) ClsCompression();
}

// ---- properties ----

void ClsCompression::get_Algorithm(XString& out)
{
    CritSecExitor lock(this);
    out.setFromSbUtf8(m_algorithmName);
}

void ClsCompression::put_Algorithm(XString& name)
{
    CritSecExitor lock(this);
    StringBuffer n(name.getUtf8());
    n.trim2();
    n.toLowerCase();
    const char* stored = "ppmd";
    int code = 4;
    if (n.equals("deflate")) {
        stored = "deflate";
        code = 1;
    }
    else if (n.containsSubstring("zlib")) {
        stored = "zlib";
        code = 5;
    }
    else if (n.containsSubstring("bz")) {
        stored = "bz2";
        code = 2;
    }
    else if (n.containsSubstring("none")) {
        stored = "none";
        code = 0;
    }
    else if (n.containsSubstring("lz")) {
        stored = "lzw";
        code = 3;
    }
    m_algorithmName.setString(stored);
    m_compress.put_Algorithm(code);
}

void ClsCompression::get_Charset(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_charset.getName());
}

void ClsCompression::put_Charset(XString& name)
{
    CritSecExitor lock(this);
    // A byte-order-mark choice belongs to the name it came with; a later
    // name without a prefix must not inherit it.
    _vnCharset cs;
    cs.setByName(name.getUtf8());
    m_charset.copy(cs);
}

// ---- conversions ----

bool ClsCompression::textToBytes(XString& text, DataBuffer& out, LogBase& log, bool continuing)
{
    bool ok;
    if (continuing && m_charset.m_bomFlag == 1) {
        // A stream carries one byte-order mark, at its start; the pieces
        // after the first are converted without one.
        _vnCharset noMark;
        noMark.copy(m_charset);
        noMark.m_bomFlag = 2;
        ok = ClsBase::prepInputString(noMark, text, out, false, false, false, log);
    }
    else {
        ok = ClsBase::prepInputString(m_charset, text, out, false, false, false, log);
    }
    if (ok)
        return true;
    log.LogInfo("Set the Charset property equal to an appropriate charset "
                "(one that can represent every character of the text, such as utf-8).");
    return false;
}

bool ClsCompression::dbToEncoding(DataBuffer& bytes, XString& out, LogBase& log)
{
    if (bytes.getSize() == 0)
        return true;
    int cp = m_charset.getCodePage();
    if (cp == 0) {
        cp = kCpUtf8;
        m_charset.setByCodePage(kCpUtf8);
    }
    // Text is compressed as windows-1252 when the charset says ISO-8859-1,
    // so it is read back the same way (0x80-0x9F are its printable
    // characters, such as the euro sign).
    if (cp == kCpLatin1)
        cp = kCpWindows1252;
    DataBuffer utf16;
    EncodingConvert conv;
    conv.EncConvert(cp, kCpUtf16Le, bytes.getData2(), bytes.getSize(), utf16, log);
    if (utf16.getSize() == 0) {
        // Nothing came out: take the bytes up to the first NUL as ANSI text.
        const char* p = reinterpret_cast<const char*>(bytes.getData2());
        unsigned n = 0;
        while (n < bytes.getSize() && p[n] != 0)
            ++n;
        out.clear();
        return out.appendAnsiN(p, n);
    }
    return out.appendUtf16N_le(utf16.getData2(), utf16.getSize() / 2);
}

void ClsCompression::streamBytesToText(DataBuffer& bytes, XString& out, bool final, LogBase& log)
{
    DataBuffer joined;
    joined.append(m_pendingTextBytes);
    joined.append(bytes);
    m_pendingTextBytes.clear();
    int cp = m_charset.getCodePage();
    if (cp == 0)
        cp = kCpUtf8;
    unsigned keep = final ? 0 : incompleteTail(joined, cp);
    if (keep) {
        m_pendingTextBytes.append(joined.getData2() + joined.getSize() - keep, keep);
        joined.shorten(keep);
    }
    dbToEncoding(joined, out, log);
}

void ClsCompression::encodeStreamingBase64(DataBuffer& bytes, XString& out, bool final)
{
    DataBuffer& P = m_pendingEncodeBytes;
    const unsigned char* d = bytes.getData2();
    unsigned n = bytes.getSize();
    StringBuffer text;

    if (P.getSize() + n <= 2) {
        P.append(d, n);
        if (final && P.getSize() > 0)
            ContentCoding::encodeBase64_noCrLf(P.getData2(), P.getSize(), text);
        out.appendSbUtf8(text);
        return;
    }
    unsigned used = 0;
    if (P.getSize() > 0) {
        used = 3 - P.getSize();
        P.append(d, used);
        ContentCoding::encodeBase64_noCrLf(P.getData2(), 3, text);
        P.clear();
        if (used == n) {
            out.appendSbUtf8(text);
            return;
        }
    }
    const unsigned char* r = d + used;
    unsigned rn = n - used;
    if (rn <= 2) {
        P.append(r, rn);
        if (final)
            ContentCoding::encodeBase64_noCrLf(P.getData2(), P.getSize(), text);
        out.appendSbUtf8(text);
        return;
    }
    unsigned k = final ? 0 : rn % 3;
    ContentCoding::encodeBase64_noCrLf(r, rn - k, text);
    if (k)
        P.append(r + rn - k, k);
    out.appendSbUtf8(text);
}

void ClsCompression::decodeStreamingBase64(XString& text, DataBuffer& out, bool /*final*/)
{
    // The base64 decoder skips white space, so group only the base64
    // characters: a line-broken text must decode the same in any split.
    StringBuffer t;
    {
        const char* p = text.getUtf8();
        for (; *p; ++p)
            if (!isB64Space(*p))
                t.appendChar(*p);
    }
    const char* tp = t.getString();
    unsigned tn = t.getSize();
    unsigned m = utf8CharCount(tp, tn);

    XString& Q = m_pendingDecodeChars;
    unsigned qn = Q.getNumChars();
    if (qn + m <= 3) {
        Q.appendUtf8N(tp, tn);
        return;
    }
    unsigned off = 0;
    if (qn > 0) {
        off = utf8PrefixBytes(tp, tn, 4 - qn);
        Q.appendUtf8N(tp, off);
        decodeBinary(Q, out, true, m_log);
        Q.clear();
        if (off >= tn)
            return;
    }
    const char* r = tp + off;
    unsigned rb = tn - off;
    unsigned rc = utf8CharCount(r, rb);
    if (rc <= 3) {
        Q.appendUtf8N(r, rb);
        return;
    }
    unsigned keep = rc % 4;
    unsigned headBytes = utf8PrefixBytes(r, rb, rc - keep);
    // The decoder replaces its output; the group decoded from Q above is
    // already in out.
    DataBuffer groups;
    ContentCoding::decodeBase64ToDb(r, headBytes, groups);
    out.append(groups);
    if (keep)
        Q.appendUtf8N(r + headBytes, rb - headBytes);
}

void ClsCompression::encodeCallOutput(DataBuffer& bytes, XString& out, bool final, bool isEnd)
{
    if (m_encodingMode != kEncBase64) {
        if (bytes.getSize() > 0)
            encodeBinary(bytes, out, false, m_log);
        return;
    }
    // End always runs so held bytes come out even when its piece is empty.
    if (isEnd || bytes.getSize() > 0)
        encodeStreamingBase64(bytes, out, final);
}

void ClsCompression::decodeCallInput(XString& text, DataBuffer& out)
{
    if (text.isEmpty())
        return;
    if (m_encodingMode != kEncBase64)
        decodeBinary(text, out, true, m_log);
    else
        decodeStreamingBase64(text, out, false);
}

bool ClsCompression::flushPendingDecode(DataBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    if (m_encodingMode != kEncBase64 || m_pendingDecodeChars.isEmpty())
        return true;
    // Unpadded base64 ends in 2 or 3 characters that no later piece
    // completes; they carry the stream's last bytes.
    DataBuffer tail;
    decodeBinary(m_pendingDecodeChars, tail, true, log);
    m_pendingDecodeChars.clear();
    if (tail.getSize() == 0)
        return true;
    return m_compress.MoreDecompress(tail, out, log, pm);
}

// ---- one-shot operations ----

bool ClsCompression::CompressBytes(const DataBuffer& in, DataBuffer& out, ProgressEvent* progress)
{
    return runMethod("CompressBytes", [&](LogBase& log) {
        out.clear();
        log.LogDataUint32("inSize", in.getSize());
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, in.getSize());
        bool ok = m_compress.Compress(DataBufferView(in, out), out, log, pm.getPm());
        log.LogDataUint32("outSize", out.getSize());
        if (ok)
            pm.consumeRemaining(log);
        return ok;
    });
}

bool ClsCompression::DecompressBytes(const DataBuffer& in, DataBuffer& out, ProgressEvent* progress)
{
    return runMethod("DecompressBytes", [&](LogBase& log) {
        out.clear();
        log.LogDataUint32("InSize", in.getSize());
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, in.getSize());
        bool ok = m_compress.Decompress(DataBufferView(in, out), out, log, pm.getPm());
        log.LogDataUint32("OutSize", out.getSize());
        if (ok)
            pm.consumeRemaining(log);
        return ok;
    });
}

bool ClsCompression::CompressBytesENC(const DataBuffer& in, XString& out, ProgressEvent* progress)
{
    return runMethod("CompressBytesENC", [&](LogBase& log) {
        out.clear();
        log.LogDataUint32("InSize", in.getSize());
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, in.getSize());
        DataBuffer compressed;
        bool ok = m_compress.Compress(DataBufferView(in), compressed, log, pm.getPm());
        if (ok) {
            encodeBinary(compressed, out, false, log);
            pm.consumeRemaining(log);
        }
        return ok;
    });
}

bool ClsCompression::DecompressBytesENC(XString& in, DataBuffer& out, ProgressEvent* progress)
{
    return runMethod("DecompressBytesENC", [&](LogBase& log) {
        out.clear();
        DataBuffer decoded;
        decodeBinary(in, decoded, false, log);
        log.LogDataUint32("InDecodedBytesLen", decoded.getSize());
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, decoded.getSize());
        bool ok = m_compress.Decompress(decoded, out, log, pm.getPm());
        if (ok)
            pm.consumeRemaining(log);
        return ok;
    });
}

bool ClsCompression::CompressString(XString& in, DataBuffer& out, ProgressEvent* progress)
{
    return runMethod("CompressString", [&](LogBase& log) {
        out.clear();
        DataBuffer bytes;
        if (!textToBytes(in, bytes, log, false))
            return false;
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, bytes.getSize());
        bool ok = m_compress.Compress(bytes, out, log, pm.getPm());
        if (ok)
            pm.consumeRemaining(log);
        return ok;
    });
}

bool ClsCompression::DecompressString(const DataBuffer& in, XString& out, ProgressEvent* progress)
{
    return runMethod("DecompressString", [&](LogBase& log) {
        out.clear();
        log.LogDataUint32("InSize", in.getSize());
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, in.getSize());
        DataBuffer bytes;
        bool ok = m_compress.Decompress(DataBufferView(in), bytes, log, pm.getPm());
        if (ok) {
            pm.consumeRemaining(log);
            dbToEncoding(bytes, out, log);
        }
        return ok;
    });
}

bool ClsCompression::CompressStringENC(XString& in, XString& out, ProgressEvent* progress)
{
    return runMethod("CompressStringENC", [&](LogBase& log) {
        out.clear();
        DataBuffer bytes;
        if (!textToBytes(in, bytes, log, false))
            return false;
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, bytes.getSize());
        DataBuffer compressed;
        bool ok = m_compress.Compress(bytes, compressed, log, pm.getPm());
        if (ok) {
            pm.consumeRemaining(log);
            encodeBinary(compressed, out, false, log);
        }
        return ok;
    });
}

bool ClsCompression::DecompressStringENC(XString& in, XString& out, ProgressEvent* progress)
{
    return runMethod("DecompressStringENC", [&](LogBase& log) {
        out.clear();
        DataBuffer decoded;
        decodeBinary(in, decoded, false, log);
        log.LogDataUint32("InDecodedBytesLen", decoded.getSize());
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, decoded.getSize());
        DataBuffer bytes;
        bool ok = m_compress.Decompress(decoded, bytes, log, pm.getPm());
        if (ok) {
            log.LogDataUint32("OutBytesLen", bytes.getSize());
            dbToEncoding(bytes, out, log);
            pm.consumeRemaining(log);
        }
        return ok;
    });
}

bool ClsCompression::CompressFile(XString& inPath, XString& outPath, ProgressEvent* progress)
{
    return fileOperation("CompressFile", true, inPath, outPath, progress);
}

bool ClsCompression::DecompressFile(XString& inPath, XString& outPath, ProgressEvent* progress)
{
    return fileOperation("DecompressFile", false, inPath, outPath, progress);
}

bool ClsCompression::fileOperation(const char* name, bool compress, XString& inPath, XString& outPath,
                                   ProgressEvent* progress)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, name);
    LogBase& log = m_log;
    bool ok = false;
    try {
        log.LogDataX("InFilename", inPath);
        log.LogDataX("OutFilename", outPath);
        bool sizeOk = false;
        long long size = FileSys::fileSizeUtf8_64(inPath.getUtf8(), &log, sizeOk);
        // The file-system layer has logged why; no output file is made.
        if (!sizeOk)
            return false;
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, size);
        uint32_t t0 = Psdk::getTickCount();
        ok = compress ? m_compress.CompressFile(inPath, outPath, log, pm.getPm())
                      : m_compress.DecompressFile(inPath, outPath, log, pm.getPm());
        log.LogElapsedMs("compressTime", t0);
        if (ok)
            pm.consumeRemaining(log);
    }
    catch (const std::bad_alloc&) {
        log.LogError("Memory allocation failed.");
        ok = false;
    }
    catch (...) {
        ok = false;
    }
    logSuccessFailure(ok);
    return ok;
}

// ---- streaming: bytes ----

bool ClsCompression::BeginCompressBytes(const DataBuffer& in, DataBuffer& out, ProgressEvent* progress)
{
    return runMethod("BeginCompressBytes", [&](LogBase& log) {
        out.clear();
        log.LogDataUint32("InSize", in.getSize());
        m_pendingEncodeBytes.clear();
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, in.getSize());
        bool ok = m_compress.BeginCompress(DataBufferView(in, out), out, log, pm.getPm());
        if (ok)
            pm.consumeRemaining(log);
        log.LogDataUint32("OutSize", out.getSize());
        return ok;
    });
}

bool ClsCompression::MoreCompressBytes(const DataBuffer& in, DataBuffer& out, ProgressEvent* progress)
{
    return runMethod("MoreCompressBytes", [&](LogBase& log) {
        log.LogDataUint32("InSize", in.getSize());
        out.clear();
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, in.getSize());
        bool ok = m_compress.MoreCompress(DataBufferView(in, out), out, log, pm.getPm());
        if (ok)
            pm.consumeRemaining(log);
        return ok;
    });
}

// The end of a compression stream whose bytes are appended as they are.
bool ClsCompression::endCompressRaw(const char* name, DataBuffer& out, ProgressEvent* progress)
{
    return runMethod(name, [&](LogBase& log) {
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, 0);
        bool ok = m_compress.EndCompress(out, log, pm.getPm());
        if (ok)
            pm.consumeRemaining(log);
        return ok;
    });
}

bool ClsCompression::EndCompressBytes(DataBuffer& out, ProgressEvent* progress)
{
    return endCompressRaw("EndCompressBytes", out, progress);
}

bool ClsCompression::BeginDecompressBytes(const DataBuffer& in, DataBuffer& out, ProgressEvent* progress)
{
    return runMethod("BeginDecompressBytes", [&](LogBase& log) {
        out.clear();
        log.LogDataUint32("InSize", in.getSize());
        m_pendingDecodeChars.clear();
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, in.getSize());
        bool ok = m_compress.BeginDecompress(DataBufferView(in, out), out, log, pm.getPm());
        if (ok)
            pm.consumeRemaining(log);
        return ok;
    });
}

bool ClsCompression::MoreDecompressBytes(const DataBuffer& in, DataBuffer& out, ProgressEvent* progress)
{
    return runMethod("MoreDecompressBytes", [&](LogBase& log) {
        log.LogDataUint32("InSize", in.getSize());
        out.clear();
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, in.getSize());
        bool ok = m_compress.MoreDecompress(DataBufferView(in, out), out, log, pm.getPm());
        if (ok)
            pm.consumeRemaining(log);
        return ok;
    });
}

bool ClsCompression::EndDecompressBytes(DataBuffer& out, ProgressEvent* progress)
{
    return runMethod("EndDecompressBytes", [&](LogBase& log) {
        out.clear();
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, 0);
        bool ok = m_compress.EndDecompress(out, log, pm.getPm());
        if (ok)
            pm.consumeRemaining(log);
        return ok;
    });
}

// ---- streaming: bytes as encoded text ----

bool ClsCompression::BeginCompressBytesENC(const DataBuffer& in, XString& out, ProgressEvent* progress)
{
    return runMethod("BeginCompressBytesENC", [&](LogBase& log) {
        out.clear();
        log.LogDataUint32("InSize", in.getSize());
        m_pendingEncodeBytes.clear();
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, in.getSize());
        DataBuffer piece;
        bool ok = m_compress.BeginCompress(DataBufferView(in), piece, log, pm.getPm());
        if (ok) {
            pm.consumeRemaining(log);
            encodeCallOutput(piece, out, false, false);
        }
        return ok;
    });
}

bool ClsCompression::MoreCompressBytesENC(const DataBuffer& in, XString& out, ProgressEvent* progress)
{
    return runMethod("MoreCompressBytesENC", [&](LogBase& log) {
        log.LogDataUint32("InSize", in.getSize());
        out.clear();
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, in.getSize());
        DataBuffer piece;
        bool ok = m_compress.MoreCompress(DataBufferView(in), piece, log, pm.getPm());
        if (ok) {
            encodeCallOutput(piece, out, false, false);
            pm.consumeRemaining(log);
        }
        return ok;
    });
}

// The end of an encoded compression stream: the last bytes, encoded with
// whatever the More calls held back.
bool ClsCompression::endCompressEncoded(const char* name, XString& out, ProgressEvent* progress)
{
    return runMethod(name, [&](LogBase& log) {
        out.clear();
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, 0);
        DataBuffer piece;
        bool ok = m_compress.EndCompress(piece, log, pm.getPm());
        if (ok) {
            pm.consumeRemaining(log);
            encodeCallOutput(piece, out, true, true);
        }
        return ok;
    });
}

bool ClsCompression::EndCompressBytesENC(XString& out, ProgressEvent* progress)
{
    return endCompressEncoded("EndCompressBytesENC", out, progress);
}

bool ClsCompression::BeginDecompressBytesENC(XString& in, DataBuffer& out, ProgressEvent* progress)
{
    return runMethod("BeginDecompressBytesENC", [&](LogBase& log) {
        out.clear();
        m_pendingDecodeChars.clear();
        DataBuffer decoded;
        decodeCallInput(in, decoded);
        log.LogDataUint32("InDecodedBytesLen", decoded.getSize());
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, decoded.getSize());
        bool ok = m_compress.BeginDecompress(decoded, out, log, pm.getPm());
        if (ok)
            pm.consumeRemaining(log);
        return ok;
    });
}

bool ClsCompression::MoreDecompressBytesENC(XString& in, DataBuffer& out, ProgressEvent* progress)
{
    return runMethod("MoreDecompressBytesENC", [&](LogBase& log) {
        out.clear();
        DataBuffer decoded;
        decodeCallInput(in, decoded);
        log.LogDataUint32("InDecodedBytesLen", decoded.getSize());
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, decoded.getSize());
        bool ok = m_compress.MoreDecompress(decoded, out, log, pm.getPm());
        if (ok)
            pm.consumeRemaining(log);
        return ok;
    });
}

bool ClsCompression::EndDecompressBytesENC(DataBuffer& out, ProgressEvent* progress)
{
    return runMethod("EndDecompressBytesENC", [&](LogBase& log) {
        out.clear();
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, 0);
        bool ok = flushPendingDecode(out, log, pm.getPm()) && m_compress.EndDecompress(out, log, pm.getPm());
        if (ok)
            pm.consumeRemaining(log);
        return ok;
    });
}

// ---- streaming: text ----

bool ClsCompression::BeginCompressString(XString& in, DataBuffer& out, ProgressEvent* progress)
{
    return runMethod("BeginCompressString", [&](LogBase& log) {
        out.clear();
        m_pendingEncodeBytes.clear();
        DataBuffer bytes;
        if (!textToBytes(in, bytes, log, false))
            return false;
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, bytes.getSize());
        bool ok = m_compress.BeginCompress(bytes, out, log, pm.getPm());
        if (ok)
            pm.consumeRemaining(log);
        return ok;
    });
}

bool ClsCompression::MoreCompressString(XString& in, DataBuffer& out, ProgressEvent* progress)
{
    return runMethod("MoreCompressString", [&](LogBase& log) {
        out.clear();
        DataBuffer bytes;
        if (!textToBytes(in, bytes, log, true))
            return false;
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, bytes.getSize());
        bool ok = m_compress.MoreCompress(bytes, out, log, pm.getPm());
        if (ok)
            pm.consumeRemaining(log);
        return ok;
    });
}

bool ClsCompression::EndCompressString(DataBuffer& out, ProgressEvent* progress)
{
    return endCompressRaw("EndCompressString", out, progress);
}

bool ClsCompression::BeginDecompressString(const DataBuffer& in, XString& out, ProgressEvent* progress)
{
    return runMethod("BeginDecompressString", [&](LogBase& log) {
        out.clear();
        log.LogDataUint32("InSize", in.getSize());
        m_pendingDecodeChars.clear();
        m_pendingTextBytes.clear();
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, in.getSize());
        DataBuffer bytes;
        bool ok = m_compress.BeginDecompress(DataBufferView(in), bytes, log, pm.getPm());
        if (ok) {
            pm.consumeRemaining(log);
            streamBytesToText(bytes, out, false, log);
        }
        return ok;
    });
}

bool ClsCompression::MoreDecompressString(const DataBuffer& in, XString& out, ProgressEvent* progress)
{
    return runMethod("MoreDecompressString", [&](LogBase& log) {
        log.LogDataUint32("InSize", in.getSize());
        out.clear();
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, in.getSize());
        DataBuffer bytes;
        bool ok = m_compress.MoreDecompress(DataBufferView(in), bytes, log, pm.getPm());
        if (ok) {
            streamBytesToText(bytes, out, false, log);
            pm.consumeRemaining(log);
        }
        return ok;
    });
}

bool ClsCompression::EndDecompressString(XString& out, ProgressEvent* progress)
{
    return runMethod("EndDecompressString", [&](LogBase& log) {
        out.clear();
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, 0);
        DataBuffer bytes;
        bool ok = m_compress.EndDecompress(bytes, log, pm.getPm());
        if (ok) {
            streamBytesToText(bytes, out, true, log);
            pm.consumeRemaining(log);
        }
        return ok;
    });
}

// ---- streaming: text as encoded text ----

bool ClsCompression::BeginCompressStringENC(XString& in, XString& out, ProgressEvent* progress)
{
    return runMethod("BeginCompressStringENC", [&](LogBase& log) {
        out.clear();
        m_pendingEncodeBytes.clear();
        DataBuffer bytes;
        if (!textToBytes(in, bytes, log, false))
            return false;
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, bytes.getSize());
        DataBuffer piece;
        bool ok = m_compress.BeginCompress(bytes, piece, log, pm.getPm());
        if (ok) {
            pm.consumeRemaining(log);
            encodeCallOutput(piece, out, false, false);
        }
        return ok;
    });
}

bool ClsCompression::MoreCompressStringENC(XString& in, XString& out, ProgressEvent* progress)
{
    return runMethod("MoreCompressStringENC", [&](LogBase& log) {
        out.clear();
        DataBuffer bytes;
        if (!textToBytes(in, bytes, log, true))
            return false;
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, bytes.getSize());
        DataBuffer piece;
        bool ok = m_compress.MoreCompress(bytes, piece, log, pm.getPm());
        if (ok) {
            encodeCallOutput(piece, out, false, false);
            pm.consumeRemaining(log);
        }
        return ok;
    });
}

bool ClsCompression::EndCompressStringENC(XString& out, ProgressEvent* progress)
{
    return endCompressEncoded("EndCompressStringENC", out, progress);
}

bool ClsCompression::BeginDecompressStringENC(XString& in, XString& out, ProgressEvent* progress)
{
    return runMethod("BeginDecompressStringENC", [&](LogBase& log) {
        out.clear();
        m_pendingDecodeChars.clear();
        m_pendingTextBytes.clear();
        DataBuffer decoded;
        decodeCallInput(in, decoded);
        log.LogDataUint32("InDecodedBytesLen", decoded.getSize());
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, decoded.getSize());
        DataBuffer bytes;
        bool ok = m_compress.BeginDecompress(decoded, bytes, log, pm.getPm());
        if (ok) {
            pm.consumeRemaining(log);
            streamBytesToText(bytes, out, false, log);
        }
        return ok;
    });
}

bool ClsCompression::MoreDecompressStringENC(XString& in, XString& out, ProgressEvent* progress)
{
    return runMethod("MoreDecompressStringENC", [&](LogBase& log) {
        out.clear();
        DataBuffer decoded;
        decodeCallInput(in, decoded);
        log.LogDataUint32("InDecodedBytesLen", decoded.getSize());
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, decoded.getSize());
        DataBuffer bytes;
        bool ok = m_compress.MoreDecompress(decoded, bytes, log, pm.getPm());
        if (ok) {
            streamBytesToText(bytes, out, false, log);
            pm.consumeRemaining(log);
        }
        return ok;
    });
}

bool ClsCompression::EndDecompressStringENC(XString& out, ProgressEvent* progress)
{
    return runMethod("EndDecompressStringENC", [&](LogBase& log) {
        out.clear();
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, 0);
        DataBuffer bytes;
        bool ok = flushPendingDecode(bytes, log, pm.getPm()) && m_compress.EndDecompress(bytes, log, pm.getPm());
        if (ok) {
            streamBytesToText(bytes, out, true, log);
            pm.consumeRemaining(log);
        }
        return ok;
    });
}
