// One direction of an AEAD cipher on SSH packets: aes128-gcm@openssh.com
// and aes256-gcm@openssh.com (RFC 5647 as OpenSSH's PROTOCOL file amends
// it: the packet length is the additional data, in the clear; the nonce's
// invocation counter counts packets) and chacha20-poly1305@openssh.com
// (OpenSSH's PROTOCOL.chacha20poly1305: the length under a key of its own,
// the nonce the sequence number, Poly1305 over the encrypted length and
// payload). The tag follows the packet; nothing is decrypted before it
// matches.
#pragma once

#include <cstdint>

#include "crypto/ChaCha20.h"

class Aead;
class DataBuffer;
class LogBase;

class SshAead {
public:
    SshAead();
    ~SshAead();
    SshAead(const SshAead&) = delete;
    SshAead& operator=(const SshAead&) = delete;

    // The cipher id (SshCipher's) with the derived key and IV; kNone
    // leaves the object inactive.
    bool setup(int id, const DataBuffer& key, const DataBuffer& iv, LogBase& log);
    void clear();
    bool active() const { return m_id != 0; }
    static unsigned tagSize() { return 16; }
    // The padding block: 16 for AES-GCM, 8 for ChaCha20.
    unsigned blockSize() const;
    // The packet length from the first 4 bytes as they came (which stay as
    // they are).
    uint32_t length(uint32_t seq, const unsigned char* first4);
    // pkt holds the length and the body (total bytes) and room for the tag
    // after them: encrypted in place, the tag written at pkt + total.
    bool seal(uint32_t seq, unsigned char* pkt, unsigned total);
    // The tag at pkt + total checked, then the body decrypted in place;
    // false (nothing decrypted) when the tag does not match.
    bool open(uint32_t seq, unsigned char* pkt, unsigned total);

private:
    void polyKey(const unsigned char nonce[8], unsigned char key[32]);
    void nextNonce();

    int m_id;
    Aead* m_gcm;
    unsigned char m_nonce[12];
    ChaCha20 m_main;
    ChaCha20 m_len;
};
