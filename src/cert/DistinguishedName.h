// An X.501 Name as its relative distinguished names in DER order, each a
// set of attribute type (dotted OID) and value (UTF-8), with the DN text
// forms the certificate code reads and compares: "C=US, O=Org, CN=Name"
// in DER order, and the reversed order as the alternative form.
#pragma once

#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/VornObject.h"

class Asn1;
class LogBase;
class StringBuffer;

class DistinguishedName : public NonRefCountedObj {
public:
    struct Attr {
        std::string oid;
        // UTF-8, or with hexForm '#' and the hex of the value's DER (a value
        // with no string form, or a string holding a NUL).
        std::string value;
        unsigned stringTag;
        bool hexForm = false;
    };

    DistinguishedName();
    ~DistinguishedName() override;

    void clear();
    bool isEmpty() const { return m_rdns.empty(); }

    // A DER Name (SEQUENCE OF SET OF AttributeTypeAndValue); false, with the
    // reason logged, for anything else.
    bool loadDnDer(const DataBuffer& der, LogBase& log);
    bool loadDnAsn(Asn1* name, LogBase& log);

    // Replaces out with the DN text: RDNs joined by ", " (in reverse order
    // with reversed), the attributes of one RDN by "+", each "NAME=value"
    // with the short name of the attribute type (or its dotted OID) and the
    // characters , + " \ < > ; (and a leading #) escaped with a backslash;
    // a value with no string form is '#' and the hex of its DER (RFC 4514).
    bool toDnString(StringBuffer& out, LogBase& log) const;
    void toDnText(bool reversed, StringBuffer& out) const;

    // The value of the first attribute named part ("CN", "O", ...; also a
    // dotted OID); false when the name has none.
    bool getPart(const char* part, StringBuffer& out) const;
    // The values only, joined as the text form joins them.
    void toValuesOnly(StringBuffer& out) const;

    // The DER Name of DN text ("attr=value" pairs separated by commas,
    // "+" inside one RDN, backslash escapes); false for an unknown attribute
    // name or an empty text.
    static bool stringToDer(const char* text, DataBuffer& out, LogBase& log);

    // The short name of an attribute type OID (CN, C, O, ...), or null.
    static const char* shortName(const char* oid);
    // The OID of a short name (any case), or null.
    static const char* oidOfName(const char* name);

    std::vector<std::vector<Attr>> m_rdns;
};
