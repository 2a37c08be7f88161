/*
 * Converts between the bytes of a DCF and the fields of an OmaDrm object, without encrypting or
 * decrypting anything. loadDcf2() walks the data with one position, checking each length against
 * the total size before it copies a field, and writeDcf2() puts the fields out in the same order.
 * The file variants wrap these two around a DataBuffer. The encrypted length stored in the format
 * covers the IV as well, so one side subtracts kIvSize and the other adds it.
 */
#include "util/OmaDrm.h"

#include "frame/LogBase.h"

namespace {

// A field's bytes exactly, NULs (trailing ones too) included.
void setField(StringBuffer& field, const unsigned char* p, uint64_t n)
{
    DataBuffer bytes;
    // The cast loses nothing: callers pass lengths that come from one byte or from a 32-bit
    // uintvar.
    bytes.append(p, static_cast<unsigned>(n));
    field.clear();
    field.takeConvertedOutput(bytes);
}

}  // namespace

OmaDrm::OmaDrm() : m_version(0) {}

OmaDrm::~OmaDrm() {}

void OmaDrm::clear()
{
    m_version = 0;
    m_contentType.clear();
    m_contentUri.clear();
    m_headers.clear();
    m_iv.clear();
    m_encrypted.clear();
}

void OmaDrm::makeUintvar(uint32_t value, DataBuffer& out)
{
    unsigned char groups[kMaxUintvarBytes];
    unsigned n = 0;
    // Splits off 7-bit groups from the low end, then writes them in reverse, with the top bit set
    // on all but the last. 300 gives the groups 0x2C and 0x02 and is written as 0x82 0x2C. The do
    // loop runs once even for 0, which becomes a single zero byte.
    do {
        groups[n++] = static_cast<unsigned char>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (n > 0) {
        --n;
        out.appendChar(static_cast<unsigned char>(groups[n] | (n ? 0x80 : 0)));
    }
}

bool OmaDrm::readUintvar(const unsigned char* data, uint64_t limit, uint64_t& pos, uint32_t& value)
{
    // Five groups can carry 35 bits, so the sum is kept in 64 and compared with the 32-bit maximum
    // at the end. On failure value is left alone, but pos may already have moved.
    uint64_t v = 0;
    for (unsigned i = 0; i < kMaxUintvarBytes; ++i) {
        if (pos >= limit)
            return false;
        unsigned char b = data[pos++];
        v = (v << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) {
            if (v > 0xFFFFFFFFull)
                return false;
            value = static_cast<uint32_t>(v);
            return true;
        }
    }
    return false;
}

uint32_t OmaDrm::decodeUintvar(const DataBuffer& in)
{
    uint64_t pos = 0;
    uint32_t v = 0;
    return readUintvar(in.getData2(), in.getSize(), pos, v) ? v : 0;
}

bool OmaDrm::loadDcf(const char* path, LogBase& log)
{
    DataBuffer dcf;
    if (!dcf.loadFileUtf8(path, &log))
        return false;
    return loadDcf2(dcf, log);
}

bool OmaDrm::loadDcf2(const DataBuffer& dcf, LogBase& log)
{
    // Every offset is computed in 64 bits: a length read from the file
    // cannot wrap a position back into the data.
    const uint64_t n = dcf.getSize();
    const unsigned char* p = dcf.getData2();
    if (n < 1) {
        log.LogError("DCF is empty.");
        return false;
    }
    m_version = p[0];
    if (n < 4) {
        log.LogError("DCF is too short.");
        return false;
    }
    const uint64_t typeLen = p[1];
    const uint64_t uriLen = p[2];
    uint64_t pos = 3;
    // Each field must leave at least one byte after it.
    if (pos + typeLen >= n) {
        log.LogError("DCF content type runs past the end.");
        return false;
    }
    setField(m_contentType, p + pos, typeLen);
    pos += typeLen;
    if (pos + uriLen >= n) {
        log.LogError("DCF content URI runs past the end.");
        return false;
    }
    setField(m_contentUri, p + pos, uriLen);
    pos += uriLen;

    // Each uintvar byte must be followed by at least one more byte.
    uint32_t headersLen = 0, dataLen = 0;
    if (!readUintvar(p, n - 1, pos, headersLen) || !readUintvar(p, n - 1, pos, dataLen)) {
        log.LogError("DCF has a malformed or truncated uintvar length.");
        return false;
    }
    log.LogDataUint32("headersLen", headersLen);
    log.LogDataUint32("dataLen", dataLen);
    if (pos + headersLen >= n) {
        log.LogError("DCF headers run past the end.");
        return false;
    }
    setField(m_headers, p + pos, headersLen);
    pos += headersLen;
    if (pos + kIvSize >= n) {
        log.LogError("DCF IV runs past the end.");
        return false;
    }
    // AES-CBC with padding never gives less than one block: DataLen 16
    // (an IV and no ciphertext) is refused also when bytes follow it, so
    // that whatever loads can be written again and read back.
    if (dataLen <= kIvSize || pos + dataLen > n) {
        log.LogError("DCF encrypted data length is invalid.");
        return false;
    }
    m_iv.clear();
    m_iv.append(p + pos, kIvSize);
    pos += kIvSize;
    m_encrypted.clear();
    m_encrypted.append(p + pos, dataLen - kIvSize);
    return true;
}

bool OmaDrm::writeDcf2(DataBuffer& out, LogBase& log)
{
    if (m_contentType.getSize() > kMaxShortField || m_contentUri.getSize() > kMaxShortField) {
        log.LogError("DCF content type and URI are limited to 255 bytes each.");
        return false;
    }
    if (m_iv.getSize() != kIvSize) {
        log.LogError("DCF IV must be 16 bytes.");
        log.LogDataLong("ivLen", static_cast<long>(m_iv.getSize()));
        return false;
    }
    if (m_encrypted.getSize() == 0) {
        log.LogError("DCF has no encrypted content.");
        return false;
    }
    // Keeps the size plus the 16 bytes of IV, written below as a uintvar, from wrapping around 32
    // bits.
    if (m_encrypted.getSize() > 0xFFFFFFFFu - kIvSize) {
        log.LogError("DCF encrypted data is too large.");
        return false;
    }
    // All checks are done before the first append, so a refusal leaves out as it was. What out
    // already holds is kept, and the DCF goes after it.
    out.appendChar(1);
    out.appendChar(static_cast<unsigned char>(m_contentType.getSize()));
    out.appendChar(static_cast<unsigned char>(m_contentUri.getSize()));
    out.append(m_contentType);
    out.append(m_contentUri);
    makeUintvar(m_headers.getSize(), out);
    makeUintvar(m_encrypted.getSize() + kIvSize, out);
    out.append(m_headers);
    out.append(m_iv);
    return out.append(m_encrypted);
}

bool OmaDrm::writeDcf(const char* path, LogBase& log)
{
    DataBuffer dcf;
    if (!writeDcf2(dcf, log))
        return false;
    return dcf.saveToFileUtf8(path, &log);
}
