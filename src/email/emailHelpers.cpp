#include "email/emailHelpers.h"

#include <strings.h>

#include <cstring>

#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"

namespace emailutil {

void hostWord(StringBuffer& out)
{
    StringBuffer host;
    Psdk::getComputerName(host);
    if (host.getSize() == 0) {
        out.append("unknown");
        return;
    }
    for (unsigned i = 0; i < host.getSize(); ++i) {
        unsigned char c = (unsigned char)host.charAt(i);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out.appendChar((char)c);
        else if ((c >= 0xC1 && c <= 0xDA) || (c >= 0xE1 && c <= 0xFA) || (c >= 0xB0 && c <= 0xB9))
            out.appendChar((char)(c & 0x7F));
        else
            out.appendChar('0');
    }
}

bool eqNoCase(const char* a, const char* b)
{
    if (!a || !b)
        return false;
    return strcasecmp(a, b) == 0;
}

bool startsNoCase(const char* s, const char* prefix)
{
    if (!s || !prefix)
        return false;
    return strncasecmp(s, prefix, std::strlen(prefix)) == 0;
}

bool containsNoCase(const char* s, const char* sub)
{
    if (!s || !sub)
        return false;
    return strcasestr(s, sub) != nullptr;
}

bool convertFromUtf8(int codePage, const unsigned char* data, unsigned n, DataBuffer& out, LogBase& log)
{
    if (codePage == 65001 || codePage <= 0)
        return out.append(data, n);
    EncodingConvert conv;
    return conv.EncConvert(65001, codePage, data, n, out, log);
}

bool convertsFully(int codePage, const unsigned char* data, unsigned n, LogBase& log)
{
    DataBuffer tmp;
    LogNull quiet;
    (void)log;
    return convertFromUtf8(codePage, data, n, tmp, quiet);
}

void decodeEncodedWords(StringBuffer& text, LogBase& log)
{
    if (text.containsSubstring("=?"))
        ContentCoding::QB_DecodeToUtf8(text, log);
}

}  // namespace emailutil
