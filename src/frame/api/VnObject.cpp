#include "VnObject.h"

#include <cstring>
#include <new>

#include "encoding/Utf.h"

VnObject::~VnObject()
{
    objcUtf8_free();
}

const char* VnObject::objcUtf8(const char* text)
{
    static const char kEmpty[1] = {0};
    if (!text || !*text)
        return kEmpty;
    objcUtf8_free();
    size_t n = std::strlen(text);
    if (n > 0xFFFFFFFEu)
        return nullptr;
    m_objcUtf8 = new (std::nothrow) char[n + 1];
    if (!m_objcUtf8)
        return nullptr;
    Utf::toObjcSafeUtf8(text, static_cast<unsigned int>(n), m_objcUtf8);
    return m_objcUtf8;
}

void VnObject::objcUtf8_free()
{
    delete[] m_objcUtf8;
    m_objcUtf8 = nullptr;
}
