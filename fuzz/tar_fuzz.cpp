// libFuzzer target for the TAR header reader and the streaming untar.
//
// The first byte picks the mode: bit 0 clear lists the archive (SuppressOutput
// with the XML listing) through the pull-mode reader and the streaming
// extractor in pieces whose size the rest of the byte chooses; bit 0 set
// extracts into a scratch directory made once with mkdtemp and emptied after
// every run. Nothing may crash, hang or read out of bounds, and extraction
// must never create anything beside the scratch directory.
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/ClsTar.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "fuzz_scratch.h"

namespace {

std::string g_parent;
std::string g_dest;

void setUp()
{
    static FuzzScratchDir scratch("vn-tarfuzz");
    if (scratch.path().empty())
        std::abort();
    g_parent = scratch.path();
    g_dest = g_parent + "/d";
}

// The parent holds the destination and nothing else.
void checkConfined()
{
    DIR* d = opendir(g_parent.c_str());
    if (!d)
        std::abort();
    while (struct dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..") && std::strcmp(e->d_name, "d")) {
            std::fprintf(stderr, "extraction escaped: %s\n", e->d_name);
            std::abort();
        }
    }
    closedir(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    const bool extract = data[0] & 1;
    const unsigned piece = 1u + (data[0] >> 1) * 37u;
    ++data;
    --size;
    setUp();

    ClsTar* tar = ClsTar::createNewCls();
    if (!tar)
        return 0;
    XString dest;
    dest.setFromUtf8(g_dest.c_str());
    tar->put_UntarFromDir(dest);
    tar->put_SuppressOutput(!extract);
    tar->put_CaptureXmlListing(true);

    DataBuffer in;
    in.append(data, static_cast<unsigned>(size));
    tar->UntarFromMemory(in, nullptr);

    LogNull log;
    tar->BeginStreamingUntar(log);
    bool ok = true;
    for (size_t off = 0; off < size && ok; off += piece) {
        size_t n = size - off < piece ? size - off : piece;
        ok = tar->writeUBytes(data + off, static_cast<unsigned>(n), nullptr, log);
    }
    tar->FinishStreamingUntar(nullptr, log);
    tar->deleteSelf();

    if (extract) {
        checkConfined();
        FuzzScratchDir::removeTree(g_dest);
    }
    return 0;
}
