// The MHT unpacker fed arbitrary MIME text, in the normal mode (unique part
// names, link rewriting, charset handling) and in the direct mode (parts at
// their Content-Location paths). Every input must end without a fault, and
// no file may land outside the unpack directory.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <unistd.h>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "mht/MhtmlUnpack.h"
#include "fuzz_scratch.h"

namespace {

// The names directly under dir, "." and ".." left out.
int countEntries(const std::string& dir)
{
    DIR* d = opendir(dir.c_str());
    if (!d)
        return -1;
    int n = 0;
    while (struct dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            ++n;
    closedir(d);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzScratchDir scratch("vn-mht-fuzz");
    const std::string& root = scratch.path();
    if (root.empty())
        abort();
    if (size == 0)
        return 0;
    std::string dir = root + "/u";
    LogNull log;
    MhtmlUnpack u;
    u.unpackDir.setFromUtf8(dir.c_str());
    u.htmlFilename.setFromUtf8("page.html");
    u.rewriteHtml = (data[0] & 1) == 0;
    u.keepHtmlHeader = (data[0] & 2) == 0;
    u.relativePartPaths = true;
    u.relativeHtmlPaths = (data[0] & 4) == 0;
    u.partsSubdir.setFromUtf8((data[0] & 8) ? "." : "parts");
    u.htmlPartsSubdir.setFromUtf8("parts");
    StringBuffer text;
    text.appendN((const char*)data + 1, (unsigned)(size - 1));
    DataBuffer html;
    u.unpackMhtStrUtf8(text, &html, log);
    if (countEntries(root) > 1)
        abort();   // something was written beside the unpack directory
    FuzzScratchDir::removeTree(dir);
    return 0;
}
