// libFuzzer target for the SSH key forms: the binary public and private key
// blobs (first byte bit 0 clear: the bytes are one length-prefixed public
// blob and one private blob) and the text forms, OpenSSH one-line and
// RFC 4716 (bit 0 set). A key that loads must come back from every form the
// library writes (key_roundtrip.h). Nothing may crash, hang or read out of
// bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "key_roundtrip.h"
#include "pubkey/vnPublicKey.h"
#include "ssh/SshMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 18))
        return 0;
    LogNull log;
    _vnPublicKey key;
    bool ok = false;
    if (data[0] & 1) {
        std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
        XString text, comment;
        text.setFromUtf8(body.c_str());
        ok = (data[0] & 2) ? key.loadRfc4716PublicKey(text, comment, log)
                           : key.loadOpenSshPublicKey(text, comment, log);
    }
    else {
        DataBuffer all, pub, priv;
        all.append(data + 1, (unsigned)(size - 1));
        unsigned off = 0;
        if (!SshMessage::parseBinaryString(all, off, pub, log))
            return 0;
        if (off < all.getSize())
            priv.append(all.getData2() + off, all.getSize() - off);
        ok = SshMessage::publicKeyBlobsToKey(pub, priv, priv.getSize() == 0, key, log);
    }
    if (ok)
        keyfuzz::checkRoundTrip(key);
    return 0;
}
