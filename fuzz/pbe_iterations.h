// The cap of the fuzz targets that run password-based key derivations
// (PBKDF2, PBES1, the PKCS#12 KDF of the bags and the MAC): the library
// takes up to 10,000,000 iterations, seconds in a release build but minutes
// under the sanitizers, which libFuzzer reports as a time-out instead of a
// finding. An input is skipped when any element in it holds an OCTET STRING
// (the salt) followed by an INTEGER (the count) above the cap: the shape of
// PBKDF2-params, PBEParameter, the PKCS#12 pbeParams and MacData. The DER
// is looked for in the bytes, their base64 and PEM bodies, and inside every
// OCTET STRING that holds DER (the PFX safes and bags).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cert/Asn1.h"
#include "core/DataBuffer.h"
#include "frame/LogBase.h"

namespace vfuzz {

constexpr unsigned kMaxFuzzIterations = 2048;

namespace detail {

bool treeAsksTooMuch(Asn1* node, int depth);

// DER at the start of the bytes, read as the library reads it.
inline bool derAsksTooMuch(const unsigned char* p, size_t n, int depth)
{
    if (n == 0 || depth > 8)
        return false;
    LogNull log;
    unsigned used = 0;
    Asn1Owner root(Asn1::DecodeToAsn(p, (unsigned)n, used, log));
    return root && treeAsksTooMuch(root.get(), depth);
}

inline bool treeAsksTooMuch(Asn1* node, int depth)
{
    // Any constructed element, not only a SEQUENCE: the readers take the
    // parts of whatever element stands there.
    for (int i = 0; i + 1 < node->numAsnParts(); ++i) {
        Asn1* salt = node->getAsnPart(i);
        Asn1* count = node->getAsnPart(i + 1);
        // asnIntValue as the library's readers take it; a count too big for
        // it reads as 0 there and is refused.
        if (salt->isOctetString() && count->isInteger() && count->asnIntValue() > kMaxFuzzIterations)
            return true;
    }
    if (node->isOctetString()) {
        DataBuffer inner;
        node->getAsnContent(inner);
        if (derAsksTooMuch(inner.getData2(), inner.getSize(), depth + 1))
            return true;
    }
    for (int i = 0; i < node->numAsnParts(); ++i)
        if (treeAsksTooMuch(node->getAsnPart(i), depth))
            return true;
    return false;
}

inline bool base64AsksTooMuch(const std::string& text)
{
    DataBuffer der;
    return der.appendEncoded(text.c_str(), "base64") && derAsksTooMuch(der.getData2(), der.getSize(), 0);
}

}  // namespace detail

// True when the input asks a key derivation for more than the cap.
inline bool asksForManyIterations(const uint8_t* data, size_t size)
{
    if (detail::derAsksTooMuch(data, size, 0))
        return true;
    std::string text(reinterpret_cast<const char*>(data), size);
    for (char& c : text)
        if (c == '\0')
            c = ' ';
    if (detail::base64AsksTooMuch(text))
        return true;
    // Each PEM body without its header lines ("Proc-Type: ...") and any
    // boundary lines inside it. Past 64 blocks the input is skipped whole:
    // cheaper than reading them all, and never lets one through.
    int blocks = 0;
    for (size_t at = text.find("-----BEGIN"); at != std::string::npos; at = text.find("-----BEGIN", at + 1)) {
        if (++blocks > 64)
            return true;
        size_t body = text.find('\n', at);
        if (body == std::string::npos)
            break;
        size_t end = text.find("-----END", body);
        std::string lines = text.substr(body, end == std::string::npos ? std::string::npos : end - body), b64;
        for (size_t pos = 0; pos < lines.size();) {
            size_t eol = lines.find('\n', pos);
            std::string line = lines.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
            if (line.find(':') == std::string::npos && line.compare(0, 5, "-----") != 0)
                b64 += line;
            pos = eol == std::string::npos ? lines.size() : eol + 1;
        }
        if (detail::base64AsksTooMuch(b64))
            return true;
    }
    return false;
}

}  // namespace vfuzz
