/*
 * Keeps a session's channel records and moves them between three owning lists as channels close
 * and connections end. A new record starts in the open list; checkMoveClosed takes it out once its
 * CLOSE flag is set, and moveAllToDisconnected retires what is left when a connection is dropped.
 * Lookups go through the lists in that order and then judge the record by its flags. The pool
 * takes no lock, so its owner has to serialize the calls.
 */
#include "ssh/ChannelPool.h"

#include "frame/LogBase.h"
#include "ssh/SshTransport.h"

ChannelPool::ChannelPool()
{
    m_open.m_ownsObjects = true;
    m_closed.m_ownsObjects = true;
    m_disconnected.m_ownsObjects = true;
}

ChannelPool::~ChannelPool() { disposeAll(); }

void ChannelPool::insertNewChannel(SshChannel* channel)
{
    if (channel)
        m_open.appendObject(channel);
}

SshChannel* ChannelPool::findIn(ExtPtrArray& list, uint32_t clientNum)
{
    // Searches from the end, so the record appended last wins if a number occurs twice in a list.
    for (int i = list.getSize() - 1; i >= 0; --i) {
        SshChannel* c = static_cast<SshChannel*>(list.elementAt(i));
        if (c && c->m_clientChannelNum == clientNum)
            return c;
    }
    return nullptr;
}

SshChannel* ChannelPool::findChannel(uint32_t clientNum)
{
    if (SshChannel* c = findIn(m_open, clientNum))
        return c;
    if (SshChannel* c = findIn(m_closed, clientNum))
        return c;
    if (SshChannel* c = findIn(m_disconnected, clientNum)) {
        c->m_disconnected = true;
        return c;
    }
    return nullptr;
}

SshChannel* ChannelPool::findOpenChannel(uint32_t clientNum, LogBase& log)
{
    SshChannel* c = findChannel(clientNum);
    if (!c) {
        log.LogError("Open channel not found.");
        return nullptr;
    }
    if (c->m_disconnected) {
        log.LogError("No open channel found.");
        return nullptr;
    }
    if (c->m_receivedClose) {
        log.LogError("Found an already closed channel, which cannot be used.");
        return nullptr;
    }
    return c;
}

SshChannel* ChannelPool::findCurrentChannel(uint32_t clientNum, LogBase& log)
{
    SshChannel* c = findChannel(clientNum);
    if (!c) {
        log.LogError("Current channel not found.");
        return nullptr;
    }
    if (c->m_disconnected) {
        log.LogError("No current channel found.");
        return nullptr;
    }
    return c;
}

void ChannelPool::checkMoveClosed()
{
    // Runs downwards because removeAt shifts the later entries; the indexes still to visit stay
    // valid.
    for (int i = m_open.getSize() - 1; i >= 0; --i) {
        SshChannel* c = static_cast<SshChannel*>(m_open.elementAt(i));
        if (!c || !c->m_receivedClose)
            continue;
        // Only drops the pointer: the record is then either deleted or handed to the closed list.
        m_open.removeAt(i);
        if (c->m_released)
            VornObject::deleteObject(c);
        else
            m_closed.appendObject(c);
    }
}

int ChannelPool::numOpenChannels()
{
    // Sweeping first keeps closed channels out of the count. getNthOpenChannel does not sweep, so
    // its indexes fit the count just returned until the open list changes again.
    checkMoveClosed();
    return m_open.getSize();
}

SshChannel* ChannelPool::getNthOpenChannel(int index)
{
    return static_cast<SshChannel*>(m_open.elementAt(index));
}

bool ChannelPool::releaseChannel(uint32_t clientNum)
{
    bool found = false;
    for (int i = m_open.getSize() - 1; i >= 0; --i) {
        SshChannel* c = static_cast<SshChannel*>(m_open.elementAt(i));
        if (c && c->m_clientChannelNum == clientNum) {
            // An open record is only marked, so messages still arriving for the channel can find
            // it; checkMoveClosed deletes it after the CLOSE. Records in the other two lists go at
            // once.
            c->m_released = true;
            found = true;
        }
    }
    for (ExtPtrArray* list : { &m_closed, &m_disconnected }) {
        for (int i = list->getSize() - 1; i >= 0; --i) {
            SshChannel* c = static_cast<SshChannel*>(list->elementAt(i));
            if (c && c->m_clientChannelNum == clientNum) {
                list->removeAt(i);
                VornObject::deleteObject(c);
                found = true;
            }
        }
    }
    return found;
}

void ChannelPool::moveAllToDisconnected()
{
    for (ExtPtrArray* list : { &m_open, &m_closed }) {
        for (int i = list->getSize() - 1; i >= 0; --i) {
            SshChannel* c = static_cast<SshChannel*>(list->elementAt(i));
            if (!c)
                continue;
            c->m_disconnected = true;
            m_disconnected.appendObject(c);
        }
        // The records now belong to m_disconnected, so the pointers are dropped without deleting
        // them.
        list->removeAll();
    }
}

void ChannelPool::disposeAll()
{
    m_open.removeAllObjects();
    m_closed.removeAllObjects();
    m_disconnected.removeAllObjects();
}
