#include "frame/vnQueue.h"

#include <new>

QueuedObject* QueuedObject::createNewObject(VornObject* obj)
{
    QueuedObject* node = new (std::nothrow) QueuedObject();
    if (node)
        node->setObject(obj);
    return node;
}

_vnQueue::~_vnQueue()
{
    while (m_oldest)
        discard();
}

bool _vnQueue::push(VornObject* obj)
{
    QueuedObject* node = QueuedObject::createNewObject(obj);
    if (!node)
        return false;
    if (m_newest)
        m_newest->setPrevious(node);
    else
        m_oldest = node;
    m_newest = node;
    return true;
}

VornObject* _vnQueue::pop()
{
    if (!m_oldest)
        return nullptr;
    VornObject* obj = m_oldest->getObject();
    discard();
    return obj;
}

VornObject* _vnQueue::peek() const { return m_oldest ? m_oldest->getObject() : nullptr; }

void _vnQueue::discard()
{
    QueuedObject* node = m_oldest;
    if (!node)
        return;
    m_oldest = node->getPrevious();
    if (!m_oldest)
        m_newest = nullptr;
    node->clearQueuedObject();
    delete node;
}
