// The form RFC 5280 gives a certificate, checked on the bytes as received:
// DER (definite, shortest lengths and tag numbers; a BOOLEAN of 00 or FF;
// INTEGERs without a needless leading byte; no string in constructed
// form), nothing after the Certificate and no field the Certificate or the
// TBSCertificate does not define, a serial number that is not empty,
// BIT STRINGs of the signature and the subjectPublicKey whole octets, an
// Extensions SEQUENCE that is not empty, extensions only in version 3 and
// unique identifiers only in versions 2 and 3, the two signature algorithm
// fields the same bytes, and a subjectAltName that holds a name.
//
// The parser still reads a certificate that fails these (an application
// can load and look at it); each fault is kept on the certificate as one
// sentence for the log, and the path check refuses such a certificate in
// every place of a path. The values of the extensions the library decodes
// are held to DER too (an RSA or DSA key's INTEGERs likewise); one that
// does not decode at all is left to the extension's own reader, which
// names it.
#pragma once

#include <string>
#include <vector>

class CertFormCheck {
public:
    // Appends one sentence per fault found in the DER of one certificate
    // (n bytes: the whole input, so that bytes after the Certificate count).
    static void check(const unsigned char* der, unsigned n, std::vector<std::string>& faults);

    // Nesting deeper than this is a fault of its own, so hostile input
    // cannot exhaust the stack.
    static constexpr int kMaxDepth = 64;
};
