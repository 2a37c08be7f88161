// libFuzzer target for the charset converter.
//
// Any input goes through the readers and writers with several error actions
// (it must never crash or read out of bounds); input that is well-formed
// UTF-8 must come back unchanged from UTF-8 -> UTF-16 -> UTF-8, and from
// UTF-8 -> UTF-32 -> UTF-8 (characters above U+FFFF included).
//
// Build (not part of the CMake build), from the repository root:
//   clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc \
//     fuzz/charset_fuzz.cpp src/encoding/*.cpp -Lbuild/<dir>/src -lvorn \
//     -Wl,-rpath,$PWD/build/<dir>/src -o charset_fuzz
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/DataBuffer.h"
#include "encoding/EncodingConvert.h"
#include "encoding/Utf.h"
#include "frame/LogBase.h"

namespace {

// Well-formed UTF-8 in the strict sense (no surrogates, no overlongs, at
// most U+10FFFF), written out independently of the library.
bool isStrictUtf8(const uint8_t* p, size_t n)
{
    size_t i = 0;
    while (i < n) {
        uint8_t c = p[i];
        size_t len;
        uint8_t lo = 0x80, hi = 0xBF;
        if (c < 0x80) len = 1;
        else if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else return false;
        if (i + len > n) return false;
        if (len > 1 && (p[i + 1] < lo || p[i + 1] > hi)) return false;
        for (size_t k = 2; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
        }
        i += len;
    }
    return true;
}

bool convert(int from, int to, const uint8_t* p, size_t n, DataBuffer& out, int action = 0)
{
    EncodingConvert ec;
    ec.setErrorAction(action);
    static const unsigned char def[] = {'?'};
    ec.setDefBytes(def, 1);
    if (action == 6) ec.setAltDestCodepage(65001);
    LogNull log;
    return ec.EncConvert(from, to, p, (unsigned)n, out, log);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;

    // Robustness: every reader and writer, several error actions.
    static const int kPairs[][2] = {
        {65001, 1200}, {1200, 65001}, {1201, 65001}, {65005, 65001}, {65006, 1200}, {65000, 65001},
        {65001, 65000}, {65001, 65005}, {1200, 65006}, {65001, 1252}, {1252, 65001}, {1200, 28591},
        {20127, 1200}, {1200, 20127}, {65001, 1201}, {65005, 1252}};
    static const int kActions[] = {0, 1, 2, 6, 7, 8};
    unsigned pick = size ? data[0] : 0;
    for (const auto& pr : kPairs) {
        DataBuffer out;
        convert(pr[0], pr[1], data, size, out, kActions[pick % 6]);
        pick = pick / 3 + 1;
    }
    {
        DataBuffer in, out;
        in.append(data, (unsigned)size);
        Utf::ImapUtf7ToUtf16_xe(in, out);
        DataBuffer enc;
        Utf::ImapUtf16XEToUtf7(in, enc);
        char* safe = static_cast<char*>(malloc(size + 1));
        if (safe) {
            safe[0] = 0;  // nothing is written for empty input
            Utf::toObjcSafeUtf8(reinterpret_cast<const char*>(data), (unsigned)size, safe);
            if (!isStrictUtf8(reinterpret_cast<const uint8_t*>(safe), strlen(safe))) abort();
            free(safe);
        }
    }

    // Identity on well-formed UTF-8, with the two things the converter drops
    // by design: a leading byte-order mark (read by each of the two steps)
    // and, in UTF-8 written from UTF-16, U+0000.
    if (!isStrictUtf8(data, size)) return 0;
    const uint8_t* body = data;
    size_t bodyLen = size;
    for (int step = 0; step < 2; ++step) {
        if (bodyLen >= 3 && body[0] == 0xEF && body[1] == 0xBB && body[2] == 0xBF) {
            body += 3;
            bodyLen -= 3;
        }
    }
    std::vector<uint8_t> noNul;
    for (size_t i = 0; i < bodyLen; ++i) {
        if (body[i]) noNul.push_back(body[i]);
    }
    DataBuffer u16, back, u32, back32;
    if (!convert(65001, 1200, data, size, u16)) abort();
    if (!convert(1200, 65001, u16.getData2(), u16.getSize(), back)) abort();
    if (back.getSize() != noNul.size() || (back.getSize() && memcmp(back.getData2(), noNul.data(), noNul.size())))
        abort();
    if (!convert(65001, 65005, data, size, u32)) abort();
    if (u32.getSize() % 4 != 0) abort();
    if (!convert(65005, 65001, u32.getData2(), u32.getSize(), back32)) abort();
    if (back32.getSize() != bodyLen || (bodyLen && memcmp(back32.getData2(), body, bodyLen) != 0)) abort();
    return 0;
}
