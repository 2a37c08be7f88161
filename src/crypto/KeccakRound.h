// One Keccak-f[1600] round over the lanes A0..A24 (lane x + 5y), written
// once for every lane type: the including file defines KECCAK_XOR(a, b),
// KECCAK_ROL(a, n) (0 < n < 64), KECCAK_CHI(a, b, c) = a ^ (~b & c) and
// KECCAK_XOR5, and declares the lanes and the temporaries C0..C4, D0..D4,
// B0..B24 of that type. KECCAK_ROUND(rc) runs theta, rho, pi and chi and
// folds the round constant rc into lane 0 (iota).
#pragma once

// Theta, rho and pi: the lanes A into B.
#define KECCAK_THETA_RHO_PI() \
    do { \
        C0 = KECCAK_XOR5(A0, A5, A10, A15, A20); \
        C1 = KECCAK_XOR5(A1, A6, A11, A16, A21); \
        C2 = KECCAK_XOR5(A2, A7, A12, A17, A22); \
        C3 = KECCAK_XOR5(A3, A8, A13, A18, A23); \
        C4 = KECCAK_XOR5(A4, A9, A14, A19, A24); \
        D0 = KECCAK_XOR(C4, KECCAK_ROL(C1, 1)); \
        D1 = KECCAK_XOR(C0, KECCAK_ROL(C2, 1)); \
        D2 = KECCAK_XOR(C1, KECCAK_ROL(C3, 1)); \
        D3 = KECCAK_XOR(C2, KECCAK_ROL(C4, 1)); \
        D4 = KECCAK_XOR(C3, KECCAK_ROL(C0, 1)); \
        B0 = KECCAK_XOR(A0, D0); \
        B10 = KECCAK_ROL(KECCAK_XOR(A1, D1), 1); \
        B20 = KECCAK_ROL(KECCAK_XOR(A2, D2), 62); \
        B5 = KECCAK_ROL(KECCAK_XOR(A3, D3), 28); \
        B15 = KECCAK_ROL(KECCAK_XOR(A4, D4), 27); \
        B16 = KECCAK_ROL(KECCAK_XOR(A5, D0), 36); \
        B1 = KECCAK_ROL(KECCAK_XOR(A6, D1), 44); \
        B11 = KECCAK_ROL(KECCAK_XOR(A7, D2), 6); \
        B21 = KECCAK_ROL(KECCAK_XOR(A8, D3), 55); \
        B6 = KECCAK_ROL(KECCAK_XOR(A9, D4), 20); \
        B7 = KECCAK_ROL(KECCAK_XOR(A10, D0), 3); \
        B17 = KECCAK_ROL(KECCAK_XOR(A11, D1), 10); \
        B2 = KECCAK_ROL(KECCAK_XOR(A12, D2), 43); \
        B12 = KECCAK_ROL(KECCAK_XOR(A13, D3), 25); \
        B22 = KECCAK_ROL(KECCAK_XOR(A14, D4), 39); \
        B23 = KECCAK_ROL(KECCAK_XOR(A15, D0), 41); \
        B8 = KECCAK_ROL(KECCAK_XOR(A16, D1), 45); \
        B18 = KECCAK_ROL(KECCAK_XOR(A17, D2), 15); \
        B3 = KECCAK_ROL(KECCAK_XOR(A18, D3), 21); \
        B13 = KECCAK_ROL(KECCAK_XOR(A19, D4), 8); \
        B14 = KECCAK_ROL(KECCAK_XOR(A20, D0), 18); \
        B24 = KECCAK_ROL(KECCAK_XOR(A21, D1), 2); \
        B9 = KECCAK_ROL(KECCAK_XOR(A22, D2), 61); \
        B19 = KECCAK_ROL(KECCAK_XOR(A23, D3), 56); \
        B4 = KECCAK_ROL(KECCAK_XOR(A24, D4), 14); \
    } while (0)

#define KECCAK_ROUND(rc) \
    do { \
        KECCAK_THETA_RHO_PI(); \
        A0 = KECCAK_CHI(B0, B1, B2); \
        A1 = KECCAK_CHI(B1, B2, B3); \
        A2 = KECCAK_CHI(B2, B3, B4); \
        A3 = KECCAK_CHI(B3, B4, B0); \
        A4 = KECCAK_CHI(B4, B0, B1); \
        A5 = KECCAK_CHI(B5, B6, B7); \
        A6 = KECCAK_CHI(B6, B7, B8); \
        A7 = KECCAK_CHI(B7, B8, B9); \
        A8 = KECCAK_CHI(B8, B9, B5); \
        A9 = KECCAK_CHI(B9, B5, B6); \
        A10 = KECCAK_CHI(B10, B11, B12); \
        A11 = KECCAK_CHI(B11, B12, B13); \
        A12 = KECCAK_CHI(B12, B13, B14); \
        A13 = KECCAK_CHI(B13, B14, B10); \
        A14 = KECCAK_CHI(B14, B10, B11); \
        A15 = KECCAK_CHI(B15, B16, B17); \
        A16 = KECCAK_CHI(B16, B17, B18); \
        A17 = KECCAK_CHI(B17, B18, B19); \
        A18 = KECCAK_CHI(B18, B19, B15); \
        A19 = KECCAK_CHI(B19, B15, B16); \
        A20 = KECCAK_CHI(B20, B21, B22); \
        A21 = KECCAK_CHI(B21, B22, B23); \
        A22 = KECCAK_CHI(B22, B23, B24); \
        A23 = KECCAK_CHI(B23, B24, B20); \
        A24 = KECCAK_CHI(B24, B20, B21); \
        A0 = KECCAK_XOR(A0, rc); \
    } while (0)

// The same round on 64-bit integers with lanes 1, 2, 8, 12, 17 and 20
// held complemented (the caller complements them before the first round
// and after the last): chi then needs one NOT a plane instead of five.
#define KECCAK_ROUND_COMPLEMENTED(rc) \
    do { \
        KECCAK_THETA_RHO_PI(); \
        A0 = B0 ^ (B1 | B2); \
        A1 = B1 ^ (~B2 | B3); \
        A2 = B2 ^ (B3 & B4); \
        A3 = B3 ^ (B4 | B0); \
        A4 = B4 ^ (B0 & B1); \
        A5 = B5 ^ (B6 | B7); \
        A6 = B6 ^ (B7 & B8); \
        A7 = B7 ^ (B8 | ~B9); \
        A8 = B8 ^ (B9 | B5); \
        A9 = B9 ^ (B5 & B6); \
        A10 = B10 ^ (B11 | B12); \
        A11 = B11 ^ (B12 & B13); \
        A12 = B12 ^ (~B13 & B14); \
        A13 = ~B13 ^ (B14 | B10); \
        A14 = B14 ^ (B10 & B11); \
        A15 = B15 ^ (B16 & B17); \
        A16 = B16 ^ (B17 | B18); \
        A17 = B17 ^ (~B18 | B19); \
        A18 = ~B18 ^ (B19 & B15); \
        A19 = B19 ^ (B15 | B16); \
        A20 = B20 ^ (~B21 & B22); \
        A21 = ~B21 ^ (B22 | B23); \
        A22 = B22 ^ (B23 & B24); \
        A23 = B23 ^ (B24 | B20); \
        A24 = B24 ^ (B20 & B21); \
        A0 = A0 ^ (rc); \
    } while (0)
