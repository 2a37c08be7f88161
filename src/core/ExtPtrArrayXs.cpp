/*
 * Gives ExtPtrArray typed access to XString elements, checking the tag and then isValidObject both
 * when a string is appended and when it is read.
 */
#include "core/ExtPtrArrayXs.h"

#include <new>

#include "core/XString.h"

ExtPtrArrayXs::ExtPtrArrayXs() {}

ExtPtrArrayXs::~ExtPtrArrayXs() {}

ExtPtrArrayXs* ExtPtrArrayXs::createNewObject()
{
    return new (std::nothrow) ExtPtrArrayXs();
}

XString* ExtPtrArrayXs::xsAt(int i) const
{
    XString* xs = static_cast<XString*>(elementAt(i));
    return (xs && xs->isValidObject()) ? xs : nullptr;
}

bool ExtPtrArrayXs::appendXs(XString* xs)
{
    if (xs && (xs->m_objMagic != VornObject::kMagic || !xs->isValidObject()))
        return false;
    return appendObject(xs);
}
