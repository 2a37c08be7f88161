/*
 * Does the arithmetic of one elliptic curve in two layers. The constructor reads the hex
 * parameters, derives the Montgomery constants from p and last builds the fixed-width engine, to
 * which scalar multiplication, the curve check and the arithmetic modulo the order are handed. The
 * general layer stacks small field helpers under pointDouble and pointAdd; coordinates go in
 * through pointToMont and come out through mapPointBack. The helpers need operands in [0, p) and
 * keep their results there. No method changes the members after construction, so ok() settles once
 * whether the object can be used.
 */
#include "pubkey/vnEccMath.h"

#include "pubkey/vnEccCurve.h"

#define MP_TRY(x)               \
    do {                        \
        if ((x) != MP_OKAY)     \
            return false;       \
    } while (0)

// The order of steps matters: m_rho and m_r2 must be set before toMont runs, since it multiplies
// by m_r2 and ends in a reduction. An early return leaves m_ok false and m_fast null, and the
// forwarding methods below dereference m_fast untested, so ok() must hold before they are called.
_vnEccMath::_vnEccMath(const char* p, const char* b, const char* n, const char* gx, const char* gy, bool aMinus3)
    : m_ok(false), m_aMinus3(aMinus3), m_orderBits(0), m_rho(0)
{
    if (mp_read_radix(m_p, p, 16) != MP_OKAY || mp_read_radix(m_b, b, 16) != MP_OKAY ||
        mp_read_radix(m_n, n, 16) != MP_OKAY || mp_read_radix(m_gx, gx, 16) != MP_OKAY ||
        mp_read_radix(m_gy, gy, 16) != MP_OKAY)
        return;
    if (mp_montgomery_setup(m_p, &m_rho) != MP_OKAY || mp_montgomery_calc_normalization(m_one, m_p) != MP_OKAY)
        return;
    if (mp_mulmod(m_one, m_one, m_p, m_r2) != MP_OKAY)
        return;
    if (!toMont(m_b, m_bMont))
        return;
    m_orderBits = mp_count_bits(m_n);
    m_fast = _vnEccFast::create(m_p, m_b, m_n, m_gx, m_gy, aMinus3);
    m_ok = m_fast != nullptr;
}

_vnEccMath::~_vnEccMath() {}

// ---- field, Montgomery form ----

bool _vnEccMath::fmul(const mp_int& a, const mp_int& b, mp_int& r) const
{
    // REDC turns aR * bR into abR, so the product stays in Montgomery form. r may be the same
    // object as a or b; the point formulas rely on that.
    MP_TRY(mp_mul(&a, &b, &r));
    MP_TRY(mp_montgomery_reduce(&r, &m_p.m(), m_rho));
    return true;
}

bool _vnEccMath::fsqr(const mp_int& a, mp_int& r) const
{
    MP_TRY(mp_sqr(&a, &r));
    MP_TRY(mp_montgomery_reduce(&r, &m_p.m(), m_rho));
    return true;
}

// Both operands are below p, so the sum is below 2p and one subtraction is enough: with p = 23, 20
// + 9 = 29 becomes 6.
bool _vnEccMath::fadd(const mp_int& a, const mp_int& b, mp_int& r) const
{
    MP_TRY(mp_add(&a, &b, &r));
    if (mp_cmp(&r, &m_p.m()) != MP_LT)
        MP_TRY(mp_sub(&r, &m_p.m(), &r));
    return true;
}

// The difference lies above -p, so one addition of p is enough: with p = 23, 5 - 9 = -4 becomes
// 19.
bool _vnEccMath::fsub(const mp_int& a, const mp_int& b, mp_int& r) const
{
    MP_TRY(mp_sub(&a, &b, &r));
    if (mp_isneg(&r))
        MP_TRY(mp_add(&r, &m_p.m(), &r));
    return true;
}

// Halves modulo p. As p is odd, adding it to an odd a gives an even number of the same residue:
// with p = 23, 7 becomes 30 / 2 = 15, and 2 * 15 = 30 is 7 again.
bool _vnEccMath::fhalf(const mp_int& a, mp_int& r) const
{
    if (mp_isodd(&a)) {
        MP_TRY(mp_add(&a, &m_p.m(), &r));
        MP_TRY(mp_div_2(&r, &r));
    }
    else {
        MP_TRY(mp_div_2(&a, &r));
    }
    return true;
}

bool _vnEccMath::toMont(const mp_int& a, mp_int& r) const
{
    // a * R = REDC(a * R^2).
    if (mp_cmp(&a, &m_p.m()) != MP_LT)
        MP_TRY(mp_mod(&a, &m_p.m(), &r));
    else
        MP_TRY(mp_copy(&a, &r));
    return fmul(r, m_r2, r);
}

bool _vnEccMath::fromMont(const mp_int& a, mp_int& r) const
{
    MP_TRY(mp_copy(&a, &r));
    MP_TRY(mp_montgomery_reduce(&r, &m_p.m(), m_rho));
    return true;
}

bool _vnEccMath::pointToMont(const _vnEccPoint& P, _vnEccPoint& R) const
{
    if (mp_iszero(&P.z.m())) {
        mp_zero(R.z);
        return true;
    }
    if (!toMont(P.x, R.x) || !toMont(P.y, R.y))
        return false;
    return toMont(P.z, R.z);
}

// ---- points, Jacobian Montgomery ----

int _vnEccMath::pointDouble(const _vnEccPoint& P, _vnEccPoint& R) const
{
    if (mp_iszero(&P.z.m())) {
        mp_zero(R.z);
        return MP_OKAY;
    }
    // All work is done on copies swapped in at the end, so R may be P, and R keeps its value when
    // a step fails.
    _vnMpInt X, Y, Z, t1, t2;
    if (mp_copy(P.x, X) != MP_OKAY || mp_copy(P.y, Y) != MP_OKAY || mp_copy(P.z, Z) != MP_OKAY)
        return MP_MEM;
    bool ok = fsqr(Z, t1);                       // t1 = Z^2
    ok = ok && fmul(Y, Z, Z) && fadd(Z, Z, Z);   // Z3 = 2YZ
    // M is 3X^2 + aZ^4, which factors for a = -3. The other branch has no a term and so holds for
    // a = 0.
    if (m_aMinus3) {
        // M = 3 (X - Z^2)(X + Z^2)
        ok = ok && fsub(X, t1, t2) && fadd(X, t1, t1) && fmul(t1, t2, t2) && fadd(t2, t2, t1) && fadd(t1, t2, t1);
    }
    else {
        // M = 3 X^2
        ok = ok && fsqr(X, t1) && fadd(t1, t1, t2) && fadd(t2, t1, t1);
    }
    ok = ok && fadd(Y, Y, Y) && fsqr(Y, Y);      // 4 Y^2
    // Squaring 4Y^2 gives 16Y^4, hence the halving. It has to come before the next line overwrites
    // Y.
    ok = ok && fsqr(Y, t2) && fhalf(t2, t2);     // 8 Y^4
    ok = ok && fmul(Y, X, Y);                    // S = 4 X Y^2
    ok = ok && fsqr(t1, X) && fsub(X, Y, X) && fsub(X, Y, X);   // X3 = M^2 - 2S
    ok = ok && fsub(Y, X, Y) && fmul(Y, t1, Y) && fsub(Y, t2, Y);  // Y3 = M (S - X3) - 8Y^4
    if (!ok)
        return MP_ERR;
    mp_exch(R.x, X);
    mp_exch(R.y, Y);
    mp_exch(R.z, Z);
    return MP_OKAY;
}

int _vnEccMath::pointAdd(const _vnEccPoint& P, const _vnEccPoint& Q, _vnEccPoint& R, bool qAffine) const
{
    bool pInf = mp_iszero(&P.z.m());
    bool qInf = !qAffine && mp_iszero(&Q.z.m());
    if (pInf && qInf) {
        mp_zero(R.z);
        return MP_OKAY;
    }
    if (qInf) {
        if (&R != &P && !R.copyFromEccPoint(P))
            return MP_MEM;
        return MP_OKAY;
    }
    if (pInf) {
        if (mp_copy(Q.x, R.x) != MP_OKAY || mp_copy(Q.y, R.y) != MP_OKAY)
            return MP_MEM;
        // The z of an affine Q is ignored, so R gets m_one, which is 1 in Montgomery form.
        if (mp_copy(qAffine ? &m_one.m() : &Q.z.m(), R.z) != MP_OKAY)
            return MP_MEM;
        return MP_OKAY;
    }
    _vnMpInt x, y, z, t1, t2;
    bool ok = mp_copy(P.x, x) == MP_OKAY && mp_copy(P.y, y) == MP_OKAY && mp_copy(P.z, z) == MP_OKAY;
    if (!qAffine) {
        // U1 = X1 Z2^2, S1 = Y1 Z2^3
        ok = ok && fsqr(Q.z, t1) && fmul(x, t1, x) && fmul(Q.z, t1, t1) && fmul(y, t1, y);
    }
    // U2 = X2 Z1^2, S2 = Y2 Z1^3
    ok = ok && fsqr(z, t1) && fmul(Q.x, t1, t2) && fmul(z, t1, t1) && fmul(Q.y, t1, t1);
    // y = S1 - S2, t1 = S1 + S2; x = U1 - U2 (H), t2 = U1 + U2
    ok = ok && fsub(y, t1, y) && fadd(t1, t1, t1) && fadd(t1, y, t1);
    // Doubling U2 and adding U1 - U2 gives U1 + U2 without another temporary; the line above does
    // the same for S.
    ok = ok && fsub(x, t2, x) && fadd(t2, t2, t2) && fadd(t2, x, t2);
    if (!ok)
        return MP_ERR;
    if (mp_iszero(&x.m())) {
        // The same x: P + P is a doubling, P + (-P) the point at infinity.
        if (mp_iszero(&y.m()))
            return pointDouble(P, R);
        mp_zero(R.z);
        return MP_OKAY;
    }
    if (!qAffine)
        ok = fmul(z, Q.z, z);
    ok = ok && fmul(z, x, z);                                          // Z3 = Z1 Z2 H
    ok = ok && fmul(t1, x, t1) && fsqr(x, x) && fmul(t2, x, t2) && fmul(t1, x, t1);
    ok = ok && fsqr(y, x) && fsub(x, t2, x);                           // X3
    // Y3 = ((S1 - S2)((U1 + U2)H^2 - 2 X3) - (S1 + S2)H^3) / 2. Using the sums doubles the value,
    // which fhalf undoes.
    ok = ok && fsub(t2, x, t2) && fsub(t2, x, t2) && fmul(t2, y, t2) && fsub(t2, t1, y) && fhalf(y, y);
    if (!ok)
        return MP_ERR;
    mp_exch(R.x, x);
    mp_exch(R.y, y);
    mp_exch(R.z, z);
    return MP_OKAY;
}

bool _vnEccMath::mapPointBack(_vnEccPoint& P) const
{
    if (mp_iszero(&P.z.m()))
        return false;
    _vnMpInt zi, t1, t2;
    MP_TRY(mp_copy(P.z, zi));
    // Takes the radix out of Z first, so that the inverse and its powers are plain numbers.
    MP_TRY(mp_montgomery_reduce(zi, &m_p.m(), m_rho));
    MP_TRY(mp_invmod(zi, &m_p.m(), t1));         // Z^-1
    MP_TRY(mp_sqrmod(t1, &m_p.m(), t2));         // Z^-2
    MP_TRY(mp_mulmod(t1, t2, &m_p.m(), t1));     // Z^-3
    // X R * Z^-2 then REDC leaves X Z^-2 plain.
    MP_TRY(mp_mul(P.x, t2, P.x));
    MP_TRY(mp_montgomery_reduce(P.x, &m_p.m(), m_rho));
    MP_TRY(mp_mul(P.y, t1, P.y));
    MP_TRY(mp_montgomery_reduce(P.y, &m_p.m(), m_rho));
    // This is the plain 1, not m_one: the point has to pass pointToMont before it can enter
    // pointDouble or pointAdd again.
    mp_set(P.z, 1);
    return true;
}

bool _vnEccMath::mulBase(const mp_int& d, _vnEccPoint& R) const
{
    return m_fast->mulBase(d, R);
}

bool _vnEccMath::mulPoint(const mp_int& d, const _vnEccPoint& P, _vnEccPoint& R) const
{
    return m_fast->mulPoint(d, P, R);
}

bool _vnEccMath::mul2(const mp_int& a, const _vnEccPoint& A, const mp_int& b, const _vnEccPoint& B,
                      _vnEccPoint& R) const
{
    return m_fast->mul2(a, A, b, B, R);
}

bool _vnEccMath::mul2MatchesX(const mp_int& a, const _vnEccPoint& A, const mp_int& b, const _vnEccPoint& B,
                              const mp_int& r, bool& match) const
{
    return m_fast->mul2MatchesX(a, A, b, B, r, match);
}

bool _vnEccMath::isOnCurve(const _vnEccPoint& P) const
{
    return m_fast->isOnCurve(P);
}

bool _vnEccMath::invOrder(const mp_int& k, mp_int& out) const
{
    return m_fast->invOrder(k, out);
}

bool _vnEccMath::mulOrder(const mp_int& a, const mp_int& b, mp_int& out) const
{
    return m_fast->mulOrder(a, b, out);
}

bool _vnEccMath::signScalar(const mp_int& k, const mp_int& e, const mp_int& r, const mp_int& d, mp_int& s) const
{
    return m_fast->signScalar(k, e, r, d, s);
}
