/*
 * Gives RIPEMD-160 its entry points for buffers, strings, raw bytes and data sources, all resting
 * on RipemdCore with a five-word state.
 */
#include "crypto/Ripemd160.h"

#include <new>

#include "core/StringBuffer.h"

Ripemd160* Ripemd160::createNewObject() { return new (std::nothrow) Ripemd160(); }

void Ripemd160::ripemd160_db(const DataBuffer& in, DataBuffer& out) { digestBytes(in.getData2(), in.getSize(), out); }

void Ripemd160::ripemd160_sb(const StringBuffer& in, DataBuffer& out)
{
    digestBytes(reinterpret_cast<const unsigned char*>(in.getString()), in.getSize(), out);
}

void Ripemd160::ripemd160_bytes(const unsigned char* data, unsigned int len, DataBuffer& out)
{
    digestBytes(data, len, out);
}

bool Ripemd160::digestDataSource(DataSource& source, ProgressMonitor* monitor, LogBase& log, DataBuffer& out,
                                DataBuffer* copy)
{
    // Without the RipemdCore:: prefix, lookup would stop at this five-parameter method and reject
    // the sixth argument, the abort text.
    return RipemdCore::digestDataSource(source, monitor, log, out, copy, "RIPEMD160 aborted by application");
}
