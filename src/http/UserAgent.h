// A user-agent text with its name, version, e-mail and URL parts.
#pragma once

#include "core/StringBuffer.h"

class UserAgent {
public:
    UserAgent() { ImpersonateMozilla(); }
    virtual ~UserAgent() {}

    void ImpersonateMozilla();
    void SetCustom(const char* text);
    // The name, or the text up to its first '/' when no name is set.
    void GetName(StringBuffer& out) const;
    void CopyFrom(const UserAgent& other);

    const char* get_UserAgent() const { return m_text.getString(); }
    const char* get_Name() const { return m_name.getString(); }
    const char* get_Version() const { return m_version.getString(); }
    const char* get_Email() const { return m_email.getString(); }
    const char* get_Url() const { return m_url.getString(); }

private:
    StringBuffer m_text;
    StringBuffer m_name;
    StringBuffer m_version;
    StringBuffer m_email;
    StringBuffer m_url;
};
