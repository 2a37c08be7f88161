// The powers of zeta = 17 that ML-KEM's transforms multiply by, in the
// order FIPS 203 reads them (bit-reversed exponents), times 2^16 mod q for
// the Montgomery products and centred in (-q/2, q/2]; made at compile time.
#pragma once

#include <cstdint>

struct MlKemZetas {
    int16_t z[128];
    constexpr MlKemZetas() : z()
    {
        for (int i = 0; i < 128; ++i) {
            int rev = 0;
            for (int b = 0; b < 7; ++b)
                rev |= ((i >> b) & 1) << (6 - b);
            int32_t v = 65536 % 3329;
            for (int e = 0; e < rev; ++e)
                v = v * 17 % 3329;
            z[i] = (int16_t)(v > 3329 / 2 ? v - 3329 : v);
        }
    }
};

constexpr MlKemZetas kMlKemZetas;
