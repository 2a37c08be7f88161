/*
 * Turns a curve name or OID into a record of its parameters, hands out the shared arithmetic for
 * that curve, and reads and writes points as octets. Every lookup ends in the one table kCurves:
 * loadCurveByOid finds the row and goes on through loadCurveByName, which stores the canonical
 * name, and math() uses that name to reach forCurve. The arithmetic objects belong to the process,
 * not to a record, so records can be copied or cleared freely. A field size of 0 marks an empty
 * record.
 */
#include "pubkey/vnEccCurve.h"

#include <initializer_list>
#include <cstring>
#include <mutex>
#include <new>

#include "core/DataBuffer.h"
#include "frame/LogBase.h"
#include "pubkey/vnEccMath.h"

namespace {

// One curve's constants. The coefficient a has no column: it is -3 for the first three rows and 0
// for secp256k1, which forCurve passes on as a flag.
struct CurveRow {
    // Accepted spellings, in lower case because the wanted name is lowered before comparing;
    // unused places are null.
    const char* names[3];
    // The canonical name, the only spelling forCurve recognises.
    const char* name;
    const char* oid;
    // Bytes of a coordinate, rounded up: 521 bits need 66 bytes.
    int fieldSize;
    const char* p;
    const char* b;
    const char* n;
    const char* gx;
    const char* gy;
};

// forCurve depends on the number and order of these rows: its arrays and loop have 4 places, and
// index 3 is the curve whose a is not -3. A new or moved row needs changes there.
const CurveRow kCurves[] = {
    { { "secp256r1", "p-256", "prime256v1" }, "secp256r1", "1.2.840.10045.3.1.7", 32,
      "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF",
      "5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B",
      "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551",
      "6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296",
      "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5" },
    { { "secp384r1", "p-384", nullptr }, "secp384r1", "1.3.132.0.34", 48,
      "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFFFFF",
      "B3312FA7E23EE7E4988E056BE3F82D19181D9C6EFE8141120314088F5013875AC656398D8A2ED19D2A85C8EDD3EC2AEF",
      "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC7634D81F4372DDF581A0DB248B0A77AECEC196ACCC52973",
      "AA87CA22BE8B05378EB1C71EF320AD746E1D3B628BA79B9859F741E082542A385502F25DBF55296C3A545E3872760AB7",
      "3617DE4A96262C6F5D9E98BF9292DC29F8F41DBD289A147CE9DA3113B5F0B8C00A60B1CE1D7E819D7A431D7C90EA0E5F" },
    { { "secp521r1", "p-521", nullptr }, "secp521r1", "1.3.132.0.35", 66,
      "01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
      "0051953EB9618E1C9A1F929A21A0B68540EEA2DA725B99B315F3B8B489918EF109E156193951EC7E937B1652C0BD3BB1BF073573DF883D2C34F1EF451FD46B503F00",
      "01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFA51868783BF2F966B7FCC0148F709A5D03BB5C9B8899C47AEBB6FB71E91386409",
      "00C6858E06B70404E9CD9E3ECB662395B4429C648139053FB521F828AF606B4D3DBAA14B5E77EFE75928FE1DC127A2FFA8DE3348B3C1856A429BF97E7E31C2E5BD66",
      "011839296A789A3BC0045C8A5FB42C7D1BD998F54449579B446817AFBD17273E662C97EE72995EF42640C550B9013FAD0761353C7086A272C24088BE94769FD16650" },
    { { "secp256k1", nullptr, nullptr }, "secp256k1", "1.3.132.0.10", 32,
      "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2F",
      "0000000000000000000000000000000000000000000000000000000000000007",
      "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141",
      "79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798",
      "483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8" },
};

}  // namespace

_vnEccCurve::_vnEccCurve() : m_fieldSize(0) {}

_vnEccCurve::~_vnEccCurve() {}

void _vnEccCurve::clearEccCurve()
{
    m_fieldSize = 0;
    for (StringBuffer* s : { &m_name, &m_oid, &m_p, &m_b, &m_n, &m_gx, &m_gy })
        s->clear();
}

bool _vnEccCurve::copyFromEccCurve(const _vnEccCurve& src)
{
    m_fieldSize = src.m_fieldSize;
    m_name.setString(src.m_name);
    m_oid.setString(src.m_oid);
    m_p.setString(src.m_p);
    m_b.setString(src.m_b);
    m_n.setString(src.m_n);
    m_gx.setString(src.m_gx);
    m_gy.setString(src.m_gy);
    return true;
}

bool _vnEccCurve::loadCurveByName(const char* name, LogBase& log)
{
    LogContextExitor ctx(log, "loadCurveByName");
    // Cleared before the search, so an unknown name leaves an empty record and not the previous
    // curve.
    clearEccCurve();
    StringBuffer wanted(name ? name : "");
    if (log.m_verbose)
        log.LogDataSb("name", wanted);
    wanted.trim2();
    wanted.toLowerCase();
    for (const CurveRow& row : kCurves) {
        for (const char* alias : row.names) {
            if (alias && wanted.equals(alias)) {
                m_fieldSize = row.fieldSize;
                // The canonical name is stored, not the alias asked for: " P-256 " is trimmed and
                // lowered to "p-256", matches the first row, and m_name becomes "secp256r1".
                m_name.setString(row.name);
                m_oid.setString(row.oid);
                m_p.setString(row.p);
                m_b.setString(row.b);
                m_n.setString(row.n);
                m_gx.setString(row.gx);
                m_gy.setString(row.gy);
                return true;
            }
        }
    }
    log.LogError("Unsupported ECC curve.");
    return false;
}

bool _vnEccCurve::loadCurveByOid(const StringBuffer& oid, LogBase& log)
{
    LogContextExitor ctx(log, "loadCurveByOid");
    if (log.m_verbose)
        log.LogDataSb("oid", oid);
    for (const CurveRow& row : kCurves)
        if (oid.equals(row.oid))
            return loadCurveByName(row.name, log);
    clearEccCurve();
    log.LogError("Unsupported ECC curve.");
    return false;
}

const _vnEccMath* _vnEccMath::forCurve(const char* canonicalName)
{
    // Built once per curve on first use and kept for the process: the base
    // point table is its costly part.
    static std::once_flag once[4];
    static _vnEccMath* maths[4];
    if (!canonicalName)
        return nullptr;
    for (int i = 0; i < 4; ++i) {
        const CurveRow& row = kCurves[i];
        // An exact comparison: an alias such as "p-256" finds nothing here and gives null.
        if (std::strcmp(row.name, canonicalName) != 0)
            continue;
        // Threads asking for the same curve at once wait until the first has built it, then all
        // see the same pointer; other curves have their own flag and are not held up.
        std::call_once(once[i], [&row, i] {
            maths[i] = new (std::nothrow) _vnEccMath(row.p, row.b, row.n, row.gx, row.gy, i != 3);
        });
        // The outcome of the single build is final: if allocation or setup failed, this and later
        // calls return null, so callers must test the result.
        return maths[i] && maths[i]->ok() ? maths[i] : nullptr;
    }
    return nullptr;
}

const _vnEccMath* _vnEccCurve::math() const
{
    if (m_fieldSize == 0)
        return nullptr;
    return _vnEccMath::forCurve(m_name.getString());
}

// ---- points ----

_vnEccPoint::_vnEccPoint() : m_format(4) {}

_vnEccPoint::~_vnEccPoint() {}

void _vnEccPoint::clearEccPoint()
{
    x.wipe();
    y.wipe();
    z.wipe();
    m_format = 4;
}

bool _vnEccPoint::copyFromEccPoint(const _vnEccPoint& src)
{
    m_format = src.m_format;
    // The copies stop at the first failure, so after false the target may hold a mix of old and
    // new coordinates.
    return mp_copy(src.x, x) == MP_OKAY && mp_copy(src.y, y) == MP_OKAY && mp_copy(src.z, z) == MP_OKAY;
}

bool _vnEccPoint::exportEccPoint(int fieldSize, DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "exportEccPoint");
    if (fieldSize <= 0 || fieldSize > 256)
        return false;
    // Appends to what out already holds: 65 bytes for a 32-byte field, 1 + 32 + 32. Only x and y
    // are written and z is not consulted, so the point must be affine. After false, part of the
    // encoding may already be in out.
    return out.appendChar(4) && VornMp::to_fixed_db(x, (unsigned)fieldSize, out) &&
           VornMp::to_fixed_db(y, (unsigned)fieldSize, out);
}

bool _vnEccPoint::loadEccPoint(const DataBuffer& in, LogBase& log)
{
    LogContextExitor ctx(log, "loadEccPoint");
    // The old point goes first, so every failure below ends with all three coordinates wiped.
    x.wipe();
    y.wipe();
    z.wipe();
    m_format = 4;
    if (!in.getData2())
        return false;
    const unsigned char* p = in.getData2();
    unsigned n = in.getSize();
    bool ok = n != 0;
    // The content of a BIT STRING may still carry its unused-bits octet.
    if (n % 2 == 0 && n && p[0] == 0) {
        ++p;
        --n;
        if (n == 0)
            ok = false;
    }
    if (n % 2 == 0)
        ok = false;
    unsigned char f = n ? p[0] : 0;
    if (ok && f != 4 && f != 6 && f != 7) {
        // The refused prefix is kept in m_format, so a caller can tell a compressed point (2 or 3)
        // from other bad input.
        m_format = f;
        ok = false;
    }
    if (ok) {
        m_format = f;
        // Both halves have the same length, taken from the input alone: 65 bytes give h = 32, x
        // from offset 1 and y from offset 33. A lone prefix byte gives h = 0 and is refused.
        unsigned h = (n - 1) / 2;
        if (h > 0 && VornMp::from_bytes(x, p + 1, h) && VornMp::from_bytes(y, p + 1 + h, h)) {
            // Set only after both coordinates are read; z = 1 marks the point as affine, while the
            // wiped z of a failed load is what pointMul refuses as infinity.
            mp_set(z, 1);
            return true;
        }
    }
    else if (n) {
        m_format = f;
    }
    log.LogDataHex("eccPoint", in.getData2(), in.getSize());
    log.LogError("Invalid ANSI X9.63 ECC point.");
    x.wipe();
    y.wipe();
    return false;
}
