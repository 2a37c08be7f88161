/*
 * Gives each generator operation a failing default, so a derived class that leaves one out reports
 * failure, and a failed export leaves no old text behind.
 */
#include "crypto/vnPrng.h"

#include "core/StringBuffer.h"

bool _vnPrng::prng_start(LogBase&) { return false; }

bool _vnPrng::prng_addEntropy(const unsigned char*, unsigned, LogBase&) { return false; }

bool _vnPrng::prng_ready(LogBase&) { return false; }

bool _vnPrng::prng_read(unsigned, DataBuffer&, LogBase&) { return false; }

bool _vnPrng::prng_importEntropy(const StringBuffer&, LogBase&) { return false; }

bool _vnPrng::prng_exportEntropy(StringBuffer& text, LogBase&)
{
    text.clear();
    return false;
}
