// A URL parsed once and held for the length of one request.
#pragma once

#include "core/StringBuffer.h"

class LogBase;

class UrlObject {
public:
    UrlObject();
    virtual ~UrlObject();

    UrlObject(const UrlObject&) = delete;
    UrlObject& operator=(const UrlObject&) = delete;

    // False for a null URL ("Unable to parse URL") or one without a host
    // ("No domain in URL").
    bool loadUrlUtf8(const char* url, LogBase& log);
    // The path, then "?" and the query when there is one.
    void getPathWithExtra(StringBuffer& out) const;
    void clearUrlObj();

    StringBuffer m_host;
    int m_port;
    bool m_ssl;
    bool m_ipv6;
    StringBuffer m_login;
    StringBuffer m_password;
    StringBuffer m_path;
    StringBuffer m_query;
    StringBuffer m_fragment;
    StringBuffer m_url;
};
