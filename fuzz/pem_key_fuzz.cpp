// libFuzzer target for the key loaders that read text: PEM (plain, the
// OpenSSL-encrypted form, encrypted PKCS#8), OpenSSH one-line and RFC 4716
// public keys, base64 DER and the XML key forms, as the key holder detects
// them.
//
// The first byte chooses: bit 0 asks for the private key of a PEM text, bit
// 1 gives the password "pw". A key that loads must come back from every form
// the library writes (key_roundtrip.h). Nothing may crash, hang or read out
// of bounds. Inputs whose key derivation asks for more than 2048 iterations
// are skipped (pbe_iterations.h).
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/XString.h"
#include "frame/LogBase.h"
#include "key_roundtrip.h"
#include "pbe_iterations.h"
#include "pubkey/vnPublicKey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 18) || vfuzz::asksForManyIterations(data + 1, size - 1))
        return 0;
    const bool preferPrivate = data[0] & 1;
    const bool withPassword = data[0] & 2;
    std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    XString text, password;
    text.setFromUtf8(body.c_str());
    password.setFromUtf8("pw");
    LogNull log;
    _vnPublicKey key;
    bool ok = withPassword ? key.loadAnyStringPw(preferPrivate, text, password, log)
                           : key.loadAnyString(preferPrivate, text, log);
    if (ok)
        keyfuzz::checkRoundTrip(key);
    return 0;
}
