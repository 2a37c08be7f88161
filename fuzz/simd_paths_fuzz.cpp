// libFuzzer target for the vector UTF and base64 paths: the input is read
// as UTF-8 and as UTF-16LE under every error action and with invalid input
// shown as U+FFFD, and as base64 and
// base64url text, and encoded to base64 lined and unlined, once on the
// portable code and once on the fast paths; the two must agree byte for
// byte, else the target aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/CpuFeatures.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"

namespace {

std::string runAll(const uint8_t* p, unsigned n)
{
    std::string r;
    LogNull log;
    for (int action : {0, 2, 7, -1}) {
        for (int dir = 0; dir < 2; ++dir) {
            EncodingConvert ec;
            ec.setErrorAction(action < 0 ? 0 : action);
            ec.setReplaceInvalid(action < 0);
            DataBuffer out;
            bool ok = dir == 0 ? ec.EncConvert(65001, 1200, p, n, out, log) : ec.EncConvert(1200, 65001, p, n, out, log);
            r.append(ok ? "+" : "-").append((const char*)out.getData2(), out.getSize()).append("|");
        }
    }
    const char* text = reinterpret_cast<const char*>(p);
    for (int url = 0; url < 2; ++url) {
        unsigned len = 0;
        unsigned char* d = url ? ContentCoding::decodeModBase64(text, n, &len) : ContentCoding::decodeBase64(text, n, &len);
        r.append(std::to_string(len)).append(":").append((const char*)d, d ? len : 0).append("|");
        delete[] d;
    }
    StringBuffer sb;
    ContentCoding::encodeBase64_noCrLf(p, n, sb);
    ContentCoding cc;
    cc.setLineLength(10 + (n ? p[0] : 0));
    cc.encodeBase64(p, n, sb);
    r.append(sb.getString(), sb.getSize());
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16)) return 0;
    cpuSetPortable(true);
    const std::string portable = runAll(data, (unsigned)size);
    cpuSetPortable(false);
    const unsigned mask = cpuLimitFeatures(~(unsigned)(CPU_AVX512 | CPU_AVX512VBMI | CPU_AVX512VBMI2));
    const std::string avx2 = runAll(data, (unsigned)size);
    cpuLimitFeatures(mask);
    const std::string native = runAll(data, (unsigned)size);
    if (portable != avx2 || portable != native) abort();
    return 0;
}
