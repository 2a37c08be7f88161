/*
 * Draws four random 32-bit words, spreads them over 16 bytes and formats these as dashed hex. No
 * bits are replaced by a version or variant number.
 */
#include "core/VornUuid.h"

#include <cstdint>
#include <cstring>

#include "core/StringBuffer.h"
#include "crypto/VornRand.h"

bool VornUuid::appendUuid(StringBuffer& sb)
{
    return appendUuid2(sb, nullptr);
}

bool VornUuid::appendUuid2(StringBuffer& sb, unsigned char* raw)
{
    // A zero word usually means the random source is not available; three
    // draws that each hold one give up rather than emit weak text.
    uint32_t w[4] = {0, 0, 0, 0};
    bool ok = false;
    for (int draw = 0; draw < 3 && !ok; ++draw) {
        ok = true;
        for (int i = 0; i < 4; ++i) {
            w[i] = VornRand::randomUnsignedLong();
            if (w[i] == 0)
                ok = false;
        }
    }
    if (!ok)
        return false;

    unsigned char bytes[16];
    for (int i = 0; i < 4; ++i) {
        // Low byte first on any host: the word 0x11223344 gives 44 33 22 11.
        bytes[4 * i] = static_cast<unsigned char>(w[i]);
        bytes[4 * i + 1] = static_cast<unsigned char>(w[i] >> 8);
        bytes[4 * i + 2] = static_cast<unsigned char>(w[i] >> 16);
        bytes[4 * i + 3] = static_cast<unsigned char>(w[i] >> 24);
    }
    static const char kHex[] = "0123456789abcdef";
    // 32 digits, 4 dashes and the NUL make 37.
    char text[37];
    int pos = 0;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text[pos++] = '-';
        text[pos++] = kHex[bytes[i] >> 4];
        text[pos++] = kHex[bytes[i] & 0x0F];
    }
    text[pos] = '\0';
    if (!sb.append(text))
        return false;
    // Copied only after the append worked, so a false result leaves raw untouched.
    if (raw)
        std::memcpy(raw, bytes, sizeof(bytes));
    return true;
}
