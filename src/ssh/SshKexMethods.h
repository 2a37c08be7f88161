// The key exchanges of the ECDH message pair, each in a file of its own
// (SshKexEcdh.cpp, ...): the constructors the key-exchange table names.
#pragma once

#include "crypto/VornRand.h"
#include "crypto/vnPrng.h"
#include "ssh/SshAlgorithms.h"

// The system generator behind the ECC key interface (ephemeral keys, new
// user keys).
class SshSystemPrng : public _vnPrng {
public:
    bool prng_read(unsigned n, DataBuffer& out, LogBase& log) override { return VornRand::randomBytes2(n, out, log); }
};

// X25519 as curve25519-sha256 uses it, and as the half of the ML-KEM hybrid.
class SshCurve25519 : public SshKexEphemeral {
public:
    ~SshCurve25519() override;
    bool makeClientValue(DataBuffer& qc, LogBase& log) override;
    bool sharedSecret(const DataBuffer& qs, DataBuffer& kEncoded, LogBase& log) override;
    // The raw X25519 result with the server's value; false for a value of
    // another length or the all-zero result. The private key is wiped.
    bool shared(const unsigned char* qs, unsigned qsLen, unsigned char k[32], LogBase& log);

private:
    unsigned char m_priv[32] = {};
};

namespace SshKexMethods {

SshKexEphemeral* mlKem768X25519();
SshKexEphemeral* curve25519();
SshKexEphemeral* ecdhP256();
SshKexEphemeral* ecdhP384();
SshKexEphemeral* ecdhP521();

}  // namespace SshKexMethods
