// libFuzzer target for OpenSSH's own private-key files (openssh-key-v1,
// plain or encrypted with the pass phrase "pw"): with the first byte even
// the rest is the decoded body of the "OPENSSH PRIVATE KEY" block, read by
// the format's reader; odd, the rest is a key text given to the SSH key
// object's loader (traditional PEM or the OpenSSH block). A key that loads
// must come back from every form the library writes (key_roundtrip.h).
// Nothing may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "key_roundtrip.h"
#include "pubkey/vnPublicKey.h"
#include "ssh/ClsSshKey.h"
#include "ssh/OpensshKey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 18))
        return 0;
    LogNull log;
    XString password;
    password.setFromUtf8("pw");
    if ((data[0] & 1) == 0) {
        DataBuffer body;
        body.append(data + 1, (unsigned)(size - 1));
        _vnPublicKey key;
        XString comment;
        if (OpensshKey::load(body, password, key, comment, log))
            keyfuzz::checkRoundTrip(key);
        return 0;
    }
    std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    XString text;
    text.setFromUtf8(body.c_str());
    ClsSshKey* obj = ClsSshKey::createNewCls();
    if (!obj)
        return 0;
    obj->put_Password(password);
    if (obj->FromOpenSshPrivateKey(text)) {
        _vnPublicKey key;
        if (obj->toKey(key, log))
            keyfuzz::checkRoundTrip(key);
    }
    obj->deleteSelf();
    return 0;
}
