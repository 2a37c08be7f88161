// The HTTP response header parser fed arbitrary header blocks: the status
// line, the fields (folded, duplicated, contradictory Content-Length), the
// lookups the roads make (the body's framing, the transfer codings, the
// connection options), the cookies and the redirect target, escaped for a
// request line; and the password hiding of the logged header. Every input
// must parse or fail without a fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "http/HttpResult.h"
#include "http/VornUrl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DataBuffer bytes;
    bytes.append(data, (unsigned)size);
    LogNull log;
    {
        StringBuffer text, shown;
        text.appendN(reinterpret_cast<const char*>(data), (unsigned)size);
        VornUrl::withoutPassword(text.getString(), shown);
    }
    HttpResult result;
    if (!result.m_responseHeader.setRhFromDb(bytes, log))
        return 0;
    HttpResponseHeader& h = result.m_responseHeader;
    StringBuffer v;
    h.getHeaderFieldUtf8("Content-Type", v);
    h.getCharset(v);
    h.getHeaderSubFieldUtf8("Content-Type", "boundary", v);
    h.hasHeaderMatchingUtf8("Transfer-Encoding", "chunked");
    h.getNtlmChallenge(v);
    h.hasNegotiateAuthenticate();
    for (int i = 0; i < h.get_NumHeaderFields() && i < 64; ++i) {
        h.GetHeaderName(i, v);
        h.GetHeaderValue(i, v);
    }
    h.getHeaderUtf8(v, log);
    ExtPtrArray cookies;
    cookies.m_ownsObjects = true;
    h.getCookies(cookies, "www.example.com", "/a/b", log);
    h.bodyFraming(false);
    h.bodyFraming(true);
    std::vector<std::string> codings;
    h.transferCodings(codings);
    h.keepsConnection(false);
    h.keepsConnection(true);
    StringBuffer location, target;
    if (result.getRedirectUrl("http://www.example.com/a/b?c=d", location, target, log))
        VornUrl::encodeForRequestTarget(target);
    return 0;
}
