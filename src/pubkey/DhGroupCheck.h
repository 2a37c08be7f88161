// What can be known of a Diffie-Hellman prime a peer sends: whether it is
// one of the published groups (the MODP groups of RFC 3526, the ffdhe
// groups of RFC 7919), and whether any other is prime. A prime test of a
// large number costs a few hundred modular exponentiations' worth of time,
// so its answer is remembered for the life of the process: a peer that
// comes back with the same group pays nothing more. Thread safe; the
// memory is a fixed table.
#pragma once

#include <tommath.h>

class DhGroupCheck {
public:
    enum Result { kPrime, kComposite, kFailed };

    // Miller-Rabin bases drawn per number: a composite passes one random
    // base with a probability below 1/4, so all of them with less than
    // 2^-80.
    static const int kRounds = 40;
    // How many tested numbers are remembered; the oldest gives way.
    static const int kRemembered = 32;

    // p (unsigned big-endian, leading zeros allowed) is the prime of an
    // RFC 3526 or RFC 7919 group.
    static bool isKnownGroup(const unsigned char* p, unsigned n);

    // Whether p is prime: a known group at once, any other number from
    // what was remembered or by testing it (trial division, then kRounds
    // Miller-Rabin bases from the process random source). tested, when
    // given, says whether this call ran the test. kFailed when the random
    // source or the arithmetic failed; that is not remembered.
    static Result checkPrime(const unsigned char* p, unsigned n, bool* tested = nullptr);

    // The test itself, nothing remembered: for a number of at least 5.
    static Result millerRabin(const mp_int& n);
};
