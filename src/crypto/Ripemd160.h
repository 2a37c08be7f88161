// RIPEMD-160 (ISO/IEC 10118-3); 20-byte digest.
#pragma once

#include "crypto/RipemdFamily.h"

class StringBuffer;

class Ripemd160 : public RipemdCore<5, ripemd160Compress, g_ripemd160Start> {
public:
    // Length and count zeroed: initialize() comes before the first process().
    Ripemd160() {}
    virtual ~Ripemd160() {}

    // Null when memory is short.
    static Ripemd160* createNewObject();

    // Reset, feed, finish; each appends the 20-byte digest to out.
    void ripemd160_db(const DataBuffer& in, DataBuffer& out);
    void ripemd160_sb(const StringBuffer& in, DataBuffer& out);
    void ripemd160_bytes(const unsigned char* data, unsigned int len, DataBuffer& out);

    // Appends the digest of the source read to its end; false when memory
    // fails (nothing appended) or on an abort (the digest so far appended).
    bool digestDataSource(DataSource& source, ProgressMonitor* monitor, LogBase& log, DataBuffer& out,
                          DataBuffer* copy);
};
