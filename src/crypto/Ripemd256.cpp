/*
 * Gives RIPEMD-256 its entry points for buffers, strings, raw bytes and data sources, all resting
 * on RipemdCore with an eight-word state.
 */
#include "crypto/Ripemd256.h"

#include <new>

#include "core/StringBuffer.h"

Ripemd256* Ripemd256::createNewObject() { return new (std::nothrow) Ripemd256(); }

void Ripemd256::ripemd256_db(const DataBuffer& in, DataBuffer& out) { digestBytes(in.getData2(), in.getSize(), out); }

void Ripemd256::ripemd256_sb(const StringBuffer& in, DataBuffer& out)
{
    digestBytes(reinterpret_cast<const unsigned char*>(in.getString()), in.getSize(), out);
}

void Ripemd256::ripemd256_bytes(const unsigned char* data, unsigned int len, DataBuffer& out)
{
    digestBytes(data, len, out);
}

bool Ripemd256::digestDataSource(DataSource& source, ProgressMonitor* monitor, LogBase& log, DataBuffer& out,
                                DataBuffer* copy)
{
    // The base method is named in full because this one hides it; only the abort text is added to
    // the caller's arguments.
    return RipemdCore::digestDataSource(source, monitor, log, out, copy, "RIPEMD256 aborted by application");
}
