#include "io/vnFileObject.h"

#include <new>

_vnFileObject* _vnFileObject::createNewObject()
{
    return new (std::nothrow) _vnFileObject();
}
