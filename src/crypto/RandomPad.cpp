#include "crypto/RandomPad.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "crypto/VornRand.h"

namespace {

// n random bytes into buf; when the source cannot deliver them in one
// request, one word per byte (still 0 only if the source is gone).
void fillRandom(unsigned char* buf, unsigned n)
{
    if (n == 0) return;
    DataBuffer db;
    db.setSecure(true);
    if (VornRand::randomBytes(n, db) && db.getSize() == n) {
        std::memcpy(buf, db.getData2(), n);
        return;
    }
    for (unsigned i = 0; i < n; ++i)
        buf[i] = static_cast<unsigned char>(VornRand::randomUnsignedLong() & 0xFF);
}

}  // namespace

void makePadFips81(unsigned char* pad, unsigned int length, unsigned int& padLen,
                   unsigned int blockSize)
{
    padLen = 0;
    if (!pad || blockSize == 0 || blockSize > 255) return;
    const unsigned n = blockSize - (length % blockSize);
    fillRandom(pad, n - 1);
    pad[n - 1] = static_cast<unsigned char>(n);
    padLen = n;
}

void makeRandomPad(unsigned char* pad, unsigned int length, unsigned int& padLen,
                   unsigned int blockSize)
{
    padLen = 0;
    if (!pad || blockSize == 0) return;
    const unsigned r = length % blockSize;
    if (r == 0) return;
    fillRandom(pad, blockSize - r);
    padLen = blockSize - r;
}
