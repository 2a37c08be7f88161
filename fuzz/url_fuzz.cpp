// The HTTP client's URL parser fed arbitrary text: the parse the roads make
// of every request URL, its path and query, relative resolution against a
// base (and of the input against itself), the domain helpers and the
// public URL object. Every input must end without a fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "http/ClsUrl.h"
#include "http/UrlObject.h"
#include "http/VornUrl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    LogNull log;
    UrlObject u;
    if (u.loadUrlUtf8(text.c_str(), log)) {
        StringBuffer path;
        u.getPathWithExtra(path);
    }
    StringBuffer out;
    VornUrl::CombineUrl("http://a.example/b/c/d;p?q", text.c_str(), out, log);
    VornUrl::CombineUrl(text.c_str(), "../x/./y?z#f", out, log);
    StringBuffer sb(text.c_str()), base;
    VornUrl::GetDomainBase(sb, base);
    ClsUrl* obj = ClsUrl::createNewCls();
    XString x;
    x.setFromUtf8(text.c_str());
    if (obj->ParseUrl(x)) {
        XString part;
        obj->get_HostType(part);
        obj->get_Path(part);
        obj->get_Query(part);
    }
    obj->decRefCount();
    return 0;
}
