// Pointer array whose elements are XString objects.
#pragma once

#include "core/ExtPtrArray.h"

class XString;

class ExtPtrArrayXs : public ExtPtrArray {
public:
    ExtPtrArrayXs();
    ~ExtPtrArrayXs() override;

    static ExtPtrArrayXs* createNewObject();

    // Null when out of range or when the element fails XString::isValidObject.
    XString* xsAt(int i) const;
    // Takes ownership of xs; refuses a non-null invalid string.
    bool appendXs(XString* xs);
};
