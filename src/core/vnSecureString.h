// A secret text held through vnSecureData: encrypted in memory under the
// owner's key buffer, plain only inside the read and store calls.
#pragma once

#include "core/VornObject.h"
#include "core/vnSecureData.h"

class DataBuffer;
class StringBuffer;
class XString;
class LogBase;

class vnSecureString : public VornObject {
public:
    vnSecureString();
    // A copy starts empty, as with vnSecureData.
    vnSecureString(const vnSecureString&);
    vnSecureString& operator=(const vnSecureString&) { return *this; }
    ~vnSecureString() override;

    // The text's bytes without the NUL; null or empty stores nothing.
    bool setSecString(DataBuffer& key, const char* text, LogBase& log);
    // sb is cleared, then gets the text.
    bool getSecString(DataBuffer& key, StringBuffer& sb, LogBase& log);
    // xs is made secure and wiped first, then gets the text as UTF-8.
    bool getSecStringX(DataBuffer& key, XString& xs, LogBase& log);

    bool isEmpty() const { return m_data.isEmpty(); }
    void secureClear() { m_data.secureClear(); }

private:
    vnSecureData m_data;
};
