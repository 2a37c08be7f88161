// RIPEMD-320: the two RIPEMD-160 lines kept apart; 40-byte digest.
#pragma once

#include "crypto/RipemdFamily.h"

class StringBuffer;

class Ripemd320 : public RipemdCore<10, ripemd320Compress, g_ripemd320Start> {
public:
    // Length and count zeroed: initialize() comes before the first process().
    Ripemd320() {}
    virtual ~Ripemd320() {}

    // Null when memory is short.
    static Ripemd320* createNewObject();

    // Reset, feed, finish; each appends the 40-byte digest to out.
    void ripemd320_db(const DataBuffer& in, DataBuffer& out);
    void ripemd320_sb(const StringBuffer& in, DataBuffer& out);
    void ripemd320_bytes(const unsigned char* data, unsigned int len, DataBuffer& out);

    // Appends the digest of the source read to its end; false when memory
    // fails (nothing appended) or on an abort (the digest so far appended).
    bool digestDataSource(DataSource& source, ProgressMonitor* monitor, LogBase& log, DataBuffer& out,
                          DataBuffer* copy);
};
