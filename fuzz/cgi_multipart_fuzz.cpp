// libFuzzer target for the CGI reader's multipart/form-data parser: the
// streaming consume over an input in memory. The first byte picks the read
// size (1 to 256, so separators fall across reads everywhere), the rest is
// the body under boundary "XyZ". Nothing may crash, hang, leak or read past
// the declared length; every recorded file or parameter must have come from
// the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "web/ClsCgi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    ClsCgi* cgi = ClsCgi::createNewCls();
    if (!cgi)
        return 0;
    cgi->put_ReadChunkSize(1 + data[0]);
    CgiMemoryInput in(data + 1, size - 1);
    LogNull log;
    cgi->consumeMultipart(in, "multipart/form-data; boundary=XyZ", (unsigned)(size - 1), log);
    unsigned long total = 0;
    for (int i = 0; i < cgi->get_NumUploadFiles(); ++i) {
        DataBuffer d;
        cgi->GetUploadData(i, d);
        total += d.getSize();
        XString name;
        cgi->GetUploadFilename(i, name);
    }
    for (int i = 0; i < cgi->get_NumParams(); ++i) {
        XString v;
        cgi->GetParamValue(i, v);
        total += v.getSizeUtf8();
    }
    if (total > size)
        std::abort();
    cgi->decRefCount();
    return 0;
}
