// Interface of a random generator: start, add entropy, get ready, read,
// and entropy import/export as text. Each generator carries its own lock.
#pragma once

#include "core/VornCritSec.h"
#include "core/VornObject.h"

class DataBuffer;
class StringBuffer;
class LogBase;

class _vnPrng : public VornCritSec, public VornObject {
public:
    _vnPrng() {}
    ~_vnPrng() override {}

    // The base answers false to everything (export also clears the text).
    virtual bool prng_start(LogBase& log);
    virtual bool prng_addEntropy(const unsigned char* data, unsigned n, LogBase& log);
    virtual bool prng_ready(LogBase& log);
    virtual bool prng_read(unsigned n, DataBuffer& out, LogBase& log);
    virtual bool prng_importEntropy(const StringBuffer& text, LogBase& log);
    virtual bool prng_exportEntropy(StringBuffer& text, LogBase& log);
};
