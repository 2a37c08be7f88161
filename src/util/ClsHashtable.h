// The string-keyed table of string values behind the public Hashtable class;
// integers are kept as their decimal text. The HTTP client hands the claims
// of its service-account token call over in one.
#pragma once

#include "frame/ClsBase.h"

class HashMap;
class StringBuffer;
class XString;

class ClsHashtable : public ClsBase {
public:
    static constexpr int kDefaultCapacity = 521;

    ClsHashtable();
    ~ClsHashtable() override;

    ClsHashtable(const ClsHashtable&) = delete;
    ClsHashtable& operator=(const ClsHashtable&) = delete;

    // One reference, owned by the caller; null when memory is exhausted.
    static ClsHashtable* createNewCls();

    bool AddStr(XString& key, XString& value);
    bool AddInt(XString& key, int value);
    bool LookupStr(XString& key, XString& out);
    int LookupInt(XString& key);
    bool Contains(XString& key);
    bool Remove(XString& key);
    void Clear();
    bool ClearWithNewCapacity(int n);

    // ---- internal: locked, no log ----
    bool addStr(const char* key, const char* value);
    bool lookupStr(const char* key, StringBuffer& out);
    // The bucket count a new map gets.
    int capacity() const { return m_capacity; }

private:
    static int normalCapacity(int n);

    int m_capacity;
    HashMap* m_map;
};
