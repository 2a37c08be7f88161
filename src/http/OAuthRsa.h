// RSASSA-PKCS1-v1_5 signatures over a SHA-1 or SHA-256 digest with an RSA
// private key given as DER, for OAuth 1.0a RSA-SHA1 and the RS256 JSON Web
// Tokens of the OAuth2 service-account call.
#pragma once

class DataBuffer;
class LogBase;

class OAuthRsa {
public:
    // false, with the reason logged, when the key does not load or the
    // signature cannot be made.
    static bool signSha1Digest(const DataBuffer& keyDer, const DataBuffer& digest, DataBuffer& sig, LogBase& log);
    static bool signSha256Digest(const DataBuffer& keyDer, const DataBuffer& digest, DataBuffer& sig, LogBase& log);
};
