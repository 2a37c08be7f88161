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

namespace SshKexMethods {

SshKexEphemeral* ecdhP256();
SshKexEphemeral* ecdhP384();
SshKexEphemeral* ecdhP521();

}  // namespace SshKexMethods
