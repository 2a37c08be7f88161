#include "pubkey/KeyDer.h"

#include "cert/Asn1.h"
#include "cert/Der.h"
#include "frame/LogBase.h"

namespace {

// The elements of the bytes, nested ones included, counted from their
// headers alone; stops past limit or at the first header that does not
// parse (the decoder reports that one).
unsigned countElements(const unsigned char* p, unsigned n, unsigned limit)
{
    unsigned count = 0, pos = 0;
    while (pos < n && count <= limit) {
        DerTlv tlv;
        const char* err = nullptr;
        if (!Der::parseTlv(p + pos, n - pos, tlv, err))
            break;
        ++count;
        // A constructed element's children follow its header.
        pos += tlv.headerLen + (tlv.constructed ? 0u : tlv.contentLen);
    }
    return count;
}

}  // namespace

Asn1* KeyDer::decode(const unsigned char* data, unsigned n, unsigned& consumed, LogBase& log)
{
    consumed = 0;
    if (data && countElements(data, n, kMaxElements) > kMaxElements) {
        log.LogError("The key's DER holds more ASN.1 elements than any key has.");
        log.LogDataLong("maxElements", (long)kMaxElements);
        log.LogDataLong("derSize", (long)n);
        return nullptr;
    }
    return Asn1::DecodeToAsn(data, n, consumed, log);
}
