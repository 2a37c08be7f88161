/*
 * Puts the lock and the reference count around one MIME root: lookups and the charset question are
 * handed to the root entity, and the release that brings the count to 0 deletes holder and tree
 * together.
 */
#include "mime/SharedMime.h"

#include <new>

#include "core/Psdk.h"
#include "mime/MimeParser.h"

SharedMime::SharedMime() {}

SharedMime::~SharedMime() {}

SharedMime* SharedMime::newSharedMime(long long& rootId)
{
    rootId = 0;
    SharedMime* shm = new (std::nothrow) SharedMime();
    if (shm)
        rootId = shm->rootId();
    return shm;
}

MimeMessage2* SharedMime::findPart_Careful(long long id)
{
    return m_root.findByVornObjectId(id);
}

MimeMessage2* SharedMime::getPart_Careful(int i)
{
    CritSecExitor lock(this);
    return m_root.getPart(i);
}

int SharedMime::shm_decRefCount()
{
    if (m_rcMagic != kRcMagic) {
        Psdk::badObjectFound(nullptr);
        return 0;
    }
    enterCriticalSection();
    // A count below 1 means a release without a matching reference; it is reported and the count
    // stays unchanged.
    if (m_refCount < 1) {
        leaveCriticalSection();
        Psdk::badObjectFound(nullptr);
        return 0;
    }
    // The new count goes into a local because the member must not be read after the delete.
    int n = --m_refCount;
    // The lock is left before the holder goes: its destructor destroys it.
    leaveCriticalSection();
    if (n == 0)
        delete this;
    return n;
}

bool SharedMime::getAssembledMime8bitCharset(StringBuffer& out, LogBase&)
{
    CritSecExitor lock(this);
    return m_root.getAssembledMime8bitCharset(out);
}

const char* SharedMime::determineContentType(const char* extension)
{
    return vnExtensionToContentType(extension ? extension : "");
}
