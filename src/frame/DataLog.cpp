#include "frame/DataLog.h"

#include <cstdio>
#include <cstring>
#include <new>

#include <strings.h>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/VornObject.h"
#include "core/XString.h"

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

void appendHexByte(StringBuffer& sb, unsigned char b)
{
    sb.appendChar('\\');
    sb.appendChar('x');
    sb.appendChar(kHexDigits[b >> 4]);
    sb.appendChar(kHexDigits[b & 0x0F]);
}

// The letter of the C escape for BEL, BS, LF, VT, FF and CR; 0 otherwise.
char controlEscape(unsigned char b)
{
    switch (b) {
    case 7: return 'a';
    case 8: return 'b';
    case 10: return 'n';
    case 11: return 'v';
    case 12: return 'f';
    case 13: return 'r';
    default: return 0;
    }
}

int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

DataLog::DataLog() : m_nextNumber(0)
{
    m_chunks.m_ownsObjects = true;
}

DataLog::~DataLog()
{
    m_chunks.removeAllObjects();
}

void DataLog::append(const char* name, const DataBuffer& data)
{
    append2(name, data.getData2(), data.getSize(), 0);
}

void DataLog::append1(const char* name, const DataBuffer& data, unsigned start)
{
    append2(name, data.getData2(), data.getSize(), start);
}

void DataLog::append2(const char* name, const unsigned char* bytes, unsigned size, unsigned start)
{
    if (!bytes || size == 0 || size <= start)
        return;
    if (!name)
        name = "unnamed";

    int number;
    VornInt* known = static_cast<VornInt*>(m_nameToNum.hashLookup(name));
    if (known) {
        number = known->m_value;
    } else {
        VornInt* boxed = VornInt::createNewObject2(m_nextNumber);
        if (!boxed)
            return;
        if (!m_nameToNum.hashInsert(name, boxed))
            return;
        char key[16];
        std::snprintf(key, sizeof(key), "%d", m_nextNumber);
        if (!m_numToName.hashInsertString(key, name)) {
            m_nameToNum.hashDelete(name);
            return;
        }
        number = m_nextNumber++;
    }

    DataBuffer* chunk = DataBuffer::createNewObject();
    if (!chunk)
        return;
    if (!chunk->append(bytes + start, size - start) || !m_chunks.appendObject(chunk)) {
        delete chunk;
        return;
    }
    if (!m_chunkNums.append(number)) {
        // Keep the two arrays the same length.
        VornObject::deleteObject(m_chunks.pop());
    }
}

void DataLog::clear()
{
    m_chunks.removeAllObjects();
    m_chunkNums.clear();
}

void DataLog::toString(const char* format, XString& out)
{
    bool hex = format && strcasecmp(format, "hex") == 0;
    int n = m_chunks.getSize();
    for (int i = 0; i < n; ++i) {
        DataBuffer* chunk = static_cast<DataBuffer*>(m_chunks.elementAt(i));
        if (!chunk || chunk->getSize() == 0)
            continue;
        char key[16];
        std::snprintf(key, sizeof(key), "%d", m_chunkNums.elementAt(i));
        StringBuffer name;
        m_numToName.hashLookupString(key, name);
        out.appendAnsi("\r\n");
        out.appendAnsi(name.getString());
        out.appendAnsi(": ");
        if (hex)
            toHex(*chunk, out, 80);
        else
            toEscapedString(*chunk, out, 80);
    }
    out.appendAnsi("\r\n");
}

void DataLog::toEscapedString(const DataBuffer& data, XString& out, int lineLength)
{
    const unsigned char* p = data.getData2();
    unsigned n = data.getSize();
    if (!p || n == 0)
        return;
    StringBuffer sb;
    int count = 0;
    for (unsigned i = 0; i < n; ++i) {
        unsigned char b = p[i];
        unsigned before = sb.getSize();
        char esc;
        if (b >= 127) {
            appendHexByte(sb, b);
        } else if (b >= 33) {
            if (b == '"' || b == '\'' || b == '?' || b == '\\')
                sb.appendChar('\\');
            sb.appendChar(static_cast<char>(b));
        } else if ((esc = controlEscape(b)) != 0) {
            sb.appendChar('\\');
            sb.appendChar(esc);
        } else if (b == 0) {
            sb.append("\\0");
        } else {
            appendHexByte(sb, b);
        }
        count += static_cast<int>(sb.getSize() - before);
        if (count >= lineLength || b == 10) {
            sb.append("\r\n\t");
            count = 0;
        }
    }
    out.appendAnsi(sb.getString());
}

void DataLog::toHex(const DataBuffer& data, XString& out, int lineLength)
{
    const unsigned char* p = data.getData2();
    unsigned n = data.getSize();
    if (!p || n == 0)
        return;
    StringBuffer sb;
    int count = 0;
    for (unsigned i = 0; i < n; ++i) {
        sb.appendChar(kHexDigits[p[i] >> 4]);
        sb.appendChar(kHexDigits[p[i] & 0x0F]);
        count += 2;
        if (count >= lineLength) {
            sb.append("\r\n\t");
            count = 0;
        }
    }
    out.appendAnsi(sb.getString());
}

void DataLog::toEscapedString2(const DataBuffer& data, XString& out)
{
    const unsigned char* p = data.getData2();
    unsigned n = data.getSize();
    if (!p || n == 0)
        return;
    StringBuffer sb;
    for (unsigned i = 0; i < n; ++i) {
        unsigned char b = p[i];
        char esc;
        if (b >= 127) {
            appendHexByte(sb, b);
        } else if (b >= 33) {
            if (b == '\\')
                sb.appendChar('\\');
            sb.appendChar(static_cast<char>(b));
        } else if (b == 9 || b == 10 || b == 13) {
            sb.appendChar(static_cast<char>(b));
        } else if ((esc = controlEscape(b)) != 0) {
            sb.appendChar('\\');
            sb.appendChar(esc);
        } else if (b == 0) {
            sb.append("\\0");
        } else {
            appendHexByte(sb, b);
        }
    }
    out.appendAnsi(sb.getString());
}

bool DataLog::fromEscapedString(XString& text, DataBuffer& out)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.getAnsi());
    size_t n = std::strlen(reinterpret_cast<const char*>(p));
    size_t i = 0;
    while (i < n) {
        unsigned char c = p[i];
        // Line breaks of the escaped form are CR LF TAB; unescaped blanks
        // are layout, never data (a data space is always \x20).
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            ++i;
            continue;
        }
        if (c < 32 || c == 127)
            return false;
        if (c != '\\') {
            if (!out.appendChar(c))
                return false;
            ++i;
            continue;
        }
        if (i + 1 >= n)
            return false;
        unsigned char e = p[i + 1];
        unsigned char value;
        size_t used = 2;
        switch (e) {
        case '0': value = 0; break;
        case 'a': value = 7; break;
        case 'b': value = 8; break;
        case 'f': value = 12; break;
        case 'n': value = 10; break;
        case 'r': value = 13; break;
        case 't': value = 9; break;
        case 'v': value = 11; break;
        case '"':
        case '\'':
        case '?':
        case '\\': value = e; break;
        case 'x': {
            int hi = i + 2 < n ? hexValue(p[i + 2]) : -1;
            int lo = i + 3 < n ? hexValue(p[i + 3]) : -1;
            if (hi < 0 || lo < 0)
                return false;
            value = static_cast<unsigned char>((hi << 4) | lo);
            used = 4;
            break;
        }
        default:
            return false;
        }
        if (!out.appendChar(value))
            return false;
        i += used;
    }
    return true;
}
