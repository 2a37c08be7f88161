// libFuzzer target for the DER reader of DSA and ECDSA signatures (X.509,
// PKCS#7, the DSA and ECC classes): it takes only the one DER form of an
// (r, s) pair, so whatever it accepts, written again by the library's
// encoder, must be the input byte for byte. Nothing may crash or read out
// of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cert/AsnItem.h"
#include "cert/Der.h"
#include "core/DataBuffer.h"
#include "frame/LogBase.h"
#include "pubkey/Dsa.h"
#include "pubkey/VornMp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    _vnMpInt r, s;
    LogNull log;
    if (!Dsa::unpackSig(size ? data : nullptr, (unsigned)size, r, s, log))
        return 0;
    AsnItem seq;
    seq.newSequence();
    DataBuffer again;
    if (!seq.appendUnsignedInt(r, log) || !seq.appendUnsignedInt(s, log) || !Der::EncodeAsn(seq, again)) {
        std::fprintf(stderr, "dsa sig: an accepted (r, s) does not encode\n");
        std::abort();
    }
    if (again.getSize() != size || std::memcmp(again.getData2(), data, size) != 0) {
        std::fprintf(stderr, "dsa sig: an accepted signature is not the DER form of its (r, s)\n");
        std::abort();
    }
    return 0;
}
