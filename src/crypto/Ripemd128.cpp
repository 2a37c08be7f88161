/*
 * Gives RIPEMD-128 its entry points for buffers, strings, raw bytes and data sources, each passing
 * its input on to the shared RipemdCore template.
 */
#include "crypto/Ripemd128.h"

#include <new>

#include "core/StringBuffer.h"

Ripemd128* Ripemd128::createNewObject() { return new (std::nothrow) Ripemd128(); }

void Ripemd128::ripemd128_db(const DataBuffer& in, DataBuffer& out) { digestBytes(in.getData2(), in.getSize(), out); }

void Ripemd128::ripemd128_sb(const StringBuffer& in, DataBuffer& out)
{
    digestBytes(reinterpret_cast<const unsigned char*>(in.getString()), in.getSize(), out);
}

void Ripemd128::ripemd128_bytes(const unsigned char* data, unsigned int len, DataBuffer& out)
{
    digestBytes(data, len, out);
}

bool Ripemd128::digestDataSource(DataSource& source, ProgressMonitor* monitor, LogBase& log, DataBuffer& out,
                                DataBuffer* copy)
{
    // The RipemdCore:: prefix is needed because this method hides the base one, so the bare
    // six-argument call would not compile.
    return RipemdCore::digestDataSource(source, monitor, log, out, copy, "RIPEMD128 aborted by application");
}
