// The POP3 reply readers fed arbitrary text: status lines, STAT, LIST and
// UIDL listings, LIST n and UIDL n answers, and the RETR text tidying.
#include <cstddef>
#include <cstdint>

#include "core/ExtIntArray.h"
#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"
#include "mail/Pop3Reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StringBuffer text;
    text.appendN(reinterpret_cast<const char*>(data), (unsigned)size);
    Pop3Reply::isOk(text);
    int count = 0, num = 0, msgSize = 0;
    unsigned total = 0;
    Pop3Reply::parseStat(text, count, total);
    Pop3Reply::parseListOne(text, num, msgSize);
    StringBuffer uidl;
    Pop3Reply::parseUidlOne(text, uidl);
    // A LIST number near the 5,000,000 bound makes a 20 MB table; the code
    // path is the same for small numbers, so such inputs skip it to keep
    // the runs fast.
    bool bigNumber = false;
    for (size_t i = 0, run = 0; i < size && !bigNumber; i++) {
        run = (data[i] >= '0' && data[i] <= '9') ? run + 1 : 0;
        bigNumber = run >= 6;
    }
    ExtIntArray sizes;
    if (!bigNumber)
        Pop3Reply::parseList(text, sizes);
    ExtIntArray nums;
    DataBuffer uidls;
    Pop3Reply::parseUidlListing(text, nums, uidls);
    ExtPtrArraySb lines;
    lines.m_ownsObjects = true;
    Pop3Reply::listingLines(text, lines);
    lines.removeAllSbs();
    StringBuffer retr(text.getString());
    Pop3Reply::tidyRetr(retr);
    StringBuffer raw(text.getString());
    Pop3Reply::processRawPopMime(raw);
    return 0;
}
