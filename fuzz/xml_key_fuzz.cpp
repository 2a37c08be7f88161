// libFuzzer target for the XML key forms: RSAKeyValue, DSAKeyValue,
// ECCKeyValue and their public twins, read by the key holder. A key that
// loads must come back from every form the library writes
// (key_roundtrip.h). Nothing may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>

#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "key_roundtrip.h"
#include "pubkey/vnPublicKey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 18))
        return 0;
    StringBuffer xml;
    xml.appendN(reinterpret_cast<const char*>(data), (unsigned)size);
    LogNull log;
    _vnPublicKey key;
    if (key.loadAnyXml(xml, log))
        keyfuzz::checkRoundTrip(key);
    return 0;
}
