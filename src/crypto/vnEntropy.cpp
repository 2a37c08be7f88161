#include "crypto/vnEntropy.h"

#include <cstdio>

#include "frame/LogBase.h"

const char* _vnEntropy::devicePath = "/dev/urandom";

bool _vnEntropy::getEntropy(int n, bool /*flag*/, unsigned char* buf, LogBase& log)
{
    if (n < 0 || !buf) return false;
    LogContextExitor ctx(log, "getEntropy");
    FILE* f = std::fopen(devicePath ? devicePath : "/dev/urandom", "rbe");
    if (!f) return false;
    // Unbuffered, so no random bytes linger in a stdio buffer.
    std::setvbuf(f, nullptr, _IONBF, 0);
    const bool ok = std::fread(buf, static_cast<size_t>(n), 1, f) == 1;
    std::fclose(f);
    return ok;
}
