// The DNS reply parser fed arbitrary messages, and the MX and TXT readers
// and the owner check (with its CNAME chain) run over whatever it parsed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "net/DnsResponse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DnsResponse r;
    LogNull log;
    r.loadResponse(data, (unsigned)size, log);
    // Whose answers they are when "a.test" was asked (the seeds name it).
    std::vector<std::string> owners;
    r.ownersFor("a.test", owners);
    for (int i = 0; i < r.numAnswers() && i < 64; ++i) {
        r.answerOwnedBy(i, owners);
        unsigned pref = 0;
        StringBuffer host, txt;
        r.getMxInfo(i, pref, host, log);
        r.getTxtInfo(i, txt, log);
        r.getAnswerRrType(i);
    }
    return 0;
}
