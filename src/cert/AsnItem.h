// A typed ASN.1 item that owns its children, for the small structures the
// signature code builds and reads (DigestInfo, DSA and ECDSA signature
// values). Encoded and decoded by Der; the wire work is the Asn1 codec's.
#pragma once

#include <tommath.h>

#include <vector>

#include "core/DataBuffer.h"
#include "core/VornObject.h"

class Asn1;
class LogBase;
class Oid;
class StringBuffer;

class AsnItem : public NonRefCountedObj {
public:
    AsnItem();
    ~AsnItem() override;

    // Null when memory fails.
    static AsnItem* createNewObject();

    // Makes the item an empty SEQUENCE (children dropped).
    void newSequence();
    // Adds a last child and takes ownership; false (child deleted) when the
    // item is not constructed.
    bool append(AsnItem* child);
    // Add an OBJECT IDENTIFIER, NULL or OCTET STRING child; false when the
    // item is not constructed or memory fails.
    bool appendOid(const Oid& oid);
    bool appendNull();
    bool appendOctet(const unsigned char* data, unsigned n);
    // A positive INTEGER child; a negative number logs "AsnItem: Appending
    // negative number!" as information and gives false.
    bool appendUnsignedInt(mp_int& value, LogBase& log);

    // Owned by the parent; null when absent.
    AsnItem* getSubItem_doNotDelete(int i) const;
    int numSubItems() const { return (int)m_children.size(); }
    // The universal tag number (0 for other classes).
    unsigned getTag() const { return m_class == 0 ? m_tag : 0; }
    int getTagClass() const { return m_class; }
    bool isConstructed() const { return m_constructed; }
    unsigned getDataCount() const { return m_content.getSize(); }
    const unsigned char* get_uc() const { return m_content.getData2(); }
    bool getOidStr(StringBuffer& out) const;
    // An INTEGER item's content as an unsigned big-endian number (zero for
    // an empty content); always true.
    bool get_mp(mp_int& out, LogBase& log) const;

    // Appends the ASN.1 XML form.
    bool toXmlUtf8(StringBuffer& out) const;

    // ---- the codec behind Der ----
    bool encode(DataBuffer& out) const;
    static AsnItem* decode(const unsigned char* data, unsigned n, unsigned& consumed, LogBase& log);

    // A universal primitive item holding the bytes; null when memory fails.
    static AsnItem* primitiveItem(unsigned tag, const unsigned char* data, unsigned n);

private:
    Asn1* toAsn1() const;
    static AsnItem* fromAsn1(const Asn1& a, int depth);

    int m_class;
    bool m_constructed;
    unsigned m_tag;
    DataBuffer m_content;
    std::vector<AsnItem*> m_children;
};
