#include "ssh/SshAlgorithms.h"

#include <cstring>

#include "ssh/SshCipher.h"
#include "ssh/SshKexMethods.h"
#include "ssh/SshTransport.h"

namespace {

using T = SshTransport;

}  // namespace

namespace SshAlgorithms {

// OpenSSH 10.0's client order for the methods of its list this client
// speaks, then the older Diffie-Hellman methods in today's order.
const SshKexAlg kKex[] = {
    { "mlkem768x25519-sha256", T::kKexMlKem768X25519, SshKexAlg::kEphemeral, 256, 0, SshKexMethods::mlKem768X25519 },
    { "curve25519-sha256", T::kKexCurve25519, SshKexAlg::kEphemeral, 256, 0, SshKexMethods::curve25519 },
    { "curve25519-sha256@libssh.org", T::kKexCurve25519Libssh, SshKexAlg::kEphemeral, 256, 0,
      SshKexMethods::curve25519 },
    { "ecdh-sha2-nistp256", T::kKexEcdhP256, SshKexAlg::kEphemeral, 256, 0, SshKexMethods::ecdhP256 },
    { "ecdh-sha2-nistp384", T::kKexEcdhP384, SshKexAlg::kEphemeral, 384, 0, SshKexMethods::ecdhP384 },
    { "ecdh-sha2-nistp521", T::kKexEcdhP521, SshKexAlg::kEphemeral, 512, 0, SshKexMethods::ecdhP521 },
    { "diffie-hellman-group-exchange-sha256", T::kKexGexSha256, SshKexAlg::kGroupExchange, 256, 0, nullptr },
    { "diffie-hellman-group16-sha512", T::kKexGroup16Sha512, SshKexAlg::kFixedGroup, 512, 16, nullptr },
    { "diffie-hellman-group14-sha256", T::kKexGroup14Sha256, SshKexAlg::kFixedGroup, 256, 14, nullptr },
    { "diffie-hellman-group-exchange-sha1", T::kKexGexSha1, SshKexAlg::kGroupExchange, 160, 0, nullptr },
    { "diffie-hellman-group1-sha1", T::kKexGroup1Sha1, SshKexAlg::kFixedGroup, 160, 2, nullptr },
    { "diffie-hellman-group14-sha1", T::kKexGroup14Sha1, SshKexAlg::kFixedGroup, 160, 14, nullptr },
};
const unsigned kKexCount = sizeof(kKex) / sizeof(kKex[0]);

// The default order when no known host key names a type: Ed25519, ECDSA,
// then RSA with SHA-2, then the SHA-1 forms (whose order the transport's
// RSA preference decides).
const SshHostKeyAlg kHostKey[] = {
    { "ssh-ed25519", T::kHostKeyEd25519, "ssh-ed25519", 0 },
    { "ecdsa-sha2-nistp256", T::kHostKeyEcdsaP256, "ecdsa-sha2-nistp256", 256 },
    { "ecdsa-sha2-nistp384", T::kHostKeyEcdsaP384, "ecdsa-sha2-nistp384", 384 },
    { "ecdsa-sha2-nistp521", T::kHostKeyEcdsaP521, "ecdsa-sha2-nistp521", 512 },
    { "rsa-sha2-512", T::kHostKeyRsaSha512, "ssh-rsa", 512 },
    { "rsa-sha2-256", T::kHostKeyRsaSha256, "ssh-rsa", 256 },
    { "ssh-dss", T::kHostKeySshDss, "ssh-dss", 160 },
    { "ssh-rsa", T::kHostKeySshRsa, "ssh-rsa", 160 },
};
const unsigned kHostKeyCount = sizeof(kHostKey) / sizeof(kHostKey[0]);

const SshCipherAlg kCipher[] = {
    { "chacha20-poly1305@openssh.com", SshCipher::kChaCha20Poly1305, 8, 64, 0, true, 16, false },
    { "aes128-gcm@openssh.com", SshCipher::kAes128Gcm, 16, 16, 12, true, 16, false },
    { "aes256-gcm@openssh.com", SshCipher::kAes256Gcm, 16, 32, 12, true, 16, false },
    { "aes256-ctr", SshCipher::kAes256Ctr, 16, 32, 16, false, 0, false },
    { "aes128-ctr", SshCipher::kAes128Ctr, 16, 16, 16, false, 0, false },
    { "aes256-cbc", SshCipher::kAes256Cbc, 16, 32, 16, false, 0, false },
    { "aes128-cbc", SshCipher::kAes128Cbc, 16, 16, 16, false, 0, false },
    { "twofish256-cbc", SshCipher::kTwofish256Cbc, 16, 32, 16, false, 0, false },
    { "twofish128-cbc", SshCipher::kTwofish128Cbc, 16, 16, 16, false, 0, false },
    { "blowfish-cbc", SshCipher::kBlowfishCbc, 8, 16, 8, false, 0, false },
    { "3des-cbc", SshCipher::kTripleDesCbc, 8, 24, 8, false, 0, false },
    { "arcfour128", SshCipher::kArcfour128, 8, 16, 0, false, 0, true },
    { "arcfour256", SshCipher::kArcfour256, 8, 32, 0, false, 0, true },
};
const unsigned kCipherCount = sizeof(kCipher) / sizeof(kCipher[0]);

// Encrypt-then-MAC first; no "none": every packet after the first NEWKEYS
// carries a MAC or a tag, whatever the server offers.
const SshMacAlg kMac[] = {
    { "hmac-sha2-256-etm@openssh.com", SshMac::kSha256Etm, 32, true },
    { "hmac-sha2-512-etm@openssh.com", SshMac::kSha512Etm, 64, true },
    { "hmac-sha1-etm@openssh.com", SshMac::kSha1Etm, 20, true },
    { "hmac-sha2-256", SshMac::kSha256, 32, false },
    { "hmac-sha1", SshMac::kSha1, 20, false },
    { "hmac-sha2-512", SshMac::kSha512, 64, false },
    { "hmac-md5", SshMac::kMd5, 16, false },
    { "hmac-ripemd160", SshMac::kRipemd160, 20, false },
};
const unsigned kMacCount = sizeof(kMac) / sizeof(kMac[0]);

const char* const kExtInfoClient = "ext-info-c";
const char* const kStrictKexClient = "kex-strict-c-v00@openssh.com";
const char* const kStrictKexServer = "kex-strict-s-v00@openssh.com";

template <typename E>
static const E* findId(const E* table, unsigned n, uint32_t id)
{
    for (unsigned i = 0; i < n; ++i)
        if (table[i].id == id)
            return &table[i];
    return nullptr;
}

template <typename E>
static const E* findName(const E* table, unsigned n, const char* name)
{
    if (!name)
        return nullptr;
    for (unsigned i = 0; i < n; ++i)
        if (!std::strcmp(table[i].name, name))
            return &table[i];
    return nullptr;
}

const SshKexAlg* kexById(uint32_t id) { return findId(kKex, kKexCount, id); }
const SshHostKeyAlg* hostKeyById(uint32_t id) { return findId(kHostKey, kHostKeyCount, id); }
const SshCipherAlg* cipherById(uint32_t id) { return findId(kCipher, kCipherCount, id); }
const SshMacAlg* macById(uint32_t id) { return findId(kMac, kMacCount, id); }
const SshCipherAlg* cipherByName(const char* name) { return findName(kCipher, kCipherCount, name); }
const SshHostKeyAlg* hostKeyByName(const char* name) { return findName(kHostKey, kHostKeyCount, name); }

}  // namespace SshAlgorithms
