// StringBuffer: re-encoding between code pages, and whole files.
#include "core/StringBuffer.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/XString.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"
#include "io/FileSys.h"
#include "io/VornHandle.h"

namespace {

constexpr int kCpUtf8 = 65001;
constexpr int kCpUtf16Le = 1200;
constexpr int kCpUtf16Be = 1201;
constexpr int kCpUsAscii = 20127;
constexpr int kCpOemUs = 437;

bool isWindowsCp(int cp) { return cp >= 1250 && cp <= 1258; }
bool isIso8859Cp(int cp) { return cp >= 28591 && cp <= 28605; }

// Code pages in which the bytes 0x00-0x7F are exactly US-ASCII, so 7-bit
// text reads the same in any two of them. UTF-16/32, UTF-7, EBCDIC and the
// ISO-2022 and HZ escape encodings are not among them: their 7-bit bytes
// still need converting.
bool isAsciiTransparent(int cp)
{
    if (cp == kCpUtf8 || cp == kCpUsAscii || isWindowsCp(cp) || isIso8859Cp(cp) || cp == 28606)
        return true;
    switch (cp) {
    case 437: case 720: case 737: case 775: case 850: case 852: case 855: case 857:
    case 858: case 860: case 861: case 862: case 863: case 864: case 865: case 866:
    case 869: case 874: case 932: case 936: case 949: case 950: case 20866: case 21866:
    case 51932: case 51936: case 51949: case 54936:
        return true;
    default:
        return false;
    }
}

bool all7bit(const char* p, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        if ((unsigned char)p[i] >= 0x80)
            return false;
    return true;
}

// Runs one conversion of the whole text; whatever the converter produced
// (possibly nothing) is the result.
void convertBytes(int from, int to, const char* p, unsigned n, DataBuffer& out, LogBase& log)
{
    EncodingConvert ec;
    ec.EncConvert(from, to, reinterpret_cast<const unsigned char*>(p), n, out, log);
}

bool hostIsLittleEndian()
{
    const unsigned short one = 1;
    return *reinterpret_cast<const unsigned char*>(&one) == 1;
}

}  // namespace

bool StringBuffer::takeConvertedOutput(DataBuffer& out)
{
    checkValidity();
    unsigned n = out.getSize();
    if (n == 0) {
        clear();
        out.clear();
        return true;
    }
    // Our terminator goes after the last byte, so a trailing NUL of UTF-16
    // or UTF-32 output stays part of the content.
    if (out.isBorrowed() || !out.appendChar(0))
        return false;
    unsigned char* block = out.getData2();
    unsigned cap = out.getBufSize();
    strongClear();
    out.dropData();
    m_data = reinterpret_cast<char*>(block);
    m_capacity = cap;
    m_length = n;
    return true;
}

bool StringBuffer::cvAnsiToUtf8(LogBase&)
{
    checkValidity();
    if (m_length == 0)
        return true;
    DataBuffer out;
    out.ensureBuffer(m_length + 32);
    LogNull nl;
    convertBytes((int)Psdk::getAnsiCodePage(), kCpUtf8, m_data, m_length, out, nl);
    return takeConvertedOutput(out);
}

bool StringBuffer::cvUtf8ToAnsi()
{
    checkValidity();
    if (m_length == 0)
        return true;
    DataBuffer out;
    LogNull nl;
    convertBytes(kCpUtf8, (int)Psdk::getAnsiCodePage(), m_data, m_length, out, nl);
    return takeConvertedOutput(out);
}

bool StringBuffer::convertFromAnsi(int cp)
{
    checkValidity();
    if (m_length == 0)
        return true;
    DataBuffer out;
    LogNull nl;
    convertBytes((int)Psdk::getAnsiCodePage(), cp, m_data, m_length, out, nl);
    return takeConvertedOutput(out);
}

bool StringBuffer::convertToAnsi(int cp)
{
    checkValidity();
    if (m_length == 0)
        return true;
    DataBuffer out;
    LogNull nl;
    convertBytes(cp, (int)Psdk::getAnsiCodePage(), m_data, m_length, out, nl);
    return takeConvertedOutput(out);
}

bool StringBuffer::convertFromOem(int cp)
{
    checkValidity();
    if (m_length == 0)
        return true;
    DataBuffer out;
    LogNull nl;
    convertBytes((int)Psdk::getOemCodePage(), cp, m_data, m_length, out, nl);
    return takeConvertedOutput(out);
}

bool StringBuffer::convertToOem(int cp)
{
    checkValidity();
    if (m_length == 0)
        return true;
    DataBuffer out;
    LogNull nl;
    convertBytes(cp, (int)Psdk::getOemCodePage(), m_data, m_length, out, nl);
    return takeConvertedOutput(out);
}

bool StringBuffer::convertEncoding(int from, int to, LogBase& log)
{
    checkValidity();
    if (m_length == 0 || from == 0 || to == 0 || from == to)
        return true;
    // 7-bit text reads the same in two ASCII-based charsets. A byte over 0x7F
    // is converted like any other text, also when the text is said to be
    // US-ASCII: such a byte is none of it, and must not reach UTF-8 output.
    if (from != kCpOemUs && isAsciiTransparent(from) && isAsciiTransparent(to) && all7bit(m_data, m_length))
        return true;
    DataBuffer out;
    convertBytes(from, to, m_data, m_length, out, log);
    return takeConvertedOutput(out);
}

bool StringBuffer::cvAnsiToUnicode(DataBuffer& out) const
{
    checkValidity();
    out.clear();
    if (m_length == 0)
        return true;
    LogNull nl;
    convertBytes((int)Psdk::getAnsiCodePage(), kCpUtf16Le, m_data, m_length, out, nl);
    return true;
}

bool StringBuffer::cvUtf8ToUnicode(DataBuffer& out) const
{
    checkValidity();
    out.clear();
    if (m_length == 0)
        return true;
    LogNull nl;
    convertBytes(kCpUtf8, kCpUtf16Le, m_data, m_length, out, nl);
    return true;
}

bool StringBuffer::appendNullTerminatedUnicodeAsUtf8(const unsigned short* w)
{
    checkValidity();
    if (!w)
        return true;
    unsigned n = 0;
    while (w[n])
        ++n;
    if (n == 0)
        return true;
    // The units are in host order; on a big-endian host their bytes read as
    // UTF-16BE.
    int cp = hostIsLittleEndian() ? kCpUtf16Le : kCpUtf16Be;
    DataBuffer out;
    LogNull nl;
    convertBytes(cp, kCpUtf8, reinterpret_cast<const char*>(w), n * 2, out, nl);
    return append(out);
}

void StringBuffer::countImprobableAnsiChars(unsigned& highBytes, unsigned& improbable) const
{
    checkValidity();
    highBytes = 0;
    improbable = 0;
    for (unsigned i = 0; i < m_length; ++i) {
        unsigned char c = (unsigned char)m_data[i];
        if (c < 0x80)
            continue;
        ++highBytes;
        // Control-range leftovers and symbols seldom seen in windows-1252
        // prose.
        if (c == 0x81 || c == 0x83 || (c >= 0x85 && c <= 0x8C) || (c >= 0xA4 && c <= 0xA8) ||
            (c >= 0xAA && c <= 0xAD) || c == 0xAF || (c >= 0xB0 && c <= 0xBF))
            ++improbable;
    }
}

bool StringBuffer::loadFromFile(XString& path, LogBase* log)
{
    checkValidity();
    LogNull nullLog;
    LogBase& lg = log ? *log : nullLog;

    VornHandle h;
    int errCode = 0;
    if (!FileSys::OpenForRead3(h, path, errCode, log))
        return false;

    // The 64-bit size, so that a file of 4 GiB or more is refused rather
    // than loaded as its size modulo 2^32.
    long long size64 = h.fileSize64(log);
    if (size64 < 0) {
        lg.LogDataX("filename", path);
        lg.LogError("Failed to get file size when loading string from file");
        return false;
    }
    if (size64 == 0)
        return true;
    if ((unsigned long long)size64 + m_length + 5 > 0xFFFFFFFFull || !expectNumBytes((unsigned)size64 + 4)) {
        lg.LogError("Out of memory reading file into string m_buffer");
        lg.LogDataInt64("fileSize", size64);
        return false;
    }
    unsigned size = (unsigned)size64;
    unsigned oldLen = m_length;
    unsigned got = 0;
    bool eof = false;
    bool ok = h.readBytesToBuf32(m_data + oldLen, size, got, eof, log);
    if (!ok || got != size) {
        m_data[oldLen] = 0;
        if (!ok) {
            lg.LogDataX("filename", path);
            lg.LogError("Failed to read data from file");
        } else {
            lg.LogDataUint32("filesize", size);
            lg.LogDataUint32("bytes_received", got);
            lg.LogDataX("filename", path);
            lg.LogError("Failed to read the entire file (3)");
        }
        return false;
    }
    m_length = oldLen + size;
    m_data[m_length] = 0;

    // The byte-order mark is looked for at the start of the file's own bytes,
    // and only those bytes are re-encoded.
    const unsigned char* f = reinterpret_cast<const unsigned char*>(m_data + oldLen);
    if (size >= 2 && ((f[0] == 0xFF && f[1] == 0xFE) || (f[0] == 0xFE && f[1] == 0xFF))) {
        int cp = f[0] == 0xFF ? kCpUtf16Le : kCpUtf16Be;
        DataBuffer out;
        LogNull nl;
        convertBytes(cp, kCpUtf8, m_data + oldLen, size, out, nl);
        if (oldLen == 0)
            return takeConvertedOutput(out);
        shorten(size);
        return appendBytesRaw(reinterpret_cast<const char*>(out.getData2()), out.getSize());
    }
    if (size >= 4 && f[0] == 0xEF && f[1] == 0xBB && f[2] == 0xBF)
        removeChunk(oldLen, 3);
    return true;
}

bool StringBuffer::loadFromFileAnsi(const char* path, LogBase* log)
{
    checkValidity();
    XString xp;
    if (path)
        xp.setFromAnsi(path);
    return loadFromFile(xp, log);
}

StringBuffer* StringBuffer::createFromFile(XString& path, LogBase* log)
{
    bool ok = false;
    long long size = FileSys::fileSizeUtf8_64(path.getUtf8(), log, ok);
    if ((unsigned long long)size + 200 > 0xFFFFFFFFull) {
        if (log)
            log->LogError("File too large to hold in memory");
        return nullptr;
    }
    if (!ok)
        return nullptr;
    StringBuffer* sb = createNewSB();
    if (!sb) {
        if (log)
            log->LogError("File too large to hold in memory.");
        return nullptr;
    }
    if (!sb->loadFromFile(path, log)) {
        delete sb;
        return nullptr;
    }
    return sb;
}

StringBuffer* StringBuffer::createFromFileUtf8(const char* path, LogBase* log)
{
    XString xp;
    if (path)
        xp.setFromUtf8(path);
    return createFromFile(xp, log);
}

bool StringBuffer::saveToFileUtf8(const char* path, LogBase* log) const
{
    return FileSys::writeFileUtf8(path, m_data, m_length, log);
}

bool StringBuffer::equalsFileContents(const char* path) const
{
    bool ok = false;
    long long size = FileSys::fileSizeUtf8_64(path, nullptr, ok);
    if (!ok || size != (long long)m_length)
        return false;
    XString xp;
    xp.setFromUtf8(path);
    StringBuffer loaded;
    if (!loaded.loadFromFile(xp, nullptr))
        return false;
    return loaded.m_length == m_length && std::memcmp(loaded.m_data, m_data, m_length) == 0;
}
