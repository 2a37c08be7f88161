// What the file and data kinds share: a name of their own (cleaned of the
// characters a file name cannot hold), a compression method that the
// application may change, and the record between writing the local and the
// central header.
#pragma once

#include "archive/ZipEntryBase.h"

class ZipEntryOwned : public ZipEntryBase {
public:
    ZipEntryOwned(ZipSystem* zs, uint8_t kind, uint32_t zipId) : ZipEntryBase(zs, kind, zipId), m_method(8) {}
    ~ZipEntryOwned() override {}

    void _get_FileNameUtf8(StringBuffer& out) override;
    void _get_FileNameHex(StringBuffer& out) override;
    int _get_CompressionMethod() override { return m_method; }
    void _put_CompressionMethod(int method) override { m_method = static_cast<uint8_t>(method); }
    ZipWriteInfo* _getZipWriteInfo() override { return &m_writeInfo; }

protected:
    // Sets the name; '\' becomes '/' when asked. False when memory is short.
    bool setOwnName(const char* utf8, bool slashes);

    uint8_t m_method;
    ZipWriteInfo m_writeInfo;
};
