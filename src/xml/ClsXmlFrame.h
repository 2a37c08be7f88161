// The frame of ClsXml's members: the object's lock, then (with a context in
// the log for public members) the check that the object stands on a node,
// then the document's lock. Results that are new objects are pinned under
// these locks and built after both are released, so no object lock ever
// nests inside a document lock. The document lock is that of the document
// the node is in once the lock is held: another thread may move the node's
// subtree into another document until then.
#pragma once

#include "core/VornCritSec.h"
#include "frame/LogBase.h"

#define XML_PUBLIC_FRAME(name, failValue)                                                                    \
    CritSecExitor objLock(this);                                                                             \
    LogContextExitor ctx(this, name);                                                                        \
    if (!checkTree(&m_log))                                                                                  \
        return failValue;                                                                                    \
    DocHold docLock(m_tree)

#define XML_INTERNAL_FRAME(failValue)                                                                        \
    CritSecExitor objLock(this);                                                                             \
    if (!checkTree(nullptr))                                                                                 \
        return failValue;                                                                                    \
    DocHold docLock(m_tree)

#define XML_NEWOBJ_PUBLIC(name, target)                                                                      \
    return fromPinned([&]() -> Pinned {                                                                      \
        XML_PUBLIC_FRAME(name, Pinned());                                                                    \
        return pin(target);                                                                                  \
    }())

#define XML_NEWOBJ_INTERNAL(target)                                                                          \
    return fromPinned([&]() -> Pinned {                                                                      \
        XML_INTERNAL_FRAME(Pinned());                                                                        \
        return pin(target);                                                                                  \
    }())
