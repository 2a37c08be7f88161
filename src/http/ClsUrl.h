// The public URL object: one URL split by the HTTP engine's own parser into
// host, port, TLS flag, host type, login, password, path, query and fragment.
#pragma once

#include "frame/ClsBase.h"
#include "http/UrlObject.h"

class XString;

class ClsUrl : public ClsBase {
public:
    ClsUrl();
    ~ClsUrl() override;

    ClsUrl(const ClsUrl&) = delete;
    ClsUrl& operator=(const ClsUrl&) = delete;

    // One reference; null when memory is exhausted.
    static ClsUrl* createNewCls();

    // False for a text without a host ("No domain in URL").
    bool ParseUrl(XString& url);
    void get_Host(XString& out);
    void get_Login(XString& out);
    void get_Password(XString& out);
    void get_Path(XString& out);
    void get_Query(XString& out);
    void get_Frag(XString& out);
    int get_Port();
    bool get_Ssl();
    // "ipv6", "ipv4" (no ASCII letter, or empty) or "dns".
    void get_HostType(XString& out);

private:
    UrlObject m_url;
};
