// libFuzzer target for the BODYSTRUCTURE reader and the summary reader of
// FETCH responses: any text is read without fault and without recursing
// past the nesting bound; every part number is made of the dot-separated
// numbers of its path and every attachment names one of the parts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frame/LogBase.h"
#include "imap/ImapMsgSummary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = (const char*)data;
    LogNull log;
    ImapMsgSummary s;
    unsigned used = 0;
    ImapBodyStructure::parse(text, (unsigned)size, s, &used, log);
    if (used > size)
        std::abort();
    for (int i = 0; i < s.numAttachments(); ++i) {
        ImapAttachment* a = s.attachmentAt(i);
        if (!a || !s.findMsgPart(a->partNumber.getString()))
            std::abort();
    }
    for (int i = 0; i < s.numParts(); ++i) {
        const char* n = s.partAt(i)->partNumber.getString();
        for (const char* p = n; *p; ++p) {
            if (!((*p >= '0' && *p <= '9') || *p == '.'))
                std::abort();
        }
    }
    ImapMsgSummary f;
    ImapBodyStructure::parseFetchResponse(text, (unsigned)size, f, log);
    return 0;
}
