/*
 * Hands the transfer rates of the SFtp faces to the application's progress object, with an 8-bit
 * and a wide class built alike. Each event passes a lambda to the inherited forward, which
 * supplies the object as its base type, and the lambda casts it down to reach UploadRate or
 * DownloadRate.
 */
#include "sftp/VnSFtpCb.h"
#include "sftp/VnSFtpCbW.h"

#include <new>

#include "VnSFtpProgress.h"
#include "VnSFtpProgressW.h"

// The faces of the SFtp class accept only VnSFtpProgress (VnSFtpProgressW)
// objects as their callback, so the cell's object is one.
VnSFtpCb* VnSFtpCb::createNewObject(_vnWeakPtr* cell) { return new (std::nothrow) VnSFtpCb(cell); }

void VnSFtpCb::pevSendRate(long long byteCount, unsigned int bytesPerSec)
{
    // The cast is unchecked, so a cell holding another kind of VnBaseProgress would be undefined
    // behaviour.
    forward([&](VnBaseProgress& t) { static_cast<VnSFtpProgress&>(t).UploadRate(byteCount, bytesPerSec); });
}

void VnSFtpCb::pevReceiveRate(long long byteCount, unsigned int bytesPerSec)
{
    forward([&](VnBaseProgress& t) { static_cast<VnSFtpProgress&>(t).DownloadRate(byteCount, bytesPerSec); });
}

VnSFtpCbW* VnSFtpCbW::createNewObject(_vnWeakPtr* cell) { return new (std::nothrow) VnSFtpCbW(cell); }

void VnSFtpCbW::pevSendRate(long long byteCount, unsigned int bytesPerSec)
{
    forward([&](VnBaseProgressW& t) { static_cast<VnSFtpProgressW&>(t).UploadRate(byteCount, bytesPerSec); });
}

void VnSFtpCbW::pevReceiveRate(long long byteCount, unsigned int bytesPerSec)
{
    forward([&](VnBaseProgressW& t) { static_cast<VnSFtpProgressW&>(t).DownloadRate(byteCount, bytesPerSec); });
}
