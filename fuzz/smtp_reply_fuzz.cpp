// The SMTP reply reader fed arbitrary bytes as received lines: each CRLF-
// ended line goes to the reply until one is final or unrecognized, then the
// EHLO extension reader runs over what was read.
#include <cstddef>
#include <cstdint>

#include "core/StringBuffer.h"
#include "mail/SmtpResponse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* p = reinterpret_cast<const char*>(data);
    size_t start = 0;
    int replies = 0;
    while (start < size && replies < 64) {
        SmtpResponse reply;
        bool final = false;
        while (start < size && !final) {
            size_t end = start;
            while (end < size && p[end] != '\n')
                end++;
            if (end < size)
                end++;
            StringBuffer line;
            line.appendN(p + start, (unsigned)(end - start));
            start = end;
            SmtpResponse::lineCode(line);
            if (!reply.addLine(line, final))
                break;
        }
        StringBuffer auth;
        SmtpExtensions ext;
        ext.parseEhloReply(reply, auth);
        ext.anyMechanism();
        StringBuffer full;
        reply.getFullResponse(full);
        reply.lastLineContains("STARTTLS");
        replies++;
    }
    return 0;
}
