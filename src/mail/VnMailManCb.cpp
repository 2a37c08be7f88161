#include "mail/VnMailManCb.h"
#include "mail/VnMailManCbW.h"

#include <new>

#include "VnMailManProgress.h"
#include "VnMailManProgressW.h"
#include "core/XString.h"

VnMailManCb* VnMailManCb::createNewObject(_vnWeakPtr* cell) { return new (std::nothrow) VnMailManCb(cell); }

// The faces of the MailMan class accept only VnMailManProgress
// (VnMailManProgressW) objects as their callback, so the cell's object is one.
void VnMailManCb::pevEmailReceived(const char* subject, const char* fromAddr, const char* fromName,
                                   const char* returnPath, const char* dateTime, const char* uidl, int sizeInBytes)
{
    forward([&](VnBaseProgress& t) {
        static_cast<VnMailManProgress&>(t).EmailReceived(subject ? subject : "", fromAddr ? fromAddr : "",
                                                         fromName ? fromName : "", returnPath ? returnPath : "",
                                                         dateTime ? dateTime : "", uidl ? uidl : "", sizeInBytes);
    });
}

VnMailManCbW* VnMailManCbW::createNewObject(_vnWeakPtr* cell) { return new (std::nothrow) VnMailManCbW(cell); }

void VnMailManCbW::pevEmailReceived(const char* subject, const char* fromAddr, const char* fromName,
                                    const char* returnPath, const char* dateTime, const char* uidl, int sizeInBytes)
{
    // Converted before locking: the cell's lock is held only around the
    // application's code.
    XString w[6];
    const char* in[6] = {subject, fromAddr, fromName, returnPath, dateTime, uidl};
    const wchar_t* p[6];
    for (int i = 0; i < 6; i++) {
        w[i].setFromUtf8(in[i] ? in[i] : "");
        p[i] = w[i].getWideStr();
        if (!p[i])
            p[i] = L"";
    }
    forward([&](VnBaseProgressW& t) {
        static_cast<VnMailManProgressW&>(t).EmailReceived(p[0], p[1], p[2], p[3], p[4], p[5], sizeInBytes);
    });
}
