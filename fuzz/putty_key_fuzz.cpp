// libFuzzer target for PuTTY private key files (versions 2 and 3, plain or
// encrypted with the pass phrase "pw"): the header lines, the base64 blobs,
// the MAC and the decryption. A key that loads must come back from every
// form the library writes (key_roundtrip.h). Nothing may crash, hang or
// read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/XString.h"
#include "frame/LogBase.h"
#include "key_roundtrip.h"
#include "pubkey/vnPublicKey.h"
#include "ssh/ClsSshKey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 18))
        return 0;
    std::string body(reinterpret_cast<const char*>(data), size);
    XString text, password, comment;
    text.setFromUtf8(body.c_str());
    password.setFromUtf8("pw");
    LogNull log;
    _vnPublicKey key;
    if (ClsSshKey::fromPuttyPrivateKey(text, password, key, comment, log))
        keyfuzz::checkRoundTrip(key);
    return 0;
}
