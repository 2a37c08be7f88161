/*
 * Bridges between ISO-2022-KR and code page 949 bytes, chosen at compile time: with both
 * transcoder headers found, each call runs a fresh Korean object over the input and returns true;
 * otherwise the bridges return false and leave out untouched.
 */
#include "encoding/EncodingConvertIso2022.h"

#include "core/DataBuffer.h"
#include "frame/LogBase.h"

#if __has_include("encoding/Japanese.h") && __has_include("encoding/Korean.h")
#include "encoding/Japanese.h"
#include "encoding/Korean.h"
#define VN_HAVE_ISO2022 1
#else
// With 0, cleanupIso2022Tables becomes an empty function, so its caller needs no condition.
#define VN_HAVE_ISO2022 0
#endif

bool iso2022TranscodersAvailable() { return VN_HAVE_ISO2022 != 0; }

#if VN_HAVE_ISO2022

bool iso2022KrToKsc(const unsigned char* p, unsigned int n, DataBuffer& out)
{
    Korean kr;
    kr.Iso2022ToKsc(p, (int)n, out);
    return true;
}

bool kscToIso2022Kr(const unsigned char* p, unsigned int n, DataBuffer& out)
{
    Korean kr;
    kr.KscToIso2022(p, (int)n, out);
    return true;
}

#else

bool iso2022KrToKsc(const unsigned char*, unsigned int, DataBuffer&) { return false; }
bool kscToIso2022Kr(const unsigned char*, unsigned int, DataBuffer&) { return false; }

#endif

void cleanupIso2022Tables()
{
#if VN_HAVE_ISO2022
    // The ISO-2022-JP decoder's last-block table, rebuilt on the next decode.
    Japanese::cleanupMemory();
#endif
}
