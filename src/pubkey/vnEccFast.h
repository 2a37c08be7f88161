// Scalar multiplication on one named curve over fixed-width field
// arithmetic: elements of 4, 6 or 9 64-bit words in Montgomery form, so a
// field product is a few dozen word multiplications with no allocation, where
// a general big-number library spends most of its time on sizes, signs and
// memory. Jacobian coordinates with the a = -3 (or a = 0) doubling, a
// comb of multiples of the base point read by signed 6-bit digits, signed
// 5-bit windows for any other point (width-5 NAF digits when the scalar is
// public), and one
// inversion per result (division steps for four words and for P-521, else
// Fermat). The scalar multiplications that take a
// secret (d G, d P) read their tables by a scan of every entry and do the
// same additions whatever the digits, so their time does not follow the
// scalar's digits: no branch and no table index depends on a secret (every
// entry is read and masked; the exceptional sums the formulas cannot take
// are argued away, or handled by mask, at accumulate() in vnEccFast.cpp).
// Fast paths, off when the portable code is forced (the tests run both):
// the 4-word product, square, sum and difference in assembly with BMI2/ADX
// (vnEccField4.h), P-521 in 58-bit limbs with its order's Montgomery
// products in the same limbs (vnEccField521.h), the inverses of four and
// nine words by division steps (vnEccInverse4.h). Numbers enter and leave as LibTomMath integers;
// points as affine plain coordinates.
#pragma once

#include <memory>

#include <tommath.h>

class _vnEccPoint;

class _vnEccFast {
public:
    virtual ~_vnEccFast() {}

    // The engine of the curve y^2 = x^3 + a x + b (a = -3 or 0) over the
    // prime p with base point (gx, gy) of order n; null when p has more than
    // 576 bits or memory fails.
    static std::unique_ptr<_vnEccFast> create(const mp_int& p, const mp_int& b, const mp_int& n, const mp_int& gx,
                                              const mp_int& gy, bool aMinus3);

    // R = d G, affine; false when d = 0 mod n.
    virtual bool mulBase(const mp_int& d, _vnEccPoint& R) const = 0;
    // R = d P for an affine point P of the group; false for infinity.
    virtual bool mulPoint(const mp_int& d, const _vnEccPoint& P, _vnEccPoint& R) const = 0;
    // R = a A + b B (A may be the base point); false for infinity. For
    // public scalars only (a signature check): its time follows the digits.
    virtual bool mul2(const mp_int& a, const _vnEccPoint& A, const mp_int& b, const _vnEccPoint& B,
                      _vnEccPoint& R) const = 0;
    // Whether a A + b B has the x coordinate r mod n (an ECDSA check, r < n):
    // its Jacobian X against r Z^2 and (r + n) Z^2, no inversion. match is
    // false for infinity; false only for r out of range or memory.
    virtual bool mul2MatchesX(const mp_int& a, const _vnEccPoint& A, const mp_int& b, const _vnEccPoint& B,
                              const mp_int& r, bool& match) const = 0;
    // y^2 = x^3 + a x + b with 0 <= x, y < p.
    virtual bool isOnCurve(const _vnEccPoint& P) const = 0;
    // out = k^-1 mod n for 0 < k < n, in a Montgomery field of n by the
    // field's inverse: a fixed sequence of steps, so a signing nonce's
    // inverse takes the same time whatever the nonce. False for k outside
    // that range.
    virtual bool invOrder(const mp_int& k, mp_int& out) const = 0;
    // out = a b mod n for 0 <= a, b < 2^(64 words): two Montgomery products
    // of n, where a general division would take most of a signature's
    // bookkeeping. False for a negative or a longer number.
    virtual bool mulOrder(const mp_int& a, const mp_int& b, mp_int& out) const = 0;
    // The ECDSA s = k^-1 (e + r d) mod n, for 0 < k < n, 0 <= r, d < n and e
    // below 2^(64 words); a fixed sequence of products, as invOrder.
    virtual bool signScalar(const mp_int& k, const mp_int& e, const mp_int& r, const mp_int& d,
                            mp_int& s) const = 0;
};
