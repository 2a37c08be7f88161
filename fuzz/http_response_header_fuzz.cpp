// The HTTP response header parser fed arbitrary header blocks: the status
// line, the fields (folded, duplicated, contradictory Content-Length), the
// lookups the roads make (the body's framing, the transfer codings, the
// connection options), the cookies and the redirect target, escaped for a
// request line; and the password hiding of the logged header. Every input
// must parse or fail without a fault; the text getters give well-formed
// UTF-8, and the octets of the fields, written back as a header block (the
// disk cache and the XML form keep them so), read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "encoding/Utf.h"
#include "frame/LogBase.h"
#include "http/HttpResult.h"
#include "http/VornUrl.h"

namespace {

void mustBeText(const StringBuffer& s)
{
    if (Utf::wellFormedUtf8Prefix(reinterpret_cast<const unsigned char*>(s.getString()), s.getSize()) != s.getSize())
        std::abort();
}

void mustReadBack(const HttpResponseHeader& h, LogBase& log)
{
    StringBuffer full;
    h.getFullHeader(full);
    HttpResponseHeader back;
    if (!back.setRhFromStr(full.getString(), log) || back.get_NumHeaderFields() != h.get_NumHeaderFields() ||
        back.m_statusCode != h.m_statusCode || !back.m_statusLine.equals(h.m_statusLine))
        std::abort();
    for (int i = 0; i < h.get_NumHeaderFields(); ++i) {
        const MimeField* a = h.m_fields.getMimeField(i);
        const MimeField* b = back.m_fields.getMimeField(i);
        if (!a || !b || !a->m_name.equals(b->m_name) || !a->m_value.equals(b->m_value))
            std::abort();
    }
}

}  // namespace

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
    StringBuffer v, text;
    h.getHeaderFieldUtf8("Content-Type", text);
    h.getCharset(v);
    text.append(v);
    h.getHeaderSubFieldUtf8("Content-Type", "boundary", v);
    text.append(v);
    h.hasHeaderMatchingUtf8("Transfer-Encoding", "chunked");
    h.getNtlmChallenge(v);
    h.hasNegotiateAuthenticate();
    for (int i = 0; i < h.get_NumHeaderFields() && i < 64; ++i) {
        h.GetHeaderName(i, text);
        h.GetHeaderValue(i, text);
    }
    h.getHeaderUtf8(text);
    mustBeText(text);
    mustReadBack(h, log);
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
