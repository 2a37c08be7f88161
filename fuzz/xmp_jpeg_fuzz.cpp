// The XMP codec of JPEG files fed arbitrary bytes: every packet found is
// parsed and edited, one is added, the image is rewritten and the result
// read again. Every input must end without a fault, a hang or a read
// outside the data.
#include "xmp_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzXmpImage(data, size, "jpg");
    return 0;
}
