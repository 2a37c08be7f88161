// Point arithmetic on one named curve. The scalar multiplications and the
// curve check run on the fixed-width engine (vnEccFast.h); beside it stays
// the general layer over LibTomMath integers: Jacobian coordinates in
// Montgomery form modulo p, the a = -3 doubling for the NIST curves, points
// in and out of that form. Points enter and leave affine with plain
// coordinates; z = 0 is the point at infinity.
#pragma once

#include <memory>
#include <vector>

#include "pubkey/VornMp.h"
#include "pubkey/vnEccFast.h"

class _vnEccPoint;

class _vnEccMath {
public:
    // The shared context of a canonical curve name; null for an unknown one.
    // Built on first use, read-only afterwards (any thread).
    static const _vnEccMath* forCurve(const char* canonicalName);

    // R = d * G (the base point), affine; false for d = 0 mod n (infinity)
    // or when an operation fails. Its time does not follow d's digits, nor
    // that of mulPoint.
    bool mulBase(const mp_int& d, _vnEccPoint& R) const;
    // R = d * P for an affine P; false when the result is infinity.
    bool mulPoint(const mp_int& d, const _vnEccPoint& P, _vnEccPoint& R) const;
    // R = a*A + b*B; A may be the base point. False when the result is
    // infinity. For public scalars (a signature check): its time follows
    // their digits.
    bool mul2(const mp_int& a, const _vnEccPoint& A, const mp_int& b, const _vnEccPoint& B, _vnEccPoint& R) const;
    // Whether a*A + b*B has x = r mod n (see vnEccFast.h).
    bool mul2MatchesX(const mp_int& a, const _vnEccPoint& A, const mp_int& b, const _vnEccPoint& B, const mp_int& r,
                      bool& match) const;
    // y^2 = x^3 + ax + b with 0 <= x, y < p.
    bool isOnCurve(const _vnEccPoint& P) const;
    // k^-1 mod n for 0 < k < n in a time that does not follow k.
    bool invOrder(const mp_int& k, mp_int& out) const;
    // a b mod n; s = k^-1 (e + r d) mod n (see vnEccFast.h).
    bool mulOrder(const mp_int& a, const mp_int& b, mp_int& out) const;
    bool signScalar(const mp_int& k, const mp_int& e, const mp_int& r, const mp_int& d, mp_int& s) const;

    // ---- the Jacobian Montgomery layer (points in and out in that form) ----
    bool toMont(const mp_int& a, mp_int& r) const;
    bool fromMont(const mp_int& a, mp_int& r) const;
    bool pointToMont(const _vnEccPoint& P, _vnEccPoint& R) const;
    int pointDouble(const _vnEccPoint& P, _vnEccPoint& R) const;
    // Q affine in Montgomery form (z ignored) when qAffine.
    int pointAdd(const _vnEccPoint& P, const _vnEccPoint& Q, _vnEccPoint& R, bool qAffine) const;
    // Jacobian Montgomery to affine plain; false for infinity.
    bool mapPointBack(_vnEccPoint& P) const;

    const mp_int& prime() const { return m_p; }
    const mp_int& order() const { return m_n; }
    const mp_int& gx() const { return m_gx; }
    const mp_int& gy() const { return m_gy; }
    mp_digit rho() const { return m_rho; }
    bool aIsMinus3() const { return m_aMinus3; }
    int orderBits() const { return m_orderBits; }

    _vnEccMath(const char* p, const char* b, const char* n, const char* gx, const char* gy, bool aMinus3);
    ~_vnEccMath();
    _vnEccMath(const _vnEccMath&) = delete;
    _vnEccMath& operator=(const _vnEccMath&) = delete;
    bool ok() const { return m_ok; }

private:
    bool fmul(const mp_int& a, const mp_int& b, mp_int& r) const;
    bool fsqr(const mp_int& a, mp_int& r) const;
    bool fadd(const mp_int& a, const mp_int& b, mp_int& r) const;
    bool fsub(const mp_int& a, const mp_int& b, mp_int& r) const;
    bool fhalf(const mp_int& a, mp_int& r) const;

    bool m_ok;
    bool m_aMinus3;
    int m_orderBits;
    mp_digit m_rho;
    _vnMpInt m_p;
    _vnMpInt m_n;
    _vnMpInt m_b;
    _vnMpInt m_gx;
    _vnMpInt m_gy;
    // R mod p and R^2 mod p for R the Montgomery radix.
    _vnMpInt m_one;
    _vnMpInt m_r2;
    _vnMpInt m_bMont;
    std::unique_ptr<_vnEccFast> m_fast;
};
