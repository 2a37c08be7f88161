// Base of the RSA, DSA and ECC key records: the key's PKCS#8 attribute set,
// kept in the ASN.1 XML form and converted to and from the PrivateKeyInfo
// [0] element and the "Key Attributes" lines that may precede a key in PEM.
#pragma once

#include <tommath.h>

#include "core/StringBuffer.h"
#include "core/VornObject.h"

class Asn1;
class ClsXml;
class LogBase;

class _vnKeyBase : public NonRefCountedObj {
public:
    _vnKeyBase();
    ~_vnKeyBase() override;

    void clearKeyBase() { m_keyAttributes.clear(); }
    bool copyFromKeyBase(const _vnKeyBase& src) { return m_keyAttributes.setString(src.m_keyAttributes); }

    // Parses a "Key Attributes" block (null: true, nothing changed). False
    // when the first line is not "key attributes" (trimmed, any case) or the
    // block has no "---" after it.
    bool setKeyAttributes(const char* text, LogBase& log);
    // Appends the XML of one attribute line; only "X509v3 Key Usage" with a
    // one-octet value is understood.
    bool addKeyAttrPemNameValue(const char* name, const char* value, StringBuffer& xml, LogBase& log);
    // Appends the stored attribute element as the last element of a
    // PrivateKeyInfo being built; nothing when none is stored.
    bool addAttributesToPkcs8(Asn1* root, LogBase& log);
    // Appends the "Key Attributes" lines; nothing when none are stored.
    bool exportPemKeyAttributes(StringBuffer& out, LogBase& log);
    // Takes (and wipes) the text of the first child with the tag and reads
    // it as a base64 unsigned integer; false when missing or empty.
    static bool xmlContentToMpInt(ClsXml& xml, const char* tag, mp_int& out, LogBase& log);

    // Empty, or a "contextSpecific" element (tag 0, constructed) holding one
    // "sequence" per attribute.
    StringBuffer m_keyAttributes;
};
