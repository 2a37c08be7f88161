#include "archive/ClsZipCrc.h"

#include <cstdio>
#include <new>

#include "core/DataBuffer.h"
#include "core/VornCritSec.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"
#include "io/FileSys.h"

ClsZipCrc::ClsZipCrc() {}

ClsZipCrc::~ClsZipCrc() {}

ClsZipCrc* ClsZipCrc::createNewCls()
{
    return new (std::nothrow) ClsZipCrc();
}

void ClsZipCrc::dotNetDispose()
{
    CritSecExitor lock(this);
}

void ClsZipCrc::BeginStream()
{
    CritSecExitor lock(this);
    m_crc.beginStream();
}

void ClsZipCrc::MoreData(const DataBuffer& data)
{
    CritSecExitor lock(this);
    m_crc.moreData(data.getData2(), data.getSize());
}

unsigned long ClsZipCrc::EndStream()
{
    CritSecExitor lock(this);
    return m_crc.endStream();
}

unsigned long ClsZipCrc::CalculateCrc(const DataBuffer& data)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "CalculateCrc");
    m_log.LogDataUint32("szInput", data.getSize());
    return ZipCRC::getCRC(data.getData2(), data.getSize(), nullptr);
}

unsigned long ClsZipCrc::FileCrc(XString& path, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "FileCrc");
    bool ok = false;
    const long long size = FileSys::fileSizeX_64(path, &m_log, ok);
    if (!ok) {
        logSuccessFailure(false);
        return 0;
    }
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(m_heartbeatMs), static_cast<uint32_t>(m_percentDoneScale),
                           size);
    const unsigned int crc = ZipCRC::fileCRC(path, pmp.getPm(), m_log);
    logSuccessFailure(true);
    return crc;
}

bool ClsZipCrc::ToHex(unsigned long crc, XString& out)
{
    char hex[9];
    std::snprintf(hex, sizeof(hex), "%08X", static_cast<unsigned int>(crc & 0xFFFFFFFFul));
    out.appendUtf8(hex);
    return true;
}
