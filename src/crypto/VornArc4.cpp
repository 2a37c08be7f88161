/*
 * Runs the RC4 stream cipher over raw memory or DataBuffers. PrepareKey copies the key into a
 * fixed block, keySchedule turns it into the permutation in m_s, and cipher2 walks that
 * permutation with m_i and m_j; cipher, stir1536 and encryptOrDecrypt all go through cipher2.
 * Because each of them moves the same state on, the order and lengths of calls decide which
 * keystream byte meets which data byte.
 */
#include "crypto/VornArc4.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "crypto/CryptoWipe.h"

VornArc4::VornArc4() : m_i(0), m_j(0), m_keyBytes(16) { std::memset(m_s, 0, sizeof(m_s)); }

VornArc4::~VornArc4() { secureWipe(m_s, sizeof(m_s)); }

VornArc4* VornArc4::createNewObject() { return new (std::nothrow) VornArc4(); }

void VornArc4::PrepareKey(DataBuffer& key, unsigned int keyBytes)
{
    if (keyBytes == 0) keyBytes = 1;
    if (keyBytes > 256) keyBytes = 256;
    m_keyBytes = (int)keyBytes;
    unsigned char k[256];
    std::memset(k, 0, sizeof(k));
    // A 5-byte key with keyBytes 16 is scheduled as its 5 bytes followed by 11 zeros, which
    // differs from the same key with keyBytes 5.
    unsigned have = key.getSize() < keyBytes ? key.getSize() : keyBytes;
    if (have) std::memcpy(k, key.getData2(), have);
    keySchedule(k, keyBytes);
    secureWipe(k, sizeof(k));
}

void VornArc4::keySchedule(const unsigned char* key, unsigned n)
{
    for (int k = 0; k < 256; ++k)
        m_s[k] = (uint32_t)k;
    m_i = m_j = 0;
    if (!key || n == 0) return;
    unsigned j = 0;
    for (unsigned k = 0; k < 256; ++k) {
        j = (j + m_s[k] + key[k % n]) & 0xFF;
        uint32_t t = m_s[k];
        m_s[k] = m_s[j];
        m_s[j] = t;
    }
}

void VornArc4::cipher2(const unsigned char* in, unsigned char* out, int n)
{
    if (!in || !out || n <= 0) return;
    unsigned i = (unsigned)m_i, j = (unsigned)m_j;
    for (int k = 0; k < n; ++k) {
        i = (i + 1) & 0xFF;
        j = (j + m_s[i]) & 0xFF;
        uint32_t t = m_s[i];
        m_s[i] = m_s[j];
        m_s[j] = t;
        // in[k] is read before out[k] is written, so cipher can pass one buffer as both.
        out[k] = (unsigned char)(in[k] ^ m_s[(m_s[i] + m_s[j]) & 0xFF]);
    }
    m_i = (int)i;
    m_j = (int)j;
}

void VornArc4::cipher(unsigned char* buf, int n) { cipher2(buf, buf, n); }

bool VornArc4::stir1536()
{
    unsigned char* scratch = new (std::nothrow) unsigned char[1536];
    if (!scratch) return false;
    std::memset(scratch, 0, 1536);
    // Enciphering zeros leaves the bare keystream in scratch, hence the wipe before it is
    // released.
    cipher(scratch, 1536);
    secureWipe(scratch, 1536);
    delete[] scratch;
    return true;
}

DataBuffer* VornArc4::encryptOrDecrypt(DataBuffer& in)
{
    DataBuffer* out = DataBuffer::createNewObject();
    if (!out) return nullptr;
    const unsigned n = in.getSize();
    if (n == 0) return out;
    // Exactly the input length, handed to the buffer without another copy.
    unsigned char* block = new (std::nothrow) unsigned char[n];
    if (!block) {
        delete out;
        return nullptr;
    }
    cipher2(in.getData2(), block, (int)n);
    // Once takeData succeeds the block belongs to out; until then it must be freed here.
    if (!out->takeData(block, n)) {
        delete[] block;
        delete out;
        return nullptr;
    }
    return out;
}
