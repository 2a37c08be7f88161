/*
 * Holds the fixed tables of cipher suites, key exchange groups and signature schemes, and answers
 * lookups in them by id or by name. Row order is the order of preference, so code that walks a
 * table from the top, as TlsSignature::choose does, settles on the preferred match. Lookups return
 * pointers into constant arrays that last as long as the process, or null when nothing matches.
 * With nothing written after start-up, the lookups need no lock. Two helpers deal with the wire
 * form of id lists, one writing the signature schemes and one searching a peer's list.
 */
#include "tls/TlsTables.h"

#include <strings.h>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

namespace {

// In the order of preference: TLS 1.3, then ECDHE with an AEAD, DHE with an
// AEAD, the ECDHE and DHE CBC suites, RSA key transport last; 3DES and RC4
// only when the application names them (RFC 7465, RFC 9325).
const TlsSuite kSuites[] = {
    { 0x1301, "TLS_AES_128_GCM_SHA256", "TLS_AES_128_GCM_SHA256", kKxTls13, kAuthCert, kBulkAesGcm, 128, 0, 256, 4,
      true },
    { 0x1302, "TLS_AES_256_GCM_SHA384", "TLS_AES_256_GCM_SHA384", kKxTls13, kAuthCert, kBulkAesGcm, 256, 0, 384, 4,
      true },
    { 0x1303, "TLS_CHACHA20_POLY1305_SHA256", "TLS_CHACHA20_POLY1305_SHA256", kKxTls13, kAuthCert, kBulkChaCha, 256, 0,
      256, 4, true },
    { 0xC02B, "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", kKxEcdhe,
      kAuthEcdsa, kBulkAesGcm, 128, 0, 256, 3, true },
    { 0xC02F, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", kKxEcdhe, kAuthRsa,
      kBulkAesGcm, 128, 0, 256, 3, true },
    { 0xC02C, "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", kKxEcdhe,
      kAuthEcdsa, kBulkAesGcm, 256, 0, 384, 3, true },
    { 0xC030, "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", kKxEcdhe, kAuthRsa,
      kBulkAesGcm, 256, 0, 384, 3, true },
    { 0xCCA9, "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256", "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256",
      kKxEcdhe, kAuthEcdsa, kBulkChaCha, 256, 0, 256, 3, true },
    { 0xCCA8, "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256",
      kKxEcdhe, kAuthRsa, kBulkChaCha, 256, 0, 256, 3, true },
    { 0x009E, "TLS_DHE_RSA_WITH_AES_128_GCM_SHA256", "TLS_DHE_RSA_WITH_AES_128_GCM_SHA256", kKxDhe, kAuthRsa,
      kBulkAesGcm, 128, 0, 256, 3, true },
    { 0x009F, "TLS_DHE_RSA_WITH_AES_256_GCM_SHA384", "TLS_DHE_RSA_WITH_AES_256_GCM_SHA384", kKxDhe, kAuthRsa,
      kBulkAesGcm, 256, 0, 384, 3, true },
    { 0xCCAA, "TLS_DHE_RSA_WITH_CHACHA20_POLY1305_SHA256", "TLS_DHE_RSA_WITH_CHACHA20_POLY1305_SHA256", kKxDhe,
      kAuthRsa, kBulkChaCha, 256, 0, 256, 3, true },
    { 0xC023, "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256", "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256", kKxEcdhe,
      kAuthEcdsa, kBulkAesCbc, 128, 7, 256, 3, true },
    { 0xC027, "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256", "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256", kKxEcdhe, kAuthRsa,
      kBulkAesCbc, 128, 7, 256, 3, true },
    { 0xC009, "ECDHE_ECDSA_WITH_AES_128_CBC_SHA", "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA", kKxEcdhe, kAuthEcdsa,
      kBulkAesCbc, 128, 1, 256, 1, true },
    { 0xC013, "ECDHE_RSA_WITH_AES_128_CBC_SHA", "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", kKxEcdhe, kAuthRsa,
      kBulkAesCbc, 128, 1, 256, 1, true },
    { 0xC00A, "ECDHE_ECDSA_WITH_AES_256_CBC_SHA", "TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA", kKxEcdhe, kAuthEcdsa,
      kBulkAesCbc, 256, 1, 256, 1, true },
    { 0xC014, "ECDHE_RSA_WITH_AES_256_CBC_SHA", "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA", kKxEcdhe, kAuthRsa,
      kBulkAesCbc, 256, 1, 256, 1, true },
    { 0x009C, "TLS_RSA_WITH_AES_128_GCM_SHA256", "TLS_RSA_WITH_AES_128_GCM_SHA256", kKxRsa, kAuthRsa, kBulkAesGcm,
      128, 0, 256, 3, true },
    { 0x009D, "TLS_RSA_WITH_AES_256_GCM_SHA384", "TLS_RSA_WITH_AES_256_GCM_SHA384", kKxRsa, kAuthRsa, kBulkAesGcm,
      256, 0, 384, 3, true },
    { 0x006B, "TLS_DHE_RSA_WITH_AES_256_CBC_SHA256", "TLS_DHE_RSA_WITH_AES_256_CBC_SHA256", kKxDhe, kAuthRsa,
      kBulkAesCbc, 256, 7, 256, 3, true },
    { 0x0067, "TLS_DHE_RSA_WITH_AES_128_CBC_SHA256", "TLS_DHE_RSA_WITH_AES_128_CBC_SHA256", kKxDhe, kAuthRsa,
      kBulkAesCbc, 128, 7, 256, 3, true },
    { 0x0039, "DHE_RSA_WITH_AES_256_SHA", "TLS_DHE_RSA_WITH_AES_256_CBC_SHA", kKxDhe, kAuthRsa, kBulkAesCbc, 256, 1,
      256, 0, true },
    { 0x0033, "DHE_RSA_WITH_AES_128_SHA", "TLS_DHE_RSA_WITH_AES_128_CBC_SHA", kKxDhe, kAuthRsa, kBulkAesCbc, 128, 1,
      256, 0, true },
    { 0x003D, "TLS_RSA_WITH_AES_256_CBC_SHA256", "TLS_RSA_WITH_AES_256_CBC_SHA256", kKxRsa, kAuthRsa, kBulkAesCbc,
      256, 7, 256, 3, true },
    { 0x003C, "TLS_RSA_WITH_AES_128_CBC_SHA256", "TLS_RSA_WITH_AES_128_CBC_SHA256", kKxRsa, kAuthRsa, kBulkAesCbc,
      128, 7, 256, 3, true },
    { 0x0035, "RSA_WITH_AES_256_CBC_SHA", "TLS_RSA_WITH_AES_256_CBC_SHA", kKxRsa, kAuthRsa, kBulkAesCbc, 256, 1, 256,
      0, true },
    { 0x002F, "RSA_WITH_AES_128_CBC_SHA", "TLS_RSA_WITH_AES_128_CBC_SHA", kKxRsa, kAuthRsa, kBulkAesCbc, 128, 1, 256,
      0, true },
    { 0xC012, "ECDHE_RSA_WITH_DES_192_CBC3_SHA", "TLS_ECDHE_RSA_WITH_3DES_EDE_CBC_SHA", kKxEcdhe, kAuthRsa,
      kBulk3Des, 192, 1, 256, 1, false },
    { 0xC008, "ECDHE_ECDSA_WITH_DES_192_CBC3_SHA", "TLS_ECDHE_ECDSA_WITH_3DES_EDE_CBC_SHA", kKxEcdhe, kAuthEcdsa,
      kBulk3Des, 192, 1, 256, 1, false },
    { 0x000A, "RSA_WITH_3DES_EDE_CBC_SHA", "TLS_RSA_WITH_3DES_EDE_CBC_SHA", kKxRsa, kAuthRsa, kBulk3Des, 192, 1, 256,
      0, false },
    { 0x0005, "RSA_WITH_RC4_128_SHA", "TLS_RSA_WITH_RC4_128_SHA", kKxRsa, kAuthRsa, kBulkRc4, 128, 1, 256, 0, false },
    { 0x0004, "RSA_WITH_RC4_128_MD5", "TLS_RSA_WITH_RC4_128_MD5", kKxRsa, kAuthRsa, kBulkRc4, 128, 5, 256, 0, false },
};

// An id and a name are enough here, because these suites are only ever named and never negotiated
// from this table.
struct SuiteName {
    uint16_t id;
    const char* name;
};

// Suites the engine does not run, named in logs when a peer lists them.
const SuiteName kOtherNames[] = {
    { 0x0001, "RSA_WITH_NULL_MD5" },
    { 0x0002, "RSA_WITH_NULL_SHA" },
    { 0x0003, "RSA_EXPORT_WITH_RC4_40_MD5" },
    { 0x0006, "RSA_EXPORT_WITH_RC2_CBC_40_MD5" },
    { 0x0007, "RSA_WITH_IDEA_CBC_SHA" },
    { 0x0008, "RSA_EXPORT_WITH_DES40_CBC_SHA" },
    { 0x0009, "RSA_WITH_DES_CBC_SHA" },
    { 0x000C, "DH_DSS_WITH_DES_CBC_SHA" },
    { 0x000D, "DH_DSS_WITH_3DES_EDE_CBC_SHA" },
    { 0x000F, "DH_RSA_WITH_DES_CBC_SHA" },
    { 0x0010, "DH_RSA_WITH_3DES_EDE_CBC_SHA" },
    { 0x0012, "EDH_DSS_DES_64_CBC_SHA" },
    { 0x0013, "EDH_DSS_DES_192_CBC3_SHA" },
    { 0x0016, "EDH_RSA_DES_192_CBC3_SHA" },
    { 0x0032, "DHE_DSS_WITH_AES_128_SHA" },
    { 0x0038, "DHE_DSS_WITH_AES_256_SHA" },
    { 0x003A, "TLS_DH_anon_WITH_AES_256_CBC_SHA" },
    { 0x003E, "TLS_DH_DSS_WITH_AES_128_CBC_SHA256" },
    { 0x003F, "TLS_DH_RSA_WITH_AES_128_CBC_SHA256" },
    { 0x0040, "TLS_DHE_DSS_WITH_AES_128_CBC_SHA256" },
    { 0x0041, "RSA_WITH_CAMELLIA_128_CBC_SHA" },
    { 0x0044, "DHE_DSS_WITH_CAMELLIA_128_CBC_SHA" },
    { 0x0045, "DHE_RSA_WITH_CAMELLIA_128_CBC_SHA" },
    { 0x0062, "RSA_EXPORT1024_WITH_DES_CBC_SHA" },
    { 0x0063, "DHE_DSS_EXPORT1024_WITH_DES_CBC_SHA" },
    { 0x0064, "RSA_EXPORT1024_WITH_RC4_56_SHA" },
    { 0x0068, "TLS_DH_DSS_WITH_AES_256_CBC_SHA256" },
    { 0x0069, "TLS_DH_RSA_WITH_AES_256_CBC_SHA256" },
    { 0x006A, "TLS_DHE_DSS_WITH_AES_256_CBC_SHA256" },
    { 0x0084, "RSA_WITH_CAMELLIA_256_CBC_SHA" },
    { 0x0087, "DHE_DSS_WITH_CAMELLIA_256_CBC_SHA" },
    { 0x0088, "DHE_RSA_WITH_CAMELLIA_256_CBC_SHA" },
    { 0xC001, "ECDH_ECDSA_WITH_NULL_SHA" },
    { 0xC002, "ECDH_ECDSA_WITH_RC4_128_SHA" },
    { 0xC003, "ECDH_ECDSA_WITH_DES_192_CBC3_SHA" },
    { 0xC004, "ECDH_ECDSA_WITH_AES_128_CBC_SHA" },
    { 0xC005, "ECDH_ECDSA_WITH_AES_256_CBC_SHA" },
    { 0xC006, "ECDHE_ECDSA_WITH_NULL_SHA" },
    { 0xC007, "ECDHE_ECDSA_WITH_RC4_128_SHA" },
    { 0xC00C, "ECDH_RSA_WITH_RC4_128_SHA" },
    { 0xC00D, "ECDH_RSA_WITH_DES_192_CBC3_SHA" },
    { 0xC00E, "ECDH_RSA_WITH_AES_128_CBC_SHA" },
    { 0xC00F, "ECDH_RSA_WITH_AES_256_CBC_SHA" },
    { 0xC011, "ECDHE_RSA_WITH_RC4_128_SHA " },
    { 0xC024, "TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA384" },
    { 0xC028, "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA384" },
};

// The client's order: the hybrid and x25519 first (the two it sends shares
// for), then the NIST curves.
const TlsGroup kGroups[] = {
    { 0x11EC, "X25519MLKEM768", kGroupX25519MlKem, nullptr, 1184 + 32, 1088 + 32, false, true },
    { 0x001D, "x25519", kGroupX25519, nullptr, 32, 32, true, true },
    { 0x0017, "secp256r1", kGroupEcdh, "secp256r1", 65, 65, true, false },
    { 0x0018, "secp384r1", kGroupEcdh, "secp384r1", 97, 97, true, false },
    { 0x0019, "secp521r1", kGroupEcdh, "secp521r1", 133, 133, true, false },
};

const TlsSigScheme kSigSchemes[] = {
    { 0x0403, "ecdsa_secp256r1_sha256", kSigEcdsa, 7, 0, "secp256r1", true },
    { 0x0503, "ecdsa_secp384r1_sha384", kSigEcdsa, 2, 0, "secp384r1", true },
    { 0x0603, "ecdsa_secp521r1_sha512", kSigEcdsa, 3, 0, "secp521r1", true },
    { 0x0807, "ed25519", kSigEd25519, 0, 0, nullptr, true },
    { 0x0804, "rsa_pss_rsae_sha256", kSigRsa, 7, 3, nullptr, true },
    { 0x0805, "rsa_pss_rsae_sha384", kSigRsa, 2, 3, nullptr, true },
    { 0x0806, "rsa_pss_rsae_sha512", kSigRsa, 3, 3, nullptr, true },
    { 0x0809, "rsa_pss_pss_sha256", kSigRsaPss, 7, 3, nullptr, true },
    { 0x080A, "rsa_pss_pss_sha384", kSigRsaPss, 2, 3, nullptr, true },
    { 0x080B, "rsa_pss_pss_sha512", kSigRsaPss, 3, 3, nullptr, true },
    { 0x0401, "rsa_pkcs1_sha256", kSigRsa, 7, 1, nullptr, false },
    { 0x0501, "rsa_pkcs1_sha384", kSigRsa, 2, 1, nullptr, false },
    { 0x0601, "rsa_pkcs1_sha512", kSigRsa, 3, 1, nullptr, false },
};

// The counts come from the arrays themselves, so a row added to a table is picked up without
// another edit.
const unsigned kNumSuites = sizeof(kSuites) / sizeof(kSuites[0]);
const unsigned kNumGroups = sizeof(kGroups) / sizeof(kGroups[0]);
const unsigned kNumSchemes = sizeof(kSigSchemes) / sizeof(kSigSchemes[0]);

// Works for suites, groups and schemes alike, as each row type has an id field. The scan stops at
// the first match, so ids must stay unique within a table: a second row with the same id would
// never be found.
template <typename T>
const T* findById(const T* rows, unsigned n, uint16_t id)
{
    for (unsigned i = 0; i < n; ++i)
        if (rows[i].id == id)
            return &rows[i];
    return nullptr;
}

}  // namespace

// Hands out the whole table, in order of preference, with its row count in n. The rows include
// suites whose last column is false, the 3DES and RC4 ones, so a caller building a default offer
// has to look at that column.
const TlsSuite* TlsTables::suites(unsigned& n)
{
    n = kNumSuites;
    return kSuites;
}

// Null means the engine cannot run the suite, even if its name is known: 0xC028 gives null here,
// while otherSuiteName still names it.
const TlsSuite* TlsTables::suite(uint16_t id)
{
    unsigned n;
    const TlsSuite* all = suites(n);
    return findById(all, n, id);
}

// Accepts either of a row's two names in any letter case: "rsa_with_aes_128_cbc_sha" and
// "TLS_RSA_WITH_AES_128_CBC_SHA" both find 0x002F. The whole name must match, and name must not be
// null, since strcasecmp reads it straight away.
const TlsSuite* TlsTables::suiteByName(const char* name)
{
    unsigned n;
    const TlsSuite* all = suites(n);
    for (unsigned i = 0; i < n; ++i)
        if (strcasecmp(all[i].name, name) == 0 || strcasecmp(all[i].ianaName, name) == 0)
            return &all[i];
    return nullptr;
}

// Covers the suites the engine runs as well as those it doesn't, so any id a peer lists can be
// passed in. For a suite it runs, the result is the row's first name, not the IANA one: 0x0035
// gives "RSA_WITH_AES_256_CBC_SHA".
const char* TlsTables::otherSuiteName(uint16_t id)
{
    for (const TlsSuite& s : kSuites)
        if (s.id == id)
            return s.name;
    for (const SuiteName& s : kOtherNames)
        if (s.id == id)
            return s.name;
    // An id in neither table, such as a reserved or newer one, has no name; callers must be ready
    // for null before printing it.
    return nullptr;
}

// The two sizes in a row are the key share lengths, client's then server's. For the hybrid they
// differ: an ML-KEM-768 key of 1184 bytes plus 32 for x25519 makes 1216, and a ciphertext of 1088
// plus 32 makes 1120. For the NIST curves they are uncompressed points, one byte and two
// coordinates: secp256r1 has 1 + 2 * 32 = 65.
const TlsGroup* TlsTables::groups(unsigned& n)
{
    n = kNumGroups;
    return kGroups;
}

// Null for a group the engine does not run, which is to be expected when going through the ids a
// peer offers.
const TlsGroup* TlsTables::group(uint16_t id)
{
    unsigned n;
    const TlsGroup* all = groups(n);
    return findById(all, n, id);
}

// Groups have a single name each, so aliases are not understood: "X25519" and "SECP256R1" match,
// but "P-256" gives null. As with suites, name must not be null.
const TlsGroup* TlsTables::groupByName(const char* name)
{
    unsigned n;
    const TlsGroup* all = groups(n);
    for (unsigned i = 0; i < n; ++i)
        if (strcasecmp(all[i].name, name) == 0)
            return &all[i];
    return nullptr;
}

// TlsSignature::choose returns pointers into this array, so a chosen scheme stays valid without
// being copied.
const TlsSigScheme* TlsTables::sigSchemes(unsigned& n)
{
    n = kNumSchemes;
    return kSigSchemes;
}

// Finds the scheme a peer named in its signature. A match says only that the scheme is known;
// whether it suits the key and the version is for TlsSignature::schemeFitsKey.
const TlsSigScheme* TlsTables::sigScheme(uint16_t id)
{
    unsigned n;
    const TlsSigScheme* all = sigSchemes(n);
    return findById(all, n, id);
}

// Adds to what out already holds and writes no length in front, so the caller must supply the
// prefix. Without TLS 1.2 the three rsa_pkcs1 schemes are left out: 10 ids in 20 bytes, against 13
// in 26 with them.
void TlsTables::appendSigSchemeList(bool withTls12, DataBuffer& out)
{
    unsigned n;
    const TlsSigScheme* all = sigSchemes(n);
    for (unsigned i = 0; i < n; ++i)
        if (withTls12 || all[i].tls13)
            out.appendUint16_be(all[i].id);
}

// Expects bare ids of two bytes each, high byte first, with any length prefix already removed. The
// layout is the same for suites, groups and schemes, so it serves for each of them.
bool TlsTables::listHas(const DataBuffer& list, uint16_t id)
{
    const unsigned char* p = list.getData2();
    // Steps by whole ids, so bytes of two neighbours are never read as one: in 04 03 08 04 it
    // compares 0x0403 and 0x0804, but not 0x0308. Testing i + 1 against the size ignores an odd
    // last byte, and also copes with an empty list, where size - 1 would wrap around to a huge
    // unsigned value.
    for (unsigned i = 0; i + 1 < list.getSize(); i += 2)
        if ((((unsigned)p[i] << 8) | p[i + 1]) == id)
            return true;
    return false;
}
