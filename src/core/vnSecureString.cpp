#include "core/vnSecureString.h"

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"

vnSecureString::vnSecureString() {}

vnSecureString::vnSecureString(const vnSecureString&) : VornObject() {}

vnSecureString::~vnSecureString() { m_data.secureClear(); }

bool vnSecureString::setSecString(DataBuffer& key, const char* text, LogBase& log)
{
    unsigned n = 0;
    if (text)
        while (text[n])
            ++n;
    return m_data.setSecData2(key, reinterpret_cast<const unsigned char*>(text), n, log);
}

bool vnSecureString::getSecString(DataBuffer& key, StringBuffer& sb, LogBase& log)
{
    sb.secureClear();
    DataBuffer plain;
    plain.setSecure(true);
    bool ok = m_data.getSecData(key, plain, log);
    if (ok && plain.getSize()) {
        // Sized first so no grown-out-of block keeps a plain copy.
        if (sb.expectNumBytes(plain.getSize() + 1))
            ok = sb.appendN(reinterpret_cast<const char*>(plain.getData2()), plain.getSize());
        else
            ok = false;
    }
    return ok;
}

bool vnSecureString::getSecStringX(DataBuffer& key, XString& xs, LogBase& log)
{
    xs.secure = true;
    xs.secureClear();
    DataBuffer plain;
    plain.setSecure(true);
    bool ok = m_data.getSecData(key, plain, log);
    if (ok && plain.getSize())
        ok = xs.appendUtf8N(reinterpret_cast<const char*>(plain.getData2()), plain.getSize());
    return ok;
}
