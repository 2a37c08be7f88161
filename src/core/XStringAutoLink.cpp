// XString: URL linking, done on a UTF-8 copy so the other forms are rebuilt
// from the result.
#include "core/XString.h"

bool XString::autoLinkUrls()
{
    StringBuffer copy;
    bool ok = copy.append(getUtf8Sb()) && copy.autoLinkUrls() && setFromUtf8(copy.getString());
    if (secure)
        copy.secureClear();
    return ok;
}
