// The converter's error actions. Every reader and writer hands what it
// cannot convert to one of three handlers (source bytes that are not text,
// a UTF-16 or UTF-32 unit that is no character, a character the target
// lacks), so that each action writes the same thing on every road.
#include <cstdio>
#include <cstring>

#include "core/DataBuffer.h"
#include "encoding/EncodingConvert.h"
#include "encoding/Utf.h"
#include "frame/LogBase.h"

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

void EncodingConvert::nestedConvert(int from, int to, const unsigned char* p, unsigned int n, DataBuffer& out,
                                    LogBase& log)
{
    struct {
        int errorAction, fromCodePage, toCodePage;
        bool inFirstHalf, inSecondHalf, replaceInvalid;
        unsigned numReplaced, numInvalid, numUnmappable;
        DataBuffer* escapes;
    } st = {m_errorAction,  m_fromCodePage, m_toCodePage, m_inFirstHalf,   m_inSecondHalf,
            m_replaceInvalid, m_numReplaced, m_numInvalid, m_numUnmappable, m_escapes};
    m_errorAction = 0;
    m_inFirstHalf = m_inSecondHalf = m_replaceInvalid = false;
    m_escapes = nullptr;
    EncConvert(from, to, p, n, out, log);
    m_errorAction = st.errorAction;
    m_fromCodePage = st.fromCodePage;
    m_toCodePage = st.toCodePage;
    m_inFirstHalf = st.inFirstHalf;
    m_inSecondHalf = st.inSecondHalf;
    m_replaceInvalid = st.replaceInvalid;
    // What the nested conversion met is no error of the text being converted.
    m_numReplaced = st.numReplaced;
    m_numInvalid = st.numInvalid;
    m_numUnmappable = st.numUnmappable;
    m_escapes = st.escapes;
}

bool EncodingConvert::targetIsUnicode() const
{
    switch (m_toCodePage) {
    case 1200:
    case 1201:
    case 65000:
    case 65001:
    case 65005:
    case 65006:
        return true;
    default:
        return false;
    }
}

void EncodingConvert::writeReplacement(const unsigned char* bytes, unsigned int n, DataBuffer& out)
{
    if (!bytes || n == 0) return;
    if (m_inFirstHalf && m_escapes) {
        m_escapes->appendUint32_le(out.getSize());
        m_escapes->appendUint32_le(n);
        m_escapes->append(bytes, n);
        return;
    }
    out.append(bytes, n);
}

void EncodingConvert::writeDefaultBytes(DataBuffer& out)
{
    if (m_numDefBytes != 1) {
        writeReplacement(m_defBytes, (unsigned)m_numDefBytes, out);
        return;
    }
    // One byte stands for a character: a unit of a UTF-16 or UTF-32 target,
    // so that the text after it stays aligned.
    unsigned char unit[4] = {0, 0, 0, 0};
    unsigned n = 1;
    switch (m_toCodePage) {
    case 1200: unit[0] = m_defBytes[0]; n = 2; break;
    case 1201: unit[1] = m_defBytes[0]; n = 2; break;
    case 65005: unit[0] = m_defBytes[0]; n = 4; break;
    case 65006: unit[3] = m_defBytes[0]; n = 4; break;
    default: unit[0] = m_defBytes[0]; break;
    }
    writeReplacement(unit, n, out);
}

void EncodingConvert::writeChar(unsigned cp, DataBuffer& out, LogBase& log)
{
    unsigned char u[4];
    unsigned n = 2;
    if (cp < 0x10000) {
        u[0] = (unsigned char)cp;
        u[1] = (unsigned char)(cp >> 8);
    } else {
        unsigned hi = 0xD800 + ((cp - 0x10000) >> 10), lo = 0xDC00 + (cp & 0x3FF);
        u[0] = (unsigned char)hi;
        u[1] = (unsigned char)(hi >> 8);
        u[2] = (unsigned char)lo;
        u[3] = (unsigned char)(lo >> 8);
        n = 4;
    }
    // While the first half fills the intermediate the text being written is
    // UTF-16LE (the second half then writes the character like any other);
    // elsewhere it is the target's.
    const int form = m_inFirstHalf ? 1200 : m_toCodePage;
    if (form == 1200) {
        out.append(u, n);
        return;
    }
    nestedConvert(1200, form, u, n, out, log);
}

void EncodingConvert::writeReferenceText(const char* ascii, DataBuffer& out, LogBase& log)
{
    unsigned n = (unsigned)strlen(ascii);
    if (n == 0) return;
    DataBuffer units;
    if (!units.ensureBuffer(2 * n)) return;
    for (unsigned i = 0; i < n; ++i) {
        units.appendChar((unsigned char)ascii[i]);
        units.appendChar(0);
    }
    const int form = m_inFirstHalf ? 1200 : m_toCodePage;
    if (form == 1200) {
        out.append(units);
        return;
    }
    nestedConvert(1200, form, units.getData2(), units.getSize(), out, log);
}

bool EncodingConvert::countInvalid(DataBuffer& out, LogBase& log)
{
    ++m_numInvalid;
    if (!m_replaceInvalid) return false;
    ++m_numReplaced;
    writeChar(0xFFFD, out, log);
    return true;
}

void EncodingConvert::writeCodePointReference(unsigned value, DataBuffer& out, LogBase& log)
{
    char ref[24];
    snprintf(ref, sizeof(ref), "&#x%X;", value);
    writeReferenceText(ref, out, log);
}

void EncodingConvert::handleInvalidBytes(const unsigned char* p, unsigned int n, bool singleByte, DataBuffer& out,
                                         LogBase& log)
{
    if (!p || n == 0 || countInvalid(out, log)) return;
    switch (m_errorAction) {
    case 1:
        writeDefaultBytes(out);
        break;
    case 2: {
        // The bytes spelled out: they name no character.
        char ref[8 + 2 * 8];
        unsigned k = 0;
        ref[k++] = '&';
        ref[k++] = '#';
        ref[k++] = 'x';
        for (unsigned i = 0; i < n && i < 8; ++i) {
            ref[k++] = kHexDigits[p[i] >> 4];
            ref[k++] = kHexDigits[p[i] & 0x0F];
        }
        ref[k++] = ';';
        ref[k] = 0;
        writeReferenceText(ref, out, log);
        break;
    }
    case 6: {
        DataBuffer alt;
        nestedConvert(m_fromCodePage, m_altDestCodepage ? m_altDestCodepage : m_toCodePage, p, n, alt, log);
        writeReplacement(alt.getData2(), alt.getSize(), out);
        break;
    }
    case 7:
        if (targetIsUnicode()) {
            // Raw bytes would make the output ill-formed (or, in UTF-16 and
            // UTF-32, shift everything after them): each byte becomes the
            // character of its value.
            for (unsigned i = 0; i < n; ++i) writeChar(p[i], out, log);
        } else {
            writeReplacement(p, n, out);
        }
        break;
    case 8:
        // The byte read as a Latin-1 character: an ordinary character.
        if (singleByte) writeChar(p[0], out, log);
        break;
    default:
        break;
    }
}

void EncodingConvert::handleErrorFromSingleByte(const unsigned char* p, DataBuffer& out, LogBase& log)
{
    handleInvalidBytes(p, 1, true, out, log);
}

int EncodingConvert::handleErrorFromUtf8(const unsigned char* p, int remaining, DataBuffer& out, LogBase& log)
{
    int n = Utf::NumUtf8Bytes(p, remaining);
    if (n > 0) handleInvalidBytes(p, (unsigned)n, false, out, log);
    return n;
}

void EncodingConvert::handleInvalidUnit(unsigned value, DataBuffer& out, LogBase& log)
{
    if (countInvalid(out, log)) return;
    switch (m_errorAction) {
    case 1:
        writeDefaultBytes(out);
        break;
    case 2:
        // The unit's value: it names no character either.
        writeCodePointReference(value, out, log);
        break;
    case 7:
        if (targetIsUnicode()) {
            writeChar(0xFFFD, out, log);
        } else {
            unsigned char raw[4] = {(unsigned char)value, (unsigned char)(value >> 8), (unsigned char)(value >> 16),
                                    (unsigned char)(value >> 24)};
            writeReplacement(raw, value > 0xFFFF ? 4 : 2, out);
        }
        break;
    default:
        break;
    }
}

void EncodingConvert::handleErrorFromUnicode(unsigned cp, const unsigned char* units, int nUnits, DataBuffer& out,
                                             LogBase& log)
{
    ++m_numUnmappable;
    unsigned nb = (unsigned)nUnits * 2;
    switch (m_errorAction) {
    case 1:
        writeDefaultBytes(out);
        break;
    case 2:
        // The character named by its code point, as a reader of the
        // reference takes it.
        writeCodePointReference(cp, out, log);
        break;
    case 6: {
        DataBuffer alt;
        nestedConvert(1200, m_altDestCodepage ? m_altDestCodepage : m_toCodePage, units, nb, alt, log);
        writeReplacement(alt.getData2(), alt.getSize(), out);
        break;
    }
    case 7:
        if (m_inSecondHalf) {
            // The bytes the source had for it.
            DataBuffer back;
            nestedConvert(1200, m_fromCodePage, units, nb, back, log);
            writeReplacement(back.getData2(), back.getSize(), out);
        } else {
            writeReplacement(units, nb, out);
        }
        break;
    default:
        break;
    }
}
