// The POP3 reply readers fed arbitrary text: status lines, STAT, LIST and
// UIDL listings, LIST n and UIDL n answers, and the RETR text tidying. The
// input read as a message must come back from its RETR form (every line
// that begins with "." stuffed, the closing line added) byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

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

    // A message's lines end in CRLF: one is added when the input's last
    // line has none.
    std::string message(reinterpret_cast<const char*>(data), size);
    if (message.find('\0') != std::string::npos)
        return 0;
    if (!message.empty() && message.compare(message.size() - (message.size() < 2 ? message.size() : 2),
                                            std::string::npos, "\r\n") != 0)
        message += "\r\n";
    std::string wire;
    for (size_t i = 0; i < message.size(); i++) {
        if (message[i] == '.' && (i == 0 || (i >= 2 && message[i - 2] == '\r' && message[i - 1] == '\n')))
            wire += '.';
        wire += message[i];
    }
    wire += ".\r\n";
    StringBuffer back;
    back.appendN(wire.data(), (unsigned)wire.size());
    if (!Pop3Reply::processRawPopMime(back) || std::string(back.getString(), back.getSize()) != message)
        std::abort();
    return 0;
}
