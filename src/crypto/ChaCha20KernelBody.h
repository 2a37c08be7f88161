// The body of the ChaCha20 vector kernels, included by ChaCha20Ssse3.cpp,
// ChaCha20Avx.cpp, ChaCha20Avx2.cpp and ChaCha20Avx512.cpp after each
// defines CHACHA_TARGET and its vector type V of L 32-bit lanes:
//   T; L; add(a, b); xor_(a, b); rotl<n>(a); set1(w); laneIndex() (lane i
//   holds i); xorStore(x[16], in, out): the L blocks whose words x holds,
//   transposed to byte order and XORed with in into out; kPairs: the
//   quarter rounds two at a time (for sixteen registers) or one by one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/ChaCha20Kernel.h"
#include "crypto/Poly1305Kernel.h"
#include "crypto/Poly1305Scalar.h"

#define CHACHA_INLINE CHACHA_TARGET inline __attribute__((always_inline))
// Loops over registers unrolled in full, so the registers stay registers.
#define CHACHA_UNROLL _Pragma("GCC unroll 16")

namespace {

// Poly1305 in 64-bit limbs, one block a step, in the integer registers.
struct ScalarMac {
    static constexpr int kBlocks = 1;
    uint64_t h[3], r0, r1, s1;

    CHACHA_INLINE void begin(const Poly1305State& st)
    {
        h[0] = st.h[0];
        h[1] = st.h[1];
        h[2] = st.h[2];
        r0 = st.r[0];
        r1 = st.r[1];
        s1 = r1 + (r1 >> 2);
    }
    CHACHA_INLINE void step(const unsigned char* p, bool) { poly1305Block(h[0], h[1], h[2], r0, r1, s1, p, 1); }
    CHACHA_INLINE void end(Poly1305State& st) const
    {
        st.h[0] = h[0];
        st.h[1] = h[1];
        st.h[2] = h[2];
    }
};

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

    // Two quarter rounds side by side, a step of each in turn: eight words
    // in use at a time, so that the rest may wait in memory.
    CHACHA_INLINE static void quarters2(T& a0, T& b0, T& c0, T& d0, T& a1, T& b1, T& c1, T& d1)
    {
        a0 = V::add(a0, b0);
        a1 = V::add(a1, b1);
        d0 = V::template rotl<16>(V::xor_(d0, a0));
        d1 = V::template rotl<16>(V::xor_(d1, a1));
        c0 = V::add(c0, d0);
        c1 = V::add(c1, d1);
        b0 = V::template rotl<12>(V::xor_(b0, c0));
        b1 = V::template rotl<12>(V::xor_(b1, c1));
        a0 = V::add(a0, b0);
        a1 = V::add(a1, b1);
        d0 = V::template rotl<8>(V::xor_(d0, a0));
        d1 = V::template rotl<8>(V::xor_(d1, a1));
        c0 = V::add(c0, d0);
        c1 = V::add(c1, d1);
        b0 = V::template rotl<7>(V::xor_(b0, c0));
        b1 = V::template rotl<7>(V::xor_(b1, c1));
    }

    // The double rounds of one group; between them the hashing of the
    // group's mac blocks at hp (none when hp is null), a tenth after each,
    // on units the rounds leave idle. final marks the message's last group.
    template <class Mac>
    CHACHA_INLINE static void rounds(T* x, const unsigned char* hp, Mac& mac, bool final)
    {
        constexpr int kSteps = 4 * V::L / Mac::kBlocks;
        for (int r = 0; r < 10; ++r) {
            if (V::kPairs) {
                quarters2(x[0], x[4], x[8], x[12], x[1], x[5], x[9], x[13]);
                quarters2(x[2], x[6], x[10], x[14], x[3], x[7], x[11], x[15]);
                quarters2(x[0], x[5], x[10], x[15], x[1], x[6], x[11], x[12]);
                quarters2(x[2], x[7], x[8], x[13], x[3], x[4], x[9], x[14]);
            } else {
                quarter(x[0], x[4], x[8], x[12]);
                quarter(x[1], x[5], x[9], x[13]);
                quarter(x[2], x[6], x[10], x[14]);
                quarter(x[3], x[7], x[11], x[15]);
                quarter(x[0], x[5], x[10], x[15]);
                quarter(x[1], x[6], x[11], x[12]);
                quarter(x[2], x[7], x[8], x[13]);
                quarter(x[3], x[4], x[9], x[14]);
            }
            if (hp)
                for (int k = r * kSteps / 10; k < (r + 1) * kSteps / 10; ++k)
                    mac.step(hp + 16 * Mac::kBlocks * k, final && k == kSteps - 1);
        }
    }

    // groups * L blocks; with a mac, the cipher text is hashed too: when
    // sealing, each group's output during the next group's rounds (the
    // last one after them); when opening, each group's input during its
    // own rounds, before its plaintext is stored.
    template <class Mac, bool Hash, bool Sealing>
    CHACHA_INLINE static void run(const uint32_t state[16], const unsigned char* in, unsigned char* out,
                                  size_t groups, Poly1305State* st)
    {
        Mac mac;
        if (Hash)
            mac.begin(*st);
        // Only the counters live in a register between groups; the other
        // words are broadcast from the state where they are needed, which
        // leaves the registers to the sixteen words of the rounds.
        T counters = V::add(V::set1(state[12]), V::laneIndex());
        const T step = V::set1((uint32_t)V::L);
        const unsigned char* previous = nullptr;
        for (; groups; --groups, in += 64 * V::L, out += 64 * V::L) {
            T x[16];
            CHACHA_UNROLL
            for (int i = 0; i < 16; ++i)
                x[i] = i == 12 ? counters : V::set1(state[i]);
            rounds(x, Hash ? (Sealing ? previous : in) : nullptr, mac, !Sealing && groups == 1);
            CHACHA_UNROLL
            for (int i = 0; i < 16; ++i)
                x[i] = V::add(x[i], i == 12 ? counters : V::set1(state[i]));
            V::xorStore(x, in, out);
            counters = V::add(counters, step);
            previous = out;
        }
        if (Hash) {
            constexpr int kSteps = 4 * V::L / Mac::kBlocks;
            if (Sealing && previous)
                for (int k = 0; k < kSteps; ++k)
                    mac.step(previous + 16 * Mac::kBlocks * k, k == kSteps - 1);
            mac.end(*st);
        }
    }

    CHACHA_TARGET static void blocks(const uint32_t state[16], const unsigned char* in, unsigned char* out,
                                     size_t groups)
    {
        run<ScalarMac, false, false>(state, in, out, groups, nullptr);
    }
    template <class Mac>
    CHACHA_TARGET static void blocksSeal(const uint32_t state[16], const unsigned char* in, unsigned char* out,
                                         size_t groups, Poly1305State& mac)
    {
        run<Mac, true, true>(state, in, out, groups, &mac);
    }
    template <class Mac>
    CHACHA_TARGET static void blocksOpen(const uint32_t state[16], const unsigned char* in, unsigned char* out,
                                         size_t groups, Poly1305State& mac)
    {
        run<Mac, true, false>(state, in, out, groups, &mac);
    }
};

}  // namespace
