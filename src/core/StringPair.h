// Key/value pair of strings; both parts are created on demand.
#pragma once

#include "core/VornObject.h"

class StringBuffer;

class StringPair : public VornObject {
public:
    StringPair();
    // A null or empty text leaves that part null.
    StringPair(const char* key, const char* value);
    ~StringPair() override;

    static StringPair* createNewObject();
    static StringPair* createNewObject2(const char* key, const char* value);

    // Empty text when the part is null.
    const char* getKey() const;
    const char* getValue() const;
    // Created empty on first request; null only when that fails.
    StringBuffer* getKeyBuf();
    StringBuffer* getValueBuf();
    void replaceValue(const char* v);

private:
    StringBuffer* m_key;
    StringBuffer* m_value;
};
