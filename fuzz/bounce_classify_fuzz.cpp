// The bounce classifier fed arbitrary MIME bytes: the message is loaded
// into an e-mail tree and classified; the type must stay within 0 to 15.
// Every input must end without a fault.
#include <cstddef>
#include <cstdint>

#include "bounce/BounceCheck.h"
#include "cert/SystemCerts.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/CryptoSettings2.h"
#include "email/Email2.h"
#include "frame/LogBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SystemCerts* certs = new SystemCerts();
    LogNull log;
    CryptoSettings2 cs;
    DataBuffer mime;
    mime.append(data, (unsigned)size);
    Email2* e = Email2::createFromMimeDb(mime, false, false, cs, *certs, log, true);
    if (!e)
        return 0;
    BounceCheck check;
    StringBuffer addr, text;
    int type = check.checkEmail(*e, addr, text, log);
    if (type < 0 || type > 15)
        __builtin_trap();
    delete e;
    return 0;
}
