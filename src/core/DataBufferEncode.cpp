// Byte buffer: encoding and decoding by encoding name, charset work on the
// held bytes, and loading and saving files.
#include "core/DataBuffer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/vnHelpers.h"
#include "encoding/CharsetNaming.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "encoding/UrlEncode.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"

namespace {

inline bool isWs(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Leading and trailing space, TAB, CR and LF removed from [p, p + n).
void trimSpan(const char*& p, unsigned& n)
{
    while (n && isWs((unsigned char)p[0])) {
        ++p;
        --n;
    }
    while (n && isWs((unsigned char)p[n - 1]))
        --n;
}

// A NUL-terminated name, trimmed, in a small fixed buffer; names longer
// than the buffer match nothing.
struct TrimmedName {
    char text[64];
    explicit TrimmedName(const char* name)
    {
        text[0] = 0;
        if (!name)
            return;
        const char* p = name;
        unsigned n = (unsigned)std::strlen(name);
        trimSpan(p, n);
        if (n >= sizeof(text))
            n = sizeof(text) - 1;
        std::memcpy(text, p, n);
        text[n] = 0;
    }
    bool is(const char* s) const { return vnStrEqualsIgnoreCase(text, s); }
    bool startsWith(const char* s) const { return vnStrNICmp(text, s, (unsigned)std::strlen(s)) == 0; }
};

// Length of a scan that stops at the first NUL, as a NUL-terminated view of
// the bytes would.
unsigned cStrLen(const unsigned char* p, unsigned n)
{
    if (!p)
        return 0;
    const void* z = std::memchr(p, 0, n);
    return z ? (unsigned)(static_cast<const unsigned char*>(z) - p) : n;
}

// Case-insensitive search of an ASCII needle in [p, p + n).
const char* findNoCase(const char* p, unsigned n, const char* needle)
{
    unsigned k = (unsigned)std::strlen(needle);
    if (k == 0 || k > n)
        return nullptr;
    for (unsigned i = 0; i + k <= n; ++i) {
        if (vnStrNICmp(p + i, needle, k) == 0)
            return p + i;
    }
    return nullptr;
}

// The value of an encoding attribute in [p, p + n): after "encoding" the
// next '=', blanks, an optional opening quote, and up to the next quote.
bool xmlCharsetIn(const char* p, unsigned n, StringBuffer& out)
{
    out.clear();
    const char* e = findNoCase(p, n, "encoding");
    if (!e)
        return false;
    const char* end = p + n;
    const char* q = e + 8;
    while (q < end && *q != '=')
        ++q;
    if (q >= end)
        return false;
    ++q;
    while (q < end && isWs((unsigned char)*q))
        ++q;
    if (q < end && (*q == '"' || *q == '\''))
        ++q;
    const char* v = q;
    while (q < end && *q != '"' && *q != '\'')
        ++q;
    if (q >= end)
        return false;
    if (q == v)
        return false;
    return out.appendN(v, (unsigned)(q - v));
}

// ---- file primitives over stdio ----

bool statOpenFile(FILE* f, long long& size, LogBase& log)
{
    struct stat st;
    if (fstat(fileno(f), &st) != 0) {
        log.LogData("osError", std::strerror(errno));
        return false;
    }
    size = (long long)st.st_size;
    return true;
}

FILE* openForRead(const char* path, LogBase& log)
{
    if (!path || !*path) {
        log.LogError("No file path given.");
        return nullptr;
    }
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        log.LogData("path", path);
        log.LogData("osError", std::strerror(errno));
        return nullptr;
    }
    return f;
}

// Reads up to n bytes; false when the stream reports an error.
bool readAll(FILE* f, unsigned char* dst, unsigned n, unsigned& numRead)
{
    numRead = 0;
    while (numRead < n) {
        size_t got = std::fread(dst + numRead, 1, n - numRead, f);
        numRead += (unsigned)got;
        if (got == 0)
            return !std::ferror(f);
    }
    return true;
}

void logCurrentDir(LogBase& log)
{
    char buf[4096];
    if (getcwd(buf, sizeof(buf)))
        log.LogData("current_dir", buf);
    else
        log.LogData("current_dir", "");
}

// Four bytes of L, little-endian on the file.
bool readHeaderLength(FILE* f, unsigned& L)
{
    unsigned char b[4];
    unsigned got = 0;
    if (!readAll(f, b, 4, got) || got != 4)
        return false;
    L = (unsigned)b[0] | ((unsigned)b[1] << 8) | ((unsigned)b[2] << 16) | ((unsigned)b[3] << 24);
    return true;
}

// The 32-bit size of an open file; a size that does not fit is an error.
bool fileSize32(FILE* f, unsigned& size, LogBase& log)
{
    long long s = 0;
    if (!statOpenFile(f, s, log) || s < 0)
        return false;
    if ((unsigned long long)s >= 0xFFFFFFFFull) {
        log.LogError("File too large for a 32-bit size.");
        log.LogDataInt64("fileSize", s);
        return false;
    }
    size = (unsigned)s;
    return true;
}

struct FileCloser {
    FILE* f;
    ~FileCloser()
    {
        if (f)
            std::fclose(f);
    }
};

// Opens a file that begins with a 4-byte little-endian header length and
// reads that length; null (the file closed) when any step fails.
FILE* openWithHeaderLength(const char* path, LogBase& lg, unsigned& fileSize, unsigned& L)
{
    FileCloser closer{openForRead(path, lg)};
    if (!closer.f)
        return nullptr;
    if (!fileSize32(closer.f, fileSize, lg))
        return nullptr;
    if (fileSize < 4) {
        lg.LogError("File is empty or too small");
        return nullptr;
    }
    if (!readHeaderLength(closer.f, L))
        return nullptr;
    FILE* f = closer.f;
    closer.f = nullptr;
    return f;
}

// Latin letter + combining mark -> precomposed code point, 0 when none.
unsigned composeMark(unsigned char letter, unsigned char mark)
{
    struct Entry {
        unsigned char mark;
        const char* letters;
        const unsigned short* cps;
    };
    static const unsigned short kGrave[] = {0xC0, 0xC8, 0xCC, 0xD2, 0xD9, 0xE0, 0xE8, 0xEC, 0xF2, 0xF9};
    static const unsigned short kAcute[] = {0xC1, 0xC9, 0xCD, 0xD3, 0xDA, 0xDD,
                                            0xE1, 0xE9, 0xED, 0xF3, 0xFA, 0xFD};
    static const unsigned short kCirc[] = {0xC2, 0xCA, 0xCE, 0xD4, 0xDB, 0xE2, 0xEA, 0xEE, 0xF4, 0xFB};
    static const unsigned short kTilde[] = {0xC3, 0xD1, 0xD5, 0xE3, 0xF1, 0xF5};
    static const unsigned short kDiaer[] = {0xC4, 0xCB, 0xCF, 0xD6, 0xDC, 0x178,
                                            0xE4, 0xEB, 0xEF, 0xF6, 0xFC, 0xFF};
    static const unsigned short kRing[] = {0xC5, 0xE5};
    static const unsigned short kCedil[] = {0xC7, 0xE7};
    static const Entry kTable[] = {
        {0x80, "AEIOUaeiou", kGrave},   {0x81, "AEIOUYaeiouy", kAcute},
        {0x82, "AEIOUaeiou", kCirc},    {0x83, "ANOano", kTilde},
        {0x88, "AEIOUYaeiouy", kDiaer}, {0x8A, "Aa", kRing},
        {0xA7, "Cc", kCedil},
    };
    for (const Entry& e : kTable) {
        if (e.mark != mark)
            continue;
        for (unsigned i = 0; e.letters[i]; ++i) {
            if ((unsigned char)e.letters[i] == letter)
                return e.cps[i];
        }
        return 0;
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// encoding bytes as text

bool DataBuffer::encodeDB2(const char* name, const unsigned char* bytes, unsigned n, StringBuffer& out)
{
    TrimmedName nm(name);
    if (!bytes)
        n = 0;
    if (nm.is("base64") || nm.is("base-64"))
        return ContentCoding::encodeBase64_noCrLf(bytes, n, out);
    if (nm.is("base58"))
        return ContentCoding::encodeBase58(bytes, n, out);
    if (nm.is("modBase64"))
        return ContentCoding::encodeModBase64_noCrLf(bytes, n, out);
    if (nm.is("Base32"))
        return ContentCoding::encodeBase32_noCrLf(bytes, n, out);
    if (nm.startsWith("qp-")) {
        ContentCoding cc;
        int lineLen = 0;
        // A negative length counts as below the encoder's minimum.
        if (std::sscanf(nm.text + 3, "%d", &lineLen) == 1 && lineLen != 0)
            cc.setLineLength(lineLen < 0 ? 10u : (unsigned)lineLen);
        return cc.encodeQuotedPrintable(bytes, n, out);
    }
    if (nm.is("qp") || nm.is("quoted-printable")) {
        ContentCoding cc;
        return cc.encodeQuotedPrintable(bytes, n, out);
    }
    if (nm.is("hex") || nm.is("hexidecimal"))
        return toHexString2(bytes, n, out);
    if (nm.is("asc") || nm.is("ascii") || nm.is("ansi"))
        return n == 0 || out.appendN(reinterpret_cast<const char*>(bytes), n);
    if (nm.is("url") || nm.is("url_rfc3986") || nm.is("url_oauth"))
        return UrlEncode::urlEncodeRfc3986(bytes, n, out);
    if (nm.is("url_rfc1738"))
        return UrlEncode::urlEncodeRfc1738(bytes, n, out);
    if (nm.is("url_rfc2396"))
        return UrlEncode::urlEncodeRfc2396(bytes, n, out);
    out.clear();
    return false;
}

bool DataBuffer::encodeDB(const char* name, StringBuffer& out) const
{
    return encodeDB2(name, m_data, m_size, out);
}

bool DataBuffer::getEncodedRange(const char* name, unsigned index, unsigned count,
                                 StringBuffer& out) const
{
    if (index >= m_size)
        return false;
    unsigned rest = m_size - index;
    return encodeDB2(name, m_data + index, count < rest ? count : rest, out);
}

// ---------------------------------------------------------------------------
// decoding text into bytes

bool DataBuffer::appendEncoded(const char* text, const char* name)
{
    if (!text)
        return true;
    TrimmedName nm(name);
    const unsigned n = (unsigned)std::strlen(text);
    // Most decoders see the text without surrounding white space.
    const char* tp = text;
    unsigned tn = n;
    trimSpan(tp, tn);

    // A decoder that fails keeps what it produced; the call still succeeds.
    DataBuffer tmp;
    if (nm.is("base64") || nm.is("base-64")) {
        ContentCoding::decodeBase64ToDb(tp, tn, tmp);
    } else if (nm.is("base58")) {
        StringBuffer t;
        LogNull quiet;
        if (t.appendN(tp, tn))
            ContentCoding::decodeBase58(t.getString(), tmp, quiet);
    } else if (nm.is("qp") || nm.is("quoted-printable")) {
        ContentCoding cc;
        cc.decodeQuotedPrintable(tp, tn, tmp);
    } else if (nm.is("hex") || nm.is("hexidecimal")) {
        StringBuffer::hexStringToBinary2(tp, tn, tmp);
    } else if (nm.startsWith("url")) {
        StringBuffer t;
        if (t.appendN(text, n))
            UrlEncode::urlDecode(t, tmp);
    } else if (nm.is("modbase64")) {
        ContentCoding::decodeModBase64ToDb(tp, tn, tmp);
    } else if (nm.is("Base32")) {
        ContentCoding::decodeBase32(tp, tn, tmp);
    } else {
        return append(text, n);
    }
    if (tmp.getSize() == 0)
        return true;
    if (m_size == 0 && !m_borrowed && m_capacity < tmp.getSize())
        return takeData(tmp);
    return append(tmp);
}

// ---------------------------------------------------------------------------
// charset work

bool DataBuffer::convertXmlToUtf8(LogBase& log)
{
    if (!m_data)
        return false;
    if (m_size >= 3 && m_data[0] == 0xEF && m_data[1] == 0xBB && m_data[2] == 0xBF) {
        removeHead(3);
        return true;
    }
    if (m_size >= 2 && ((m_data[0] == 0xFE && m_data[1] == 0xFF) || (m_data[0] == 0xFF && m_data[1] == 0xFE))) {
        int from = m_data[0] == 0xFE ? 1201 : 1200;
        DataBuffer out;
        EncodingConvert conv;
        conv.EncConvert(from, 65001, m_data, m_size, out, log);
        takeData(out);
        return true;
    }

    const char* text = reinterpret_cast<const char*>(m_data);
    unsigned n = cStrLen(m_data, m_size);
    const char* decl = findNoCase(text, n, "<?xml");
    if (!decl)
        return true;
    const char* end = text + n;
    const char* gt = static_cast<const char*>(std::memchr(decl, '>', (size_t)(end - decl)));
    if (!gt)
        return true;

    StringBuffer d;
    for (const char* q = decl; q < gt; ++q) {
        if (*q != ' ' && !d.appendChar(*q))
            return true;
    }
    d.toLowerCase();
    const char* s = d.getString();
    const char* enc = std::strstr(s, "encoding=\"");
    if (!enc)
        enc = std::strstr(s, "encoding='");
    if (!enc)
        return true;
    const char open = enc[9];
    const char* v = enc + 10;
    // The value ends at its own closing quote; a value opened by one quote
    // and closed by the other is still read.
    const char* close = std::strchr(v, open);
    if (!close)
        close = std::strchr(v, open == '"' ? '\'' : '"');
    if (!close)
        return true;

    StringBuffer charset;
    if (close == v || !charset.appendN(v, (unsigned)(close - v)))
        return true;
    if (!CharsetNaming::CharsetValid(charset) || charset.equalsIgnoreCase("utf-8"))
        return true;

    DataBuffer out;
    EncodingConvert conv;
    conv.ChConvert2(charset, 65001, m_data, m_size, out, log);
    // Keep the original when the converter produced nothing at all.
    if (out.getSize() > 0)
        takeData(out);
    return true;
}

bool DataBuffer::getXmlCharset(StringBuffer& out) const
{
    if (m_size == 0 || !m_data)
        return false;
    return xmlCharsetIn(reinterpret_cast<const char*>(m_data), cStrLen(m_data, m_size), out);
}

bool DataBuffer::getXmlCharset2(const char* text, StringBuffer& out)
{
    if (!text) {
        out.clear();
        return false;
    }
    return xmlCharsetIn(text, (unsigned)std::strlen(text), out);
}

bool DataBuffer::isReallyUtf8(int codePage) const
{
    if (m_size < 2 || !m_data)
        return false;
    bool candidate = false;
    for (unsigned i = 0; i + 1 < m_size; ++i) {
        if ((m_data[i] == 0xC2 || m_data[i] == 0xC3) && m_data[i + 1] >= 0x80) {
            candidate = true;
            break;
        }
    }
    if (!candidate)
        return false;
    DataBuffer scratch;
    LogNull quiet;
    EncodingConvert conv;
    return !conv.EncConvert(codePage, 65001, m_data, m_size, scratch, quiet);
}

bool DataBuffer::toXString(const char* charsetName, XString& out) const
{
    out.clear();
    _vnCharset cs;
    cs.setByName(charsetName);
    int cp = cs.getCodePage();
    // Without a code page the converter would copy the bytes through as
    // UTF-16; read them in the ANSI code page instead.
    if (cp == 0)
        cp = (int)Psdk::getAnsiCodePage();
    if (m_size == 0 || !m_data)
        return true;
    DataBuffer units;
    LogNull quiet;
    EncodingConvert conv;
    bool ok = conv.EncConvert(cp, vnIsLittleEndian() ? 1200 : 1201, m_data, m_size, units, quiet);
    if (units.getSize() >= 2)
        out.setFromUtf16N_xe(reinterpret_cast<const uint16_t*>(units.getData2()), units.getSize() / 2);
    return ok;
}

bool DataBuffer::cvUnicodeToUtf8(StringBuffer& sb) const
{
    sb.clear();
    if (m_size == 0 || !m_data)
        return true;
    DataBuffer utf8;
    LogNull quiet;
    EncodingConvert conv;
    bool ok = conv.EncConvert(1200, 65001, m_data, m_size, utf8, quiet);
    return sb.append(utf8) && ok;
}

bool DataBuffer::cvUnicodeToUtf8_db(DataBuffer& db) const
{
    DataBuffer utf8;
    bool ok = true;
    if (m_size > 0 && m_data) {
        LogNull quiet;
        EncodingConvert conv;
        ok = conv.EncConvert(1200, 65001, m_data, m_size, utf8, quiet);
    }
    // db may be this buffer, so it is replaced only after converting.
    db.clear();
    db.takeData(utf8);
    return ok;
}

void DataBuffer::consumeUtf8CombiningMarks()
{
    if (m_dbMagic != kDbMagic || !m_data || m_size < 3)
        return;
    bool any = false;
    for (unsigned i = 1; i + 1 < m_size; ++i) {
        if (m_data[i] == 0xCC) {
            any = true;
            break;
        }
    }
    if (!any || !makeWritable())
        return;
    unsigned char* d = m_data;
    unsigned out = 1;
    unsigned i = 1;
    while (i + 1 < m_size) {
        if (d[i] == 0xCC) {
            unsigned cp = composeMark(d[out - 1], d[i + 1]);
            if (cp) {
                d[out - 1] = (unsigned char)(0xC0 | (cp >> 6));
                d[out] = (unsigned char)(0x80 | (cp & 0x3F));
                ++out;
                i += 2;
                continue;
            }
        }
        d[out++] = d[i++];
    }
    while (i < m_size)
        d[out++] = d[i++];
    m_size = out;
}

// ---------------------------------------------------------------------------
// files

bool DataBuffer::loadFileUtf8(const char* path, LogBase* log)
{
    if (!tagOk())
        return false;
    LogNull quiet;
    LogBase& lg = log ? *log : quiet;
    LogContextExitor ctx(lg, "loadFileX");
    return loadFileImpl(path, lg);
}

bool DataBuffer::loadFileX(XString& path, LogBase* log)
{
    return loadFileUtf8(path.getUtf8(), log);
}

bool DataBuffer::loadFileImpl(const char* path, LogBase& log)
{
    if (!tagOk())
        return false;
    releaseBlock();

    FILE* f = openForRead(path, log);
    if (!f) {
        log.LogError("Failed to open for read.");
        return false;
    }
    FileCloser closer{f};

    long long size = 0;
    if (!statOpenFile(f, size, log) || size < 0) {
        log.LogError("Failed to get file size.");
        return false;
    }
    if (size == 0)
        return true;
    if ((unsigned long long)size + 32 > 0xFFFFFFFFull) {
        log.LogError("Out of memory for data buffer");
        log.LogDataInt64("fileSize", size);
        return false;
    }
    const unsigned fileSize = (unsigned)size;
    unsigned char* p = vnNewUnsignedChar(fileSize + 32);
    if (!p) {
        log.LogError("Out of memory");
        log.LogDataInt64("fileSize", size);
        return false;
    }
    // The bytes past the file stay zero so text scans can rely on a NUL.
    std::memset(p + fileSize, 0, 32);
    m_data = p;
    m_capacity = fileSize + 32;
    m_size = 0;

    unsigned numRead = 0;
    bool ok = readAll(f, p, fileSize, numRead);
    // Never expose bytes the file did not supply.
    m_size = numRead;
    if (!ok) {
        log.LogData("path", path);
        logCurrentDir(log);
        return false;
    }
    if (numRead != fileSize) {
        log.LogDataInt64("fileSize", size);
        log.LogDataUint32("numBytesRead", numRead);
        log.LogError("Failed to read the entire file (2)");
        return false;
    }
    return true;
}

bool DataBuffer::saveToFileUtf8(const char* path, LogBase* log) const
{
    if (!tagOk())
        return false;
    LogNull quiet;
    LogBase& lg = log ? *log : quiet;
    if (!path || !*path) {
        lg.LogError("No file path given.");
        return false;
    }
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        lg.LogError("Failed to open file for writing.");
        lg.LogData("path", path);
        lg.LogData("osError", std::strerror(errno));
        return false;
    }
    bool ok = true;
    if (m_size && std::fwrite(m_data, 1, m_size, f) != m_size)
        ok = false;
    if (std::fclose(f) != 0)
        ok = false;
    if (!ok) {
        lg.LogError("Failed to write file.");
        lg.LogData("path", path);
        lg.LogData("osError", std::strerror(errno));
    }
    return ok;
}

bool DataBuffer::loadFirstChunk(const char* path, unsigned maxBytes, LogBase* log)
{
    LogNull quiet;
    LogBase& lg = log ? *log : quiet;
    LogContextExitor ctx(lg, "loadFirstChunk");
    if (!tagOk())
        return false;
    releaseBlock();

    FILE* f = openForRead(path, lg);
    if (!f)
        return false;
    FileCloser closer{f};
    long long size = 0;
    if (!statOpenFile(f, size, lg) || size < 0)
        return false;
    if (size == 0)
        return true;
    unsigned want = (unsigned long long)size < maxBytes ? (unsigned)size : maxBytes;
    if (want == 0)
        return true;
    unsigned char* p = vnNewUnsignedChar(want);
    if (!p) {
        lg.MemoryAllocFailed(1, want);
        return false;
    }
    m_data = p;
    m_capacity = want;
    unsigned numRead = 0;
    bool ok = readAll(f, p, want, numRead);
    m_size = numRead;
    return ok && numRead == want;
}

bool DataBuffer::loadHeaderUtf8(const char* path, unsigned maxHeader, LogBase* log)
{
    if (!tagOk())
        return false;
    LogNull quiet;
    LogBase& lg = log ? *log : quiet;
    releaseBlock();

    unsigned fileSize = 0;
    unsigned L = 0;
    FileCloser closer{openWithHeaderLength(path, lg, fileSize, L)};
    FILE* f = closer.f;
    if (!f)
        return false;
    if (L < 1 || L > maxHeader) {
        lg.LogError("Invalid header size");
        lg.LogData("filePath", path);
        return false;
    }
    // A length past the end of the file cannot be read whole; say so before
    // allocating what a corrupt length asks for.
    if (L > fileSize - 4) {
        lg.LogError("Failed to read the entire header");
        lg.LogData("filePath", path);
        return false;
    }
    unsigned char* p = vnNewUnsignedChar(L);
    if (!p) {
        lg.LogError("Out of memory loading header.");
        return false;
    }
    m_data = p;
    m_capacity = L;
    unsigned numRead = 0;
    bool ok = readAll(f, p, L, numRead);
    m_size = numRead;
    if (!ok) {
        lg.LogData("filePath", path);
        return false;
    }
    if (numRead != L) {
        lg.LogError("Failed to read the entire header");
        lg.LogData("filePath", path);
        return false;
    }
    return true;
}

bool DataBuffer::loadFileWithHeaderUtf8(const char* path, DataBuffer& header, unsigned maxHeader,
                                        LogBase* log)
{
    if (!tagOk())
        return false;
    LogNull quiet;
    LogBase& lg = log ? *log : quiet;
    releaseBlock();

    unsigned fileSize = 0;
    unsigned L = 0;
    FileCloser closer{openWithHeaderLength(path, lg, fileSize, L)};
    FILE* f = closer.f;
    if (!f)
        return false;
    // L counts its own 4 bytes, so the header is L - 4 bytes.
    if (L < 5 || L > maxHeader) {
        lg.LogError("Invalid header size");
        lg.LogData("path", path);
        return false;
    }
    if (L > fileSize) {
        lg.LogError("Failed to read the entire header");
        lg.LogData("path", path);
        return false;
    }
    DataBuffer h;
    unsigned char* hp = vnNewUnsignedChar(L - 4);
    if (!hp) {
        lg.LogError("Out of memory for header.");
        return false;
    }
    h.takeData2(hp, 0, L - 4);
    unsigned numRead = 0;
    bool ok = readAll(f, hp, L - 4, numRead);
    if (!ok) {
        lg.LogData("path", path);
        return false;
    }
    if (numRead != L - 4) {
        lg.LogError("Failed to read the entire header");
        lg.LogData("path", path);
        return false;
    }
    h.setDataSize_CAUTION(numRead);
    header.clear();
    header.takeData(h);

    // A complete header read means L <= fileSize.
    const unsigned dataSize = fileSize - L;
    unsigned char* p = vnNewUnsignedChar(dataSize + 4);
    if (!p) {
        lg.LogError("Out of memory reading file after header");
        return false;
    }
    std::memset(p + dataSize, 0, 4);
    m_data = p;
    m_capacity = dataSize + 4;
    ok = readAll(f, p, dataSize, numRead);
    m_size = numRead;
    if (!ok) {
        lg.LogData("path", path);
        return false;
    }
    if (numRead != dataSize) {
        lg.LogError("Failed to read the entire file (1)");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// UTF-16 replacement

int DataBuffer::replaceUnicodeString(XString& find, XString& repl)
{
    DataBuffer f;
    DataBuffer r;
    find.getUtf16_le(false, f);
    if (f.getSize() == 0)
        return 0;
    repl.getUtf16_le(false, r);
    return replaceAllOccurances(f.getData2(), f.getSize(), r.getData2(), r.getSize());
}
