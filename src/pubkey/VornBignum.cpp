/*
 * Builds, converts, compares and frees big numbers held as arrays of 32-bit words, and reads and
 * writes their SSH-1 and SSH-2 forms. New arrays come from newBignum, whose zero fill the builders
 * rely on. Big-endian bytes link the forms: LibTomMath integers, wire data and saved files pass
 * through to_bytes and fromBytes. bitcount sets the length of the byte output, so zero words at
 * the top do not show in it.
 */
#include "pubkey/VornBignum.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "pubkey/VornMp.h"

unsigned* VornBignum::newBignum(unsigned n)
{
    // The cap keeps n + 1 and the byte size from wrapping; the largest array is 4 MiB of value
    // words plus the count.
    if (n > 0x100000)
        return nullptr;
    unsigned* b = new (std::nothrow) unsigned[n + 1];
    if (!b)
        return nullptr;
    std::memset(b, 0, sizeof(unsigned) * (n + 1));
    b[0] = n;
    return b;
}

unsigned* VornBignum::makeCopy(const unsigned* b)
{
    if (!b)
        return newBignum(0);
    unsigned* c = newBignum(b[0]);
    if (c)
        std::memcpy(c, b, sizeof(unsigned) * (b[0] + 1));
    return c;
}

unsigned* VornBignum::fromBytes(const unsigned char* p, unsigned n)
{
    if (!p)
        return nullptr;
    // Rounds up to whole words: the five bytes 01 02 03 04 05 take two, stored as b[1] =
    // 0x02030405 and b[2] = 0x01.
    unsigned words = (n + 3) / 4;
    unsigned* b = newBignum(words);
    if (!b)
        return nullptr;
    for (unsigned i = 0; i < n; ++i) {
        unsigned bytePos = n - 1 - i;  // from the least significant byte
        b[1 + bytePos / 4] |= (unsigned)p[i] << (8 * (bytePos % 4));
    }
    // Only the count shrinks, not the allocation, and the words it drops are zero, so freeBignum
    // has nothing left to wipe in them.
    while (b[0] > 1 && b[b[0]] == 0)
        --b[0];
    return b;
}

unsigned* VornBignum::unsignedLongToBignum(unsigned v)
{
    unsigned* b = newBignum(v ? 1 : 0);
    if (b && v)
        b[1] = v;
    return b;
}

unsigned* VornBignum::bn_power_2(unsigned k)
{
    unsigned* b = newBignum(k / 32 + 1);
    if (b)
        b[1 + k / 32] = 1u << (k % 32);
    return b;
}

unsigned* VornBignum::fromRadixString(int radix, const char* text)
{
    if (!text)
        return nullptr;
    _vnMpInt m;
    if (mp_read_radix(m, text, radix) != MP_OKAY)
        return nullptr;
    return mpIntToBignum(m);
}

unsigned* VornBignum::mpIntToBignum(const mp_int& m)
{
    DataBuffer bytes;
    bytes.setSecure();
    if (!VornMp::append_to_db(m, bytes))
        return nullptr;
    // fromBytes refuses a null pointer, so an empty buffer passes the address of this byte with
    // length 0 and gives a number of count 0 instead of null.
    unsigned char zero = 0;
    return fromBytes(bytes.getSize() ? bytes.getData2() : &zero, bytes.getSize());
}

void VornBignum::bignumToMpInt(const unsigned* b, mp_int& m)
{
    if (!b)
        return;
    DataBuffer bytes;
    bytes.setSecure();
    to_bytes(b, bytes);
    if (!VornMp::from_bytes(m, bytes.getData2(), bytes.getSize()))
        mp_zero(&m);
}

unsigned VornBignum::bignumToUnsignedLong(const unsigned* b)
{
    if (!b || b[0] == 0)
        return 0;
    return b[1];
}

int VornBignum::bitcount(const unsigned* b)
{
    if (!b)
        return 0;
    // Zero words at the top are skipped, so an untrimmed number counts the same; value words 5, 1
    // give 32 + 1 = 33 bits.
    for (unsigned i = b[0]; i >= 1; --i) {
        if (b[i]) {
            int bits = 0;
            unsigned w = b[i];
            while (w) {
                ++bits;
                w >>= 1;
            }
            return (int)(i - 1) * 32 + bits;
        }
    }
    return 0;
}

int VornBignum::cmp(const unsigned* a, const unsigned* b)
{
    if (!a || !b || (a[0] == 0 && b[0] == 0))
        return 0;
    // The shorter number reads as zero above its count, so equal values with different counts
    // compare as equal.
    unsigned n = a[0] > b[0] ? a[0] : b[0];
    for (unsigned i = n; i >= 1; --i) {
        unsigned x = i <= a[0] ? a[i] : 0;
        unsigned y = i <= b[0] ? b[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

unsigned char VornBignum::getByte(const unsigned* b, unsigned i)
{
    if (!b || i >= 4 * b[0])
        return 0;
    return (unsigned char)(b[1 + i / 4] >> (8 * (i % 4)));
}

void VornBignum::set_bit(unsigned* b, unsigned i, int value)
{
    // The array never grows: a bit past the count is dropped, so the caller must have allocated
    // enough words.
    if (!b || i >= 32 * b[0])
        return;
    if (value)
        b[1 + i / 32] |= 1u << (i % 32);
    else
        b[1 + i / 32] &= ~(1u << (i % 32));
}

unsigned* VornBignum::createBitmask(const unsigned* b)
{
    if (!b)
        return nullptr;
    unsigned* m = newBignum(b[0]);
    if (!m)
        return nullptr;
    int bits = bitcount(b);
    for (int i = 0; i < bits; ++i)
        m[1 + i / 32] |= 1u << (i % 32);
    return m;
}

unsigned* VornBignum::rshift(const unsigned* b, unsigned k)
{
    if (!b)
        return nullptr;
    // The words left after the shift, rounded up: 40 bits shifted by 4 leave 36, and (40 + 31 - 4)
    // / 32 = 2.
    int count = (bitcount(b) + 31 - (int)k) / 32;
    if ((int)k > bitcount(b) + 31)
        count = 0;
    if (count < 1)
        return newBignum(0);
    unsigned* r = newBignum((unsigned)count);
    if (!r)
        return nullptr;
    unsigned ws = k / 32, bs = k % 32;
    for (unsigned i = 0; i < (unsigned)count; ++i) {
        unsigned lo = (ws + i + 1 <= b[0]) ? b[1 + ws + i] : 0;
        unsigned hi = (ws + i + 2 <= b[0]) ? b[2 + ws + i] : 0;
        // A whole-word shift takes lo alone, since shifting a 32-bit word by 32 is undefined.
        r[1 + i] = bs ? ((lo >> bs) | (hi << (32 - bs))) : lo;
    }
    return r;
}

void VornBignum::to_bytes(const unsigned* b, DataBuffer& out)
{
    int bits = bitcount(b);
    if (bits == 0)
        return;
    unsigned n = (unsigned)(bits + 7) / 8;
    unsigned char buf[400];
    unsigned fill = 0;
    for (unsigned i = n; i-- > 0;) {
        buf[fill++] = getByte(b, i);
        if (fill == sizeof buf) {
            out.append(buf, fill);
            fill = 0;
        }
    }
    if (fill)
        out.append(buf, fill);
    std::memset(buf, 0, sizeof buf);
}

int VornBignum::ssh1_length(const unsigned* b)
{
    return 2 + (bitcount(b) + 7) / 8;
}

int VornBignum::ssh1_write_bignum(const unsigned* b, DataBuffer& out)
{
    if (!b)
        return 0;
    int bits = bitcount(b);
    // The bit count has 16 bits on the wire, high byte first, so the form holds numbers of up to
    // 65535 bits.
    out.appendChar((unsigned char)(bits >> 8));
    out.appendChar((unsigned char)bits);
    to_bytes(b, out);
    return ssh1_length(b);
}

unsigned VornBignum::ssh1_read_bignum(const unsigned char* p, unsigned n, unsigned** out)
{
    if (!p || n < 2)
        return 0xFFFFFFFF;
    unsigned bits = ((unsigned)p[0] << 8) | p[1];
    unsigned bytes = (bits + 7) / 8;
    // n is at least 2 here, so n - 2 cannot wrap. Bytes 00 09 01 FF announce 9 bits, hence 2 value
    // bytes, and 4 are consumed.
    if (bytes > n - 2)
        return 0xFFFFFFFF;
    if (out) {
        *out = fromBytes(p + 2, bytes);
        if (!*out)
            return 0xFFFFFFFF;
    }
    return bytes + 2;
}

int VornBignum::ssh1_save_bignum(const unsigned* b, const char* path)
{
    DataBuffer d;
    d.setSecure();
    int n = ssh1_write_bignum(b, d);
    if (n == 0 || !d.saveToFileUtf8(path, nullptr))
        return 0;
    return n;
}

unsigned VornBignum::ssh1_load_bignum(const char* path, unsigned** out)
{
    DataBuffer d;
    d.setSecure();
    if (!d.loadFileUtf8(path, nullptr))
        return 0xFFFFFFFF;
    return ssh1_read_bignum(d.getData2(), d.getSize(), out);
}

void VornBignum::ssh2_mpint_fmt(const unsigned* b, DataBuffer& out)
{
    int bits = bitcount(b);
    if (bits == 0)
        return;
    // A length in whole bytes means the top bit of the first byte is set, which an mpint reads as
    // negative: 0x80 goes out as 00 80, 0x7F as it is.
    if (bits % 8 == 0)
        out.appendChar(0);
    to_bytes(b, out);
}

void VornBignum::printToSb(const unsigned* b, int radix, StringBuffer& out)
{
    if (!b)
        return;
    _vnMpInt m;
    bignumToMpInt(b, m);
    int size = 0;
    if (mp_radix_size(m, radix, &size) != MP_OKAY || size <= 0)
        return;
    char* buf = new (std::nothrow) char[size + 1];
    if (!buf)
        return;
    if (mp_to_radix(m, buf, (size_t)size + 1, nullptr, radix) == MP_OKAY)
        out.append(buf);
    delete[] buf;
}

void VornBignum::secureClear(unsigned* b)
{
    if (!b || b[0] < 1 || b[0] > 5000)
        return;
    std::memset(b + 1, 0, sizeof(unsigned) * b[0]);
}

void VornBignum::freeBignum(unsigned* b)
{
    if (!b)
        return;
    // A count above newBignum's cap is not taken as a length; such an array is deleted without the
    // wipe.
    if (b[0] <= 0x100000)
        std::memset(b + 1, 0, sizeof(unsigned) * b[0]);
    delete[] b;
}
