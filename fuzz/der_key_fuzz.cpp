// libFuzzer target for the key loaders that read bytes: PKCS#1, PKCS#8
// (plain and encrypted with the password "pw"), SubjectPublicKeyInfo, the
// OpenSSL DSA sequence and SEC 1, and the any-format reader that also takes
// text.
//
// The first byte chooses: bit 0 runs the any-format reader (bit 1 then asks
// for a private key), else the DER reader with the password. A key that
// loads must come back from every form the library writes
// (key_roundtrip.h). Nothing may crash, hang or read out of bounds. Inputs
// whose key derivation asks for more than 2048 iterations are skipped
// (pbe_iterations.h).
#include <cstddef>
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "key_roundtrip.h"
#include "pbe_iterations.h"
#include "pubkey/vnPublicKey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 18) || vfuzz::asksForManyIterations(data + 1, size - 1))
        return 0;
    const unsigned mode = data[0];
    DataBuffer der;
    der.append(data + 1, (unsigned)(size - 1));
    XString password;
    password.setFromUtf8("pw");
    LogNull log;
    _vnPublicKey key;
    bool ok = (mode & 1) ? key.loadAnyFormat(mode & 2, der, log) : key.loadAnyDerPw(der, password, log);
    if (ok)
        keyfuzz::checkRoundTrip(key);
    return 0;
}
