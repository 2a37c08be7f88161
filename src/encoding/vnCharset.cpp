#include "encoding/vnCharset.h"

#include <cstring>
#include <strings.h>

#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "encoding/CharsetNaming.h"

_vnCharset::_vnCharset() : m_codePage(0), m_bomFlag(0) { m_name[0] = 0; }

_vnCharset::~_vnCharset() {}

void _vnCharset::setName(const char* s)
{
    m_name[0] = 0;
    if (!s) return;
    size_t n = strlen(s);
    if (n >= kMaxName) n = kMaxName - 1;
    memcpy(m_name, s, n);
    m_name[n] = 0;
}

void _vnCharset::copy(const _vnCharset& other)
{
    if (&other == this) return;
    m_codePage = other.m_codePage;
    setName(other.m_name);
    m_bomFlag = other.m_bomFlag;
}

void _vnCharset::clear()
{
    m_codePage = 0;
    m_name[0] = 0;
}

bool _vnCharset::equals(const char* text) const
{
    if (!text) return m_name[0] == 0;
    return strcmp(m_name, text) == 0;
}

void _vnCharset::setByCodePage(int codePage)
{
    const char* n = CharsetNaming::canonicalName(codePage);
    if (n) {
        m_codePage = codePage;
        setName(n);
        return;
    }
    m_codePage = 0;
    m_name[0] = 0;
}

bool _vnCharset::setByName(const char* name)
{
    if (!name || !*name) name = "ansi";
    if (strncmp(name, "bom-", 4) == 0) {
        m_bomFlag = 1;
        name += 4;
    } else if (strncmp(name, "no-bom-", 7) == 0) {
        m_bomFlag = 2;
        name += 7;
    }
    // "default" names no charset. (x-user-defined is a charset of its own,
    // 50000: bytes 0x80-0xFF are U+F780-U+F7FF.)
    if (strcmp(name, "default") == 0) {
        clear();
        return true;
    }
    if (strcasecmp(name, "ansi") == 0) {
        setByCodePage((int)Psdk::getAnsiCodePage());
        return true;
    }
    if (strcasecmp(name, "oem") == 0) {
        setByCodePage((int)Psdk::getOemCodePage());
        return true;
    }
    StringBuffer copy(name);
    int cp = CharsetNaming::GetCodePage(copy);
    if (cp == 0) {
        clear();
        return false;
    }
    m_codePage = cp;
    setName(CharsetNaming::canonicalName(cp));
    return true;
}
