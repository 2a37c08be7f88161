// Small helpers of the mail tests over the implementation objects: a mail
// manager pointed at a local server, e-mails from MIME text, and the texts
// the tests compare. Header-only.
#pragma once

#include <string>
#include <vector>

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

// Messages with every kind of line end, what DATA carries for each (every
// line ended by CRLF, a leading dot doubled, no end-of-data line) and what
// a server stores once it has undone the dot-stuffing. The smuggling cases
// hold a bare end of data followed by commands: on the wire they must stay
// message text.
struct LineEndCase {
    const char* name;
    std::string body;
    std::string wire;
    std::string stored;
};

inline const std::vector<LineEndCase>& lineEndCases()
{
    static const std::vector<LineEndCase> cases = {
        {"CRLF throughout", "A: 1\r\n\r\nline\r\n.dot\r\n", "A: 1\r\n\r\nline\r\n..dot\r\n",
         "A: 1\r\n\r\nline\r\n.dot\r\n"},
        {"bare LF", "A: 1\n\nline\n.dot\n", "A: 1\r\n\r\nline\r\n..dot\r\n", "A: 1\r\n\r\nline\r\n.dot\r\n"},
        {"bare CR", "A: 1\r\rline\r.dot\r", "A: 1\r\n\r\nline\r\n..dot\r\n", "A: 1\r\n\r\nline\r\n.dot\r\n"},
        {"CR dot CRLF", "A: 1\r\n\r\nx\r.\r\nMAIL FROM:<evil@evil.test>\r\n",
         "A: 1\r\n\r\nx\r\n..\r\nMAIL FROM:<evil@evil.test>\r\n", "A: 1\r\n\r\nx\r\n.\r\nMAIL FROM:<evil@evil.test>\r\n"},
        {"CR dot CR", "A: 1\r\n\r\nx\r.\rRSET\r\n", "A: 1\r\n\r\nx\r\n..\r\nRSET\r\n", "A: 1\r\n\r\nx\r\n.\r\nRSET\r\n"},
        {"LF dot LF with commands after it",
         "A: 1\r\n\r\nx\n.\nMAIL FROM:<evil@evil.test>\nRCPT TO:<victim@vorn.test>\nDATA\nsmuggled\n.\n",
         "A: 1\r\n\r\nx\r\n..\r\nMAIL FROM:<evil@evil.test>\r\nRCPT TO:<victim@vorn.test>\r\nDATA\r\nsmuggled\r\n..\r\n",
         "A: 1\r\n\r\nx\r\n.\r\nMAIL FROM:<evil@evil.test>\r\nRCPT TO:<victim@vorn.test>\r\nDATA\r\nsmuggled\r\n.\r\n"},
        {"CRLF dot LF", "A: 1\r\n\r\nx\r\n.\nRSET\r\n", "A: 1\r\n\r\nx\r\n..\r\nRSET\r\n", "A: 1\r\n\r\nx\r\n.\r\nRSET\r\n"},
        {"dot at the start", ".A: 1\r\n\r\nx\r\n", "..A: 1\r\n\r\nx\r\n", ".A: 1\r\n\r\nx\r\n"},
        {"CR CR LF", "A: 1\r\n\r\nx\r\r\ny\r\n", "A: 1\r\n\r\nx\r\n\r\ny\r\n", "A: 1\r\n\r\nx\r\n\r\ny\r\n"},
        {"no line end at the end", "A: 1\r\n\r\nend", "A: 1\r\n\r\nend\r\n", "A: 1\r\n\r\nend\r\n"},
        {"bare CR at the end", "A: 1\r\n\r\nend\r", "A: 1\r\n\r\nend\r\n", "A: 1\r\n\r\nend\r\n"},
        {"a dot alone", ".", "..\r\n", ".\r\n"},
    };
    return cases;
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
