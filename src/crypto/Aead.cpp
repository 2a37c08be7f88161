/*
 * Keeps one table of algorithms and builds cipher objects from it. Lookup by value or by name
 * walks the rows up to the null name, and create() then calls the row's make pointer. The object
 * comes back without a key, so setKey() has to succeed before seal() or open() can.
 */
#include "crypto/Aead.h"

#include <cctype>
#include <new>

#include "crypto/AesGcm.h"
#include "crypto/ChaCha20Poly1305.h"

namespace {

// One instance per key length, because the make pointer takes no arguments.
template <size_t KeyLen>
Aead* makeGcm()
{
    return new (std::nothrow) AesGcm(KeyLen);
}

Aead* makeChaCha() { return new (std::nothrow) ChaCha20Poly1305(); }

const AeadInfo kTable[] = {
    {AEAD_AES_128_GCM, "AES-128-GCM", 16, makeGcm<16>},
    {AEAD_AES_192_GCM, "AES-192-GCM", 24, makeGcm<24>},
    {AEAD_AES_256_GCM, "AES-256-GCM", 32, makeGcm<32>},
    {AEAD_CHACHA20_POLY1305, "ChaCha20-Poly1305", 32, makeChaCha},
    {AEAD_AES_128_GCM, nullptr, 0, nullptr},
};

// Equal ignoring letter case and hyphens.
bool sameName(const char* a, const char* b)
{
    for (;;) {
        while (*a == '-')
            ++a;
        while (*b == '-')
            ++b;
        // Hyphens are already skipped here, so a trailing one does no harm: "AES128GCM-" still
        // matches "AES-128-GCM".
        if (!*a || !*b)
            return !*a && !*b;
        // The casts matter: tolower() is undefined for a negative char.
        if (std::tolower((unsigned char)*a) != std::tolower((unsigned char)*b))
            return false;
        ++a;
        ++b;
    }
}

}  // namespace

const AeadInfo* aeadTable() { return kTable; }

const AeadInfo* aeadByName(const char* name)
{
    if (!name)
        return nullptr;
    for (const AeadInfo* row = kTable; row->name; ++row)
        if (sameName(row->name, name))
            return row;
    return nullptr;
}

Aead* Aead::create(AeadAlgorithm alg)
{
    for (const AeadInfo* row = kTable; row->name; ++row)
        if (row->algorithm == alg)
            return row->make();
    return nullptr;
}
