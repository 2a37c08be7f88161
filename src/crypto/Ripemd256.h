// RIPEMD-256: the two RIPEMD-128 lines kept apart; 32-byte digest.
#pragma once

#include "crypto/RipemdFamily.h"

class StringBuffer;

class Ripemd256 : public RipemdCore<8, ripemd256Compress, g_ripemd256Start> {
public:
    // Length and count zeroed: initialize() comes before the first process().
    Ripemd256() {}
    virtual ~Ripemd256() {}

    // Null when memory is short.
    static Ripemd256* createNewObject();

    // Reset, feed, finish; each appends the 32-byte digest to out.
    void ripemd256_db(const DataBuffer& in, DataBuffer& out);
    void ripemd256_sb(const StringBuffer& in, DataBuffer& out);
    void ripemd256_bytes(const unsigned char* data, unsigned int len, DataBuffer& out);

    // Appends the digest of the source read to its end; false when memory
    // fails (nothing appended) or on an abort (the digest so far appended).
    bool digestDataSource(DataSource& source, ProgressMonitor* monitor, LogBase& log, DataBuffer& out,
                          DataBuffer* copy);
};
