// Byte strings for table-driven tests: made from hex or text, joined, and
// shown as hex in failure messages.
#pragma once

#include <string>
#include <vector>

#include "VornTestSupport.h"

namespace testbytes {

using Bytes = std::vector<unsigned char>;

inline Bytes H(const std::string& hex) { return vorntest::fromHex(hex); }
inline Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline std::string hex(const Bytes& b) { return vorntest::toHex(b); }
inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace testbytes
