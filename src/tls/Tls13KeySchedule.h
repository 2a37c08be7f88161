// The TLS 1.3 key schedule (RFC 8446 section 7): HKDF over the suite's hash
// (SHA-256 or SHA-384), HKDF-Expand-Label and Derive-Secret, the chain from
// the early secret (a PSK, or none) through the handshake secret (the key
// exchange's shared secret) to the master secret, the traffic secrets and
// keys of each stage, Finished keys, KeyUpdate's next secret, the
// resumption master secret and the PSK of a ticket.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"

class Tls13KeySchedule {
public:
    static constexpr unsigned kMaxHashLen = 48;

    // HKDF (RFC 5869) under SHA-256 (bits 256) or SHA-384 (384).
    static bool hkdfExtract(int bits, const unsigned char* salt, unsigned saltLen, const unsigned char* ikm,
                            unsigned ikmLen, unsigned char* prk);
    // outLen at most 255 hash lengths.
    static bool hkdfExpand(int bits, const unsigned char* prk, unsigned prkLen, const unsigned char* info,
                           unsigned infoLen, unsigned char* out, unsigned outLen);
    // HKDF-Expand-Label(secret, "tls13 " + label, context, outLen).
    static bool expandLabel(int bits, const unsigned char* secret, unsigned secretLen, const char* label,
                            const unsigned char* context, unsigned contextLen, unsigned char* out, unsigned outLen);
    static unsigned hashLen(int bits) { return bits == 384 ? 48 : 32; }
    // The hash of data under the suite's hash; out gets hashLen bytes.
    static void hash(int bits, const unsigned char* data, unsigned len, unsigned char* out);

    explicit Tls13KeySchedule(int bits = 256);
    ~Tls13KeySchedule();

    int bits() const { return m_bits; }
    unsigned hashLen() const { return hashLen(m_bits); }
    // Starts over with the early secret of the PSK (null: none, the
    // all-zero one of a full handshake).
    void start(const unsigned char* psk, unsigned pskLen);
    // The binder key of a resumption PSK (res binder).
    bool binderKey(unsigned char* out);
    // With the key exchange's shared secret and the transcript hash up to
    // the ServerHello: the handshake traffic secrets.
    bool deriveHandshake(const unsigned char* shared, unsigned sharedLen, const unsigned char* helloHash);
    // With the transcript hash up to the server's Finished: the
    // application traffic secrets (and the exporter secret).
    bool deriveApplication(const unsigned char* serverFinishedHash);
    // With the transcript hash up to the client's Finished.
    bool deriveResumption(const unsigned char* clientFinishedHash);
    // verify_data = HMAC(finished_key(baseKey), transcriptHash).
    bool finishedVerifyData(const unsigned char* baseKey, const unsigned char* transcriptHash, unsigned char* out);
    // The PSK of a ticket with its nonce (RFC 8446 4.6.1).
    bool ticketPsk(const unsigned char* nonce, unsigned nonceLen, unsigned char* out);
    // application_traffic_secret_N+1 (RFC 8446 7.2), in place.
    bool nextTrafficSecret(unsigned char* secret);
    // The record key and IV of a traffic secret.
    bool trafficKeys(const unsigned char* secret, unsigned keyLen, unsigned char* key, unsigned char* iv12);

    // Each hashLen bytes.
    unsigned char m_clientHandshakeSecret[kMaxHashLen];
    unsigned char m_serverHandshakeSecret[kMaxHashLen];
    unsigned char m_clientAppSecret[kMaxHashLen];
    unsigned char m_serverAppSecret[kMaxHashLen];
    unsigned char m_resumptionSecret[kMaxHashLen];

private:
    bool deriveSecret(const unsigned char* secret, const char* label, const unsigned char* transcriptHash,
                      unsigned char* out);
    void wipe();

    int m_bits;
    unsigned char m_early[kMaxHashLen];
    unsigned char m_handshake[kMaxHashLen];
    unsigned char m_master[kMaxHashLen];
};
