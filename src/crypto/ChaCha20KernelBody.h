// The body of the ChaCha20 vector kernels, included by ChaCha20Ssse3.cpp,
// ChaCha20Avx2.cpp and ChaCha20Avx512.cpp after each defines CHACHA_TARGET
// and its vector type V of L 32-bit lanes:
//   T; L; add(a, b); xor_(a, b); rotl<n>(a); set1(w); laneIndex() (lane i
//   holds i); xorStore(x[16], in, out): the L blocks whose words x holds,
//   transposed to byte order and XORed with in into out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/ChaCha20Kernel.h"

#define CHACHA_INLINE CHACHA_TARGET inline __attribute__((always_inline))

namespace {

template <class V>
struct ChaChaRun {
    using T = typename V::T;

    CHACHA_INLINE static void quarter(T& a, T& b, T& c, T& d)
    {
        a = V::add(a, b);
        d = V::template rotl<16>(V::xor_(d, a));
        c = V::add(c, d);
        b = V::template rotl<12>(V::xor_(b, c));
        a = V::add(a, b);
        d = V::template rotl<8>(V::xor_(d, a));
        c = V::add(c, d);
        b = V::template rotl<7>(V::xor_(b, c));
    }

    CHACHA_TARGET static void blocks(const uint32_t state[16], const unsigned char* in, unsigned char* out,
                                     size_t groups)
    {
        T s[16];
        for (int i = 0; i < 16; ++i)
            s[i] = V::set1(state[i]);
        s[12] = V::add(s[12], V::laneIndex());
        const T step = V::set1((uint32_t)V::L);
        for (; groups; --groups, in += 64 * V::L, out += 64 * V::L) {
            T x[16];
            for (int i = 0; i < 16; ++i)
                x[i] = s[i];
            for (int r = 0; r < 10; ++r) {
                quarter(x[0], x[4], x[8], x[12]);
                quarter(x[1], x[5], x[9], x[13]);
                quarter(x[2], x[6], x[10], x[14]);
                quarter(x[3], x[7], x[11], x[15]);
                quarter(x[0], x[5], x[10], x[15]);
                quarter(x[1], x[6], x[11], x[12]);
                quarter(x[2], x[7], x[8], x[13]);
                quarter(x[3], x[4], x[9], x[14]);
            }
            for (int i = 0; i < 16; ++i)
                x[i] = V::add(x[i], s[i]);
            V::xorStore(x, in, out);
            s[12] = V::add(s[12], step);
        }
    }
};

}  // namespace
