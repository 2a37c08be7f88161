// OpenSSH's own private-key file ("-----BEGIN OPENSSH PRIVATE KEY-----",
// the openssh-key-v1 format that ssh-keygen writes by default): RSA, DSA,
// ECDSA and Ed25519 keys, plain or encrypted with a pass phrase
// (bcrypt_pbkdf and AES in CTR or CBC mode read; written as ssh-keygen
// writes them, with aes256-ctr and 16 rounds).
#pragma once

class DataBuffer;
class LogBase;
class StringBuffer;
class XString;
class _vnPublicKey;

class OpensshKey {
public:
    // The key and its comment from the decoded body of an "OPENSSH PRIVATE
    // KEY" block; false with a log entry for a malformed body, a key type
    // other than RSA, DSA, ECDSA on the NIST curves and Ed25519, an unknown cipher or
    // KDF, or a wrong pass phrase.
    static bool load(const DataBuffer& body, XString& password, _vnPublicKey& key, XString& comment,
                     LogBase& log);
    // The whole PEM text of the private key held, with its comment;
    // encrypted under the pass phrase (which must not be empty) when
    // encrypt is set. False with a log entry for a public or unknown key.
    static bool save(_vnPublicKey& key, XString& comment, XString& password, bool encrypt, StringBuffer& pem,
                     LogBase& log);

    // The rounds and the salt size ssh-keygen writes.
    static constexpr unsigned kWriteRounds = 16;
    static constexpr unsigned kSaltLen = 16;

    // bcrypt_pbkdf of OpenBSD: keyLen bytes from the pass phrase and salt
    // over rounds rounds.
    static bool bcryptPbkdf(const DataBuffer& password, const DataBuffer& salt, unsigned rounds, unsigned keyLen,
                            DataBuffer& out);

    // The largest number of bcrypt rounds read: a hostile file cannot make a
    // load run for minutes (ssh-keygen writes 16 unless asked). A fuzz build
    // stops at ssh-keygen's default, so that its runs go to the parsers
    // rather than to seconds of bcrypt under the sanitizers.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    static constexpr unsigned kMaxRounds = 16;
#else
    static constexpr unsigned kMaxRounds = 1000;
#endif
};
