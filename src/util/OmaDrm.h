// The OMA DRM version 1 Content Format (DCF): one content object holding a
// content type, a content URI, a block of textual header fields and the
// content encrypted with AES-128-CBC, the IV before the ciphertext. Lengths
// of the header block and of the encrypted data are uintvars (big-endian
// 7-bit groups, the top bit set on every byte but the last).
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

class LogBase;

class OmaDrm {
public:
    // A 32-bit value never needs more than five 7-bit groups.
    static constexpr unsigned kMaxUintvarBytes = 5;
    static constexpr unsigned kIvSize = 16;
    // ContentType and ContentURI have one-byte lengths.
    static constexpr unsigned kMaxShortField = 255;

    OmaDrm();
    virtual ~OmaDrm();

    OmaDrm(const OmaDrm&) = delete;
    OmaDrm& operator=(const OmaDrm&) = delete;

    bool loadDcf(const char* path, LogBase& log);
    // Fields are replaced as they are read: a load that fails part-way keeps
    // the version (and what was read before the failure) of the new data.
    bool loadDcf2(const DataBuffer& dcf, LogBase& log);
    // Always version 1. Refused (false, nothing written) when the content
    // type or URI is longer than 255 bytes or the IV is not 16 bytes, which
    // the format cannot carry.
    bool writeDcf(const char* path, LogBase& log);
    bool writeDcf2(DataBuffer& out, LogBase& log);

    static void makeUintvar(uint32_t value, DataBuffer& out);
    // The uintvar at pos; pos moves past it. False when it runs past limit,
    // is longer than five bytes or does not fit 32 bits.
    static bool readUintvar(const unsigned char* data, uint64_t limit, uint64_t& pos, uint32_t& value);
    // The uintvar at the start of in (0 for empty or malformed input).
    static uint32_t decodeUintvar(const DataBuffer& in);

    void clear();

    int m_version;
    StringBuffer m_contentType;
    StringBuffer m_contentUri;
    StringBuffer m_headers;
    DataBuffer m_iv;
    DataBuffer m_encrypted;
};
