// Filter expressions fed arbitrary texts and evaluated against a small
// e-mail: tokens, parenthesis balancing, comparisons, like patterns and
// term lookups. Every input must end without a fault, in bounded time.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/DataBuffer.h"
#include "email/Email2.h"
#include "email/Expression.h"
#include "frame/LogBase.h"

namespace {

Email2* sample()
{
    static Email2* e = [] {
        LogNull log;
        Email2* m = Email2::createNewObject();
        m->setHeaderField("Subject", "Hello 42 world", log);
        m->setHeaderField("From", "News <news@example.com>", log);
        m->setHeaderField("X-Count", "-7", log);
        DataBuffer body;
        body.append("body text with *stars* and ?marks", 33);
        m->setBody(body, true, "text/plain", nullptr, nullptr, log);
        return m;
    }();
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    LogNull log;
    Expression x(text.c_str());
    x.evaluate(*sample(), log);
    return 0;
}
