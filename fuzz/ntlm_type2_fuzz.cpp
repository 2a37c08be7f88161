// The NTLM Type 2 reader fed arbitrary challenge messages: the decoder, the
// XML report and the Type 3 answer built from it (NTLMv1 and NTLMv2), as the
// HTTP client and the proxy client would. Every input must end without a
// fault.
#include <cstddef>
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"
#include "http/ClsNtlm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LogNull log;
    ClsNtlm* n = ClsNtlm::createNewCls();
    DataBuffer msg;
    msg.append(data, (unsigned)size);
    ClsNtlm::Type2 t2;
    n->decodeType2Bytes(msg, t2, log);

    StringBuffer b64;
    ContentCoding::encodeBase64_noCrLf(data, (unsigned)size, b64);
    XString text, out;
    text.setFromUtf8(b64.getString());
    n->parseType2(text, out, log);
    XString user, pw, dom;
    user.setFromUtf8("user");
    pw.setFromUtf8("pw");
    dom.setFromUtf8("DOM");
    n->put_UserName(user);
    n->put_Password(pw);
    n->put_Domain(dom);
    n->put_NtlmVersion(size & 1 ? 2 : 1);
    n->genType3(text, out, log);
    n->decRefCount();
    return 0;
}
