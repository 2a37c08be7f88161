// First-in first-out list of object pointers. The queue never deletes the
// objects it holds; their owners do.
#pragma once

#include "core/VornObject.h"

// One node: the object and the link to the next newer node.
class QueuedObject {
public:
    QueuedObject() : m_obj(nullptr), m_previous(nullptr) {}
    virtual ~QueuedObject() {}

    QueuedObject(const QueuedObject&) = delete;
    QueuedObject& operator=(const QueuedObject&) = delete;

    // Null when memory is exhausted.
    static QueuedObject* createNewObject(VornObject* obj);

    VornObject* getObject() const { return m_obj; }
    void setObject(VornObject* obj) { m_obj = obj; }
    QueuedObject* getPrevious() const { return m_previous; }
    void setPrevious(QueuedObject* node) { m_previous = node; }
    void clearQueuedObject()
    {
        m_obj = nullptr;
        m_previous = nullptr;
    }

private:
    VornObject* m_obj;
    QueuedObject* m_previous;
};

class _vnQueue {
public:
    _vnQueue() : m_oldest(nullptr), m_newest(nullptr) {}
    // Deletes the remaining nodes, not their objects.
    virtual ~_vnQueue();

    _vnQueue(const _vnQueue&) = delete;
    _vnQueue& operator=(const _vnQueue&) = delete;

    // Appends at the newest end; false when memory is exhausted.
    bool push(VornObject* obj);
    // Removes the oldest node and returns its object; null when empty.
    VornObject* pop();
    VornObject* peek() const;
    bool hasObjects() const { return m_oldest != nullptr; }
    // Removes the oldest node without returning its object.
    void discard();

private:
    QueuedObject* m_oldest;
    QueuedObject* m_newest;
};
