// the 1996 RIPEMD-128 definition; 16-byte digest.
#pragma once

#include "crypto/RipemdFamily.h"

class StringBuffer;

class Ripemd128 : public RipemdCore<4, ripemd128Compress, g_ripemd128Start> {
public:
    // Length and count zeroed: initialize() comes before the first process().
    Ripemd128() {}
    virtual ~Ripemd128() {}

    // Null when memory is short.
    static Ripemd128* createNewObject();

    // Reset, feed, finish; each appends the 16-byte digest to out.
    void ripemd128_db(const DataBuffer& in, DataBuffer& out);
    void ripemd128_sb(const StringBuffer& in, DataBuffer& out);
    void ripemd128_bytes(const unsigned char* data, unsigned int len, DataBuffer& out);

    // Appends the digest of the source read to its end; false when memory
    // fails (nothing appended) or on an abort (the digest so far appended).
    bool digestDataSource(DataSource& source, ProgressMonitor* monitor, LogBase& log, DataBuffer& out,
                          DataBuffer* copy);
};
