/*
 * Gives RIPEMD-320 its entry points for buffers, strings, raw bytes and data sources, all resting
 * on RipemdCore with a ten-word state.
 */
#include "crypto/Ripemd320.h"

#include <new>

#include "core/StringBuffer.h"

Ripemd320* Ripemd320::createNewObject() { return new (std::nothrow) Ripemd320(); }

void Ripemd320::ripemd320_db(const DataBuffer& in, DataBuffer& out) { digestBytes(in.getData2(), in.getSize(), out); }

void Ripemd320::ripemd320_sb(const StringBuffer& in, DataBuffer& out)
{
    digestBytes(reinterpret_cast<const unsigned char*>(in.getString()), in.getSize(), out);
}

void Ripemd320::ripemd320_bytes(const unsigned char* data, unsigned int len, DataBuffer& out)
{
    digestBytes(data, len, out);
}

bool Ripemd320::digestDataSource(DataSource& source, ProgressMonitor* monitor, LogBase& log, DataBuffer& out,
                                DataBuffer* copy)
{
    // The base method is named in full because this one hides it; only the abort text is added to
    // the caller's arguments.
    return RipemdCore::digestDataSource(source, monitor, log, out, copy, "RIPEMD320 aborted by application");
}
