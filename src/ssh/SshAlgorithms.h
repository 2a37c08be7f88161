// The SSH algorithms this client speaks, one table per kind (key exchange,
// host key, cipher, MAC): each entry names the algorithm as the wire does,
// its id in the transport's fields and how it is built. The order of a table
// is the client's order of preference; the KEXINIT lists, the choice against
// the server's lists and the log lines all read the tables, so an algorithm
// is added in one place.
#pragma once

#include <cstdint>

class DataBuffer;
class LogBase;

// One key exchange of the ECDH message pair (RFC 5656 section 4, RFC 8731,
// the ML-KEM hybrid): the client's ephemeral value Q_C, then the shared
// secret from the server's Q_S, encoded as the exchange hash and the key
// derivation take it (an mpint, or a string for the hybrid).
class SshKexEphemeral {
public:
    virtual ~SshKexEphemeral() {}
    virtual bool makeClientValue(DataBuffer& qc, LogBase& log) = 0;
    // False (logged) for a server value that is malformed, off the curve,
    // of small order or of the wrong length.
    virtual bool sharedSecret(const DataBuffer& qs, DataBuffer& kEncoded, LogBase& log) = 0;
};

struct SshKexAlg {
    enum Kind { kFixedGroup, kGroupExchange, kEphemeral };
    const char* name;
    uint32_t id;
    Kind kind;
    // The exchange hash and the key derivation's HASH: 160, 256, 384, 512.
    int hashBits;
    // kFixedGroup: the MODP group (2, 14 or 16).
    int group;
    // kEphemeral: a new exchange, null when memory is short.
    SshKexEphemeral* (*create)();
};

struct SshHostKeyAlg {
    const char* name;
    uint32_t id;
    // The key type the blob names ("ssh-rsa" for the rsa-sha2 forms).
    const char* keyType;
    // The hash signed over the exchange hash (0: the algorithm signs the
    // message itself, as Ed25519 does).
    int hashBits;
};

struct SshCipherAlg {
    const char* name;
    uint32_t id;
    unsigned blockSize;
    unsigned keySize;
    unsigned ivSize;
    // Authenticated encryption: the packet length travels unencrypted (or
    // under its own key) and the tag replaces the MAC, which is not used.
    bool aead;
    unsigned tagSize;
    // Offered only when the application names it (RC4, RFC 8758).
    bool forcedOnly;
};

struct SshMacAlg {
    const char* name;
    uint32_t id;
    unsigned size;
    // Encrypt-then-MAC: the MAC covers the encrypted packet, whose length
    // travels in the clear.
    bool etm;
};

namespace SshAlgorithms {

extern const SshKexAlg kKex[];
extern const unsigned kKexCount;
extern const SshHostKeyAlg kHostKey[];
extern const unsigned kHostKeyCount;
extern const SshCipherAlg kCipher[];
extern const unsigned kCipherCount;
extern const SshMacAlg kMac[];
extern const unsigned kMacCount;

// The entry of an id, or null.
const SshKexAlg* kexById(uint32_t id);
const SshHostKeyAlg* hostKeyById(uint32_t id);
const SshCipherAlg* cipherById(uint32_t id);
const SshMacAlg* macById(uint32_t id);
// The entry of a name (exact, as the wire has it), or null.
const SshCipherAlg* cipherByName(const char* name);
const SshHostKeyAlg* hostKeyByName(const char* name);

// The pseudo-algorithms of the key-exchange list (RFC 8308, OpenSSH's
// strict key exchange).
extern const char* const kExtInfoClient;
extern const char* const kStrictKexClient;
extern const char* const kStrictKexServer;

}  // namespace SshAlgorithms
