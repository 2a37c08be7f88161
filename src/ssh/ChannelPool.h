// A session object's channel records, in three lists: open on the current
// connection, closed by the server, and left from an earlier connection.
// Records outlive connections until the application releases them.
#pragma once

#include <cstdint>

#include "core/ExtPtrArray.h"
#include "core/VornObject.h"

class LogBase;
class SshChannel;

class ChannelPool : public NonRefCountedObj {
public:
    ChannelPool();
    ~ChannelPool() override;
    ChannelPool(const ChannelPool&) = delete;
    ChannelPool& operator=(const ChannelPool&) = delete;

    // Takes ownership; null is ignored.
    void insertNewChannel(SshChannel* channel);
    // Open, then closed, then earlier-connection records; a record found in
    // the last list is marked disconnected.
    SshChannel* findChannel(uint32_t clientNum);
    // A record that is neither closed nor from an earlier connection.
    SshChannel* findOpenChannel(uint32_t clientNum, LogBase& log);
    // Any record of the current connection, open or closed.
    SshChannel* findCurrentChannel(uint32_t clientNum, LogBase& log);
    // Moves the records that received CLOSE out of the open list (deleting
    // the released ones).
    void checkMoveClosed();
    int numOpenChannels();
    SshChannel* getNthOpenChannel(int index);
    bool releaseChannel(uint32_t clientNum);
    void moveAllToDisconnected();
    void disposeAll();

private:
    static SshChannel* findIn(ExtPtrArray& list, uint32_t clientNum);
    ExtPtrArray m_open;
    ExtPtrArray m_closed;
    ExtPtrArray m_disconnected;
};
