/*
 * Seals and opens messages by running one ChaCha20 stream and one Poly1305 over the same data.
 * Both directions start with begin, which takes the MAC key from block 0 and hashes the additional
 * data, then pass the cipher text through cipher and MAC, and end with finish, which adds the
 * lengths and makes the tag. setKey must succeed first. The stream position lives in m_cipher, so
 * an object can work on only one message at a time.
 */
#include "crypto/ChaCha20Poly1305.h"

#include <cstring>

#include "crypto/ByteOrder.h"
#include "crypto/CryptoWipe.h"
#include "crypto/CtDeclassify.h"
#include "crypto/Poly1305.h"

namespace {

// Pieces of the message that stay in the first-level cache between the
// cipher and the MAC.
constexpr size_t kPiece = 8192;

const unsigned char kZeros[16] = {0};

// Fills the last 16-byte block with zeros: 20 bytes get 12 more, while 0 or 32 get none. After the
// additional data this also leaves the MAC without a partial block, which cryptWithMac needs in
// order to do any work.
void padTo16(Poly1305& mac, size_t len)
{
    if (len % 16)
        mac.update(kZeros, 16 - len % 16);
}

}  // namespace

ChaCha20Poly1305::ChaCha20Poly1305() = default;
ChaCha20Poly1305::~ChaCha20Poly1305() = default;

bool ChaCha20Poly1305::setKey(const unsigned char* key, size_t keyLen)
{
    // A rejected key also clears the flag of an earlier one, so seal and open refuse until a good
    // key is set.
    m_hasKey = m_cipher.setKey(key, keyLen);
    return m_hasKey;
}

bool ChaCha20Poly1305::begin(const unsigned char* nonce, const unsigned char* aad, size_t aadLen, Poly1305& mac)
{
    unsigned char block0[64] = {0};
    // Enciphering zeros yields the keystream itself. All 64 bytes are taken though the MAC key
    // needs 32, so that the data starts at the boundary of block 1.
    if (!m_cipher.setNonce(nonce, 12, 0) || !m_cipher.crypt(block0, block0, sizeof(block0)))
        return false;
    const bool ok = mac.init(block0, 32);
    secureWipe(block0, sizeof(block0));
    mac.update(aad, aadLen);
    padTo16(mac, aadLen);
    return ok;
}

// The lengths are those before padding, in bytes. With 20 bytes of additional data and 100 of
// cipher text, the MAC covers 32 + 112 + 16 = 160 bytes.
void ChaCha20Poly1305::finish(Poly1305& mac, size_t aadLen, size_t dataLen, unsigned char tag[16])
{
    padTo16(mac, dataLen);
    unsigned char lengths[16];
    storeLe64(lengths, aadLen);
    storeLe64(lengths + 8, dataLen);
    mac.update(lengths, 16);
    mac.final(tag);
}

bool ChaCha20Poly1305::seal(const unsigned char* nonce, size_t nonceLen, const unsigned char* aad, size_t aadLen,
                            const unsigned char* in, size_t inLen, unsigned char* out, size_t tagLen)
{
    // out needs room for inLen + 16 bytes. The size limit matches the blocks left after block 0, 1
    // to 2^32 - 1, so the counter cannot run out in the loop below.
    if (!m_hasKey || !nonce || nonceLen != 12 || tagLen != 16 || (aadLen && !aad) || (inLen && !in) || !out ||
        (uint64_t)inLen > kMaxMessage)
        return false;
    Poly1305 mac;
    if (!begin(nonce, aad, aadLen, mac))
        return false;
    // Where the kernel hashes between its rounds, the bulk goes through it
    // in one pass; the rest, in pieces that stay in the first-level cache.
    size_t done = m_cipher.cryptWithMac(in, out, inLen, mac, true);
    while (done < inLen) {
        const size_t n = inLen - done < kPiece ? inLen - done : kPiece;
        // The MAC covers cipher text, so here enciphering comes first; open has the reverse order.
        m_cipher.crypt(in + done, out + done, n);
        mac.update(out + done, n);
        done += n;
    }
    finish(mac, aadLen, inLen, out + inLen);
    return true;
}

bool ChaCha20Poly1305::open(const unsigned char* nonce, size_t nonceLen, const unsigned char* aad, size_t aadLen,
                            const unsigned char* in, size_t inLen, unsigned char* out, size_t tagLen)
{
    // inLen < 16 is tested before the subtraction, which would otherwise wrap around. A bare tag
    // is a valid empty message, and out may then be null.
    if (!m_hasKey || !nonce || nonceLen != 12 || tagLen != 16 || inLen < 16 || (aadLen && !aad) || !in ||
        (inLen > 16 && !out) ||
        (uint64_t)(inLen - 16) > kMaxMessage)
        return false;
    const size_t dataLen = inLen - 16;
    unsigned char given[16], tag[16];
    // Read before out (which may be in) is written.
    std::memcpy(given, in + dataLen, 16);
    Poly1305 mac;
    if (!begin(nonce, aad, aadLen, mac))
        return false;
    // Each piece is hashed before it is deciphered in place.
    size_t done = m_cipher.cryptWithMac(in, out, dataLen, mac, false);
    while (done < dataLen) {
        const size_t n = dataLen - done < kPiece ? dataLen - done : kPiece;
        mac.update(in + done, n);
        m_cipher.crypt(in + done, out + done, n);
        done += n;
    }
    finish(mac, aadLen, dataLen, tag);
    bool ok = Poly1305::verify(tag, given);
    secureWipe(tag, sizeof(tag));
    ctDeclassify(&ok, sizeof(ok));
    if (!ok) {
        // The plaintext was written before the tag could be checked, so a mismatch erases it. When
        // out is in, the cipher text is gone as well.
        secureWipe(out, dataLen);
        return false;
    }
    return true;
}
