// The stateless DER codec: the identifier-and-length header every ASN.1
// reader here shares, the AsnItem tree's encoder and decoder, and the
// conversion of DER bytes to the ASN.1 XML form.
#pragma once

class AsnItem;
class DataBuffer;
class ExtPtrArray;
class LogBase;
class StringBuffer;

// One element header as read.
struct DerTlv {
    int tagClass;
    bool constructed;
    unsigned tag;
    bool indefinite;
    // Identifier and length octets.
    unsigned headerLen;
    // 0 when indefinite.
    unsigned contentLen;
};

class Der {
public:
    Der() {}
    virtual ~Der() {}

    // Reads the header at p (n bytes available). False, with err set to the
    // reason, for a truncated header, a tag number past 32 bits, a length of
    // more than 4 octets (or the reserved 0xFF), an indefinite length on a
    // primitive element, or a definite length running past n.
    static bool parseTlv(const unsigned char* p, unsigned n, DerTlv& out, const char*& err);
    // Appends identifier and definite length octets.
    static bool appendHeader(int tagClass, bool constructed, unsigned tag, unsigned len, DataBuffer& out);

    // Appends the DER encoding of an item tree.
    static bool EncodeAsn(AsnItem& item, DataBuffer& out);
    // The first DER element with its children as a new item owned by the
    // caller; consumed is its length. Null for malformed input.
    static AsnItem* DecodeAsn(const unsigned char* data, unsigned n, unsigned& consumed, LogBase& log);

    // Writes (replacing out) the ASN.1 XML form of the DER bytes: with
    // withDecl an XML declaration first, with compact no line breaks.
    // bigOctets is not used. False when the bytes are not DER.
    static bool der_to_xml(const DataBuffer& der, bool withDecl, bool compact, StringBuffer& out,
                           ExtPtrArray* bigOctets, LogBase& log);
    // Logs the shape of DER bytes in the ASN.1 XML form as "asnXml"
    // (diagnostics after a failed load). Key material must not reach a log,
    // so only OIDs and NULLs keep their values; every other primitive is
    // written by its length. Bytes that do not decode log only their size;
    // the shape is cut after 4 KB.
    static void logDerAsXml(const DataBuffer& der, LogBase& log);
};
