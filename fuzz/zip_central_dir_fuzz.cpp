// libFuzzer target for the ZIP end records and the central directory: the
// input is a whole archive (the seeds are archives that zip, 7z and python
// wrote). The first byte picks whether the archive is also unzipped into a
// scratch directory. Nothing may crash, hang, read out of bounds, decode a
// member past its recorded size or write outside the scratch directory.
#include "zip_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    zipfuzz::setUp();
    zipfuzz::exercise(data + 1, size - 1, (data[0] & 1) != 0, "pw");
    return 0;
}
