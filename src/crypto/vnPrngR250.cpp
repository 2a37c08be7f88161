/*
 * Forwards the generator calls to VornRand, whose state all instances share. Added bytes wait in
 * m_pending until prng_ready hands them over, so a read before that does not draw on them. This
 * object's lock guards m_pending alone.
 */
#include "crypto/vnPrngR250.h"

#include <new>

#include "core/StringBuffer.h"
#include "crypto/VornRand.h"

_vnPrngR250::_vnPrngR250()
{
    m_pending.setSecure(true);
}

_vnPrngR250::~_vnPrngR250()
{
    m_pending.secureClear();
}

_vnPrngR250* _vnPrngR250::createNewObject()
{
    return new (std::nothrow) _vnPrngR250();
}

bool _vnPrngR250::prng_start(LogBase&)
{
    return true;
}

bool _vnPrngR250::prng_addEntropy(const unsigned char* data, unsigned n, LogBase&)
{
    CritSecExitor lock(this);
    return m_pending.append(data, n);
}

bool _vnPrngR250::prng_ready(LogBase&)
{
    CritSecExitor lock(this);
    bool ok = VornRand::prngReseed(m_pending);
    // Cleared even when the reseed failed, so entropy must then be added again.
    m_pending.secureClear();
    return ok;
}

bool _vnPrngR250::prng_read(unsigned n, DataBuffer& out, LogBase& log)
{
    return VornRand::randomBytes2(n, out, log);
}

bool _vnPrngR250::prng_importEntropy(const StringBuffer& text, LogBase& log)
{
    return VornRand::prngImportEntropy(text, log);
}

bool _vnPrngR250::prng_exportEntropy(StringBuffer& text, LogBase& log)
{
    return VornRand::prngExportEntropy(text, log);
}
