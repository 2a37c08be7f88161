// Reading PKCS#12 (PFX) data, RFC 7292: the integrity MAC of the
// authenticated safe (HMAC under the PKCS#12 key derivation, or PBMAC1 of
// RFC 9579) is verified before anything inside is read; then the safe's
// contents, plain or password-encrypted, and their certificate bags, key
// bags and shrouded key bags (nested safe-contents bags too). A PFX without
// MacData is read with a log line saying it is not authenticated.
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
    // freeAll. False when the data is not a PFX, its MAC does not verify
    // under the password (a wrong password or an altered file) or a bag
    // cannot be decrypted. An empty password is tried in both PKCS#12 forms
    // (BMPString 00 00, and no bytes at all); the MAC tells which is right.
    static bool parsePfx(const DataBuffer& pfx, XString& password, std::vector<DataBuffer*>& certs,
                         std::vector<DataBuffer*>& keys, LogBase& log);
    static void freeAll(std::vector<DataBuffer*>& certs, std::vector<DataBuffer*>& keys);

private:
    // work: the iterations spent so far in this load, checked against
    // Pkcs8::kMaxLoadIterations before each derivation.
    static bool readAuthSafe(Asn1* safes, XString& password, bool zeroLength, std::vector<DataBuffer*>& certs,
                             std::vector<DataBuffer*>& keys, unsigned long long& work, LogBase& log);
    static bool readSafeContents(Asn1* contents, XString& password, bool zeroLength,
                                 std::vector<DataBuffer*>& certs, std::vector<DataBuffer*>& keys, int depth,
                                 unsigned long long& work, LogBase& log);
};
