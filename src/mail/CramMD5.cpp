#include "mail/CramMD5.h"

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/Hmac.h"

void CramMD5::generateData(StringBuffer& login, StringBuffer& password, DataBuffer& challenge, StringBuffer& out)
{
    // HMAC reduces a key longer than the 64-byte block to its MD5 digest
    // and zero-pads a shorter one (RFC 2104).
    unsigned char mac[16];
    Hmac::md5_hmac(reinterpret_cast<const unsigned char*>(password.getString()), (int)password.getSize(),
                   challenge.getData2(), (int)challenge.getSize(), mac);
    static const char kHex[] = "0123456789abcdef";
    char hex[33];
    for (int i = 0; i < 16; ++i) {
        hex[2 * i] = kHex[mac[i] >> 4];
        hex[2 * i + 1] = kHex[mac[i] & 0x0f];
    }
    hex[32] = 0;
    out.clear();
    out.append(login);
    out.appendChar(' ');
    out.append(hex);
    volatile unsigned char* wipe = mac;
    for (int i = 0; i < 16; ++i)
        wipe[i] = 0;
}
