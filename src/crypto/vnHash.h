// Hashing under an algorithm id chosen at run time, and the id <-> name,
// length and DigestInfo OID tables.
#pragma once

class StringBuffer;
class DataBuffer;
class _vnBufferSet;
class DataSource;
class LogBase;
class ProgressMonitor;
class Oid;

// Hash ids: 1 SHA-1, 2 SHA-384, 3 SHA-512, 4 MD2, 5 MD5, 6 HAVAL, 7 SHA-256,
// 8 MD4, 9..12 RIPEMD-128/160/256/320, 13 GOST R 34.11-94. The registry
// computes only SHA-1, SHA-2, MD2 and MD5 from memory; every other id is
// hashed as SHA-1 there.
class _vnHash {
public:
    _vnHash() {}
    virtual ~_vnHash() {}

    // Substring match after removing blanks, tabs, hyphens and "digest";
    // unknown and empty names give 1.
    static int hashId(const char* name);

    // Replaces out with "SHA-1", "SHA-384", ... or "Unknown".
    static bool hashName(int id, StringBuffer& out);

    // Digest length for ids 1..7; 16 for every other id.
    static int hashLen(int id);

    // Id of a dotted DigestInfo OID; anything else gives 1.
    static int oidToHashAlg(StringBuffer& dottedOid);

    // The DigestInfo algorithm OID of ids 1, 2, 3, 4, 5 and 7; false with
    // oid untouched for every other id.
    static bool getPkcs1Oid(int id, Oid& oid);

    // Clears out, then appends the digest of the bytes.
    static void doHash(const unsigned char* data, int len, int id, DataBuffer& out);

    // Clears out, then appends the digest of the set's ranges as one message.
    static void doHashBs(_vnBufferSet& set, int id, DataBuffer& out);

    // Clears out, then appends the digest of the source read to its end
    // (SHA-1/2, MD2, MD4, MD5, RIPEMD-128/160/256/320); copy, when given,
    // receives every byte. False on an abort, a failed allocation and a
    // refused id (HAVAL, GOST, unknown).
    static bool hashDataSource(DataSource& source, int id, DataBuffer* copy, DataBuffer& out,
                               ProgressMonitor* monitor, LogBase& log);
};
