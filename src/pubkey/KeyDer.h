// Decoding the DER of a key file: the element count is checked before the
// tree is built, since every key form has a few dozen elements while a
// hostile file of 10 MB can announce five million.
#pragma once

class Asn1;
class LogBase;

namespace KeyDer {

// Far above any key form (an EC key with explicit curve parameters has
// about forty elements).
constexpr unsigned kMaxElements = 1024;

// Asn1::DecodeToAsn of the first element, or null, logged, when the bytes
// hold more than kMaxElements elements.
Asn1* decode(const unsigned char* data, unsigned n, unsigned& consumed, LogBase& log);

}  // namespace KeyDer
