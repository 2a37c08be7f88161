// The reference-counted ASN.1 node tree with its BER/DER codec: the key
// formats, PKCS#8, the PEM and certificate code read and build their
// structures with it. Constructed elements hold children, primitive ones
// their content octets as read. The XML form of a tree (one element per
// node: sequence, set, int, bits, octets, oid, ...) is what certificate
// and PKCS code search with XML paths, and it converts back to a tree.
#pragma once

#include <tommath.h>

#include <vector>

#include "core/DataBuffer.h"
#include "core/VornObject.h"

class LogBase;
class StringBuffer;
class ClsXml;
class Oid;

class Asn1 : public NonRefCountedObj {
public:
    // Tag classes (the top two bits of the identifier octet).
    enum { kUniversal = 0, kApplication = 1, kContextSpecific = 2, kPrivate = 3 };
    // Universal tag numbers used by name.
    enum {
        kTagBoolean = 1, kTagInteger = 2, kTagBitString = 3, kTagOctetString = 4, kTagNull = 5,
        kTagOid = 6, kTagEnumerated = 10, kTagUtf8String = 12, kTagSequence = 16, kTagSet = 17,
        kTagNumericString = 18, kTagPrintableString = 19, kTagT61String = 20, kTagIa5String = 22,
        kTagUtcTime = 23, kTagGeneralizedTime = 24, kTagVisibleString = 26,
        kTagGeneralString = 27, kTagUniversalString = 28, kTagBmpString = 30
    };
    // Nesting deeper than this is refused by the decoder and the XML reader,
    // so hostile input cannot exhaust the stack.
    static constexpr int kMaxDepth = 128;

    // A new node carries one reference for its creator.
    void incRefCount() { ++m_refCount; }
    // Releases one reference; the node (and its references to its children)
    // goes at zero. Returns the count left.
    int decRefCount();

    // ---- decoding and encoding ----
    // The first BER/DER element of the bytes as a new tree (one reference for
    // the caller); consumed is the element's length. Bytes after it are not
    // examined. Null, with the reason logged, for malformed input: a length
    // past the end, a length field of more than 4 octets, a primitive
    // element of indefinite length, a missing end-of-contents, nesting past
    // kMaxDepth.
    static Asn1* DecodeToAsn(const unsigned char* data, unsigned n, unsigned& consumed, LogBase& log);
    // Appends the DER encoding (definite lengths, SET elements sorted by
    // their encodings). With reemitIndefinite, constructed nodes that were
    // read with indefinite length are written that way again.
    bool EncodeToDer(DataBuffer& out, bool reemitIndefinite, LogBase& log);

    // ---- shape ----
    int numAsnParts() const { return (int)m_children.size(); }
    // Still owned by the parent; null when absent.
    Asn1* getAsnPart(int i) const;
    // The last child; null when there is none.
    Asn1* getLastAsnPart() const { return m_children.empty() ? nullptr : m_children.back(); }
    unsigned tagNumber() const { return m_tag; }
    int tagClass() const { return m_class; }
    bool isConstructed() const { return m_constructed; }
    bool isUniversal(unsigned tag) const { return m_class == kUniversal && m_tag == tag; }
    bool isSequence() const { return isUniversal(kTagSequence); }
    bool isSet() const { return isUniversal(kTagSet); }
    bool isInteger() const { return isUniversal(kTagInteger); }
    bool isOid() const { return isUniversal(kTagOid); }
    bool isBitString() const { return isUniversal(kTagBitString); }
    bool isOctetString() const { return isUniversal(kTagOctetString); }
    bool isNull() const { return isUniversal(kTagNull); }
    bool isContextSpecific(unsigned tag) const { return m_class == kContextSpecific && m_tag == tag; }

    // ---- factories: a new node with one reference, null when memory fails ----
    static Asn1* newSequence();
    static Asn1* newSet();
    static Asn1* newInteger(int value);
    static Asn1* newNull();
    static Asn1* newBoolean(bool value);
    // Null also when the text is no valid OID.
    static Asn1* newOid(const char* dotted);
    static Asn1* newOidFrom(const Oid& oid);
    static Asn1* newOctetString(const unsigned char* data, unsigned n);
    // Content: 0x00 (no unused bits) then the data.
    static Asn1* newBitString(const unsigned char* data, unsigned n);
    static Asn1* newContextSpecificContructed(unsigned tag);
    static Asn1* newContextSpecificPrimitive(unsigned tag, const unsigned char* data, unsigned n);
    // A primitive node of any class and tag holding the bytes as given.
    static Asn1* newPrimitive(int tagClass, unsigned tag, const unsigned char* data, unsigned n);
    static Asn1* newConstructed(int tagClass, unsigned tag);
    // A string type (UTF8String, PrintableString, ...) holding the bytes.
    static Asn1* newAsnString(unsigned tag, const char* text);
    // A positive INTEGER of the unsigned big-endian magnitude (leading zero
    // octets dropped, one put back when the top bit is set); null for no
    // bytes or a magnitude of zero.
    static Asn1* newUnsignedInteger2(const unsigned char* data, unsigned n);
    // The same from a LibTomMath number; null for zero or a negative number.
    static Asn1* newMpInt(mp_int& value, LogBase& log);

    // Appends a child to a constructed node and takes over the caller's
    // reference; false for a null child or a primitive node (the child's
    // reference is then released).
    bool AppendPart(Asn1* child);
    // Detaches child i and hands its reference to the caller; null when absent.
    Asn1* removePart(int i);

    // ---- reading values ----
    // The content octets as an unsigned big-endian number (the tag is not
    // checked); false when the content is empty.
    bool GetMpInt(mp_int& out) const;
    bool GetMpIntFromBitstr(mp_int& out, LogBase& log) const;
    bool GetMpIntFromOctetStr(mp_int& out, LogBase& log) const;
    // Appends the dotted text of an OBJECT IDENTIFIER node.
    bool GetOid(StringBuffer& out) const;
    bool getOid(Oid& out) const;
    // The value of a small non-negative INTEGER; 0 when it does not fit.
    unsigned asnIntValue() const;
    // Appends the content octets (the unused-bits octet first for a BIT
    // STRING; the pieces joined for a constructed BER string).
    bool getAsnContent(DataBuffer& out) const;
    // The content octets without copying; null for a constructed node.
    const DataBuffer* contentPtr() const { return m_constructed ? nullptr : &m_content; }
    // Appends the bits of a BIT STRING without its unused-bits octet.
    bool getBitString(DataBuffer& out) const;
    // Appends the base64 (no line breaks) of the content octets; with
    // dropSignOctet a leading zero octet of an odd-length content of at
    // least 3 octets is left out.
    bool getAsnContentBase64(StringBuffer& out, bool dropSignOctet, LogBase& log) const;
    // Appends the base64 of the content, without the first octet only when
    // the content has at least three octets beginning 0x00 0xFF with the
    // third octet's top bit set. False for an empty content.
    bool GetPositiveIntegerContentBase64_2(StringBuffer& out, LogBase& log) const;
    // The content taken as text (the string types).
    bool getAsnString(StringBuffer& out) const;

    // ---- XML form ----
    // Appends the XML form of the tree.
    bool toXml(StringBuffer& out) const;
    // A new tree from the XML form at the object's current element; null on
    // failure. The cursor is left where it was.
    static Asn1* xml_to_asn(ClsXml& xml, LogBase& log);

    ~Asn1() override;

private:
    Asn1(int tagClass, unsigned tag, bool constructed);

    static Asn1* decodeAt(const unsigned char* p, unsigned n, unsigned& used, int depth, LogBase& log);
    bool encodeInto(DataBuffer& out, bool reemitIndefinite, int depth) const;
    void appendXml(StringBuffer& out, int depth) const;
    static Asn1* fromXml(ClsXml& xml, int depth, LogBase& log);
    bool appendBitsContent(DataBuffer& out) const;

    int m_refCount;
    unsigned char m_class;
    bool m_constructed;
    bool m_indefinite;
    unsigned m_tag;
    DataBuffer m_content;
    std::vector<Asn1*> m_children;
};

// Releases one reference of a node when the scope ends.
class Asn1Owner {
public:
    explicit Asn1Owner(Asn1* a = nullptr) : m_asn(a) {}
    ~Asn1Owner() { if (m_asn) m_asn->decRefCount(); }
    Asn1Owner(const Asn1Owner&) = delete;
    Asn1Owner& operator=(const Asn1Owner&) = delete;
    Asn1* get() const { return m_asn; }
    Asn1* operator->() const { return m_asn; }
    explicit operator bool() const { return m_asn != nullptr; }
    void reset(Asn1* a) { if (m_asn) m_asn->decRefCount(); m_asn = a; }
    Asn1* release() { Asn1* a = m_asn; m_asn = nullptr; return a; }

private:
    Asn1* m_asn;
};
