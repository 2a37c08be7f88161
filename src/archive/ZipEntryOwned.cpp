#include "archive/ZipEntryOwned.h"

#include <new>

#include "core/DataBuffer.h"

void ZipEntryOwned::_get_FileNameUtf8(StringBuffer& out)
{
    out.clear();
    // The name as it was given (an application's name with its backslashes
    // turned into "/" when set) or as the file system holds it: "*", "?",
    // "|" and a backslash are characters of a Unix name.
    if (m_name)
        out.append(*m_name);
}

void ZipEntryOwned::_get_FileNameHex(StringBuffer& out)
{
    out.clear();
    if (m_name)
        DataBuffer::toHexString2(reinterpret_cast<const unsigned char*>(m_name->getString()), m_name->getSize(), out);
}

bool ZipEntryOwned::setOwnName(const char* utf8, bool slashes)
{
    if (!m_name)
        m_name = new (std::nothrow) StringBuffer();
    if (!m_name || !m_name->setString(utf8 ? utf8 : ""))
        return false;
    if (slashes)
        m_name->replaceCharAnsi('\\', '/');
    return true;
}
