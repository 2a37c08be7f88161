/*
 * Zeroes a counter-mode state at construction, loads an IV to start a stream, and wipes counter
 * and keystream on destruction.
 */
#include "crypto/CtrModeContext.h"

#include <cstring>

#include "crypto/CryptoWipe.h"

CtrModeContext::CtrModeContext() : position(0)
{
    std::memset(counter, 0, sizeof(counter));
    std::memset(keystream, 0, sizeof(keystream));
}

CtrModeContext::~CtrModeContext()
{
    secureWipe(counter, sizeof(counter));
    secureWipe(keystream, sizeof(keystream));
}

void CtrModeContext::initCtrContext(const unsigned char* iv, unsigned int ivLen, unsigned int /*unused*/)
{
    // A 16-byte IV replaces counter[0..15] only; a 40-byte one is cut to 32.
    unsigned n = ivLen < 32 ? ivLen : 32;
    if (iv && n) std::memcpy(counter, iv, n);
    std::memset(keystream, 0, sizeof(keystream));
    position = 0;
}
