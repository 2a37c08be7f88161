// libFuzzer target for the uudecoders (one section, the first section with
// its begin line, every section): any text decodes without fault; data
// written by the encoder decodes back exactly, with its file name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "encoding/Uu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    {
        Uu uu;
        DataBuffer out;
        uu.uu_decode2(text.c_str(), true, out);
        uu.uu_decode2(text.c_str(), false, out);
        StringBuffer mode, name;
        uu.uu_decode2aa(text.c_str(), out, mode, name);
        ExtPtrArray datas, names;
        datas.m_ownsObjects = true;
        names.m_ownsObjects = true;
        int k = uu.uu_decodeMultiple(text.c_str(), datas, names);
        if (k != datas.getSize() || k != names.getSize()) abort();
        DataBuffer asDb;
        asDb.append(data, static_cast<unsigned>(size));
        ExtPtrArray datas2, names2;
        datas2.m_ownsObjects = true;
        names2.m_ownsObjects = true;
        if (uu.uu_decodeMultipleDb(asDb, datas2, names2) != k) abort();
        if (asDb.getSize() != size) abort();
    }

    DataBuffer in;
    in.append(data, static_cast<unsigned>(size));
    Uu uu;
    StringBuffer enc;
    if (!uu.uu_encode(in, "600", "x.bin", enc)) abort();
    if (size == 0) return 0;
    DataBuffer back;
    if (!uu.uu_decode(enc, back)) abort();
    if (back.getSize() != size || memcmp(back.getData2(), data, size) != 0) abort();
    if (strcmp(uu.uu_getFilename(), "x.bin") != 0) abort();
    return 0;
}
