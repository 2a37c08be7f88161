#include "core/IntStr.h"

#include <new>

IntStr* IntStr::createNewObject()
{
    return new (std::nothrow) IntStr();
}
