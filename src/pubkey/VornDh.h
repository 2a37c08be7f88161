// The finite-field Diffie-Hellman engine: one group (prime p, generator g),
// a private exponent x with e = g^x mod p, and the shared secret K = f^x
// mod p from the peer's f. Numbers are VornBignum word arrays owned by the
// engine (null when absent); the secret ones are wiped before they go.
#pragma once

class DataBuffer;
class LogBase;
class ProgressMonitor;
class StringBuffer;

class VornDh {
public:
    VornDh();
    virtual ~VornDh();
    VornDh(const VornDh&) = delete;
    VornDh& operator=(const VornDh&) = delete;

    void clear();
    // q = p >> 1 and qmask = 2^bitlen(q) - 1.
    void init();
    // The 2048-bit group 14 for 14, else the 1024-bit group 2; g = 2.
    bool UseOakleyGroup(int group);
    // 1 to 8: 768, 1024, 1536, 2048, 3072, 4096, 6144, 8192 bits; any other
    // index the 1024-bit prime. g = 2.
    bool UseKnownPrime(int index);
    // Take ownership of the numbers; x, e and K stay.
    void replace_p(unsigned* p);
    void replace_g(unsigned* g);
    void replacePG(unsigned* p, unsigned* g);
    void replacePG_ssl(DataBuffer& p, DataBuffer& g, LogBase& log);
    // A new x (1 < x < q) and e. False for a size outside 1 to 10,000 bits,
    // for a group that admits no such x (no p, a tiny p, numBits equal to
    // q's length, a p past 16384 bits) and when the random source fails.
    bool create_E(unsigned numBits, LogBase& log);
    // As create_E; out receives e in the SSH-1 form.
    bool create_E_ssl(unsigned numBits, DataBuffer& out, LogBase& log);
    // K = f^x mod p (the caller keeps f); a zero result leaves K absent.
    void find_K(unsigned* f);
    // A safe prime p = 2q + 1 of numBits bits (8 to 32,000) with generator 2
    // or 5 (any other value is 2).
    bool genPG(int numBits, int generator, ProgressMonitor* pm);
    // p (name null or "p") in the radix; anything else the text of zero.
    void ToRadix(const char* name, int radix, StringBuffer& out);

    static const char* knownPrimeHex(int index);

    unsigned* g;
    unsigned* p;
    unsigned* q;
    unsigned* qmask;
    unsigned* x;
    unsigned* e;
    unsigned* K;

private:
    void setKnownPrime(const char* hex);
};
