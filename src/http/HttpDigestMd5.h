// The answer to an HTTP Digest challenge (RFC 7616 with qop=auth or none,
// MD5, MD5-sess, SHA-256 and SHA-256-sess).
#pragma once

class HttpAuthChallenge;
class LogBase;
class StringBuffer;

class HttpDigestMd5 {
public:
    HttpDigestMd5() {}
    virtual ~HttpDigestMd5() {}

    // The whole "Digest username=..." value for one WWW-Authenticate value
    // (the Digest challenge of the best algorithm in it).
    static bool calculateResponseHdr(const char* user, const char* password, const char* method, const char* uri,
                                     const char* challenge, StringBuffer& outValue, LogBase& log);
    // The same for a parsed challenge; quoted values are escaped.
    static bool calculateResponseHdr(const char* user, const char* password, const char* method, const char* uri,
                                     const HttpAuthChallenge& challenge, StringBuffer& outValue, LogBase& log);
    // A new cnonce and the response digest; false without random bytes.
    static bool calculateResponse(const char* algorithm, const char* nonce, const char* user, const char* realm,
                                  const char* password, const char* method, const char* qop, const char* uri,
                                  StringBuffer& outCnonce, StringBuffer& outResponse, LogBase& log);
    static void digestCalcHA1(const char* algorithm, const char* user, const char* realm, const char* password,
                              const char* nonce, const char* cnonce, StringBuffer& outHex);
    static void digestCalcResponse(const char* algorithm, const char* ha1Hex, const char* nonce, const char* nc,
                                   const char* cnonce, const char* qop, const char* method, const char* uri,
                                   StringBuffer& outHex);
    // 16 bytes as 32 lower-case hexadecimal digits and a NUL.
    static void CvtHex(const unsigned char* bytes16, char* out33);
};
