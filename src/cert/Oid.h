// An ASN.1 OBJECT IDENTIFIER as its arcs, with the dotted text form and the
// DER content octets (X.690 8.19) in both directions.
#pragma once

#include "core/VornObject.h"

class StringBuffer;
class DataBuffer;

class Oid : public NonRefCountedObj {
public:
    // Room for the longest OIDs met in certificates and CMS; arcs beyond it
    // make the parsers fail rather than truncate.
    static constexpr int kMaxArcs = 32;

    Oid();
    ~Oid() override;

    void clear() { m_numArcs = 0; }
    bool isEmpty() const { return m_numArcs == 0; }
    int numArcs() const { return m_numArcs; }
    unsigned arc(int i) const { return (i >= 0 && i < m_numArcs) ? m_arcs[i] : 0; }

    // Ignored unless count is 1 to 10.
    void setByLongs(const unsigned* arcs, int count);
    // Dotted decimal text such as "1.2.840.113549.1.1.1". At least two arcs,
    // the first 0, 1 or 2, the second below 40 under 0 and 1, each arc within
    // 32 bits. False (OID cleared) otherwise.
    bool setByString(const char* dotted);
    // The DER content octets of an OBJECT IDENTIFIER. False (OID cleared)
    // for an empty content, a last octet with its continuation bit set, a
    // non-minimal arc (leading 0x80) or an arc past 32 bits.
    bool setByDer(const unsigned char* content, unsigned n);

    // Appends the dotted text; false for an empty OID.
    bool getString(StringBuffer& out) const;
    // Appends the DER content octets; false for an OID of fewer than two arcs.
    bool getDer(DataBuffer& out) const;

    bool equals(const Oid& other) const;
    bool equalsString(const char* dotted) const;
    void copyFrom(const Oid& other);

    // The dotted text of DER content octets, each arc of any size (UUID arcs
    // under 2.25 exceed 64 bits). False for malformed content.
    static bool derToDotted(const unsigned char* content, unsigned n, StringBuffer& out);
    // The DER content octets of dotted text, each arc of any size.
    static bool dottedToDer(const char* dotted, DataBuffer& out);

private:
    unsigned m_arcs[kMaxArcs];
    int m_numArcs;
};
