#include "ftp/VnFtp2Cb.h"
#include "ftp/VnFtp2CbW.h"

#include <new>

#include "VnFtp2Progress.h"
#include "VnFtp2ProgressW.h"
#include "core/XString.h"

// The faces of the FTP client accept only VnFtp2Progress (VnFtp2ProgressW)
// objects as their callback, so the cell's object is one.
#define VN_FTP_FORWARD(Target, call) forward([&](auto& t) { static_cast<Target&>(t).call; })

namespace {

// The path as wide text, converted before the cell is locked: the lock is
// held only around the application's code.
class WidePath {
public:
    explicit WidePath(const char* path)
    {
        m_x.setFromUtf8(path ? path : "");
        const wchar_t* w = m_x.getWideStr();
        m_w = w ? w : L"";
    }
    const wchar_t* get() const { return m_w; }

private:
    XString m_x;
    const wchar_t* m_w;
};

}  // namespace

VnFtp2Cb* VnFtp2Cb::createNewObject(_vnWeakPtr* cell) { return new (std::nothrow) VnFtp2Cb(cell); }

void VnFtp2Cb::pevFtpBeginDownload(const char* path, bool& skip)
{
    skip = false;
    VN_FTP_FORWARD(VnFtp2Progress, BeginDownloadFile(path ? path : "", &skip));
}

void VnFtp2Cb::pevFtpVerifyDownloadDir(const char* path, bool& skip)
{
    skip = false;
    VN_FTP_FORWARD(VnFtp2Progress, VerifyDownloadDir(path ? path : "", &skip));
}

void VnFtp2Cb::pevFtpBeginUpload(const char* path, bool& skip)
{
    skip = false;
    VN_FTP_FORWARD(VnFtp2Progress, BeginUploadFile(path ? path : "", &skip));
}

void VnFtp2Cb::pevFtpVerifyUploadDir(const char* path, bool& skip)
{
    skip = false;
    VN_FTP_FORWARD(VnFtp2Progress, VerifyUploadDir(path ? path : "", &skip));
}

void VnFtp2Cb::pevFtpVerifyDeleteDir(const char* path, bool& skip)
{
    skip = false;
    VN_FTP_FORWARD(VnFtp2Progress, VerifyDeleteDir(path ? path : "", &skip));
}

void VnFtp2Cb::pevFtpVerifyDeleteFile(const char* path, bool& skip)
{
    skip = false;
    VN_FTP_FORWARD(VnFtp2Progress, VerifyDeleteFile(path ? path : "", &skip));
}

void VnFtp2Cb::pevFtpEndDownload(const char* path, long long numBytes)
{
    VN_FTP_FORWARD(VnFtp2Progress, EndDownloadFile(path ? path : "", numBytes));
}

void VnFtp2Cb::pevFtpEndUpload(const char* path, long long numBytes)
{
    VN_FTP_FORWARD(VnFtp2Progress, EndUploadFile(path ? path : "", numBytes));
}

void VnFtp2Cb::pevSendRate(long long byteCount, unsigned int bytesPerSec)
{
    VN_FTP_FORWARD(VnFtp2Progress, UploadRate(byteCount, (unsigned long)bytesPerSec));
}

void VnFtp2Cb::pevReceiveRate(long long byteCount, unsigned int bytesPerSec)
{
    VN_FTP_FORWARD(VnFtp2Progress, DownloadRate(byteCount, (unsigned long)bytesPerSec));
}

VnFtp2CbW* VnFtp2CbW::createNewObject(_vnWeakPtr* cell) { return new (std::nothrow) VnFtp2CbW(cell); }

void VnFtp2CbW::pevFtpBeginDownload(const char* path, bool& skip)
{
    skip = false;
    WidePath w(path);
    VN_FTP_FORWARD(VnFtp2ProgressW, BeginDownloadFile(w.get(), &skip));
}

void VnFtp2CbW::pevFtpVerifyDownloadDir(const char* path, bool& skip)
{
    skip = false;
    WidePath w(path);
    VN_FTP_FORWARD(VnFtp2ProgressW, VerifyDownloadDir(w.get(), &skip));
}

void VnFtp2CbW::pevFtpBeginUpload(const char* path, bool& skip)
{
    skip = false;
    WidePath w(path);
    VN_FTP_FORWARD(VnFtp2ProgressW, BeginUploadFile(w.get(), &skip));
}

void VnFtp2CbW::pevFtpVerifyUploadDir(const char* path, bool& skip)
{
    skip = false;
    WidePath w(path);
    VN_FTP_FORWARD(VnFtp2ProgressW, VerifyUploadDir(w.get(), &skip));
}

void VnFtp2CbW::pevFtpVerifyDeleteDir(const char* path, bool& skip)
{
    skip = false;
    WidePath w(path);
    VN_FTP_FORWARD(VnFtp2ProgressW, VerifyDeleteDir(w.get(), &skip));
}

void VnFtp2CbW::pevFtpVerifyDeleteFile(const char* path, bool& skip)
{
    skip = false;
    WidePath w(path);
    VN_FTP_FORWARD(VnFtp2ProgressW, VerifyDeleteFile(w.get(), &skip));
}

void VnFtp2CbW::pevFtpEndDownload(const char* path, long long numBytes)
{
    WidePath w(path);
    VN_FTP_FORWARD(VnFtp2ProgressW, EndDownloadFile(w.get(), numBytes));
}

void VnFtp2CbW::pevFtpEndUpload(const char* path, long long numBytes)
{
    WidePath w(path);
    VN_FTP_FORWARD(VnFtp2ProgressW, EndUploadFile(w.get(), numBytes));
}

void VnFtp2CbW::pevSendRate(long long byteCount, unsigned int bytesPerSec)
{
    VN_FTP_FORWARD(VnFtp2ProgressW, UploadRate(byteCount, (unsigned long)bytesPerSec));
}

void VnFtp2CbW::pevReceiveRate(long long byteCount, unsigned int bytesPerSec)
{
    VN_FTP_FORWARD(VnFtp2ProgressW, DownloadRate(byteCount, (unsigned long)bytesPerSec));
}

#undef VN_FTP_FORWARD
