#include "http/ClsUrl.h"

#include <new>

#include "core/XString.h"
#include "frame/LogBase.h"
#include "http/VornUrl.h"

ClsUrl::ClsUrl()
{
    m_classCode = kClsCodeUrl;
}

ClsUrl::~ClsUrl() {}

ClsUrl* ClsUrl::createNewCls()
{
    return new (std::nothrow) ClsUrl();
}

bool ClsUrl::ParseUrl(XString& url)
{
    return runMethodFrame("ParseUrl", false, [&](LogBase& log) { return m_url.loadUrlUtf8(url.getUtf8(), log); });
}

void ClsUrl::get_Host(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_url.m_host.getString());
}

void ClsUrl::get_Login(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_url.m_login.getString());
}

void ClsUrl::get_Password(XString& out)
{
    CritSecExitor lock(this);
    out.secure = true;
    out.setFromUtf8(m_url.m_password.getString());
}

void ClsUrl::get_Path(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_url.m_path.getString());
}

void ClsUrl::get_Query(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_url.m_query.getString());
}

void ClsUrl::get_Frag(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_url.m_fragment.getString());
}

int ClsUrl::get_Port()
{
    CritSecExitor lock(this);
    return m_url.m_port;
}

bool ClsUrl::get_Ssl()
{
    CritSecExitor lock(this);
    return m_url.m_ssl;
}

void ClsUrl::get_HostType(XString& out)
{
    CritSecExitor lock(this);
    if (m_url.m_ipv6)
        out.setFromUtf8("ipv6");
    else if (VornUrl::IsDomainNumeric(m_url.m_host.getString()))
        out.setFromUtf8("ipv4");
    else
        out.setFromUtf8("dns");
}
