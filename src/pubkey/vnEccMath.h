// Point arithmetic on one named curve: Jacobian coordinates held in
// Montgomery form modulo p (one inversion per multiplication, in the map
// back to affine), the a = -3 doubling for the NIST curves, a fixed-window
// table of multiples of the base point built once per process, and 4-bit
// windows over precomputed multiples for any other point. Points enter and
// leave affine with plain coordinates; z = 0 is the point at infinity.
#pragma once

#include <memory>
#include <vector>

#include "pubkey/VornMp.h"

class _vnEccPoint;

class _vnEccMath {
public:
    // The shared context of a canonical curve name; null for an unknown one.
    // Built on first use, read-only afterwards (any thread).
    static const _vnEccMath* forCurve(const char* canonicalName);

    // R = d * G (the base point), affine; false for d = 0 mod n (infinity)
    // or when an operation fails.
    bool mulBase(const mp_int& d, _vnEccPoint& R) const;
    // R = d * P for an affine P; false when the result is infinity.
    bool mulPoint(const mp_int& d, const _vnEccPoint& P, _vnEccPoint& R) const;
    // R = a*A + b*B (Shamir: the doublings shared, interleaved 2-bit digits);
    // A may be the base point. False when the result is infinity.
    bool mul2(const mp_int& a, const _vnEccPoint& A, const mp_int& b, const _vnEccPoint& B, _vnEccPoint& R) const;
    // y^2 = x^3 + ax + b with 0 <= x, y < p.
    bool isOnCurve(const _vnEccPoint& P) const;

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
    struct Affine {
        _vnMpInt x;
        _vnMpInt y;
    };
    using Points = std::vector<std::unique_ptr<_vnEccPoint>>;
    using Affines = std::vector<std::unique_ptr<Affine>>;
    bool fmul(const mp_int& a, const mp_int& b, mp_int& r) const;
    bool fsqr(const mp_int& a, mp_int& r) const;
    bool fadd(const mp_int& a, const mp_int& b, mp_int& r) const;
    bool fsub(const mp_int& a, const mp_int& b, mp_int& r) const;
    bool fhalf(const mp_int& a, mp_int& r) const;
    // Affine copies of Jacobian points (one inversion for all of them).
    bool normalize(const Points& pts, Affines& out) const;
    bool buildBaseTable();
    bool precompute(const _vnEccPoint& P, Affines& table) const;
    bool setFromAffine(const Affine& a, _vnEccPoint& R) const;
    bool scalarDigits(const mp_int& d, int bitsPerDigit, std::vector<unsigned>& digits) const;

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
    // m_base[w * kBaseDigits + (j - 1)] = j * 2^(kBaseBits * w) * G.
    static constexpr int kBaseBits = 5;
    static constexpr unsigned kBaseDigits = (1u << kBaseBits) - 1;
    int m_baseWindows;
    Affines m_base;
};
