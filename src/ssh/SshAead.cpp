#include "ssh/SshAead.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "crypto/Aead.h"
#include "crypto/CryptoWipe.h"
#include "crypto/Poly1305.h"
#include "frame/LogBase.h"
#include "ssh/SshCipher.h"

namespace {

void seqNonce(uint32_t seq, unsigned char nonce[8])
{
    std::memset(nonce, 0, 4);
    nonce[4] = (unsigned char)(seq >> 24);
    nonce[5] = (unsigned char)(seq >> 16);
    nonce[6] = (unsigned char)(seq >> 8);
    nonce[7] = (unsigned char)seq;
}

}  // namespace

SshAead::SshAead() : m_id(0), m_gcm(nullptr) { std::memset(m_nonce, 0, sizeof m_nonce); }

SshAead::~SshAead() { clear(); }

void SshAead::clear()
{
    delete m_gcm;
    m_gcm = nullptr;
    m_id = 0;
    secureWipe(m_nonce, sizeof m_nonce);
}

unsigned SshAead::blockSize() const { return m_id == SshCipher::kChaCha20Poly1305 ? 8 : 16; }

bool SshAead::setup(int id, const DataBuffer& key, const DataBuffer& iv, LogBase& log)
{
    clear();
    if (id == SshCipher::kChaCha20Poly1305) {
        // K_2 (the payload's) first, K_1 (the length's) after it.
        if (key.getSize() < 64 || !m_main.setKey(key.getData2(), 32) || !m_len.setKey(key.getData2() + 32, 32)) {
            log.LogError("Derived key too short for chacha20-poly1305.");
            return false;
        }
        m_id = id;
        return true;
    }
    const bool aes128 = id == SshCipher::kAes128Gcm;
    if (!aes128 && id != SshCipher::kAes256Gcm)
        return false;
    const unsigned keyLen = aes128 ? 16 : 32;
    m_gcm = Aead::create(aes128 ? AEAD_AES_128_GCM : AEAD_AES_256_GCM);
    if (!m_gcm || key.getSize() < keyLen || iv.getSize() < 12 || !m_gcm->setKey(key.getData2(), keyLen)) {
        log.LogError("Failed to set up AES-GCM.");
        clear();
        return false;
    }
    std::memcpy(m_nonce, iv.getData2(), 12);
    m_id = id;
    return true;
}

// RFC 5647 section 7.1: the fixed field stays, the 64-bit invocation
// counter after it counts packets.
void SshAead::nextNonce()
{
    for (int i = 11; i >= 4; --i)
        if (++m_nonce[i] != 0)
            break;
}

void SshAead::polyKey(const unsigned char nonce[8], unsigned char key[32])
{
    std::memset(key, 0, 32);
    m_main.setNonce64(nonce, 0);
    m_main.crypt(key, key, 32);
}

uint32_t SshAead::length(uint32_t seq, const unsigned char* first4)
{
    unsigned char b[4];
    std::memcpy(b, first4, 4);
    if (m_id == SshCipher::kChaCha20Poly1305) {
        unsigned char nonce[8];
        seqNonce(seq, nonce);
        m_len.setNonce64(nonce, 0);
        m_len.crypt(b, b, 4);
    }
    return ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | b[3];
}

bool SshAead::seal(uint32_t seq, unsigned char* pkt, unsigned total)
{
    if (m_gcm) {
        bool ok = m_gcm->seal(m_nonce, 12, pkt, 4, pkt + 4, total - 4, pkt + 4, 16);
        nextNonce();
        return ok;
    }
    unsigned char nonce[8], key[32];
    seqNonce(seq, nonce);
    m_len.setNonce64(nonce, 0);
    m_len.crypt(pkt, pkt, 4);
    polyKey(nonce, key);
    m_main.setNonce64(nonce, 1);
    m_main.crypt(pkt + 4, pkt + 4, total - 4);
    Poly1305::mac(key, pkt, total, pkt + total);
    secureWipe(key, sizeof key);
    return true;
}

bool SshAead::open(uint32_t seq, unsigned char* pkt, unsigned total)
{
    if (m_gcm) {
        bool ok = m_gcm->open(m_nonce, 12, pkt, 4, pkt + 4, total - 4 + 16, pkt + 4, 16);
        nextNonce();
        return ok;
    }
    unsigned char nonce[8], key[32], tag[16];
    seqNonce(seq, nonce);
    polyKey(nonce, key);
    Poly1305::mac(key, pkt, total, tag);
    secureWipe(key, sizeof key);
    if (!Poly1305::verify(tag, pkt + total))
        return false;
    m_main.setNonce64(nonce, 1);
    m_main.crypt(pkt + 4, pkt + 4, total - 4);
    return true;
}
