// A public face without an implementation object, as a face whose
// implementation could not be created: every call on it must fail cleanly.
//
// Faces cannot be copied, so the test releases the implementation of a fresh
// face instead. The derived class reaches the face's protected members; it is
// used in place of the face (FaceWithoutImpl<VnScp> is a VnScp).
#pragma once

#include "frame/ClsBase.h"

namespace vorntest {

template <class Face>
class FaceWithoutImpl : public Face {
public:
    FaceWithoutImpl()
    {
        ClsBase* impl = this->m_impl;
        this->attachImpl(nullptr);
        if (impl)
            impl->deleteSelf();
    }
};

}  // namespace vorntest
