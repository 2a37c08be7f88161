// PEM armour: the one writer every PEM block of the library goes through.
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "encoding/ContentCoding.h"
#include "pubkey/vnPublicKey.h"

bool _vnPublicKey::derToPem(const char* label, const DataBuffer& der, StringBuffer& out, LogBase& /*log*/)
{
    if (out.getSize() > 0 && !out.endsWith("\r\n"))
        out.append("\r\n");
    out.append("-----BEGIN ");
    out.append(label);
    out.append("-----\r\n");
    ContentCoding coder;
    coder.setLineLength(64);
    coder.encodeBase64(der.getData2(), der.getSize(), out);
    // A last line that is exactly full leaves an empty line behind it.
    while (out.endsWith("\r\n\r\n"))
        out.shorten(2);
    if (!out.endsWith("\r\n"))
        out.append("\r\n");
    out.append("-----END ");
    out.append(label);
    out.append("-----\r\n");
    return true;
}
