#pragma once

#include "VnExport.h"

/// Root of the public C++ classes. It keeps one scratch buffer: the last
/// text made safe for the Objective-C string class, which refuses text that
/// is not well-formed UTF-8.
class VORN_EXPORT VnObject {
public:
    /// An object with an empty scratch buffer.
    VnObject() : m_objcUtf8(nullptr) {}
    /// A copy starts with its own, empty scratch buffer.
    VnObject(const VnObject&) : m_objcUtf8(nullptr) {}
    /// Assignment keeps this object's scratch buffer.
    VnObject& operator=(const VnObject&) { return *this; }
    /// Frees the scratch buffer.
    virtual ~VnObject();

    /// text reduced to well-formed UTF-8, in the scratch buffer (replacing
    /// what it held). Null or empty text gives a static empty string; null
    /// when memory is exhausted.
    const char* objcUtf8(const char* text);
    /// Frees the scratch buffer; the last objcUtf8 result is then invalid.
    void objcUtf8_free();

private:
    char* m_objcUtf8;
};
