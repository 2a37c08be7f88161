#include "pubkey/vnEccMath.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "pubkey/vnEccCurve.h"

#define MP_TRY(x)               \
    do {                        \
        if ((x) != MP_OKAY)     \
            return false;       \
    } while (0)

_vnEccMath::_vnEccMath(const char* p, const char* b, const char* n, const char* gx, const char* gy, bool aMinus3)
    : m_ok(false), m_aMinus3(aMinus3), m_orderBits(0), m_rho(0), m_baseWindows(0)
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
    m_ok = buildBaseTable();
}

_vnEccMath::~_vnEccMath() {}

// ---- field, Montgomery form ----

bool _vnEccMath::fmul(const mp_int& a, const mp_int& b, mp_int& r) const
{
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

bool _vnEccMath::fadd(const mp_int& a, const mp_int& b, mp_int& r) const
{
    MP_TRY(mp_add(&a, &b, &r));
    if (mp_cmp(&r, &m_p.m()) != MP_LT)
        MP_TRY(mp_sub(&r, &m_p.m(), &r));
    return true;
}

bool _vnEccMath::fsub(const mp_int& a, const mp_int& b, mp_int& r) const
{
    MP_TRY(mp_sub(&a, &b, &r));
    if (mp_isneg(&r))
        MP_TRY(mp_add(&r, &m_p.m(), &r));
    return true;
}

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
    _vnMpInt X, Y, Z, t1, t2;
    if (mp_copy(P.x, X) != MP_OKAY || mp_copy(P.y, Y) != MP_OKAY || mp_copy(P.z, Z) != MP_OKAY)
        return MP_MEM;
    bool ok = fsqr(Z, t1);                       // t1 = Z^2
    ok = ok && fmul(Y, Z, Z) && fadd(Z, Z, Z);   // Z3 = 2YZ
    if (m_aMinus3) {
        // M = 3 (X - Z^2)(X + Z^2)
        ok = ok && fsub(X, t1, t2) && fadd(X, t1, t1) && fmul(t1, t2, t2) && fadd(t2, t2, t1) && fadd(t1, t2, t1);
    }
    else {
        // M = 3 X^2
        ok = ok && fsqr(X, t1) && fadd(t1, t1, t2) && fadd(t2, t1, t1);
    }
    ok = ok && fadd(Y, Y, Y) && fsqr(Y, Y);      // 4 Y^2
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
    MP_TRY(mp_montgomery_reduce(zi, &m_p.m(), m_rho));
    MP_TRY(mp_invmod(zi, &m_p.m(), t1));         // Z^-1
    MP_TRY(mp_sqrmod(t1, &m_p.m(), t2));         // Z^-2
    MP_TRY(mp_mulmod(t1, t2, &m_p.m(), t1));     // Z^-3
    // X R * Z^-2 then REDC leaves X Z^-2 plain.
    MP_TRY(mp_mul(P.x, t2, P.x));
    MP_TRY(mp_montgomery_reduce(P.x, &m_p.m(), m_rho));
    MP_TRY(mp_mul(P.y, t1, P.y));
    MP_TRY(mp_montgomery_reduce(P.y, &m_p.m(), m_rho));
    mp_set(P.z, 1);
    return true;
}

bool _vnEccMath::normalize(const Points& pts, Affines& out) const
{
    // Montgomery's trick: prefix products, one inversion, walk back.
    size_t n = pts.size();
    out.clear();
    if (n == 0)
        return true;
    std::vector<std::unique_ptr<_vnMpInt>> prefix;
    for (size_t i = 0; i < n; ++i)
        prefix.emplace_back(new _vnMpInt());
    MP_TRY(mp_copy(pts[0]->z, *prefix[0]));
    for (size_t i = 1; i < n; ++i)
        if (!fmul(*prefix[i - 1], pts[i]->z, *prefix[i]))
            return false;
    _vnMpInt inv, plain, t, zi, zi2;
    if (!fromMont(*prefix[n - 1], plain))
        return false;
    MP_TRY(mp_invmod(plain, &m_p.m(), inv));
    if (!toMont(inv, inv))
        return false;
    out.resize(n);
    for (size_t i = n; i-- > 0;) {
        // inv = (z_0 ... z_i)^-1
        if (i > 0) {
            if (!fmul(inv, *prefix[i - 1], zi) || !fmul(inv, pts[i]->z, inv))
                return false;
        }
        else {
            MP_TRY(mp_copy(inv, zi));
        }
        out[i].reset(new Affine());
        Affine* a = out[i].get();
        if (!fsqr(zi, zi2) || !fmul(pts[i]->x, zi2, a->x) || !fmul(zi2, zi, t) || !fmul(pts[i]->y, t, a->y))
            return false;
    }
    return true;
}

bool _vnEccMath::setFromAffine(const Affine& a, _vnEccPoint& R) const
{
    return mp_copy(a.x, R.x) == MP_OKAY && mp_copy(a.y, R.y) == MP_OKAY && mp_copy(m_one, R.z) == MP_OKAY;
}

bool _vnEccMath::buildBaseTable()
{
    m_baseWindows = (m_orderBits + kBaseBits - 1) / kBaseBits;
    Points jac;
    _vnEccPoint base;
    if (!toMont(m_gx, base.x) || !toMont(m_gy, base.y) || mp_copy(m_one, base.z) != MP_OKAY)
        return false;
    for (int w = 0; w < m_baseWindows; ++w) {
        if (w > 0) {
            // The next window's base: 2^kBaseBits times this one's.
            for (int k = 0; k < kBaseBits; ++k)
                if (pointDouble(base, base) != MP_OKAY)
                    return false;
        }
        jac.emplace_back(new _vnEccPoint());
        if (!jac.back()->copyFromEccPoint(base))
            return false;
        for (unsigned j = 2; j <= kBaseDigits; ++j) {
            jac.emplace_back(new _vnEccPoint());
            if (pointAdd(*jac[jac.size() - 2], base, *jac.back(), false) != MP_OKAY)
                return false;
        }
    }
    return normalize(jac, m_base);
}

bool _vnEccMath::precompute(const _vnEccPoint& P, Affines& table) const
{
    // P .. 15P, affine Montgomery.
    Points jac;
    _vnEccPoint first;
    if (!pointToMont(P, first))
        return false;
    jac.emplace_back(new _vnEccPoint());
    if (!jac[0]->copyFromEccPoint(first))
        return false;
    for (int j = 2; j <= 15; ++j) {
        jac.emplace_back(new _vnEccPoint());
        _vnEccPoint& next = *jac.back();
        int rc = j == 2 ? pointDouble(first, next) : pointAdd(*jac[j - 2], first, next, false);
        if (rc != MP_OKAY)
            return false;
        if (mp_iszero(&next.z.m()))
            return false;  // P of small order: not a point of the group
    }
    return normalize(jac, table);
}

bool _vnEccMath::scalarDigits(const mp_int& d, int bitsPerDigit, std::vector<unsigned>& digits) const
{
    // Little-endian digits of d mod n.
    _vnMpInt k;
    if (mp_cmp(&d, &m_n.m()) != MP_LT || mp_isneg(&d))
        MP_TRY(mp_mod(&d, &m_n.m(), k));
    else
        MP_TRY(mp_copy(&d, k));
    unsigned nbytes = (unsigned)(m_orderBits + 7) / 8;
    DataBuffer be;
    be.setSecure();
    if (!VornMp::to_fixed_db(k, nbytes, be))
        return false;
    k.wipe();
    const unsigned char* b = be.getData2();
    unsigned total = (unsigned)m_orderBits;
    unsigned count = (total + bitsPerDigit - 1) / bitsPerDigit;
    digits.assign(count, 0);
    for (unsigned bit = 0; bit < nbytes * 8; ++bit) {
        unsigned byteIdx = nbytes - 1 - bit / 8;
        if ((b[byteIdx] >> (bit % 8)) & 1) {
            unsigned di = bit / bitsPerDigit;
            if (di < count)
                digits[di] |= 1u << (bit % bitsPerDigit);
        }
    }
    return true;
}

bool _vnEccMath::mulBase(const mp_int& d, _vnEccPoint& R) const
{
    std::vector<unsigned> digits;
    if (!scalarDigits(d, kBaseBits, digits))
        return false;
    mp_zero(R.z);
    for (size_t w = 0; w < digits.size() && (int)w < m_baseWindows; ++w) {
        unsigned dg = digits[w];
        if (!dg)
            continue;
        const Affine& a = *m_base[w * kBaseDigits + (dg - 1)];
        _vnEccPoint q;
        if (mp_copy(a.x, q.x) != MP_OKAY || mp_copy(a.y, q.y) != MP_OKAY)
            return false;
        if (pointAdd(R, q, R, true) != MP_OKAY)
            return false;
    }
    std::fill(digits.begin(), digits.end(), 0u);
    return mapPointBack(R);
}

bool _vnEccMath::mulPoint(const mp_int& d, const _vnEccPoint& P, _vnEccPoint& R) const
{
    Affines table;
    if (mp_iszero(&P.z.m()) || !precompute(P, table))
        return false;
    std::vector<unsigned> digits;
    if (!scalarDigits(d, 4, digits))
        return false;
    _vnEccPoint acc;
    mp_zero(acc.z);
    _vnEccPoint q;
    for (size_t i = digits.size(); i-- > 0;) {
        if (!mp_iszero(&acc.z.m()))
            for (int k = 0; k < 4; ++k)
                if (pointDouble(acc, acc) != MP_OKAY)
                    return false;
        unsigned dg = digits[i];
        if (dg) {
            if (mp_copy(table[dg - 1]->x, q.x) != MP_OKAY || mp_copy(table[dg - 1]->y, q.y) != MP_OKAY)
                return false;
            if (pointAdd(acc, q, acc, true) != MP_OKAY)
                return false;
        }
    }
    std::fill(digits.begin(), digits.end(), 0u);
    if (!mapPointBack(acc))
        return false;
    return R.copyFromEccPoint(acc);
}

bool _vnEccMath::mul2(const mp_int& a, const _vnEccPoint& A, const mp_int& b, const _vnEccPoint& B,
                      _vnEccPoint& R) const
{
    // Interleaved 2-bit digits over a table of i*A + j*B (i, j < 4): the
    // doublings are shared by both scalars.
    _vnEccPoint am, bm;
    if (!pointToMont(A, am) || !pointToMont(B, bm))
        return false;
    Points tbl;
    for (int i = 0; i < 16; ++i) {
        tbl.emplace_back(new _vnEccPoint());
        mp_zero(tbl[i]->z);
    }
    if (!tbl[1]->copyFromEccPoint(am) || !tbl[4]->copyFromEccPoint(bm))
        return false;
    if (pointDouble(*tbl[1], *tbl[2]) != MP_OKAY || pointAdd(*tbl[1], *tbl[2], *tbl[3], false) != MP_OKAY ||
        pointDouble(*tbl[4], *tbl[8]) != MP_OKAY || pointAdd(*tbl[4], *tbl[8], *tbl[12], false) != MP_OKAY)
        return false;
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j)
            if (pointAdd(*tbl[i], *tbl[4 * j], *tbl[i + 4 * j], false) != MP_OKAY)
                return false;
    std::vector<unsigned> da, db;
    if (!scalarDigits(a, 2, da) || !scalarDigits(b, 2, db))
        return false;
    _vnEccPoint acc;
    mp_zero(acc.z);
    for (size_t i = da.size(); i-- > 0;) {
        if (!mp_iszero(&acc.z.m()))
            if (pointDouble(acc, acc) != MP_OKAY || pointDouble(acc, acc) != MP_OKAY)
                return false;
        unsigned idx = da[i] + 4 * db[i];
        if (idx && pointAdd(acc, *tbl[idx], acc, false) != MP_OKAY)
            return false;
    }
    if (!mapPointBack(acc))
        return false;
    return R.copyFromEccPoint(acc);
}

bool _vnEccMath::isOnCurve(const _vnEccPoint& P) const
{
    if (mp_isneg(&P.x.m()) || mp_isneg(&P.y.m()) || mp_cmp(P.x, &m_p.m()) != MP_LT ||
        mp_cmp(P.y, &m_p.m()) != MP_LT)
        return false;
    _vnMpInt x, y, lhs, rhs, t;
    if (!toMont(P.x, x) || !toMont(P.y, y))
        return false;
    if (!fsqr(y, lhs) || !fsqr(x, rhs) || !fmul(rhs, x, rhs))
        return false;
    if (m_aMinus3) {
        if (!fadd(x, x, t) || !fadd(t, x, t) || !fsub(rhs, t, rhs))
            return false;
    }
    if (!fadd(rhs, m_bMont, rhs))
        return false;
    return mp_cmp(lhs, rhs) == MP_EQ;
}
