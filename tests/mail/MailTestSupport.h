// Small helpers of the mail tests over the implementation objects: a mail
// manager pointed at a local server, e-mails from MIME text, and the texts
// the tests compare. Header-only.
#pragma once

#include <string>

#include "core/XString.h"
#include "email/ClsEmail.h"
#include "mail/ClsMailMan.h"
#include "util/ClsStringArray.h"

namespace vorn_test {

// An XString made from UTF-8 text in one step.
class Xs : public XString {
public:
    explicit Xs(const std::string& s) { setFromUtf8(s.c_str()); }
};

template <class T>
struct ClsRef {
    T* p;
    explicit ClsRef(T* obj) : p(obj) {}
    ~ClsRef()
    {
        if (p)
            p->decRefCount();
    }
    ClsRef(const ClsRef&) = delete;
    ClsRef& operator=(const ClsRef&) = delete;
    T* operator->() const { return p; }
    T& operator*() const { return *p; }
};

// Points a mail manager at 127.0.0.1 with short time-outs.
inline void localMailMan(ClsMailMan& m, int smtpPort, int popPort = 0, int readTimeoutSeconds = 3)
{
    Xs host("127.0.0.1");
    m.put_SmtpHost(host);
    m.put_SmtpPort(smtpPort);
    m.put_MailHost(host);
    m.put_MailPort(popPort);
    m.put_ReadTimeout(readTimeoutSeconds);
    m.put_ConnectTimeout(3);
    Xs helo("client.vorn.test");
    m.put_HeloHostname(helo);
}

inline std::string lastError(ClsBase& obj)
{
    XString s;
    obj.get_LastErrorText(s);
    return s.getUtf8();
}

inline std::string failReason(ClsMailMan& m)
{
    XString s;
    m.get_SmtpFailReason(s);
    return s.getUtf8();
}

inline ClsEmail* emailFromMime(const std::string& mime)
{
    ClsEmail* e = ClsEmail::createNewCls();
    Xs x(mime);
    if (e && !e->SetFromMimeText(x)) {
        e->decRefCount();
        return nullptr;
    }
    return e;
}

inline std::string arrayText(ClsStringArray* a)
{
    std::string out;
    if (!a)
        return "(null)";
    for (int i = 0; i < a->get_Count(); i++) {
        XString s;
        a->GetString(i, s);
        if (i)
            out += ",";
        out += s.getUtf8();
    }
    a->decRefCount();
    return out;
}

}  // namespace vorn_test
