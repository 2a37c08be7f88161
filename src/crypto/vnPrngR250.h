// A generator object over the process-wide random source: entropy given to
// it is collected and reseeds that source when the object is made ready.
#pragma once

#include "core/DataBuffer.h"
#include "crypto/vnPrng.h"

class _vnPrngR250 : public _vnPrng {
public:
    _vnPrngR250();
    ~_vnPrngR250() override;

    static _vnPrngR250* createNewObject();

    bool prng_start(LogBase& log) override;
    bool prng_addEntropy(const unsigned char* data, unsigned n, LogBase& log) override;
    bool prng_ready(LogBase& log) override;
    bool prng_read(unsigned n, DataBuffer& out, LogBase& log) override;
    bool prng_importEntropy(const StringBuffer& text, LogBase& log) override;
    bool prng_exportEntropy(StringBuffer& text, LogBase& log) override;

private:
    DataBuffer m_pending;
};
