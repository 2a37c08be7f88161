// The server's KEXINIT and the other transport-level texts a server sends
// before the client trusts it: the KEXINIT name-lists and every algorithm
// choice, EXT_INFO (server-sig-algs), a keyboard-interactive info request
// (as the XML handed to the application), a USERAUTH_FAILURE method list, a
// DISCONNECT and a banner. The first byte picks which one reads the rest
// (the type byte is put in front); each must end without a fault.
#include <cstddef>
#include <cstdint>

#include "ssh_fuzz.h"
#include "core/ExtPtrArraySb.h"
#include "core/XString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    uint8_t which = data[0];
    static const unsigned char types[] = { 20, 7, 60, 51, 1, 53, 80 };
    DataBuffer payload;
    payload.appendChar(types[which % sizeof(types)]);
    payload.append(data + 1, (unsigned)(size - 1));
    LogNull log;
    SshTransport* t = SshTransport::createNewSshTransport();
    if (!t)
        return 0;
    switch (which % sizeof(types)) {
    case 0:
        t->m_preferRsaHostKey = (which & 0x80) != 0;
        t->parseKexInit(payload, log);
        break;
    case 1:
        SshTransportTest::extInfo(*t, payload, log);
        break;
    case 2: {
        XString xml;
        unsigned n = 0;
        SshTransport::infoRequestToXml(payload, xml, n, log);
        break;
    }
    case 3: {
        SshStrings methods;
        bool partial = false;
        SshTransport::parseUserAuthFailMsg(payload, methods, partial, log);
        break;
    }
    case 4: {
        unsigned code = 0;
        StringBuffer text;
        SshTransport::parseDisconnect(payload, code, text, log);
        break;
    }
    case 5: {
        XString msg, lang;
        SshTransport::parseBannerMsg(payload, msg, lang, log);
        break;
    }
    default: {
        XString name;
        bool want = false;
        SshTransport::parseGlobalRequest(payload, name, want, log);
        break;
    }
    }
    t->decRefCount();
    return 0;
}
