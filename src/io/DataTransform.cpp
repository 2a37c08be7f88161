/*
 * Fallback coders that leave the bytes unchanged and report success.
 */
#include "io/DataTransform.h"

bool DataTransform::_transformDecode(unsigned char*, unsigned int, LogBase&)
{
    return true;
}

bool DataTransform::_transformEncode(unsigned char*, unsigned int, LogBase&)
{
    return true;
}
