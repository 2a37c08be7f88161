// The reference-counted holder of one MIME tree that several public MIME
// objects view at once. It owns the root entity and provides the one lock
// that serialises every view's access to the tree. A view keeps the holder
// (one reference) and the object id of its entity, and finds the entity
// again by id each time, so that one deleted through another view is
// noticed instead of used.
#pragma once

#include "core/RefCountedObject.h"
#include "core/VornCritSec.h"
#include "mime/MimeMessage2.h"

class LogBase;
class StringBuffer;

class SharedMime : public RefCountedObject {
public:
    SharedMime();
    ~SharedMime() override;

    SharedMime(const SharedMime&) = delete;
    SharedMime& operator=(const SharedMime&) = delete;

    // A holder with an empty root and a count of 0 (the caller adds its
    // reference at once); rootId receives the root's object id. Null (and
    // rootId 0) when memory is exhausted.
    static SharedMime* newSharedMime(long long& rootId);

    void lockMe() { enterCriticalSection(); }
    void unlockMe() { leaveCriticalSection(); }

    // The entity with that id anywhere in the tree; the caller holds lockMe.
    MimeMessage2* findPart_Careful(long long id);
    // The root's sub-part i, under the lock.
    MimeMessage2* getPart_Careful(int i);

    void shm_incRefCount() { incRefCount(); }
    // Releases one reference and returns the new count; at 0 the holder is
    // destroyed with its tree and nothing of it may be touched afterwards.
    int shm_decRefCount();
    int shm_getRefCount() const { return getRefCount(); }

    // Under the lock: the charset of the tree's 8-bit text.
    bool getAssembledMime8bitCharset(StringBuffer& out, LogBase& log);
    // The media type of a file extension; no lock, the tree is not touched.
    static const char* determineContentType(const char* extension);

    // Runs f(root) under the lock: the locked form of any root operation.
    template <class F>
    auto withRoot(F&& f) -> decltype(f(std::declval<MimeMessage2&>()))
    {
        CritSecExitor lock(this);
        return f(m_root);
    }

    long long rootId() const { return (long long)m_root.getId(); }

private:
    MimeMessage2 m_root;
};
