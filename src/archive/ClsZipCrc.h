// The ZipCrc implementation object: the CRC-32 of ZIP (IEEE 802.3, reflected,
// preset and final XOR all ones) over a buffer, a file or a stream of
// buffers, and its hexadecimal text.
#pragma once

#include <cstdint>

#include "compress/ZipCRC.h"
#include "frame/ClsBase.h"

class DataBuffer;
class ProgressEvent;
class XString;

class ClsZipCrc : public ClsBase {
public:
    ClsZipCrc();
    ~ClsZipCrc() override;

    ClsZipCrc(const ClsZipCrc&) = delete;
    ClsZipCrc& operator=(const ClsZipCrc&) = delete;

    // One reference, owned by the caller; null when memory is exhausted.
    static ClsZipCrc* createNewCls();

    // Only takes and releases the lock.
    void dotNetDispose() override;

    // The stream: the register starts all ones; EndStream leaves it as it
    // is, so it may be read again and fed further.
    void BeginStream();
    void MoreData(const DataBuffer& data);
    unsigned long EndStream();
    // 0 for an empty buffer; the stream is not touched.
    unsigned long CalculateCrc(const DataBuffer& data);
    // 0 when the file cannot be read.
    unsigned long FileCrc(XString& path, ProgressEvent* progress);
    // Appends the eight upper-case hexadecimal digits; always true.
    bool ToHex(unsigned long crc, XString& out);

private:
    ZipCRC m_crc;
};
