// Reading PKCS#12 (PFX) data, RFC 7292: the authenticated safe's contents,
// plain or password-encrypted, and their certificate bags, key bags and
// shrouded key bags (nested safe-contents bags too). The integrity MAC is
// not checked; a wrong password shows in the decryption of the bags.
#pragma once

#include <vector>

class Asn1;
class DataBuffer;
class LogBase;
class XString;

class Pkcs12 {
public:
    // Appends one new buffer per certificate (DER) and per private key
    // (PKCS#8 PrivateKeyInfo DER, marked secure); the caller frees them with
    // freeAll. False when the data is not a PFX or a bag cannot be decrypted.
    static bool parsePfx(const DataBuffer& pfx, XString& password, std::vector<DataBuffer*>& certs,
                         std::vector<DataBuffer*>& keys, LogBase& log);
    static void freeAll(std::vector<DataBuffer*>& certs, std::vector<DataBuffer*>& keys);

private:
    static bool readSafeContents(Asn1* contents, XString& password, std::vector<DataBuffer*>& certs,
                                 std::vector<DataBuffer*>& keys, int depth, LogBase& log);
};
