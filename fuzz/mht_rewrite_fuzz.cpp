// The archiver's HTML rewriting and message building fed arbitrary HTML as
// an HTML string whose base is an empty directory of its own (so relative
// resources are files that do not exist and every fetch fails at once), in
// MHT and EML mode, with and without Content-IDs and scripts. Every input
// must end without a fault; a local frame page may move the working
// directory, which is put back after each input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "mht/ClsMht.h"
#include "fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static char home[4096];
    static bool haveHome = getcwd(home, sizeof home) != nullptr;
    static FuzzScratchDir scratch("vn-mht-rewrite");
    const std::string& base = scratch.path();
    // One object for the whole run: its TLS settings are costly to make.
    static ClsMht* mht = ClsMht::createNewCls();
    if (size == 0 || !haveHome || !mht || base.empty())
        return 0;
    Mhtml& m = mht->m_engine;
    m.mhtMode = (data[0] & 1) == 0;
    m.UseCids = (data[0] & 2) != 0;
    m.NoScripts = (data[0] & 4) != 0;
    m.PreferMHTScripts = (data[0] & 8) == 0;
    m.EmbedLocalOnly = (data[0] & 16) != 0;
    StringBuffer html;
    html.appendN((const char*)data + 1, (unsigned)(size - 1));
    StringBuffer out;
    LogNull log;
    m.convertHtml(base.c_str(), *mht, html, m.mhtMode, out, log, nullptr);
    // What a conversion leaves for the next (references never embedded).
    m.cidToUrl.hashClear();
    if (chdir(home) != 0)
        abort();
    return 0;
}
