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

    // Reads the URL with the library's one parser (VornUrl::parseUrl):
    // false, with log lines naming the part at fault, for a URL it refuses.
    bool loadUrlUtf8(const char* url, LogBase& log);
    // loadUrlUtf8, and false (logged) for a scheme other than http or
    // https or a URL that names port 0.
    bool loadHttpUrlUtf8(const char* url, LogBase& log);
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
    StringBuffer m_scheme;
};
