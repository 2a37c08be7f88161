// Traditional PKWARE ZIP encryption (APPNOTE 6.1): three 32-bit keys updated
// through the CRC-32 table, a 12-byte encryption header before each
// member's data whose last byte checks the password (a wrong password slips
// through once in 256; the member's CRC-32 catches it after the data). Used
// as an in-stream transform: the writer's output encoder, the reader's
// source decoder.
#pragma once

#include <cstdint>

#include "core/VornObject.h"
#include "io/DataTransform.h"

class LogBase;
class XString;

class PwdProtect : public DataTransform, public VornObject {
public:
    PwdProtect();
    ~PwdProtect() override;

    // Null when memory is exhausted.
    static PwdProtect* createNewObject();

    // Keys the cipher with the password's bytes in the named charset.
    void initKeys(const char* charsetName, XString& password, LogBase& log);
    // Keys the cipher with raw password bytes.
    void initKeysBytes(const unsigned char* pw, unsigned int n);

    void updateKeys(unsigned char c);
    unsigned char decryptByte() const;
    void encode(unsigned char& b);
    void decode(unsigned char& b);

    // Both always true; a null or empty buffer is left alone.
    bool _transformDecode(unsigned char* bytes, unsigned int n, LogBase& log) override;
    bool _transformEncode(unsigned char* bytes, unsigned int n, LogBase& log) override;

    // Keys the cipher and makes the encrypted 12-byte header of a member
    // whose plain data has the CRC crc: ten random bytes, then bits 16-23
    // and 24-31 of the CRC. The keys are then ready for the data.
    void cryptHeader(const char* charsetName, XString& password, uint32_t crc, unsigned char header[12],
                     LogBase& log);
    // Decrypts the 12 header bytes with the keys set by initKeys and tests
    // the check byte: bits 8-15 of the DOS time for a member with a data
    // descriptor, else bits 24-31 of the CRC. The keys are then ready for the
    // data.
    bool checkPassword(const unsigned char header[12], uint16_t dosTime, uint32_t crc, bool hasDataDescriptor,
                       LogBase& log);

    uint32_t m_key0;
    uint32_t m_key1;
    uint32_t m_key2;

private:
    const unsigned int* m_table;
};
