#include "http/VnHttpCb.h"
#include "http/VnHttpCbW.h"

#include <new>

#include "VnHttpProgress.h"
#include "VnHttpProgressW.h"
#include "core/XString.h"

// The faces of the HTTP client accept only VnHttpProgress (VnHttpProgressW)
// objects as their callback, so the cell's object is one.
#define VN_HTTP_FORWARD(Target, call) forward([&](auto& t) { static_cast<Target&>(t).call; })

VnHttpCb* VnHttpCb::createNewObject(_vnWeakPtr* cell) { return new (std::nothrow) VnHttpCb(cell); }

void VnHttpCb::pevSendRate(long long byteCount, unsigned int bytesPerSec)
{
    VN_HTTP_FORWARD(VnHttpProgress, SendRate(byteCount, bytesPerSec));
}

void VnHttpCb::pevReceiveRate(long long byteCount, unsigned int bytesPerSec)
{
    VN_HTTP_FORWARD(VnHttpProgress, ReceiveRate(byteCount, bytesPerSec));
}

void VnHttpCb::pevHttpChunked() { VN_HTTP_FORWARD(VnHttpProgress, HttpChunked()); }

void VnHttpCb::pevHttpBeginReceive() { VN_HTTP_FORWARD(VnHttpProgress, HttpBeginReceive()); }

void VnHttpCb::pevHttpEndReceive(bool success) { VN_HTTP_FORWARD(VnHttpProgress, HttpEndReceive(success)); }

void VnHttpCb::pevHttpBeginSend() { VN_HTTP_FORWARD(VnHttpProgress, HttpBeginSend()); }

void VnHttpCb::pevHttpEndSend(bool success) { VN_HTTP_FORWARD(VnHttpProgress, HttpEndSend(success)); }

void VnHttpCb::pevHttpRedirect(const char* url, const char* redirectUrl, bool& abort)
{
    abort = false;
    VN_HTTP_FORWARD(VnHttpProgress, HttpRedirect(url ? url : "", redirectUrl ? redirectUrl : "", &abort));
}

VnHttpCbW* VnHttpCbW::createNewObject(_vnWeakPtr* cell) { return new (std::nothrow) VnHttpCbW(cell); }

void VnHttpCbW::pevSendRate(long long byteCount, unsigned int bytesPerSec)
{
    VN_HTTP_FORWARD(VnHttpProgressW, SendRate(byteCount, bytesPerSec));
}

void VnHttpCbW::pevReceiveRate(long long byteCount, unsigned int bytesPerSec)
{
    VN_HTTP_FORWARD(VnHttpProgressW, ReceiveRate(byteCount, bytesPerSec));
}

void VnHttpCbW::pevHttpChunked() { VN_HTTP_FORWARD(VnHttpProgressW, HttpChunked()); }

void VnHttpCbW::pevHttpBeginReceive() { VN_HTTP_FORWARD(VnHttpProgressW, HttpBeginReceive()); }

void VnHttpCbW::pevHttpEndReceive(bool success) { VN_HTTP_FORWARD(VnHttpProgressW, HttpEndReceive(success)); }

void VnHttpCbW::pevHttpBeginSend() { VN_HTTP_FORWARD(VnHttpProgressW, HttpBeginSend()); }

void VnHttpCbW::pevHttpEndSend(bool success) { VN_HTTP_FORWARD(VnHttpProgressW, HttpEndSend(success)); }

void VnHttpCbW::pevHttpRedirect(const char* url, const char* redirectUrl, bool& abort)
{
    abort = false;
    // Converted before locking: the cell's lock is held only around the
    // application's code.
    XString from, to;
    from.setFromUtf8(url ? url : "");
    to.setFromUtf8(redirectUrl ? redirectUrl : "");
    const wchar_t* f = from.getWideStr();
    const wchar_t* t2 = to.getWideStr();
    VN_HTTP_FORWARD(VnHttpProgressW, HttpRedirect(f ? f : L"", t2 ? t2 : L"", &abort));
}
#undef VN_HTTP_FORWARD
