// The four named prime curves (secp256r1, secp384r1, secp521r1, secp256k1)
// and the point record with its ANSI X9.63 octet form.
#pragma once

#include "core/StringBuffer.h"
#include "pubkey/VornMp.h"

class DataBuffer;
class LogBase;
class _vnEccMath;

class _vnEccCurve {
public:
    _vnEccCurve();
    virtual ~_vnEccCurve();

    // The trimmed, lower-cased name among "secp256r1", "p-256",
    // "prime256v1", "secp384r1", "p-384", "secp521r1", "p-521", "secp256k1";
    // "Unsupported ECC curve." otherwise (record left empty).
    bool loadCurveByName(const char* name, LogBase& log);
    bool loadCurveByOid(const StringBuffer& oid, LogBase& log);
    void clearEccCurve();
    bool copyFromEccCurve(const _vnEccCurve& src);
    bool isEmpty() const { return m_fieldSize == 0; }
    // The parsed numbers and tables of the curve, shared by every key on it
    // for the life of the process; null for an empty record.
    const _vnEccMath* math() const;

    // Bytes of a field element: 32, 48, 66 or 32; 0 when empty.
    int m_fieldSize;
    StringBuffer m_name;
    StringBuffer m_oid;
    // Upper-case hex.
    StringBuffer m_p;
    StringBuffer m_b;
    StringBuffer m_n;
    StringBuffer m_gx;
    StringBuffer m_gy;
};

class _vnEccPoint {
public:
    _vnEccPoint();
    virtual ~_vnEccPoint();

    void clearEccPoint();
    bool copyFromEccPoint(const _vnEccPoint& src);
    // Appends 0x04 || x || y, each right-aligned in fieldSize bytes.
    bool exportEccPoint(int fieldSize, DataBuffer& out, LogBase& log);
    // 04 (or the hybrid 06, 07) || x || y, optionally behind a BIT STRING's
    // unused-bits octet 0x00; compressed points are refused. z becomes 1.
    bool loadEccPoint(const DataBuffer& in, LogBase& log);

    // The prefix byte last read (4 after construction).
    int m_format;
    _vnMpInt x;
    _vnMpInt y;
    // Jacobian z; 1 for an affine point, 0 for the point at infinity.
    _vnMpInt z;
};
