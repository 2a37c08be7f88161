// libFuzzer target for Xml path expressions.
//
// The input is a path, a newline, then an XML document. The document is
// loaded into an Xml object and the path evaluated on its root, then again
// from wherever a final "$" left the cursor; neither may crash, hang or read
// out of bounds, and a failed path leaves its output empty.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "xml/ClsXml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 18))
        return 0;
    const char* p = reinterpret_cast<const char*>(data);
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', size));
    if (!nl)
        return 0;
    std::string path(p, nl);
    StringBuffer doc;
    doc.appendN(nl + 1, static_cast<unsigned>(size - (nl + 1 - p)));
    // Short text without markup would be taken as a file name.
    if (!std::memchr(doc.getString(), '<', doc.getSize()))
        return 0;

    ClsXml* xml = ClsXml::createNewCls();
    if (!xml)
        return 0;
    LogNull log;
    if (xml->loadXml(doc, (data[0] & 1) != 0, log)) {
        for (int round = 0; round < 2; ++round) {
            StringBuffer out;
            out.append("stale");
            bool ok = xml->vornPath(path.c_str(), out, log);
            if (!ok && out.getSize() != 0)
                __builtin_trap();
        }
    }
    xml->deleteSelf();
    return 0;
}
