/*
 * Runs a byte-wise stream cipher whose whole state is three 32-bit keys that advance with every
 * plain byte. A caller first keys it through initKeys, initKeysBytes or cryptHeader, then passes
 * the header and the data through it in stream order. Encoding and decoding produce the same key
 * stream because both advance on the plain byte, so a skipped, repeated or reordered byte spoils
 * everything after it. One object therefore serves one member in one direction at a time and must
 * be keyed again for the next.
 */
#include "archive/PwdProtect.h"

#include <new>

#include "compress/ZipCRC.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "crypto/VornRand.h"
#include "frame/LogBase.h"

namespace {

const uint32_t kInit0 = 0x12345678;
const uint32_t kInit1 = 0x23456789;
const uint32_t kInit2 = 0x34567890;

}  // namespace

PwdProtect::PwdProtect() : m_key0(kInit0), m_key1(kInit1), m_key2(kInit2), m_table(ZipCRC::table()) {}

PwdProtect::~PwdProtect()
{
    m_key0 = m_key1 = m_key2 = 0;
}

PwdProtect* PwdProtect::createNewObject()
{
    return new (std::nothrow) PwdProtect();
}

void PwdProtect::updateKeys(unsigned char c)
{
    if (m_table) {
        // The order is fixed: key 1 takes the low byte of the new key 0, and key 2 takes the top
        // byte of the new key 1.
        m_key0 = (m_key0 >> 8) ^ m_table[(m_key0 ^ c) & 0xFF];
        m_key1 = (m_key1 + (m_key0 & 0xFF)) * 134775813u + 1;
        m_key2 = (m_key2 >> 8) ^ m_table[(m_key2 ^ (m_key1 >> 24)) & 0xFF];
        return;
    }
    // Without the shared table (memory exhausted) the same steps bit by bit.
    auto crcByte = [](uint32_t reg, unsigned char b) {
        reg ^= b;
        for (int k = 0; k < 8; ++k)
            reg = (reg & 1u) ? (reg >> 1) ^ 0xEDB88320u : (reg >> 1);
        return reg;
    };
    m_key0 = crcByte(m_key0, c);
    m_key1 = (m_key1 + (m_key0 & 0xFF)) * 134775813u + 1;
    m_key2 = crcByte(m_key2, static_cast<unsigned char>(m_key1 >> 24));
}

unsigned char PwdProtect::decryptByte() const
{
    // With t at most 0xFFFF the product fits 32 bits. Straight after a reset the low half of key 2
    // is 0x7890, so t is 0x7892, the product ends in 0xABD6 and the result is 0xAB.
    const uint32_t t = (m_key2 & 0xFFFF) | 2;
    return static_cast<unsigned char>((t * (t ^ 1)) >> 8);
}

void PwdProtect::encode(unsigned char& b)
{
    // Kept because b is overwritten before the keys advance, and they must advance on the plain
    // byte.
    const unsigned char plain = b;
    b = static_cast<unsigned char>(plain ^ decryptByte());
    updateKeys(plain);
}

void PwdProtect::decode(unsigned char& b)
{
    b = static_cast<unsigned char>(b ^ decryptByte());
    updateKeys(b);
}

bool PwdProtect::_transformDecode(unsigned char* bytes, unsigned int n, LogBase&)
{
    if (!bytes)
        return true;
    for (unsigned int i = 0; i < n; ++i)
        decode(bytes[i]);
    return true;
}

bool PwdProtect::_transformEncode(unsigned char* bytes, unsigned int n, LogBase&)
{
    if (!bytes)
        return true;
    for (unsigned int i = 0; i < n; ++i)
        encode(bytes[i]);
    return true;
}

void PwdProtect::initKeysBytes(const unsigned char* pw, unsigned int n)
{
    // Starting from the constants drops what earlier data left in the keys; an empty password
    // leaves just these constants.
    m_key0 = kInit0;
    m_key1 = kInit1;
    m_key2 = kInit2;
    for (unsigned int i = 0; i < n; ++i)
        updateKeys(pw[i]);
}

void PwdProtect::initKeys(const char* charsetName, XString& password, LogBase&)
{
    DataBuffer pw;
    password.getConverted2(charsetName, pw);
    initKeysBytes(pw.getData2(), pw.getSize());
    pw.secureClear();
}

void PwdProtect::cryptHeader(const char* charsetName, XString& password, uint32_t crc, unsigned char header[12],
                             LogBase& log)
{
    initKeys(charsetName, password, log);
    // The ten filler bytes come from the process random source: headers that
    // repeat from archive to archive would hand an attacker known plain text.
    DataBuffer rnd;
    VornRand::randomBytes(10, rnd);
    for (unsigned int i = 0; i < 10; ++i) {
        header[i] = i < rnd.getSize() ? rnd.getData2()[i] : static_cast<unsigned char>(VornRand::randomUnsignedLong());
        encode(header[i]);
    }
    // For a CRC of 0x1234ABCD the last two plain bytes are 0x34 and 0x12.
    header[10] = static_cast<unsigned char>(crc >> 16);
    encode(header[10]);
    header[11] = static_cast<unsigned char>(crc >> 24);
    encode(header[11]);
}

bool PwdProtect::checkPassword(const unsigned char header[12], uint16_t dosTime, uint32_t crc,
                               bool hasDataDescriptor, LogBase& log)
{
    // Works on a copy, so the caller's header stays encrypted. All twelve bytes are decoded though
    // one is compared, since each moves the keys; another attempt needs initKeys again.
    unsigned char h[12];
    for (unsigned int i = 0; i < 12; ++i) {
        h[i] = header[i];
        decode(h[i]);
    }
    const unsigned char expected =
        hasDataDescriptor ? static_cast<unsigned char>(dosTime >> 8) : static_cast<unsigned char>(crc >> 24);
    if (h[11] == expected)
        return true;
    if (log.m_verbose) {
        log.LogDataLong("isDataDescriptor", hasDataDescriptor ? 1 : 0);
        log.LogHex("crc32", crc);
        log.LogDataHex("PwdProtectData", header, 12);
    }
    return false;
}
