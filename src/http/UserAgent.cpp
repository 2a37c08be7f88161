#include "http/UserAgent.h"

void UserAgent::ImpersonateMozilla()
{
    m_name.setString("Mozilla");
    m_version.setString("4.0");
    m_email.clear();
    m_url.clear();
    m_text.setString("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)");
}

void UserAgent::SetCustom(const char* text)
{
    m_name.clear();
    m_version.clear();
    m_email.clear();
    m_url.clear();
    m_text.setString(text ? text : "");
}

void UserAgent::GetName(StringBuffer& out) const
{
    out.clear();
    if (m_name.getSize() > 0) {
        out.append(m_name);
        return;
    }
    out.append(m_text);
    out.chopAtFirstChar('/');
    out.trim2();
}

void UserAgent::CopyFrom(const UserAgent& o)
{
    m_text.setString(o.m_text);
    m_name.setString(o.m_name);
    m_version.setString(o.m_version);
    m_email.setString(o.m_email);
    m_url.setString(o.m_url);
}
