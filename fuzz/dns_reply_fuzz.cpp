// The DNS reply parser fed arbitrary messages, and the MX and TXT readers
// run over whatever it parsed.
#include <cstddef>
#include <cstdint>

#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "net/DnsResponse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DnsResponse r;
    LogNull log;
    r.loadResponse(data, (unsigned)size, log);
    for (int i = 0; i < r.numAnswers() && i < 64; ++i) {
        unsigned pref = 0;
        StringBuffer host, txt;
        r.getMxInfo(i, pref, host, log);
        r.getTxtInfo(i, txt, log);
        r.getAnswerRrType(i);
    }
    return 0;
}
